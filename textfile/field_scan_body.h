// The field count of field_scan.h, compiled once for each instruction set it
// may run on (see field_scan.cc): AVX2, else SSE2, else a byte at a time.
//
// A block of 64 bytes becomes bit masks, one bit a byte, of the bytes that
// mean something to a field: comma, CR, LF, double quote, blank, NUL and
// Ctrl-Z. What the rules make of them is worked out on the masks with carries
// from block to block:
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
// Most blocks of a log hold no double quote, no Ctrl-Z and no LF but the one
// after a CR. For those the count is the number of commas and CRs, and the
// carries can be worked out later from the last such block alone, when a
// block that needs them comes or the bytes run out. Other kinds of block
// have quicker ways too: a block inside a long field or a quoted field adds
// its bytes to the field's length; a block whose quotes open no field is
// counted as a plain one; a block whose quotes all open or close quoted
// fields finds them from the parity of the quotes, and needs no blanks
// followed where each quoted field opens right after the byte that ended
// the field before it and no end comes right after a blank. Each kind has
// a loop of its own, left at the first block of another kind; what none of
// them takes, the full rules take, one quoted field at a time.

#include <bit>

#include "textfile/bytes.h"
#include "textfile/field_scan.h"
#include "textfile/text_file.h"

#if defined(__AVX2__) || defined(__PCLMUL__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// FIELD_SCAN_BYTES_ONLY asks for the loop a byte at a time whatever the
// processor has, as where it has no vectors.
#if (defined(__AVX2__) || defined(__SSE2__)) && !defined(FIELD_SCAN_BYTES_ONLY)
#define FIELD_SCAN_VECTORS 1
#else
#define FIELD_SCAN_VECTORS 0
#endif

namespace tolmar {
namespace FIELD_SCAN_SET {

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

#if defined(__AVX2__)
inline std::uint64_t bits_of(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}
#endif

#if FIELD_SCAN_VECTORS
/// 64 bytes in vector registers, and bytewise tests on them: each byte of a
/// test is FFh where it holds, 00h where not.
struct Bytes64 {
#if defined(__AVX2__)
  __m256i low;
  __m256i high;

  static Bytes64 at(const std::uint8_t* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  }
  [[nodiscard]] Bytes64 operator==(std::uint8_t byte) const {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    return {_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted)};
  }
  [[nodiscard]] Bytes64 operator|(const Bytes64& other) const {
    return {_mm256_or_si256(low, other.low), _mm256_or_si256(high, other.high)};
  }
  [[nodiscard]] Bytes64 operator&(const Bytes64& other) const {
    return {_mm256_and_si256(low, other.low), _mm256_and_si256(high, other.high)};
  }
  /// These tests, where `other` does not hold.
  [[nodiscard]] Bytes64 unless(const Bytes64& other) const {
    return {_mm256_andnot_si256(other.low, low), _mm256_andnot_si256(other.high, high)};
  }
  [[nodiscard]] bool none() const {
    const __m256i both = _mm256_or_si256(low, high);
    return _mm256_testz_si256(both, both) != 0;
  }
  [[nodiscard]] std::uint64_t bits() const { return bits_of(low, high); }
#else
  __m128i part[4];

