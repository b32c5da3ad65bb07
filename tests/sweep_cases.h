#pragma once
// What the sweeps of refused system calls share: the logs a run finds, the
// errors each kind of call is refused with, and the judgement of what a
// refused run left. A run adds exactly one whole record to the log or
// leaves the log byte for byte as it found it, and it says which by its
// output.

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

#include "tests/e2e_support.h"
#include "tests/fault_injection.h"
#include "tests/log_shapes.h"
#include "textfile/rollback_note.h"

namespace sweep {

using namespace e2e;


/// Calls that a signal can interrupt: EINTR from them is to be repeated.
inline bool interruptible(const std::string& kind) {
  for (const char* each : {"open", "read", "write", "close", "flock", "fsync", "ftruncate", "fcntl"}) {
    if (kind == each) return true;
  }
  return false;
}

/// The calls that keep the roll-back note.
inline bool keeps_the_note(const std::string& kind) {
  return kind == "fsetxattr" || kind == "fgetxattr" || kind == "fremovexattr";
}

/// The errors each kind of call is refused with.
inline std::vector<std::string> errors_for(const std::string& kind) {
  std::vector<std::string> errors{"EIO", "ENOSPC", "EACCES", "ENOENT"};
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

struct Verdict {
  bool damage = false;        ///< the promise is broken
  bool not_carried_on = false;  ///< a call that had to be repeated or read on failed the run
  bool second_report = false;   ///< a second report, from the closing after the first
  std::string what;
};

/// The directory as the run is to find it; gives the log's inode.
inline ino_t prepare(const fs::path& directory, const LogShape& shape) {
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  write_file(directory / kSource, source_with_tenth("X"));
  if (!shape.old_log) return 0;
  write_file(directory / kLog, *shape.old_log);
  if (shape.note) ::setxattr((directory / kLog).c_str(), "user.tolmar.pending", shape.note->data(), shape.note->size(), 0);
  struct stat info {};
  ::stat((directory / kLog).c_str(), &info);
  return info.st_ino;
}

inline Verdict judge(const LogShape& shape, const fs::path& directory, ino_t old_inode, const Outcome& result,
              bool succeed) {
  Verdict verdict;
  const auto damaged = [&](const std::string& what) {
    verdict.damage = true;
    if (!verdict.what.empty()) verdict.what += "; ";
    verdict.what += what;
  };
  const std::string log_name = shape.old_log ? kLog : kCreatedLog;
  const std::regex record(record_pattern(" " + std::to_string(shape.number) + " " + blanks(11) + "X" + blanks(13)));

  // What the directory holds, and whether the log has its record.
  const std::vector<std::string> names = names_in(directory);
  const bool log_there = fs::exists(directory / log_name);
  const std::vector<std::string> expected =
      log_there ? std::vector<std::string>{log_name, kSource} : std::vector<std::string>{kSource};
  std::string listing;
  for (const std::string& name : names) listing += " " + name;
  if (names != expected) damaged("the directory holds" + listing);
  if (shape.old_log && !log_there) damaged("the log is gone");

  bool added = false;
  if (log_there) {
    const std::string log = read_file(directory / log_name);
    const std::string old = shape.old_log.value_or("");
    if (shape.old_log && log == old) {
      added = false;
    } else if (shape.note && log == shape.kept) {
      added = false;  // the torn record was put back, then the run failed
    } else if (log.compare(0, shape.kept.size(), shape.kept) == 0 &&
               std::regex_match(log.substr(std::min(log.size(), shape.kept.size())), record)) {
      added = true;
    } else {
      damaged("the log holds \"" + visible(log) + "\"");
    }
    if (shape.old_log) {
      struct stat info {};
      if (::stat((directory / log_name).c_str(), &info) == 0 && info.st_ino != old_inode) {
        damaged("the log was replaced by another file");
      }
    }
  }

  if (result.signal != 0) damaged("ended by signal " + std::to_string(result.signal));
  const std::optional<std::vector<int>> reports = reports_in(result.output);
  if (added) {
    if (!result.output.empty()) damaged("a record and the output \"" + visible(result.output) + "\"");
    if (result.status != 0) damaged("a record and exit status " + std::to_string(result.status));
  } else if (!verdict.damage) {
    if (!reports || reports->empty()) {
      damaged("no record and the output \"" + visible(result.output) + "\"");
    } else {
      verdict.second_report = reports->size() > 1;
      // The exit status is 0, or the number of a failure reported.
      const bool status_fits = result.status == 0 || std::find(reports->begin(), reports->end(), result.status) !=
                                                         reports->end();
      if (!status_fits) damaged("exit status " + std::to_string(result.status) + " after \"" + visible(result.output) + "\"");
    }
  }
  if (succeed && !added && !verdict.damage) {
    verdict.not_carried_on = true;
    verdict.what = "failed: \"" + visible(result.output) + "\"";
  }
  return verdict;
}

struct Tally {
  int runs = 0;
  int damage = 0;
  int not_carried_on = 0;
  int second_report = 0;
  std::vector<std::string> examples;
};

/// Prints the tallies of a sweep by call, and gives them summed.
inline Tally print_tallies(const std::string& heading, const std::map<std::string, Tally>& tallies,
                           const std::map<std::string, int>& counts, std::ostream& out) {
  Tally total;
  out << heading << ": runs, damaged, not carried on, with a second report, by call\n";
  for (const auto& [kind, tally] : tallies) {
    out << "  " << kind << " (" << counts.at(kind) << " calls): " << tally.runs << " runs, " << tally.damage
        << " damaged, " << tally.not_carried_on << " not carried on, " << tally.second_report << " second reports\n";
    for (const std::string& example : tally.examples) out << "      " << example << "\n";
    total.runs += tally.runs;
    total.damage += tally.damage;
    total.not_carried_on += tally.not_carried_on;
    total.second_report += tally.second_report;
  }
  out << "  all: " << total.runs << " runs, " << total.damage << " damaged, " << total.not_carried_on
      << " not carried on, " << total.second_report << " second reports\n";
  return total;
}

/// Counts one run's verdict into the tally of its call.
inline void tally_verdict(Tally& tally, const Fault& fault, const Verdict& verdict) {
  ++tally.runs;
  tally.damage += verdict.damage;
  tally.not_carried_on += verdict.not_carried_on;
  tally.second_report += verdict.second_report;
  if ((verdict.damage || verdict.not_carried_on) && tally.examples.size() < 4) {
    tally.examples.push_back(fault.call + " #" + std::to_string(fault.nth) + " " + fault.error + ": " + verdict.what);
  }
}

/// The faults of a sweep: each call of each kind that a clean run made,
/// refused in turn with each of its errors.
inline std::vector<Fault> faults_for(const LogShape& shape, const std::map<std::string, int>& counts) {
  std::vector<Fault> faults;
  for (const char* kind : kCallKinds) {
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
