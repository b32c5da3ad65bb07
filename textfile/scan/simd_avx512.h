#pragma once
// 64 bytes in one AVX-512 register, tested into masks. Only units compiled
// for AVX-512BW include this; the tests also build it on SIMDe's plain
// implementation of the same intrinsics (TOLMAR_SCAN_AVX512_EMULATED), to
// hold it to the counts on processors without AVX-512.

#if !defined(TOLMAR_SCAN_AVX512_EMULATED)
#include <immintrin.h>
#if !defined(__AVX512BW__) || !defined(__PCLMUL__)
#error "simd_avx512.h needs a unit compiled for AVX-512BW and PCLMUL"
#endif
#endif

#include <cstdint>

#include "textfile/scan/bits.h"
#include "textfile/scan/simd_pclmul.h"

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, each test a mask of
/// one bit a byte. Every member is always inlined (see Avx2).
struct Avx512 {
  /// A test on each byte: one bit a byte, the first byte the lowest bit.
  using Test = MaskTest;

  __m512i bytes;

  [[gnu::always_inline]] static Avx512 at(const std::uint8_t* p) { return {_mm512_loadu_si512(p)}; }
  [[gnu::always_inline]] Test operator==(std::uint8_t byte) const {
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(byte)))};
  }
  /// The bytes at most `byte`, as unsigned numbers.
  [[gnu::always_inline]] Test at_most(std::uint8_t byte) const {
    return {_mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(byte)))};
  }

  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) { return pclmul_prefix_xor(bits); }
};

}  // namespace tolmar::simd
