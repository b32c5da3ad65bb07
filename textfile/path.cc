#include "textfile/path.h"

#include <algorithm>
#include <array>
#include <vector>

#include "failures/failure.h"
#include "host/dos_names.h"

namespace tolmar {
namespace {

using host::ComponentShaper;
using host::upper_byte;

using host::is_separator;

[[noreturn]] void bad_name() { raise_failure(FailureCode::BadFileName); }

/// Builds the shaped path byte by byte; each component is shaped by the
/// file service's rules for names, and kept as typed beside.
class Shaper {
 public:
  /// Shapes onto `prefix`, whose first `directory_end` bytes are the drive
  /// and its current directory; `typed` holds the components of that
  /// directory, as typed.
  Shaper(std::string prefix, std::size_t directory_end, std::vector<std::string> typed)
      : result_(std::move(prefix)),
        directory_end_(directory_end),
        typed_(std::move(typed)),
        from_current_directory_(typed_.size()) {
    component_start_ = result_.size();
  }

  void add(char byte) {
    if (!is_separator(byte)) typed_component_ += byte;
    byte = upper_byte(byte);
    result_.push_back(byte);
    check_length();
    if (is_separator(byte)) {
      // The root's separator ends no component.
      if (component_start_ >= kRootEnd && component_.dots() == ComponentShaper::Dots::None) {
        typed_.push_back(typed_name());
      }
      end_component();
      return;
    }
    switch (component_.take(byte)) {
      case ComponentShaper::Step::Keep: return;
      case ComponentShaper::Step::DotThenKeep:
        // The dot put before a name's ninth byte counts towards the
        // longest path like any byte.
        result_.insert(result_.end() - 1, '.');
        check_length();
        return;
      case ComponentShaper::Step::Drop: result_.pop_back(); return;
      case ComponentShaper::Step::Refuse: bad_name();
    }
  }

  host::ShapedPath finish() {
    // A pattern mark in a directory was forgotten at its separator.
    if (component_.pattern()) bad_name();
    // The last component is the one begun, empty where the path ends at a
    // separator or at a component of dots.
    std::string last = component_.dots() == ComponentShaper::Dots::None ? typed_name() : std::string();
    end_component();
    typed_.push_back(std::move(last));
    return host::ShapedPath{std::move(result_), std::move(typed_), from_current_directory_};
  }

 private:
  /// The component begun, as typed, less the blanks that end it: no name
  /// compares by them, and the source path ends in one. A component of
  /// blanks alone keeps them: it names no directory entry as an empty one.
  [[nodiscard]] std::string typed_name() const {
    const std::string_view name = host::without_trailing_blanks(typed_component_);
    return std::string(name.empty() ? std::string_view(typed_component_) : name);
  }

  /// Refuses a path longer than the file service takes, where the current
  /// directory counts as no more than the longest one it reports: a name
  /// that fits from a short working directory fits from any.
  void check_length() const {
    const std::size_t directory = std::min(directory_end_, result_.size());
    const std::size_t beyond =
        directory > kRootEnd + kLongestCurrentDirectory ? directory - kRootEnd - kLongestCurrentDirectory : 0;
    if (result_.size() - beyond > kMaxShapedPath) bad_name();
  }

  /// Ends the component that began at `component_start_`, resolving a
  /// component of one or two dots.
  void end_component() {
    if (component_.dots() == ComponentShaper::Dots::One) {
      result_.resize(component_start_);
    } else if (component_.dots() == ComponentShaper::Dots::Two) {
      result_.resize(component_start_);
      // The component before goes too; the root has none before it.
      if (component_start_ <= kRootEnd) bad_name();
      std::size_t previous = component_start_ - 1;
      while (previous > kRootEnd && !is_separator(result_[previous - 1])) --previous;
      result_.resize(previous);
      typed_.pop_back();
      from_current_directory_ = std::min(from_current_directory_, typed_.size());
    }
    typed_component_.clear();
    component_start_ = result_.size();
    // A parent component that climbs into the current directory leaves
    // less of it to count.
    directory_end_ = std::min(directory_end_, component_start_);
    component_ = ComponentShaper();
  }

  // "C:\" is the root; a component can begin no earlier than after it.
  static constexpr std::size_t kRootEnd = 3;

  std::string result_;
  std::size_t directory_end_;
  std::vector<std::string> typed_;      ///< the components ended so far, as typed
  std::string typed_component_;         ///< the component begun, as typed
  std::size_t from_current_directory_;  ///< the first of `typed_` that are the current directory's
  std::size_t component_start_ = 0;
  ComponentShaper component_;
};

}  // namespace

std::optional<NamedDevice> find_named_device(std::string_view path) {
  static constexpr std::array<std::string_view, 9> kNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                             "LPT1", "LPT2", "LPT3", "PIPE"};
  if (path.size() < 5 || path[4] != ':') return std::nullopt;
  std::string name(4, ' ');
  for (std::size_t i = 0; i < 4; ++i) name[i] = upper_byte(path[i]);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<NamedDevice>(i);
  }
  return std::nullopt;
}

host::ShapedPath shape_path(std::string_view path, host::FileService& host) {
  char drive = host.current_drive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = upper_byte(path[0]);
    path.remove_prefix(2);
  }
  std::string prefix{drive, ':'};
  std::size_t directory_end = 0;
  // The current directory's components count as typed as the host gives
  // them.
  std::vector<std::string> typed_directory;
  if (path.empty() || !is_separator(path.front())) {
    const std::optional<std::string> directory = host.current_directory(drive);
    if (!directory) raise_failure(FailureCode::DeviceUnavailable);
    for (std::size_t start = 0; start < directory->size();) {
      std::size_t end = start;
      while (end < directory->size() && !is_separator((*directory)[end])) ++end;
      typed_directory.emplace_back(*directory, start, end - start);
      start = end + 1;
    }
    prefix += '\\';
    prefix += *directory;
    directory_end = prefix.size();
    if (prefix.back() != '\\') prefix += '\\';
  }
  Shaper shaper(std::move(prefix), directory_end, std::move(typed_directory));
  for (const char byte : path) shaper.add(byte);
  return shaper.finish();
}

}  // namespace tolmar
