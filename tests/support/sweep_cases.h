#pragma once
// What the sweeps of refused system calls on POSIX hosts share: the errors
// each kind of call is refused with, the directory a run finds, and the
// judgement of what it left, with the log known by its inode.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/log_shapes.h"
#include "tests/support/sweep_judgement.h"
#include "textfile/rollback_note.h"

namespace sweep {

using namespace e2e;

/// Calls that a signal can interrupt: EINTR from them is to be repeated.
inline bool interruptible(const std::string& kind) {
  for (const char* each : {"open", "read", "write", "close", "flock", "fsync", "fdatasync", "ftruncate", "fcntl",
                           "dup3", "poll", "nanosleep"}) {
    if (kind == each) return true;
  }
  return false;
}

/// The calls on terminals and ports.
inline bool on_terminals(const std::string& kind) {
  return kind == "tcgetattr" || kind == "tcsetattr" || kind == "tcflush" || kind == "poll";
}

/// The calls on the signals and the clock, which no file concerns.
inline bool on_signals_or_clock(const std::string& kind) {
  return kind == "sigaction" || kind == "sigprocmask" || kind == "sigpending" || kind == "clock_gettime" ||
         kind == "nanosleep";
}

/// The calls that keep the roll-back note.
inline bool keeps_the_note(const std::string& kind) {
  return kind == "fsetxattr" || kind == "fgetxattr" || kind == "fremovexattr";
}

/// The errors each kind of call is refused with.
inline std::vector<std::string> errors_for(const std::string& kind) {
  std::vector<std::string> errors{"EIO", "ENOSPC", "EACCES", "ENOENT"};
  if (on_terminals(kind)) errors = {"EIO", "ENOTTY", "EINVAL"};
  if (on_signals_or_clock(kind)) errors = {"EINVAL", "EPERM"};
  // A descriptor put back in its place can only be interrupted.
  if (kind == "dup3") errors.clear();
  if (interruptible(kind)) errors.emplace_back("EINTR");
  if (kind == "read" || kind == "write") errors.emplace_back("SHORT");
  if (kind == "flock") errors.emplace_back("ENOLCK");
  if (keeps_the_note(kind)) errors.emplace_back("EOPNOTSUPP");
  return errors;
}

/// A run that must succeed as if nothing had happened: an interrupted call
/// is repeated, a short read is read on, a file system that offers no lock
/// lets the run go on without it, and a record goes down without a note
/// where the note is refused.
inline bool must_succeed(const Fault& fault) {
  // A note that cannot be read may tell of a torn record, so that refusal
  // fails the run; a file system that keeps no notes holds none.
  const bool note_refused = keeps_the_note(fault.call) && (fault.call != "fgetxattr" || fault.error == "EOPNOTSUPP");
  return fault.error == "EINTR" || (fault.error == "SHORT" && fault.call == "read") ||
         (fault.call == "flock" && fault.error == "ENOLCK") || note_refused;
}

/// The directory as the run is to find it; gives the log's inode. The note
/// of a dead run is the log's attribute, or in the file beside it where
/// `note_beside`, as on a file system that keeps no attributes.
inline ino_t prepare(const fs::path& directory, const LogShape& shape, bool note_beside = false) {
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  write_file(directory / kSource, source_with_tenth("X"));
  if (!shape.old_log) return 0;
  write_file(directory / kLog, *shape.old_log);
  struct stat info {};
  ::stat((directory / kLog).c_str(), &info);
  if (shape.note && note_beside) {
    write_file(directory / (".tolmar-note." + std::to_string(info.st_dev) + "." + std::to_string(info.st_ino)),
               *shape.note);
  } else if (shape.note) {
    ::setxattr((directory / kLog).c_str(), "user.tolmar.pending", shape.note->data(), shape.note->size(), 0);
  }
  return info.st_ino;
}

/// Whether the log in `directory` has a roll-back note, on it or beside it.
inline bool holds_a_note(const fs::path& directory) {
  if (::getxattr((directory / kLog).c_str(), "user.tolmar.pending", nullptr, 0) >= 0) return true;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().string().rfind(".tolmar-note.", 0) == 0) return true;
  }
  return false;
}

/// The log's inode: what tells it from a file that has taken its name.
inline std::optional<std::uint64_t> inode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

inline Verdict judge(const LogShape& shape, const fs::path& directory, ino_t old_inode, const Outcome& result,
                     bool succeed) {
  return judge(shape, directory, old_inode, inode_of, Ending{result.status, result.signal, result.output}, succeed);
}

/// The faults of a sweep: each call of each kind (of `kinds`, the shim's
/// unless told) that a clean run made, refused in turn with each of its
/// errors.
template <class Kinds = decltype(kCallKinds)>
std::vector<Fault> faults_for(const LogShape& shape, const std::map<std::string, int>& counts,
                              const Kinds& kinds = kCallKinds) {
  std::vector<Fault> faults;
  for (const char* kind : kinds) {
    const auto found = counts.find(kind);
    const int calls = found == counts.end() ? 0 : found->second;
    for (int nth = 1; nth <= calls; ++nth) {
      for (const std::string& error : errors_for(kind)) {
        // A file system that keeps no notes cannot hold the note a dead run left.
        if (shape.note && std::string_view(kind) == "fgetxattr" && error == "EOPNOTSUPP") continue;
        faults.push_back(Fault{kind, nth, error});
      }
    }
  }
  return faults;
}

}  // namespace sweep
