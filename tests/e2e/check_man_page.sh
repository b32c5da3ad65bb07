#!/bin/sh
# The man page renders without a single groff warning and names the version
# being built. Skipped (77) where groff is not installed.
set -u
page=$1
version=$2
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed: skipped"
  exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
if ! grep -q "^\.TH TOLMAR 1 [0-9-]* \"tolmar $version\"" "$page"; then
  echo "$page: its .TH line does not name tolmar $version"
  exit 1
fi
