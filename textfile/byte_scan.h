#pragma once
// Finding the first byte of a kind in a buffer, a vector at a time.
//
// The functions take the widest vectors the translation unit is compiled
// for; each instruction set gets a namespace of its own, so that units built
// for different ones never share a definition.

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolmar {

/// Bytes a buffer keeps beyond its capacity, so that a scan may load whole
/// vectors at its end.
inline constexpr std::size_t kScanPadding = 64;

#if defined(__AVX2__)
inline namespace scan_avx2 {
#elif defined(__SSE2__)
inline namespace scan_sse2 {
#else
inline namespace scan_bytes {
#endif

/// The first byte in [from, to) that is at most `Low` or equal to `Also`,
/// or `to`. The `kScanPadding` bytes after `to` must be readable.
template <std::uint8_t Low, std::uint8_t Also>
inline const std::uint8_t* find_low_or(const std::uint8_t* from, const std::uint8_t* to) {
#if defined(__AVX2__)
  const __m256i low = _mm256_set1_epi8(static_cast<char>(Low));
  const __m256i also = _mm256_set1_epi8(static_cast<char>(Also));
  for (const std::uint8_t* p = from; p < to; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i at_most_low = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, low), bytes);
    const auto mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(at_most_low, _mm256_cmpeq_epi8(bytes, also))));
    if (mask != 0) {
      const std::uint8_t* found = p + __builtin_ctz(mask);
      return found < to ? found : to;
    }
  }
  return to;
#elif defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(Low));
  const __m128i also = _mm_set1_epi8(static_cast<char>(Also));
  const auto hits = [&](const std::uint8_t* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i at_most_low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, low), bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(at_most_low, _mm_cmpeq_epi8(bytes, also))));
  };
  for (const std::uint8_t* p = from; p < to; p += 32) {
    const unsigned mask = hits(p) | hits(p + 16) << 16;
    if (mask != 0) {
      const std::uint8_t* found = p + __builtin_ctz(mask);
      return found < to ? found : to;
    }
  }
  return to;
#else
  for (const std::uint8_t* p = from; p < to; ++p) {
    if (*p <= Low || *p == Also) return p;
  }
  return to;
#endif
}

/// The first byte from `from` on that is at most `Low` or equal to one of
/// `Also`; one such byte must follow within the buffer or its padding.
template <std::uint8_t Low, std::uint8_t... Also>
inline const std::uint8_t* find_low_or_unbounded(const std::uint8_t* from) {
#if defined(__AVX2__)
  const __m256i low = _mm256_set1_epi8(static_cast<char>(Low));
  for (const std::uint8_t* p = from;; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hits = (_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, low), bytes) | ... |
                          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(Also))));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#elif defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(Low));
  for (const std::uint8_t* p = from;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = (_mm_cmpeq_epi8(_mm_min_epu8(bytes, low), bytes) | ... |
                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Also))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#else
  while (!(*from <= Low || ((*from == Also) || ...))) ++from;
  return from;
#endif
}

/// The first byte in [from, to) that is not `Byte`, or `to`. The
/// `kScanPadding` bytes after `to` must be readable.
template <std::uint8_t Byte>
inline const std::uint8_t* find_other_than(const std::uint8_t* from, const std::uint8_t* to) {
#if defined(__SSE2__)
  const __m128i byte = _mm_set1_epi8(static_cast<char>(Byte));
  for (const std::uint8_t* p = from; p < to; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, byte))) ^ 0xFFFFU;
    if (mask != 0) {
      const std::uint8_t* found = p + __builtin_ctz(mask);
      return found < to ? found : to;
    }
  }
  return to;
#else
  while (from < to && *from == Byte) ++from;
  return from;
#endif
}

}  // namespace scan_...

}  // namespace tolmar
