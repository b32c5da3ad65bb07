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

fail() {
  echo "package test: $*" >&2
  exit 1
}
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

# lintian: no error, no warning; what remains is printed, and each override
# carries its reason in the package's overrides file.
tags=$(lintian --pedantic -EvI "$deb" 2>/dev/null) || true
if [ -n "$tags" ]; then printf '%s\n' "$tags" | sed 's/^/package test: lintian: /'; fi
if grep -q '^[EW]: ' <<<"$tags"; then fail "lintian found errors or warnings"; fi
echo "package test: lintian --pedantic -EvI: no error, no warning"

# Every folder of both packages is 0755, whatever the umask of the build.
for listing in "$(dpkg-deb -c "$deb")" "$(tar -tvzf "$tgz")"; do
  if grep '^d' <<<"$listing" | grep -v '^drwxr-xr-x '; then fail "a folder that is not 0755"; fi
done

[ "$(dpkg-deb -f "$deb" Package)" = tolmar ] || fail "the package is not named tolmar"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package is not in section utils"
depends=$(dpkg-deb -f "$deb" Depends)
IFS=, read -ra relations <<<"$depends"
for relation in "${relations[@]}"; do
  [[ $relation =~ ^\ ?(libc6|libgcc-s1|libstdc\+\+6)\ \(\>=\ [0-9][^\)]*\)$ ]] ||
    fail "Depends holds an unexpected or unversioned relation: '$relation' in $depends"
done
[[ $depends == *"libc6 (>= "* ]] || fail "Depends lacks libc6: $depends"
# Both programs hold the C++ run-time linked in; only GCC's unwinder is shared.
[[ $depends != *libstdc++6* ]] || fail "Depends names libstdc++6, which no program should load: $depends"
echo "package test: Depends: $depends"
built_using=$(dpkg-deb -f "$deb" Built-Using)
[[ $built_using == *glibc* ]] || fail "Built-Using does not name the C library that tolmar holds: '$built_using'"
[[ $built_using == *gcc-* ]] || fail "Built-Using does not name GCC, whose C++ run-time the programs hold: '$built_using'"

# The package is unpacked where an unprivileged user can reach it, whatever
# the checkout's place and TMPDIR's mode; the root of the unpacked tree
# stands for /, which anyone can search.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  for base in /tmp /var/tmp /dev/shm; do
    candidate=$(mktemp -d "$base/tolmar-package.XXXXXX" 2>/dev/null) || continue
    chmod 0755 "$candidate"
    if "${as_user[@]}" test -x "$candidate"; then
      reach=$candidate
      break
    fi
    rm -rf "$candidate"
  done
  [ -n "$reach" ] || fail "no folder that uid 65534 can reach in /tmp, /var/tmp or /dev/shm"
else
  reach=$(mktemp -d)
fi
root=$reach/root
mkdir -m 0755 "$root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/tolmar usr/bin/tolmar-shared usr/share/man/man1/tolmar.1.gz \
  usr/share/doc/tolmar/README.md.gz usr/share/doc/tolmar/changelog.gz usr/share/doc/tolmar/copyright \
  usr/share/lintian/overrides/tolmar; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
[ "$(readlink "$root/usr/share/man/man1/tolmar-shared.1.gz")" = tolmar.1.gz ] ||
  fail "tolmar-shared.1.gz is no link to tolmar.1.gz"
[ "$(gzip -dc "$root/usr/share/doc/tolmar/changelog.gz" | head -n 1)" = "tolmar ($version) unstable; urgency=medium" ] ||
  fail "the changelog does not begin with this version: $(gzip -dc "$root/usr/share/doc/tolmar/changelog.gz" | head -n 1)"