  static Bytes64 at(const std::uint8_t* p) {
    return {{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))}};
  }
  [[nodiscard]] Bytes64 operator==(std::uint8_t byte) const {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    return {{_mm_cmpeq_epi8(part[0], wanted), _mm_cmpeq_epi8(part[1], wanted), _mm_cmpeq_epi8(part[2], wanted),
             _mm_cmpeq_epi8(part[3], wanted)}};
  }
  [[nodiscard]] Bytes64 operator|(const Bytes64& other) const {
    return {{_mm_or_si128(part[0], other.part[0]), _mm_or_si128(part[1], other.part[1]),
             _mm_or_si128(part[2], other.part[2]), _mm_or_si128(part[3], other.part[3])}};
  }
  [[nodiscard]] Bytes64 operator&(const Bytes64& other) const {
    return {{_mm_and_si128(part[0], other.part[0]), _mm_and_si128(part[1], other.part[1]),
             _mm_and_si128(part[2], other.part[2]), _mm_and_si128(part[3], other.part[3])}};
  }
  [[nodiscard]] Bytes64 unless(const Bytes64& other) const {
    return {{_mm_andnot_si128(other.part[0], part[0]), _mm_andnot_si128(other.part[1], part[1]),
             _mm_andnot_si128(other.part[2], part[2]), _mm_andnot_si128(other.part[3], part[3])}};
  }
  [[nodiscard]] bool none() const {
    const __m128i all = _mm_or_si128(_mm_or_si128(part[0], part[1]), _mm_or_si128(part[2], part[3]));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())) == 0xFFFF;
  }
  [[nodiscard]] std::uint64_t bits() const {
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(part[i]))) << (16 * i);
    }
    return bits;
  }
#endif
};

/// The masks of the 64 bytes at `p`.
inline Masks masks_of(const std::uint8_t* p) {
  const Bytes64 bytes = Bytes64::at(p);
  return Masks{(bytes == kComma).bits(), (bytes == kCr).bits(),    (bytes == kLf).bits(),
               (bytes == kQuote).bits(), (bytes == kBlank).bits(), (bytes == kNul).bits(),
               (bytes == kCtrlZ).bits()};
}
#else
inline Masks masks_of(const std::uint8_t* p) {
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
}
#endif

inline unsigned count_of(std::uint64_t bits) { return static_cast<unsigned>(std::popcount(bits)); }
/// Each bit the parity of the bits up to and with it.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
#if defined(__PCLMUL__) && FIELD_SCAN_VECTORS
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0)));
#else
  for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
#endif
}
inline std::uint64_t lowest(std::uint64_t bits) { return bits & (~bits + 1); }
/// The bits up to and with the one bit of `bit`.
inline std::uint64_t through(std::uint64_t bit) { return bit | (bit - 1); }
inline bool bit_at(std::uint64_t bits, unsigned at) { return ((bits >> at) & 1U) != 0; }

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
  const unsigned highest = 63U - static_cast<unsigned>(std::countl_zero(bounds));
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
  seeds = (seeds & ~inside) | close << 1;
}

/// Takes the quoted fields of a block one at a time: a quote where a field
/// may begin (`seeds`, carried through the blanks after them) opens one, and
/// the next quote closes it. Marks the quotes that open and close and the
/// bytes inside (of `valid`); true when the block ends inside quotes.
inline bool take_quoted_fields(std::uint64_t quotes, std::uint64_t blank, std::uint64_t seeds, std::uint64_t valid,
                               std::uint64_t& openers, std::uint64_t& closers, std::uint64_t& inside) {
  for (;;) {
    const std::uint64_t opening = quotes & ((blank + seeds) ^ blank);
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
    seeds = (seeds & ~through(close)) | close << 1;
  }
}

