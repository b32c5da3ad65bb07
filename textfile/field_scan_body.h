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
// block that needs them comes or the bytes run out.

#include <bit>

#include "textfile/bytes.h"
#include "textfile/field_scan.h"
#include "textfile/text_file.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolmar {
inline namespace FIELD_SCAN_SET {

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

inline std::uint64_t bits_equal(__m256i low, __m256i high, std::uint8_t byte) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  return bits_of(_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted));
}

/// The masks of the 64 bytes at `p`.
inline Masks masks_of(const std::uint8_t* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return Masks{bits_equal(low, high, kComma), bits_equal(low, high, kCr),    bits_equal(low, high, kLf),
               bits_equal(low, high, kQuote), bits_equal(low, high, kBlank), bits_equal(low, high, kNul),
               bits_equal(low, high, kCtrlZ)};
}
#elif defined(__SSE2__)
inline std::uint64_t bits_equal(const __m128i (&parts)[4], std::uint8_t byte) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(parts[part], wanted))))
            << (16 * part);
  }
  return bits;
}

inline Masks masks_of(const std::uint8_t* p) {
  const __m128i parts[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))};
  return Masks{bits_equal(parts, kComma), bits_equal(parts, kCr),    bits_equal(parts, kLf),
               bits_equal(parts, kQuote), bits_equal(parts, kBlank), bits_equal(parts, kNul),
               bits_equal(parts, kCtrlZ)};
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
inline std::uint64_t lowest(std::uint64_t bits) { return bits & (~bits + 1); }
/// The bits up to and with the one bit of `bit`.
inline std::uint64_t through(std::uint64_t bit) { return bit | (bit - 1); }
inline bool bit_at(std::uint64_t bits, unsigned at) { return ((bits >> at) & 1U) != 0; }

/// The most bytes a field may have kept before a block for the bytes of the
/// block never to matter: a field that ends in it is at most 64 longer.
inline constexpr std::uint32_t kRoomForABlock = kMaxFieldLength - 64;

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
      const std::uint64_t close = lowest(quotes);
      closers = close;
      inside = through(close);
      quotes &= ~inside;
      seeds = (seeds & ~inside) | close << 1;
      in_quotes = false;
    }
  }
  while (!in_quotes) {
    const std::uint64_t at_start = (blank + seeds) ^ blank;
    const std::uint64_t opening = quotes & at_start;
    if (opening == 0) break;
    const std::uint64_t open = lowest(opening);
    openers |= open;
    const std::uint64_t later = quotes & ~through(open);
    if (later == 0) {
      inside |= valid & ~(open - 1);
      in_quotes = true;
      break;
    }
    const std::uint64_t close = lowest(later);
    closers |= close;
    inside |= through(close) & ~(open - 1);
    quotes &= ~through(close);
    seeds = (seeds & ~through(close)) | close << 1;
  }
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
  if (bounds == 0) {
    s.begun += count_of(kept);
    if (s.begun > kMaxFieldLength) return false;
  } else {
    if (s.begun + count_of(kept & (lowest(bounds) - 1)) > kMaxFieldLength) return false;
    const unsigned highest = 63U - static_cast<unsigned>(std::countl_zero(bounds));
    s.begun = highest == 63 ? 0 : count_of(kept >> (highest + 1));
  }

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
/// a comma or a CR, no quote, no Ctrl-Z, and no LF but right after a CR,
/// taken while the carries allowed it (no quote open or just closed, the
/// last byte no CR or LF that the rules dropped).
inline void settle_after(FieldScanState& s, const std::uint8_t* block) {
  const Masks m = masks_of(block);
  const std::uint64_t starts_after = m.comma | m.cr | m.lf;  // all of them end a field or are taken with a CR
  const unsigned highest = 63U - static_cast<unsigned>(std::countl_zero(starts_after));
  const std::uint64_t later = highest == 63 ? 0 : ~std::uint64_t{0} << (highest + 1);
  const std::uint64_t field_bytes = later & ~m.blank;
  s.at_start = field_bytes == 0;
  s.blanks_skipped = s.at_start && highest != 63;
  s.begun = s.at_start ? 0 : count_of(~m.nul & ~(lowest(field_bytes) - 1));
  s.in_quotes = false;
  s.after_quotes = false;
  s.after_cr = bit_at(m.cr, 63);
  s.after_lf = bit_at(m.lf, 63);
  s.line_end = s.after_cr || s.after_lf;
}

