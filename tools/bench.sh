#!/usr/bin/env bash
# Builds the benchmarks and runs them: whole runs against wc -l and the floor
# program with peak memory, the field reader alone, and the split of a long
# command tail. ROUNDS sets the rounds of the whole runs (11), TOLMAR_JOBS the
# build's jobs (the processor's cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${TOLMAR_JOBS:-$(nproc)}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/log_benchmark build-bench/tolmar "$work" "${ROUNDS:-11}" || status=$?
echo
build-bench/bench/field_reader_benchmark --benchmark_min_time=0.5
echo
# The megabyte tail must split in under 10 ms.
build-bench/bench/command_tail_benchmark --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null >"$work/tail.csv"
awk -F, '/BM_SplitMegabyteTail/ {
  unit = $5; gsub(/"/, "", unit)
  ms = unit == "ms" ? $3 : unit == "us" ? $3 / 1e3 : $3 / 1e6
  printf "megabyte command tail, first blank at byte 128,001: %.2f ms to split (limit 10)%s\n", ms, ms < 10 ? "" : "  OVER"
  if (ms >= 10) exit 1
}' "$work/tail.csv" || status=1
exit "${status:-0}"
