/*
 * Shapes a typed path component into an upper-case 8 + 3 name, and reduces names to the form in
 * which they compare. shape_name feeds a ComponentShaper byte by byte and builds its result from
 * the Step each byte gets back. The shaper's counts and flags are never reset, so each component
 * needs a fresh object.
 */
#include "host/dos_names.h"

namespace tolmar::host {
namespace {

bool is_forbidden(char byte) {
  // Without the cast, a signed char would make 80h-FFh negative and refuse them as control bytes.
  const auto value = static_cast<unsigned char>(byte);
  if (value < 0x20) return true;
  switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string upper_text(std::string text) {
  for (char& byte : text) byte = upper_byte(byte);
  return text;
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view without_blanks_around(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return without_trailing_blanks(text);
}

ComponentShaper::Step ComponentShaper::take(char byte) {
  if (byte == '.') {
    if (dots_ == Dots::One) {
      dots_ = Dots::Two;
      return Step::Keep;
    }
    if (dots_ == Dots::Two) return Step::Refuse;
    // Only a dot that comes first can begin "." or ".."; after it, nothing but one more dot is
    // accepted.
    if (name_length_ == 0 && !in_extension_) {
      dots_ = Dots::One;
      return Step::Keep;
    }
    if (in_extension_) return Step::Refuse;
    in_extension_ = true;
    extension_length_ = 0;
    return Step::Keep;
  }
  if (is_forbidden(byte) || dots_ != Dots::None) return Step::Refuse;
  if (byte == '*' || byte == '?') pattern_ = true;
  if (!in_extension_) {
    if (name_length_ < 8) {
      ++name_length_;
      return Step::Keep;
    }
    in_extension_ = true;
    // The ninth byte already counts towards the three: NIGHTLY-RUNS keeps R, U and N and drops S.
    // A dot typed later is refused, since the extension has begun.
    extension_length_ = 1;
    return Step::DotThenKeep;
  }
  if (extension_length_ < 3) {
    ++extension_length_;
    return Step::Keep;
  }
  // Forbidden bytes were refused and wildcards noted above, so the dropped part is checked too.
  return Step::Drop;
}

std::optional<std::string> shape_name(std::string_view name) {
  ComponentShaper shaper;
  std::string shaped;
  for (char byte : name) {
    byte = upper_byte(byte);
    if (is_separator(byte)) return std::nullopt;
    switch (shaper.take(byte)) {
      case ComponentShaper::Step::Keep:
        shaped += byte;
        break;
      case ComponentShaper::Step::DotThenKeep:
        shaped += '.';
        shaped += byte;
        break;
      case ComponentShaper::Step::Drop:
        break;
      case ComponentShaper::Step::Refuse:
        return std::nullopt;
    }
  }
  if (shaped.empty() || shaper.dots() != ComponentShaper::Dots::None || shaper.pattern()) return std::nullopt;
  return shaped;
}

std::string comparison_name(const std::string& name) {
  const std::string text = upper_text(name);
  const std::string_view view(text);
  const std::size_t dot = view.rfind('.');
  if (dot == std::string_view::npos) return std::string(without_trailing_blanks(view));
  const std::string_view extension = without_trailing_blanks(view.substr(dot + 1));
  const std::string_view base = without_trailing_blanks(view.substr(0, dot));
  // "ab .c " gives "AB.C"; "A." and "A" both give "A". The views point into the local text, so the
  // result must be a copy.
  return extension.empty() ? std::string(base) : std::string(base) + "." + std::string(extension);
}

}  // namespace tolmar::host
