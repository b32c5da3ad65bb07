#!/usr/bin/env bash
# Builds the Debian package from the default build, unpacks it into a
# temporary root, and runs both programs as installed there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset default >/dev/null
cmake --build --preset default -j >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

(cd build && cpack -G DEB -B "$work/packages" >/dev/null)
debs=("$work"/packages/tolmar_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
deb=${debs[0]}
echo "package test: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = tolmar ] || fail "the package is not named tolmar"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package is not in section utils"
depends=$(dpkg-deb -f "$deb" Depends)
[ "$depends" = "libc6, libstdc++6" ] || fail "unexpected Depends: $depends"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/tolmar usr/bin/tolmar-shared usr/share/man/man1/tolmar.1 usr/share/man/man1/tolmar-shared.1 \
  usr/share/doc/tolmar/README.md usr/share/doc/tolmar/NEWS.md usr/share/doc/tolmar/LICENSE; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
modules=("$root"/usr/lib*/tolmar/libtolmar-rt.so.1 "$root"/usr/lib/*/tolmar/libtolmar-rt.so.1)
module=
for candidate in "${modules[@]}"; do [ -e "$candidate" ] && module=$candidate; done
[ -n "$module" ] || fail "the package lacks lib/.../tolmar/libtolmar-rt.so.1"
if find "$root/usr" -path '*/tolmar/*' -prune -o -name 'libtolmar*' -print | grep -q .; then
  fail "the run-time module lies outside its private folder"
fi

# The shared form finds its module in the unpacked root, and needs no
# library beyond those that Depends names (libgcc_s comes with libstdc++6).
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

# A real run of each program: a source of ten lines, a new log, then a
# second record.
for program in tolmar tolmar-shared; do
  run_dir=$work/run-$program
  mkdir "$run_dir"
  for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %s\r\n' "$line"; done >"$run_dir/src.txt"
  printf 'ALPHA BETA\r\n' >>"$run_dir/src.txt"
  for _ in 1 2; do
    status=0
    output=$(cd "$run_dir" && "$root/usr/bin/$program" src.txt log.txt) || status=$?
    [ "$status" -eq 0 ] || fail "$program: exit status $status: $output"
    [ -z "$output" ] || fail "$program wrote: $output"
  done
  record='[0-9][0-9]-[0-9][0-9]-[0-9]{4}    [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'$'\r'
  grep -qE "^ 1            ALPHA BETA    $record\$" "$run_dir/LOG.TXT" || fail "$program: no record 1 in $(cat -A "$run_dir/LOG.TXT")"
  grep -qE "^ 2            ALPHA BETA    $record\$" "$run_dir/LOG.TXT" || fail "$program: no record 2 in $(cat -A "$run_dir/LOG.TXT")"
  [ "$(wc -l <"$run_dir/LOG.TXT")" -eq 2 ] || fail "$program: the log holds more than two lines"
  version=$("$root/usr/bin/$program" --version | head -n 1)
  [ "$version" = "$program $(dpkg-deb -f "$deb" Version)" ] || fail "$program --version says: $version"
done
echo "package test: both installed programs ran"
