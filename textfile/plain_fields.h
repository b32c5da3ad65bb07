#pragma once
// Counting the plain fields of a buffer: those that lie whole in it, begin
// with no double quote and end at a comma or at a CR, with no other byte of
// meaning in them. They are most fields of a log, and need no more than a
// scan for their end.

#include <cstddef>
#include <cstdint>

namespace tolmar {

struct PlainFields {
  std::uint64_t count = 0;  ///< plain fields skipped
  std::size_t next = 0;     ///< where the first field that is not plain begins
  std::size_t begun = 0;    ///< bytes taken of a plain field that runs on past the buffer
};

/// Skips the plain fields of `buffer` from `next` up to `count`. A field that
/// runs on past the end is taken to the end (`begun` bytes, `next` then is
/// `count`). The buffer must have `kScanPadding` readable bytes after `count`.
PlainFields skip_plain_fields(const std::uint8_t* buffer, std::size_t next, std::size_t count);

}  // namespace tolmar
