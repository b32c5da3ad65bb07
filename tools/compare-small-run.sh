#!/usr/bin/env bash
# Times a whole small run (a 1 KB log) of two builds of the program side by
# side: ROUNDS interleaved rounds (101), each on a fresh copy of the same
# log, and prints the median of each and their ratio.
#   tools/compare-small-run.sh OLD_PROGRAM NEW_PROGRAM
set -euo pipefail
rounds=${ROUNDS:-101}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each build is timed as an installed copy, written in large pieces: the
# linker writes in small ones, and the kernel then keeps the file in small
# pages of its cache, which slows every start of the very same bytes.
# A shared form takes its module along, which its run path finds beside it.
mkdir "$work/old" "$work/new"
install -m 755 "$1" "$work/old/"
install -m 755 "$2" "$work/new/"
for side in old:"$1" new:"$2"; do
  module=$(dirname "${side#*:}")/libtolmar-rt.so.1
  if [ -e "$module" ]; then install -m 644 "$module" "$work/${side%%:*}/"; fi
done
old=$work/old/$(basename "$1")
new=$work/new/$(basename "$2")
cd "$work"
for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %d\r\n' "$line"; done >src.txt
printf 'ALPHA BETA\r\n' >>src.txt
log=""
for number in $(seq 1 19); do
  log+=$(printf ' %-13s%-14s%s' "$number" "ALPHA BETA" "12-24-2026    07:00:00")$'\r\n'
done
printf '%s' "$log" >log.orig
# Microseconds of one run of $1 on a fresh copy of the log.
one_run() {
  cp log.orig log.txt
  local start=$EPOCHREALTIME
  "$1" src.txt log.txt
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
: >old.times
: >new.times
for _ in $(seq 1 "$rounds"); do
  one_run "$old" >>old.times
  one_run "$new" >>new.times
done
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
old_us=$(median old.times)
new_us=$(median new.times)
printf 'log of %d bytes, %d interleaved rounds: old %d us, new %d us, new/old %.3f\n' \
  "$(wc -c <log.orig)" "$rounds" "$old_us" "$new_us" "$(echo "$new_us / $old_us" | bc -l)"
