#!/usr/bin/env bash
# Builds the benchmarks and runs them: whole runs against wc -l with peak
# memory, then the field reader alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/setup.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/log_benchmark build-bench/tolmar "$work" "${ROUNDS:-11}" || status=$?
echo
build-bench/bench/field_reader_benchmark --benchmark_min_time=0.5
exit "${status:-0}"
