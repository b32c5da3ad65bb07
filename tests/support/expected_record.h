#pragma once
// A log record as the program lays it out, for the tests that run it: a
// blank, the number and a blank, then the field, the date and the time, each
// on the next zone of 14 columns, and CR LF. The record's own unit tests
// spell the layout out byte for byte instead, as the check of this one.

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

namespace tolmar::testing {

/// The number of a record, as its text: a whole number stands for its
/// digits; a text as the program writes larger ones ("1.234568E+07").
/// Implicit, so that either can be given where a record's number is.
struct RecordNumber {
  RecordNumber(long value) : text(std::to_string(value)) {}  // NOLINT: implicit
  RecordNumber(const char* written) : text(written) {}       // NOLINT: implicit
  std::string text;
};

/// The blanks from the end of `line` up to the next zone, 1 to 14. Each
/// byte from 20h on takes a column, counted modulo 256; a CR goes back to
/// the first column; other control bytes take none.
inline std::string zone_fill(std::string_view line) {
  std::uint8_t column = 0;
  for (const char byte : line) {
    if (byte == '\r') {
      column = 0;
    } else if (static_cast<unsigned char>(byte) >= 0x20) {
      ++column;
    }
  }
  return std::string(14 - column % 14, ' ');
}

/// What the record of `field` numbered `number` holds before its date.
inline std::string record_head(const RecordNumber& number, std::string_view field) {
  std::string head = " " + number.text + " ";
  head += zone_fill(head);
  head += field;
  return head + zone_fill(head);
}

/// The bytes of the record of `field` numbered `number`, dated `date`
/// (MM-DD-YYYY) at `time` (HH:MM:SS).
inline std::string expected_record(const RecordNumber& number, std::string_view field, std::string_view date,
                                   std::string_view time) {
  std::string record = record_head(number, field);
  record += date;
  record += zone_fill(record);
  return record.append(time) + "\r\n";
}

/// What follows `head` in a record of any date and time, as a regular
/// expression.
inline std::string record_tail_pattern(std::string_view head) {
  // Every date takes the same ten columns.
  const std::string fill = zone_fill(std::string(head) + "01-01-1980");
  return R"(\d\d-\d\d-\d\d\d\d)" + fill + R"([0-2]\d:[0-5]\d:[0-5]\d\r\n)";
}

/// The record of `field` numbered `number`, of any date and time, as a
/// regular expression.
inline std::string record_pattern(const RecordNumber& number, std::string_view field) {
  const std::string head = record_head(number, field);
  return std::regex_replace(head, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") + record_tail_pattern(head);
}

/// Whether `bytes` are the record of `field` numbered `number`, of any date
/// and time. For long fields: a regular expression recurses once for each
/// byte it matches, and a field of thousands overflows the stack.
inline bool is_record_of(std::string_view bytes, const RecordNumber& number, std::string_view field) {
  const std::string head = record_head(number, field);
  return bytes.starts_with(head) &&
         std::regex_match(std::string(bytes.substr(head.size())), std::regex(record_tail_pattern(head)));
}

}  // namespace tolmar::testing