/// Whether the carries let the quick count take the next block.
inline bool quick_may_follow(const FieldScanState& s) {
  const bool dropped_line_byte = (s.after_cr || s.after_lf) && !s.line_end;
  return !s.in_quotes && !s.after_quotes && !dropped_line_byte && s.begun <= kRoomForABlock;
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

#if defined(__AVX2__)
/// The quick count's look at a block: the commas and CRs, and whether
/// anything else in it needs the full rules.
struct QuickLook {
  std::uint64_t ends;
  bool plain;
};

inline QuickLook quick_look(const std::uint8_t* p, __m256i ctrl_z) {
  const auto load = [](const std::uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); };
  const auto equal = [](__m256i bytes, std::uint8_t byte) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(byte)));
  };
  const __m256i low = load(p);
  const __m256i high = load(p + 32);
  const __m256i low_before = load(p - 1);
  const __m256i high_before = load(p + 31);
  const __m256i low_ends = _mm256_or_si256(equal(low, kComma), equal(low, kCr));
  const __m256i high_ends = _mm256_or_si256(equal(high, kComma), equal(high, kCr));
  // A quote, a Ctrl-Z, or an LF that does not follow a CR.
  const __m256i low_other = _mm256_or_si256(
      _mm256_or_si256(equal(low, kQuote), _mm256_cmpeq_epi8(low, ctrl_z)),
      _mm256_andnot_si256(equal(low_before, kCr), equal(low, kLf)));
  const __m256i high_other = _mm256_or_si256(
      _mm256_or_si256(equal(high, kQuote), _mm256_cmpeq_epi8(high, ctrl_z)),
      _mm256_andnot_si256(equal(high_before, kCr), equal(high, kLf)));
  const __m256i other = _mm256_or_si256(low_other, high_other);
  return QuickLook{bits_of(low_ends, high_ends), _mm256_testz_si256(other, other) != 0};
}
#endif

inline FieldScan::Step take_here(FieldScanState& s, const std::uint8_t* p, std::size_t size, bool ctrl_z_ends) {
  const std::uint8_t* const end = p + size;
#if defined(__AVX2__)
  // A Ctrl-Z that does not end the file is looked for as a quote is.
  const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(ctrl_z_ends ? kCtrlZ : kQuote));
  const std::uint8_t* quick = nullptr;  // the last block the quick count took, its carries not worked out
  // The first block has no byte before it to look at.
  if (end - p >= 64) {
    if (const FieldScan::Step step = take_block(s, p, 64, ctrl_z_ends); step != FieldScan::Step::Going) return step;
    p += 64;
  }
  for (; end - p >= 64; p += 64) {
    if (quick != nullptr || quick_may_follow(s)) {
      const QuickLook look = quick_look(p, ctrl_z);
      if (look.plain && look.ends != 0) {
        s.fields += count_of(look.ends);
        quick = p;
        continue;
      }
    }
    if (quick != nullptr) {
      settle_after(s, quick);
      quick = nullptr;
    }
    if (const FieldScan::Step step = take_block(s, p, 64, ctrl_z_ends); step != FieldScan::Step::Going) return step;
  }
  if (quick != nullptr) settle_after(s, quick);
#else
  for (; end - p >= 64; p += 64) {
    if (const FieldScan::Step step = take_block(s, p, 64, ctrl_z_ends); step != FieldScan::Step::Going) return step;
  }
#endif
  if (p < end) return take_block(s, p, static_cast<unsigned>(end - p), ctrl_z_ends);
  return FieldScan::Step::Going;
}

}  // namespace FIELD_SCAN_SET
}  // namespace tolmar
