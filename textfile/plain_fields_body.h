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

/// The first byte in [from, to) that is not a blank, or `to`.
inline const std::uint8_t* first_not_blank(const std::uint8_t* from, const std::uint8_t* to) {
  while (from < to && *from == kBlank) ++from;
  return from;
}

inline PlainFields skip_plain_fields_here(const std::uint8_t* buffer, std::size_t next, std::size_t count,
                                          std::size_t begun) {
  // buffer[count] is a NUL: every scan stops there at the latest. A field's
  // leading blanks are scanned over with the rest of it; they are looked at
  // only when it matters whether the field has begun.
  PlainFields skipped;
  const std::uint8_t* p = buffer + next;
  const std::uint8_t* end = buffer + count;
  // Ends the walk at `at`, inside the field that begins at `field`: the
  // full rules take it on from there, or from its start when nothing of it
  // has been taken.
  const auto hand_over = [&](const std::uint8_t* field, const std::uint8_t* at) {
    const std::uint8_t* first = begun != 0 ? field : first_not_blank(field, at);
    skipped.begun = begun + static_cast<std::size_t>(at - first);
    skipped.next = static_cast<std::size_t>((skipped.begun == 0 ? field : at) - buffer);
    return skipped;
  };
  for (;;) {
    const std::uint8_t* field = p;
    const std::uint8_t* stop = field;
    for (;;) {
      stop = find_low_or_unbounded<kCtrlZ, kComma, kQuote>(stop);
      if (stop >= end) return hand_over(field, end);
      const std::uint8_t byte = *stop;
      if (byte == kCr) {
        if (stop + 1 == end) return hand_over(field, stop);  // its LF may be in the next buffer
        p = stop + 1 + (stop[1] == kLf ? 1 : 0);
        ++skipped.count;
        break;
      }
      if (byte == kComma) {
        if (stop == field && begun == 0) {
          // A run of commas is a run of empty fields.
          const std::uint8_t* after = find_other_than<kComma>(stop, end);
          skipped.count += static_cast<std::uint64_t>(after - stop);
          p = after;
        } else {
          p = stop + 1;
          ++skipped.count;
        }
        break;
      }
      if (byte == kQuote) {
        // A quote after nothing but blanks begins a quoted field.
        if (begun == 0 && first_not_blank(field, stop) == stop) return hand_over(field, field);
        ++stop;
        continue;
      }
      if (!is_plain_control(byte)) return hand_over(field, stop);  // LF, NUL or Ctrl-Z
      ++stop;
    }
    begun = 0;
  }
}

}  // namespace PLAIN_FIELDS_SET
}  // namespace tolmar
