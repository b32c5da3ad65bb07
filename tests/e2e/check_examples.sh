#!/bin/sh
# Runs or checks one example of the man page, with both forms of the
# program, in a temporary directory. The example is the block of lines
# between .EX and .EE after the comment `.\" example: NAME`, with the
# page's escapes undone; `tolmar` in it is the form under test, found on
# PATH. Exits 77 (skipped), saying why, where a tool the example needs is
# missing.
#   check_examples.sh PAGE NAME STATIC_PROGRAM SHARED_PROGRAM
set -u
page=$1
name=$2
shift 2

fail() {
  echo "example $name: $*"
  exit 1
}
skip() {
  echo "example $name: skipped: $*"
  exit 77
}

# The example named $1, as the page shows it.
extract() {
  awk -v name="$1" '
    $0 == ".\\\" example: " name { found = 1; next }
    found && $0 == ".EX" { inside = 1; next }
    inside && $0 == ".EE" { exit }
    inside { print }' "$page" | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}
# The systemd example is a service and its timer.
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
# Runs the shell text $2 as cron and systemd run a command: an empty
# environment but PATH, no terminal, standard input from /dev/null, in the
# directory $1.
run_detached() {
  (cd "$1" && env -i PATH="$bin:/usr/bin:/bin" HOME="$1" SHELL=/bin/sh LOGNAME=tolmar \
    setsid -w /bin/sh -c "$2" </dev/null)
}

for program in "$@"; do
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  form=$(basename "$program")
  bin=$work/bin-$form
  mkdir "$bin"
  ln -s "$program" "$bin/tolmar"
  here=$work/$form
  mkdir "$here"
  PATH=$bin:$PATH
  export PATH
  case $name in
    three-runs)
      commands=$(printf '%s\n' "$example" | sed -n 's/^\$ //p')
      shown=$(printf '%s\n' "$example" | grep -v '^\$ ')
      got=$(cd "$here" && sh -c "$commands") || fail "$form: the commands failed"
      [ "$(printf '%s\n' "$got" | tr -d '\r' | sed -E "s/$record_tail/D/")" = \
        "$(printf '%s\n' "$shown" | sed -E "s/$record_tail/D/")" ] || fail "$form: cat shows: $got"
      ;;
    exit-status)
      printf '%s\n' "$example" >"$work/case.sh"
      status_of() { (cd "$here" && sh "$work/case.sh"); }
      [ "$(status_of)" = "no status.txt" ] || fail "$form: without status.txt: $(status_of)"
      printf 'ONE LINE\r\n' >"$here/status.txt"
      [ "$(status_of)" = "status.txt too short, or blanks after the last field of runs.log" ] ||
        fail "$form: with a short status.txt: $(status_of)"
      source_file "$here/status.txt" ALPHA
      [ -z "$(status_of)" ] && holds_records "$here/RUNS.LOG" 1 || fail "$form: a good run said: $(status_of)"
      [ "$( (ulimit -f 0 && status_of))" = "disk full: runs.log is as it was" ] || fail "$form: with a full disk"
      holds_records "$here/RUNS.LOG" 1 || fail "$form: a full disk changed the log"
      # Any other failure: the report, without its CRs.
      rm "$here/status.txt" && mkdir "$here/status.txt"
      report=$(cd "$here" && tolmar status.txt runs.log </dev/null)
      case $? in 0 | 53 | 61 | 62) fail "$form: a directory as the source is no other failure" ;; esac
      [ "$(status_of)" = "$(printf '%s\n' "$report" | tr -d '\r')" ] || fail "$form: a directory as the source: $(status_of)"
      ;;
    add-crs)
      for line in 1 2 3 4 5 6 7 8 9 ALPHA; do echo "$line"; done >"$here/notes.txt"
      (cd "$here" && sh -c "$(printf '%s\n' "$example" | sed -n 's/^\$ //p')" && tolmar src.txt log.txt) ||
        fail "$form: the commands failed"
      holds_records "$here/LOG.TXT" 1 || fail "$form: the log: $(od -c "$here/LOG.TXT")"
      ;;
    devices)
      source_file "$here/src.txt" ALPHA
      shown=$(cd "$here" && sh -c "$(printf '%s\n' "$example" | sed -n 's/^\$ //p')") || fail "$form: the commands failed"
      holds_records "$here/LOG.TXT" 1 || fail "$form: standard input as the source: $(od -c "$here/LOG.TXT")"
      printf '%s\n' "$shown" >"$work/shown"
      holds_records "$work/shown" 1 || fail "$form: cons: shows: $shown"
      ;;
    long-directory)
      source_file "$here/src.txt" ALPHA
      mkdir -p "$here/srv/nightly-runs/sub"
      command=$(printf '%s\n' "$example" | sed -n 's/^\$ //p' | sed "s#/srv/#$here/srv/#")
      (cd "$here" && sh -c "$command") || fail "$form: $command failed"
      holds_records "$here/srv/nightly-runs/sub/LOG.TXT" 1 || fail "$form: no log in nightly-runs/sub"
      ;;
    crontab)
      # Five time fields, then the command; a % would be a line end to cron.
      printf '%s\n' "$example" | grep -qE '^([^ ]+ ){5} *[^ ]' || fail "not a crontab line: $example"
      case $example in *%*) fail "a % in a crontab line is a line end" ;; esac
      command=$(printf '%s\n' "$example" | sed -E 's/^([^ ]+ +){5}//' | sed "s#/var/lib/nightly#$here#g")
      source_file "$here/status.txt" ALPHA
      for _ in 1 2; do
        said=$(run_detached "$here" "$command") || fail "$form: $command: exit status $?"
        [ -z "$said" ] || fail "$form: a good run said: $said"
      done
      holds_records "$here/RUNS.LOG" 1 2 || fail "$form: the log: $(od -c "$here/RUNS.LOG")"
      rm "$here/status.txt"
      said=$(run_detached "$here" "$command")
      status=$?
      [ "$status" -eq 53 ] || fail "$form: without status.txt the exit status is $status"
      [ "$said" = "${cr}
File not found in line No line number in module \$4TOLMAR at address 0F2C:0071${cr}" ] || fail "$form: the report: $said"
      ;;
    systemd)
      command -v systemd-analyze >/dev/null 2>&1 || skip "systemd-analyze is not installed"
      for unit in tolmar-nightly.service tolmar-nightly.timer; do
        extract "$unit" | sed -e "s#/usr/bin/tolmar#$bin/tolmar#" -e "s#/var/lib/nightly#$here#" -e '/^User=/d' >"$here/$unit"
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
      start=$(sed -n 's/^ExecStart=//p' "$here/tolmar-nightly.service")
      said=$(run_detached "$directory" "$start") || fail "$form: $start: exit status $?"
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
      for _ in 1 2; do (cd "$here" && tolmar status.txt runs.log </dev/null) || fail "$form: a run failed"; done
      checked=$(logrotate -d -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) ||
        fail "$form: logrotate -d: $checked"
      printf '%s\n' "$checked" | grep -qF "considering log $here/RUNS.LOG" || fail "$form: logrotate -d: $checked"
      # Rotated: the records go with the old log, compressed only at the
      # next rotation, and the next run begins a new one at 1.
      rotated=$(logrotate -f -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) || fail "$form: logrotate: $rotated"
      [ ! -e "$here/RUNS.LOG" ] && [ ! -e "$here/RUNS.LOG.1.gz" ] &&
        holds_records "$here/RUNS.LOG.1" 1 2 || fail "$form: after the rotation: $(ls "$here")"
      (cd "$here" && tolmar status.txt runs.log </dev/null) || fail "$form: the run after the rotation failed"
      holds_records "$here/RUNS.LOG" 1 || fail "$form: the new log: $(od -c "$here/RUNS.LOG")"
      rotated=$(logrotate -f -s "$work/state-$form" "$work/logrotate-$form.conf" 2>&1) || fail "$form: logrotate: $rotated"
      gzip -dc "$here/RUNS.LOG.2.gz" >"$work/old-$form" && holds_records "$work/old-$form" 1 2 &&
        holds_records "$here/RUNS.LOG.1" 1 || fail "$form: after the second rotation: $(ls "$here")"
      ;;
    *) fail "the test does not know this example" ;;
  esac
done
