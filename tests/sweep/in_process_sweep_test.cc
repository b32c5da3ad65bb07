// Every system call that a run makes through the host's table, refused in
// turn, in this process: the real POSIX host runs the whole program with a
// test's functions in its table (tests/support/sweep_table.h), one for each
// of the table's entries. The runs find a log of each shape, a log that
// another run holds for the whole wait, or a terminal: at the prompt, as
// the keyboard and the screen, as a port. This test is built once with the
// self-contained run-time and once with the shared module, so that both
// forms are swept, the static one included, which no preloaded shim can
// reach.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/posix/system_calls.h"
#include "tests/support/sweep_cases.h"
#include "tests/support/sweep_table.h"
#include "tests/support/terminal_judgement.h"

namespace {

using namespace sweep;

using tolmar::host::posix::real_system_calls;
using tolmar::host::posix::system_calls;
using tolmar::testing::blanks;
using tolmar::testing::case_name;
using tolmar::testing::record_pattern;

/// The entries that no sweep refuses, and why.
struct NotRefused {
  const char* entry;
  const char* reason;
};
constexpr NotRefused kNotRefused[] = {
    {"geteuid", "it never fails"},
    {"raise", "only the handler of an ending signal sends one, which would end this process; the end-to-end "
              "tests send them to the built programs"},
    {"exit", "it ends the run: the sweep's own ends it by an exception"},
};

bool refused_by_no_sweep(std::string_view entry) {
  return std::any_of(std::begin(kNotRefused), std::end(kNotRefused),
                     [&](const NotRefused& each) { return entry == each.entry; });
}

/// The entries swept: every one of the table's but those above.
std::vector<const char*> swept_kinds() {
  std::vector<const char*> kinds;
  for (const char* entry : tolmar::host::posix::kSystemCallNames) {
    if (!refused_by_no_sweep(entry)) kinds.push_back(entry);
  }
  return kinds;
}

/// The entries that only a refusal of another call leads to, so that the
/// sweeps refuse them after it.
constexpr const char* kMadeOnlyAfterARefusal[] = {
    "dup3",  // the spare handle put back in its place after a refused close
    "stat",  // a directory on the way looked up from the root, where the working directory is refused
};

/// The faults that follow `fault`: each call that only a refusal leads to,
/// made in the run that `fault` refused (whose calls are `faulted`),
/// refused in its turn after it, with each of its errors.
std::vector<std::vector<Fault>> faults_after(const Fault& fault, const std::map<std::string, int>& faulted) {
  std::vector<std::vector<Fault>> pairs;
  for (const char* kind : kMadeOnlyAfterARefusal) {
    const auto made = faulted.find(kind);
    if (made == faulted.end()) continue;
    for (int nth = 1; nth <= made->second; ++nth) {
      for (const std::string& error : errors_for(kind)) pairs.push_back({fault, Fault{kind, nth, error}});
    }
  }
  return pairs;
}

/// The note file beside the log in `directory`, where there is one.
std::optional<fs::path> note_beside(const fs::path& directory) {
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().string().rfind(".tolmar-note.", 0) == 0) return item.path();
  }
  return std::nullopt;
}

/// Judges the run after one that left its note beside the log in
/// `directory` when it went through: it takes the note away and does what
/// it does on the same log without one.
Verdict judge_next_run_over_a_stale_note(const fs::path& directory, const Scene& scene) {
  const TemporaryDirectory without;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path() != note_beside(directory)) fs::copy(item.path(), without.path() / item.path().filename());
  }
  const InProcessOutcome expected = run_in_process(without.path(), {}, scene);
  const InProcessOutcome next = run_in_process(directory, {}, scene);
  Verdict verdict;
  if (note_beside(directory)) verdict.what = "the next run left the stale note";
  if (tolmar::testing::names_in(directory) != tolmar::testing::names_in(without.path())) {
    verdict.what = "the next run left other files than without the note";
  }
  for (const std::string& name : tolmar::testing::names_in(without.path())) {
    if (tolmar::testing::read_file(directory / name) != tolmar::testing::read_file(without.path() / name)) {
      verdict.what = "the next run wrote other bytes than without the note";
    }
  }
  if (next.status != expected.status || next.seen.output != expected.seen.output) {
    verdict.what = "the next run ended otherwise than without the note";
  }
  verdict.damage = !verdict.what.empty();
  return verdict;
}

