// Runs beside others that share their log, or that rename it, append to it
// or link it; runs that are killed, stopped or signalled in the middle; and
// runs that must not keep others waiting. Whatever happens, a log is never
// cut, replaced or torn.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/fault_injection.h"
#include "tests/support/tracer.h"

namespace {

using namespace e2e;

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

/// The lines of `log`, each without its CR LF; false when the log does not
/// end with one.
bool split_lines(const std::string& log, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(log.substr(start));
      return false;
    }
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  return true;
}

bool is_record(const std::string& line) { return std::regex_match(line, any_short_record_line()); }

int record_number(const std::string& line) {
  std::smatch found;
  return std::regex_match(line, found, any_short_record_line()) ? std::stoi(found[1]) : 0;
}

/// What `bytes` holds after `old`: whole records of a short field only?
/// Gives the count of records, or -1 where anything else stands there.
int records_after(const std::string& bytes, const std::string& old) {
  if (bytes.compare(0, old.size(), old) != 0) return -1;
  std::vector<std::string> lines;
  if (!split_lines(bytes.substr(old.size()), lines)) return -1;
  for (const std::string& line : lines) {
    if (!is_record(line)) return -1;
  }
  return static_cast<int>(lines.size());
}

/// The kernel says that `pid` waits in a function named with one of `waits`.
bool waits_in(pid_t pid, const std::vector<std::string>& waits, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string where = read_file("/proc/" + std::to_string(pid) + "/wchan");
    for (const std::string& wait : waits) {
      if (where.find(wait) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

using RaceTest = FormTest;

bool is_tmpfs(const char* path) {
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs info {};
  return ::statfs(path, &info) == 0 && info.f_type == kTmpfsMagic;
}

const std::string kOldRecords = "OLD 1\r\nOLD 2\r\nOLD 3\r\n";

// --- Logs that others touch meanwhile ------------------------------------------

TEST_P(RaceTest, ALogRenamedAwayAndBackIsNeverCut) {
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("LOG.TXT"), kOldRecords);
  std::atomic<bool> done{false};
  int renames = 0;
  std::thread renaming([&] {
    const std::string log = at("LOG.TXT").string();
    const std::string away = at("LOG.TXT.away").string();
    while (!done) {
      if (std::rename(log.c_str(), away.c_str()) == 0 && std::rename(away.c_str(), log.c_str()) == 0) ++renames;
    }
  });
  std::atomic<int> reports{0};
  std::vector<std::thread> runs;
  for (int worker = 0; worker < 4; ++worker) {
    runs.emplace_back([&] {
      for (int i = 0; i < 50; ++i) reports += !tolmar({"src.txt", "LOG.TXT"}, directory_).output.empty();
    });
  }
  for (std::thread& each : runs) each.join();
  done = true;
  renaming.join();

  const std::string log = read_file(at("LOG.TXT"));
  std::cout << renames << " renames away and back; " << reports << " of 200 runs reported a failure; the log has "
            << records_after(log, kOldRecords) << " records after the old ones\n";
  EXPECT_GE(records_after(log, kOldRecords), 0) << visible(log, 600);
  EXPECT_EQ(names_in(directory_), (std::vector<std::string>{"LOG.TXT", "src.txt"}));
}

TEST_P(RaceTest, RunsThroughLinksAndAnUnreadableDirectoryTakeTurns) {
  // The log lives in a directory that can be written and searched but not
  // read; half the runs reach it there (as an unprivileged user, where the
  // test is root, since root ignores modes), the others through a symlink
  // and a hard link in another directory.
  const TemporaryDirectory reachable_directory(DirectoryOptions{.reachable = true});
  const fs::path home = reachable_directory.path() / "home";
  const fs::path other = reachable_directory.path() / "other";
  fs::create_directory(home);
  fs::create_directory(other);
  write_file(home / "SRC.TXT", source_with_tenth("X"));
  fs::permissions(home / "SRC.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write_file(other / "src.txt", source_with_tenth("X"));
  write_file(home / "LOG.TXT", "");
  fs::permissions(home / "LOG.TXT",
                  fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::create_symlink(home / "LOG.TXT", other / "link.txt");
  fs::create_hard_link(home / "LOG.TXT", other / "hard.txt");
  fs::permissions(home, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                            fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
  RunOptions in_home;
  if (running_as_root()) in_home.user = kNobody;
  const std::string program_for_home = reachable(GetParam()).program;

  constexpr int kWorkers = 8;
  constexpr int kRunsEach = 25;
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      for (int i = 0; i < kRunsEach; ++i) {
        Outcome result;
        switch (worker % 4) {
          case 0:
          case 1: result = run(program_for_home, {"SRC.TXT", "LOG.TXT"}, home, in_home); break;
          case 2: result = tolmar({"src.txt", "link.txt"}, other); break;
          default: result = tolmar({"src.txt", "hard.txt"}, other); break;
        }
        if (result.status != 0 || !result.output.empty()) ++failed;
      }
    });
  }
  for (std::thread& each : workers) each.join();
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::add);

  EXPECT_EQ(failed, 0) << "runs that failed";
  std::vector<std::string> lines;
  const std::string log = read_file(home / "LOG.TXT");
  EXPECT_TRUE(split_lines(log, lines));
  std::vector<int> numbers;
  for (const std::string& line : lines) numbers.push_back(record_number(line));
  std::vector<int> expected(kWorkers * kRunsEach);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
  EXPECT_EQ(numbers, expected) << visible(log, 2000);
  EXPECT_EQ(read_file(other / "hard.txt"), log);
}

TEST_P(RaceTest, LinesAppendedByOthersMeanwhileStayWhole) {
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("log.txt"), "");
  std::atomic<bool> done{false};
  int appended = 0;
  std::thread appending([&] {
    const int fd = ::open(at("log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (!done) {
      const std::string line = "FOREIGN " + std::to_string(appended + 1) + "\r\n";
      if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ++appended;
      std::this_thread::sleep_for(100us);
    }
    ::close(fd);
  });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 8; ++worker) {
    workers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) tolmar({"src.txt", "log.txt"}, directory_);
    });
  }
  for (std::thread& each : workers) each.join();
  done = true;
  appending.join();

  // Each line is a foreign line or a whole record, and every foreign line
  // is there, in the order written.
  const std::string log = read_file(at("log.txt"));
  std::vector<std::string> lines;
  EXPECT_TRUE(split_lines(log, lines));
  static const std::regex foreign_line("FOREIGN (\\d+)");
  std::vector<int> foreign;
  int records = 0;
  std::vector<std::string> broken;
  for (const std::string& line : lines) {
    std::smatch found;
    if (std::regex_match(line, found, foreign_line)) {
      foreign.push_back(std::stoi(found[1]));
    } else if (is_record(line)) {
      ++records;
    } else {
      broken.push_back(visible(line));
    }
  }
  std::vector<int> written(static_cast<std::size_t>(appended));
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<int>(i) + 1;
  std::cout << appended << " foreign lines appended; the log holds " << foreign.size() << " foreign lines, " << records
            << " records and " << broken.size() << " broken lines\n";
  std::vector<int> lost;
  std::set_difference(written.begin(), written.end(), foreign.begin(), foreign.end(), std::back_inserter(lost));
  EXPECT_EQ(foreign, written) << lost.size() << " foreign lines lost, the first: FOREIGN "
                              << (lost.empty() ? 0 : lost.front());
  EXPECT_EQ(records, 200);
  EXPECT_TRUE(broken.empty()) << broken.size() << " lines neither foreign nor a record, the first: " << broken.front();
}

// --- Records of long fields ---------------------------------------------------

/// Whether `bytes` is one whole record of `field`, numbered `number`, or
/// numbered anything where no number is given.
bool is_whole_record(std::string_view bytes, std::optional<int> number, std::string_view field) {
  if (!number) {
    const std::size_t digits_end = bytes.find_first_not_of("0123456789", 1);
    if (bytes.empty() || bytes[0] != ' ' || digits_end == 1 || digits_end == std::string_view::npos || digits_end > 8) {
      return false;
    }
    number = std::stoi(std::string(bytes.substr(1, digits_end - 1)));
  }
  return is_record_of(bytes, *number, field);
}

// --- Runs killed at any moment -------------------------------------------------

