#pragma once
// The texts of a log record: the sequence number, the date and the time.

#include <optional>
#include <string>

#include "host/host.h"

namespace tolmar {

/// The text of a whole number from 1 to 16,777,216: its digits up to
/// 9,999,999, above that seven significant digits and E+07.
std::string sequence_number_text(float value);

/// MM-DD-YYYY.
std::string format_date(const host::Date& date);
/// HH:MM:SS, the seconds rounded from the hundredths (up to 24:00:00).
std::string format_time(const host::Time& time);

/// The date and the time of one reading of the clock, taken when the first
/// of them is asked for.
class RecordMoment {
 public:
  explicit RecordMoment(host::Clock& clock) : clock_(clock) {}
  std::string date_text() { return format_date(reading().date); }
  std::string time_text() { return format_time(reading().time); }

 private:
  const host::Moment& reading() {
    if (!moment_) moment_ = clock_.now();
    return *moment_;
  }

  host::Clock& clock_;
  std::optional<host::Moment> moment_;
};

}  // namespace tolmar
