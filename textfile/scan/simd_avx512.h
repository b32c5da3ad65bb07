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

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, each test a mask of
/// one bit a byte. Every member is always inlined (see Avx2).
struct Avx512 {
  /// A test on each byte: one bit a byte, the first byte the lowest bit.
  struct Test {
    std::uint64_t mask;

    [[gnu::always_inline]] Test operator|(const Test& other) const { return {mask | other.mask}; }
    [[gnu::always_inline]] Test operator&(const Test& other) const { return {mask & other.mask}; }
    /// This test, where `other` does not hold.
    [[gnu::always_inline]] Test unless(const Test& other) const { return {mask & ~other.mask}; }
    [[gnu::always_inline]] bool none() const { return mask == 0; }
    [[gnu::always_inline]] std::uint64_t bits() const { return mask; }
  };

  __m512i bytes;

  [[gnu::always_inline]] static Avx512 at(const std::uint8_t* p) { return {_mm512_loadu_si512(p)}; }
  [[gnu::always_inline]] Test operator==(std::uint8_t byte) const {
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(byte)))};
  }
  /// The bytes at most `byte`, as unsigned numbers.
  [[gnu::always_inline]] Test at_most(std::uint8_t byte) const {
    return {_mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(byte)))};
  }

  /// Each bit the parity of the bits up to and with it, by a carry-less
  /// multiplication with all ones.
  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
#else
    // No 64-bit move from a vector register in 32-bit code.
    std::uint64_t parity;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&parity), product);
    return parity;
#endif
  }
};

}  // namespace tolmar::simd
