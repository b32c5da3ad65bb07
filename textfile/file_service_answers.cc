#include "textfile/file_service_answers.h"

namespace tolmar {

using host::DeviceError;
using host::ExtendedError;

FailureCode access_denied_failure(host::Host& host) {
  const ExtendedError extended = host.extended_error();
  if (extended == ExtendedError::SharingViolation || extended == ExtendedError::LockViolation) {
    return FailureCode::PermissionDenied;
  }
  return FailureCode::PathFileAccessError;
}

FailureCode device_error_failure(const host::Status& status, host::Host& host) {
  return device_error_failure(status.device_error, status.on_disk, host.extended_error());
}

void raise_on_device_error(const host::Status& status, host::Host& host) {
  if (status.device_error != DeviceError::None) raise_failure(device_error_failure(status, host));
}

FailureCode transfer_failure(const host::Status& status, host::Host& host, bool on_device) {
  if (status.device_error != DeviceError::None) return device_error_failure(status, host);
  if (on_device) return FailureCode::DeviceIOError;
  if (status.error == host::DosError::AccessDenied) return access_denied_failure(host);
  return FailureCode::PathFileAccessError;
}

FailureCode write_failure(const host::Status& status, host::Host& host) {
  if (status.error == host::DosError::InsufficientDiskSpace) return FailureCode::DiskFull;
  return transfer_failure(status, host, /*on_device=*/false);
}

}  // namespace tolmar
