#!/usr/bin/env bash
# Runs both forms of the built program on the bundled example and shows
# the log they make.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=$build/example
rm -rf "$work" && mkdir -p "$work"
cp "$top/examples/source.txt" "$work/source.txt"
cd "$work"
"$build/tolmar" source.txt log.txt
"$build/tolmar-shared" source.txt log.txt
"$build/tolmar" source.txt log.txt
echo "$work/LOG.TXT:"
cat LOG.TXT
