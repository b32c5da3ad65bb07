#pragma once
// Each step of the program's code that calls on the run-time: its failure
// point, and what the run does there, in the words that explain a failure
// raised from it. A failure raised there is reported with that point.

#include "failures/failure.h"

namespace tolmar::steps {

/// The program's code area.
inline constexpr std::uint16_t kArea = 0x0F2C;

/// A step of the program's code area; one without words does not compile.
consteval Step at(std::uint16_t place, std::string_view doing, StepFile file) {
  if (doing.empty()) throw "every step says what the run does there";
  return Step{FailurePoint{kArea, place}, doing, file};
}

// The command tail: its one failure is a tail without a blank.
inline constexpr Step kSplitTail = at(0x0036, "the command line holds no blank", StepFile::CommandLine);
// The source phase.
inline constexpr Step kOpenSource = at(0x0071, "opening the source", StepFile::Source);
inline constexpr Step kReadSource = at(0x009B, "reading the source's fields", StepFile::Source);
inline constexpr Step kCloseSource = at(0x00B4, "closing the source", StepFile::Source);
// The log phase.
inline constexpr Step kOpenLogToCount = at(0x00E8, "opening the log to count it", StepFile::Log);
inline constexpr Step kCountLogEntries = at(0x0119, "counting the log, or mending a torn record in it", StepFile::Log);
inline constexpr Step kCloseCountedLog = at(0x0137, "closing the counted log", StepFile::Log);
inline constexpr Step kCheckRecordToAppend =
    at(0x0146, "refusing a record too long to be counted again, for the log", StepFile::Log);
inline constexpr Step kOpenLogToAppend = at(0x0152, "opening the log to append to it", StepFile::Log);
// Eight places, one an item.
inline constexpr Step kAppendRecord = at(0x0170, "writing the record's items to the log", StepFile::Log);
inline constexpr Step kCloseAppendedLog = at(0x01A6, "writing the record to the log", StepFile::Log);
inline constexpr Step kEnd = at(0x01B9, "ending the run", StepFile::None);
// The handler: the log's recovery.
inline constexpr Step kRecoveryClose = at(0x0203, "closing the files before creating the log", StepFile::Log);
inline constexpr Step kCheckRecordToCreate =
    at(0x020F, "refusing a record too long to be counted again, for the new log", StepFile::Log);
inline constexpr Step kCreateLog = at(0x021A, "creating the log", StepFile::Log);
// Eight places, one an item.
inline constexpr Step kCreateRecord = at(0x0238, "writing the record's items to the new log", StepFile::Log);
inline constexpr Step kCloseCreatedLog = at(0x026E, "writing the record to the new log", StepFile::Log);
inline constexpr Step kRecoveryEnd = at(0x0281, "ending the run", StepFile::None);

}  // namespace tolmar::steps