Verdict judge_run(const LogShape& shape, const fs::path& directory, ino_t old_inode, const InProcessOutcome& result,
                  bool succeed) {
  return judge(shape, directory, old_inode, inode_of, ending_of(result), succeed);
}

/// Prints the tallies of a sweep and checks them.
void expect_clean_tallies(const std::string& heading, const std::map<std::string, Tally>& tallies,
                          const std::map<std::string, int>& counts, const std::string& more = {}) {
  std::ostringstream summary;
  const Tally total = print_tallies(heading + " (in process, " TOLMAR_FORM_NAME ")", tallies, counts, summary);
  std::cout << summary.str() << more;
  EXPECT_GT(total.runs, 0);
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

// --- Logs of every shape ------------------------------------------------------------

/// A log of each shape, on a file system that keeps extended attributes
/// for its note or on one that keeps none.
class InProcessSweepTest : public ::testing::TestWithParam<std::tuple<LogShape, bool>> {};

TEST_P(InProcessSweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const auto& [shape, no_attributes] = GetParam();
  const Scene scene{.no_attributes = no_attributes};
  TemporaryDirectory directory;
  const ino_t inode = prepare(directory.path(), shape, no_attributes);
  const InProcessOutcome clean = run_in_process(directory.path(), {}, scene);
  const Verdict clean_verdict = judge_run(shape, directory.path(), inode, clean, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  std::map<std::string, int> counts = clean.counts;
  int left_to_mend = 0;
  const auto sweep_one = [&](const std::vector<Fault>& faults, bool succeed) {
    const ino_t old_inode = prepare(directory.path(), shape, no_attributes);
    const InProcessOutcome result = run_in_process(directory.path(), faults, scene);
    Verdict verdict = judge_run(shape, directory.path(), old_inode, result, succeed);
    // A note that could not be removed after a record went down is the next
    // run's to remove: the run is judged as if it were not there.
    if (verdict.damage && result.seen.output.empty()) {
      if (const std::optional<fs::path> note = note_beside(directory.path())) {
        const TemporaryDirectory aside;
        fs::rename(*note, aside.path() / "note");
        verdict = judge_run(shape, directory.path(), old_inode, result, succeed);
        fs::rename(aside.path() / "note", *note);
        if (!verdict.damage) verdict = judge_next_run_over_a_stale_note(directory.path(), scene);
      }
    }
    // A mending stopped half way leaves the log with its note, and the next
    // run finishes it: that run adds its record to the log as it was kept.
    if (verdict.damage && !result.seen.output.empty() && holds_a_note(directory.path())) {
      const InProcessOutcome next = run_in_process(directory.path(), {}, scene);
      const Verdict after = judge_run(shape, directory.path(), old_inode, next, /*succeed=*/true);
      if (!after.damage && !after.not_carried_on) {
        verdict = Verdict{};
        ++left_to_mend;
      }
    }
    // A call refused after another is shown after it.
    Fault shown = faults.back();
    if (faults.size() > 1) {
      shown.call =
          faults[0].call + " #" + std::to_string(faults[0].nth) + " " + faults[0].error + ", then " + shown.call;
    }
    tally_verdict(tallies[faults.back().call], shown, verdict);
    return result;
  };
  for (const Fault& fault : faults_for(shape, clean.counts, swept_kinds())) {
    const InProcessOutcome result = sweep_one({fault}, must_succeed(fault));
    for (const std::vector<Fault>& pair : faults_after(fault, result.counts)) {
      counts[pair.back().call] = std::max(counts[pair.back().call], result.counts.at(pair.back().call));
      sweep_one(pair, must_succeed(pair.front()) && must_succeed(pair.back()));
    }
  }
  expect_clean_tallies(std::string("log shape ") + shape.name + (no_attributes ? " without attributes" : ""), tallies,
                       counts,
                       "  " + std::to_string(left_to_mend) + " runs left a mending for the next run to finish\n");
}

INSTANTIATE_TEST_SUITE_P(LogShapes, InProcessSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::Bool()), [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  (std::get<1>(test.param) ? "_without_attributes" : "");
                         });

// --- A log that another run holds ------------------------------------------------------

/// The log of `directory` locked, as another run holds it, and the wait
/// for it one second, which passes only as the run sleeps.
class HeldLog {
 public:
  explicit HeldLog(const fs::path& directory) : fd_(::open((directory / kLog).c_str(), O_RDONLY | O_CLOEXEC)) {
    if (const char* wait = std::getenv("TOLMAR_LOCK_WAIT")) wait_ = wait;
    ::flock(fd_, LOCK_EX);
    ::setenv("TOLMAR_LOCK_WAIT", "1", 1);
  }
  ~HeldLog() {
    ::close(fd_);
    if (wait_) {
      ::setenv("TOLMAR_LOCK_WAIT", wait_->c_str(), 1);
    } else {
      ::unsetenv("TOLMAR_LOCK_WAIT");
    }
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

 private:
  int fd_;
  std::optional<std::string> wait_;
};

/// The logs of a held run: one with records, one that a dead run left torn.
const LogShape kHeldShapes[] = {kShapes[2], kShapes[6]};

class HeldLogSweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(HeldLogSweepTest, EveryRefusedCallWhileTheWaitRunsOutLeavesTheLogAsItWas) {
  const LogShape& shape = GetParam();
  TemporaryDirectory directory;
  const auto run_held = [&](const std::vector<Fault>& faults) {
    const ino_t inode = prepare(directory.path(), shape);
    const HeldLog held(directory.path());
    return std::pair{inode, run_in_process(directory.path(), faults)};
  };
  const auto [inode, clean] = run_held({});
  const Verdict clean_verdict = judge_run(shape, directory.path(), inode, clean, /*succeed=*/false);
  ASSERT_FALSE(clean_verdict.damage) << clean_verdict.what;
  ASSERT_EQ(clean.status, 70) << "the wait for the held log ran out as a refused share";
  ASSERT_GT(clean.counts.at("nanosleep"), 1);

  std::map<std::string, Tally> tallies;
  for (const Fault& fault : faults_for(shape, clean.counts, swept_kinds())) {
    // Without locks, the run goes on and adds its record; an interrupted
    // call is made again, and the wait runs out as it did.
    const bool without_locks = fault.call == "flock" && fault.error == "ENOLCK";
    const auto [old_inode, result] = run_held({fault});
    Verdict verdict = judge_run(shape, directory.path(), old_inode, result, without_locks);
    if (must_succeed(fault) && !without_locks && !verdict.damage &&
        (result.status != clean.status || result.seen.output != clean.seen.output)) {
      verdict.not_carried_on = true;
      verdict.what = "ended with " + std::to_string(result.status) + " \"" + visible(result.seen.output) + "\"";
    }
    tally_verdict(tallies[fault.call], fault, verdict);
  }
  expect_clean_tallies(std::string("held log shape ") + shape.name, tallies, clean.counts);
}

INSTANTIATE_TEST_SUITE_P(HeldLogs, HeldLogSweepTest, ::testing::ValuesIn(kHeldShapes), case_name);

// --- A terminal -----------------------------------------------------------------------

/// What a run at the terminal left, as the judgement takes it.
AtTerminal at_terminal(const InProcessOutcome& result) {
  return {ending_of(result), result.shown, same_settings(result.settings, cooked_settings()), result.restore_refused};
}

/// The scene of a run at the terminal.
Scene scene_of(const TerminalCase& each) { return Scene{each.arguments, each.at_terminal, each.typed}; }

class TerminalSweepTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalSweepTest, EveryRefusedCallEndsAsDesignedAndPutsTheTerminalBack) {
  const TerminalCase& each = GetParam();
  TemporaryDirectory directory;
  write_file(directory.path() / kSource, source_with_tenth("X"));
  const InProcessOutcome clean = run_in_process(directory.path(), {}, scene_of(each));
  const Verdict clean_verdict =
      judge_at_terminal(each, directory.path(), at_terminal(clean), clean.shown, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  for (const Fault& fault : faults_for(LogShape{}, clean.counts, swept_kinds())) {
    const InProcessOutcome result = run_in_process(directory.path(), {fault}, scene_of(each));
    tally_verdict(tallies[fault.call], fault,
                  judge_at_terminal(each, directory.path(), at_terminal(result), clean.shown, must_succeed(fault)));
  }
  expect_clean_tallies(std::string("terminal case ") + each.name, tallies, clean.counts);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalSweepTest, ::testing::ValuesIn(kTerminalCases), case_name);

// --- The table itself -------------------------------------------------------------------

TEST(SweepingTableTest, ReplacesEveryEntry) {
  const SystemCalls swept = sweeping_table();
  const SystemCalls& real = real_system_calls();
#define TOLMAR_EXPECT_REPLACED(name) EXPECT_NE(swept.name, real.name) << #name;
  TOLMAR_SYSTEM_CALLS(TOLMAR_EXPECT_REPLACED)
#undef TOLMAR_EXPECT_REPLACED
}

TEST(SweepingTableTest, EveryEntryIsRefusedInSomeSweepOrSaysWhyNot) {
  // The calls that the sweeps refuse: those of their runs that go through,
  // and those that a refusal leads to.
  std::set<std::string> made;
  const auto take = [&](const InProcessOutcome& outcome) {
    for (const auto& [kind, count] : outcome.counts) made.insert(kind);
  };
  TemporaryDirectory directory;
  for (const LogShape& shape : kShapes) {
    for (const bool no_attributes : {false, true}) {
      prepare(directory.path(), shape, no_attributes);
      take(run_in_process(directory.path(), {}, Scene{.no_attributes = no_attributes}));
    }
  }
  for (const LogShape& shape : kHeldShapes) {
    prepare(directory.path(), shape);
    const HeldLog held(directory.path());
    take(run_in_process(directory.path(), {}));
  }
  for (const TerminalCase& each : kTerminalCases) {
    prepare(directory.path(), kShapes[0]);
    take(run_in_process(directory.path(), {}, scene_of(each)));
  }
  for (const char* kind : kMadeOnlyAfterARefusal) {
    EXPECT_EQ(made.count(kind), 0U) << kind << " is made by a run that goes through: it is swept as any other";
  }
  for (const LogShape& shape : kShapes) {
    prepare(directory.path(), shape);
    for (const Fault& fault : faults_for(shape, run_in_process(directory.path(), {}).counts, swept_kinds())) {
      prepare(directory.path(), shape);
      const InProcessOutcome result = run_in_process(directory.path(), {fault});
      for (const char* kind : kMadeOnlyAfterARefusal) {
        if (result.counts.count(kind) != 0) made.insert(kind);
      }
    }
  }
  for (const char* entry : tolmar::host::posix::kSystemCallNames) {
    if (refused_by_no_sweep(entry)) continue;
    EXPECT_EQ(made.count(entry), 1U) << entry << ": no sweep makes this call; add a run that does, or say why not";
    const bool after_a_refusal = std::find_if(std::begin(kMadeOnlyAfterARefusal), std::end(kMadeOnlyAfterARefusal),
                                              [&](const char* kind) { return std::string_view(kind) == entry; }) !=
                                 std::end(kMadeOnlyAfterARefusal);
    if (!after_a_refusal) {
      EXPECT_FALSE(errors_for(entry).empty()) << entry << " has no refusal";
    }
  }
}

}  // namespace
