#!/usr/bin/env bash
# Builds TOLMAR and its tests for another processor and runs the suite
# there (under qemu, all but the tests it cannot run and those of the
# kernel's own answers, each named below with its reason):
#   tools/cross-test.sh aarch64   cross-built, run under qemu-user
#   tools/cross-test.sh s390x     cross-built (big-endian), run under qemu-user
#   tools/cross-test.sh i686      cross-built for 32-bit x86, run natively
# Each target builds in build-cross/TARGET, GoogleTest from the sources that
# Debian's googletest package ships (/usr/src/googletest) with the same
# compiler, once. `tools/setup.sh cross` installs what this needs. Programs
# of another processor run through the kernel's binfmt_misc, which this
# script points at qemu where it does not yet (as root), so that the tests'
# own children run under qemu as well. TOLMAR_JOBS sets the builds' jobs (the
# processor's cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

target=${1:-}
case "$target" in
  aarch64) triple=aarch64-linux-gnu ;;
  s390x) triple=s390x-linux-gnu ;;
  i686) triple=i686-linux-gnu ;;
  *) echo "usage: tools/cross-test.sh aarch64|s390x|i686" >&2; exit 2 ;;
esac
jobs=${TOLMAR_JOBS:-$(nproc)}
build=build-cross/$target
googletest=$build/googletest

# Tests that cannot pass under qemu-user, each with the reason.
skipped=()
if [ "$target" != i686 ]; then
  skipped=(
    "InteractiveReportPromptsAndWaitsForAKeyTypedAfterIt|/proc/PID/syscall shows qemu's own system calls, not the program's"
    "AnInteractiveRunWaitingAtItsPromptKeepsNoOtherRunWaiting|/proc/PID/syscall shows qemu's own system calls, not the program's"
    "EachFormLinksAsItShould|the host's ldd cannot read a program of another processor"
    "HandlesTest|qemu-user needs handles of its own, so a run cannot be given only four or five"
    "ManPageExample|the manual's examples run the programs with a bare environment (env -i, systemd's), in which qemu cannot find the target's loader; they run on the build machine's own processor"
    "SweepingTableTest.EveryEntryIsRefusedInSomeSweepOrSaysWhyNot|qemu-user lists its library prefix (QEMU_LD_PREFIX) for /, so no walk from the root after a refused working directory reaches a folder to stat; every refusal is still swept here, and this count of the entries swept runs on the build machine's own processor"
  )
  # Tests of what the kernel answers, whose calls and answers are the same
  # under qemu-user as on the build machine, where they run, and on i686:
  # emulated they would take most of CI's time and test no code of the
  # processor's own. What does depend on the processor (the field count in
  # each of its builds, the record, the note and its checksums, every
  # refused call in process, the end-to-end runs) runs here.
  skipped+=(
    "RaceTest|runs that race, and their locks: the kernel's answers; run natively and on i686"
    "RunsThatShareALogTakeTurns|eight runs at once taking turns at one log: the kernel's locks; run natively and on i686 (qemu-user can hang in a fork from eight threads at once)"
    "KillTest|runs killed mid-record: the kernel's answers; run natively and on i686"
    "TornWriteTest|records torn by a kill inside one write: the kernel's answers; run natively and on i686"
    "SyscallSweepTest|every system call refused through a preloaded shim: the in-process sweep refuses the same calls here; run natively and on i686"
    "LogsPastTwoAndFourGibibytesAreCountedToTheirEnd|counting 4 GiB byte by byte under emulation takes minutes; 32-bit offsets are tried on i686, the vector counts by the differential tests here"
  )
  # The programs' children and the tests' own run through binfmt_misc.
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$target" ]; then
    cat "/usr/lib/binfmt.d/qemu-$target.conf" >/proc/sys/fs/binfmt_misc/register
  fi
  # qemu finds the target's loader and libraries here.
  export QEMU_LD_PREFIX=/usr/$triple
fi

if [ ! -e "$googletest/.built" ]; then
  echo "== GoogleTest for $target"
  rm -rf "$googletest" "$build/googletest-build"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$target" \
    -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++" \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$top/$googletest" >/dev/null
  cmake --build "$build/googletest-build" -j"$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
  touch "$googletest/.built"
fi

echo "== TOLMAR for $target"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$target" \
  -DCMAKE_C_COMPILER="$triple-gcc" -DCMAKE_CXX_COMPILER="$triple-g++" \
  -DGTest_DIR="$top/$googletest/lib/cmake/GTest" >/dev/null
cmake --build "$build" -j"$jobs"

exclude=
for entry in "${skipped[@]}"; do
  name=${entry%%|*}
  echo "skipped under qemu: $name: ${entry#*|}"
  exclude+="${exclude:+|}$name"
done
ctest --test-dir "$build" --output-on-failure -j4 --timeout 900 ${exclude:+-E "$exclude"}
