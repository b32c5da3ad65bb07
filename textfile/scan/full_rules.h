#pragma once
// The full rules of the field count on one block of 64 bytes, or on the
// first bytes of one, from the masks of the bytes that matter and the
// carries of field_scan.h:
//
// - A CR ends a field unless it comes right after an LF that was not taken;
//   an LF is taken only right after a CR that ended a field. Runs of CR and
//   LF bytes decide this from their first byte on, so the masks of the runs
//   are filled from the CRs that begin them.
// - A field begins after the blanks that follow the end of the one before
//   (or a closing quote, or the file's start): those positions are filled
//   from the field ends through the blanks. A double quote there opens a
//   quoted field, which the next double quote closes; every other double
//   quote is a byte like any other.
// - After a closing quote blanks are skipped; a comma or a CR then ends the
//   quoted field, and any other byte ends it too but begins the next field.
// - A field's length counts the bytes it keeps: not the blanks before it,
//   the byte that ends it, LF and NUL bytes, a dropped CR, or the quotes of a
//   quoted field.
//
// A unit includes this inside its own namespace, TOLMAR_SCAN_UNIT, after the
// vector types it takes.

#include <bit>

#include "textfile/bytes.h"
#include "textfile/field_scan.h"
#include "textfile/scan/bits.h"
#include "textfile/text_file.h"

#if !defined(TOLMAR_SCAN_UNIT)
#error "a unit names its namespace in TOLMAR_SCAN_UNIT before it includes the scanner"
#endif

