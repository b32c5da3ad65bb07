#pragma once
// Names as the file service forms and compares them: one component of a
// path shaped into an 8 + 3 name, and the form in which names compare.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace tolmar::host {

/// a to z as A to Z; every other byte, 80h-FFh included, as it is.
constexpr char upper_byte(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : byte; }

/// The text with a to z as A to Z.
std::string upper_text(std::string text);

/// A backslash or a slash: either ends a component of a path.
constexpr bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

/// The text without the blanks (20h) that end it.
std::string_view without_trailing_blanks(std::string_view text);

/// The text without the blanks (20h) that begin and end it.
std::string_view without_blanks_around(std::string_view text);

/// Shapes one component of a path into an 8 + 3 name, a byte at a time:
/// the name part takes 8 bytes, the ninth begins the extension with a dot
/// put before it, the extension takes 3 bytes and drops the rest. A
/// component may instead be a single dot or two dots. The separators that
/// end components, and what the dots mean, are the caller's.
class ComponentShaper {
 public:
  /// What becomes of a byte taken.
  enum class Step : std::uint8_t {
    Keep,         ///< the byte is the component's next
    DotThenKeep,  ///< a dot goes before the byte, which begins the extension
    Drop,         ///< the byte falls beyond the extension's three
    Refuse,       ///< no name holds the byte there: the path is a bad file name
  };
  enum class Dots : std::uint8_t { None, One, Two };

  /// Takes the component's next byte, already upper case and not a
  /// separator.
  Step take(char byte);

  /// The component so far is "." or ".." (or neither).
  [[nodiscard]] Dots dots() const { return dots_; }
  /// An asterisk or a question mark has been taken: the component is a
  /// pattern.
  [[nodiscard]] bool pattern() const { return pattern_; }

 private:
  Dots dots_ = Dots::None;
  bool in_extension_ = false;
  bool pattern_ = false;
  unsigned name_length_ = 0;
  unsigned extension_length_ = 0;
};

/// The 8 + 3 name that `name`, typed as the last component of a path,
/// shapes to: "nightly-runs" gives "NIGHTLY-.RUN". None for a name that
/// shaping refuses (a forbidden byte, a second dot, a pattern), that is
/// no name (a single dot, two dots), or that holds a separator.
std::optional<std::string> shape_name(std::string_view name);

/// The name a file name compares by, as in its blank-filled 8 + 3 form:
/// a to z as A to Z, the blanks that end its name part (before the last
/// dot) and its extension dropped, and the dot with an empty extension.
std::string comparison_name(const std::string& name);

/// One component of a shaped path after its drive's root, as shaped and as
/// typed.
struct PathComponent {
  std::string shaped;
  std::string typed;
};

/// The components of `path` after "C:\" (none for a path that has no
/// root), each with its typed spelling: the shaped one where none is given.
std::vector<PathComponent> components_of(const ShapedPath& path);

/// How alike a directory entry is to a component of a path, best first.
enum class Likeness : std::uint8_t {
  AsTyped,           ///< spelled as typed, byte for byte
  AsTypedInAnyCase,  ///< spelled as typed once a to z are taken as A to Z
  AsShaped,          ///< byte-identical to the shaped component
  AsEightPlusThree,  ///< equal as 8 + 3 names (`comparison_name`)
  ByShapedForm,      ///< its own name, shaped as a typed one, is equal as 8 + 3 names
  Unlike,
};

/// How alike `entry` is to the component.
Likeness likeness_of(std::string_view entry, const PathComponent& component);

/// Chooses the entry of a directory that a component means, from the
/// entries weighed one by one in any order: the most alike, where only one
/// is. Two or more alike at the best likeness are a tie, and then none is
/// chosen: a lookup never guesses.
class EntryChoice {
 public:
  explicit EntryChoice(PathComponent component);

  /// Weighs one entry; true when it is now the only one at the best
  /// likeness so far (the caller keeps what it needs of it).
  bool weigh(const std::string& entry);

  /// One entry was the most alike.
  [[nodiscard]] bool chosen() const { return best_ != Likeness::Unlike && alike_.size() == 1; }
  /// Two or more entries were the most alike.
  [[nodiscard]] bool tied() const { return alike_.size() > 1; }
  /// Why none was chosen of entries that tie, in words that name them
  /// (byte order) and the component: one line, no final period.
  [[nodiscard]] std::string tie_words() const;

 private:
  /// A test of the first byte alone, false only for an entry that is
  /// unlike: it spares most entries of a large directory their shaping.
  [[nodiscard]] bool could_be_alike(const std::string& entry) const;

  PathComponent component_;
  std::string wanted_;  ///< the shaped component as an 8 + 3 name compares
  Likeness best_ = Likeness::Unlike;
  std::vector<std::string> alike_;  ///< the entries at `best_`
};

}  // namespace tolmar::host
