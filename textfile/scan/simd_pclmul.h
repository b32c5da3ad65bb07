#pragma once
// The parity of the quotes by one carry-less multiplication, for the x86
// vector types of units compiled for PCLMUL (or, in the tests, on SIMDe's
// plain intrinsics).

#if !defined(TOLMAR_SCAN_AVX512_EMULATED)
#include <immintrin.h>
#if !defined(__PCLMUL__)
#error "simd_pclmul.h needs a unit compiled for PCLMUL"
#endif
#endif

#include <cstdint>

namespace tolmar::simd {

/// prefix_xor of bits.h: each bit the parity of the bits up to and with it,
/// the product of `bits` and all ones without carries.
[[gnu::always_inline]] inline std::uint64_t pclmul_prefix_xor(std::uint64_t bits) {
  const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
#else
  // No 64-bit move from a vector register in 32-bit code.
  std::uint64_t parity;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&parity), product);
  return parity;
#endif
}

}  // namespace tolmar::simd