const std::string kLongField(30'000, 'Y');

/// A log of `old` followed by nothing or by one whole record of the long field?
/// The record goes down in one write; only the kernel can cut that short,
/// where it looks for a kill between the pages it copies.
enum class AfterKill { Untouched, Record, EmptyLog, Torn, CutBetweenPages };

constexpr std::size_t kPage = 4096;

AfterKill after_kill(const fs::path& log_path, const std::optional<std::string>& old) {
  if (!fs::exists(log_path)) return old ? AfterKill::Torn : AfterKill::Untouched;
  const std::string log = read_file(log_path);
  if (old && log == *old) return AfterKill::Untouched;
  if (!old && log.empty()) return AfterKill::EmptyLog;
  const std::string kept = old.value_or("");
  if (log.compare(0, kept.size(), kept) != 0) return AfterKill::Torn;
  if (is_whole_record(std::string_view(log).substr(kept.size()), std::nullopt, kLongField)) return AfterKill::Record;
  // A write of many pages that a kill cuts short in the kernel ends on a
  // page of the file, with a beginning of the record before it.
  const std::string_view rest = std::string_view(log).substr(kept.size());
  const std::size_t digits_end = rest.find_first_not_of("0123456789", 1);
  const std::size_t field =
      rest.find_first_not_of(' ', digits_end == std::string_view::npos ? rest.size() : digits_end);
  const bool beginning = rest.size() > 2 && rest[0] == ' ' && digits_end != std::string_view::npos && digits_end > 1 &&
                         field != std::string_view::npos && field > digits_end &&
                         rest.find_first_not_of('Y', field) == std::string_view::npos;
  const bool at_a_page = log.size() % kPage == 0 && !rest.empty();
  return at_a_page && beginning ? AfterKill::CutBetweenPages : AfterKill::Torn;
}

struct KillCase {
  const char* name;
  std::optional<std::string> old_log;  ///< none: no log
};

using KillTest = EveryFormTest<KillCase>;

TEST_P(KillTest, AKilledRunLeavesNoPartOfARecord) {
  // Named apart, not bound together: the lambdas below use them.
  const Form& form = std::get<0>(GetParam());
  const KillCase& c = std::get<1>(GetParam());
  const fs::path log_path = directory_ / (c.old_log ? "log.txt" : "LOG.TXT");
  const auto prepare = [&] {
    fs::remove(directory_ / "LOG.TXT");
    write_file(directory_ / "src.txt", source_with_tenth(kLongField));
    if (c.old_log) write_file(log_path, *c.old_log);
  };

  // How long a whole run takes, start to end, as a test sees it.
  std::vector<std::chrono::nanoseconds> takes;
  for (int i = 0; i < 5; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(form.program, {"src.txt", "log.txt"}, directory_).output, "");
    takes.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(takes.begin(), takes.end());
  const auto whole_run = takes[takes.size() / 2];

  std::mt19937 random(20'261'223);
  std::uniform_int_distribution<std::int64_t> delay(0, whole_run.count() * 5 / 4);
  int counts[5] = {};
  std::string torn_example;
  for (int i = 0; i < 100; ++i) {
    prepare();
    Started started(form.program, {"src.txt", "log.txt"}, directory_);
    std::this_thread::sleep_for(std::chrono::nanoseconds(delay(random)));
    ::kill(started.pid(), SIGKILL);
    started.finish();
    const AfterKill found = after_kill(log_path, c.old_log);
    ++counts[static_cast<int>(found)];
    if (found == AfterKill::Torn && torn_example.empty()) {
      torn_example = fs::exists(log_path) ? visible(read_file(log_path), 120) : "no log";
    }
  }
  std::cout << "100 kills within " << whole_run.count() / 1000 << " us runs: " << counts[0] << " untouched, "
            << counts[1] << " with the record, " << counts[2] << " leaving an empty new log, " << counts[3] << " torn, "
            << counts[4] << " cut by the kernel between two pages of the write\n";
  // A kill between the creation of a new log and its record leaves the log
  // empty: only a creation that is made whole at once could avoid it. A kill
  // that the kernel takes between two pages of the record's one write cuts
  // it there: nothing that the program does can stop a SIGKILL. Both are
  // counted above, and neither is a failure here; a record cut anywhere
  // else would be.
  EXPECT_EQ(counts[static_cast<int>(AfterKill::Torn)], 0) << "for example: " << torn_example;
}

INSTANTIATE_TEST_SUITE_P(Kills, KillTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(KillCase{"old_log", "A\r\nB\r\n"},
                                                              KillCase{"no_log", std::nullopt})),
                         form_and_case);

// --- Turns that end ------------------------------------------------------------------

/// Holds the lock of a log as anyone who can read it can.
struct ReaderHoldingTheLock {
  explicit ReaderHoldingTheLock(const fs::path& log) : fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC)) {
    held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  }
  ~ReaderHoldingTheLock() { let_go(); }
  void let_go() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
  bool held = false;
};

TEST_P(RaceTest, RunsWaitingForAHolderThatNeverLetsGoGiveUp) {
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("log.txt"), kOldRecords);
  ReaderHoldingTheLock reader(at("log.txt"));
  ASSERT_TRUE(reader.held);
  for (const char* wait : {"1", "0"}) {
    std::vector<std::unique_ptr<Started>> waiting;
    for (int i = 0; i < 4; ++i) {
      waiting.push_back(
          std::make_unique<Started>(GetParam().program, std::vector<std::string>{"src.txt", "log.txt"}, directory_,
                                    RunOptions{.environment = {std::string("TOLMAR_LOCK_WAIT=") + wait}}));
    }
    const auto give_up_by = std::chrono::steady_clock::now() + 3s;
    for (auto& run : waiting) {
      ASSERT_TRUE(run->ends_by(give_up_by)) << "a run with TOLMAR_LOCK_WAIT=" << wait << " still waits";
      EXPECT_EQ(run->ended().output, report("Permission denied", "0F2C:00E8"));
      EXPECT_EQ(run->ended().status, 70);
    }
    EXPECT_EQ(read_file(at("log.txt")), kOldRecords);
  }
  reader.let_go();
  const Outcome after = tolmar({"src.txt", "log.txt"}, RunOptions{.environment = {"TOLMAR_LOCK_WAIT=0"}});
  EXPECT_EQ(after.output, "");
  EXPECT_EQ(records_after(read_file(at("log.txt")), kOldRecords), 1);
}

TEST_P(RaceTest, RunsBehindAStoppedRunGiveUpAndGoOnOnceItIsGone) {
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("log.txt"), kOldRecords);
  // Stopped at its record's write, under the lock.
  Started stopped(kSharedForm.program, {"src.txt", "log.txt"}, directory_,
                  RunOptions{.environment = shim_environment(directory_.string(), Fault{"write", 1, "STOP"})});
  ASSERT_TRUE(stopped.stops_within(10s));
  Started waiting(GetParam().program, {"src.txt", "log.txt"}, directory_,
                  RunOptions{.environment = {"TOLMAR_LOCK_WAIT=1"}});
  ASSERT_TRUE(waiting.ends_within(3s));
  EXPECT_EQ(waiting.ended().output, report("Permission denied", "0F2C:00E8"));
  ::kill(stopped.pid(), SIGKILL);
  stopped.finish();
  const Outcome after = tolmar({"src.txt", "log.txt"}, RunOptions{.environment = {"TOLMAR_LOCK_WAIT=1"}});
  EXPECT_EQ(after.output, "");
  EXPECT_EQ(records_after(read_file(at("log.txt")), kOldRecords), 1);
}

// Too few handles for the lock: the run gives up rather than count and
// append unlocked; one more handle, and it holds the lock, as a holder that
// it then waits for shows.
struct HandlesCase {
  const char* name;
  rlim_t open_files;
  bool holder;
  bool old_log;
  int status;
  std::string output;
};

using HandlesTest = EveryFormTest<HandlesCase>;

