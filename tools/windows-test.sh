#!/usr/bin/env bash
# Builds TOLMAR for 64-bit Windows with MinGW-w64 (the windows preset, in
# build-windows) and runs its tests under Wine: the fake-host unit tests,
# the Win32 host's tests and the in-process sweep of both forms; then both
# Windows programs do the bundled example, and their log must be the Linux
# programs' byte for byte, dates and times aside; then it makes the ZIP
# and checks its texts and their examples with both programs from it
# (tests/e2e/check_zip_texts.sh). Says how long each part took.
# `tools/setup.sh windows` installs what this needs. TOLMAR_JOBS sets the
# build's jobs (the processor's cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${TOLMAR_JOBS:-$(nproc)}
build=build-windows
wine_run=("$top/tools/wine-run.sh" "$top/$build/wine-prefix")

timings=()
step() {
  local name=$1
  shift
  echo "== $name"
  local started=$SECONDS
  "$@"
  timings+=("$name: $((SECONDS - started)) s")
}

example() {
  local work=$top/$build/example
  rm -rf "$work" && mkdir -p "$work"
  cp examples/source.txt "$work/source.txt"
  (cd "$work" &&
    "${wine_run[@]}" "$top/$build/tolmar.exe" source.txt log.txt &&
    "${wine_run[@]}" "$top/$build/tolmar-shared.exe" source.txt log.txt &&
    "${wine_run[@]}" "$top/$build/tolmar.exe" source.txt log.txt)
  # The Linux programs' log where they are built, else the README's.
  local expected
  if [ -x build/tolmar ] && [ -x build/tolmar-shared ]; then
    tools/run-example.sh "$top/build" >/dev/null
    expected=$(sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4}    [0-9]{2}:[0-9]{2}:[0-9]{2}/DATE    TIME/' build/example/LOG.TXT | od -c)
  else
    expected=$(printf ' %s            ALPHA BETA    DATE    TIME\r\n' 1 2 3 | od -c)
  fi
  local got
  got=$(sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4}    [0-9]{2}:[0-9]{2}:[0-9]{2}/DATE    TIME/' "$work/LOG.TXT" | od -c)
  if [ "$got" != "$expected" ]; then
    echo "the Windows programs' log differs from the Linux programs':" >&2
    diff <(echo "$expected") <(echo "$got") >&2 || true
    return 1
  fi
  cat "$work/LOG.TXT"
}

# The ZIP of this build alone, for the check after.
make_zip() {
  rm -f "$build"/tolmar-*.zip
  cpack --preset windows >/dev/null
}

step "configure" cmake --preset windows >/dev/null
step "build (and test discovery under Wine)" cmake --build --preset windows -j"$jobs"
step "tests under Wine" ctest --preset windows
step "the bundled example, both forms" example
step "the ZIP" make_zip
step "the ZIP's texts and their examples, both forms" \
  tests/e2e/check_zip_texts.sh "$build"/tolmar-*.zip "$top/$build/wine-prefix"
echo "== timings"
printf '  %s\n' "${timings[@]}"
