#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests of a Windows build:
#   tools/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# PREFIX is the build's own Wine prefix, made on the first run (a few
# seconds) and kept; a wineserver is left running for it, so that every
# later start takes a twentieth of a second instead of half of one. Wine's
# own messages are off; the program's exit status is passed through.
set -euo pipefail
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine=$(command -v wine64 || command -v wine)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [ ! -e "$prefix/.made" ]; then
  # One maker at a time: ctest starts tests side by side.
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.made" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" --wait || true
    touch "$prefix/.made"
  fi
  flock -u 9
fi
# The server stays for ten minutes after its last client.
"$wineserver" --persistent=600 >/dev/null 2>&1 || true
exec "$wine" "$@"
