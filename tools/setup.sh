#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing:
#   tools/setup.sh         CMake 3.25 or later, g++, make, Ninja, GoogleTest and
#                          GoogleMock, and groff for the man page's test
#   tools/setup.sh bench   the same, and Google Benchmark
#   tools/setup.sh fuzz    the same, and clang 14 with its fuzzing run-time
#   tools/setup.sh package the same, and what tools/package-test.sh needs:
#                          dpkg-dev, lintian, hardening-check (devscripts),
#                          setpriv (util-linux), file
#   tools/setup.sh source-package  the same as package, and what
#                          tools/source-package-test.sh needs: git,
#                          debhelper, autopkgtest, rpm (rpmbuild), rpmlint
# Without a mode it also installs logrotate, for the test of the manual's
# logrotate example (skipped without it), and attr (getfattr, setfattr) and
# rsync, for the tests of notes that a backup brings back with a log's
# attributes (each skipped without its tool). systemd-analyze, for the test of
# the manual's systemd units, comes only with systemd itself, which is no
# thing to install for a test: that test is skipped where it is missing.
#   tools/setup.sh cross   the same, and what tools/cross-test.sh needs: the
#                          cross compilers for aarch64, s390x and i686,
#                          qemu-user (linked statically, so that a preloaded
#                          library reaches the program it runs, not qemu),
#                          GoogleTest's sources, and the i686 run-time
#                          libraries to run 32-bit programs here
#   tools/setup.sh windows the same, and what the Windows build and
#                          tools/windows-test.sh need: MinGW-w64's g++ for
#                          x86-64 (the POSIX threads flavour), GoogleTest's
#                          sources to build it for Windows, and Wine to run
#                          the tests
# It looks for the commands and the headers and libraries themselves, not for
# package records, so on a machine that has them it does nothing, whatever
# the distribution. Where they are missing it installs them with apt-get, as
# root or through sudo; without apt-get, or as another user without sudo, it
# says in one line what to install (the command to run as root, where there
# is apt-get) and fails, unless only the tools of tests that skip without
# them are missing.
set -euo pipefail

want_bench=false
want_fuzz=false
want_package=false
want_source_package=false
want_cross=false
want_windows=false
case "${1:-}" in
  "") ;;
  bench) want_bench=true ;;
  fuzz) want_fuzz=true ;;
  package) want_package=true ;;
  source-package) want_package=true; want_source_package=true ;;
  cross) want_cross=true ;;
  windows) want_windows=true ;;
  *) echo "usage: tools/setup.sh [bench|fuzz|package|source-package|cross|windows]" >&2; exit 2 ;;
esac

compiler=${CXX:-g++}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT

# Whether a tiny program with these includes compiles and links with these
# libraries.
links() {
  local libraries=$1
  shift
  command -v "$compiler" >/dev/null 2>&1 || return 1
  printf '#include <%s>\n' "$@" >"$probe/probe.cc"
  echo 'int main() { return 0; }' >>"$probe/probe.cc"
  # shellcheck disable=SC2086 # the libraries are separate words
  "$compiler" -std=c++20 "$probe/probe.cc" -o "$probe/probe" $libraries -pthread >/dev/null 2>&1
}

cmake_recent() {
  command -v cmake >/dev/null 2>&1 || return 1
  local version major minor
  version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
  major=${version%%.*}
  minor=${version#*.}
  [ -n "$major" ] && { [ "$major" -gt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -ge 25 ]; }; }
}

missing=()   # what to tell
names=()     # the packages, in the order they were found missing
packages=()  # what apt-get installs
lean=()      # what apt-get installs without the packages it recommends
need() {
  missing+=("$1")
  names+=("$2")
  packages+=("$2")
}
# devscripts recommends hundreds of megabytes that hardening-check does not use.
need_lean() {
  missing+=("$1")
  names+=("$2")
  lean+=("$2")
}

cmake_recent || need "CMake 3.25 or later" cmake
command -v "$compiler" >/dev/null 2>&1 || need g++ g++
command -v make >/dev/null 2>&1 || need make make
command -v ninja >/dev/null 2>&1 || need "Ninja (the presets' generator)" ninja-build
links "-lgtest" gtest/gtest.h || need GoogleTest libgtest-dev
links "-lgmock" gmock/gmock.h || need GoogleMock libgmock-dev
# The AVX-512 count is tested on SIMDe's plain intrinsics where the
# processor lacks AVX-512.
links "" simde/x86/avx512.h || need "SIMDe (to test the AVX-512 count on any processor)" libsimde-dev
if $want_bench; then
  links "-lbenchmark" benchmark/benchmark.h || need "Google Benchmark" libbenchmark-dev
fi
if $want_fuzz; then
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/fuzz.cc"
  command -v clang++-14 >/dev/null 2>&1 || need "clang 14" clang-14
  clang++-14 -fsanitize=fuzzer "$probe/fuzz.cc" -o "$probe/fuzz" >/dev/null 2>&1 ||
    need "clang 14's fuzzing run-time" libclang-rt-14-dev
