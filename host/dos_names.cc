/*
 * Shapes names into 8 + 3 form and uses that form to find the directory entry that a path
 * component means. components_of pairs each shaped part of a path with its typed spelling, and an
 * EntryChoice built from one such pair weighs entries one at a time. likeness_of grades each
 * entry, through comparison_name and, last of all, through shape_name and its ComponentShaper. The
 * choice keeps just the entries at the best grade, so its answers hold only once the whole
 * directory has been weighed.
 */
#include "host/dos_names.h"

#include <algorithm>

namespace tolmar::host {
namespace {

bool is_forbidden(char byte) {
  // Where char is signed, bytes 80h-FFh are negative and would pass for control bytes without this
  // cast.
  const auto value = static_cast<unsigned char>(byte);
  if (value < 0x20) return true;
  switch (byte) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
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
    if (name_length_ == 0 && !in_extension_) {
      dots_ = Dots::One;
      return Step::Keep;
    }
    // The ninth byte of a name has already begun the extension, so a dot after it counts as a
    // second one: "ABCDEFGHI.TXT" is refused at its dot.
    if (in_extension_) return Step::Refuse;
    in_extension_ = true;
    extension_length_ = 0;
    return Step::Keep;
  }
  // Tested before the lengths, so a forbidden byte is refused even where it would be dropped.
  // After a leading dot only a second dot may follow: ".A" is refused.
  if (is_forbidden(byte) || dots_ != Dots::None) return Step::Refuse;
  if (byte == '*' || byte == '?') pattern_ = true;
  if (!in_extension_) {
    if (name_length_ < 8) {
      ++name_length_;
      return Step::Keep;
    }
    in_extension_ = true;
    extension_length_ = 1;
    return Step::DotThenKeep;
  }
  if (extension_length_ < 3) {
    ++extension_length_;
    return Step::Keep;
  }
  return Step::Drop;
}

std::optional<std::string> shape_name(std::string_view name) {
  ComponentShaper shaper;
  std::string shaped;
  for (char byte : name) {
    byte = upper_byte(byte);
    // The shaper itself would take a separator as an ordinary byte.
    if (is_separator(byte)) return std::nullopt;
    switch (shaper.take(byte)) {
      case ComponentShaper::Step::Keep: shaped += byte; break;
      case ComponentShaper::Step::DotThenKeep:
        shaped += '.';
        shaped += byte;
        break;
      case ComponentShaper::Step::Drop: break;
      case ComponentShaper::Step::Refuse: return std::nullopt;
    }
  }
  if (shaped.empty() || shaper.dots() != ComponentShaper::Dots::None || shaper.pattern()) return std::nullopt;
  return shaped;
}

std::string comparison_name(const std::string& name) {
  const std::string text = upper_text(name);
  // The views below look into `text`, which must stay alive and unchanged until the result is
  // built.
  const std::string_view view(text);
  const std::size_t dot = view.rfind('.');
  if (dot == std::string_view::npos) return std::string(without_trailing_blanks(view));
  const std::string_view extension = without_trailing_blanks(view.substr(dot + 1));
  const std::string_view base = without_trailing_blanks(view.substr(0, dot));
  return extension.empty() ? std::string(base) : std::string(base) + "." + std::string(extension);
}

std::vector<PathComponent> components_of(const ShapedPath& path) {
  std::vector<PathComponent> components;
  const std::string_view shaped(path.shaped);
  if (shaped.size() < 3 || shaped[1] != ':' || !is_separator(shaped[2])) return components;
  std::string part;
  const auto end_part = [&] {
    const std::size_t index = components.size();
    std::string typed = index < path.typed.size() ? path.typed[index] : part;
    // `typed` may be a copy of `part`, so it is made before `part` is moved away.
    components.push_back(PathComponent{std::move(part), std::move(typed)});
    part.clear();
  };
  for (const char byte : shaped.substr(3)) {
    if (is_separator(byte)) {
      end_part();
    } else {
      part += byte;
    }
  }
  // No separator ends the last component. "C:\" alone therefore gives one empty component, not
  // none.
  end_part();
  return components;
}

Likeness likeness_of(std::string_view entry, const PathComponent& component) {
  if (entry == component.typed) return Likeness::AsTyped;
  // The sizes are compared first because this form of std::equal reads as many bytes from the
  // typed name as the entry has.
  if (entry.size() == component.typed.size() &&
      std::equal(entry.begin(), entry.end(), component.typed.begin(),
                 [](char a, char b) { return upper_byte(a) == upper_byte(b); })) {
    return Likeness::AsTypedInAnyCase;
  }
  if (entry == component.shaped) return Likeness::AsShaped;
  const std::string wanted = comparison_name(component.shaped);
  if (comparison_name(std::string(entry)) == wanted) return Likeness::AsEightPlusThree;
  // An entry "nightly-runs" compares as "NIGHTLY-RUNS", but shapes to "NIGHTLY-.RUN" and so
  // matches a component shaped like that.
  const std::optional<std::string> form = shape_name(entry);
  if (form && comparison_name(*form) == wanted) return Likeness::ByShapedForm;
  return Likeness::Unlike;
}

EntryChoice::EntryChoice(PathComponent component)
    : component_(std::move(component)), wanted_(comparison_name(component_.shaped)) {}

bool EntryChoice::could_be_alike(const std::string& entry) const {
  if (entry.empty() || component_.typed.empty() || wanted_.empty()) return true;
  // Every likeness keeps an entry's first byte, in upper case, as the
  // first of the typed component or of its 8 + 3 name.
  const char first = upper_byte(entry.front());
  return first == upper_byte(component_.typed.front()) || first == wanted_.front();
}

bool EntryChoice::weigh(const std::string& entry) {
  const Likeness likeness = could_be_alike(entry) ? likeness_of(entry, component_) : Likeness::Unlike;
  // A lower Likeness is a better one.
  if (likeness == Likeness::Unlike || likeness > best_) return false;
  if (likeness < best_) {
    best_ = likeness;
    // A better entry clears an earlier tie: for "log.txt", "LOG.TXT" and "Log.txt" tie until
    // "log.txt" itself is weighed.
    alike_.assign(1, entry);
    return true;
  }
  alike_.push_back(entry);
  return false;
}

std::string EntryChoice::tie_words() const {
  std::vector<std::string> names = alike_;
  std::sort(names.begin(), names.end());
  // A directory may hold many names alike; the line names the first few.
  static constexpr std::size_t kNamed = 8;
  const std::size_t named = std::min(names.size(), kNamed);
  std::string words = "'" + component_.typed + "' matches " + (names.size() == 2 ? "both " : "");
  for (std::size_t i = 0; i < named; ++i) {
    // "and" joins the last name only when all are named; ten names give eight with commas, then "
    // and 2 others".
    if (i > 0) words += i + 1 == named && named == names.size() ? " and " : ", ";
    words += "'" + names[i] + "'";
  }
  if (named < names.size()) words += " and " + std::to_string(names.size() - named) + " others";
  words += "; type the one you mean in full";
  return words;
}

}  // namespace tolmar::host
