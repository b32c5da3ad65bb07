#!/bin/sh
# tools/skipped-tests.sh on a JUnit report as ctest writes it: a GoogleTest
# skip whose reason takes two lines and escaped characters, a script's skip
# by its exit status, one with no output, and tests that passed or failed
# saying "Skipped" that it must pass over.
#   check_skipped_tests.sh SCRIPT
set -u
script=$1
tested=skipped-tests.sh
. "$(dirname "$0")/../support/case_table.sh"
name="a report"
mkdir -p "$work/build/Testing/Temporary"
cat >"$work/build/Testing/Temporary/LastTest.junit.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)"
	tests="5"
	failures="1"
	disabled="0"
	skipped="3"
	>
	<testcase name="Runs/AsAnotherUser.Works/shared" classname="Runs/AsAnotherUser.Works/shared" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from ./googletest/src/gtest_main.cc
[ RUN      ] Runs/AsAnotherUser.Works/shared
./tests/e2e_support.h:12: Skipped
needs root to run as uid 65534 &amp; to chown;
run the suite as root for it: &lt;sudo ctest&gt; or &quot;su&quot;

[  SKIPPED ] Runs/AsAnotherUser.Works/shared (0 ms)
[  SKIPPED ] 1 test, listed below:
</system-out>
	</testcase>
	<testcase name="ManPageExample.systemd" classname="ManPageExample.systemd" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>example systemd: skipped: systemd-analyze is not installed
</system-out>
	</testcase>
	<testcase name="Quiet" classname="Quiet" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out></system-out>
	</testcase>
	<testcase name="Passes" classname="Passes" time="0.01" status="run">
		<system-out>./a.cc:1: Skipped
not skipped
</system-out>
	</testcase>
	<testcase name="Fails" classname="Fails" time="0.01" status="fail">
		<failure message=""/>
		<system-out>skipped: no
</system-out>
	</testcase>
</testsuite>
EOF
expected='SKIPPED Runs/AsAnotherUser.Works/shared: needs root to run as uid 65534 & to chown; run the suite as root for it: <sudo ctest> or "su"
SKIPPED ManPageExample.systemd: example systemd: skipped: systemd-analyze is not installed
SKIPPED Quiet: (it gave no reason)'
got=$("$script" "$work/build") || fail "it failed: $got"
[ "$got" = "$expected" ] || fail "it printed:
$got
not:
$expected"
name="no report"
rm "$work/build/Testing/Temporary/LastTest.junit.xml"
said=$("$script" "$work/build" 2>&1) && fail "it succeeded: $said"
case $said in *"ctest --preset default"*) ;; *) fail "it said: $said" ;; esac
