#!/usr/bin/env bash
# A storm of kills on one log:
#   tools/kill-storm.sh DIR SECONDS RUNS
# RUNS loops run the program on the log DIR/LOG.TXT for SECONDS seconds,
# while another loop kills runs at random (SIGKILL); then one more run. The
# log must then hold whole records numbered from 1 without a gap or a
# repeat, and no roll-back note, on it or beside it. One run in eight logs a
# field of 5,000 bytes, whose record spans pages, so that kills also land
# inside a record's write and the next runs mend it. The program is
# $TOLMAR, else build/tolmar of this checkout. DIR is made where it is
# missing, and must hold no log yet. Prints what it counted; exits 1 where
# the log ends bad, 2 on a wrong call.
set -euo pipefail

usage() {
  echo "usage: tools/kill-storm.sh DIR SECONDS RUNS   (the program: \$TOLMAR, else build/tolmar)" >&2
  exit 2
}
(($# == 3)) || usage
directory=$1
seconds=$2
runs=$3
[[ $seconds =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || usage

checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${TOLMAR:-$checkout/build/tolmar}
[[ $program == /* ]] || program=$PWD/$program
[ -x "$program" ] || { echo "kill-storm: no program at $program" >&2; exit 2; }
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
shopt -s nullglob
notes=("$directory"/.tolmar-note.*)
if [ -e "$directory/LOG.TXT" ] || ((${#notes[@]})); then
  echo "kill-storm: $directory holds a log or a note already" >&2
  exit 2
fi

control=$(mktemp -d)
loops=()
finish() {
  # Only the loops that this script started.
  ((${#loops[@]})) && kill "${loops[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$control"
}
trap finish EXIT

long_field=$(printf 'L%.0s' $(seq 5000))
for name in SHORT LONG; do
  field=STORM
  [ $name = LONG ] && field=$long_field
  { for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %s\r\n' $line; done; printf '%s\r\n' "$field"; } \
    >"$directory/$name.TXT"
done

# Pauses of a few milliseconds without starting a process: a read that no
# write ever answers.
mkfifo "$control/never"
exec {never}<>"$control/never"

# Microseconds since the epoch.
now() { echo $((${EPOCHREALTIME/./})); }
deadline=$(($(now) + seconds * 1000000))

# Runs the program again and again; tells the run it waits for in
# $control/run.N.
runner() {
  local n=$1 started=0 well=0 reported=0 killed=0 source pid status
  local -A statuses=()
  cd "$directory"
  while ((${EPOCHREALTIME/./} < deadline)); do
    source=SHORT.TXT
    ((RANDOM % 8 == 0)) && source=LONG.TXT
    "$program" "$source" LOG.TXT >/dev/null 2>&1 &
    pid=$!
    echo "$pid" >"$control/run.$n"
    if wait "$pid"; then status=0; else status=$?; fi
    ((++started))
    case $status in
      0) ((++well)) ;;
      137) ((++killed)) ;;
      *) ((++reported)) && statuses[$status]=$((${statuses[$status]:-0} + 1)) ;;
    esac
  done
  echo "$started $well $reported $killed" >"$control/count.$n"
  for status in "${!statuses[@]}"; do echo "$status ${statuses[$status]}"; done >"$control/statuses.$n"
}

# Kills the run that a loop waits for, at random moments; only a process
# whose parent is that loop, so never one that took a finished run's id.
killer() {
  local sent=0 n pid parent
  while ((${EPOCHREALTIME/./} < deadline)); do
    read -r -t "0.00$((RANDOM % 6))" -u "$never" _ || true
    n=$((RANDOM % runs))
    pid=
    read -r pid 2>/dev/null <"$control/run.$n" || continue
    [ -n "$pid" ] || continue
    parent=
    read -r _ _ _ parent _ 2>/dev/null <"/proc/$pid/stat" || continue
    [ "$parent" = "${loops[n]}" ] || continue
    kill -KILL "$pid" 2>/dev/null && ((++sent))
  done
  echo "$sent" >"$control/kills"
}

# The shell's word of each run that a kill ended is not wanted.
for ((n = 0; n < runs; n++)); do
  runner "$n" 2>/dev/null &
  loops+=($!)
done
killer &
loops+=($!)
wait "${loops[@]}"
loops=()

started=0 well=0 reported=0 killed=0
declare -A statuses=()
for ((n = 0; n < runs; n++)); do
  read -r s w r k <"$control/count.$n"
  started=$((started + s)) well=$((well + w)) reported=$((reported + r)) killed=$((killed + k))
  while read -r status count; do
    statuses[$status]=$((${statuses[$status]:-0} + count))
  done <"$control/statuses.$n"
done
by_status=
for status in "${!statuses[@]}"; do by_status+=" status $status x${statuses[$status]}"; done
read -r sent <"$control/kills"

# The last run, which mends what the storm left torn.
last=$(cd "$directory" && "$program" SHORT.TXT LOG.TXT 2>&1) && last_status=0 || last_status=$?

bad=()
[ "$last_status" -eq 0 ] && [ -z "$last" ] || bad+=("the last run ended with $last_status: $last")
log=$directory/LOG.TXT
records=0 long=0
if [ ! -f "$log" ]; then
  bad+=("no log")
else
  [ "$(tail -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || bad+=("the log does not end with CR LF")
  # Each line a whole record, numbered one more than the line before.
  verdict=$(LC_ALL=C awk -v RS='\r\n' -v long_length=5000 '
    function fail(why) { if (!failed) print "line " NR ": " why; failed = 1 }
    {
      line = $0
      if (!match(line, /^ [0-9]+ /)) { fail("no number"); next }
      number = substr(line, 2, RLENGTH - 2) + 0
      if (number != NR) fail("numbered " number)
      if (substr(line, 1, 14) != sprintf("%-14s", " " number)) fail("not a record")
      stamp = substr(line, length(line) - 21)
      d = "[0-9][0-9]"
      if (stamp !~ ("^" d "-" d "-" d d "    " d ":" d ":" d "$")) fail("no date and time")
      field = substr(line, 15, length(line) - 22 - 14)
      sub(/ +$/, "", field)
      if (field == "STORM") next
      copy = field
      if (length(field) == long_length && gsub(/L/, "", copy) == long_length) { long++; next }
      fail("a field of " length(field) " bytes")
    }
    END { print (failed ? "bad" : "good"), NR, long + 0 }' "$log")
  read -r first _ <<<"$verdict"
  if [ "$first" = line ]; then
    bad+=("${verdict%%$'\n'*}")
    verdict=${verdict#*$'\n'}
  fi
  read -r _ records long <<<"$verdict"
  if command -v getfattr >/dev/null 2>&1; then
    if getfattr --absolute-names -n user.tolmar.pending --only-values "$log" >/dev/null 2>&1; then
      bad+=("a note on the log")
    fi
  else
    echo "kill-storm: no getfattr here: the log's attribute is not looked at"
  fi
fi
notes=("$directory"/.tolmar-note.*)
((${#notes[@]} == 0)) || bad+=("a note beside the log: ${notes[*]}")
others=()
for file in "$directory"/* "$directory"/.[!.]*; do
  case ${file##*/} in LOG.TXT | SHORT.TXT | LONG.TXT | .tolmar-note.*) ;; *) others+=("${file##*/}") ;; esac
done
((${#others[@]} == 0)) || bad+=("other files: ${others[*]}")

kind=$(findmnt -n -o FSTYPE -T "$directory" 2>/dev/null || stat -f -c %T "$directory")
echo "kill-storm: $runs loops for $seconds s in $directory ($kind), program $program"
echo "  runs: $started started, $well ended well," \
  "$reported ended with a report${by_status:+ (${by_status# })}, $killed killed; $sent kills sent"
echo "  the log: $records records, $long of them long; the last run: status $last_status"
if ((${#bad[@]})); then
  printf '  BAD: %s\n' "${bad[@]}"
  exit 1
fi
echo "  good: numbered 1 to $records without a gap or a repeat, no note left"
