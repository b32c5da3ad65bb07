#!/usr/bin/env bash
# The end-to-end tests, built for Linux, run against the Windows programs
# under Wine (tools/wine-run.sh), side by side; says how long they took:
#   tools/windows-e2e.sh [WINDOWS-BUILD]
# WINDOWS-BUILD is the folder of tolmar.exe, tolmar-shared.exe and
# tolmar-rt.dll: build-windows (the windows preset's) unless given. The
# tests are the default preset's (build), configured here to know the
# folder (TOLMAR_WINDOWS_PROGRAMS), and run with the label windows-e2e, as
# many at a time as TOLMAR_E2E_JOBS says (2 unless set). TOLMAR_JOBS sets the
# build's jobs (the processor's cores). The Wine prefix is build/wine-prefix,
# made once; its wineserver is ended at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
windows=${1:-build-windows}
for file in tolmar.exe tolmar-shared.exe tolmar-rt.dll; do
  if [ ! -f "$windows/$file" ]; then
    echo "windows-e2e.sh: $windows/$file is missing: build the windows preset first" >&2
    exit 2
  fi
done
windows=$(cd "$windows" && pwd)

cmake --preset default -DTOLMAR_WINDOWS_PROGRAMS="$windows" >/dev/null
cmake --build --preset default --target tolmar_end_to_end_tests -j "${TOLMAR_JOBS:-$(nproc)}"
trap 'TOLMAR_WINE_PREFIX=$top/build/wine-prefix tools/wine-run.sh --stop' EXIT
TIMEFORMAT='windows end-to-end tests: %R s'
time ctest --preset default -L windows-e2e -j"${TOLMAR_E2E_JOBS:-2}"
