#pragma once
// The failures that the file service's answers lead to, in one place.

#include "host/host.h"
#include "recorder/failure.h"

namespace tolmar {

/// The failure for a refusal with "access denied": a sharing or lock
/// violation is PermissionDenied, any other PathFileAccessError.
FailureCode access_denied_failure(host::Host& host);

/// The failure for an error that a device or a disk reported.
FailureCode device_error_failure(const host::Status& status, host::Host& host);

/// Raises the device error's failure when `status` carries one.
void raise_on_device_error(const host::Status& status, host::Host& host);

/// The failure for a refused read or write of a file: a device error by
/// its meaning, else 70 or 75 for a disk file and DeviceIOError for a device.
FailureCode transfer_failure(const host::Status& status, host::Host& host, bool on_device);

/// The failure for a refused write, cut, flush or close of a disk file: a
/// disk that is full is "Disk full", whichever request found it.
FailureCode write_failure(const host::Status& status, host::Host& host);

}  // namespace tolmar
