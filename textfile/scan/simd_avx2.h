#pragma once
// 64 bytes in two AVX2 registers. Only units compiled for AVX2 include this.

#include <immintrin.h>

#include <cstdint>

#include "textfile/scan/bits.h"
#include "textfile/scan/simd_pclmul.h"

#if !defined(__AVX2__)
#error "simd_avx2.h needs a unit compiled for AVX2"
#endif

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, in two 32-byte halves.
/// Every member is always inlined, so that no copy of one, compiled for
/// another instruction set, is ever shared between units.
struct Avx2 {
  /// A test on each byte: FFh where it holds, 00h where not.
  struct Test {
    __m256i low;
    __m256i high;

    [[gnu::always_inline]] Test operator|(const Test& other) const {
      return {_mm256_or_si256(low, other.low), _mm256_or_si256(high, other.high)};
    }
    [[gnu::always_inline]] Test operator&(const Test& other) const {
      return {_mm256_and_si256(low, other.low), _mm256_and_si256(high, other.high)};
    }
    /// This test, where `other` does not hold.
    [[gnu::always_inline]] Test unless(const Test& other) const {
      return {_mm256_andnot_si256(other.low, low), _mm256_andnot_si256(other.high, high)};
    }
    [[gnu::always_inline]] bool none() const {
      const __m256i both = _mm256_or_si256(low, high);
      return _mm256_testz_si256(both, both) != 0;
    }
    /// One bit a byte, the first byte the lowest bit.
    [[gnu::always_inline]] std::uint64_t bits() const {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    }
  };

  __m256i low;
  __m256i high;

  [[gnu::always_inline]] static Avx2 at(const std::uint8_t* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  }
  [[gnu::always_inline]] Test operator==(std::uint8_t byte) const {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    return {_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted)};
  }
  /// The bytes at most `byte`, as unsigned numbers.
  [[gnu::always_inline]] Test at_most(std::uint8_t byte) const {
    const __m256i most = _mm256_set1_epi8(static_cast<char>(byte));
    return {_mm256_cmpeq_epi8(_mm256_min_epu8(low, most), low), _mm256_cmpeq_epi8(_mm256_min_epu8(high, most), high)};
  }

  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) { return pclmul_prefix_xor(bits); }
};

}  // namespace tolmar::simd
