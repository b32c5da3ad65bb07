/*
 * Holds a table of failure codes against the two functions that describe them: failure_text gives
 * the wording, failure_number a byte or nothing. Codes without a number, such as FarHeapCorrupt,
 * have their text alone.
 */
#include "failures/failure.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolmar {
namespace {

TEST(FailureCodeTest, NumbersAndTexts) {
  struct Row {
    FailureCode code;
    int number;  // -1: none
    const char* text;
  };
  // Both columns are seen outside the program: a run that fails with File not found exits with 53
  // and prints this text on standard error.
  const Row rows[] = {
      {FailureCode::IllegalFunctionCall, 5, "Illegal function call"},
      {FailureCode::OutOfMemory, 7, "Out of memory"},
      {FailureCode::OutOfStringSpace, 14, "Out of string space"},
      {FailureCode::DeviceTimeout, 24, "Device timeout"},
      {FailureCode::DeviceFault, 25, "Device fault"},
      {FailureCode::OutOfPaper, 27, "Out of paper"},
      {FailureCode::BadFileNameOrNumber, 52, "Bad file name or number"},
      {FailureCode::FileNotFound, 53, "File not found"},
      {FailureCode::BadFileMode, 54, "Bad file mode"},
      {FailureCode::FileAlreadyOpen, 55, "File already open"},
      {FailureCode::DeviceIOError, 57, "Device I/O error"},
      {FailureCode::DiskFull, 61, "Disk full"},
      {FailureCode::InputPastEndOfFile, 62, "Input past end of file"},
      {FailureCode::BadFileName, 64, "Bad file name"},
      {FailureCode::TooManyFiles, 67, "Too many files"},
      {FailureCode::DeviceUnavailable, 68, "Device unavailable"},
      {FailureCode::PermissionDenied, 70, "Permission denied"},
      {FailureCode::DiskNotReady, 71, "Disk not ready"},
      {FailureCode::DiskMediaError, 72, "Disk-media error"},
      {FailureCode::PathFileAccessError, 75, "Path/File access error"},
      {FailureCode::PathNotFound, 76, "Path not found"},
      {FailureCode::DOSMemoryArenaError, -1, "DOS memory-arena error"},
      {FailureCode::FarHeapCorrupt, -1, "Far heap corrupt"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failure_text(row.code), row.text);
    const std::optional<std::uint8_t> number = failure_number(row.code);
    // The byte is widened to int so that -1, which no unsigned byte can hold, can stand for no
    // number, and so that a mismatch is printed as a number.
    EXPECT_EQ(number ? int{*number} : -1, row.number) << row.text;
  }
}

}  // namespace
}  // namespace tolmar
