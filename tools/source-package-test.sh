#!/usr/bin/env bash
# The Debian source package and the RPM, made as a distribution makes them,
# from a clean clone of this checkout's HEAD in a temporary folder, under
# umask 077:
# - the release tarball of HEAD (tools/release.sh tarball), twice: the same
#   bytes;
# - dpkg-buildpackage -us -uc over it as tolmar_VERSION.orig.tar.gz, twice,
#   in folders of different names, the second without the tests (nocheck):
#   the same .debs; the package is held to what the CPack one is held to
#   (tools/package-checks.sh), its programs run as installed;
# - lintian --pedantic on the .dsc, the .changes and the .deb: no error and
#   no warning;
# - autopkgtest with the null runner: the end-to-end suite against the
#   installed programs. It installs the package on this machine, so it needs
#   root, and removes it again where it was not installed before;
# - rpmbuild -ta from the tarball; rpmlint on the packages (the source
#   package with its recipe): no error and no warning; the package installed
#   with rpm -i --root into a scratch root, where both programs run.
# Needs what `tools/setup.sh source-package` installs.
set -euo pipefail
umask 077
top=$(cd "$(dirname "$0")/.." && pwd)

test_name="source package test"
# shellcheck source=tools/package-checks.sh
. "$top/tools/package-checks.sh"
for tool in git dpkg-buildpackage dpkg-deb dh lintian autopkgtest rpmbuild rpm rpmlint hardening-check setpriv; do
  command -v $tool >/dev/null 2>&1 || fail "$tool is missing: run tools/setup.sh source-package"
done
[ "$(id -u)" -eq 0 ] || fail "autopkgtest's null runner installs the package on this machine: run as root"
jobs=$(nproc)
((jobs <= 6)) || jobs=6

reach=
installed() { [[ $(dpkg-query -W -f='${Status}' tolmar 2>/dev/null) == *" installed" ]]; }
installed_before=false
if installed; then installed_before=true; fi
cleanup() {
  if ! $installed_before && installed; then dpkg --purge tolmar >/dev/null; fi
  if [ -n "$reach" ]; then rm -rf "$reach"; fi
}
trap cleanup EXIT
# Everything lies in a folder that uid 65534 can reach, whose path holds no
# blank, whatever TMPDIR is: autopkgtest takes none in its folders, and
# apt's unprivileged fetcher reads the packages it lays out there.
make_reachable_folder
work=$reach/work
mkdir -m 0700 "$work"

# Runs the command after $1, its output kept in the file $1 and shown
# where it fails, and says how long it took.
logged() {
  local log=$1 start=$SECONDS
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 100 "$log" >&2
    fail "failed: $*"
  fi
  echo "$test_name: $(basename "$log" .log): $((SECONDS - start)) s"
}

clone=$work/clone
git clone -q "$top" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$top" rev-parse HEAD)"

mkdir "$work/tarballs"
tarball=$("$clone/tools/release.sh" tarball HEAD "$work/tarballs")
first_bytes=$(sha256sum <"$tarball")
"$clone/tools/release.sh" tarball HEAD "$work/tarballs" >/dev/null
[ "$(sha256sum <"$tarball")" = "$first_bytes" ] || fail "two release tarballs of one commit differ"
version=${tarball##*/tolmar-}
version=${version%.tar.gz}
echo "$test_name: $(basename "$tarball"), the same bytes twice"

# The source package over the tarball in the folder $1, built with the
# environment after it.
debian_build() {
  local folder=$1
  shift
  mkdir "$folder"
  cp "$tarball" "$folder/tolmar_$version.orig.tar.gz"
  tar -xzf "$tarball" -C "$folder"
  cp -R "$clone/debian" "$folder/tolmar-$version/"
  (cd "$folder/tolmar-$version" && logged "$folder.log" env "$@" dpkg-buildpackage -us -uc -j"$jobs")
}
debian_build "$work/first"
debian_build "$work/second-build" DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
grep -q '100% tests passed' "$work/first.log" || fail "the first build ran no tests"
! grep -q 'tests passed' "$work/second-build.log" || fail "the build without the tests ran them"

changes=$work/first/tolmar_$version-1_$(dpkg --print-architecture).changes
dsc=$work/first/tolmar_$version-1.dsc
deb=$work/first/tolmar_$version-1_$(dpkg --print-architecture).deb
for file in "$changes" "$dsc" "$deb"; do [ -f "$file" ] || fail "dpkg-buildpackage made no $(basename "$file")"; done
for package in "$work"/first/*.deb; do
  cmp -s "$package" "$work/second-build/$(basename "$package")" ||
    fail "two builds of the source package gave different $(basename "$package")"
done
echo "$test_name: $(cd "$work/first" && echo *.deb), the same bytes from both builds"

lintian_clean "$dsc" "$changes" "$deb"
check_deb "$deb"
[[ $(dpkg-deb -c "$deb") == *" ./usr/share/doc/tolmar/changelog.Debian.gz"* ]] || fail "the package lacks changelog.Debian.gz"

# Under umask 022, with a TMPDIR there: apt's unprivileged fetcher reads the
# folder of packages that autopkgtest makes.
mkdir -m 0755 "$reach/autopkgtest-tmp"
(umask 022 && export TMPDIR=$reach/autopkgtest-tmp &&
  logged "$work/autopkgtest.log" autopkgtest "$changes" --output-dir "$work/autopkgtest" -- null)
grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' "$work/autopkgtest/summary" | sed "s/^/$test_name: autopkgtest: /"

rpm_top=$work/rpm
# Under umask 022 too: the source package keeps the modes that the recipe
# has once rpmbuild has taken it out of the tarball.
(umask 022 && logged "$work/rpmbuild.log" rpmbuild -ta --nodeps --define "_topdir $rpm_top" --define "_smp_mflags -j$jobs" "$tarball")
rpms=("$rpm_top"/RPMS/*/tolmar-"$version"-1*.rpm)
[ -f "${rpms[0]}" ] || fail "rpmbuild made no package: $(ls -R "$rpm_top/RPMS")"
grep -q '100% tests passed' "$work/rpmbuild.log" || fail "rpmbuild's %check ran no tests"
# The source package carries the recipe, which rpmlint checks there.
lint=$(rpmlint -c "$clone/packaging/rpmlint.toml" "$rpm_top"/RPMS/*/*.rpm "$rpm_top"/SRPMS/*.rpm 2>&1) || true
grep -E '^[^ ]+: [EWI]: |checked;' <<<"$lint" | sed "s/^/$test_name: rpmlint: /"
grep -q ' 0 errors, 0 warnings' <<<"$lint" || fail "rpmlint found errors or warnings"

root=$reach/rpm-root
mkdir -m 0755 "$root"
logged "$work/rpm-install.log" rpm -i --root "$root" --dbpath /var/lib/rpm --nodeps "${rpms[0]}"
check_programs "$root" "$version"
