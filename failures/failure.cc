/*
 * Turns failure codes into texts, numbers and exceptions. The raising functions share one piece of
 * state, the step marked last, and copy it into the exception they throw, so a step has to be
 * marked before the call that may fail or the failure carries an earlier step's point. The lookups
 * and the device error mapping neither read that state nor throw; they only return a value.
 */
#include "failures/failure.h"

namespace tolmar {

std::string_view failure_text(FailureCode code) {
  switch (code) {
    case FailureCode::IllegalFunctionCall: return "Illegal function call";
    case FailureCode::OutOfMemory: return "Out of memory";
    case FailureCode::OutOfStringSpace: return "Out of string space";
    case FailureCode::DeviceTimeout: return "Device timeout";
    case FailureCode::DeviceFault: return "Device fault";
    case FailureCode::OutOfPaper: return "Out of paper";
    case FailureCode::BadFileNameOrNumber: return "Bad file name or number";
    case FailureCode::FileNotFound: return "File not found";
    case FailureCode::BadFileMode: return "Bad file mode";
    case FailureCode::FileAlreadyOpen: return "File already open";
    case FailureCode::DeviceIOError: return "Device I/O error";
    case FailureCode::DiskFull: return "Disk full";
    case FailureCode::InputPastEndOfFile: return "Input past end of file";
    case FailureCode::BadFileName: return "Bad file name";
    case FailureCode::TooManyFiles: return "Too many files";
    case FailureCode::DeviceUnavailable: return "Device unavailable";
    case FailureCode::PermissionDenied: return "Permission denied";
    case FailureCode::DiskNotReady: return "Disk not ready";
    case FailureCode::DiskMediaError: return "Disk-media error";
    case FailureCode::PathFileAccessError: return "Path/File access error";
    case FailureCode::PathNotFound: return "Path not found";
    case FailureCode::DOSMemoryArenaError: return "DOS memory-arena error";
    case FailureCode::FarHeapCorrupt: return "Far heap corrupt";
  }
  // Reached only by a value that is no enumerator, since each enumerator returns above.
  return "Illegal function call";
}

std::optional<std::uint8_t> failure_number(FailureCode code) {
  const auto value = static_cast<std::uint16_t>(code);
  // The check must precede the narrowing: 0x100 would become 0 and 0x101 would become 1, both
  // passing for real numbers.
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

FailureCode device_error_failure(host::DeviceError error, bool on_disk, host::ExtendedError extended) {
  using host::DeviceError;
  // Tested first so that it overrides the device error: a WriteFault with a LockViolation gives
  // 70, not 25.
  if (extended == host::ExtendedError::SharingViolation || extended == host::ExtendedError::LockViolation) {
    return FailureCode::PermissionDenied;
  }
  switch (error) {
    case DeviceError::WriteProtected: return FailureCode::PermissionDenied;
    case DeviceError::UnknownUnit: return FailureCode::DeviceUnavailable;
    case DeviceError::OutOfPaper: return FailureCode::OutOfPaper;
    case DeviceError::WriteFault: return FailureCode::DeviceFault;
    case DeviceError::NotReady: return on_disk ? FailureCode::DiskNotReady : FailureCode::DeviceTimeout;
    case DeviceError::UnknownMedia:
      // Off a disk this leaves the switch and ends as DeviceIOError, 57.
      if (on_disk) return FailureCode::DiskMediaError;
      break;
    case DeviceError::None:
    case DeviceError::Other: break;
  }
  return FailureCode::DeviceIOError;
}

namespace {
// The program runs on one thread; the step is the one in progress.
FailurePoint current_step;
}  // namespace

// The mark stays until the next call, even after a raise.
void mark_step(FailurePoint point) { current_step = point; }

// Before any mark the point is 0:0; host_reason keeps its default 0.
void raise_failure(FailureCode code) { throw FailureRaised{code, current_step}; }

void raise_failure(FailureCode code, const host::Status& refusal) {
  throw FailureRaised{code, current_step, refusal.host_reason};
}

}  // namespace tolmar
