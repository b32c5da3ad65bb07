// The loop of skip_plain_fields, compiled once for each instruction set it
// may run on (see plain_fields.cc).

#include "textfile/byte_scan.h"
#include "textfile/bytes.h"
#include "textfile/plain_fields.h"

namespace tolmar {
inline namespace PLAIN_FIELDS_SET {


/// A control byte that means nothing inside a field: any below 20h but NUL,
/// LF, CR and Ctrl-Z.
constexpr bool is_plain_control(std::uint8_t byte) {
  constexpr std::uint32_t kMeaningful = 1U << kNul | 1U << kLf | 1U << kCr | 1U << kCtrlZ;
  return byte < 0x20 && (kMeaningful >> byte & 1U) == 0;
}

inline PlainFields skip_plain_fields_here(const std::uint8_t* buffer, std::size_t next, std::size_t count,
                                          std::size_t begun) {
  // buffer[count] is a NUL: every scan stops there at the latest.
  PlainFields skipped;
  const std::uint8_t* p = buffer + next;
  const std::uint8_t* end = buffer + count;
  const std::uint8_t* start = p;
  for (;;) {
    start = p;
    if (begun == 0) {
      while (*start == kBlank) ++start;
      if (start >= end || *start == kQuote) {
        start = p;  // blanks alone so far, or a quoted field: not begun
        break;
      }
      if (*start == kComma) {
        // A run of commas is a run of empty fields.
        const std::uint8_t* after = find_other_than<kComma>(start, end);
        skipped.count += static_cast<std::uint64_t>(after - start);
        p = after;
        continue;
      }
    }
    // Control bytes of no meaning here (a tab, say) belong to the field.
    const std::uint8_t* stop = find_low_or_unbounded<kCtrlZ, kComma>(start);
    while (stop < end && is_plain_control(*stop)) stop = find_low_or_unbounded<kCtrlZ, kComma>(stop + 1);
    if (stop >= end) {
      skipped.begun = begun + static_cast<std::size_t>(end - start);
      skipped.next = count;
      return skipped;
    }
    if (*stop == kComma) {
      p = stop + 1;
    } else if (*stop == kCr && stop + 1 < end) {
      p = stop + 1 + (stop[1] == kLf ? 1 : 0);
    } else {
      // A line feed, a NUL, a Ctrl-Z or a CR that ends the buffer: the full
      // rules take the field on from here.
      skipped.begun = begun + static_cast<std::size_t>(stop - start);
      // Nothing taken yet: the full rules take the field from its start.
      skipped.next = static_cast<std::size_t>((skipped.begun == 0 ? p : stop) - buffer);
      return skipped;
    }
    ++skipped.count;
    begun = 0;
  }
  skipped.next = static_cast<std::size_t>(start - buffer);
  return skipped;
}

}  // namespace PLAIN_FIELDS_SET
}  // namespace tolmar
