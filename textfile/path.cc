#include "textfile/path.h"

#include <array>

#include "recorder/failure.h"

namespace tolmar {
namespace {

constexpr char upper(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : byte; }

constexpr bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

bool is_forbidden(char byte) {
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

[[noreturn]] void bad_name() { raise_failure(FailureCode::BadFileName); }

/// Builds the shaped path byte by byte, keeping the state of the component
/// being built.
class Shaper {
 public:
  explicit Shaper(std::string prefix) : result_(std::move(prefix)) { component_start_ = result_.size(); }

  void add(char byte) {
    byte = upper(byte);
    result_.push_back(byte);
    if (result_.size() > kMaxShapedPath) bad_name();
    if (is_separator(byte)) {
      end_component(/*at_separator=*/true);
    } else if (byte == '.') {
      add_dot();
    } else {
      add_name_byte();
    }
  }

  std::string finish() {
    end_component(/*at_separator=*/false);
    if (pattern_) bad_name();
    return std::move(result_);
  }

 private:
  enum class Dots : std::uint8_t { None, One, Two };

  void add_dot() {
    if (dots_ == Dots::One) { dots_ = Dots::Two; return; }
    if (dots_ == Dots::Two) bad_name();
    if (result_.size() - 1 == component_start_) { dots_ = Dots::One; return; }
    if (in_extension_) bad_name();
    in_extension_ = true;
    extension_length_ = 0;
  }

  void add_name_byte() {
    const char byte = result_.back();
    if (is_forbidden(byte) || dots_ != Dots::None) bad_name();
    if (byte == '*' || byte == '?') pattern_ = true;
    if (!in_extension_) {
      if (name_length_ < 8) { ++name_length_; return; }
      // The ninth byte of a name begins its extension. The dot put before
      // it counts towards the longest path like any byte.
      result_.insert(result_.end() - 1, '.');
      if (result_.size() > kMaxShapedPath) bad_name();
      in_extension_ = true;
      extension_length_ = 1;
      return;
    }
    if (extension_length_ < 3) { ++extension_length_; return; }
    result_.pop_back();
  }

  /// Ends the component that began at `component_start_`, resolving a
  /// component of one or two dots.
  void end_component(bool at_separator) {
    if (dots_ == Dots::One) {
      result_.resize(component_start_);
    } else if (dots_ == Dots::Two) {
      result_.resize(component_start_);
      // The component before goes too; the root has none before it.
      if (component_start_ <= kRootEnd) bad_name();
      std::size_t previous = component_start_ - 1;
      while (previous > kRootEnd && !is_separator(result_[previous - 1])) --previous;
      result_.resize(previous);
    }
    if (at_separator) pattern_ = false;
    component_start_ = result_.size();
    dots_ = Dots::None;
    in_extension_ = false;
    name_length_ = 0;
    extension_length_ = 0;
  }

  // "C:\" is the root; a component can begin no earlier than after it.
  static constexpr std::size_t kRootEnd = 3;

  std::string result_;
  std::size_t component_start_ = 0;
  Dots dots_ = Dots::None;
  bool in_extension_ = false;
  bool pattern_ = false;
  unsigned name_length_ = 0;
  unsigned extension_length_ = 0;
};

}  // namespace

std::optional<NamedDevice> find_named_device(std::string_view path) {
  static constexpr std::array<std::string_view, 9> kNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                             "LPT1", "LPT2", "LPT3", "PIPE"};
  if (path.size() < 5 || path[4] != ':') return std::nullopt;
  std::string name(4, ' ');
  for (std::size_t i = 0; i < 4; ++i) name[i] = upper(path[i]);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<NamedDevice>(i);
  }
  return std::nullopt;
}

std::string shape_path(std::string_view path, host::Host& host) {
  char drive = host.current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = upper(path[0]);
    path.remove_prefix(2);
  }
  std::string prefix{drive, ':'};
  if (path.empty() || !is_separator(path.front())) {
    const std::optional<std::string> directory = host.current_directory(drive);
    if (!directory) raise_failure(FailureCode::DeviceUnavailable);
    prefix += '\\';
    prefix += *directory;
    if (prefix.back() != '\\') prefix += '\\';
  }
  Shaper shaper(std::move(prefix));
  for (const char byte : path) shaper.add(byte);
  return shaper.finish();
}

}  // namespace tolmar