TEST_P(HandlesTest, ARunWithoutAHandleForTheLockNeverWritesUnlocked) {
  const auto& [form, c] = GetParam();
  if (std::string_view(TOLMAR_SANITIZER_RUNTIME) != "") {
    GTEST_SKIP() << "the sanitizers' run-time needs handles of its own to check the program's calls";
  }
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  if (c.old_log) write_file(directory_ / "log.txt", kOldRecords);
  std::optional<ReaderHoldingTheLock> reader;
  if (c.holder) reader.emplace(directory_ / "log.txt");
  const Outcome result = run(form.program, {"src.txt", "log.txt"}, directory_,
                             RunOptions{.open_files_limit = c.open_files, .environment = {"TOLMAR_LOCK_WAIT=0"}});
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.status, c.status);
  if (!c.old_log) {
    EXPECT_EQ(names_in(directory_),
              (c.status == 0 ? std::vector<std::string>{"LOG.TXT", "src.txt"} : std::vector<std::string>{"src.txt"}));
  } else {
    EXPECT_EQ(records_after(read_file(directory_ / "log.txt"), kOldRecords), c.status == 0 ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handles, HandlesTest,
    ::testing::Combine(
        ::testing::ValuesIn(kForms),
        ::testing::Values(
            HandlesCase{"four_handles", 4, false, true, 67, report("Too many files", "0F2C:00E8")},
            HandlesCase{"four_handles_and_a_holder", 4, true, true, 67, report("Too many files", "0F2C:00E8")},
            HandlesCase{"four_handles_and_no_log", 4, false, false, 67, report("Too many files", "0F2C:021A")},
            HandlesCase{"five_handles", 5, false, true, 0, ""},
            HandlesCase{"five_handles_and_a_holder", 5, true, true, 70, report("Permission denied", "0F2C:00E8")},
            HandlesCase{"five_handles_and_no_log", 5, false, false, 0, ""})),
    form_and_case);

// --- Killed inside the record's write, then one ordinary run ------------------------

/// A log and the field of the record that a run is killed in the middle of.
struct TearCase {
  const char* name;
  std::optional<std::string> old_log;  ///< none: the killed run creates the log
  std::size_t field_length;
  int old_fields;  ///< the fields the old log holds
};

/// Where a test's logs are kept: the test's own directory, or a tmpfs.
struct Storage {
  const char* name;
  bool tmpfs;
};

/// The date and the time of the records that the tests lay down themselves.
constexpr const char* kDate = "12-23-2026";
constexpr const char* kTime = "03:03:07";

/// 77 records and a line that bring the log to 26 bytes short of a page, so
/// that the next record of 52 bytes lies across the page's end.
std::string log_short_of_a_page() {
  std::string log;
  for (int number = 1; number <= 77; ++number) log += expected_record(number, "X", kDate, kTime);
  return log + std::string(4070 - log.size() - 2, '-') + "\r\n";
}

const TearCase kTears[] = {
    {"record_across_a_page", log_short_of_a_page(), 1, 78},
    {"field_of_4000", log_short_of_a_page(), 4000, 78},
    {"field_of_16000", "A\r\nB\r\n", 16000, 2},
    {"field_of_32000", "A\r\nB\r\n", 32000, 2},
    {"new_log_field_of_16000", std::nullopt, 16000, 0},
};

const Storage kStorages[] = {{"own_directory", false}, {"tmpfs", true}};

using TornWriteTest = EveryFormTest<std::tuple<TearCase, Storage>>;

TEST_P(TornWriteTest, TheNextRunPutsTheLogRightAndNumbersItsRecordRight) {
  const Form& form = std::get<0>(GetParam());
  const TearCase& c = std::get<0>(std::get<1>(GetParam()));
  const Storage& storage = std::get<1>(std::get<1>(GetParam()));
  std::optional<TemporaryDirectory> on_tmpfs;
  fs::path directory = directory_;
  if (storage.tmpfs) {
    if (!running_as_root() || !is_tmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs of our own at /dev/shm";
    on_tmpfs.emplace(DirectoryOptions{});
    directory = fs::path("/dev/shm") / on_tmpfs->path().filename();
    fs::create_directory(directory);
  }
  const fs::path log_path = directory / (c.old_log ? "log.txt" : "LOG.TXT");
  const std::string old = c.old_log.value_or("");
  const std::string field(c.field_length, 'Z');
  const std::size_t record_length = expected_record(c.old_fields + 1, field, kDate, kTime).size();
  // The page ends inside the record, where the kernel may stop the write.
  std::vector<std::size_t> cuts{0};
  for (std::size_t end = (old.size() / 4096 + 1) * 4096; end < old.size() + record_length; end += 4096) {
    cuts.push_back(end - old.size());
  }
  std::mt19937 random(20'261'224);
  std::uniform_int_distribution<int> microseconds(0, 40);
  int whole = 0;
  int torn = 0;
  int untouched = 0;
  int wrong = 0;
  for (int kill = 0; kill < 100; ++kill) {
    fs::remove(directory / "LOG.TXT");
    fs::remove(directory / "log.txt");
    write_file(directory / "src.txt", source_with_tenth(field));
    if (c.old_log) write_file(log_path, *c.old_log);
    // Half the kills cut the write at a page's end, the others land when
    // they land.
    const KillInWrite how = kill % 2 == 0 ? KillInWrite{.only = cuts[(kill / 2) % cuts.size()]}
                                          : KillInWrite{.delay = std::chrono::microseconds(microseconds(random))};
    const Traced traced = kill_in_write(form.program, {"src.txt", "log.txt"}, directory, log_path, how);
    if (traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
    ASSERT_EQ(traced, Traced::Killed) << "the run never wrote its record";

    const std::string left = fs::exists(log_path) ? read_file(log_path) : std::string();
    const bool went_down_whole =
        is_whole_record(std::string_view(left).substr(std::min(left.size(), old.size())), c.old_fields + 1, field);
    whole += went_down_whole;
    untouched += left == old;
    torn += !went_down_whole && left != old;

    const Outcome next = run(form.program, {"src.txt", "log.txt"}, directory);
    const std::string log = read_file(log_path);
    const std::size_t kept = old.size() + (went_down_whole ? record_length : 0);
    const int number = c.old_fields + 1 + (went_down_whole ? 1 : 0);
    const bool right = next.status == 0 && next.output.empty() && log.size() == kept + record_length &&
                       log.compare(0, old.size(), old) == 0 &&
                       (!went_down_whole || log.compare(0, kept, left, 0, kept) == 0) &&
                       is_whole_record(std::string_view(log).substr(kept), number, field);
    char note[256];
    const bool noted = ::getxattr(log_path.c_str(), "user.tolmar.pending", note, sizeof note) >= 0;
    if (!right || noted) {
      ++wrong;
      ADD_FAILURE() << "kill " << kill << " left " << left.size() << " bytes (old " << old.size()
                    << "); the next run ended with " << next.status << " " << visible(next.output) << " and left "
                    << log.size() << " bytes" << (noted ? ", and the note" : "") << ": "
                    << visible(log.substr(std::min(log.size(), old.size())), 160);
    }
  }
  std::cout << "100 kills in the record's write: " << whole << " whole, " << torn << " torn, " << untouched
            << " untouched; " << wrong << " put wrong by the next run\n";
  if (storage.tmpfs) fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Tears, TornWriteTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Combine(::testing::ValuesIn(kTears),
                                                               ::testing::ValuesIn(kStorages))),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::get<0>(std::get<1>(test.param)).name + "_" +
                                  std::get<1>(std::get<1>(test.param)).name;
                         });

TEST_P(RaceTest, ATornRecordWithAnotherWritersLineAfterItIsLeftAsItIs) {
  // The other writer's bytes are not this program's to cut, whatever came
  // before them.
  write_file(at("src.txt"), source_with_tenth(std::string(16'000, 'Z')));
  write_file(at("log.txt"), "A\r\nB\r\n");
  const Traced traced =
      kill_in_write(GetParam().program, {"src.txt", "log.txt"}, directory_, at("log.txt"), KillInWrite{.only = 4090});
  if (traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
  ASSERT_EQ(traced, Traced::Killed);
  std::ofstream(at("log.txt"), std::ios::binary | std::ios::app) << "FOREIGN\r\n";
  const std::string found = read_file(at("log.txt"));
  ASSERT_EQ(found.size(), 4096U + 9);
  write_file(at("src.txt"), source_with_tenth("X"));
  const Outcome next = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(next.output, "");
  const std::string log = read_file(at("log.txt"));
  EXPECT_EQ(log.substr(0, found.size()), found);
  char note[256];
  EXPECT_LT(::getxattr(at("log.txt").c_str(), "user.tolmar.pending", note, sizeof note), 0) << "the note stays";
}

// A run stopped in its log phase, at a write of its record, a flush or a
// close, then sent a signal that ends it, ends by that signal. Up to the
// flush the log is put back as a failure would put it; at a close, the log
// is put back or has its whole record, never a part of one.
struct SignalCase {
  const char* name;
  int signal;
};

class SignalDuringLogPhaseTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringLogPhaseTest, PutsTheLogBackAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  TemporaryDirectory temporary;
  const fs::path& directory = temporary.path();
  const std::string old_log = "A\r\nB\r\n\x1A";
  const std::string kept = "A\r\nB\r\n";
  write_file(directory / "src.txt", source_with_tenth(kLongField));
  TemporaryDirectory counting;
  write_file(directory / "log.txt", old_log);
  const fs::path count_file = counting.path() / "counts";
  ASSERT_EQ(run(kSharedForm.program, {"src.txt", "log.txt"}, directory,
                RunOptions{.environment = shim_environment(directory.string(), {}, count_file)})
                .output,
            "");
  std::map<std::string, int> counts = read_counts(count_file);
  ASSERT_GE(counts["write"], 1);

  std::ostringstream summary;
  int damaged = 0;
  int not_by_signal = 0;
  std::string example;
  for (const std::string kind : {"write", "fsync", "close"}) {
    int damaged_here = 0;
    for (int nth = 1; nth <= counts[kind]; ++nth) {
      write_file(directory / "log.txt", old_log);
      Started stopped(kSharedForm.program, {"src.txt", "log.txt"}, directory,
                      RunOptions{.environment = shim_environment(directory.string(), Fault{kind, nth, "STOP"})});
      ASSERT_TRUE(stopped.stops_within(10s)) << kind << " #" << nth << " never came";
      ::kill(stopped.pid(), c.signal);
      ::kill(stopped.pid(), SIGCONT);
      const Outcome result = stopped.finish();
      if (result.signal != c.signal) ++not_by_signal;
      const std::string log = read_file(directory / "log.txt");
      const bool whole_record = kind == "close" && log.compare(0, kept.size(), kept) == 0 &&
                                is_whole_record(std::string_view(log).substr(kept.size()), 3, kLongField);
      if (log != old_log && !whole_record) {
        ++damaged_here;
        if (example.empty()) {
          example = "stopped at " + kind + " #" + std::to_string(nth) + ", the log holds " +
                    std::to_string(log.size()) + " bytes: " + visible(log, 80);
        }
      }
    }
    summary << " " << kind << ": " << damaged_here << " of " << counts[kind] << " not put back;";
    damaged += damaged_here;
  }
  std::cout << c.name << " at each write, flush and close:" << summary.str() << " " << not_by_signal
            << " runs not ended by the signal\n";
  EXPECT_EQ(damaged, 0) << example;
  EXPECT_EQ(not_by_signal, 0);
  EXPECT_EQ(names_in(directory), (std::vector<std::string>{"log.txt", "src.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringLogPhaseTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT}),
                         case_name);

// --- Logs that are symlinks, and new logs under a narrow umask -----------------------

TEST_P(RaceTest, ACreationNeverFollowsADanglingSymlink) {
  // Whoever can plant a link in the log's place must not choose which file
  // the run creates.
  write_file(at("src.txt"), source_with_tenth("X"));
  const TemporaryDirectory elsewhere;
  fs::create_symlink(elsewhere.path() / "TARGET.TXT", at("LOG.TXT"));
  const Outcome result = tolmar({"src.txt", "log.txt"}, directory_);
  EXPECT_EQ(result.output, report("Path/File access error", "0F2C:021A"));
  EXPECT_EQ(result.status, 75);
  ASSERT_TRUE(fs::is_symlink(at("LOG.TXT")));
  EXPECT_EQ(fs::read_symlink(at("LOG.TXT")), elsewhere.path() / "TARGET.TXT");
  EXPECT_EQ(names_in(directory_), (std::vector<std::string>{"LOG.TXT", "src.txt"}));
  EXPECT_TRUE(names_in(elsewhere.path()).empty());
}

TEST_P(RaceTest, ALinkPlantedAndTakenAwayMeanwhileNeverLeadsACreationOutside) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const TemporaryDirectory elsewhere;
  const fs::path outside = elsewhere.path() / "FILE";
  std::atomic<bool> done{false};
  std::atomic<int> plants{0};
  std::thread planting([&] {
    const std::string link = at("LOG.TXT").string();
    while (!done) {
      if (::symlink(outside.c_str(), link.c_str()) == 0) ++plants;
      ::unlink(link.c_str());
    }
  });
  std::map<int, int> statuses;
  for (int i = 0; i < 300 && !fs::exists(outside); ++i) {
    fs::remove(at("LOG.TXT"));  // a log that a run made, so that the next run creates again
    ++statuses[tolmar({"src.txt", "log.txt"}, directory_).status];
  }
  done = true;
  planting.join();
  std::cout << plants << " links planted; exit statuses:";
  for (const auto& [status, count] : statuses) std::cout << " " << status << " x" << count;
  std::cout << "\n";
  EXPECT_FALSE(fs::exists(outside)) << "a run created the file that the link leads to";
}

struct UmaskCase {
  const char* name;
  std::optional<rlim_t> file_size_limit;
  int status;
  std::string output;
};

using NarrowUmaskTest = EveryFormTest<UmaskCase>;

TEST_P(NarrowUmaskTest, ANewLogIsWrittenOrLeavesNothing) {
  // Under umask 0222 a new file cannot be opened for writing again by an
  // unprivileged user: the created log is written through the handle that
  // created it.
  const auto& [form, c] = GetParam();
  const TemporaryDirectory reachable_directory(DirectoryOptions{.reachable = true});
  const fs::path& directory = reachable_directory.path();
  fs::permissions(directory, fs::perms::all);
  write_file(directory / "src.txt", source_with_tenth("X"));
  fs::permissions(directory / "src.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunOptions options{.file_size_limit = c.file_size_limit, .umask = 0222};
  if (running_as_root()) options.user = kNobody;
  const Outcome result = run(reachable(form).program, {"src.txt", "log.txt"}, directory, options);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.status, c.status);
  if (c.status == 0) {
    EXPECT_TRUE(std::regex_match(read_file(directory / "LOG.TXT"), std::regex(record_pattern(1, "X"))));
  } else {
    EXPECT_EQ(names_in(directory), std::vector<std::string>{"src.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(Umask, NarrowUmaskTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(UmaskCase{"normal_run", std::nullopt, 0, ""},
                                                              UmaskCase{"disk_full", rlim_t{20}, 61,
                                                                        report("Disk full", "0F2C:026E")})),
                         form_and_case);

// --- Nothing under the lock waits for ever -------------------------------------------

/// A pipe whose buffer is full: a write to it blocks until it is read.
struct FullPipe {
  FullPipe() {
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(512, '.');
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, flags);
  }
  ~FullPipe() {
    for (const int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  void close_reading_end() {
    ::close(ends[0]);
    ends[0] = -1;
  }
  int ends[2] = {-1, -1};
};

/// A run on log.txt that is kept waiting, and another log beside it,
/// other.txt; both logs hold two records.
class WaitingRunTest : public FormTest {
 protected:
  void SetUp() override {
    write_file(at("src.txt"), source_with_tenth("X"));
    write_file(at("log.txt"), kOldLog);
    write_file(at("other.txt"), kOldLog);
  }

  /// While the run on log.txt waits for `what`, a run on the same log and
  /// one on other.txt both end without a report: the waiting run holds
  /// nothing that they need.
  void expect_no_run_kept_waiting(const std::string& what) {
    Started same_log(GetParam().program, {"src.txt", "log.txt"}, directory_);
    Started other_log(GetParam().program, {"src.txt", "other.txt"}, directory_);
    const auto end = std::chrono::steady_clock::now() + 10s;
    EXPECT_TRUE(same_log.ends_by(end)) << "a run on the same log waited for " << what;
    EXPECT_TRUE(other_log.ends_by(end)) << "a run on another log of the directory waited for " << what;
    EXPECT_EQ(same_log.ended().output, "");
    EXPECT_EQ(other_log.ended().output, "");
  }

  static inline const std::string kOldLog = "A\r\nB\r\n";
};

TEST_P(WaitingRunTest, AReportBlockedOnItsOutputKeepsNoOtherRunWaiting) {
  FullPipe pipe;
  // A full disk while the record is written: the report comes under the log's turn.
  Started blocked(GetParam().program, {"src.txt", "log.txt"}, directory_,
                  RunOptions{.file_size_limit = kOldLog.size() + 20, .output = pipe.ends[1]});
  ASSERT_TRUE(waits_in(blocked.pid(), {"pipe_write"})) << "the run never wrote its report";

  expect_no_run_kept_waiting("the report");

  pipe.close_reading_end();
  EXPECT_TRUE(blocked.ends_within(10s));
  EXPECT_EQ(records_after(read_file(at("log.txt")), kOldLog), 1);
  EXPECT_EQ(records_after(read_file(at("other.txt")), kOldLog), 1);
}

TEST_P(WaitingRunTest, ATimeZoneThatNeverComesKeepsNoOtherRunWaiting) {
  TemporaryDirectory zones;
  const fs::path fifo = zones.path() / "zone";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Started waiting(GetParam().program, {"src.txt", "log.txt"}, directory_,
                  RunOptions{.environment = {"TZ=:" + fifo.string()}});
  // The run waits for the time zone, or ends, having found a way not to.
  const auto waited = std::chrono::steady_clock::now() + 10s;
  while (!waits_in(waiting.pid(), {"wait_for_partner", "fifo"}, 10ms) && !waiting.ends_within(0ms)) {
    ASSERT_LT(std::chrono::steady_clock::now(), waited) << "the run neither waited for its time zone nor ended";
  }

  expect_no_run_kept_waiting("the time zone");
  // The waiting run is killed when the test ends.
}

// --- A log rotated while a failing run puts it back ---------------------------------

TEST(RotationTest, PuttingBackNeverTouchesTheFileThatTookTheLogsName) {
  // The run stops at the write of its record; meanwhile the log is rotated
  // (renamed away, a new empty log in its place). The write then fails, as
  // the file-size limit allows only the old bytes: the run puts back the
  // file it wrote to, and leaves the new log as it is.
  TemporaryDirectory temporary;
  const fs::path& directory = temporary.path();
  const std::string old_log(156, 'L');
  write_file(directory / "src.txt", source_with_tenth("X"));
  write_file(directory / "log.txt", old_log + "\r\n");
  const std::string old_bytes = read_file(directory / "log.txt");
  int stopped_runs = 0;
  for (int nth = 1; nth <= 3; ++nth) {
    write_file(directory / "log.txt", old_bytes);
    fs::remove(directory / "rotated.txt");
    Started stopped(kSharedForm.program, {"src.txt", "log.txt"}, directory,
                    RunOptions{.file_size_limit = old_bytes.size(),
                               .environment = shim_environment(directory.string(), Fault{"write", nth, "STOP"})});
    if (!stopped.stops_within(10s)) break;  // the run makes fewer writes
    ++stopped_runs;
    fs::rename(directory / "log.txt", directory / "rotated.txt");
    write_file(directory / "log.txt", "");
    ::kill(stopped.pid(), SIGCONT);
    const Outcome result = stopped.finish();
    EXPECT_EQ(read_file(directory / "log.txt"), "") << "write #" << nth << ": " << visible(result.output);
    EXPECT_EQ(read_file(directory / "rotated.txt"), old_bytes) << "write #" << nth;
  }
  EXPECT_GE(stopped_runs, 1);
}

// --- Logs removed or replaced while a run waits for its turn or takes it -------------

/// A call that a traced run is about to make.
struct Call {
  pid_t pid = -1;
  long number = -1;
  unsigned long long arguments[3] = {};

  std::string proc() const { return "/proc/" + std::to_string(pid); }
  int descriptor_at(int which) const { return static_cast<int>(arguments[which]); }

  /// The file that the descriptor in argument `which` is open on.
  fs::path file_at(int which) const {
    std::error_code ignored;
    return fs::read_symlink(proc() + "/fd/" + std::to_string(descriptor_at(which)), ignored);
  }

  /// The string that argument `which` points to.
  std::string text_at(int which) const {
    std::string text;
    char chunk[256];
    for (unsigned long long from = arguments[which]; text.size() < 4096; from += sizeof chunk) {
      iovec here{chunk, sizeof chunk};
      iovec there{reinterpret_cast<void*>(from), sizeof chunk};
      const ssize_t got = ::process_vm_readv(pid, &here, 1, &there, 1, 0);
      if (got <= 0) break;
      const std::size_t length = static_cast<std::size_t>(std::find(chunk, chunk + got, '\0') - chunk);
      text.append(chunk, length);
      if (length < static_cast<std::size_t>(got)) break;
    }
    return text;
  }

  /// The file that an openat's path names, as the run finds it.
  fs::path file_named() const {
    std::string name = text_at(1);
    if (name.rfind("/proc/self/", 0) == 0) {
      name = proc() + name.substr(10);
    } else if (!name.empty() && name[0] != '/') {
      name = proc() + (descriptor_at(0) == AT_FDCWD ? "/cwd/" : "/fd/" + std::to_string(descriptor_at(0)) + "/") + name;
    }
    std::error_code ignored;
    return fs::weakly_canonical(name, ignored);
  }
};

/// A run under the tracer, held just before the first call that its stop
/// picks, until the test lets it go; from there it runs untraced.
class HeldRun {
 public:
  using Stop = std::function<bool(const Call&)>;

  HeldRun(const std::string& program, std::vector<std::string> args, const fs::path& directory, const Stop& stop,
          const RunOptions& options = {}) {
    if (!kCanTrace) return;
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // The program itself, never through a runner: it is what is traced.
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    const ChildCommand child(std::move(command), options, directory);
    pid_ = ::fork();
    if (pid_ == 0) {
      exec_child(child, out[1], options, [] {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
      });
    }
    ::close(out[1]);
    output_ = out[0];
    if (pid_ < 0) return;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 125) return;
      traceable_ = true;
      end(status);
      return;
    }
    if (::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) return;
    traceable_ = true;
    trace_to(stop);
  }
  ~HeldRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  /// Whether this system let the test trace the run.
  bool traceable() const { return traceable_; }
  /// Whether the run is held at its stop (it has not ended before it).
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

  /// The run makes the call it is held at, and is held again at the next
  /// call that `stop` picks.
  void go_on_to(const Stop& stop) {
    if (!held_) return;
    held_ = false;
    trace_to(stop);
  }

  /// Lets only `count` bytes of the write it is held at go down, and kills
  /// the run at the write's return, as a kill between two pages of the
  /// write leaves it.
  bool cut_short_and_kill(std::size_t count) {
    if (!held_ || !set_count(pid_, registers_, count)) return false;
    held_ = false;
    int status = 0;
    if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr) != 0 || ::waitpid(pid_, &status, 0) != pid_) return false;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    end(status);
    return true;
  }

  /// The run makes the call it is held at, and goes on untraced.
  void let_go() {
    if (held_) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    held_ = false;
  }

  /// Lets the run go, reads its output to the end and waits for its end.
  Outcome finish() {
    let_go();
    if (waited_) return ended_;
    std::string output = output_ >= 0 ? read_all(output_) : std::string();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return outcome_of(status, std::move(output));
  }

 private:
  void trace_to(const Stop& stop) {
    int pass_on = 0;
    for (;;) {
      if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on))) != 0) return;
      pass_on = 0;
      int status = 0;
      if (::waitpid(pid_, &status, 0) != pid_) return;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        end(status);
        return;
      }
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        continue;
      }
      entering_ = !entering_;
      if (!entering_) continue;  // the stop at a call's return
      SystemCall registers_call;
      if (!read_call(pid_, registers_call, registers_)) return;
      Call call{.pid = pid_, .number = registers_call.number};
      std::copy(std::begin(registers_call.arguments), std::end(registers_call.arguments), call.arguments);
      if (stop(call)) {
        held_ = true;
        return;
      }
    }
  }

  void end(int status) {
    waited_ = true;
    ended_ = outcome_of(status, output_ >= 0 ? read_all(output_) : std::string());
  }

  pid_t pid_ = -1;
  int output_ = -1;
  bool traceable_ = false;
  bool held_ = false;
  bool waited_ = false;
  bool entering_ = false;         ///< the last stop was at a call's entry
  user_regs_struct registers_{};  ///< at the call it is held at
  Outcome ended_;
};

