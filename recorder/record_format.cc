/*
 * Turns a record's number, date and time into text by plain digit arithmetic. The functions share
 * no state; date and time build on one two-digit helper.
 */
#include "recorder/record_format.h"

namespace tolmar {
namespace {

void append_two_digits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

// Whole numbers only. 12,345,678 keeps 1234567, rounds up on the 8 and gives 1.234568E+07;
// 10,000,000 gives 1E+07.
std::string sequence_number_text(float value) {
  const auto whole = static_cast<long>(value);
  std::string digits = std::to_string(whole);
  if (whole <= 9'999'999) return digits;

  // Eight digits: keep seven, rounding at the eighth.
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    // The carry runs leftwards through nines: 12,345,695 goes from 1234569 to 1234570, then loses
    // its trailing zero. Up to 16,777,216 the first digit is 1, so no carry runs off the front.
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (kept[i] != '9') {
        ++kept[i];
        break;
      }
      kept[i] = '0';
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  std::string text(1, kept[0]);
  if (kept.size() > 1) {
    text += '.';
    text += kept.substr(1);
  }
  return text + "E+07";
}

std::string format_date(const host::Date& date) {
  std::string text;
  append_two_digits(text, date.month);
  text += '-';
  append_two_digits(text, date.day);
  text += '-';
  const int since_1900 = date.year - 1900;
  // 1900 to 2099 take the two-digit path below; 2100 is written whole here.
  if (since_1900 < 0 || since_1900 >= 200) {
    // Outside what the system date can hold: the year as it stands.
    std::string year = std::to_string(date.year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return text + year;
  }
  if (since_1900 < 100) {
    text += "19";
    append_two_digits(text, since_1900);
  } else {
    text += "20";
    append_two_digits(text, since_1900 - 100);
  }
  return text;
}

std::string format_time(const host::Time& time) {
  int hour = time.hour;
  int minute = time.minute;
  int second = time.second;
  // Rounding carries upwards: 10:59:59 with 50 hundredths becomes 11:00:00.
  if (time.hundredths >= 50) {
    if (++second == 60) {
      second = 0;
      if (++minute == 60) {
        minute = 0;
        ++hour;  // not wrapped: the last half second of the day is 24:00:00
      }
    }
  }
  std::string text;
  append_two_digits(text, hour);
  text += ':';
  append_two_digits(text, minute);
  text += ':';
  append_two_digits(text, second);
  return text;
}

}  // namespace tolmar
