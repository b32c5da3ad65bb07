#!/bin/sh
# Runs or checks one example of the man page, with both forms of the
# program, in a temporary directory. The example is the block of lines
# between .EX and .EE after the comment `.\" example: NAME`, with the
# page's escapes undone; `tolmar` in it is the form under test, and so is
# the full path to tolmar that the crontab line and the service name.
# Every run has an empty environment, as under cron: PATH is cron's
# (/usr/bin:/bin) for the crontab line and the service, and that after the
# program's folder for the commands typed at a shell. Exits 77 (skipped),
# saying why, where a tool the example needs is missing.
#   check_examples.sh [--root ROOT] PAGE NAME STATIC_PROGRAM SHARED_PROGRAM
#   check_examples.sh --names PAGE
# With --root, PAGE (gzip-compressed or not) and the programs are those of
# an install in the folder ROOT (a DESTDIR, an unpacked package): the full
# path an example names must be, below ROOT, the installed STATIC_PROGRAM.
# --names lists the page's examples by the names this script knows them by.
set -u
root=
names=
case $1 in
  --root)
    root=$2
    shift 2
    ;;
  --names)
    page=$2
    names=true
    ;;
esac
[ -n "$names" ] || { page=$1 name=$2 static=$3 && shift 2; }

fail() {
  echo "example $name: $*"
  exit 1
}
skip() {
  echo "example $name: skipped: $*"
  exit 77
}

# The page's text, compressed or not.
page_text() {
  case $page in
    *.gz) gzip -dc "$page" ;;
    *) cat "$page" ;;
  esac
}
# The systemd example is a service and its timer.
if [ -n "$names" ]; then
  page_text | sed -n 's/^\.\\" example: //p' | sed -e 's/^tolmar-nightly\.service$/systemd/' -e '/^tolmar-nightly\.timer$/d'
  exit
fi

# The example named $1, as the page shows it.
extract() {
  page_text | awk -v name="$1" '
    $0 == ".\\\" example: " name { found = 1; next }
    found && $0 == ".EX" { inside = 1; next }
    inside && $0 == ".EE" { exit }
    inside { print }' | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}
case $name in
  systemd) example=$(extract tolmar-nightly.service) ;;
  *) example=$(extract "$name") ;;
esac
[ -n "$example" ] || fail "no such example in $page"

