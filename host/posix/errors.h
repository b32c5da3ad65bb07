#pragma once
// How the POSIX host's errors become the file service's answers: the one
// table, in one place.

#include "host/host.h"
#include "host/requests.h"

namespace tolmar::host::posix {

/// The answer for `error` (an errno value) met by `request`, with the
/// extended error that goes with it. `on_device` tells a character device
/// from a disk file. Bytes that could not all go down (a full disk, a quota,
/// the file-size limit) are InsufficientDiskSpace for the requests that
/// write; a write that meets it tells how many did go down.
Status answer_for_errno(int error, Request request, bool on_device);

/// Whether a write refused with `status` took fewer bytes than it was
/// given, rather than none for a reason of its own.
inline bool fewer_bytes_taken(const Status& status) { return status.error == DosError::InsufficientDiskSpace; }

}  // namespace tolmar::host::posix
