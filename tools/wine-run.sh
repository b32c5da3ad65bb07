#!/bin/sh
# Runs a Windows program under Wine and ends with its exit status:
#   tools/wine-run.sh [PREFIX] PROGRAM.exe [ARGUMENT...]
# It serves as ctest's emulator for a Windows build (which gives PREFIX,
# its own) and as the runner of the end-to-end tests (which set
# TOLMAR_WINE_PREFIX instead).
#
# The Wine prefix is a private one: PREFIX, else $TOLMAR_WINE_PREFIX, else
# tolmar-wine-UID in the temporary directory; never one in the home
# directory. It is made on first use, once, while other starts wait for it.
# A wineserver is kept running for $TOLMAR_WINESERVER_LINGER seconds (600
# unless set; "forever" for no end) after the last program, so that each
# start takes a twentieth of a second instead of half a one.
#   tools/wine-run.sh [PREFIX] --prepare   makes the prefix and starts the server only
#   tools/wine-run.sh [PREFIX] --stop      ends the prefix's server
set -eu

# A first argument that names no program is the prefix.
prefix=${TOLMAR_WINE_PREFIX:-${TMPDIR:-/tmp}/tolmar-wine-$(id -u)}
if [ $# -ge 1 ]; then
  case $1 in
    *.exe | *.EXE | *.com | *.COM | --*) ;;
    *) prefix=$1 && shift ;;
  esac
fi
case $prefix in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
linger=${TOLMAR_WINESERVER_LINGER:-600}
[ "$linger" = forever ] && linger=

WINEPREFIX=$prefix
# The server's socket goes in the prefix, not in the caller's temporary
# directory, so that every start finds the one server, whatever TMPDIR is.
TMPDIR=$prefix/server
WINEDEBUG=-all
# No Mono or Gecko to offer when the prefix is made, no window system.
WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEPREFIX TMPDIR WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "wine-run.sh: $*" >&2
  exit 125
}

# A program, or one of the two options alone, must follow the prefix.
case ${1:-} in
  --prepare | --stop) [ $# -eq 1 ] ;;
  '' | --*) false ;;
esac || fail "usage: tools/wine-run.sh [PREFIX] PROGRAM.exe [ARGUMENT...] | [PREFIX] --prepare | [PREFIX] --stop"

# Wine's programs start without address randomisation. Debian's wine64 has
# no preloader to hold Windows' fixed addresses before the kernel lays out
# the process, and the kernel places the loader's heap anywhere in the
# gigabyte above it: about one start in 1,800 then finds the heap on the
# shared user data's fixed page and ends with status 1 ("failed to map the
# shared user data") before the program ever runs. Without randomisation the
# heap follows the loader, well below that page. Where the personality cannot
# be set (a confined container), Wine runs as it is.
machine=$(uname -m)
if setarch "$machine" -R true 2>/dev/null; then
  wine="setarch $machine -R wine"
else
  wine=wine
fi

if [ "$1" = --stop ]; then
  [ -d "$prefix" ] && wineserver -k >/dev/null 2>&1 || true
  exit 0
fi

# The prefix is this user's own and nobody else's: a directory planted in a
# shared temporary directory is refused, never used.
if [ ! -e "$prefix/.tolmar-ready" ]; then
  (umask 077 && mkdir -p "$prefix/server") || fail "cannot make the prefix $prefix"
  [ -d "$prefix" ] && [ ! -L "$prefix" ] && [ -O "$prefix" ] || fail "$prefix is not a directory of this user's own"
  chmod 700 "$prefix"
  # One start makes the prefix; the others wait for it.
  exec 9<"$prefix"
  flock 9
  if [ ! -e "$prefix/.tolmar-ready" ]; then
    $wine wineboot --init >/dev/null 2>&1 </dev/null || fail "wineboot could not make the prefix $prefix"
    # The server that made it ends with it, its registry written; the one
    # started below stays.
    wineserver -w >/dev/null 2>&1 </dev/null || true
    : >"$prefix/.tolmar-ready"
  fi
  exec 9<&-
fi
[ -O "$prefix" ] || fail "$prefix is not a directory of this user's own"

# Starts the server where none runs; a running one stays as it was started.
# The programs of a new server's session (services, devices) start with its
# first program and keep its standard handles: they get none of a caller's,
# whose output would then never end.
exec 9<"$prefix"
flock 9
if wineserver -p$linger >/dev/null 2>&1 </dev/null 9<&-; then
  $wine cmd.exe /c exit >/dev/null 2>&1 </dev/null 9<&- || true
fi
exec 9<&-

[ "$1" = --prepare ] && exit 0
exec $wine "$@"
