#include "host/dos_names.h"

namespace tolmar::host {
namespace {

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string comparison_name(const std::string& name) {
  std::string text = name;
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 0x20);
  }
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return without_trailing_blanks(text);
  const std::string extension = without_trailing_blanks(text.substr(dot + 1));
  const std::string base = without_trailing_blanks(text.substr(0, dot));
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace tolmar::host
