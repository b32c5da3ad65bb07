#!/bin/sh
# tools/setup.sh on made-up machines: a PATH that holds only the shell's
# tools and stand-ins for the commands the script looks for (the compiler
# one that links anything, apt-get and sudo ones that note how they were
# called, id one that gives the case's uid). Each case checks what the
# script says, its exit status and what it had installed.
#   check_setup.sh SETUP_SCRIPT
set -u
setup=$1
tested=setup
. "$(dirname "$0")/../support/case_table.sh"

# The stand-in $2 in the folder $1, running the shell text $3.
stand_in() {
  printf '#!/bin/sh\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}

# Each case: its name; the uid; the mode; the commands there; what the
# script says; its exit status; the commands it ran, between semicolons.
# The full set of tools is written "all".
all="cmake g++ make ninja groff logrotate getfattr setfattr rsync"
number=0
while IFS='|' read -r name uid mode present expected status calls; do
  number=$((number + 1))
  bin=$work/$number
  mkdir "$bin"
  for tool in bash mktemp rm sed sort awk; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
  stand_in "$bin" id "echo $uid"
  stand_in "$bin" cmake 'echo "cmake version 3.25.1"'
  stand_in "$bin" apt-get "echo \"apt-get \$*\" >>'$bin/calls'"
  stand_in "$bin" sudo "echo \"sudo \$*\" >>'$bin/calls'; exec \"\$@\""
  for tool in g++ make ninja groff logrotate getfattr setfattr rsync dpkg-deb dpkg-shlibdeps lintian hardening-check setpriv file; do
    stand_in "$bin" "$tool" "exit 0"
  done
  # Those the case lacks are taken away.
  for tool in $all apt-get sudo dpkg-deb dpkg-shlibdeps lintian hardening-check setpriv file; do
    case " $(echo "$present" | sed "s/all/$all/") " in
      *" $tool "*) ;;
      *) rm "$bin/$tool" ;;
    esac
  done
  said=$(cd "$work" && env -i PATH="$bin" TMPDIR="${TMPDIR:-/tmp}" "$setup" $mode 2>&1 </dev/null)
  got=$?
  ran=$(if [ -f "$bin/calls" ]; then tr '\n' ';' <"$bin/calls" | sed 's/;$//'; fi)
  [ "$said" = "$expected" ] || fail "it said: $said
not: $expected"
  [ "$got" -eq "$status" ] || fail "exit status $got, not $status"
  [ "$ran" = "$calls" ] || fail "it ran: $ran
not: $calls"
done <<'EOF'
everything there, root|0||all apt-get||0|
everything there, another user without sudo|1000||all apt-get||0|
the build's tools missing, another user without sudo|1000||groff logrotate getfattr setfattr rsync apt-get|tools/setup.sh: missing: cmake g++ make ninja-build libgtest-dev libgmock-dev libsimde-dev; as root run: apt-get update && apt-get install -y cmake g++ libgmock-dev libgtest-dev libsimde-dev make ninja-build|1|
only the tests' tools missing, another user without sudo|1000||cmake g++ make ninja apt-get|tools/setup.sh: missing: groff-base logrotate attr rsync; as root run: apt-get update && apt-get install -y attr groff-base logrotate rsync|0|
the package test's tools missing, another user without sudo|1000|package|all apt-get dpkg-deb dpkg-shlibdeps|tools/setup.sh: missing: lintian devscripts util-linux file; as root run: apt-get update && apt-get install -y file lintian util-linux && apt-get install -y --no-install-recommends devscripts|1|
make missing, another user with sudo|1000||cmake g++ ninja groff logrotate getfattr setfattr rsync apt-get sudo||0|sudo apt-get update -qq;apt-get update -qq;sudo apt-get install -y -qq make;apt-get install -y -qq make
make missing, root|0||cmake g++ ninja groff logrotate getfattr setfattr rsync apt-get sudo||0|apt-get update -qq;apt-get install -y -qq make
the build's tools missing, no apt-get|1000||groff logrotate getfattr setfattr rsync|tools/setup.sh: no apt-get here; please install CMake 3.25 or later, g++, make, Ninja (the presets' generator), GoogleTest, GoogleMock, SIMDe (to test the AVX-512 count on any processor)|1|
EOF
