#!/usr/bin/env bash
# Formats the tree's C and C++ files with .clang-format; with --check it
# changes nothing and fails, naming each file that the style would change.
#   tools/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "tools/format.sh: clang-format is missing: apt-get install clang-format" >&2; exit 1; }

mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
if ! $check; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  "$format" --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "tools/format.sh: ${#unformatted[@]} files differ from .clang-format (tools/format.sh formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "tools/format.sh: ${#files[@]} files as .clang-format has them"
