#pragma once
// The texts of a log record: the sequence number, the date and the time.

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

/// The system's date and time, each asked once.
std::string date_text(host::Clock& clock);
std::string time_text(host::Clock& clock);

}  // namespace tolmar
