#!/usr/bin/env bash
# Fails where a commit's subject is longer than 72 characters, from the
# commit that made it the rule onwards.
#   tools/check-subjects.sh [REVISION-RANGE]
set -euo pipefail
cd "$(dirname "$0")/.."
range=${1:-ce3ff75..HEAD}
long=$(git log --format='%h %s' "$range" | awk '{ subject = substr($0, index($0, " ") + 1) } length(subject) > 72')
if [ -n "$long" ]; then
  echo "tools/check-subjects.sh: subjects over 72 characters (the detail goes in the body):" >&2
  echo "$long" >&2
  exit 1
fi
echo "tools/check-subjects.sh: $(git rev-list --count "$range") subjects of at most 72 characters"
