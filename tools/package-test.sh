#!/usr/bin/env bash
# Builds the packages twice, under umask 077, in two build folders of
# different names, and holds them to what a distribution asks of them: the
# two builds give the same bytes; lintian finds no error and no warning;
# every folder is 0755; Depends is read off the programs, with versions; the
# programs are hardened; the man page names the module where the package puts
# it. Then it unpacks the Debian package and runs both programs as installed
# there, as an unprivileged user where the test runs as root, and the man
# page's examples with the page and the programs the package holds.
# Needs what `tools/setup.sh package` installs. TOLMAR_JOBS sets the builds'
# jobs (the processor's cores).
set -euo pipefail
umask 077
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

test_name="package test"
# shellcheck source=tools/package-checks.sh
. "$top/tools/package-checks.sh"
for tool in cpack dpkg-deb lintian hardening-check setpriv; do
  command -v $tool >/dev/null 2>&1 || fail "$tool is missing: run tools/setup.sh package"
done

work=$(mktemp -d)
reach=
cleanup() {
  rm -rf "$work"
  if [ -n "$reach" ]; then rm -rf "$reach"; fi
}
trap cleanup EXIT

# The packages of a build of the package preset in the folder $1.
build() {
  if ! { cmake --preset package -B "$1" && cmake --build "$1" -j "${TOLMAR_JOBS:-$(nproc)}" &&
    (cd "$1" && cpack --config CPackConfig.cmake -B "$1/packages"); } >"$1.log" 2>&1; then
    cat "$1.log" >&2
    fail "the package build in $1 failed"
  fi
}
build "$work/first"
build "$work/second-build"

debs=("$work"/first/packages/tolmar_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "cpack made no Debian package"
version=$(dpkg-deb -f "$deb" Version)
tgz="$work/first/packages/tolmar-$version-Linux-$(uname -m).tar.gz"
[ -f "$tgz" ] || fail "no tarball named for the version and the processor: $(ls "$work/first/packages")"
for package in "$deb" "$tgz"; do
  cmp -s "$package" "$work/second-build/packages/$(basename "$package")" ||
    fail "two builds of one commit gave different $(basename "$package")"
done
echo "package test: $(basename "$deb") and $(basename "$tgz"), the same bytes from both builds"

lintian_clean "$deb"

# Every folder of both packages is 0755, whatever the umask of the build.
for listing in "$(dpkg-deb -c "$deb")" "$(tar -tvzf "$tgz")"; do
  if grep '^d' <<<"$listing" | grep -v '^drwxr-xr-x '; then fail "a folder that is not 0755"; fi
done

make_reachable_folder
check_deb "$deb"
