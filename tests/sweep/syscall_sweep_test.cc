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

#include "tests/support/e2e_support.h"
#include "tests/support/sweep_cases.h"

namespace {

using namespace sweep;

using tolmar::testing::case_name;

class SyscallSweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(SyscallSweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const LogShape& shape = GetParam();
  const std::string program = kSharedForm.program;

  // A clean run learns how many calls of each kind touch the directory.
  TemporaryDirectory counting;
  TemporaryDirectory clean;
  const fs::path count_file = counting.path() / "counts";
  const ino_t inode = prepare(clean.path(), shape);
  const Outcome first = run(program, {kSource, kLog}, clean.path(),
                            RunOptions{.environment = shim_environment(clean.path(), {}, count_file)});
  const Verdict clean_verdict = judge(shape, clean.path(), inode, first, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;
  const std::map<std::string, int> counts = read_counts(count_file);
  ASSERT_FALSE(counts.empty()) << "the shim counted nothing";

  const std::vector<Fault> faults = faults_for(shape, counts);

  std::map<std::string, Tally> tallies;
  std::mutex tallied;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    TemporaryDirectory own;
    for (std::size_t index = next++; index < faults.size(); index = next++) {
      const Fault& fault = faults[index];
      const ino_t old_inode = prepare(own.path(), shape);
      const Outcome result =
          run(program, {kSource, kLog}, own.path(), RunOptions{.environment = shim_environment(own.path(), fault)});
      const Verdict verdict = judge(shape, own.path(), old_inode, result, must_succeed(fault));
      const std::lock_guard<std::mutex> hold(tallied);
      tally_verdict(tallies[fault.call], fault, verdict);
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  std::ostringstream summary;
  const Tally total =
      print_tallies(std::string("log shape ") + shape.name + " (through the shim)", tallies, counts, summary);
  std::cout << summary.str();
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(LogShapes, SyscallSweepTest, ::testing::ValuesIn(kShapes), case_name);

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
  EXPECT_TRUE(std::regex_match(log.substr(shape.kept.size()), std::regex(record_pattern(shape.number, "X"))))
      << visible(log);
}

INSTANTIATE_TEST_SUITE_P(LogShapes, FlushTest, ::testing::ValuesIn(kShapes), case_name);

// --- Single refusals that matter on their own ----------------------------------------

/// A log of `count` records, numbered from 1.
std::string log_of_records(int count) {
  std::string log;
  for (int number = 1; number <= count; ++number) log += expected_record(number, "X", "12-23-2026", "03:03:07");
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
  const std::regex record(record_pattern(21, "X"));
  for (const Refusal& refusal : refusals) {
    const bool kept = refusal.log == old_log || (refusal.log.compare(0, old_log.size(), old_log) == 0 &&
                                                 std::regex_match(refusal.log.substr(old_log.size()), record));
    EXPECT_TRUE(kept && refusal.same_file) << described(refusal.fault) << ": the log holds " << refusal.log.size()
                                           << " bytes: " << visible(refusal.log, 120);
  }
}

TEST(RefusedCallTest, ARefusedCloseOfTheLogIsReportedAndTheLogPutBack) {
  const std::string old_log = "A\r\nB\r\n\x1A";
  const std::vector<Refusal> refusals = refuse_each("close", {"EIO"}, kLog, old_log);
  ASSERT_FALSE(refusals.empty()) << "the run never closed the log";
  const std::regex record(record_pattern(3, "X"));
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
      EXPECT_TRUE(
          std::regex_match(refusal.log.substr(std::min(refusal.log.size(), std::string("A\r\nB\r\n").size())), record))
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