fi
if $want_cross; then
  for triple in aarch64-linux-gnu s390x-linux-gnu i686-linux-gnu; do
    command -v "$triple-g++" >/dev/null 2>&1 || need "g++ for $triple" "g++-$triple"
  done
  for target in aarch64 s390x; do
    command -v "qemu-$target-static" >/dev/null 2>&1 || need "qemu-$target-static" qemu-user-static
  done
  [ -f /usr/src/googletest/CMakeLists.txt ] || need "GoogleTest's sources" googletest
  [ -e /lib/ld-linux.so.2 ] || need "the i686 C library, to run 32-bit programs" libc6-i386
  [ -e /usr/lib32/libstdc++.so.6 ] || need "the i686 C++ library, to run 32-bit programs" lib32stdc++6
fi
if $want_windows; then
  mingw=x86_64-w64-mingw32-g++-posix
  command -v $mingw >/dev/null 2>&1 || need "MinGW-w64's g++ for x86-64" g++-mingw-w64-x86-64-posix
  if command -v $mingw >/dev/null 2>&1; then
    echo '#include <windows.h>' >"$probe/win32.cc"
    echo 'int main() { return GetCurrentProcessId() == 0; }' >>"$probe/win32.cc"
    $mingw "$probe/win32.cc" -o "$probe/win32.exe" -static >/dev/null 2>&1 ||
      need "MinGW-w64's Windows headers and libraries" mingw-w64-x86-64-dev
  fi
  [ -f /usr/src/googletest/CMakeLists.txt ] || need "GoogleTest's sources" googletest
  # Wine recommends fonts, sound and 32-bit Wine, which programs of the
  # console need none of.
  command -v wine >/dev/null 2>&1 || need_lean "Wine (to run the Windows tests)" wine
  { command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; } || need_lean "Wine for 64-bit programs" wine64
  command -v flock >/dev/null 2>&1 || need flock util-linux
fi
# The man page's test is skipped without groff, the test of its logrotate
# example without logrotate, the tests of restored attributes without
# getfattr, setfattr or rsync; CI installs them to run them.
command -v groff >/dev/null 2>&1 || need "groff (for the man page's test)" groff-base
command -v logrotate >/dev/null 2>&1 || need "logrotate (for the test of the manual's example)" logrotate
{ command -v getfattr >/dev/null 2>&1 && command -v setfattr >/dev/null 2>&1; } ||
  need "getfattr and setfattr (for the tests of restored attributes)" attr
command -v rsync >/dev/null 2>&1 || need "rsync (for the tests of restored attributes)" rsync
if $want_package; then
  for tool in dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null 2>&1 || { need dpkg-dev dpkg-dev; break; }
  done
  command -v lintian >/dev/null 2>&1 || need lintian lintian
  command -v hardening-check >/dev/null 2>&1 || need_lean "hardening-check" devscripts
  command -v setpriv >/dev/null 2>&1 || need setpriv util-linux
  command -v file >/dev/null 2>&1 || need file file
fi
if $want_source_package; then
  command -v git >/dev/null 2>&1 || need git git
  command -v dh >/dev/null 2>&1 || need debhelper debhelper
  # autopkgtest recommends autodep8, rpmlint appstream-util: neither is used.
  command -v autopkgtest >/dev/null 2>&1 || need_lean autopkgtest autopkgtest
  command -v rpmbuild >/dev/null 2>&1 || need rpmbuild rpm
  command -v rpmlint >/dev/null 2>&1 || need_lean rpmlint rpmlint
fi

((${#missing[@]})) || exit 0

# Says what cannot be installed here; fails unless only the tools of tests
# that skip without them are missing.
unmet() {
  echo "tools/setup.sh: $1"
  local item
  for item in "${missing[@]}"; do
    case $item in groff* | logrotate* | getfattr* | rsync*) ;; *) exit 1 ;; esac
  done
  exit 0
}

if ! command -v apt-get >/dev/null 2>&1; then
  line=$(printf '%s, ' "${missing[@]}")
  unmet "no apt-get here; please install ${line%, }"
fi

mapfile -t names < <(printf '%s\n' "${names[@]}" | awk '!seen[$0]++')
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk 'NF' | sort -u)
sudo_if_needed=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    commands="apt-get update"
    if ((${#packages[@]})); then commands+=" && apt-get install -y ${packages[*]}"; fi
    if ((${#lean[@]})); then commands+=" && apt-get install -y --no-install-recommends ${lean[*]}"; fi
    unmet "missing: ${names[*]}; as root run: $commands"
  fi
  sudo_if_needed=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_if_needed[@]}" apt-get update -qq
if ((${#packages[@]})); then
  "${sudo_if_needed[@]}" apt-get install -y -qq "${packages[@]}"
fi
if ((${#lean[@]})); then
  "${sudo_if_needed[@]}" apt-get install -y -qq --no-install-recommends "${lean[@]}"
fi
