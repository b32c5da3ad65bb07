/*
 * Turns what the host reports in a `host::Status` into the failure to raise, by testing its fields
 * in a fixed order, so that a status carrying several signs gets one answer. The functions build
 * on one another: a close falls back to the write rules, those to the transfer rules, and a lock
 * ends in the rules for opening. No state is kept, and only `raise_on_device_error` raises; the
 * others hand the code back. `opening_failure` and `creation_failure` never look at
 * `device_error`, so it must be dealt with before they are called.
 */
#include "textfile/file_service_answers.h"

namespace tolmar {

using host::DeviceError;
using host::DosError;
using host::ExtendedError;

namespace {

/// A device error by its meaning, else `otherwise`.
FailureCode device_error_or(const host::Status& status, FailureCode otherwise) {
  if (status.device_error != DeviceError::None) return device_error_failure(status);
  return otherwise;
}

}  // namespace

FailureCode access_denied_failure(const host::Status& status) {
  if (status.extended == ExtendedError::SharingViolation || status.extended == ExtendedError::LockViolation) {
    return FailureCode::PermissionDenied;
  }
  return FailureCode::PathFileAccessError;
}

FailureCode device_error_failure(const host::Status& status) {
  return device_error_failure(status.device_error, status.on_disk, status.extended);
}

void raise_on_device_error(const host::Status& status) {
  if (status.device_error != DeviceError::None) raise_failure(device_error_failure(status), status);
}

// The DOS error decides first, and the mode only when that error settles nothing: FileNotFound
// gives FileNotFound for `Input` but PathFileAccessError for `Append`.
FailureCode opening_failure(FileMode mode, const host::Status& status) {
  switch (status.error) {
    case DosError::PathNotFound: return FailureCode::PathNotFound;
    case DosError::AccessDenied: return access_denied_failure(status);
    default: break;
  }
  switch (mode) {
    case FileMode::Input: return FailureCode::FileNotFound;
    case FileMode::Output: return FailureCode::TooManyFiles;
    case FileMode::Append: return FailureCode::PathFileAccessError;
  }
  return FailureCode::PathFileAccessError;
}

FailureCode creation_failure(FileMode mode, const host::Status& status) {
  switch (status.error) {
    case DosError::PathNotFound: return FailureCode::PathNotFound;
    // Unlike an opening, a creation does not go through `access_denied_failure`: a sharing
    // violation here gives PathFileAccessError, not PermissionDenied.
    case DosError::AccessDenied:
      return status.extended == ExtendedError::CannotMakeDirectoryEntry ? FailureCode::TooManyFiles
                                                                        : FailureCode::PathFileAccessError;
    case DosError::FileNotFound: return FailureCode::FileNotFound;
    default: return mode == FileMode::Output ? FailureCode::TooManyFiles : FailureCode::PathFileAccessError;
  }
}

FailureCode device_request_failure(const host::Status& status) {
  return device_error_or(status, FailureCode::DeviceIOError);
}

FailureCode port_opening_failure(const host::Status& status) {
  return device_error_or(status, FailureCode::DeviceUnavailable);
}

std::optional<FailureCode> port_buffers_failure(host::MemoryAnswer answer) {
  switch (answer) {
    case host::MemoryAnswer::Granted: return std::nullopt;
    case host::MemoryAnswer::Exhausted: return FailureCode::OutOfMemory;
    case host::MemoryAnswer::ArenaDamaged: return FailureCode::DOSMemoryArenaError;
    case host::MemoryAnswer::Refused: return FailureCode::FarHeapCorrupt;
  }
  return std::nullopt;
}

FailureCode transfer_failure(const host::Status& status, bool on_device) {
  // On a device the DOS error is not consulted, so "access denied" without a device error becomes
  // DeviceIOError.
  if (on_device) return device_request_failure(status);
  if (status.device_error != DeviceError::None) return device_error_failure(status);
  if (status.error == DosError::AccessDenied) return access_denied_failure(status);
  return FailureCode::PathFileAccessError;
}

FailureCode write_failure(const host::Status& status) {
  // Tested ahead of the device error: a status with both gives DiskFull here, but the device's
  // failure in `close_failure`.
  if (status.error == DosError::InsufficientDiskSpace) return FailureCode::DiskFull;
  return transfer_failure(status, /*on_device=*/false);
}

FailureCode short_write_failure(bool on_device) {
  return on_device ? FailureCode::DeviceIOError : FailureCode::DiskFull;
}

FailureCode lock_failure(const host::Status& status) {
  if (status.device_error != DeviceError::None) return device_error_failure(status);
  // Must come before the call below, which would turn this error into FileNotFound under `Input`.
  if (status.error == DosError::TooManyOpenFiles) return FailureCode::TooManyFiles;
  return opening_failure(FileMode::Input, status);
}

FailureCode close_failure(const host::Status& status) {
  if (status.device_error != DeviceError::None) return device_error_failure(status);
  return write_failure(status);
}

}  // namespace tolmar
