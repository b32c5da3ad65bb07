#pragma once
// The program's failures and the one way to raise them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host.h"

namespace tolmar {

/// One of the program's failures. The value of a numbered failure is its
/// failure number; the two without a number lie above 255.
enum class FailureCode : std::uint16_t {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  DOSMemoryArenaError = 0x100,
  FarHeapCorrupt = 0x101,
};

/// The failure's fixed text.
std::string_view failure_text(FailureCode code);

/// The failure number, or none for the two failures that carry none.
std::optional<std::uint8_t> failure_number(FailureCode code);

/// The failure for an error that a device or a disk reported in the middle
/// of a request, as the first matching row of the table says: a sharing or
/// lock violation, then the device error itself.
FailureCode device_error_failure(host::DeviceError error, bool on_disk, host::ExtendedError extended);

/// Where in the program's code a failure was raised: a code area and a
/// place in it.
struct FailurePoint {
  std::uint16_t area = 0;
  std::uint16_t place = 0;
  friend bool operator==(const FailurePoint&, const FailurePoint&) = default;
};

/// Which file a step works on, for the words of a failure there.
enum class StepFile : std::uint8_t { None, CommandLine, Source, Log };

/// A step of the program's code that calls on the run-time: its failure
/// point, and what the run does there, in the words that explain a failure.
struct Step {
  FailurePoint point;
  std::string_view doing;  ///< e.g. "opening the source"
  StepFile file = StepFile::None;
};

/// A raised failure on its way to the handler or to the report, with the
/// point of the step that raised it.
struct FailureRaised {
  FailureCode code;
  FailurePoint point;
  int host_reason = 0;  ///< the host's own error code behind it, 0 where none
};

/// Notes the step of the program's code that is about to call on the
/// run-time: a failure raised from there carries its point.
void mark_step(FailurePoint point);

/// Raises `code` at the step marked last; never returns.
[[noreturn]] void raise_failure(FailureCode code);
/// The same for a refusal of the host: the failure carries its reason.
[[noreturn]] void raise_failure(FailureCode code, const host::Status& refusal);

}  // namespace tolmar
