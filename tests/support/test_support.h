#pragma once
// What the tests on the fake host and the tests on real files both need: the
// bytes of a source file and of a report, the reports that an output holds,
// files read and written whole, and a temporary directory of a test's own.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

/// The failure texts that a report can carry, with their numbers.
struct FailureName {
  const char* text;
  int number;
};

inline const FailureName kFailureNames[] = {
    {"Illegal function call", 5},    {"Out of memory", 7},           {"Out of string space", 14},
    {"Device timeout", 24},          {"Device fault", 25},           {"Out of paper", 27},
    {"Bad file name or number", 52}, {"File not found", 53},         {"Bad file mode", 54},
    {"File already open", 55},       {"Device I/O error", 57},       {"Disk full", 61},
    {"Input past end of file", 62},  {"Bad file name", 64},          {"Too many files", 67},
    {"Device unavailable", 68},      {"Permission denied", 70},      {"Disk not ready", 71},
    {"Disk-media error", 72},        {"Path/File access error", 75}, {"Path not found", 76},
};

/// The numbers of the failures whose reports make up `output`, one for each
/// report, in order; none when `output` is anything but whole reports.
inline std::optional<std::vector<int>> reports_in(const std::string& output) {
  static const std::regex one(
      "\r\n([A-Za-z/ -]+) in line No line number in module \\$4TOLMAR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  std::vector<int> numbers;
  std::string rest = output;
  std::smatch found;
  while (!rest.empty()) {
    if (!std::regex_search(rest, found, one, std::regex_constants::match_continuous)) return std::nullopt;
    const std::string text = found[1];
    const auto name = std::find_if(std::begin(kFailureNames), std::end(kFailureNames),
                                   [&](const FailureName& each) { return text == each.text; });
    if (name == std::end(kFailureNames)) return std::nullopt;
    numbers.push_back(name->number);
    rest = found.suffix();
  }
  return numbers;
}

inline std::string blanks(std::size_t count) { return std::string(count, ' '); }

/// Bytes as a test message shows them: line ends and control bytes escaped.
inline std::string visible(const std::string& bytes, std::size_t limit = 200) {
  std::string shown;
  for (const char byte : bytes.substr(0, limit)) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (value < 0x20 || value >= 0x7F) {
      const char* digits = "0123456789ABCDEF";
      shown += std::string("\\x") + digits[value >> 4] + digits[value & 0xF];
    } else {
      shown += byte;
    }
  }
  if (bytes.size() > limit) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}

/// Prints a case of a table as its name, in test names and failure messages;
/// a test file brings it in with `using tolmar::testing::PrintTo`.
template <class Case>
requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

/// Names each test of a table by its case's name.
inline constexpr auto case_name = [](const auto& test) { return std::string(test.param.name); };

/// The names in `directory`, in byte order.
inline std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(directory)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// `text` as one word of a shell command, blanks and quotes kept.
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char each : text) {
    if (each == '\'') {
      quoted += "'\\''";
    } else {
      quoted += each;
    }
  }
  return quoted + "'";
}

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
  bool reachable = false;             ///< every user can reach it and look into it (mode 755)
  bool nameable = false;              ///< the program can name it by its absolute path
  fs::path base;                      ///< the directory it is made in, where one is named
};

/// Whether every user may search every directory on the way to `path`.
inline bool searchable_by_all(const fs::path& path) {
#ifdef _WIN32
  return fs::is_directory(path);  // no modes to take the search away
#else
  std::error_code failed;
  const fs::path full = fs::canonical(path, failed);
  if (failed) return false;
  for (fs::path step = full;; step = step.parent_path()) {
    struct stat info {};
    if (::stat(step.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_IXOTH) == 0) return false;
    if (step == step.root_path()) return true;
  }
#endif
}

/// Where temporary directories that every user can reach are made: the
/// usual temporary directory where every user can reach it, else the first
/// such of the system's own. A test never depends on how TMPDIR is set.
inline fs::path reachable_temporary_base() {
  std::error_code failed;
  const fs::path usual = fs::temp_directory_path(failed);
  if (!failed && searchable_by_all(usual)) return usual;
#ifndef _WIN32
  for (const char* each : {"/tmp", "/var/tmp", "/dev/shm"}) {
    if (searchable_by_all(each) && ::access(each, W_OK) == 0) return each;
  }
#endif
  return usual;
}

/// Whether the program can name `path` by its absolute path: each directory
/// on the way is an 8 + 3 name, or a long name without a dot, which is
/// shaped; a name of more than eight bytes before a dot is a bad file name.
inline bool nameable_by_the_program(const fs::path& path) {
  static const std::regex component("[A-Za-z0-9_-]{1,8}(\\.[A-Za-z0-9_-]{1,3})?|[A-Za-z0-9_-]+");
  std::error_code failed;
  const fs::path full = fs::canonical(path, failed);
  if (failed) return false;
  std::size_t length = 0;
  for (const fs::path& each : full.relative_path()) {
    if (!std::regex_match(each.string(), component)) return false;
    length += std::min<std::size_t>(each.string().size(), 12) + 1;
  }
  return length <= 80;  // room for the test's own names within the longest path, 129 bytes
}

/// Where temporary directories that the program names by their absolute
/// paths are made: the usual temporary directory where it can, else /tmp.
inline fs::path nameable_temporary_base() {
  std::error_code failed;
  const fs::path usual = fs::temp_directory_path(failed);
  if (!failed && nameable_by_the_program(usual)) return usual;
  return "/tmp";
}

/// Makes a new directory named `pattern` with its six closing X's made
/// unique, as mkdtemp does; false where none can be made.
inline bool make_unique_directory(std::string& pattern) {
#ifdef _WIN32
  // Windows' C run-time has no mkdtemp: names are tried until one is new.
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = kLetters[random() % 36];
    std::error_code failed;
    if (fs::create_directory(pattern, failed)) return true;
    if (failed && failed != std::errc::file_exists) return false;
  }
  return false;
#else
  return ::mkdtemp(pattern.data()) != nullptr;
#endif
}

/// A directory of a test's own, removed with everything in it; where the
/// options say so, the working directory until then.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const DirectoryOptions& options = {}) {
    const fs::path base = !options.base.empty() ? options.base
                          : options.reachable   ? reachable_temporary_base()
                          : options.nameable    ? nameable_temporary_base()
                                                : fs::temp_directory_path();
    std::string pattern = (base / (options.leaf + "XXXXXX")).string();
    if (!make_unique_directory(pattern)) throw std::runtime_error("no temporary directory " + pattern);
    path_ = pattern;
    if (options.reachable) {
      fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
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

/// A temporary directory that is the working directory while it lives.
class ScopedWorkingDirectory : public TemporaryDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& leaf = "tolmar-host")
      : TemporaryDirectory({.leaf = leaf + "-", .change_directory = true}) {}
};

}  // namespace tolmar::testing
