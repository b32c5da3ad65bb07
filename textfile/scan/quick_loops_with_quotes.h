#pragma once
// The quick loops of the field count over blocks that hold quotes, each
// written once over a vector type `V` as those over blocks without quotes
// are (quick_loops_without_quotes.h); what none of them takes, the full
// rules take (full_rules.h).
//
// take_blocks_whose_quotes_open_no_field
//   takes: an end in each; no Ctrl-Z or LF but after a CR; no quote at a field start
//   needs: as take_blocks_without_quotes; whether the first block begins at a field's start
//   stops: a quote at a field's start; a block without an end
// take_blocks_of_adjoining_quoted_fields
//   takes: quoted fields right after the end before them; an end or closing quote in each; no Ctrl-Z;
//          no end after a blank or LF
//   needs: inside quotes or not; whether the byte before is an end or closing quote
//   stops: a quote that opens elsewhere; a block without either
// take_blocks_of_paired_quotes
//   takes: every quote opens or closes a field; an end or closing quote in each; no Ctrl-Z or LF but after a CR
//   needs: inside quotes or not; at a field's start; after a closing quote
//   stops: a quote that opens no field; a block without either
// take_blocks_with_quotes_on_crlf_lines
//   takes: a quote in each; no NUL, Ctrl-Z, or LF but after a CR
//   needs: all but the line-end ones, which follow from the byte before
//   stops: a block with one of those, or without a quote; too long
//
// "An end" is a comma or a CR outside quotes. After the loop whose quotes
// open no field the carries are worked out as after the loop over blocks
// without quotes (settle_after_blocks_without_quotes); the loops that count
// quoted fields at their closing quote work them out again from their last
// block, by the full rules (settle_after_blocks_with_quotes).

#include "textfile/scan/full_rules.h"

