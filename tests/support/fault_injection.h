#pragma once
// The fault shim (tests/support/fault_shim.c) as a test sets it up for a run of
// `tolmar-shared`: which call of which kind fails and how, and the counts
// of the calls that a run makes.

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"

namespace e2e {

/// The kinds of call that the shim counts, as TOLMAR_FAULT_CALL names them.
inline const char* const kCallKinds[] = {"open",    "read",      "write",     "lseek",       "ftruncate", "close",
                                         "flock",   "fsync",     "unlink",    "stat",        "getcwd",    "fcntl",
                                         "opendir", "fsetxattr", "fgetxattr", "fremovexattr"};

/// One call that goes wrong: the `nth` call of kind `call` (counting from 1)
/// fails with the errno named `error`, or takes half its bytes ("SHORT"),
/// or stops the process just before it ("STOP").
struct Fault {
  std::string call;
  int nth = 0;
  std::string error = "EIO";
};

/// Whether LD_PRELOAD can name `path`: the loader splits it at blanks and
/// colons.
inline bool preloadable_as_is(const std::string& path) { return path.find_first_of(" \t\n:") == std::string::npos; }

/// Where libraries are copied to be preloaded: the first of the usual
/// temporary directory and the system's own whose path LD_PRELOAD can name,
/// that can be written and whose file system maps code.
inline fs::path preload_base() {
  std::vector<fs::path> candidates;
  std::error_code failed;
  const fs::path usual = fs::temp_directory_path(failed);
  if (!failed) candidates.push_back(fs::absolute(usual, failed));
  for (const char* each : {"/tmp", "/var/tmp", "/dev/shm"}) candidates.emplace_back(each);
  for (const fs::path& each : candidates) {
    struct statvfs volume {};
    if (!each.empty() && preloadable_as_is(each.string()) && ::access(each.c_str(), W_OK | X_OK) == 0 &&
        ::statvfs(each.c_str(), &volume) == 0 && (volume.f_flag & ST_NOEXEC) == 0) {
      return each;
    }
  }
  throw std::runtime_error("no directory to preload libraries from");
}

/// `library` as LD_PRELOAD can name it: itself, or where its path holds a
/// blank or a colon, a copy in a directory of the test's own.
inline std::string preloadable(const std::string& library) {
  if (preloadable_as_is(library)) return library;
  static const TemporaryDirectory copies(DirectoryOptions{.leaf = "tolmar-preload-", .base = preload_base()});
  std::string name = fs::path(library).filename().string();
  std::replace_if(
      name.begin(), name.end(), [](char each) { return !preloadable_as_is({each}); }, '_');
  const fs::path copy = copies.path() / name;
  if (!fs::exists(copy)) fs::copy_file(library, copy);
  return copy.string();
}

/// The settings that preload the shim into a run; it counts the calls on
/// paths holding `path` (and getcwd), into `count_file` when one is named.
inline std::vector<std::string> shim_environment(const std::string& path, const Fault& fault = {},
                                                 const std::string& count_file = {}) {
  // A sanitizer run-time must come first in the list of preloads.
  const std::string sanitizer = TOLMAR_SANITIZER_RUNTIME;
  std::vector<std::string> settings{
      "LD_PRELOAD=" + (sanitizer.empty() ? "" : preloadable(sanitizer) + ":") + preloadable(TOLMAR_FAULT_SHIM),
      "TOLMAR_FAULT_PATH=" + path};
  if (!fault.call.empty()) {
    settings.push_back("TOLMAR_FAULT_CALL=" + fault.call);
    settings.push_back("TOLMAR_FAULT_NTH=" + std::to_string(fault.nth));
    if (fault.error == "SHORT") {
      settings.emplace_back("TOLMAR_FAULT_SHORT=1");
    } else if (fault.error == "STOP") {
      settings.emplace_back("TOLMAR_FAULT_STOP=1");
    } else {
      settings.push_back("TOLMAR_FAULT_ERRNO=" + fault.error);
    }
  }
  if (!count_file.empty()) settings.push_back("TOLMAR_FAULT_COUNT=" + count_file);
  return settings;
}

/// The counts that the shim wrote, by kind.
inline std::map<std::string, int> read_counts(const fs::path& count_file) {
  std::map<std::string, int> counts;
  std::istringstream lines(read_file(count_file));
  std::string kind;
  int count = 0;
  while (lines >> kind >> count) counts[kind] = count;
  return counts;
}

using tolmar::testing::visible;

}  // namespace e2e
