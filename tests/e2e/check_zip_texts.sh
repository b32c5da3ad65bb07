#!/bin/sh
# Checks the texts of a Windows build's ZIP against the ZIP itself, and runs
# their examples with both programs from it under Wine:
#   check_zip_texts.sh ZIP [WINE-PREFIX]
# - every line of the manual (tolmar.txt), README.txt, NEWS.txt and
#   LICENSE.txt ends in CR LF, and the manual and the README name nothing
#   that exists only on Linux;
# - the manual's and the README's lists of the ZIP's folder are what the ZIP
#   holds, and the manual's failures and failure points are the man page's;
# - the batch file after "Save these lines as PATH:" gives the statuses and
#   says what the manual claims, and the Task Scheduler example runs it;
# - each session at the prompt C:\Nightly> makes the log that it shows.
# The Wine prefix is WINE-PREFIX, else tools/wine-run.sh's own.
set -u
zip=$1
prefix=${2:-${TOLMAR_WINE_PREFIX:-}}
top=$(cd "$(dirname "$0")/../.." && pwd)
# The runs below start in folders of their own.
case $prefix in
  "" | /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
failures=0

fail() {
  printf 'check_zip_texts: %s\n' "$*"
  failures=$((failures + 1))
}
wine_run() {
  if [ -n "$prefix" ]; then "$top/tools/wine-run.sh" "$prefix" "$@"; else "$top/tools/wine-run.sh" "$@"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tmp.XXXXXXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
(cd "$work" && cmake -E tar xf "$zip") || { printf 'check_zip_texts: cannot unpack %s\n' "$zip"; exit 1; }
folder=$(cd "$work" && ls)
[ "$(printf '%s\n' "$folder" | wc -l)" -eq 1 ] && [ -d "$work/$folder" ] ||
  { printf 'check_zip_texts: the ZIP holds more than one folder: %s\n' "$folder"; exit 1; }
zipped=$work/$folder
. "$top/tests/support/example_records.sh"
# The path $1 as Wine's programs see it (its drive Z: is the root).
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# The file $1 with its text $2 replaced by $3, each taken as it stands.
replace() {
  FROM=$2 TO=$3 awk '{
    out = ""; rest = $0
    while ((at = index(rest, ENVIRON["FROM"])) > 0) {
      out = out substr(rest, 1, at - 1) ENVIRON["TO"]; rest = substr(rest, at + length(ENVIRON["FROM"]))
    }
    print out rest }' "$1" >"$1.new" && mv "$1.new" "$1"
}

# Line ends: CR LF on every line, the last one included, and no CR alone.
for text in tolmar.txt README.txt NEWS.txt LICENSE.txt; do
  file=$zipped/$text
  [ -s "$file" ] || { fail "$text is not in the ZIP"; continue; }
  bad=$(awk -v cr="$cr" '{ if (substr($0, length($0)) != cr || index(substr($0, 1, length($0) - 1), cr)) print NR }' "$file" | head -3)
  [ -z "$bad" ] || fail "$text: lines $bad do not end in CR LF alone"
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$text: its last line has no CR LF"
done

# Nothing of Linux in the texts written for Windows.
for text in tolmar.txt README.txt; do
  linux=$(grep -n -i -E '/dev/|getfattr|cron|systemd|logrotate|\.gz|/usr|(^|[^a-z])man([^a-z]|$)' "$zipped/$text")
  [ -z "$linux" ] || fail "$text names what only Linux has: $linux"
done

