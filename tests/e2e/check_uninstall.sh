#!/bin/sh
# cmake --install into temporary prefixes, then the uninstall: the files the
# install put and the folders it made are gone, and what was there before is
# all there, as it was.
#   check_uninstall.sh BUILD_DIR CMAKE UNINSTALL_SCRIPT CONFIGURED_PREFIX
# The installs are of the default component, whose records CMake keeps
# apart (install_manifest_Unspecified.txt): the build's install_manifest.txt
# stays that of the user's own install.
set -u
build=$1
cmake=$2
uninstall=$3
configured_prefix=$4
tested=uninstall
. "$(dirname "$0")/../support/case_table.sh"

# Runs $@ with DESTDIR set where the case has one.
with_destdir() {
  if [ "$destdir" = - ]; then "$@"; else DESTDIR=$top/$destdir "$@"; fi </dev/null
}
listing() {
  (cd "$top" && find . -exec ls -ld {} + | awk '{ print $1, $NF }' | sort)
}

# Each case: its name; the folders and the files there before, below the
# case's folder ("-" for none); the prefix below it ("-" for the configured
# one); the DESTDIR below it ("-" for none); how many installs in a row.
while IFS='|' read -r name folders files prefix destdir installs; do
  top=$work/$name
  mkdir "$top"
  for folder in $folders; do [ "$folder" = - ] || mkdir -p "$top/$folder"; done
  for file in $files; do [ "$file" = - ] || echo "not ours" >"$top/$file"; done
  before=$(listing)
  if [ "$prefix" = - ]; then
    installed=$top/$destdir$configured_prefix
    set --
  else
    installed=$top/$prefix
    set -- --prefix "$installed"
  fi
  for _ in $(seq "$installs"); do
    said=$(with_destdir "$cmake" --install "$build" --component Unspecified "$@" 2>&1) || fail "the install failed: $said"
  done
  for program in tolmar tolmar-shared; do
    [ -x "$installed/bin/$program" ] || fail "no $installed/bin/$program after the install: $said"
  done
  said=$(with_destdir "$cmake" -DTOLMAR_BUILD_DIR="$build" -DTOLMAR_COMPONENT=Unspecified -P "$uninstall" 2>&1) ||
    fail "the uninstall failed: $said"
  after=$(listing)
  [ "$after" = "$before" ] || fail "before the install:
$before
after the uninstall:
$after
the uninstall said:
$said"
done <<'EOF'
a new prefix|-|-|new/deep/prefix|-|1
a prefix with folders of its own|prefix/bin prefix/lib prefix/share/man/man1|prefix/share/man/man1/other.1|prefix|-|1
installed twice|-|-|prefix|-|2
a DESTDIR|stage|-|-|stage|1
EOF
