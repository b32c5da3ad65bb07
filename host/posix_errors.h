#pragma once
// How the POSIX host's errors become the file service's answers: the one
// table, in one place.

#include "host/host.h"

namespace tolmar::host {

/// The request that met the error.
enum class Request : std::uint8_t { Open, OpenForWriting, Create, Read, Write, Close, Seek, Cut, Sync, Lock, Note, Other };

/// The answer for `error` (an errno value) met by `request`, and the
/// extended error that goes with it. `on_device` tells a character device
/// from a disk file.
struct ErrnoAnswer {
  Status status;
  ExtendedError extended = ExtendedError::None;
  bool short_write = false;  ///< bytes that could not all go down: a full disk
  bool repeat = false;       ///< the call is to be made again; `status` is then ok
};

ErrnoAnswer answer_for_errno(int error, Request request, bool on_device);

}  // namespace tolmar::host