# The lists of the ZIP's folder: the folder's name and a backslash, then
# a line for each file, up to an empty line.
held=$(cd "$zipped" && ls -A | sort)
for text in tolmar.txt README.txt; do
  listed=$(tr -d '\r' <"$zipped/$text" | HEAD="$folder\\" awk '
    { trimmed = $0; sub(/^ +/, "", trimmed) }
    inside && trimmed == "" { exit }
    inside { split(trimmed, words, " "); print words[1] }
    trimmed == ENVIRON["HEAD"] { inside = 1 }' | sort)
  [ -n "$listed" ] || fail "$text lists no folder $folder"
  [ "$listed" = "$held" ] || fail "$text lists $(echo $listed), the ZIP holds $(echo $held)"
done

# The manual's failures (number and text) and failure points are those of
# the Linux man page, which come from the program's own.
page=$top/doc/tolmar.1.in
manual=$zipped/tolmar.txt
point='[0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]'
page_failures=$(awk '/^\.SS Failures$/ { inside = 1; next } /^\.SS / { inside = 0 } inside' "$page" |
  awk '/^\.B / { number = $2; next }
    /^\.RB \\\(lq "/ && number != "" { text = $0; sub(/^\.RB \\\(lq "/, "", text); sub(/" \\\(rq.*/, "", text); print number " " text; number = "" }')
manual_failures=$(tr -d '\r' <"$manual" | awk '/^    Failures$/ { inside = 1; next } /^    [A-Z]/ { inside = 0 } inside' |
  sed -n 's/^        \([0-9][0-9]*\|none\) *"\([^"]*\)":.*/\1 \2/p')
[ -n "$page_failures" ] && [ "$manual_failures" = "$page_failures" ] ||
  fail "the manual's failures are not the man page's: $(printf '%s\n' "$manual_failures" | tr '\n' ',') against $(printf '%s\n' "$page_failures" | tr '\n' ',')"
page_points=$(awk '/^\.SS Failure points$/ { inside = 1; next } /^\.S[HS] / { inside = 0 } inside' "$page" |
  sed -n "s/^\.BR\{0,1\} \($point\)\( \" to \" \($point\)\)\{0,1\}$/\1 \3/p")
manual_points=$(tr -d '\r' <"$manual" | awk '/^    Failure points$/ { inside = 1; next } /^[A-Z]/ { inside = 0 } inside' |
  sed -n "s/^        \($point\)\( to \($point\)\)\{0,1\}\(  .*\)\{0,1\}$/\1 \3/p")
[ -n "$page_points" ] && [ "$manual_points" = "$page_points" ] ||
  fail "the manual's failure points are not the man page's: $(echo $manual_points) against $(echo $page_points)"

# Runs the batch file $2 in the folder $1 with cmd; its output without CRs,
# then its exit status, in $said and $status.
run_batch() {
  said=$(cd "$1" && wine_run cmd.exe /c "$2" </dev/null 2>/dev/null)
  status=$?
  said=$(printf '%s\n' "$said" | tr -d '\r')
}

# The batch file of the manual, where the manual says to save it; its lines
# keep their CR LF, as cmd reads them.
batch_path=$(tr -d '\r' <"$manual" | sed -n 's/^ *Save these lines as \(.*\):$/\1/p')
[ "$(printf '%s\n' "$batch_path" | grep -c .)" -eq 1 ] || fail "the manual saves no one batch file: $batch_path"
batch_name=${batch_path##*\\}
batch_folder=${batch_path%\\*}
tr -d '\r' <"$manual" | HEAD="Save these lines as $batch_path:" awk '
  { trimmed = $0; sub(/^ +/, "", trimmed) }
  started && trimmed == "" { exit }
  inside && !started { match($0, /^ */); indent = RLENGTH; started = 1 }
  started { print substr($0, indent + 1) }
  trimmed == ENVIRON["HEAD"] { inside = 1 }' | sed 's/$/\r/' >"$work/$batch_name"
[ -s "$work/$batch_name" ] || fail "no batch file after \"Save these lines as $batch_path:\""
program_path='C:\Tools\tolmar\tolmar.exe'
grep -qF "\"$program_path\"" "$work/$batch_name" || fail "the batch file does not run \"$program_path\""

# Task Scheduler runs that batch file.
task=$(tr -d '\r' <"$manual" | grep -E '^ *schtasks /create ')
[ "$(printf '%s\n' "$task" | grep -c .)" -eq 1 ] || fail "the manual has no one schtasks /create line: $task"
case "$task " in
  *" /tr $batch_path "*" /st "*) ;;
  *) fail "the task does not run $batch_path at a time: $task" ;;
esac

for form in tolmar tolmar-shared; do
  here=$work/run-$form
  mkdir "$here"
  cp "$work/$batch_name" "$here/$batch_name"
  replace "$here/$batch_name" "$batch_folder" "$(windows_path "$here")"
  replace "$here/$batch_name" "$program_path" "$(windows_path "$zipped/$form.exe")"

  run_batch "$here" "$batch_name"
  [ "$status" -eq 53 ] && [ "$said" = "no status.txt" ] ||
    fail "$form: without status.txt: status $status, said: $said"
  printf 'ONE LINE\r\n' >"$here/status.txt"
  run_batch "$here" "$batch_name"
  [ "$status" -eq 62 ] && [ "$said" = "status.txt too short, or only blanks after RUNS.LOG's last field" ] ||
    fail "$form: with a short status.txt: status $status, said: $said"
  source_file "$here/status.txt" ALPHA
  for run in 1 2; do
    run_batch "$here" "$batch_name"
    [ "$status" -eq 0 ] && [ -z "$said" ] || fail "$form: good run $run: status $status, said: $said"
  done
  holds_records "$here/RUNS.LOG" 1 2 || fail "$form: the log after two good runs: $(od -c "$here/RUNS.LOG" | head -5)"
  # Any other failure: the run's own status and report. A folder as the
  # source is one.
  rm "$here/status.txt" && mkdir "$here/status.txt"
  report=$(cd "$here" && wine_run "$zipped/$form.exe" status.txt runs.log </dev/null 2>/dev/null)
  own=$?
  case $own in 0 | 53 | 61 | 62 | 70) fail "$form: a folder as the source is no other failure ($own)" ;; esac
  run_batch "$here" "$batch_name"
  [ "$status" -eq "$own" ] && [ "$said" = "$(printf '%s\n' "$report" | tr -d '\r')" ] ||
    fail "$form: a folder as the source: status $status (the run's $own), said: $said"
  holds_records "$here/RUNS.LOG" 1 2 || fail "$form: a failed run changed the log"
done

# The sessions at the prompt C:\Nightly>, with the programs in
# C:\Tools\tolmar: the commands run as a batch file (where a for loop's %i
# is %%i), and what the last shows is the log, dates and times aside.
for text in tolmar.txt README.txt; do
  tr -d '\r' <"$zipped/$text" | awk '
    { trimmed = $0; sub(/^ +/, "", trimmed) }
    !inside && trimmed ~ /^C:\\Nightly>/ { inside = 1; match($0, /^ */); indent = RLENGTH }
    inside && trimmed == "" { exit }
    inside { print substr($0, indent + 1) }' >"$work/session"
  grep -q '^C:\\Nightly>' "$work/session" || { fail "$text shows no session at C:\\Nightly>"; continue; }
  for form in tolmar tolmar-shared; do
    here=$work/session-$form-$text
    mkdir "$here"
    { echo '@echo off'; sed -n 's/^C:\\Nightly>//p' "$work/session" | sed 's/%/%%/g'; } | sed 's/$/\r/' >"$here/session.bat"
    replace "$here/session.bat" "$program_path" "$(windows_path "$zipped/$form.exe")"
    run_batch "$here" session.bat
    shown=$(grep -v '^C:\\Nightly>' "$work/session" | sed -E "s/$record_tail/D/")
    got=$(printf '%s\n' "$said" | sed -E "s/$record_tail/D/")
    [ "$status" -eq 0 ] && [ "$got" = "$shown" ] || fail "$form: the session of $text: status $status, shows: $said"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "check_zip_texts: the texts of $(basename "$zip") hold, and their examples run with both programs"
