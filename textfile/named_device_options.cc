/*
 * Checks the option text of a printer and parses that of a serial port. The serial text is first
 * split at its commas, then each part that is not empty is checked and stored. An empty part
 * leaves its setting as `SerialSettings` starts out, and one bad part refuses the whole text.
 */
#include "textfile/named_device_options.h"

#include "host/dos_names.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tolmar {
namespace {

using host::upper_byte;
using host::without_blanks_around;

// The number must fill the whole text: "8x" stops at the x and gives none, as do an empty text, a
// sign and a value too large for unsigned.
std::optional<unsigned> whole_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool printer_options_valid(std::string_view options) {
  const std::string_view text = without_blanks_around(options);
  if (text.empty()) return true;
  return text.size() == 3 && upper_byte(text[0]) == 'B' && upper_byte(text[1]) == 'I' && upper_byte(text[2]) == 'N';
}

std::optional<host::SerialSettings> parse_serial_options(std::string_view options) {
  static constexpr std::array<unsigned, 14> kSpeeds = {75,   110,  150,  300,   600,   1200,  1800,
                                                       2400, 4800, 9600, 19200, 38400, 57600, 115200};
  host::SerialSettings settings;
  std::array<std::string_view, 4> parts{};
  std::size_t part = 0;
  std::string_view rest = options;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Tested before the store, so `part` never indexes past the array. A trailing comma counts:
    // "9600,N,8,1," has a fifth, empty part and is refused.
    if (part == parts.size()) return std::nullopt;  // more than four parts
    parts[part++] = without_blanks_around(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  if (!parts[0].empty()) {
    const std::optional<unsigned> speed = whole_number(parts[0]);
    if (!speed || std::find(kSpeeds.begin(), kSpeeds.end(), *speed) == kSpeeds.end()) return std::nullopt;
    settings.speed = speed;
  }
  if (!parts[1].empty()) {
    // A part longer than one character becomes NUL, which is no parity letter, so "EVEN" is
    // refused while "e" is taken as E.
    const char parity = parts[1].size() == 1 ? upper_byte(parts[1][0]) : '\0';
    if (std::string_view("NEOMS").find(parity) == std::string_view::npos || parity == '\0') return std::nullopt;
    settings.parity = parity;
  }
  if (!parts[2].empty()) {
    const std::optional<unsigned> bits = whole_number(parts[2]);
    if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
    settings.data_bits = bits;
  }
  if (!parts[3].empty()) {
    const std::optional<unsigned> bits = whole_number(parts[3]);
    if (!bits || *bits < 1 || *bits > 2) return std::nullopt;
    settings.stop_bits = bits;
  }
  return settings;
}

}  // namespace tolmar
