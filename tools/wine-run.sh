#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests of a Windows build:
#   tools/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   tools/wine-run.sh PREFIX            only makes the prefix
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
# One at a time: the first makes the prefix (ctest and the build start
# programs side by side), and a server is started where none is running,
# never by two at once.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -e "$prefix/.made" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
  "$wineserver" --wait || true
  touch "$prefix/.made"
fi
# The server stays for ten minutes after its last client; where one runs
# already, this ends at once (status 2). A new server's first program
# starts Wine's own services, which last as long as the server and keep
# whatever output they were given: they are given none, so that a caller
# reading the program's output (ctest, the build's listing of tests) sees
# its end when the program ends.
if "$wineserver" --persistent=600 >/dev/null 2>&1 9>&-; then
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-
(($#)) || exit 0
exec "$wine" "$@"