# The examples take paths below the work directory into shell text, unit
# files and logrotate's configuration: it is made where its path holds no
# blank or other byte that they would take apart.
base=${TMPDIR:-/tmp}
case $base in
  /*[!A-Za-z0-9/._-]* | [!/]*) base=/tmp ;;
esac
work=$(mktemp -d "$base/tmp.XXXXXXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/example_records.sh"
cron_path=/usr/bin:/bin

# Runs the shell text $3 as cron and systemd run a command: an empty
# environment but PATH ($2), no terminal, standard input from /dev/null, in
# the directory $1.
run_in() {
  (cd "$1" && env -i PATH="$2" HOME="$1" SHELL=/bin/sh LOGNAME=tolmar \
    setsid -w /bin/sh -c "$3" </dev/null)
}
# The commands of the example, as typed after a shell's prompt.
typed() {
  printf '%s\n' "$example" | sed -n 's/^\$ //p'
}
# The command $1, in $detached, with the full path to tolmar that it names
# (its first word, after a cd) and /var/lib/nightly taken to the form under
# test and its directory; the path must be the installed program where one
# is tested.
detach() {
  named=$(printf '%s\n' "$1" | sed -e 's/^cd [^ ]* && //' -e 's/ .*//')
  case $named in
    /*/tolmar) ;;
    *) fail "$1: names '$named', not tolmar by its full path" ;;
  esac
  if [ -n "$root" ]; then
    [ -f "$root$named" ] && [ -x "$root$named" ] || fail "$named is no executable file in $root"
    [ "$root$named" -ef "$static" ] || fail "$named is not the installed $static"
  fi
  detached=$(printf '%s\n' "$1" | sed -e "s#$named #$bin/tolmar #" -e "s#/var/lib/nightly#$here#g")
}

for program in "$@"; do
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  form=$(basename "$program")
  bin=$work/bin-$form
  mkdir "$bin"
  ln -s "$program" "$bin/tolmar"
  here=$work/$form
  mkdir "$here"
  # A shell's PATH holds the folder the program is installed in.
  user_path=$bin:$cron_path
  case $name in
    three-runs)
      shown=$(printf '%s\n' "$example" | grep -v '^\$ ')
      got=$(run_in "$here" "$user_path" "$(typed)") || fail "$form: the commands failed"
      [ "$(printf '%s\n' "$got" | tr -d '\r' | sed -E "s/$record_tail/D/")" = \
        "$(printf '%s\n' "$shown" | sed -E "s/$record_tail/D/")" ] || fail "$form: cat shows: $got"
      ;;
    exit-status)
      printf '%s\n' "$example" >"$work/case.sh"
      # The script run in $here, its words and exit status as $1 and $2,
      # what the run was as $3; the shell text $4 starts it ("$script").
      expect_case() {
        script="sh $work/case.sh"
        said=$(run_in "$here" "$user_path" "${4:-$script}")
        status=$?
        [ "$status" -eq "$2" ] && [ "$said" = "$1" ] || fail "$form: $3: exit status $status, said: $said"
      }
      expect_case "no status.txt" 53 "without status.txt"
      printf 'ONE LINE\r\n' >"$here/status.txt"
      expect_case "status.txt too short, or blanks after the last field of RUNS.LOG" 62 "with a short status.txt"
      source_file "$here/status.txt" ALPHA
      expect_case "" 0 "a good run"
      holds_records "$here/RUNS.LOG" 1 || fail "$form: a good run left: $(od -c "$here/RUNS.LOG")"
      expect_case "disk full: RUNS.LOG is as it was" 61 "with a full disk" "ulimit -f 0 && sh $work/case.sh"
      expect_case "RUNS.LOG held by another past TOLMAR_LOCK_WAIT; nothing written" 70 "with the log held" \
        "flock RUNS.LOG env TOLMAR_LOCK_WAIT=0 sh $work/case.sh"
      holds_records "$here/RUNS.LOG" 1 || fail "$form: a failed run changed the log"
      # Any other failure: the report, without its CRs, and its status.
      rm "$here/status.txt" && mkdir "$here/status.txt"
      report=$(run_in "$here" "$user_path" "tolmar status.txt runs.log")
      failed=$?
      case $failed in 0 | 53 | 61 | 62 | 70) fail "$form: a directory as the source is no other failure" ;; esac
      expect_case "$(printf '%s\n' "$report" | tr -d '\r')" "$failed" "a directory as the source"
      ;;
    add-crs)
      for line in 1 2 3 4 5 6 7 8 9 ALPHA; do echo "$line"; done >"$here/notes.txt"
      run_in "$here" "$user_path" "$(typed) && tolmar src.txt log.txt" || fail "$form: the commands failed"
      holds_records "$here/LOG.TXT" 1 || fail "$form: the log: $(od -c "$here/LOG.TXT")"
      ;;
    devices)
      source_file "$here/src.txt" ALPHA
      shown=$(run_in "$here" "$user_path" "$(typed)") || fail "$form: the commands failed"
      holds_records "$here/LOG.TXT" 1 || fail "$form: standard input as the source: $(od -c "$here/LOG.TXT")"
      printf '%s\n' "$shown" >"$work/shown"
      holds_records "$work/shown" 1 || fail "$form: cons: shows: $shown"
      ;;
    long-directory)
      source_file "$here/src.txt" ALPHA
      mkdir -p "$here/srv/nightly-runs/sub"
      command=$(typed | sed "s#/srv/#$here/srv/#")
      run_in "$here" "$user_path" "$command" || fail "$form: $command failed"
      holds_records "$here/srv/nightly-runs/sub/LOG.TXT" 1 || fail "$form: no log in nightly-runs/sub"
      ;;
    crontab)
      # Five time fields, then the command; a % would be a line end to cron.
      printf '%s\n' "$example" | grep -qE '^([^ ]+ ){5} *[^ ]' || fail "not a crontab line: $example"
      case $example in *%*) fail "a % in a crontab line is a line end" ;; esac
      detach "$(printf '%s\n' "$example" | sed -E 's/^([^ ]+ +){5}//')"
      command=$detached
      source_file "$here/status.txt" ALPHA
      for _ in 1 2; do
        said=$(run_in "$here" "$cron_path" "$command") || fail "$form: $command: exit status $?"
        [ -z "$said" ] || fail "$form: a good run said: $said"
      done
      holds_records "$here/RUNS.LOG" 1 2 || fail "$form: the log: $(od -c "$here/RUNS.LOG")"
      rm "$here/status.txt"
      said=$(run_in "$here" "$cron_path" "$command")
      status=$?
      [ "$status" -eq 53 ] || fail "$form: without status.txt the exit status is $status"
      [ "$said" = "${cr}
File not found in line No line number in module \$4TOLMAR at address 0F2C:0071${cr}" ] || fail "$form: the report: $said"
      ;;
    systemd)
      command -v systemd-analyze >/dev/null 2>&1 || skip "systemd-analyze is not installed"
      detach "$(printf '%s\n' "$example" | sed -n 's/^ExecStart=//p')"
      start=$detached
      for unit in tolmar-nightly.service tolmar-nightly.timer; do
        extract "$unit" | sed -e "s#^ExecStart=.*#ExecStart=$start#" -e "s#/var/lib/nightly#$here#" -e '/^User=/d' >"$here/$unit"
        [ -s "$here/$unit" ] || fail "no example $unit in $page"
      done
      # The service runs as root here: the user of the example need not exist.
      checked=$(cd "$here" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
        "$here/tolmar-nightly.service" "$here/tolmar-nightly.timer" 2>&1)
      status=$?
      [ "$status" -eq 0 ] && [ -z "$checked" ] || fail "$form: systemd-analyze verify: $checked"
      # The service's command, as systemd runs it.
      source_file "$here/status.txt" ALPHA
      directory=$(sed -n 's/^WorkingDirectory=//p' "$here/tolmar-nightly.service")
      said=$(run_in "$directory" "$cron_path" "$start") || fail "$form: $start: exit status $?"
      [ -z "$said" ] && holds_records "$here/RUNS.LOG" 1 || fail "$form: the service's run: $said"
      ;;
    logrotate)
      command -v logrotate >/dev/null 2>&1 || skip "logrotate is not installed"
      # A log compressed at once is deleted while a run may still write it.
      if printf '%s\n' "$example" | grep -qE '^ *compress$' &&
        ! printf '%s\n' "$example" | grep -qE '^ *delaycompress$'; then
        fail "compress without delaycompress"
      fi
      # Rotated as the user running the test: the example's user need not exist.
      printf '%s\n' "$example" | sed -e "s#/var/lib/nightly#$here#" -e "s/^\( *su \).*/\1$(id -un) $(id -gn)/" \
        >"$work/logrotate-$form.conf"
      chmod 0644 "$work/logrotate-$form.conf"
      source_file "$here/status.txt" ALPHA
      nightly_run() { run_in "$here" "$user_path" "tolmar status.txt runs.log"; }
      for _ in 1 2; do nightly_run || fail "$form: a run failed"; done
      checked=$(logrotate -d -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) ||
        fail "$form: logrotate -d: $checked"
      printf '%s\n' "$checked" | grep -qF "considering log $here/RUNS.LOG" || fail "$form: logrotate -d: $checked"
      # Rotated: the records go with the old log, compressed only at the
      # next rotation, and the next run begins a new one at 1.
      rotated=$(logrotate -f -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) || fail "$form: logrotate: $rotated"
      [ ! -e "$here/RUNS.LOG" ] && [ ! -e "$here/RUNS.LOG.1.gz" ] &&
        holds_records "$here/RUNS.LOG.1" 1 2 || fail "$form: after the rotation: $(ls "$here")"
      nightly_run || fail "$form: the run after the rotation failed"
      holds_records "$here/RUNS.LOG" 1 || fail "$form: the new log: $(od -c "$here/RUNS.LOG")"
      rotated=$(logrotate -f -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) || fail "$form: logrotate: $rotated"
      gzip -dc "$here/RUNS.LOG.2.gz" >"$work/old-$form" && holds_records "$work/old-$form" 1 2 &&
        holds_records "$here/RUNS.LOG.1" 1 || fail "$form: after the second rotation: $(ls "$here")"
      ;;
    *) fail "the test does not know this example" ;;
  esac
done