namespace tolmar::TOLMAR_SCAN_UNIT {

/// The blocks that the loop over blocks without quotes would take but for
/// quotes, where no quote comes at a field's start: every block with a
/// comma or a CR, no Ctrl-Z and no LF but right after a CR. A field begins
/// after the blanks (and the LFs taken with a CR) that follow an end;
/// `at_start` tells whether the first block begins there. Gives where it
/// stopped, and in `last_ends` the last block it took.
template <class V>
[[gnu::noinline]] inline const std::uint8_t* take_blocks_whose_quotes_open_no_field(const std::uint8_t* p,
                                                                                    const std::uint8_t* end,
                                                                                    std::uint8_t ctrl_z, bool at_start,
                                                                                    std::uint64_t& fields,
                                                                                    const std::uint8_t*& last_ends) {
  std::uint64_t count = fields;
  std::uint64_t starts = at_start ? kAllBytes : 0;  // whether the block begins at a field's start
  const std::uint8_t* last = nullptr;
  for (; end - p >= 64; p += 64) {
    const V bytes = V::at(p);
    const auto lf = bytes == kLf;
    if (!((bytes == ctrl_z) | lf.unless(V::at(p - 1) == kCr)).none()) break;
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    if (ends == 0) break;
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();
    // The field starts from the ends, and from the block's first byte on
    // when it begins at one: the two never share a run of blanks.
    const std::uint64_t field_starts = run_from(follows(ends, 0), blank) | (run_from(1, blank) & starts);
    if (((bytes == kQuote).bits() & field_starts) != 0) break;
    count += count_of(ends);
    starts = all_if_last(ends | (field_starts & blank));
    last = p;
  }
  fields = count;
  last_ends = last;
  return p;
}

/// Where a loop over blocks with quotes stands at the start of a block:
/// the carries it keeps.
struct QuoteCarries {
  std::uint32_t begun;
  bool in_quotes;
  bool after_quotes;
  bool at_start;
};

/// The full carries at the start of a block, from those a loop over blocks
/// with quotes keeps and the byte before the block: a CR or an LF outside
/// quotes there ended a field or was taken with the CR that did.
inline FieldScanState carries_before(const QuoteCarries& kept, const std::uint8_t* block) {
  FieldScanState s;
  s.begun = kept.begun;
  s.in_quotes = kept.in_quotes;
  s.after_quotes = kept.after_quotes;
  s.at_start = kept.at_start;
  const std::uint8_t byte = block[-1];
  s.blanks_skipped = s.at_start && byte == kBlank;
  s.after_cr = !s.in_quotes && byte == kCr;
  s.after_lf = !s.in_quotes && byte == kLf;
  s.line_end = s.after_cr || s.after_lf;
  return s;
}

/// The carries before `block`, a block outside quotes, from the bytes
/// before it back to `from`, where `entry` held: the last byte but blanks
/// and the LFs taken with a CR is an end, after which a field begins, or a
/// closing quote, or a byte of a field still open. Every CR there ended a
/// field; the byte before `from` is readable.
inline QuoteCarries carries_outside_quotes(const std::uint8_t* from, const std::uint8_t* block,
                                           const FieldScanState& entry) {
  for (const std::uint8_t* at = block; at != from;) {
    const std::uint8_t byte = *--at;
    if (byte == kBlank || (byte == kLf && at[-1] == kCr)) continue;
    if (byte == kQuote) return {0, false, true, false};
    return {0, false, false, byte == kComma || byte == kCr};
  }
  return {0, false, entry.after_quotes, entry.at_start};
}

/// The state after a loop over blocks with quotes that took the blocks
/// from `from` up to `p`, each with an end or a closing quote, and counted
/// `fields` with every quoted field at its closing quote; `quoted` is all
/// ones where the blocks end inside quotes. The full rules are worked on
/// the last block, from the carries before it: inside quotes where an odd
/// number of quotes in it leaves the blocks outside, or an even number
/// inside; else as the bytes before it leave them.
template <class V>
inline void settle_after_blocks_with_quotes(FieldScanState& state, const std::uint8_t* from, const std::uint8_t* p,
                                            std::uint64_t quoted, std::uint64_t fields) {
  if (p == from) return;
  const std::uint8_t* const last = p - 64;
  const Masks masks = masks_of<V>(last);
  const bool odd_quotes = (count_of(masks.quote) & 1U) != 0;
  const QuoteCarries carries =
      (quoted != 0) != odd_quotes ? QuoteCarries{0, true, false, false} : carries_outside_quotes(from, last, state);
  FieldScanState after = carries_before(carries, last);
  take_exactly(after, masks, 64);
  // A quoted field still open after its quote is counted by what follows.
  after.fields = fields - (after.after_quotes ? 1U : 0U);
  state = after;
}

/// The blocks with quotes in which every quote opens or closes a quoted
/// field, with an end or a closing quote in each, no Ctrl-Z and no LF but
/// right after a CR. The quoted fields are then the runs from the odd to
/// the even quotes; that holds when every opening quote so found is at a
/// field's start, as found from the ends and closing quotes outside them,
/// since the first quote that does not open a field where it should shows
/// there. Gives where it stopped.
template <class V>
[[gnu::noinline]] inline const std::uint8_t* take_blocks_of_paired_quotes(FieldScanState& state, const std::uint8_t* p,
                                                                          const std::uint8_t* end,
                                                                          std::uint8_t ctrl_z) {
  // A quoted field counts at its closing quote here, and an end that
  // follows it through blanks does not count again; a quoted field the
  // carries leave open after its quote counts the same way.
  std::uint64_t fields = state.fields + (state.after_quotes ? 1U : 0U);
  // The carries: all ones inside quotes, else none; and 0 or 1 for a field
  // to begin at the block's first byte, and for that after a closing quote.
  std::uint64_t quoted = state.in_quotes ? kAllBytes : 0;
  std::uint64_t starts = state.at_start || state.after_quotes ? 1U : 0U;
  std::uint64_t after_quotes = state.after_quotes ? 1U : 0U;
  const std::uint8_t* const from = p;
  const std::uint8_t* const stop = p + (end - p) / 64 * 64;
  for (; p != stop; p += 64) {
    const V bytes = V::at(p);
    const auto lf = bytes == kLf;
    if (!((bytes == ctrl_z) | lf.unless(V::at(p - 1) == kCr)).none()) break;
    const std::uint64_t quotes = (bytes == kQuote).bits();
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();
    const std::uint64_t odd = V::prefix_xor(quotes) ^ quoted;
    const std::uint64_t inside = odd | quotes;
    const std::uint64_t closers = quotes & ~odd;
    const std::uint64_t ended = ends & ~inside;
    const std::uint64_t blank_outside = blank & ~inside;
    const std::uint64_t bounds = ended | closers;
    const std::uint64_t runs = run_from(follows(bounds, starts), blank_outside);
    if ((quotes & odd & ~runs) != 0 || bounds == 0) break;
    // The ends after closing quotes are looked for only where an end
    // follows blanks.
    std::uint64_t ends_after_quotes = 0;
    if ((ended & runs) != 0) ends_after_quotes = ended & run_from(follows(closers, after_quotes), blank_outside);
    fields += count_of(bounds) - count_of(ends_after_quotes);
    // The carries follow from the last byte but blanks: after an end or a
    // closing quote a field begins, and inside quotes none.
    const auto blanks_at_end = static_cast<unsigned>(std::countl_zero(~blank_outside));
    quoted = all_if_last(odd);
    starts = last_bit(bounds << blanks_at_end);
    after_quotes = last_bit(closers << blanks_at_end);
  }
  settle_after_blocks_with_quotes<V>(state, from, p, quoted, fields);
  return p;
}

/// The blocks with quotes whose quoted fields open right after the byte
/// that ended the field before them (a comma, a CR or a closing quote),
/// with an end or a closing quote in each block, no Ctrl-Z, and no end
/// right after a blank or an LF. Every CR ends a field then, and no blanks
/// need following: a quoted field ends at its closing quote, together with
/// an end right after it, or else where the next field begins. The quoted
/// fields are the runs from the odd to the even quotes, as where quotes
/// pair; the first quote that is no opening one where the odd ones say it
/// is shows as an opening quote in a wrong place. Gives where it stopped.
template <class V>
[[gnu::noinline]] inline const std::uint8_t* take_blocks_of_adjoining_quoted_fields(FieldScanState& state,
                                                                                    const std::uint8_t* p,
                                                                                    const std::uint8_t* end,
                                                                                    std::uint8_t ctrl_z) {
  const std::uint8_t* const from = p;
  // A quoted field counts at its closing quote here, as in the loop over
  // paired quotes.
  std::uint64_t fields = state.fields + (state.after_quotes ? 1U : 0U);
  // The carries: all ones inside quotes, else none; 1 where a quote at the
  // block's first byte opens a field, and where the byte before the block
  // is a closing quote.
  std::uint64_t quoted = state.in_quotes ? kAllBytes : 0;
  const std::uint8_t byte_before = p[-1];
  std::uint64_t closed = state.after_quotes && byte_before == kQuote ? 1U : 0U;
  std::uint64_t opens = !state.in_quotes && (byte_before == kComma || byte_before == kCr || closed != 0) ? 1U : 0U;
  const std::uint8_t* const stop = p + (end - p) / 64 * 64;
  for (; p != stop; p += 64) {
    const V bytes = V::at(p);
    const V before = V::at(p - 1);
    const auto ends = (bytes == kComma) | (bytes == kCr);
    if (!((bytes == ctrl_z) | (ends & ((before == kBlank) | (before == kLf)))).none()) break;
    const std::uint64_t quotes = (bytes == kQuote).bits();
    const std::uint64_t odd = V::prefix_xor(quotes) ^ quoted;
    const std::uint64_t outside = ~(odd | quotes);
    const std::uint64_t closers = quotes & ~odd;
    const std::uint64_t ended = ends.bits() & outside;
    const std::uint64_t bounds = ended | closers;  // a quote right after one opens a field
    if ((quotes & odd & ~follows(bounds, opens)) != 0 || bounds == 0) break;
    fields += count_of(bounds ^ (ended & follows(closers, closed)));
    quoted = all_if_last(odd);
    opens = last_bit(bounds);
    closed = last_bit(closers);
  }
  settle_after_blocks_with_quotes<V>(state, from, p, quoted, fields);
  return p;
}

/// The blocks with quotes but no NUL, no Ctrl-Z and no LF but right after
/// a CR: the full rules from fewer masks and carries. Every CR outside
/// quotes ends a field here, and every LF there is taken with the CR before
/// it, so the LFs are met as blanks are: passed over at a field's start.
/// Gives where it stopped; `too_long` when a field grew too long.
template <class V>
inline const std::uint8_t* take_blocks_with_quotes_on_crlf_lines(FieldScanState& state, const std::uint8_t* p,
                                                                 const std::uint8_t* end, std::uint8_t ctrl_z,
                                                                 bool& too_long) {
  std::uint64_t fields = state.fields;
  std::uint32_t begun = state.begun;
  bool in_quotes = state.in_quotes;
  bool after_quotes = state.after_quotes;
  bool at_start = state.at_start;
  const std::uint8_t* last = nullptr;
  for (; end - p >= 64; p += 64) {
    const V bytes = V::at(p);
    const auto lf = bytes == kLf;
    if (!((bytes == kNul) | (bytes == ctrl_z) | lf.unless(V::at(p - 1) == kCr)).none()) break;
    std::uint64_t quotes = (bytes == kQuote).bits();
    if (quotes == 0) break;
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();

    std::uint64_t seeds = follows(ends, at_start || after_quotes);
    if (!in_quotes && !after_quotes) {
      const std::uint64_t start_run = run_from(seeds, blank);
      if ((quotes & start_run) == 0) {
        // No quoted field begins in the block: its quotes are bytes like
        // any other, and it is taken as a block without quotes is.
        fields += count_of(ends);
        const std::uint64_t kept = ~(ends | (start_run & blank));
        if (!follow_field_length(begun, kept, ends)) {
          too_long = true;
          break;
        }
        at_start = bit_at(ends, 63) || bit_at(start_run & blank, 63);
        last = p;
        continue;
      }
    }
    std::uint64_t inside = 0;
    std::uint64_t openers = 0;
    std::uint64_t closers = 0;
    bool open_at_end = in_quotes;
    // Most often every quote of such a block opens or closes a quoted
    // field: the fields are then the runs between the odd and the even
    // quotes. That holds when every opening quote so found is at a field's
    // start, as found from the ends and closing quotes outside them; the
    // first quote that does not open a field where it should shows there.
    {
      const std::uint64_t odd = V::prefix_xor(quotes) ^ (in_quotes ? kAllBytes : 0);
      const std::uint64_t opening = quotes & odd;
      const std::uint64_t closing = quotes & ~odd;
      const std::uint64_t quoted = odd | closing;
      const std::uint64_t blank_outside = blank & ~quoted;
      const std::uint64_t starts = follows((ends & ~quoted) | closing, !in_quotes && (at_start || after_quotes));
      if ((opening & ~run_from(starts, blank_outside)) == 0) {
        inside = quoted;
        openers = opening;
        closers = closing;
        open_at_end = bit_at(odd, 63);
        quotes = 0;
      }
    }
    if (quotes != 0 && in_quotes) {
      close_open_quotes(quotes, seeds, closers, inside);
      open_at_end = false;
    }
    if (take_quoted_fields_one_by_one(quotes, blank, seeds, kAllBytes, openers, closers, inside)) open_at_end = true;
    const std::uint64_t outside = ~inside;
    const std::uint64_t ended = ends & outside;
    const std::uint64_t blank_outside = blank & outside;
    const std::uint64_t after_quote_run = run_from(follows(closers, after_quotes), blank_outside);
    fields += count_of(ended) + count_of(after_quote_run & ~blank_outside & ~ends);
    const std::uint64_t start_run = run_from(follows(ended, at_start), blank_outside);

    const std::uint64_t kept = ~(((ends | ((start_run | after_quote_run) & blank)) & outside) | openers | closers);
    const std::uint64_t bounds = ended | closers;
    if (!follow_field_length(begun, kept, bounds)) {
      too_long = true;
      break;
    }
    in_quotes = open_at_end;
    after_quotes = !open_at_end && (bit_at(closers, 63) || bit_at(after_quote_run & blank_outside, 63));
    at_start = !open_at_end && (bit_at(ended, 63) || bit_at(start_run & blank_outside, 63));
    last = p;
  }
  if (last != nullptr) {
    state.fields = fields;
    state.begun = begun;
    state.in_quotes = in_quotes;
    state.after_quotes = after_quotes;
    state.at_start = at_start;
    // The last byte: a blank before a field, or a CR or LF outside quotes,
    // which ended a field or was taken with the CR that did.
    const std::uint8_t byte = last[63];
    state.blanks_skipped = at_start && byte == kBlank;
    state.after_cr = !in_quotes && byte == kCr;
    state.after_lf = !in_quotes && byte == kLf;
    state.line_end = state.after_cr || state.after_lf;
  }
  return p;
}

}  // namespace tolmar::TOLMAR_SCAN_UNIT