/// Takes the first `n` bytes (1 to 64) of a block by the full rules; false
/// when a field grows too long.
inline bool take_exactly(FieldScanState& s, const Masks& m, unsigned n) {
  const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const unsigned last = n - 1;
  const std::uint64_t comma = m.comma & valid;
  const std::uint64_t cr = m.cr & valid;
  const std::uint64_t lf = m.lf & valid;
  const std::uint64_t blank = m.blank & valid;

  // Runs of CR and LF. A link is a CR right after an LF or an LF right after
  // a CR: it means what the byte before it meant. The CRs that are no link
  // end a field, and the links after them are live.
  const std::uint64_t cr_before = cr << 1 | (s.after_cr ? 1U : 0U);
  const std::uint64_t lf_before = lf << 1 | (s.after_lf ? 1U : 0U);
  const std::uint64_t link = (lf & cr_before) | (cr & lf_before);
  const std::uint64_t cr_ends = cr & ~link;
  const std::uint64_t live = cr_ends | (((link + (cr_ends << 1 | (s.line_end ? 1U : 0U))) ^ link) & link);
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
  std::uint64_t seeds = starts_after << 1 | (s.at_start || s.after_quotes ? 1U : 0U);
  if (in_quotes) {
    if (quotes == 0) {
      inside = valid;
    } else {
      close_open_quotes(quotes, seeds, closers, inside);
      in_quotes = false;
    }
  }
  if (!in_quotes && take_quoted_fields(quotes, blank, seeds, valid, openers, closers, inside)) in_quotes = true;
  const std::uint64_t outside = valid & ~inside;
  const std::uint64_t ended = field_ends & outside;
  const std::uint64_t blank_outside = blank & outside;

  // After a closing quote: blanks, then the byte that ends the field or the
  // byte that begins the next one.
  const std::uint64_t after_close = closers << 1 | (s.after_quotes ? 1U : 0U);
  const std::uint64_t after_quotes = (blank_outside + after_close) ^ blank_outside;
  const std::uint64_t next_after_close = after_quotes & ~blank_outside & valid;
  s.fields += count_of(ended) + count_of(next_after_close & ~field_ends);

  // The starts of unquoted fields: blanks after a field's end.
  const std::uint64_t start_seeds = (starts_after & outside) << 1 | (s.at_start ? 1U : 0U);
  const std::uint64_t before_field = (blank_outside + start_seeds) ^ blank_outside;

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

/// Works out the carries after a block that the quick count took: one with
/// a comma or a CR, no quote at a field's start, no Ctrl-Z, and no LF but
/// right after a CR, taken while no quote was open or just closed and the
/// last byte was no CR or LF that the rules dropped.
inline void settle_after(FieldScanState& s, const std::uint8_t* block) {
#if FIELD_SCAN_VECTORS
  const Bytes64 bytes = Bytes64::at(block);
  const std::uint64_t starts_after = ((bytes == kComma) | (bytes == kCr) | (bytes == kLf)).bits();
  const std::uint64_t blank = (bytes == kBlank).bits();
  const std::uint64_t nul = (bytes == kNul).bits();
#else
  const Masks m = masks_of(block);
  const std::uint64_t starts_after = m.comma | m.cr | m.lf;
  const std::uint64_t blank = m.blank;
  const std::uint64_t nul = m.nul;
#endif
  // Every comma, CR and LF of the block ends a field or is taken with a CR
  // that does; the bytes after the last of them begin the next field.
  const unsigned highest = 63U - static_cast<unsigned>(std::countl_zero(starts_after));
  const std::uint64_t later = highest == 63 ? 0 : ~std::uint64_t{0} << (highest + 1);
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

/// Takes `n` bytes (1 to 64) at `p` by the full rules, up to a Ctrl-Z when
/// it ends the file.
inline FieldScan::Step take_block(FieldScanState& s, const std::uint8_t* p, unsigned n, bool ctrl_z_ends) {
  const Masks m = masks_of(p);
  if (ctrl_z_ends) {
    const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    if (const std::uint64_t ctrl_z = m.ctrl_z & valid; ctrl_z != 0) {
      const auto before = static_cast<unsigned>(std::countr_zero(ctrl_z));
      if (before != 0 && !take_exactly(s, m, before)) return FieldScan::Step::TooLong;
      return FieldScan::Step::Ended;
    }
  }
  return take_exactly(s, m, n) ? FieldScan::Step::Going : FieldScan::Step::TooLong;
}

#if FIELD_SCAN_VECTORS

/// Blocks without an end in them that the quick count takes in its stride,
/// so that runs of NUL bytes or long fields between its blocks do not stop
/// it; their carries are worked out afterwards, by the full rules.
inline constexpr unsigned kQuickGap = 4;

/// The blocks of a piece of the file that the quick count takes: none with
/// a quote, a Ctrl-Z that ends the file (`ctrl_z` is the byte looked for as
/// one), or an LF but right after a CR, and no more than `kQuickGap` in a
/// row without a comma or a CR. Gives where it stopped, and in `last_ends`
/// the last block it took with a comma or a CR, if any. The byte before `p`
/// must be readable.
inline const std::uint8_t* take_quickly(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t ctrl_z,
                                        std::uint64_t& fields, const std::uint8_t*& last_ends) {
  std::uint64_t count = fields;
  const std::uint8_t* last = nullptr;
  unsigned gap = 0;
  for (; end - p >= 64; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    const Bytes64 after_cr = Bytes64::at(p - 1) == kCr;
    const Bytes64 other = (bytes == kQuote) | (bytes == ctrl_z) | (bytes == kLf).unless(after_cr);
    if (!other.none()) break;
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

/// The blocks that the quick count would take but for quotes, where no
/// quote comes at a field's start: every block with a comma or a CR, no
/// Ctrl-Z and no LF but right after a CR. A field begins after the blanks
/// (and the LFs taken with a CR) that follow an end; `at_start` tells
/// whether the first block begins there. Gives where it stopped, and in
/// `last_ends` the last block it took.
[[gnu::noinline]] inline const std::uint8_t* take_plain_quotes(const std::uint8_t* p, const std::uint8_t* end,
                                                               std::uint8_t ctrl_z, bool at_start, std::uint64_t& fields,
                                                               const std::uint8_t*& last_ends) {
  std::uint64_t count = fields;
  std::uint64_t starts = at_start ? ~std::uint64_t{0} : 0;  // whether the block begins at a field's start
  const std::uint8_t* last = nullptr;
  for (; end - p >= 64; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    const Bytes64 lf = bytes == kLf;
    if (!((bytes == ctrl_z) | lf.unless(Bytes64::at(p - 1) == kCr)).none()) break;
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    if (ends == 0) break;
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();
    // The field starts from the ends, and from the block's first byte on
    // when it begins at one: the two never share a run of blanks.
    const std::uint64_t field_starts = ((blank + (ends << 1)) ^ blank) | (((blank + 1) ^ blank) & starts);
    if (((bytes == kQuote).bits() & field_starts) != 0) break;
    count += count_of(ends);
    starts = std::uint64_t{0} - ((ends | (field_starts & blank)) >> 63);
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
inline void settle_after_quotes(FieldScanState& state, const std::uint8_t* from, const std::uint8_t* p,
                                std::uint64_t quoted, std::uint64_t fields) {
  if (p == from) return;
  const std::uint8_t* const last = p - 64;
  const Masks masks = masks_of(last);
  const bool odd_quotes = (count_of(masks.quote) & 1U) != 0;
  const QuoteCarries carries = (quoted != 0) != odd_quotes ? QuoteCarries{0, true, false, false}
                                                           : carries_outside_quotes(from, last, state);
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
/// there. The carries are worked out again from the last block, by the full
/// rules. Gives where it stopped.
[[gnu::noinline]] inline const std::uint8_t* take_paired_quotes(FieldScanState& state, const std::uint8_t* p,
                                                                const std::uint8_t* end, std::uint8_t ctrl_z) {
  // A quoted field counts at its closing quote here, and an end that
  // follows it through blanks does not count again; a quoted field the
  // carries leave open after its quote counts the same way.
  std::uint64_t fields = state.fields + (state.after_quotes ? 1U : 0U);
  // The carries: all ones inside quotes, else none; and 0 or 1 for a field
  // to begin at the block's first byte, and for that after a closing quote.
  std::uint64_t quoted = state.in_quotes ? ~std::uint64_t{0} : 0;
  std::uint64_t starts = state.at_start || state.after_quotes ? 1U : 0U;
  std::uint64_t after_quotes = state.after_quotes ? 1U : 0U;
  const std::uint8_t* const from = p;
  const std::uint8_t* const stop = p + (end - p) / 64 * 64;
  for (; p != stop; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    const Bytes64 lf = bytes == kLf;
    if (!((bytes == ctrl_z) | lf.unless(Bytes64::at(p - 1) == kCr)).none()) break;
    const std::uint64_t quotes = (bytes == kQuote).bits();
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();
    const std::uint64_t odd = prefix_xor(quotes) ^ quoted;
    const std::uint64_t inside = odd | quotes;
    const std::uint64_t closers = quotes & ~odd;
    const std::uint64_t ended = ends & ~inside;
    const std::uint64_t blank_outside = blank & ~inside;
    const std::uint64_t bounds = ended | closers;
    const std::uint64_t runs = (blank_outside + (bounds << 1 | starts)) ^ blank_outside;
    if ((quotes & odd & ~runs) != 0 || bounds == 0) break;
    // The ends after closing quotes are looked for only where an end
    // follows blanks.
    std::uint64_t ends_after_quotes = 0;
    if ((ended & runs) != 0) {
      ends_after_quotes = ended & ((blank_outside + (closers << 1 | after_quotes)) ^ blank_outside);
    }
    fields += count_of(bounds) - count_of(ends_after_quotes);
    // The carries follow from the last byte but blanks: after an end or a
    // closing quote a field begins, and inside quotes none.
    const auto lead = static_cast<unsigned>(std::countl_zero(~blank_outside));
    quoted = static_cast<std::uint64_t>(static_cast<std::int64_t>(odd) >> 63);
    starts = (bounds << lead) >> 63;
    after_quotes = (closers << lead) >> 63;
  }
  settle_after_quotes(state, from, p, quoted, fields);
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
/// is shows as an opening quote in a wrong place. The carries are worked
/// out again from the last block, by the full rules. Gives where it
/// stopped.
[[gnu::noinline]] inline const std::uint8_t* take_adjoining_quotes(FieldScanState& state, const std::uint8_t* p,
                                                                   const std::uint8_t* end, std::uint8_t ctrl_z) {
  const std::uint8_t* const from = p;
  // A quoted field counts at its closing quote here, as in the loop over
  // paired quotes.
  std::uint64_t fields = state.fields + (state.after_quotes ? 1U : 0U);
  // The carries: all ones inside quotes, else none; 1 where a quote at the
  // block's first byte opens a field, and where the byte before the block
  // is a closing quote.
  std::uint64_t quoted = state.in_quotes ? ~std::uint64_t{0} : 0;
  const std::uint8_t byte_before = p[-1];
  std::uint64_t closed = state.after_quotes && byte_before == kQuote ? 1U : 0U;
  std::uint64_t opens = !state.in_quotes && (byte_before == kComma || byte_before == kCr || closed != 0) ? 1U : 0U;
  const std::uint8_t* const stop = p + (end - p) / 64 * 64;
  for (; p != stop; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    const Bytes64 before = Bytes64::at(p - 1);
    const Bytes64 ends = (bytes == kComma) | (bytes == kCr);
    if (!((bytes == ctrl_z) | (ends & ((before == kBlank) | (before == kLf)))).none()) break;
    const std::uint64_t quotes = (bytes == kQuote).bits();
    const std::uint64_t odd = prefix_xor(quotes) ^ quoted;
    const std::uint64_t outside = ~(odd | quotes);
    const std::uint64_t closers = quotes & ~odd;
    const std::uint64_t ended = ends.bits() & outside;
    const std::uint64_t bounds = ended | closers;  // a quote right after one opens a field
    if ((quotes & odd & ~(bounds << 1 | opens)) != 0 || bounds == 0) break;
    fields += count_of(bounds ^ (ended & (closers << 1 | closed)));
    quoted = static_cast<std::uint64_t>(static_cast<std::int64_t>(odd) >> 63);
    opens = bounds >> 63;
    closed = closers >> 63;
  }
  settle_after_quotes(state, from, p, quoted, fields);
  return p;
}

/// The blocks in which `stops` finds nothing, inside a field that goes on
/// over them: all their bytes are kept but NUL. Gives where it stopped.
template <class Stops>
inline const std::uint8_t* take_kept_blocks(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                            const Stops& stops) {
  std::uint32_t begun = s.begun;
  for (; end - p >= 64 && begun <= kMaxFieldLength; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    if (!stops(bytes).none()) break;
    begun += 64 - count_of((bytes == kNul).bits());
  }
  s.begun = begun;
  return p;
}

/// The blocks that lie inside a field that goes on over them, outside
/// quotes: none with a comma, CR, LF, quote or Ctrl-Z.
inline const std::uint8_t* take_field_bytes(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                            std::uint8_t ctrl_z) {
  return take_kept_blocks(s, p, end, [ctrl_z](const Bytes64& bytes) {
    return (bytes == kComma) | (bytes == kCr) | (bytes == kLf) | (bytes == kQuote) | (bytes == ctrl_z);
  });
}

/// The blocks that lie inside a quoted field: none with a quote or a
/// Ctrl-Z.
inline const std::uint8_t* take_quoted_bytes(FieldScanState& s, const std::uint8_t* p, const std::uint8_t* end,
                                             std::uint8_t ctrl_z) {
  return take_kept_blocks(s, p, end,
                          [ctrl_z](const Bytes64& bytes) { return (bytes == kQuote) | (bytes == ctrl_z); });
}

/// The blocks with quotes but no NUL, no Ctrl-Z and no LF but right after
/// a CR: take_exactly's rules from fewer masks and carries. Every CR outside
/// quotes ends a field here, and every LF there is taken with the CR before
/// it, so the LFs are met as blanks are: passed over at a field's start.
/// Gives where it stopped; `too_long` when a field grew too long.
inline const std::uint8_t* take_quotes(FieldScanState& state, const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint8_t ctrl_z, bool& too_long) {
  std::uint64_t fields = state.fields;
  std::uint32_t begun = state.begun;
  bool in_quotes = state.in_quotes;
  bool after_quotes = state.after_quotes;
  bool at_start = state.at_start;
  const std::uint8_t* last = nullptr;
  for (; end - p >= 64; p += 64) {
    const Bytes64 bytes = Bytes64::at(p);
    const Bytes64 lf = bytes == kLf;
    const Bytes64 other = (bytes == kNul) | (bytes == ctrl_z) | lf.unless(Bytes64::at(p - 1) == kCr);
    if (!other.none()) break;
    std::uint64_t quotes = (bytes == kQuote).bits();
    if (quotes == 0) break;
    const std::uint64_t ends = ((bytes == kComma) | (bytes == kCr)).bits();
    const std::uint64_t blank = ((bytes == kBlank) | lf).bits();

    std::uint64_t seeds = ends << 1 | (at_start || after_quotes ? 1U : 0U);
    if (!in_quotes && !after_quotes) {
      const std::uint64_t start_run = (blank + seeds) ^ blank;
      if ((quotes & start_run) == 0) {
        // No quoted field begins in the block: its quotes are bytes like
        // any other, and it is taken as the quick count takes a block.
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
      const std::uint64_t odd = prefix_xor(quotes) ^ (in_quotes ? ~std::uint64_t{0} : 0);
      const std::uint64_t opening = quotes & odd;
      const std::uint64_t closing = quotes & ~odd;
      const std::uint64_t quoted = odd | closing;
      const std::uint64_t blank_outside = blank & ~quoted;
      const std::uint64_t starts =
          (ends & ~quoted) << 1 | closing << 1 | (!in_quotes && (at_start || after_quotes) ? 1U : 0U);
      if ((opening & ~((blank_outside + starts) ^ blank_outside)) == 0) {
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
    if (take_quoted_fields(quotes, blank, seeds, ~std::uint64_t{0}, openers, closers, inside)) open_at_end = true;
    const std::uint64_t outside = ~inside;
    const std::uint64_t ended = ends & outside;
    const std::uint64_t blank_outside = blank & outside;
    const std::uint64_t after_close = closers << 1 | (after_quotes ? 1U : 0U);
    const std::uint64_t after_quote_run = (blank_outside + after_close) ^ blank_outside;
    fields += count_of(ended) + count_of(after_quote_run & ~blank_outside & ~ends);
    const std::uint64_t start_run = (blank_outside + (ended << 1 | (at_start ? 1U : 0U))) ^ blank_outside;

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
#endif

/// Whether the last byte was a CR or LF that the rules dropped.
inline bool after_dropped_line_byte(const FieldScanState& s) { return (s.after_cr || s.after_lf) && !s.line_end; }

inline FieldScan::Step take_here(FieldScanState& state, const std::uint8_t* p, std::size_t size, bool ctrl_z_ends) {
  const std::uint8_t* const end = p + size;
  FieldScanState s = state;
  FieldScan::Step step = FieldScan::Step::Going;
#if FIELD_SCAN_VECTORS
  // A Ctrl-Z that does not end the file is looked for as a quote is.
  const std::uint8_t ctrl_z = ctrl_z_ends ? kCtrlZ : kQuote;
  // The first block has no byte before it to look at.
  if (end - p >= 64) {
    step = take_block(s, p, 64, ctrl_z_ends);
    p += 64;
  }
  while (step == FieldScan::Step::Going && end - p >= 64) {
    const bool plain_before = !s.in_quotes && !s.after_quotes && !after_dropped_line_byte(s);
    if (plain_before && !s.at_start && !s.after_cr) {
      if (const std::uint8_t* stop = take_field_bytes(s, p, end, ctrl_z); stop != p) {
        if (s.begun > kMaxFieldLength) step = FieldScan::Step::TooLong;
        s.after_lf = s.line_end = false;
        p = stop;
        continue;
      }
    }
    if (plain_before && s.begun <= kRoomForABlock - 64 * kQuickGap) {
      const std::uint8_t* last_ends = nullptr;
      if (const std::uint8_t* stop = take_quickly(p, end, ctrl_z, s.fields, last_ends); stop != p) {
        // The carries after the last block with an end, then through the
        // blocks after it.
        if (last_ends != nullptr) {
          settle_after(s, last_ends);
          p = last_ends + 64;
        }
        for (; p != stop; p += 64) take_exactly(s, masks_of(p), 64);
        continue;
      }
    }
    if (plain_before && s.begun <= kRoomForABlock) {
      const std::uint8_t* last_ends = nullptr;
      if (const std::uint8_t* stop = take_plain_quotes(p, end, ctrl_z, s.at_start, s.fields, last_ends); stop != p) {
        settle_after(s, last_ends);
        p = stop;
        continue;
      }
    }
    if ((s.in_quotes || !after_dropped_line_byte(s)) && s.begun <= kRoomForABlock) {
      if (const std::uint8_t* stop = take_adjoining_quotes(s, p, end, ctrl_z); stop != p) {
        p = stop;
        continue;
      }
      if (const std::uint8_t* stop = take_paired_quotes(s, p, end, ctrl_z); stop != p) {
        p = stop;
        continue;
      }
    }
    if (s.in_quotes) {
      if (const std::uint8_t* stop = take_quoted_bytes(s, p, end, ctrl_z); stop != p) {
        if (s.begun > kMaxFieldLength) step = FieldScan::Step::TooLong;
        p = stop;
        continue;
      }
    }
    if (s.in_quotes || !after_dropped_line_byte(s)) {
      bool too_long = false;
      const std::uint8_t* stop = take_quotes(s, p, end, ctrl_z, too_long);
      if (too_long) step = FieldScan::Step::TooLong;
      if (stop != p) {
        p = stop;
        continue;
      }
    }
    step = take_block(s, p, 64, ctrl_z_ends);
    p += 64;
  }
#else
  for (; step == FieldScan::Step::Going && end - p >= 64; p += 64) step = take_block(s, p, 64, ctrl_z_ends);
#endif
  if (step == FieldScan::Step::Going && p < end) step = take_block(s, p, static_cast<unsigned>(end - p), ctrl_z_ends);
  state = s;
  return step;
}

}  // namespace FIELD_SCAN_SET
}  // namespace tolmar

#undef FIELD_SCAN_VECTORS
