#pragma once
// The requests of the file service that a host's error table tells apart.

#include <cstdint>

namespace tolmar::host {

/// The request that met an error.
enum class Request : std::uint8_t {
  Open,
  OpenForWriting,
  Create,
  Read,
  Write,
  Close,
  Seek,
  Cut,
  Sync,
  Lock,
  Note,
  Other
};

}  // namespace tolmar::host
