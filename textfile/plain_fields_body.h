// The loop of skip_plain_fields, compiled once for each instruction set it
// may run on (see plain_fields.cc).

#include "textfile/byte_scan.h"
#include "textfile/plain_fields.h"

namespace tolmar {
inline namespace PLAIN_FIELDS_SET {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

/// Field by field: for a buffer that holds double quotes, which only the
/// first byte of a field can give a meaning to.
inline PlainFields skip_plain_fields_one_by_one(const std::uint8_t* buffer, std::size_t next, std::size_t count) {
  PlainFields skipped;
  const std::uint8_t* p = buffer + next;
  const std::uint8_t* end = buffer + count;
  for (;;) {
    const std::uint8_t* start = p;
    while (start < end && *start == kBlank) ++start;
    if (start == end || *start == kQuote) break;
    if (*start == kComma) {
      // A run of commas is a run of empty fields.
      const std::uint8_t* after = find_other_than<kComma>(start, end);
      skipped.count += static_cast<std::uint64_t>(after - start);
      p = after;
      continue;
    }
    const std::uint8_t* stop = find_low_or<kCr, kComma>(start, end);
    if (stop == end) {
      skipped.begun = static_cast<std::size_t>(end - start);
      p = end;
      break;
    }
    if (*stop == kComma) {
      p = stop + 1;
    } else if (*stop == kCr && stop + 1 < end) {
      p = stop + 1 + (stop[1] == kLf ? 1 : 0);
    } else {
      break;  // a line feed, a NUL or another control byte: the full rules apply
    }
    ++skipped.count;
  }
  skipped.next = static_cast<std::size_t>(p - buffer);
  return skipped;
}

/// What is left after the last field that ended: a field begun, or blanks
/// and nothing else, which may still turn out to be no field at all.
inline void take_rest(const std::uint8_t* buffer, std::size_t field, std::size_t count, PlainFields& skipped) {
  std::size_t first = field;
  while (first < count && buffer[first] == kBlank) ++first;
  skipped.next = field;
  if (first == count) return;
  skipped.next = count;
  skipped.begun = count - first;
}

inline PlainFields skip_plain_fields_here(const std::uint8_t* buffer, std::size_t next, std::size_t count) {
  // The bytes that end a field or may change its meaning, 64 at a time, for
  // the whole buffer at once; the fields are then walked from one end to the
  // next without touching the bytes between.
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kMostBlocks = 512 / kBlock;
  if (next >= count || count > kMostBlocks * kBlock) return skip_plain_fields_one_by_one(buffer, next, count);
  std::uint64_t ends[kMostBlocks];
  std::uint64_t quotes = 0;
  const std::size_t first_block = next / kBlock;
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  const std::size_t tail = count % kBlock;
  for (std::size_t block = first_block; block < blocks; ++block) {
    std::uint64_t block_quotes = 0;
    classify_64<kCr, kComma, kQuote>(buffer + block * kBlock, ends[block], block_quotes);
    std::uint64_t inside = ~std::uint64_t{0};
    if (block == first_block) inside &= ~std::uint64_t{0} << (next % kBlock);
    if (block == blocks - 1 && tail != 0) inside &= (std::uint64_t{1} << tail) - 1;
    ends[block] &= inside;
    quotes |= block_quotes & inside;
  }
  if (quotes != 0) return skip_plain_fields_one_by_one(buffer, next, count);

  PlainFields skipped;
  std::size_t field = next;  // where the next field begins
  for (std::size_t block = first_block; block < blocks; ++block) {
    for (std::uint64_t bits = ends[block]; bits != 0; bits &= bits - 1) {
      const std::size_t at = block * kBlock + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (at < field) continue;  // the LF of a CR LF
      const std::uint8_t byte = buffer[at];
      if (byte == kComma) {
        field = at + 1;
      } else if (byte == kCr && at + 1 < count) {
        field = at + 1 + (buffer[at + 1] == kLf ? 1 : 0);
      } else {
        skipped.next = field;  // the full rules take it from here
        return skipped;
      }
      ++skipped.count;
    }
  }
  take_rest(buffer, field, count, skipped);
  return skipped;
}

}  // namespace PLAIN_FIELDS_SET
}  // namespace tolmar
