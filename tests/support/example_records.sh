# Sourced by the checks of the manuals' examples (check_examples.sh,
# e2e/check_zip_texts.sh): a source for the examples to log, and what
# the log must then hold.
cr=$(printf '\r')
# The date and the time that end a record, as a pattern.
record_tail='[0-9][0-9]-[0-9][0-9]-[0-9]{4}    [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'

# A source of ten lines whose tenth is $2, in the file $1.
source_file() {
  for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %s\r\n' "$line"; done >"$1"
  printf '%s\r\n' "$2" >>"$1"
}
# Whether the file $1 holds exactly the records numbered $2... of the field ALPHA.
holds_records() {
  file=$1
  shift
  [ -f "$file" ] && [ "$(wc -l <"$file")" -eq $# ] || return 1
  number=0
  for expected in "$@"; do
    number=$((number + 1))
    sed -n "${number}p" "$file" | grep -qE "^ $expected +ALPHA +$record_tail$cr\$" || return 1
  done
}
