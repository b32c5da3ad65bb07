// Every file-service call that a run makes on its directory, refused in
// turn: each error, and a short count, at each call of each kind. Whatever
// goes wrong, a run adds exactly one whole record to the log or leaves the
// log byte for byte as it found it, and it says which by its output.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fault_injection.h"
#include "textfile/rollback_note.h"

namespace {

using namespace e2e;

/// A log as a run finds it, and what of it stays before the new record.
struct LogShape {
  const char* name;
  std::optional<std::string> old_log;  ///< none: there is no log
  std::string kept;
  int number;  ///< the new record's number
  std::optional<std::string> note;  ///< the roll-back note of a run that died in its record
};

/// A log that a run left when it was killed after the first page of its
/// record, with the note that it left.
const std::string kTornRecord = std::string(4090, 'T') + std::string(1000, 'U') + "\r\n";

const LogShape kShapes[] = {
    {"no_log", std::nullopt, "", 1},
    {"empty", "", "", 1},
    {"records", "A\r\nB\r\nC\r\n", "A\r\nB\r\nC\r\n", 4},
    {"ctrl_z_at_end", "A\r\nB\r\n\x1A", "A\r\nB\r\n", 3},
    // The record is longer than the bytes from the Ctrl-Z on, and covers them.
    {"ctrl_z_then_bytes", "A\r\nB\r\n\x1AOLD TAIL", "A\r\nB\r\n", 3},
    {"last_line_open", "A\r\nB", "A\r\nB", 3},
    {"torn_record", "A\r\nB\r\n" + kTornRecord.substr(0, 4090), "A\r\nB\r\n", 3,
     tolmar::note_text(tolmar::note_for(6, kTornRecord, 6, ""))},
};

void PrintTo(const LogShape& shape, std::ostream* out) { *out << shape.name; }

const char* const kSource = "src.txt";
const char* const kLog = "log.txt";
const char* const kCreatedLog = "LOG.TXT";

/// Calls that a signal can interrupt: EINTR from them is to be repeated.
bool interruptible(const std::string& kind) {
  for (const char* each : {"open", "read", "write", "close", "flock", "fsync", "ftruncate", "fcntl"}) {
    if (kind == each) return true;
  }
  return false;
}

/// The calls that keep the roll-back note.
bool keeps_the_note(const std::string& kind) {
  return kind == "fsetxattr" || kind == "fgetxattr" || kind == "fremovexattr";
}

/// The errors each kind of call is refused with.
std::vector<std::string> errors_for(const std::string& kind) {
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
bool must_succeed(const Fault& fault) {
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
ino_t prepare(const fs::path& directory, const LogShape& shape) {
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  write_file(directory / kSource, source_with_tenth("X"));
  if (!shape.old_log) return 0;
  write_file(directory / kLog, *shape.old_log);
  if (shape.note) ::setxattr((directory / kLog).c_str(), "user.tolmar.pending", shape.note->data(), shape.note->size(), 0);
  struct stat info {};
  ::stat((directory / kLog).c_str(), &info);
  return info.st_ino;
}

Verdict judge(const LogShape& shape, const fs::path& directory, ino_t old_inode, const Outcome& result,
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

class SyscallSweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(SyscallSweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const LogShape& shape = GetParam();
  const std::string program = kSharedForm.program;

  // A clean run learns how many calls of each kind touch the directory.
  TemporaryDirectory counting;
  TemporaryDirectory clean;
  const fs::path count_file = counting.path() / "counts";
  const ino_t inode = prepare(clean.path(), shape);
  const Outcome first =
      run(program, {kSource, kLog}, clean.path(), RunOptions{.environment = shim_environment(clean.path(), {}, count_file)});
  const Verdict clean_verdict = judge(shape, clean.path(), inode, first, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;
  const std::map<std::string, int> counts = read_counts(count_file);
  ASSERT_FALSE(counts.empty()) << "the shim counted nothing";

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

  std::map<std::string, Tally> tallies;
  std::mutex tallied;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    TemporaryDirectory own;
    for (std::size_t index = next++; index < faults.size(); index = next++) {
      const Fault& fault = faults[index];
      const ino_t old_inode = prepare(own.path(), shape);
      const Outcome result = run(program, {kSource, kLog}, own.path(),
                                 RunOptions{.environment = shim_environment(own.path(), fault)});
      const Verdict verdict = judge(shape, own.path(), old_inode, result, must_succeed(fault));
      const std::lock_guard<std::mutex> hold(tallied);
      Tally& tally = tallies[fault.call];
      ++tally.runs;
      tally.damage += verdict.damage;
      tally.not_carried_on += verdict.not_carried_on;
      tally.second_report += verdict.second_report;
      if ((verdict.damage || verdict.not_carried_on) && tally.examples.size() < 4) {
        tally.examples.push_back(fault.call + " #" + std::to_string(fault.nth) + " " + fault.error + ": " +
                                 verdict.what);
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  std::ostringstream summary;
  Tally total;
  summary << "log shape " << shape.name << ": runs, damaged, not carried on, with a second report, by call\n";
  for (const auto& [kind, tally] : tallies) {
    summary << "  " << kind << " (" << counts.at(kind) << " calls): " << tally.runs << " runs, " << tally.damage
            << " damaged, " << tally.not_carried_on << " not carried on, " << tally.second_report
            << " second reports\n";
    for (const std::string& example : tally.examples) summary << "      " << example << "\n";
    total.runs += tally.runs;
    total.damage += tally.damage;
    total.not_carried_on += tally.not_carried_on;
    total.second_report += tally.second_report;
  }
  summary << "  all: " << total.runs << " runs, " << total.damage << " damaged, " << total.not_carried_on
          << " not carried on, " << total.second_report << " second reports\n";
  std::cout << summary.str();
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(LogShapes, SyscallSweepTest, ::testing::ValuesIn(kShapes),
                         [](const auto& test) { return std::string(test.param.name); });

// A run that ends without a report has its record on disk: the log is
// flushed once its record is written, and the directory once a log was made.
class FlushTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(FlushTest, TheLastFlushComesAfterTheRecord) {
  const LogShape& shape = GetParam();
  TemporaryDirectory counting;
  TemporaryDirectory directory;
  const fs::path count_file = counting.path() / "counts";
  prepare(directory.path(), shape);
  const Outcome clean = run(kSharedForm.program, {kSource, kLog}, directory.path(),
                            RunOptions{.environment = shim_environment(directory.path(), {}, count_file)});
  ASSERT_EQ(clean.output, "");
  const int flushes = read_counts(count_file)["fsync"];
  EXPECT_GE(flushes, shape.old_log ? 1 : 2) << "the log, and a log's new directory entry, are flushed";
  if (flushes == 0) return;

  // Stopped at its last flush, the run has its record in the log already.
  prepare(directory.path(), shape);
  Started stopped(kSharedForm.program, {kSource, kLog}, directory.path(),
                  RunOptions{.environment = shim_environment(directory.path(), Fault{"fsync", flushes, "STOP"})});
  ASSERT_TRUE(stopped.stops_within(10s));
  const std::string log = read_file(directory.path() / (shape.old_log ? kLog : kCreatedLog));
  ::kill(stopped.pid(), SIGCONT);
  const Outcome result = stopped.finish();
  EXPECT_EQ(result.output, "");
  ASSERT_GE(log.size(), shape.kept.size());
  EXPECT_EQ(log.substr(0, shape.kept.size()), shape.kept);
  EXPECT_TRUE(std::regex_match(log.substr(shape.kept.size()),
                               std::regex(record_pattern(" " + std::to_string(shape.number) + " " + blanks(11) +
                                                         "X" + blanks(13)))))
      << visible(log);
}

INSTANTIATE_TEST_SUITE_P(LogShapes, FlushTest, ::testing::ValuesIn(kShapes),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Single refusals that matter on their own ----------------------------------------

/// A log of `count` records, numbered from 1.
std::string log_of_records(int count) {
  std::string log;
  for (int number = 1; number <= count; ++number) {
    const std::string item = " " + std::to_string(number) + " ";
    log += item + blanks(14 - item.size()) + "X" + blanks(13) + "12-23-2026    03:03:07\r\n";
  }
  return log;
}

struct Refusal {
  Fault fault;
  Outcome result;
  std::string log;
  bool same_file = true;
};

/// Each call of `kind` that a clean run makes on paths holding `path`,
/// refused in turn with each of `errors`, on a fresh copy of `old_log`.
std::vector<Refusal> refuse_each(const std::string& kind, const std::vector<std::string>& errors,
                                 const std::string& path, const std::string& old_log) {
  TemporaryDirectory counting;
  TemporaryDirectory directory;
  const fs::path count_file = counting.path() / "counts";
  const fs::path log_path = directory.path() / kLog;
  write_file(directory.path() / kSource, source_with_tenth("X"));
  write_file(log_path, old_log);
  const std::string filter = path.empty() ? directory.path().string() : path;
  run(kSharedForm.program, {kSource, kLog}, directory.path(),
      RunOptions{.environment = shim_environment(filter, {}, count_file)});
  std::vector<Refusal> refusals;
  for (int nth = 1; nth <= read_counts(count_file)[kind]; ++nth) {
    for (const std::string& error : errors) {
      write_file(log_path, old_log);
      struct stat before {};
      ::stat(log_path.c_str(), &before);
      Refusal refusal{Fault{kind, nth, error}};
      refusal.result = run(kSharedForm.program, {kSource, kLog}, directory.path(),
                           RunOptions{.environment = shim_environment(filter, refusal.fault)});
      refusal.log = read_file(log_path);
      struct stat after {};
      refusal.same_file = ::stat(log_path.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
                          names_in(directory.path()) == std::vector<std::string>{kLog, kSource};
      refusals.push_back(std::move(refusal));
    }
  }
  return refusals;
}

std::string described(const Fault& fault) { return fault.call + " #" + std::to_string(fault.nth) + " " + fault.error; }

TEST(RefusedCallTest, ARefusedWorkingDirectoryNeverReplacesTheLog) {
  // The working directory is asked for while the log's path is shaped and
  // found; where it is refused, the path must not lead to a new log.
  const std::string old_log = log_of_records(20);
  const std::vector<Refusal> refusals = refuse_each("getcwd", {"ENOENT", "EACCES"}, "", old_log);
  ASSERT_FALSE(refusals.empty()) << "the run never asked for the working directory";
  const std::regex record(record_pattern(" 21 " + blanks(10) + "X" + blanks(13)));
  for (const Refusal& refusal : refusals) {
    const bool kept = refusal.log == old_log ||
                      (refusal.log.compare(0, old_log.size(), old_log) == 0 &&
                       std::regex_match(refusal.log.substr(old_log.size()), record));
    EXPECT_TRUE(kept && refusal.same_file) << described(refusal.fault) << ": the log holds "
                                           << refusal.log.size() << " bytes: " << visible(refusal.log, 120);
  }
}

TEST(RefusedCallTest, ARefusedCloseOfTheLogIsReportedAndTheLogPutBack) {
  const std::string old_log = "A\r\nB\r\n\x1A";
  const std::vector<Refusal> refusals = refuse_each("close", {"EIO"}, kLog, old_log);
  ASSERT_FALSE(refusals.empty()) << "the run never closed the log";
  const std::regex record(record_pattern(" 3 " + blanks(11) + "X" + blanks(13)));
  int reported = 0;
  for (const Refusal& refusal : refusals) {
    // Some closes of the log's handles are of no account to it (a lock's,
    // or a spare's once the file itself was closed): such a run succeeds.
    // A refused close of the written log itself is reported, and the log
    // is put back first.
    const std::optional<std::vector<int>> reports = reports_in(refusal.result.output);
    ASSERT_TRUE(reports.has_value()) << described(refusal.fault) << ": " << visible(refusal.result.output);
    if (reports->empty()) {
      EXPECT_EQ(refusal.result.status, 0) << described(refusal.fault);
      EXPECT_TRUE(std::regex_match(refusal.log.substr(std::min(refusal.log.size(), std::string("A\r\nB\r\n").size())),
                                   record))
          << described(refusal.fault) << ": " << visible(refusal.log, 120);
    } else {
      ++reported;
      EXPECT_EQ(reports->size(), 1U) << described(refusal.fault);
      EXPECT_EQ(refusal.log, old_log) << described(refusal.fault);
    }
    EXPECT_TRUE(refusal.same_file) << described(refusal.fault);
  }
  EXPECT_GE(reported, 1) << "no refused close was reported";
}

}  // namespace