fs::path canonical_path(const fs::path& file) {
  std::error_code ignored;
  return fs::weakly_canonical(file, ignored);
}

/// Stops at a write to `file`.
HeldRun::Stop writing_to(const fs::path& file) {
  return [wanted = canonical_path(file)](const Call& call) {
    return call.number == SYS_write && call.file_at(0) == wanted;
  };
}

/// Stops at a flush of `file`.
HeldRun::Stop flushing(const fs::path& file) {
  return [wanted = canonical_path(file)](const Call& call) {
    return (call.number == SYS_fdatasync || call.number == SYS_fsync) && call.file_at(0) == wanted;
  };
}

/// Stops at an opening of `file` that may write and does not create.
HeldRun::Stop opening_for_writing(const fs::path& file) {
  return [wanted = canonical_path(file)](const Call& call) {
    const auto flags = static_cast<int>(call.arguments[2]);
    return call.number == SYS_openat && (flags & O_ACCMODE) != O_RDONLY && (flags & O_CREAT) == 0 &&
           call.file_named() == wanted;
  };
}

/// Stops at the creation of `file`.
HeldRun::Stop creating(const fs::path& file) {
  return [wanted = canonical_path(file)](const Call& call) {
    return call.number == SYS_openat && (static_cast<int>(call.arguments[2]) & O_CREAT) != 0 &&
           call.file_named() == wanted;
  };
}

