#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the program's own sources (not the
# tests, benchmarks or fuzz targets) as the build folder compiles them, the
# default preset's unless one is named; fails on any finding.
#   tools/tidy.sh [BUILD-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] ||
  { echo "tools/tidy.sh: no $build/compile_commands.json: configure with cmake --preset default first" >&2; exit 1; }
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "tools/tidy.sh: clang-tidy is missing: apt-get install clang-tidy" >&2; exit 1; }
jobs=${TOLMAR_JOBS:-$(nproc)}

# The program's sources that this build compiles (a build compiles only the
# scanner units and the host of its own target).
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "^$PWD/(host|failures|textfile|runtime|recorder|app)/" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "tools/tidy.sh: $build compiles none of the program's sources" >&2; exit 1; }
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -I{} "$tidy" -p "$build" --quiet {} 2>/dev/null >"$build/tidy.log" || status=$?
if [ "${status:-0}" -ne 0 ] || grep -q 'warning:\|error:' "$build/tidy.log"; then
  cat "$build/tidy.log" >&2
  echo "tools/tidy.sh: clang-tidy found the above in ${#sources[@]} sources" >&2
  exit 1
fi
echo "tools/tidy.sh: ${#sources[@]} sources pass .clang-tidy"