namespace tolmar::TOLMAR_SCAN_UNIT {

using namespace simd;  // NOLINT: the bit idioms and vector types, unqualified

/// One bit a byte of a block, the first byte the lowest bit.
struct Masks {
  std::uint64_t comma = 0;
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t quote = 0;
  std::uint64_t blank = 0;
  std::uint64_t nul = 0;
  std::uint64_t ctrl_z = 0;
};

/// The masks of the 64 bytes at `p`: a compare for each kind on vectors, or
/// one pass over the bytes where they are tested one at a time.
template <class V>
inline Masks masks_of(const std::uint8_t* p) {
  if constexpr (requires { V::kOneAtATime; }) {
    Masks masks;
    for (unsigned i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      switch (p[i]) {
        case kComma: masks.comma |= bit; break;
        case kCr: masks.cr |= bit; break;
        case kLf: masks.lf |= bit; break;
        case kQuote: masks.quote |= bit; break;
        case kBlank: masks.blank |= bit; break;
        case kNul: masks.nul |= bit; break;
        case kCtrlZ: masks.ctrl_z |= bit; break;
        default: break;
      }
    }
    return masks;
  } else {
    const V bytes = V::at(p);
    return Masks{(bytes == kComma).bits(), (bytes == kCr).bits(),  (bytes == kLf).bits(),   (bytes == kQuote).bits(),
                 (bytes == kBlank).bits(), (bytes == kNul).bits(), (bytes == kCtrlZ).bits()};
  }
}

/// The most bytes a field may have kept before a block for the bytes of the
/// block never to matter: a field that ends in it is at most 64 longer.
inline constexpr std::uint32_t kRoomForABlock = kMaxFieldLength - 64;

/// Follows the length of the field still open over a block: `kept` marks
/// the bytes that fields keep, `bounds` the bytes where a field ends. False
/// where a field grows past the longest that a byte string holds.
inline bool follow_field_length(std::uint32_t& begun, std::uint64_t kept, std::uint64_t bounds) {
  if (bounds == 0) {
    begun += count_of(kept);
    return begun <= kMaxFieldLength;
  }
  // With room for a whole block left, the field that ends here fits.
  if (begun > kRoomForABlock && begun + count_of(kept & (lowest(bounds) - 1)) > kMaxFieldLength) return false;
  const unsigned highest = highest_at(bounds);
  begun = highest == 63 ? 0 : count_of(kept >> (highest + 1));
  return true;
}

/// Closes the quoted field that is open as a block begins at the block's
/// first quote, one of `quotes`: marks that quote and the bytes up to it,
/// takes it out of `quotes`, and lets a field begin right after it.
inline void close_open_quotes(std::uint64_t& quotes, std::uint64_t& seeds, std::uint64_t& closers,
                              std::uint64_t& inside) {
  const std::uint64_t close = lowest(quotes);
  closers = close;
  inside = through(close);
  quotes &= ~inside;
  seeds = (seeds & ~inside) | follows(close, 0);
}

/// Takes the quoted fields of a block one at a time: a quote where a field
/// may begin (`seeds`, carried through the blanks after them) opens one, and
/// the next quote closes it. Marks the quotes that open and close and the
/// bytes inside (of `valid`); true when the block ends inside quotes.
inline bool take_quoted_fields_one_by_one(std::uint64_t quotes, std::uint64_t blank, std::uint64_t seeds,
                                          std::uint64_t valid, std::uint64_t& openers, std::uint64_t& closers,
                                          std::uint64_t& inside) {
  for (;;) {
    const std::uint64_t opening = quotes & run_from(seeds, blank);
    if (opening == 0) return false;
    const std::uint64_t open = lowest(opening);
    openers |= open;
    const std::uint64_t later = quotes & ~through(open);
    if (later == 0) {
      inside |= valid & ~(open - 1);
      return true;
    }
    const std::uint64_t close = lowest(later);
    closers |= close;
    inside |= through(close) & ~(open - 1);
    quotes &= ~through(close);
    seeds = (seeds & ~through(close)) | follows(close, 0);
  }
}

/// Takes the first `n` bytes (1 to 64) of a block by the full rules; false
/// when a field grows too long.
inline bool take_exactly(FieldScanState& s, const Masks& m, unsigned n) {
  const std::uint64_t valid = first_bytes(n);
  const unsigned last = n - 1;
  const std::uint64_t comma = m.comma & valid;
  const std::uint64_t cr = m.cr & valid;
  const std::uint64_t lf = m.lf & valid;
  const std::uint64_t blank = m.blank & valid;

  // Runs of CR and LF. A link is a CR right after an LF or an LF right after
  // a CR: it means what the byte before it meant. The CRs that are no link
  // end a field, and the links after them are live.
  const std::uint64_t link = (lf & follows(cr, s.after_cr)) | (cr & follows(lf, s.after_lf));
  const std::uint64_t cr_ends = cr & ~link;
  const std::uint64_t live = cr_ends | (run_from(follows(cr_ends, s.line_end), link) & link);
  const std::uint64_t field_ends = comma | (live & cr);
  const std::uint64_t starts_after = field_ends | (live & lf);  // the next byte is at a field's start

  // Quoted fields, from their opening to their closing quote. The first
  // quote at a field's start opens one; whatever the masks say of the bytes
  // inside it is dropped before the next one is looked for.
  std::uint64_t quotes = m.quote & valid;
  std::uint64_t inside = 0;  // quotes included
  std::uint64_t openers = 0;
  std::uint64_t closers = 0;
  bool in_quotes = s.in_quotes;
  std::uint64_t seeds = follows(starts_after, s.at_start || s.after_quotes);
  if (in_quotes) {
    if (quotes == 0) {
      inside = valid;
    } else {
      close_open_quotes(quotes, seeds, closers, inside);
      in_quotes = false;
    }
  }
  if (!in_quotes && take_quoted_fields_one_by_one(quotes, blank, seeds, valid, openers, closers, inside)) {
    in_quotes = true;
  }
  const std::uint64_t outside = valid & ~inside;
  const std::uint64_t ended = field_ends & outside;
  const std::uint64_t blank_outside = blank & outside;

  // After a closing quote: blanks, then the byte that ends the field or the
  // byte that begins the next one.
  const std::uint64_t after_quotes = run_from(follows(closers, s.after_quotes), blank_outside);
  const std::uint64_t next_after_close = after_quotes & ~blank_outside & valid;
  s.fields += count_of(ended) + count_of(next_after_close & ~field_ends);

  // The starts of unquoted fields: blanks after a field's end.
  const std::uint64_t before_field = run_from(follows(starts_after & outside, s.at_start), blank_outside);

  // The length of the field still open. Inside quotes every byte is kept
  // but NUL; outside, what the rules drop is not.
  const std::uint64_t skipped = (before_field | after_quotes) & blank_outside;
  const std::uint64_t dropped = m.nul | ((comma | cr | lf | skipped) & outside) | openers | closers;
  const std::uint64_t kept = valid & ~dropped;
  const std::uint64_t bounds = ended | closers;
  if (!follow_field_length(s.begun, kept, bounds)) return false;

  s.in_quotes = in_quotes;
  s.after_quotes = !in_quotes && (bit_at(closers, last) || bit_at(after_quotes & blank_outside, last));
  s.at_start = !in_quotes && (bit_at(starts_after & outside, last) || bit_at(before_field & blank_outside, last));
  s.blanks_skipped = s.at_start && bit_at(blank_outside, last);
  const bool outside_at_end = bit_at(outside, last);
  s.after_cr = outside_at_end && bit_at(cr, last);
  s.after_lf = outside_at_end && bit_at(lf, last);
  s.line_end = outside_at_end && bit_at(live, last);
  return true;
}

/// Takes `n` bytes (1 to 64) at `p` by the full rules, up to a Ctrl-Z when
/// it ends the file.
template <class V>
inline FieldScan::Step take_block(FieldScanState& s, const std::uint8_t* p, unsigned n, bool ctrl_z_ends) {
  const Masks m = masks_of<V>(p);
  if (ctrl_z_ends) {
    if (const std::uint64_t ctrl_z = m.ctrl_z & first_bytes(n); ctrl_z != 0) {
      const auto before = static_cast<unsigned>(std::countr_zero(ctrl_z));
      if (before != 0 && !take_exactly(s, m, before)) return FieldScan::Step::TooLong;
      return FieldScan::Step::Ended;
    }
  }
  return take_exactly(s, m, n) ? FieldScan::Step::Going : FieldScan::Step::TooLong;
}

}  // namespace tolmar::TOLMAR_SCAN_UNIT