/// Whether `pid` comes to have a handle on `file` within `limit`.
bool comes_to_hold(pid_t pid, const fs::path& file, std::chrono::milliseconds limit = 10s) {
  const fs::path wanted = canonical_path(file);
  const std::string handles = "/proc/" + std::to_string(pid) + "/fd";
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code failed;
    for (fs::directory_iterator each(handles, failed); !failed && each != fs::directory_iterator();
         each.increment(failed)) {
      std::error_code ignored;
      if (fs::read_symlink(each->path(), ignored) == wanted) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

/// The field of a record of a short field.
std::string field_of(const std::string& record) {
  const std::string zone = record.substr(14, 14);
  return zone.substr(0, zone.find_last_not_of(' ') + 1);
}

bool has_note(const fs::path& log) {
  char note[256];
  return ::getxattr(log.c_str(), "user.tolmar.pending", note, sizeof note) >= 0;
}

// A creator that fails (the disk is full) takes back the log it made; the
// runs that waited for its turn on that file count none of it and append to
// a log by the name, each record once.
struct WaitersCase {
  const char* name;
  int waiters;  ///< runs that wait for the creator's lock
  int later;    ///< runs started as the creator goes on
};

using FailedCreatorTest = EveryFormTest<WaitersCase>;

TEST_P(FailedCreatorTest, RunsThatWaitedForItNeverCountTheFileItTookBack) {
  const auto& [form, c] = GetParam();
  constexpr int kRounds = 60;
  // Each run has a field of its own: run 0 is the creator.
  const int runs = 1 + c.waiters + c.later;
  std::vector<std::string> sources;
  std::vector<std::string> expected_names{"LOG.TXT"};
  for (int i = 0; i < runs; ++i) {
    sources.push_back("s" + std::to_string(i) + ".txt");
    expected_names.push_back(sources.back());
    write_file(at(sources.back()), source_with_tenth(i == 0 ? "CREATOR" : "RUN" + std::to_string(i)));
  }
  std::sort(expected_names.begin(), expected_names.end());
  const fs::path log_path = at("LOG.TXT");

  int successes = 0;
  int failures = 0;
  int missing = 0;
  int repeated = 0;
  int out_of_turn = 0;
  int stray = 0;
  std::string example;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(log_path);
    // Held at its record's write: the log is made and locked.
    HeldRun creator(form.program, {sources[0], "log.txt"}, directory_, writing_to(log_path),
                    RunOptions{.file_size_limit = 8});
    if (!creator.traceable()) GTEST_SKIP() << "this system does not let a test trace a run";
    ASSERT_TRUE(creator.held()) << "the creator never wrote its record";
    std::vector<std::unique_ptr<Started>> started;
    for (int i = 1; i <= c.waiters; ++i) {
      started.push_back(
          std::make_unique<Started>(form.program, std::vector<std::string>{sources[i], "log.txt"}, directory_));
    }
    // Each waiter has the creator's file open, and waits for its lock.
    for (const auto& waiter : started) ASSERT_TRUE(comes_to_hold(waiter->pid(), log_path));
    creator.let_go();
    for (int i = c.waiters + 1; i < runs; ++i) {
      started.push_back(
          std::make_unique<Started>(form.program, std::vector<std::string>{sources[i], "log.txt"}, directory_));
    }
    const Outcome failed = creator.finish();
    ASSERT_EQ(failed.output, report("Disk full", "0F2C:026E"));
    ASSERT_EQ(failed.status, 61);

    std::vector<bool> succeeded(runs, false);
    for (int i = 1; i < runs; ++i) {
      const Outcome outcome = started[i - 1]->finish();
      succeeded[i] = outcome.status == 0 && outcome.output.empty();
      successes += succeeded[i];
      failures += !succeeded[i];
      if (!succeeded[i] && example.empty()) {
        example = "round " + std::to_string(round) + ", run " + std::to_string(i) + " ended with " +
                  std::to_string(outcome.status) + " " + visible(outcome.output);
      }
    }
    std::vector<std::string> lines;
    const std::string log = fs::exists(log_path) ? read_file(log_path) : std::string();
    split_lines(log, lines);
    std::map<std::string, int> records_of;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      if (!is_record(lines[n]) || record_number(lines[n]) != static_cast<int>(n) + 1) {
        ++out_of_turn;
        if (example.empty()) example = "round " + std::to_string(round) + ": " + visible(log, 600);
        continue;
      }
      ++records_of[field_of(lines[n])];
    }
    for (int i = 0; i < runs; ++i) {
      const int found = records_of[i == 0 ? "CREATOR" : "RUN" + std::to_string(i)];
      missing += succeeded[i] && found == 0;
      repeated += found > 1;
      if ((succeeded[i] ? found != 1 : found != 0) && example.empty()) {
        example = "round " + std::to_string(round) + ", run " + std::to_string(i) + " has " + std::to_string(found) +
                  " records: " + visible(log, 600);
      }
    }
    const std::vector<std::string> names = names_in(directory_);
    const bool any = std::count(succeeded.begin(), succeeded.end(), true) > 0;
    std::vector<std::string> wanted = expected_names;
    if (!any) wanted.erase(std::find(wanted.begin(), wanted.end(), "LOG.TXT"));
    stray += names != wanted;
  }
  std::cout << kRounds << " rounds of a failed creator with " << c.waiters << " waiting and " << c.later
            << " later runs: " << successes << " runs reported success, " << failures << " failed; " << missing
            << " records missing, " << repeated << " repeated, " << out_of_turn << " numbers out of turn; " << stray
            << " rounds left stray files\n";
  EXPECT_EQ(failures, 0) << example;
  EXPECT_EQ(missing, 0) << example;
  EXPECT_EQ(repeated, 0) << example;
  EXPECT_EQ(out_of_turn, 0) << example;
  EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(Waiters, FailedCreatorTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(WaitersCase{"one_waiter", 1, 2},
                                                              WaitersCase{"two_waiters", 2, 2},
                                                              WaitersCase{"five_waiters", 5, 2})),
                         form_and_case);

