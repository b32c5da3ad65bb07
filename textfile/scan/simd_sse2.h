#pragma once
// 64 bytes in four SSE2 registers. Only units compiled for SSE2 include this:
// every x86-64 unit, and the i686 units chosen where the processor has it.

#include <emmintrin.h>

#include <cstdint>

#include "textfile/scan/bits.h"

#if !defined(__SSE2__)
#error "simd_sse2.h needs a unit compiled for SSE2"
#endif

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, in four 16-byte
/// quarters. Every member is always inlined (see Avx2).
struct Sse2 {
  /// A test on each byte: FFh where it holds, 00h where not.
  struct Test {
    __m128i part[4];

    [[gnu::always_inline]] Test operator|(const Test& other) const {
      return {{_mm_or_si128(part[0], other.part[0]), _mm_or_si128(part[1], other.part[1]),
               _mm_or_si128(part[2], other.part[2]), _mm_or_si128(part[3], other.part[3])}};
    }
    [[gnu::always_inline]] Test operator&(const Test& other) const {
      return {{_mm_and_si128(part[0], other.part[0]), _mm_and_si128(part[1], other.part[1]),
               _mm_and_si128(part[2], other.part[2]), _mm_and_si128(part[3], other.part[3])}};
    }
    /// This test, where `other` does not hold.
    [[gnu::always_inline]] Test unless(const Test& other) const {
      return {{_mm_andnot_si128(other.part[0], part[0]), _mm_andnot_si128(other.part[1], part[1]),
               _mm_andnot_si128(other.part[2], part[2]), _mm_andnot_si128(other.part[3], part[3])}};
    }
    [[gnu::always_inline]] bool none() const {
      const __m128i all = _mm_or_si128(_mm_or_si128(part[0], part[1]), _mm_or_si128(part[2], part[3]));
      return _mm_movemask_epi8(all) == 0;
    }
    /// One bit a byte, the first byte the lowest bit.
    [[gnu::always_inline]] std::uint64_t bits() const {
      const auto quarter = [this](int i) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(part[i])));
      };
      return quarter(0) | quarter(1) << 16 | quarter(2) << 32 | quarter(3) << 48;
    }
  };

  __m128i part[4];

  [[gnu::always_inline]] static Sse2 at(const std::uint8_t* p) {
    return {{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))}};
  }
  [[gnu::always_inline]] Test operator==(std::uint8_t byte) const {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    return {{_mm_cmpeq_epi8(part[0], wanted), _mm_cmpeq_epi8(part[1], wanted), _mm_cmpeq_epi8(part[2], wanted),
             _mm_cmpeq_epi8(part[3], wanted)}};
  }
  /// The bytes at most `byte`, as unsigned numbers.
  [[gnu::always_inline]] Test at_most(std::uint8_t byte) const {
    const __m128i most = _mm_set1_epi8(static_cast<char>(byte));
    const auto quarter = [&](int i) { return _mm_cmpeq_epi8(_mm_min_epu8(part[i], most), part[i]); };
    return {{quarter(0), quarter(1), quarter(2), quarter(3)}};
  }

  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) { return prefix_xor_by_shifts(bits); }
};

}  // namespace tolmar::simd
