#pragma once
// Finding the first byte of a kind in a buffer, a block of 64 bytes at a
// time, on the widest vector type of textfile/scan/ that the translation
// unit is compiled for. Each vector type gets a namespace of its own, so
// that units built for different ones never share a definition.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__AVX2__) && defined(__PCLMUL__)
#include "textfile/scan/simd_avx2.h"
#elif defined(__SSE2__)
#include "textfile/scan/simd_sse2.h"
#elif defined(__ARM_NEON) && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include "textfile/scan/simd_neon.h"
#else
#include "textfile/scan/simd_bytes.h"
#endif

namespace tolmar {

/// Bytes a buffer keeps beyond its capacity, so that a scan may load whole
/// blocks at its end.
inline constexpr std::size_t kScanPadding = 64;

#if defined(__AVX2__) && defined(__PCLMUL__)
inline namespace byte_scan_avx2 {
using Block = simd::Avx2;
#elif defined(__SSE2__)
inline namespace byte_scan_sse2 {
using Block = simd::Sse2;
#elif defined(__ARM_NEON) && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline namespace byte_scan_neon {
using Block = simd::Neon;
#else
inline namespace byte_scan_bytes {
using Block = simd::Bytes;
#endif

/// The first byte in [from, to) that is at most `Low` or equal to `Also`,
/// or `to`. The `kScanPadding` bytes after `to` must be readable.
template <std::uint8_t Low, std::uint8_t Also>
inline const std::uint8_t* find_low_or(const std::uint8_t* from, const std::uint8_t* to) {
  for (const std::uint8_t* p = from; p < to; p += 64) {
    const Block bytes = Block::at(p);
    const std::uint64_t found = (bytes.at_most(Low) | (bytes == Also)).bits();
    if (found != 0) {
      const std::uint8_t* first = p + std::countr_zero(found);
      return first < to ? first : to;
    }
  }
  return to;
}

}  // namespace byte_scan_...

}  // namespace tolmar