// A run that has counted the log and is slow to open it for its record,
// while the log is deleted or rotated and a new run creates it: the run
// appends to the new log, after counting it.
enum class Created : std::uint8_t {
  BeforeItGoesOn,  ///< the new log is made and written before the slow run goes on
  WhileItWaits,    ///< the new log's creator is held at its write while the slow run goes on
  AsItCreatesIt,   ///< the slow run finds no log and is about to create one when the new log is made
};

struct NewLogCase {
  const char* name;
  bool rotated;  ///< renamed to OLD.TXT rather than deleted
  Created created;
};

using SlowAppenderTest = EveryFormTest<NewLogCase>;

TEST_P(SlowAppenderTest, AppendsToTheNewLogAfterItsCreatorsRecord) {
  const auto& [form, c] = GetParam();
  constexpr int kRounds = 10;
  write_file(at("slow.txt"), source_with_tenth("SLOW"));
  write_file(at("new.txt"), source_with_tenth("NEW"));
  const fs::path log_path = at("LOG.TXT");
  int both_succeeded = 0;
  int numbered_wrong = 0;
  std::string example;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(at("OLD.TXT"));
    write_file(log_path, kOldRecords);
    HeldRun slow(form.program, {"slow.txt", "log.txt"}, directory_, opening_for_writing(log_path));
    if (!slow.traceable()) GTEST_SKIP() << "this system does not let a test trace a run";
    ASSERT_TRUE(slow.held()) << "the run never opened its log for its record";
    if (c.rotated) {
      fs::rename(log_path, at("OLD.TXT"));
    } else {
      fs::remove(log_path);
    }
    Outcome created;
    if (c.created == Created::WhileItWaits) {
      HeldRun creator(form.program, {"new.txt", "log.txt"}, directory_, writing_to(log_path));
      ASSERT_TRUE(creator.held()) << "the new log's creator never wrote its record";
      slow.let_go();
      // Back at its first opening, now of the new log, waiting for its lock.
      ASSERT_TRUE(comes_to_hold(slow.pid(), log_path));
      ASSERT_TRUE(waits_in(slow.pid(), {"nanosleep"})) << "the run never waited for the new log's lock";
      created = creator.finish();
    } else {
      if (c.created == Created::AsItCreatesIt) {
        slow.go_on_to(creating(log_path));
        ASSERT_TRUE(slow.held()) << "the run never created a log";
      }
      created = run(form.program, {"new.txt", "log.txt"}, directory_);
    }
    const Outcome appended = slow.finish();
    both_succeeded += created.status == 0 && created.output.empty() && appended.status == 0 && appended.output.empty();
    const std::string log = read_file(log_path);
    static const std::regex both(record_pattern(1, "NEW") + record_pattern(2, "SLOW"));
    if (!std::regex_match(log, both)) {
      ++numbered_wrong;
      if (example.empty()) example = visible(log);
    }
    if (c.rotated) {
      EXPECT_EQ(read_file(at("OLD.TXT")), kOldRecords);
    }
  }
  std::cout << kRounds << " rounds: " << both_succeeded << " with both runs reporting success, " << numbered_wrong
            << " with a log other than the new run's record 1 and the slow run's record 2\n";
  EXPECT_EQ(both_succeeded, kRounds);
  EXPECT_EQ(numbered_wrong, 0) << "for example: " << example;
  EXPECT_EQ(names_in(directory_), (c.rotated ? std::vector<std::string>{"LOG.TXT", "OLD.TXT", "new.txt", "slow.txt"}
                                             : std::vector<std::string>{"LOG.TXT", "new.txt", "slow.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    NewLogs, SlowAppenderTest,
    ::testing::Combine(
        ::testing::ValuesIn(kForms),
        ::testing::Values(NewLogCase{"log_deleted", false, Created::BeforeItGoesOn},
                          NewLogCase{"log_deleted_and_a_new_one_still_written", false, Created::WhileItWaits},
                          NewLogCase{"log_deleted_and_a_new_one_made_as_it_creates", false, Created::AsItCreatesIt},
                          NewLogCase{"log_rotated", true, Created::BeforeItGoesOn},
                          NewLogCase{"log_rotated_and_a_new_one_still_written", true, Created::WhileItWaits})),
    form_and_case);

// A run held at a moment of its turn while its log is deleted or rotated.
// After the flush, a log without a link is a record that no one will read:
// the run fails. Before the opening for its record, it takes its turn again.
enum class HeldAt : std::uint8_t { Flush, OpeningForTheRecord };

struct DeletedLogCase {
  const char* name;
  bool old_log;  ///< LOG.TXT holds the old records; else the run creates it
  HeldAt held_at;
  bool rotated;  ///< renamed to OLD.TXT rather than deleted
  int status;
  std::string output;
  int record_in_log;      ///< the number of the one record that LOG.TXT then holds; 0: no LOG.TXT
  int record_in_rotated;  ///< the number of the record after the old ones (if any) in OLD.TXT; 0: none
};

using DeletedLogTest = EveryFormTest<DeletedLogCase>;

TEST_P(DeletedLogTest, TheRunFailsAfterItsFlushOrTakesItsTurnAgainBefore) {
  const auto& [form, c] = GetParam();
  write_file(at("src.txt"), source_with_tenth("X"));
  const fs::path log_path = at("LOG.TXT");
  if (c.old_log) write_file(log_path, kOldRecords);
  HeldRun held(form.program, {"src.txt", "log.txt"}, directory_,
               c.held_at == HeldAt::Flush ? flushing(log_path) : opening_for_writing(log_path));
  if (!held.traceable()) GTEST_SKIP() << "this system does not let a test trace a run";
  ASSERT_TRUE(held.held()) << "the run never came to the call";
  if (c.rotated) {
    fs::rename(log_path, at("OLD.TXT"));
  } else {
    fs::remove(log_path);
  }
  const Outcome result = held.finish();
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.status, c.status);
  std::vector<std::string> names{"src.txt"};
  if (c.record_in_log != 0) {
    names.insert(names.begin(), "LOG.TXT");
    EXPECT_TRUE(std::regex_match(read_file(log_path), std::regex(record_pattern(c.record_in_log, "X"))))
        << visible(read_file(log_path));
  }
  if (c.rotated) {
    names.insert(names.end() - 1, "OLD.TXT");
    const std::string rotated = read_file(at("OLD.TXT"));
    const std::string old = c.old_log ? kOldRecords : "";
    if (c.record_in_rotated == 0) {
      EXPECT_EQ(rotated, old);
    } else {
      EXPECT_TRUE(std::regex_match(rotated, std::regex(old + record_pattern(c.record_in_rotated, "X"))))
          << visible(rotated);
    }
  }
  EXPECT_EQ(names_in(directory_), names);
}

const std::string kDeletedAfterItsFlush = report("Path/File access error", "0F2C:01A6");
// A new log's flush is the new log's close.
const std::string kNewLogDeletedAfterItsFlush = report("Path/File access error", "0F2C:026E");

INSTANTIATE_TEST_SUITE_P(
    Deletions, DeletedLogTest,
    ::testing::Combine(
        ::testing::ValuesIn(kForms),
        ::testing::Values(DeletedLogCase{"old_log_deleted_at_its_flush", true, HeldAt::Flush, false, 75,
                                         kDeletedAfterItsFlush, 0, 0},
                          DeletedLogCase{"new_log_deleted_at_its_flush", false, HeldAt::Flush, false, 75,
                                         kNewLogDeletedAfterItsFlush, 0, 0},
                          DeletedLogCase{"old_log_rotated_at_its_flush", true, HeldAt::Flush, true, 0, "", 0, 4},
                          DeletedLogCase{"new_log_rotated_at_its_flush", false, HeldAt::Flush, true, 0, "", 0, 1},
                          DeletedLogCase{"old_log_deleted_at_its_opening_for_the_record", true,
                                         HeldAt::OpeningForTheRecord, false, 0, "", 1, 0},
                          DeletedLogCase{"old_log_rotated_at_its_opening_for_the_record", true,
                                         HeldAt::OpeningForTheRecord, true, 0, "", 1, 0})),
    form_and_case);

// --- Another writer's lines while a torn record is mended ----------------------------

/// Whether `call` is made on `file`: an opening of it, or a call on a
/// descriptor open on it.
bool made_on(const Call& call, const fs::path& file) {
  if (call.number == SYS_openat) return call.file_named() == file;
  return call.file_at(0) == file;
}

/// Whether `call` tells the size of the file it is made on.
bool looks_at_the_size(const Call& call) {
  if (call.number == SYS_lseek) return static_cast<int>(call.arguments[2]) == SEEK_END;
#ifdef SYS_newfstatat
  if (call.number == SYS_newfstatat) return true;
#endif
#ifdef SYS_fstat
  if (call.number == SYS_fstat) return true;
#endif
  return false;
}

TEST_P(RaceTest, AnotherWritersLineBeforeTheLastLookAtTheSizeStopsTheCut) {
  // The run that mends a torn record is held at each of its calls on the
  // log in turn, up to the last look at the log's size before the cut, and
  // another writer appends a line there: the torn record and the line stay.
#ifdef SYS__llseek
  // A 32-bit run moves its position by _llseek, whose origin is its fifth
  // argument, past what the tracer reads: the look at the size is not told.
  GTEST_SKIP() << "this processor's seek takes its origin in an argument that the tracer does not read";
#endif
  const fs::path log_path = at("log.txt");
  const fs::path wanted = canonical_path(log_path);
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("torn.txt"), source_with_tenth(std::string(16'000, 'Z')));
  // Two lines and a record of 16000 bytes torn at the page's end, with its note.
  const auto tear = [&] {
    write_file(log_path, "A\r\nB\r\n");
    const Traced traced = kill_in_write(GetParam().program, {"torn.txt", "log.txt"}, directory_, log_path,
                                        KillInWrite{.only = kPage - 6});
    if (traced == Traced::CannotTrace) return false;
    EXPECT_EQ(traced, Traced::Killed);
    EXPECT_TRUE(has_note(log_path));
    return traced == Traced::Killed;
  };
  if (!tear()) GTEST_SKIP() << "this system does not let a test trace a run";

  // The calls that a mending run makes on the log, undisturbed.
  std::vector<Call> calls;
  HeldRun undisturbed(GetParam().program, {"src.txt", "log.txt"}, directory_, [&](const Call& call) {
    if (made_on(call, wanted)) calls.push_back(call);
    return false;
  });
  ASSERT_EQ(undisturbed.finish().status, 0);
  const auto cut =
      std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.number == SYS_ftruncate; });
  ASSERT_NE(cut, calls.end()) << "the run never cut the torn record away";
  const auto last_look = std::find_if(std::make_reverse_iterator(cut), calls.rend(), looks_at_the_size);
  ASSERT_NE(last_look, calls.rend()) << "the run never looked at the log's size";
  const int held_at = static_cast<int>(calls.rend() - last_look);

  int kept = 0;
  for (int nth = 1; nth <= held_at; ++nth) {
    ASSERT_TRUE(tear());
    const std::string torn = read_file(log_path);
    int count = 0;
    HeldRun mending(GetParam().program, {"src.txt", "log.txt"}, directory_,
                    [&](const Call& call) { return made_on(call, wanted) && ++count == nth; });
    ASSERT_TRUE(mending.held()) << "call " << nth << " on the log never came";
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "THEIRS 1\r\n", 10), 10);
    ::close(fd);
    const Outcome result = mending.finish();
    const std::string log = read_file(log_path);
    const std::string found = torn + "THEIRS 1\r\n";
    const bool right =
        result.status == 0 && result.output.empty() && log.compare(0, found.size(), found) == 0 &&
        is_whole_record(std::string_view(log).substr(std::min(log.size(), found.size())), std::nullopt, "X") &&
        !has_note(log_path);
    kept += right;
    EXPECT_TRUE(right) << "held at call " << nth << " on the log: the run ended with " << result.status << " "
                       << visible(result.output) << " and left " << log.size() << " bytes (" << found.size()
                       << " before its record): " << visible(log.substr(std::min(log.size(), torn.size())))
                       << (has_note(log_path) ? ", and the note" : "");
  }
  std::cout << calls.size() << " calls on the log; the cut is call " << cut - calls.begin() + 1
            << ", the last look at the size before it call " << held_at << ": another writer's line at calls 1 to "
            << held_at << " left the torn record and the line as they were " << kept << " of " << held_at << " times\n";
}

