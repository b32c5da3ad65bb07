/*
 * Checks the text forms of a sequence number, a date and a time against fixed examples, several of
 * them at a rounding or carry boundary.
 */
#include "recorder/record_format.h"

#include <gtest/gtest.h>

#include <utility>

namespace tolmar {
namespace {

TEST(SequenceNumberTextTest, Examples) {
  // Seven significant digits are kept and trailing zeros dropped: 10,000,004 rounds down to 1E+07,
  // while 10,000,005 rounds up to 1.000001E+07.
  const std::pair<float, const char*> examples[] = {
      {1.0F, "1"},
      {42.0F, "42"},
      {9'999'999.0F, "9999999"},
      {10'000'000.0F, "1E+07"},
      {10'000'004.0F, "1E+07"},
      {10'000'005.0F, "1.000001E+07"},
      {10'500'000.0F, "1.05E+07"},
      {10'999'995.0F, "1.1E+07"},
      {12'345'678.0F, "1.234568E+07"},
      {16'777'215.0F, "1.677722E+07"},
      {16'777'216.0F, "1.677722E+07"},
  };
  for (const auto& [value, text] : examples) EXPECT_EQ(sequence_number_text(value), text) << value;
}

TEST(DateTimeTextTest, Examples) {
  EXPECT_EQ(format_date({1994, 3, 7}), "03-07-1994");
  EXPECT_EQ(format_date({1999, 12, 31}), "12-31-1999");
  EXPECT_EQ(format_date({2000, 1, 1}), "01-01-2000");
  EXPECT_EQ(format_date({2099, 12, 31}), "12-31-2099");
  EXPECT_EQ(format_date({2150, 6, 1}), "06-01-2150");
  EXPECT_EQ(format_time({14, 5, 9, 21}), "14:05:09");
  EXPECT_EQ(format_time({23, 59, 59, 49}), "23:59:59");
  // Fifty hundredths or more round up to the next second, and the carry runs through minutes and
  // hours: here to 24:00:00, not back to 00:00:00.
  EXPECT_EQ(format_time({23, 59, 59, 50}), "24:00:00");
  EXPECT_EQ(format_time({10, 59, 59, 50}), "11:00:00");
  EXPECT_EQ(format_time({10, 30, 59, 99}), "10:31:00");
  EXPECT_EQ(format_time({0, 0, 0, 0}), "00:00:00");
}

}  // namespace
}  // namespace tolmar
