#pragma once
// The fault shim (tests/fault_shim.c) as a test sets it up for a run of
// `tolmar-shared`: which call of which kind fails and how, and the counts
// of the calls that a run makes.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace e2e {

/// The kinds of call that the shim counts, as TOLMAR_FAULT_CALL names them.
inline const char* const kCallKinds[] = {"open",   "read",   "write", "lseek",  "ftruncate", "close",
                                         "flock",  "fsync",  "unlink", "stat",  "getcwd",    "fcntl",
                                         "opendir", "fsetxattr", "fgetxattr", "fremovexattr"};

/// One call that goes wrong: the `nth` call of kind `call` (counting from 1)
/// fails with the errno named `error`, or takes half its bytes ("SHORT"),
/// or stops the process just before it ("STOP").
struct Fault {
  std::string call;
  int nth = 0;
  std::string error = "EIO";
};

/// The settings that preload the shim into a run; it counts the calls on
/// paths holding `path` (and getcwd), into `count_file` when one is named.
inline std::vector<std::string> shim_environment(const std::string& path, const Fault& fault = {},
                                                 const std::string& count_file = {}) {
  // A sanitizer run-time must come first in the list of preloads.
  const std::string sanitizer = TOLMAR_SANITIZER_RUNTIME;
  std::vector<std::string> settings{"LD_PRELOAD=" + (sanitizer.empty() ? "" : sanitizer + ":") + TOLMAR_FAULT_SHIM,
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
