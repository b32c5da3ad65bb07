#pragma once
// The bytes that mean something to a text file.

#include <cstdint>

namespace tolmar {

inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kCtrlZ = 0x1A;  ///< the end of a disk file
inline constexpr std::uint8_t kBlank = 0x20;
inline constexpr std::uint8_t kQuote = 0x22;
inline constexpr std::uint8_t kComma = 0x2C;

}  // namespace tolmar
