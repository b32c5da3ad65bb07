#pragma once
// Counting the plain fields of a buffer: those that begin with no double
// quote and end at a comma or at a CR, with no LF, NUL or Ctrl-Z in them.
// They are most fields of a log, and need no more than a scan for their end.

#include <cstddef>
#include <cstdint>

namespace tolmar {

struct PlainFields {
  std::uint64_t count = 0;  ///< plain fields skipped
  std::size_t next = 0;     ///< where the skipping stopped
  std::size_t begun = 0;    ///< bytes taken of a field that goes on at `next`
};

/// Skips the plain fields of `buffer` from `next` up to `count`, going on
/// with a field of which `begun` bytes were taken before. It stops at the
/// end of the buffer, where a field may be left open (`begun` bytes of it
/// taken), or at the first byte that needs the full rules: the start of a
/// field, or a byte inside the open field. The buffer may hold a Ctrl-Z,
/// which stops the skipping too: the full rules see it as the end.
/// `buffer[count]` must be a NUL, and `kScanPadding` bytes after it readable.
PlainFields skip_plain_fields(const std::uint8_t* buffer, std::size_t next, std::size_t count, std::size_t begun);

}  // namespace tolmar
