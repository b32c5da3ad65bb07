#pragma once
// Finding the first of a few bytes in a buffer, a vector at a time.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolmar {

/// Bytes a buffer keeps beyond its capacity, so that a scan may load a
/// whole vector at its end.
inline constexpr std::size_t kScanPadding = 16;

/// The first byte in [from, to) that is one of `Stops`, or `to`. The bytes
/// from `to` up to the next 16-byte step must be readable (`kScanPadding`).
template <std::uint8_t... Stops>
inline const std::uint8_t* find_first_of(const std::uint8_t* from, const std::uint8_t* to) {
#if defined(__SSE2__)
  for (const std::uint8_t* p = from; p < to; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = (_mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(Stops))) | ...);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      const std::uint8_t* found = p + __builtin_ctz(mask);
      return found < to ? found : to;
    }
  }
  return to;
#else
  for (const std::uint8_t* p = from; p < to; ++p) {
    if (((*p == Stops) || ...)) return p;
  }
  return to;
#endif
}

}  // namespace tolmar
