# Sourced by the tests in sh that go through a table of cases: $work, a
# folder of their own, removed at the end, and fail, which says what failed
# in what is tested ($tested) and in which case ($name).
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
name=
fail() {
  echo "$tested, $name: $*"
  exit 1
}
