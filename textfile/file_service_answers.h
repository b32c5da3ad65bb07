#pragma once
// Every table from an answer of the file service to the failure that the
// text files raise, in one place: refusals of opening, creating, reading,
// writing, locking and closing, the devices' own refusals, short writes,
// and the answer to a serial port's buffers. Each is a function of the
// answer alone. What a device error itself means is the program's table in
// failures/failure.h, which these use.

#include <optional>

#include "failures/failure.h"
#include "host/host.h"
#include "textfile/text_file.h"

namespace tolmar {

/// The failure for a refusal with "access denied": a sharing or lock
/// violation is PermissionDenied, any other PathFileAccessError.
FailureCode access_denied_failure(const host::Status& status);

/// The failure for an error that a device or a disk reported.
FailureCode device_error_failure(const host::Status& status);

/// Raises the device error's failure when `status` carries one.
void raise_on_device_error(const host::Status& status);

/// The failure for a refused opening of a disk file in `mode`, once no
/// device error came with it: PathNotFound and "access denied" by their
/// meaning, any other refusal by the mode: FileNotFound for `Input`,
/// TooManyFiles for `Output`, PathFileAccessError for `Append`. A missing
/// file that `Output` or `Append` could not create falls to the mode too.
FailureCode opening_failure(FileMode mode, const host::Status& status);

/// The failure for a file that `Append` cannot open for reading and writing
/// but that opens for writing alone: it is there, but what `Append` needs
/// cannot be read back.
inline constexpr FailureCode kWriteOnlyForAppend = FailureCode::PathFileAccessError;

/// The failure for a refused creation of a disk file in `mode`, once no
/// device error came with it. FileExists is no failure but a name that is
/// taken: the caller sees to it before asking.
FailureCode creation_failure(FileMode mode, const host::Status& status);

/// The failure for a refused request to a character device (raw transfer,
/// a read or a write): a device error by its meaning, else DeviceIOError.
FailureCode device_request_failure(const host::Status& status);

/// The failure for a named device that would not open: a device error by
/// its meaning, else DeviceUnavailable.
FailureCode port_opening_failure(const host::Status& status);

/// The failure for the memory answer to a serial port's buffers; none
/// where they were granted.
std::optional<FailureCode> port_buffers_failure(host::MemoryAnswer answer);

/// The failure for a refused read or write: on a device as
/// `device_request_failure`; on a disk file a device error by its meaning,
/// "access denied" as `access_denied_failure`, else PathFileAccessError.
FailureCode transfer_failure(const host::Status& status, bool on_device);

/// The failure for a refused write, cut, flush or close of a disk file: a
/// disk that is full is "Disk full", whichever request found it.
FailureCode write_failure(const host::Status& status);

/// The failure for a write that took fewer bytes than it was given, with no
/// refusal: DeviceIOError on a device, DiskFull on a disk.
FailureCode short_write_failure(bool on_device);

/// The failure for a refused lock of a log found by its first opening:
/// TooManyFiles where no handle could be had for it; else as a refused
/// `Input` opening (a wait that ran out is a lock violation: PermissionDenied).
FailureCode lock_failure(const host::Status& status);

/// The failure for a refused close: a device error by its meaning, before
/// a full disk; else as `write_failure`.
FailureCode close_failure(const host::Status& status);

}  // namespace tolmar
