#pragma once
// How the Windows host's errors (GetLastError codes) become the file
// service's answers: the one table, in one place.

#include <windows.h>

#include "host/host.h"
#include "host/requests.h"

namespace tolmar::host::win32 {

/// The answer for `error` (a GetLastError code) met by `request`, with the
/// extended error that goes with it. `on_device` tells a character device
/// from a disk file. Windows' codes are, for the most part, the MS-DOS
/// codes themselves, and map as those do; bytes that could not all go
/// down (a full disk, a quota) are InsufficientDiskSpace for the requests
/// that write.
Status answer_for_win32_error(DWORD error, Request request, bool on_device);

/// Whether a write refused with `status` took fewer bytes than it was
/// given, rather than none for a reason of its own.
inline bool fewer_bytes_taken(const Status& status) { return status.error == DosError::InsufficientDiskSpace; }

}  // namespace tolmar::host::win32
