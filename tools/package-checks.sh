# shellcheck shell=bash disable=SC2154 # test_name is set by the test that sources this file
# What the package tests (tools/package-test.sh, tools/source-package-test.sh)
# hold every package to, sourced by them once they have set `test_name`:
#   fail MESSAGE...            says what failed, and ends the test
#   lintian_clean ARTEFACT...  lintian --pedantic finds no error and no warning
#   make_reachable_folder      sets `reach`, a new folder that uid 65534 can
#                              reach whatever the checkout's place and TMPDIR's
#                              mode, and `as_user`, what runs a command as that
#                              user where the test runs as root
#   check_deb DEB              a Debian package's fields and files; then it is
#                              unpacked in `reach` and held to check_programs,
#                              and the man page's examples run with its page
#                              and programs
#   check_programs ROOT VERSION
#                              the programs installed under ROOT (inside
#                              `reach`): the module in its private folder, as
#                              the man page names it; hardened; tolmar-shared
#                              takes that module and needs no library that no
#                              package names; both run as that user, add their
#                              records and say VERSION

# The checkout these checks come with.
package_checks_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "$test_name: $*" >&2
  exit 1
}

# What remains is printed; each override carries its reason in its file.
# lintian leaves files of its own in TMPDIR: a folder of its own takes them.
lintian_clean() {
  local tags scratch
  scratch=$(mktemp -d)
  tags=$(TMPDIR=$scratch lintian --pedantic -EvI "$@" 2>/dev/null) || true
  rm -rf "$scratch"
  if [ -n "$tags" ]; then printf '%s\n' "$tags" | sed "s/^/$test_name: lintian: /"; fi
  if grep -q '^[EW]: ' <<<"$tags"; then fail "lintian found errors or warnings in $*"; fi
  echo "$test_name: lintian --pedantic -EvI: no error, no warning in" "${@##*/}"
}

# The root of a tree unpacked in `reach` stands for /, which anyone can
# search.
make_reachable_folder() {
  as_user=()
  reach=
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    local base candidate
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
}

check_deb() {
  local deb=$1
  local version depends relations relation built_using root file
  version=$(dpkg-deb -f "$deb" Version)
  version=${version%-*}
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
  echo "$test_name: Depends: $depends"
  built_using=$(dpkg-deb -f "$deb" Built-Using)
  [[ $built_using == *glibc* ]] || fail "Built-Using does not name the C library that tolmar holds: '$built_using'"
  [[ $built_using == *gcc-* ]] || fail "Built-Using does not name GCC, whose C++ run-time the programs hold: '$built_using'"

  root=$reach/$(basename "$deb" .deb)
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
  check_programs "$root" "$version"

  # The man page's examples, with the page the package holds (built for
  # /usr) and its programs: the crontab line and the service name
  # /usr/bin/tolmar.
  local page=$root/usr/share/man/man1/tolmar.1.gz example status said
  for example in $(sh "$package_checks_top/tests/e2e/check_examples.sh" --names "$page"); do
    status=0
    said=$(sh "$package_checks_top/tests/e2e/check_examples.sh" --root "$root" "$page" "$example" \
      "$root/usr/bin/tolmar" "$root/usr/bin/tolmar-shared" 2>&1) || status=$?
    case $status in
      0) ;;
      77) echo "$test_name: $said" ;;
      *) fail "$said" ;;
    esac
  done
  echo "$test_name: the man page's examples ran with the package's page and programs"
}

check_programs() {
  local root=$1 version=$2
  local modules candidate module outside named symbols
  modules=("$root"/usr/lib/*/tolmar/libtolmar-rt.so.1 "$root"/usr/lib/tolmar/libtolmar-rt.so.1
    "$root"/usr/lib64/tolmar/libtolmar-rt.so.1)
  module=
  for candidate in "${modules[@]}"; do if [ -e "$candidate" ]; then module=$candidate; fi; done
  [ -n "$module" ] || fail "the package lacks lib/.../tolmar/libtolmar-rt.so.1"
  outside=$(find "$root/usr" -path '*/tolmar/*' -prune -o -name 'libtolmar*' -print)
  [ -z "$outside" ] || fail "the run-time module lies outside its private folder: $outside"

  # The man page names the module where the package puts it.
  named=$(gzip -dcf "$root"/usr/share/man/man1/tolmar.1* | sed -n '/^\.SH FILES/,/^\.SH/{s/^\.I \(.*libtolmar.*\)/\1/p}' | sed 's/\\-/-/g')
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
  hardening-check --nocfprotection "$root/usr/bin/tolmar-shared" | sed "s/^/$test_name: /" ||
    fail "hardening-check fails tolmar-shared"
  hardening-check --nocfprotection --nofortify "$module" | sed "s/^/$test_name: /" || fail "hardening-check fails the module"
  symbols=$(objdump -T "$module")
  grep -Eq '__open(64)?_2' <<<"$symbols" || fail "the module was not built with _FORTIFY_SOURCE"
  hardening-check "$root/usr/bin/tolmar" | sed "s/^/$test_name: (for the record) /" || true
  [[ "$(file "$root/usr/bin/tolmar")" == *"static-pie linked"* ]] || echo "$test_name: tolmar is no static PIE here"

  # The shared form finds its module in the root, and needs no library
  # beyond those that Depends names (libgcc_s comes with libgcc-s1, libm with
  # libc6): one that belongs to no package would be missing from it.
  local listing found needed library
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

  # Both installed programs run as that user, twice on one log.
  run() { "${as_user[@]}" env -i PATH=/usr/bin:/bin "$@"; }
  local program run_dir status output record said
  for program in tolmar tolmar-shared; do
    run_dir=$root.run-$program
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
  echo "$test_name: both programs installed in ${root##*/} ran as uid $(run id -u)"
}