modules=("$root"/usr/lib/*/tolmar/libtolmar-rt.so.1 "$root"/usr/lib/tolmar/libtolmar-rt.so.1)
module=
for candidate in "${modules[@]}"; do if [ -e "$candidate" ]; then module=$candidate; fi; done
[ -n "$module" ] || fail "the package lacks lib/.../tolmar/libtolmar-rt.so.1"
outside=$(find "$root/usr" -path '*/tolmar/*' -prune -o -name 'libtolmar*' -print)
[ -z "$outside" ] || fail "the run-time module lies outside its private folder: $outside"

# The man page names the module where the package puts it.
named=$(gzip -dc "$root/usr/share/man/man1/tolmar.1.gz" | sed -n '/^\.SH FILES/,/^\.SH/{s/^\.I \(.*libtolmar.*\)/\1/p}' | sed 's/\\-/-/g')
[ "$named" = "${module#"$root"}" ] || fail "the man page names the module '$named', the package has ${module#"$root"}"

# Hardening: hardening-check passes for tolmar-shared and the module, less
# two tests that nothing in this project can pass here:
# - control-flow protection: the objects are built with -fcf-protection, but
#   the C library's start files (crt1.o, crti.o) carry no such marking on
#   Debian 12, so no program linked with them is marked;
# - fortify, for the module alone: it is built with _FORTIFY_SOURCE, but no
#   call there has a buffer whose size the compiler knows, so none becomes a
#   checked call (see the lintian overrides); it must show glibc's checked
#   open instead (__open64_2 with large files), which only _FORTIFY_SOURCE
#   calls.
# What it says of tolmar is printed: it takes a static PIE for a shared
# library, and finds no dynamic symbols to judge by.
hardening-check --nocfprotection "$root/usr/bin/tolmar-shared" | sed 's/^/package test: /' ||
  fail "hardening-check fails tolmar-shared"
hardening-check --nocfprotection --nofortify "$module" | sed 's/^/package test: /' || fail "hardening-check fails the module"
symbols=$(objdump -T "$module")
grep -Eq '__open(64)?_2' <<<"$symbols" || fail "the module was not built with _FORTIFY_SOURCE"
hardening-check "$root/usr/bin/tolmar" | sed 's/^/package test: (for the record) /' || true
[[ "$(file "$root/usr/bin/tolmar")" == *"static-pie linked"* ]] || echo "package test: tolmar is no static PIE here"

# The shared form finds its module in the unpacked root, and needs no
# library beyond those that Depends names (libgcc_s comes with libgcc-s1,
# libm with libc6): one that belongs to no package would be missing from it.
listing=$(ldd "$root/usr/bin/tolmar-shared")
found=$(awk '$1 == "libtolmar-rt.so.1" && $2 == "=>" { print $3 }' <<<"$listing")
if [ -z "$found" ] || [ "$(realpath "$found")" != "$(realpath "$module")" ]; then
  fail "tolmar-shared does not take its module from the package: $listing"
fi
needed=$(objdump -p "$root/usr/bin/tolmar-shared" "$module" | awk '$1 == "NEEDED" { print $2 }' | sort -u)
for library in $needed; do
  case $library in
    libtolmar-rt.so.1 | libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1 | ld-linux*) ;;
    *) fail "tolmar-shared needs $library, which Depends does not name" ;;
  esac
done

# Both installed programs run as that user.
run() { "${as_user[@]}" env -i PATH=/usr/bin:/bin "$@"; }

for program in tolmar tolmar-shared; do
  run_dir=$reach/run-$program
  mkdir -m 0755 "$run_dir"
  if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$run_dir"; fi
  run sh -c 'cd "$1" && for line in 1 2 3 4 5 6 7 8 9; do printf "LINE %s\r\n" "$line"; done >src.txt &&
    printf "ALPHA BETA\r\n" >>src.txt' sh "$run_dir"
  for _ in 1 2; do
    status=0
    output=$(run sh -c 'cd "$1" && exec "$2" src.txt log.txt </dev/null' sh "$run_dir" "$root/usr/bin/$program") ||
      status=$?
    [ "$status" -eq 0 ] || fail "$program, run as $(run id -u): exit status $status: $output"
    [ -z "$output" ] || fail "$program wrote: $output"
  done
  record='[0-9][0-9]-[0-9][0-9]-[0-9]{4}    [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'$'\r'
  grep -qE "^ 1            ALPHA BETA    $record\$" "$run_dir/LOG.TXT" || fail "$program: no record 1 in $(cat -A "$run_dir/LOG.TXT")"
  grep -qE "^ 2            ALPHA BETA    $record\$" "$run_dir/LOG.TXT" || fail "$program: no record 2 in $(cat -A "$run_dir/LOG.TXT")"
  [ "$(wc -l <"$run_dir/LOG.TXT")" -eq 2 ] || fail "$program: the log holds more than two lines"
  said=$(run "$root/usr/bin/$program" --version)
  said=${said%%$'\n'*}
  [ "$said" = "$program $version" ] || fail "$program --version says: $said"
done
echo "package test: both installed programs ran as uid $(run id -u)"

# The man page's examples, with the page the package holds (built for /usr)
# and its programs: the crontab line and the service name /usr/bin/tolmar.
page=$root/usr/share/man/man1/tolmar.1.gz
for example in $(sh tests/check_examples.sh --names "$page"); do
  status=0
  said=$(sh tests/check_examples.sh --root "$root" "$page" "$example" \
    "$root/usr/bin/tolmar" "$root/usr/bin/tolmar-shared" 2>&1) || status=$?
  case $status in
    0) ;;
    77) echo "package test: $said" ;;
    *) fail "$said" ;;
  esac
done
echo "package test: the man page's examples ran with the package's page and programs"
