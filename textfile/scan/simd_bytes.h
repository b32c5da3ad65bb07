#pragma once
// 64 bytes tested one at a time: for processors without vectors that the
// program has a unit for (s390x, i686 without SSE2, and the rest), and for
// the tests, which hold every unit to the same counts.

#include <cstdint>
#include <cstring>

#include "textfile/scan/bits.h"

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, each test a mask of
/// one bit a byte. Every member is always inlined (see Avx2).
struct Bytes {
  /// The masks are built one byte at a time: the full rules take all of
  /// them in one pass over the bytes.
  static constexpr bool kOneAtATime = true;

  /// A test on each byte: one bit a byte, the first byte the lowest bit.
  using Test = MaskTest;

  std::uint8_t byte[64];

  [[gnu::always_inline]] static Bytes at(const std::uint8_t* p) {
    Bytes bytes;
    std::memcpy(bytes.byte, p, sizeof bytes.byte);
    return bytes;
  }
  [[gnu::always_inline]] Test operator==(std::uint8_t wanted) const {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(byte[i] == wanted) << i;
    return {mask};
  }
  /// The bytes at most `most`.
  [[gnu::always_inline]] Test at_most(std::uint8_t most) const {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(byte[i] <= most) << i;
    return {mask};
  }

  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) { return prefix_xor_by_shifts(bits); }
};

}  // namespace tolmar::simd
