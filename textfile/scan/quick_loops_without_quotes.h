#pragma once
// The quick loops of the field count over blocks that hold no quote: each
// takes a run of blocks of one kind with fewer masks and carries than the
// full rules need, and leaves at the first block of another kind. The loops
// over blocks with quotes are in quick_loops_with_quotes.h; what none of them
// takes, the full rules take (full_rules.h). Each loop is written once over a
// vector type of simd_*.h, `V`.
//
// take_blocks_inside_a_field
//   takes: no comma, CR, LF, quote or Ctrl-Z
//   needs: in an unquoted field begun, the last byte no CR or dropped LF
//   stops: a block with one of those; the field too long
// take_blocks_inside_quotes
//   takes: no quote or Ctrl-Z
//   needs: inside quotes
//   stops: a block with one; the field too long
// take_blocks_without_quotes
//   takes: no quote, Ctrl-Z, or LF but after a CR; at most kQuickGap without an end
//   needs: outside quotes, none just closed, no dropped line byte, room
//   stops: a block with one of those; the gap too long
//
// "An end" is a comma or a CR outside quotes; "room" is a field begun short
// enough that no block of the loop can make it too long. The loop over
// blocks without quotes works the carries out again from its last block with
// an end, by the full rules (settle_after_blocks_without_quotes).

#include "textfile/scan/full_rules.h"

namespace tolmar::TOLMAR_SCAN_UNIT {

/// Blocks without an end in them that the loop over blocks without quotes
/// takes in its stride, so that runs of NUL bytes or long fields between its
/// blocks do not stop it; their carries are worked out afterwards, by the
/// full rules.
inline constexpr unsigned kQuickGap = 4;

/// The blocks in which `stops` finds nothing, inside a field that goes on
/// over them: all their bytes are kept but NUL. Gives where it stopped.
template <class V, class Stops>
inline const std::uint8_t* take_blocks_kept_whole(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                                  const Stops& stops) {
  std::uint32_t begun = s.begun;
  for (; end - p >= 64 && begun <= kMaxFieldLength; p += 64) {
    const V bytes = V::at(p);
    if (!stops(bytes).none()) break;
    begun += 64 - count_of((bytes == kNul).bits());
  }
  s.begun = begun;
  return p;
}

/// The blocks that lie inside a field that goes on over them, outside
/// quotes: none with a comma, CR, LF, quote or Ctrl-Z.
template <class V>
inline const std::uint8_t* take_blocks_inside_a_field(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                                      std::uint8_t ctrl_z) {
  return take_blocks_kept_whole<V>(s, p, end, [ctrl_z](const V& bytes) {
    return (bytes == kComma) | (bytes == kCr) | (bytes == kLf) | (bytes == kQuote) | (bytes == ctrl_z);
  });
}

/// The blocks that lie inside a quoted field: none with a quote or a
/// Ctrl-Z.
template <class V>
inline const std::uint8_t* take_blocks_inside_quotes(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                                     std::uint8_t ctrl_z) {
  return take_blocks_kept_whole<V>(s, p, end,
                                   [ctrl_z](const V& bytes) { return (bytes == kQuote) | (bytes == ctrl_z); });
}

/// The blocks of a piece of the file that hold no quote, no Ctrl-Z that
/// ends the file (`ctrl_z` is the byte looked for as one) and no LF but
/// right after a CR, and no more than `kQuickGap` in a row without a comma
/// or a CR: the count is the number of commas and CRs. Gives where it
/// stopped, and in `last_ends` the last block it took with a comma or a CR,
/// if any. The byte before `p` must be readable.
template <class V>
inline const std::uint8_t* take_blocks_without_quotes(const std::uint8_t* p, const std::uint8_t* end,
                                                      std::uint8_t ctrl_z, std::uint64_t& fields,
                                                      const std::uint8_t*& last_ends) {
  std::uint64_t count = fields;
  const std::uint8_t* last = nullptr;
  unsigned gap = 0;
  for (; end - p >= 64; p += 64) {
    const V bytes = V::at(p);
    const auto after_cr = V::at(p - 1) == kCr;
    if (!((bytes == kQuote) | (bytes == ctrl_z) | (bytes == kLf).unless(after_cr)).none()) break;
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    if (ends != 0) {
      count += count_of(ends);
      last = p;
      gap = 0;
    } else if (++gap > kQuickGap) {
      break;
    }
  }
  fields = count;
  last_ends = last;
  return p;
}

/// Works out the carries after a block that the loop over blocks without
/// quotes took: one with a comma or a CR, no quote at a field's start, no
/// Ctrl-Z, and no LF but right after a CR, taken while no quote was open or
/// just closed and the last byte was no CR or LF that the rules dropped.
template <class V>
inline void settle_after_blocks_without_quotes(FieldScanState& s, const std::uint8_t* block) {
  const V bytes = V::at(block);
  const std::uint64_t starts_after = ((bytes == kComma) | (bytes == kCr) | (bytes == kLf)).bits();
  const std::uint64_t blank = (bytes == kBlank).bits();
  const std::uint64_t nul = (bytes == kNul).bits();
  // Every comma, CR and LF of the block ends a field or is taken with a CR
  // that does; the bytes after the last of them begin the next field.
  const unsigned highest = highest_at(starts_after);
  const std::uint64_t later = highest == 63 ? 0 : kAllBytes << (highest + 1);
  const std::uint64_t field_bytes = later & ~blank;
  s.at_start = field_bytes == 0;
  s.blanks_skipped = s.at_start && highest != 63;
  s.begun = s.at_start ? 0 : count_of(~nul & ~(lowest(field_bytes) - 1));
  s.in_quotes = false;
  s.after_quotes = false;
  s.after_cr = block[63] == kCr;
  s.after_lf = block[63] == kLf;
  s.line_end = s.after_cr || s.after_lf;
}

}  // namespace tolmar::TOLMAR_SCAN_UNIT
