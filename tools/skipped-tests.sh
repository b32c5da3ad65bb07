#!/usr/bin/env bash
# Prints, after a ctest run with a preset, each skipped test and why, one
# line each: "SKIPPED NAME: REASON". ctest's summary names skipped tests
# without their reasons, which are in their output; the presets have ctest
# write a JUnit report, Testing/Temporary/LastTest.junit.xml in the build
# folder, that holds each test's status and output. The reason is what a
# GoogleTest skip says after its "Skipped" line, else the test's output.
#   tools/skipped-tests.sh [BUILD]   (build unless given)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
report=$build/Testing/Temporary/LastTest.junit.xml
if [ ! -f "$report" ]; then
  echo "tools/skipped-tests.sh: no $report: run ctest with a preset (ctest --preset default) first" >&2
  exit 1
fi
awk '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  # The reason in the lines of the output: those after GoogleTest says
  # "Skipped", up to its [  SKIPPED ] line; else all of them.
  function reason(   i, said, after_skip) {
    said = ""
    for (i = 1; i <= lines; i++) {
      if (line[i] ~ /: Skipped$/) { after_skip = 1; said = ""; continue }
      if (after_skip && line[i] ~ /^\[  SKIPPED \]/) break
      if (line[i] != "") said = said (said == "" ? "" : " ") line[i]
    }
    return said == "" ? "(it gave no reason)" : said
  }
  /^[ \t]*<testcase / {
    name = $0
    sub(/^[ \t]*<testcase name="/, "", name)
    sub(/".*/, "", name)
    name = unescape(name); skipped = 0; lines = 0; inside = 0
  }
  /^[ \t]*<skipped/ { skipped = 1 }
  /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
  inside {
    text = $0
    ended = sub(/<\/system-out>.*/, "", text)
    if (!ended || text != "") line[++lines] = unescape(text)
    if (ended) inside = 0
    next
  }
  /^[ \t]*<\/testcase>/ && skipped { print "SKIPPED " name ": " reason() }
' "$report"
