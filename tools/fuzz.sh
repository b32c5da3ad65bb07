#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer and the
# sanitizers) and runs them side by side, each for the given seconds (30 by
# default) on a copy of its corpus, so that the corpus in fuzz/corpus stays
# as it is. Fails when a target makes a finding; its input is kept in
# build-fuzz/findings/. TOLMAR_JOBS sets the build's jobs (the processor's
# cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
# Each fuzz/NAME_fuzzer.cc is a target, as fuzz/CMakeLists.txt builds them.
targets=()
for source in fuzz/*_fuzzer.cc; do
  targets+=("$(basename "$source" .cc)")
done
pids=()

tools/setup.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${TOLMAR_JOBS:-$(nproc)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The targets run side by side, each for the whole time.
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "build-fuzz/findings/$target"
  if [ -d "fuzz/corpus/$target" ]; then cp fuzz/corpus/"$target"/* "$work/$target/"; fi
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target/" "$work/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$work/$target.log"
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
  else
    echo "$target: FINDING"
    if grep -q '==== FINDING' "$log"; then
      sed -n '/==== FINDING/,/==[0-9]*== *ERROR/p' "$log" | head -40
    else
      grep -E -A30 'ERROR|runtime error' "$log" | head -40
    fi
    grep 'Test unit written' "$log" || true
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]} (inputs in build-fuzz/findings/)" >&2
  exit 1
fi
