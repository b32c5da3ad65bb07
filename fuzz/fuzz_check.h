#pragma once
// What the fuzz targets share: a finding ends the run with a message that
// says which rule failed and on what.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolmar::fuzz {

/// `bytes` fit for a message: printable ASCII as it is, the others as
/// \xNN, and a long text cut after `limit` bytes.
inline std::string shown(std::string_view bytes, std::size_t limit = 400) {
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  text += '"';
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

/// A finding unless `holds`: the message goes to standard error and the
/// run aborts, so that libFuzzer keeps the input. `details` is a text, or
/// a function that gives it, called only for a finding.
template <class Details = std::string>
void require(bool holds, std::string_view rule, const Details& details = {}) {
  if (holds) return;
  std::string text;
  if constexpr (std::is_invocable_v<const Details&>) {
    text = details();
  } else {
    text = details;
  }
  std::fprintf(stderr, "\n==== FINDING: %.*s\n%s\n", static_cast<int>(rule.size()), rule.data(), text.c_str());
  std::abort();
}

}  // namespace tolmar::fuzz
