#pragma once
// The bit idioms the count works its rules out with, on masks of one bit a
// byte of a block of 64 bytes, the first byte the lowest bit. The examples
// show blocks of 8 bytes, their bits written as numbers are, so the first
// byte is at the right and the last at the left.
//
// Every helper is always inlined: the units compiled for different
// instruction sets must never share one copy of a function (a copy
// compiled with LZCNT, say, runs wrongly on a processor without it).

#include <bit>
#include <cstdint>

namespace tolmar::simd {

inline constexpr std::uint64_t kAllBytes = ~std::uint64_t{0};

/// How many bits are set. count_of(00101100) == 3
[[gnu::always_inline]] inline unsigned count_of(std::uint64_t bits) {
  return static_cast<unsigned>(std::popcount(bits));
}

/// The first `n` bytes (1 to 64). first_bytes(3) == 00000111
[[gnu::always_inline]] inline std::uint64_t first_bytes(unsigned n) {
  return n == 64 ? kAllBytes : (std::uint64_t{1} << n) - 1;
}

/// The lowest bit set, alone. lowest(00101100) == 00000100
[[gnu::always_inline]] inline std::uint64_t lowest(std::uint64_t bits) { return bits & (~bits + 1); }

/// The bits up to and with the one bit of `bit`. through(00000100) == 00000111
[[gnu::always_inline]] inline std::uint64_t through(std::uint64_t bit) { return bit | (bit - 1); }

/// Where the highest bit set is (bits not 0). highest_at(00101100) == 5
[[gnu::always_inline]] inline unsigned highest_at(std::uint64_t bits) {
  return 63U - static_cast<unsigned>(std::countl_zero(bits));
}

[[gnu::always_inline]] inline bool bit_at(std::uint64_t bits, unsigned at) { return ((bits >> at) & 1U) != 0; }

/// The bit of the block's last byte, as 0 or 1: what a block carries into
/// the next one's `follows`. last_bit(10000110) == 1, last_bit(01000110) == 0
[[gnu::always_inline]] inline std::uint64_t last_bit(std::uint64_t bits) { return bits >> 63; }

/// All ones where the bit of the last byte is set, else none: the state the
/// block leaves to every byte of the next. all_if_last(10000110) == 11111111
[[gnu::always_inline]] inline std::uint64_t all_if_last(std::uint64_t bits) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
}

/// The bytes that come right after those of `bits`: each bit moves one
/// byte on, and the block's first byte follows the byte before the block
/// where `before` is 1 (0 or 1).
///   follows(00100101, 0) == 01001010
///   follows(00100101, 1) == 01001011
[[gnu::always_inline]] inline std::uint64_t follows(std::uint64_t bits, std::uint64_t before) {
  return bits << 1 | before;
}

/// Each seed carried through the run of `run` bits that begins at it: the
/// seed, the run's bits from it on, and the first byte after the run. A
/// seed outside a run marks only itself. This is how a position (a field's
/// start, the byte after a closing quote) passes over the blanks that
/// follow it: one addition carries it to the end of the run.
///   run      00111100
///   seeds    00000101
///   run + seeds = 01000001, and ^ run:
///   run_from 01111101
[[gnu::always_inline]] inline std::uint64_t run_from(std::uint64_t seeds, std::uint64_t run) {
  return (run + seeds) ^ run;
}

/// A test on each of the 64 bytes of a block, kept as a mask of one bit a
/// byte: the vector types whose compares give masks (AVX-512) or that test
/// one byte at a time.
struct MaskTest {
  std::uint64_t mask;

  [[gnu::always_inline]] MaskTest operator|(const MaskTest& other) const { return {mask | other.mask}; }
  [[gnu::always_inline]] MaskTest operator&(const MaskTest& other) const { return {mask & other.mask}; }
  /// This test, where `other` does not hold.
  [[gnu::always_inline]] MaskTest unless(const MaskTest& other) const { return {mask & ~other.mask}; }
  [[gnu::always_inline]] bool none() const { return mask == 0; }
  [[gnu::always_inline]] std::uint64_t bits() const { return mask; }
};

/// Each bit the parity of the bits up to and with it: inside quotes where
/// the bits are the quotes, from an opening quote up to the closing one.
/// prefix_xor(00100100) == 00011100
/// This is the shift ladder for processors without a carry-less multiply;
/// the vector types give the quicker way where they have one.
[[gnu::always_inline]] inline std::uint64_t prefix_xor_by_shifts(std::uint64_t bits) {
  for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

}  // namespace tolmar::simd
