#pragma once
// 64 bytes in four NEON registers, on little-endian aarch64, where NEON is
// always there. The carry-less multiplication of PMULL, which not every
// such processor has, is in NeonPmull, for units compiled for it.

#include <arm_neon.h>

#include <cstdint>

#include "textfile/scan/bits.h"

#if !defined(__ARM_NEON) || !defined(__aarch64__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "simd_neon.h needs a unit compiled for little-endian aarch64"
#endif

namespace tolmar::simd {

/// 64 bytes of the file, and bytewise tests on them, in four 16-byte
/// quarters. Every member is always inlined (see Avx2).
struct Neon {
  /// A test on each byte: FFh where it holds, 00h where not.
  struct Test {
    uint8x16_t part[4];

    [[gnu::always_inline]] Test operator|(const Test& other) const {
      return {{vorrq_u8(part[0], other.part[0]), vorrq_u8(part[1], other.part[1]), vorrq_u8(part[2], other.part[2]),
               vorrq_u8(part[3], other.part[3])}};
    }
    [[gnu::always_inline]] Test operator&(const Test& other) const {
      return {{vandq_u8(part[0], other.part[0]), vandq_u8(part[1], other.part[1]), vandq_u8(part[2], other.part[2]),
               vandq_u8(part[3], other.part[3])}};
    }
    /// This test, where `other` does not hold.
    [[gnu::always_inline]] Test unless(const Test& other) const {
      return {{vbicq_u8(part[0], other.part[0]), vbicq_u8(part[1], other.part[1]), vbicq_u8(part[2], other.part[2]),
               vbicq_u8(part[3], other.part[3])}};
    }
    [[gnu::always_inline]] bool none() const {
      const uint8x16_t all = vorrq_u8(vorrq_u8(part[0], part[1]), vorrq_u8(part[2], part[3]));
      return vmaxvq_u8(all) == 0;
    }
    /// One bit a byte, the first byte the lowest bit. NEON has no movemask:
    /// each byte keeps the one bit of its place in eight (01h, 02h, ...,
    /// 80h), and three rounds of pairwise additions fold the 64 bytes into
    /// the 8 of the mask.
    [[gnu::always_inline]] std::uint64_t bits() const {
      const uint8x16_t place = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
      const uint8x16_t half0 = vpaddq_u8(vandq_u8(part[0], place), vandq_u8(part[1], place));
      const uint8x16_t half1 = vpaddq_u8(vandq_u8(part[2], place), vandq_u8(part[3], place));
      const uint8x16_t quarter = vpaddq_u8(half0, half1);
      return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarter, quarter)), 0);
    }
  };

  uint8x16_t part[4];

  [[gnu::always_inline]] static Neon at(const std::uint8_t* p) {
    return {{vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48)}};
  }
  [[gnu::always_inline]] Test operator==(std::uint8_t byte) const {
    const uint8x16_t wanted = vdupq_n_u8(byte);
    return {
        {vceqq_u8(part[0], wanted), vceqq_u8(part[1], wanted), vceqq_u8(part[2], wanted), vceqq_u8(part[3], wanted)}};
  }
  /// The bytes at most `byte`, as unsigned numbers.
  [[gnu::always_inline]] Test at_most(std::uint8_t byte) const {
    const uint8x16_t most = vdupq_n_u8(byte);
    return {{vcleq_u8(part[0], most), vcleq_u8(part[1], most), vcleq_u8(part[2], most), vcleq_u8(part[3], most)}};
  }

  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) { return prefix_xor_by_shifts(bits); }
};

#if defined(__ARM_FEATURE_AES)
/// NEON with PMULL: the parity of the quotes by one carry-less
/// multiplication with all ones.
struct NeonPmull : Neon {
  [[gnu::always_inline]] static NeonPmull at(const std::uint8_t* p) { return {Neon::at(p)}; }
  [[gnu::always_inline]] static std::uint64_t prefix_xor(std::uint64_t bits) {
    return vgetq_lane_u64(vreinterpretq_u64_p128(vmull_p64(bits, ~std::uint64_t{0})), 0);
  }
};
#endif

}  // namespace tolmar::simd
