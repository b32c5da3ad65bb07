#pragma once
// What the tests on the fake host and the tests on real files both need: the
// bytes of a source file and of a report, files read and written whole, and
// a temporary directory of a test's own.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolmar::testing {

namespace fs = std::filesystem;

/// A source file of ten lines whose tenth is `tenth`.
inline std::string source_with_tenth(const std::string& tenth) {
  std::string text;
  for (int line = 1; line <= 9; ++line) text += "LINE " + std::to_string(line) + "\r\n";
  return text + tenth + "\r\n";
}

/// The report of a numbered failure at a point "AAAA:PPPP".
inline std::string report(const std::string& text, const std::string& point) {
  return "\r\n" + text + " in line No line number in module $4TOLMAR at address " + point + "\r\n";
}

inline std::string blanks(std::size_t count) { return std::string(count, ' '); }

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// How a temporary directory is made.
struct DirectoryOptions {
  std::string leaf = "tolmar-test-";  ///< the start of its name; six characters of its own follow
  bool change_directory = false;      ///< it is the working directory while it lives
};

/// A directory of a test's own, removed with everything in it; where the
/// options say so, the working directory until then.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const DirectoryOptions& options = {}) {
    std::string pattern = (fs::temp_directory_path() / (options.leaf + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory " + pattern);
    path_ = pattern;
    if (options.change_directory) {
      previous_ = fs::current_path();
      fs::current_path(path_);
    }
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (previous_) fs::current_path(*previous_, ignored);
    // A test may have taken the modes away; the owner gets them back first.
    for (auto item = fs::recursive_directory_iterator(path_, ignored); item != fs::recursive_directory_iterator();
         item.increment(ignored)) {
      if (item->is_directory(ignored) && !item->is_symlink(ignored)) {
        fs::permissions(item->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<fs::path> previous_;  ///< the working directory before, where it was changed
};

}  // namespace tolmar::testing