/// What follows a torn record of Z's that was left as it was, where `line`
/// begins with one.
std::optional<std::string> after_a_torn_record(const std::string& line) {
  const std::size_t digits_end = line.find_first_not_of("0123456789", 1);
  if (line.empty() || line[0] != ' ' || digits_end == 1 || digits_end == std::string::npos) return std::nullopt;
  const std::size_t field = line.find_first_not_of(' ', digits_end);
  if (field == std::string::npos || line[field] != 'Z') return std::nullopt;
  return line.substr(std::min(line.size(), line.find_first_not_of('Z', field)));
}

TEST_P(RaceTest, AnotherWritersLinesAroundMendingsAreKept) {
  // Rounds of a run killed inside its record, torn at a page's end, then a
  // run that mends the log while another writer appends a line at a moment
  // of its own. In every third round the other writer's line comes between
  // the killed run's note and its write, so that the note no longer tells
  // where the torn record lies.
  constexpr int kRounds = 100;
  const fs::path log_path = at("log.txt");
  write_file(log_path, "A\r\nB\r\n");
  write_file(at("torn.txt"), source_with_tenth(std::string(16'000, 'Z')));
  write_file(at("src.txt"), source_with_tenth("X"));
  const int theirs = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  int appended = 0;
  const auto append_theirs = [&] {
    const std::string line = "THEIRS " + std::to_string(appended + 1) + "\r\n";
    appended += ::write(theirs, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  // The lines come anywhere within a mending run, from before its lock to
  // after its end.
  std::vector<std::chrono::nanoseconds> takes;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    tolmar({"src.txt", "log.txt"});
    takes.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(takes.begin(), takes.end());
  std::mt19937 random(20'261'225);
  std::uniform_int_distribution<std::int64_t> delay(0, takes[takes.size() / 2].count() * 5 / 4);

  int successes = 0;
  int before_the_write = 0;
  std::vector<int> cutting_mendings;  ///< the other writer's lines written while a mending cut its torn record
  std::string example;
  for (int round = 0; round < kRounds; ++round) {
    HeldRun killed(GetParam().program, {"torn.txt", "log.txt"}, directory_, writing_to(log_path));
    if (!killed.traceable()) GTEST_SKIP() << "this system does not let a test trace a run";
    ASSERT_TRUE(killed.held()) << "the run never wrote its record";
    if (round % 3 == 2) {
      append_theirs();
      ++before_the_write;
    }
    const std::uintmax_t end = fs::file_size(log_path);
    const std::uintmax_t to_a_page = kPage - end % kPage;
    ASSERT_TRUE(killed.cut_short_and_kill(to_a_page < 64 ? to_a_page + kPage : to_a_page));
    ASSERT_TRUE(has_note(log_path));

    Started mending(GetParam().program, {"src.txt", "log.txt"}, directory_);
    std::this_thread::sleep_for(std::chrono::nanoseconds(delay(random)));
    append_theirs();
    const Outcome next = mending.finish();
    // A mending that cut the torn record away left no field of Z's where it lay.
    std::ifstream in(log_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(end + 14));
    if (in.get() != 'Z') cutting_mendings.push_back(appended);
    if (next.status == 0 && next.output.empty()) {
      ++successes;
    } else if (example.empty()) {
      example = "round " + std::to_string(round) + ": " + std::to_string(next.status) + " " + visible(next.output);
    }
  }
  ::close(theirs);

  // Each line is the other writer's or a record, or a torn record left
  // before one of those; one before a record only where the other writer's
  // line stands before it.
  const std::string log = read_file(log_path);
  std::vector<std::string> lines;
  EXPECT_TRUE(split_lines(log, lines));
  static const std::regex foreign_line("THEIRS (\\d+)");
  std::vector<int> foreign;
  int records = 0;
  int left_before_theirs = 0;
  int left_before_a_record = 0;
  std::vector<std::string> broken;
  for (std::size_t n = 2; n < lines.size(); ++n) {
    const std::optional<std::string> after_torn = after_a_torn_record(lines[n]);
    const std::string line = after_torn.value_or(lines[n]);
    const bool after_theirs = std::regex_match(after_a_torn_record(lines[n - 1]).value_or(lines[n - 1]), foreign_line);
    std::smatch found;
    if (std::regex_match(line, found, foreign_line)) {
      foreign.push_back(std::stoi(found[1]));
      left_before_theirs += after_torn.has_value();
    } else if (is_record(line) && field_of(line) == "X" && (!after_torn || after_theirs)) {
      ++records;
      left_before_a_record += after_torn.has_value();
    } else {
      broken.push_back(visible(lines[n - 1], 60) + " then " + visible(lines[n], 60));
    }
  }
  std::vector<int> written(static_cast<std::size_t>(appended));
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<int>(i) + 1;
  std::vector<int> lost;
  std::set_difference(written.begin(), written.end(), foreign.begin(), foreign.end(), std::back_inserter(lost));
  // A line that comes after the last look at the size and before the cut
  // is cut with the torn record: no writer that takes no lock can be kept
  // from that. Any other line is kept.
  std::vector<int> lost_elsewhere;
  std::set_difference(lost.begin(), lost.end(), cutting_mendings.begin(), cutting_mendings.end(),
                      std::back_inserter(lost_elsewhere));
  std::cout << kRounds << " rounds, " << before_the_write
            << " with another writer's line before the torn write: " << successes << " runs reported success; "
            << kRounds - left_before_theirs - left_before_a_record << " torn records cut away, " << left_before_theirs
            << " left before another writer's line, " << left_before_a_record << " before a record; " << appended
            << " lines of the other writer, " << lost.size() - lost_elsewhere.size()
            << " lost in the moment before a cut, " << lost_elsewhere.size() << " lost elsewhere; " << records
            << " whole records, " << broken.size() << " broken lines\n";
  EXPECT_EQ(lines.size() >= 2 ? lines[0] + lines[1] : "", "AB");
  EXPECT_TRUE(lost_elsewhere.empty()) << lost_elsewhere.size() << " lines of the other writer lost, the first: THEIRS "
                                      << (lost_elsewhere.empty() ? 0 : lost_elsewhere.front());
  EXPECT_EQ(successes, kRounds) << example;
  EXPECT_EQ(records, kRounds + 5);
  EXPECT_TRUE(broken.empty()) << broken.size() << " lines neither another writer's nor a record, the first: "
                              << (broken.empty() ? "" : broken.front());
  EXPECT_FALSE(has_note(log_path));
}

INSTANTIATE_TEST_SUITE_P(Forms, RaceTest, ::testing::ValuesIn(kForms), case_name);
INSTANTIATE_TEST_SUITE_P(Forms, WaitingRunTest, ::testing::ValuesIn(kForms), case_name);

}  // namespace
