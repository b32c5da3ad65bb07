#pragma once
// The field count of one piece of a file in a unit: the quick loops of
// quick_loops_without_quotes.h and quick_loops_with_quotes.h, each tried
// where the carries let it take the next block, and the full rules for the
// block that none of them takes.

#include "textfile/scan/quick_loops_with_quotes.h"
#include "textfile/scan/quick_loops_without_quotes.h"

namespace tolmar::TOLMAR_SCAN_UNIT {

/// Whether the last byte was a CR or LF that the rules dropped.
inline bool after_dropped_line_byte(const FieldScanState& s) { return (s.after_cr || s.after_lf) && !s.line_end; }

/// Outside quotes, with no quoted field just closed, and after no CR or LF
/// that the rules dropped: where the loops over blocks without quoted
/// fields may begin.
inline bool outside_quoted_fields(const FieldScanState& s) {
  return !s.in_quotes && !s.after_quotes && !after_dropped_line_byte(s);
}

/// Inside an unquoted field begun, after a byte that ends no line: a block
/// without ends adds to the field.
inline bool inside_an_unquoted_field(const FieldScanState& s) {
  return outside_quoted_fields(s) && !s.at_start && !s.after_cr;
}

/// The field begun is short enough that `blocks` more blocks cannot make
/// a field too long.
inline bool room_for_blocks(const FieldScanState& s, std::uint32_t blocks) {
  return s.begun <= kRoomForABlock - 64 * (blocks - 1);
}

/// Where the loops over blocks with quoted fields may begin: inside quotes,
/// or after no CR or LF that the rules dropped.
inline bool quoted_fields_may_follow(const FieldScanState& s) { return s.in_quotes || !after_dropped_line_byte(s); }

/// The vector types a unit takes its loops on: `Vector` for all of them but
/// the loop over adjoining quoted fields, which takes `AdjoiningVector`;
/// `kQuickLoops` false takes every block by the full rules.
template <class VectorType, class AdjoiningVectorType = VectorType, bool QuickLoops = true>
struct Plan {
  using Vector = VectorType;
  using AdjoiningVector = AdjoiningVectorType;
  static constexpr bool kQuickLoops = QuickLoops;
};

/// Takes `size` bytes at `p` on from `state`, as FieldScan::take does.
template <class P>
inline FieldScan::Step take(FieldScanState& state, const std::uint8_t* p, std::size_t size, bool ctrl_z_ends) {
  using V = typename P::Vector;
  const std::uint8_t* const end = p + size;
  FieldScanState s = state;
  FieldScan::Step step = FieldScan::Step::Going;
  if constexpr (P::kQuickLoops) {
    // A Ctrl-Z that does not end the file is looked for as a quote is.
    const std::uint8_t ctrl_z = ctrl_z_ends ? kCtrlZ : kQuote;
    // The first block has no byte before it to look at.
    if (end - p >= 64) {
      step = take_block<V>(s, p, 64, ctrl_z_ends);
      p += 64;
    }
    while (step == FieldScan::Step::Going && end - p >= 64) {
      if (inside_an_unquoted_field(s)) {
        if (const std::uint8_t* stop = take_blocks_inside_a_field<V>(s, p, end, ctrl_z); stop != p) {
          if (s.begun > kMaxFieldLength) step = FieldScan::Step::TooLong;
          s.after_lf = s.line_end = false;
          p = stop;
          continue;
        }
      }
      if (outside_quoted_fields(s) && room_for_blocks(s, kQuickGap + 1)) {
        const std::uint8_t* last_ends = nullptr;
        if (const std::uint8_t* stop = take_blocks_without_quotes<V>(p, end, ctrl_z, s.fields, last_ends); stop != p) {
          // The carries after the last block with an end, then through the
          // blocks after it.
          if (last_ends != nullptr) {
            settle_after_blocks_without_quotes<V>(s, last_ends);
            p = last_ends + 64;
          }
          for (; p != stop; p += 64) take_exactly(s, masks_of<V>(p), 64);
          continue;
        }
      }
      if (outside_quoted_fields(s) && room_for_blocks(s, 1)) {
        const std::uint8_t* last_ends = nullptr;
        if (const std::uint8_t* stop =
                take_blocks_whose_quotes_open_no_field<V>(p, end, ctrl_z, s.at_start, s.fields, last_ends);
            stop != p) {
          settle_after_blocks_without_quotes<V>(s, last_ends);
          p = stop;
          continue;
        }
      }
      if (quoted_fields_may_follow(s) && room_for_blocks(s, 1)) {
        if (const std::uint8_t* stop =
                take_blocks_of_adjoining_quoted_fields<typename P::AdjoiningVector>(s, p, end, ctrl_z);
            stop != p) {
          p = stop;
          continue;
        }
        if (const std::uint8_t* stop = take_blocks_of_paired_quotes<V>(s, p, end, ctrl_z); stop != p) {
          p = stop;
          continue;
        }
      }
      if (s.in_quotes) {
        if (const std::uint8_t* stop = take_blocks_inside_quotes<V>(s, p, end, ctrl_z); stop != p) {
          if (s.begun > kMaxFieldLength) step = FieldScan::Step::TooLong;
          p = stop;
          continue;
        }
      }
      if (quoted_fields_may_follow(s)) {
        bool too_long = false;
        const std::uint8_t* stop = take_blocks_with_quotes_on_crlf_lines<V>(s, p, end, ctrl_z, too_long);
        if (too_long) step = FieldScan::Step::TooLong;
        if (stop != p) {
          p = stop;
          continue;
        }
      }
      step = take_block<V>(s, p, 64, ctrl_z_ends);
      p += 64;
    }
  } else {
    for (; step == FieldScan::Step::Going && end - p >= 64; p += 64) step = take_block<V>(s, p, 64, ctrl_z_ends);
  }
  if (step == FieldScan::Step::Going && p < end) {
    step = take_block<V>(s, p, static_cast<unsigned>(end - p), ctrl_z_ends);
  }
  state = s;
  return step;
}

}  // namespace tolmar::TOLMAR_SCAN_UNIT
