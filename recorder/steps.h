#pragma once
// The failure point of each step of the program's code that calls on the
// run-time. A failure raised there is reported with that point.

#include "failures/failure.h"

namespace tolmar::steps {

/// The program's code area.
inline constexpr std::uint16_t kArea = 0x0F2C;

constexpr FailurePoint at(std::uint16_t place) { return FailurePoint{kArea, place}; }

// The command tail.
inline constexpr FailurePoint kSplitTail = at(0x0036);
// The source phase.
inline constexpr FailurePoint kOpenSource = at(0x0071);
inline constexpr FailurePoint kReadSource = at(0x009B);
inline constexpr FailurePoint kCloseSource = at(0x00B4);
// The log phase.
inline constexpr FailurePoint kOpenLogToCount = at(0x00E8);
inline constexpr FailurePoint kCountLogEntries = at(0x0119);
inline constexpr FailurePoint kCloseCountedLog = at(0x0137);
inline constexpr FailurePoint kCheckRecordToAppend = at(0x0146);
inline constexpr FailurePoint kOpenLogToAppend = at(0x0152);
inline constexpr FailurePoint kAppendRecord = at(0x0170);  // eight places, one an item
inline constexpr FailurePoint kCloseAppendedLog = at(0x01A6);
inline constexpr FailurePoint kEnd = at(0x01B9);
// The handler: the log's recovery.
inline constexpr FailurePoint kRecoveryClose = at(0x0203);
inline constexpr FailurePoint kCheckRecordToCreate = at(0x020F);
inline constexpr FailurePoint kCreateLog = at(0x021A);
inline constexpr FailurePoint kCreateRecord = at(0x0238);  // eight places, one an item
inline constexpr FailurePoint kCloseCreatedLog = at(0x026E);
inline constexpr FailurePoint kRecoveryEnd = at(0x0281);

}  // namespace tolmar::steps
