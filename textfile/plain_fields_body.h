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

/// One walk over a buffer's plain fields. buffer[count] is a NUL: every
/// scan stops there at the latest.
class PlainWalk {
 public:
  PlainWalk(const std::uint8_t* buffer, std::size_t next, std::size_t count, std::size_t begun)
      : buffer_(buffer), end_(buffer + count), p_(buffer + next), begun_(begun) {}

  /// Until the buffer shows a double quote, quotes are among the bytes the
  /// scan stops at, and a field's leading blanks are never looked at. From
  /// the first quote inside a field on, each field's start is looked at
  /// instead, and quotes no longer stop the scan.
  PlainFields walk() {
    for (;;) {
      const std::uint8_t* field = p_;
      const std::uint8_t* stop = field;
      for (;;) {
        stop = find_low_or_unbounded<kCtrlZ, kComma, kQuote>(stop);
        if (*stop != kQuote || stop >= end_) break;
        // A quote after nothing but blanks begins a quoted field.
        if (begun_ == 0 && first_not_blank(field, stop) == stop) return hand_over(field, field);
        return walk_with_quotes(field, stop + 1);
      }
      if (!end_field(field, stop)) return skipped_;
    }
  }

 private:
  PlainFields walk_with_quotes(const std::uint8_t* field, const std::uint8_t* from) {
    for (;;) {
      const std::uint8_t* stop = find_low_or_unbounded<kCtrlZ, kComma>(from);
      if (!end_field(field, stop)) return skipped_;
      field = p_;
      from = field;
      while (*from == kBlank) ++from;  // the NUL after the bytes held ends this too
      if (*from == kQuote) return hand_over(field, field);
    }
  }

  /// Takes the field that begins at `field` and stops at `stop`; false when
  /// the walk ends there.
  bool end_field(const std::uint8_t* field, const std::uint8_t* stop) {
    for (;;) {
      if (stop >= end_) {
        hand_over(field, end_);
        return false;
      }
      const std::uint8_t byte = *stop;
      if (byte == kCr) {
        if (stop + 1 == end_) {  // its LF may be in the next buffer
          hand_over(field, stop);
          return false;
        }
        p_ = stop + 1 + (stop[1] == kLf ? 1 : 0);
        ++skipped_.count;
        break;
      }
      if (byte == kComma) {
        if (stop == field && begun_ == 0) {
          // A run of commas is a run of empty fields.
          const std::uint8_t* after = find_other_than<kComma>(stop, end_);
          skipped_.count += static_cast<std::uint64_t>(after - stop);
          p_ = after;
        } else {
          p_ = stop + 1;
          ++skipped_.count;
        }
        break;
      }
      if (!is_plain_control(byte)) {
        hand_over(field, stop);  // LF, NUL or Ctrl-Z
        return false;
      }
      stop = find_low_or_unbounded<kCtrlZ, kComma>(stop + 1);
    }
    begun_ = 0;
    return true;
  }

  /// Ends the walk at `at`, inside the field that begins at `field`: the
  /// full rules take it on from there, or from its start when nothing of it
  /// has been taken.
  PlainFields hand_over(const std::uint8_t* field, const std::uint8_t* at) {
    const std::uint8_t* first = begun_ != 0 ? field : first_not_blank(field, at);
    skipped_.begun = begun_ + static_cast<std::size_t>(at - first);
    skipped_.next = static_cast<std::size_t>((skipped_.begun == 0 ? field : at) - buffer_);
    return skipped_;
  }

  const std::uint8_t* buffer_;
  const std::uint8_t* end_;
  const std::uint8_t* p_;
  std::size_t begun_;
  PlainFields skipped_;
};

inline PlainFields skip_plain_fields_here(const std::uint8_t* buffer, std::size_t next, std::size_t count,
                                          std::size_t begun) {
  return PlainWalk(buffer, next, count, begun).walk();
}

}  // namespace PLAIN_FIELDS_SET
}  // namespace tolmar
