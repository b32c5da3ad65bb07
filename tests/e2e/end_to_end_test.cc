// The built programs, both forms, run in a temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <sys/syscall.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_support.h"

namespace {

using namespace e2e;

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using EndToEndTest = FormTest;

/// How a run ended, with what it wrote to standard error.
struct Explained {
  Outcome outcome;
  std::string error;
};

/// Runs `program` as `run` does, its standard error into a file of no name
/// that is read back once it has ended; into a pipe where a limit on the
/// size of files would cut it short.
Explained run_explained(const std::string& program, std::vector<std::string> args, const fs::path& directory,
                        RunOptions options = {}) {
  int ends[2] = {-1, -1};
  if (options.file_size_limit) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return {Outcome{}, "no pipe for standard error"};
  } else {
    ends[0] = ends[1] = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (ends[0] < 0) return {Outcome{}, "no file for standard error"};
  }
  options.error = ends[1];
  Explained result{run(program, std::move(args), directory, options), {}};
  if (ends[1] != ends[0]) ::close(ends[1]);  // a line is far less than a pipe holds
  ::lseek(ends[0], 0, SEEK_SET);
  result.error = read_all(ends[0]);
  ::close(ends[0]);
  return result;
}

/// The name that the explanation line gives the program started from
/// `file`: its file name, as it was typed.
std::string explaining_name(const fs::path& file) { return file.filename().string(); }

/// Whether `error` is the one explanation line that begins with the
/// program's name and `explained`, then the host's reason, if any, and ends
/// in one line end. The reason is the host's own, so it is not compared.
::testing::AssertionResult is_explanation(const std::string& error, const std::string& program,
                                          const std::string& explained) {
  const std::string start = explaining_name(program) + ": " + explained;
  if (error.rfind(start, 0) != 0) return ::testing::AssertionFailure() << "not \"" << start << "...\": " << error;
  if (error.find('\n') != error.size() - 1) return ::testing::AssertionFailure() << "not one line: " << error;
  const std::string rest = error.substr(start.size());
  if (rest != "\n" && (rest.rfind(": ", 0) != 0 || rest.size() < 4)) {
    return ::testing::AssertionFailure() << "more than a reason after \"" << start << "\": " << error;
  }
  return ::testing::AssertionSuccess();
}

TEST_P(EndToEndTest, NoLogMakesRecordOne) {
  write_file(at("src.txt"), source_with_tenth("ALPHA BETA"));
  const auto [result, error] = run_explained(GetParam().program, {"src.txt", "log.txt"}, directory_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(error, "") << "nothing on standard error after a success";
  EXPECT_TRUE(std::regex_match(read_file(at("LOG.TXT")), std::regex(record_pattern(1, "ALPHA BETA"))));
}

TEST_P(EndToEndTest, LogOfKRecordsGetsRecordKPlusOne) {
  write_file(at("src.txt"), source_with_tenth("X"));
  for (int run_number = 1; run_number <= 3; ++run_number) ASSERT_EQ(tolmar({"src.txt", "log.txt"}).status, 0);
  const std::string log = read_file(at("LOG.TXT"));
  std::string pattern;
  for (const int number : {1, 2, 3}) pattern += record_pattern(number, "X");
  EXPECT_TRUE(std::regex_match(log, std::regex(pattern))) << log;
}

struct OldLogCase {
  const char* name;
  std::string old_log;
  std::string kept;  // what stays of the old log before the new record
  int number;        // the new record's
};

// Every kind of log that a run can meet.
using ExistingLogTest = EveryFormTest<OldLogCase>;

TEST_P(ExistingLogTest, AppendsAfterWhatTheLogHolds) {
  const auto& [form, c] = GetParam();
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  write_file(directory_ / "log.txt", c.old_log);
  const Outcome result = run(form.program, {"src.txt", "log.txt"}, directory_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  const std::string log = read_file(directory_ / "log.txt");
  ASSERT_GE(log.size(), c.kept.size());
  EXPECT_EQ(log.substr(0, c.kept.size()), c.kept);
  EXPECT_TRUE(std::regex_match(log.substr(c.kept.size()), std::regex(record_pattern(c.number, "X")))) << log;
}

INSTANTIATE_TEST_SUITE_P(Logs, ExistingLogTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(OldLogCase{"empty", "", "", 1},
                                                              OldLogCase{"ctrl_z_at_end", "A\r\nB\r\n\x1A",
                                                                         "A\r\nB\r\n", 3},
                                                              OldLogCase{"last_line_open", "A\r\nB", "A\r\nB", 3},
                                                              OldLogCase{"comma_in_a_field", "A,B\r\n", "A,B\r\n", 3},
                                                              OldLogCase{"empty_lines", "\r\n\r\n", "\r\n\r\n", 3})),
                         form_and_case);

TEST_P(EndToEndTest, CommaInTheSourceFieldCountsTwiceFromTheNextRun) {
  write_file(at("src.txt"), source_with_tenth("\"A,B\""));
  ASSERT_EQ(tolmar({"src.txt", "log.txt"}).status, 0);
  ASSERT_EQ(tolmar({"src.txt", "log.txt"}).status, 0);
  const std::string log = read_file(at("LOG.TXT"));
  EXPECT_TRUE(std::regex_match(log, std::regex(record_pattern(1, "A,B") + record_pattern(3, "A,B")))) << log;
}

struct FailureCase {
  const char* name;
  std::string source;  // empty: no source file
  std::vector<std::string> args;
  std::string old_log;  // empty: no log
  std::string output;
  int status;             // the failure's number
  std::string explained;  // the explanation after the program's name, up to the host's reason
};

using FailureRunTest = EveryFormTest<FailureCase>;

TEST_P(FailureRunTest, ReportsAndLeavesTheLogAsItWas) {
  const auto& [form, c] = GetParam();
  if (!c.source.empty()) write_file(directory_ / "src.txt", c.source);
  if (!c.old_log.empty()) write_file(directory_ / "log.txt", c.old_log);
  const auto [result, error] = run_explained(form.program, c.args, directory_);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, c.output);
  // The usage names the program as the explanation does.
  std::string explained = c.explained;
  for (std::size_t at = 0; (at = explained.find("NAME", at)) != std::string::npos;) {
    explained.replace(at, 4, explaining_name(form.program));
  }
  EXPECT_TRUE(is_explanation(error, form.program, explained));
  // Nothing is made and nothing is changed.
  std::vector<std::string> expected;
  if (!c.old_log.empty()) expected.emplace_back("log.txt");
  if (!c.source.empty()) expected.emplace_back("src.txt");
  EXPECT_EQ(names_in(directory_), expected);
  if (!c.old_log.empty()) {
    EXPECT_EQ(read_file(directory_ / "log.txt"), c.old_log);
  }
}

const std::string kNineLines = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";
const std::string kNoBlankWords =
    "Illegal function call: the command line holds no blank (usage: NAME SOURCE LOG; see NAME --help)";

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureRunTest,
    ::testing::Combine(
        ::testing::ValuesIn(kForms),
        ::testing::Values(
            FailureCase{"no_blank", "", {"ABC"}, "", report("Illegal function call", "0F2C:0036"), 5, kNoBlankWords},
            FailureCase{"no_arguments", "", {}, "", report("Illegal function call", "0F2C:0036"), 5, kNoBlankWords},
            FailureCase{"nine_lines",
                        kNineLines,
                        {"src.txt", "log.txt"},
                        "OLD\r\n",
                        report("Input past end of file", "0F2C:009B"),
                        62,
                        "Input past end of file: reading the source's fields 'src.txt'"},
            FailureCase{"missing_source",
                        "",
                        {"src.txt", "log.txt"},
                        "OLD\r\n",
                        report("File not found", "0F2C:0071"),
                        53,
                        "File not found: opening the source 'src.txt'"},
            FailureCase{"missing_directory",
                        source_with_tenth("X"),
                        {"src.txt", "nowhere/log.txt"},
                        "",
                        report("Path not found", "0F2C:021A"),
                        76,
                        "Path not found: creating the log 'nowhere/log.txt'"},
            FailureCase{"empty_log_path",
                        source_with_tenth("X"),
                        {"src.txt", ""},
                        "",
                        report("Bad file name or number", "0F2C:021A"),
                        52,
                        "Bad file name or number: creating the log ''"},
            FailureCase{"bad_log_name",
                        source_with_tenth("X"),
                        {"src.txt", "a;b"},
                        "",
                        report("Bad file name", "0F2C:021A"),
                        64,
                        "Bad file name: creating the log 'a;b'"},
            FailureCase{"trailing_blanks",
                        source_with_tenth("X"),
                        {"src.txt", "log.txt"},
                        "OLD\r\n   ",
                        report("Input past end of file", "0F2C:0119"),
                        62,
                        "Input past end of file: counting the log, or mending a torn record in it 'log.txt'"},
            FailureCase{"other_drive",
                        source_with_tenth("X"),
                        {"src.txt", "q:log.txt"},
                        "",
                        report("Device unavailable", "0F2C:021A"),
                        68,
                        "Device unavailable: creating the log 'q:log.txt'"},
            FailureCase{"pipe_device",
                        source_with_tenth("X"),
                        {"src.txt", "pipe:"},
                        "",
                        report("Device unavailable", "0F2C:021A"),
                        68,
                        "Device unavailable: creating the log 'pipe:'"},
            FailureCase{"source_is_printer",
                        "",
                        {"lpt1:", "log.txt"},
                        "",
                        report("Bad file mode", "0F2C:0071"),
                        54,
                        "Bad file mode: opening the source 'lpt1:'"},
            FailureCase{"source_path_with_a_blank",
                        "",
                        {"my src.txt", "log.txt"},
                        "",
                        report("File not found", "0F2C:0071"),
                        53,
                        "File not found: opening the source 'my'"})),
    form_and_case);

TEST_P(EndToEndTest, ASourcePathCutAtABlankIsSaidToBe) {
  const auto [result, error] =
      run_explained(GetParam().program, {"nowhere\\John Smith\\src.txt", "log.txt"}, directory_);
  EXPECT_EQ(result.status, 76);
  EXPECT_TRUE(is_explanation(error, GetParam().program, "Path not found: opening the source 'nowhere\\John'"));
  const std::string hint =
      "; the source ends at the first blank: a source path holds no blank, so name it from its own folder or by a "
      "path without one\n";
  EXPECT_TRUE(error.ends_with(hint)) << error;
}

TEST_P(EndToEndTest, AStandardErrorThatTakesNothingChangesNothing) {
  const int unwritable = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(unwritable, 0);
  const Outcome result = tolmar({"src.txt", "log.txt"}, RunOptions{.error = unwritable});
  ::close(unwritable);
  EXPECT_EQ(result.status, 53);
  EXPECT_EQ(result.output, report("File not found", "0F2C:0071"));
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{});
}

/// Every file and directory below `directory`.
std::vector<fs::path> tree_of(const fs::path& directory) {
  std::vector<fs::path> paths;
  for (const auto& item : fs::recursive_directory_iterator(directory)) paths.push_back(item.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

struct LongestPathCase {
  const char* name;
  bool name_is_source;  // else the log
  std::string output;
};

using LongestPathTest = EveryFormTest<LongestPathCase>;

// A name whose ninth byte comes at the 129th byte of the shaped path: the
// dot put before that byte makes 130 bytes, one too many. As the log path
// the name is "abcdefghi"; as the source path, "abcdefgh" and the blank
// that ends every source path, which would otherwise name ABCDEFGH.
TEST_P(LongestPathTest, DotPutBeforeTheNinthByteMakesItABadFileName) {
  const auto& [form, c] = GetParam();
  // The shaped path begins with "C:\\", the working directory, which counts
  // as 64 bytes at most, and a backslash; directories made below it bring
  // it to 120 bytes.
  const std::size_t start = std::min<std::size_t>(fs::canonical(directory_).relative_path().string().size(), 64) + 4;
  if (start == 119) GTEST_SKIP() << "no path reaches 120 bytes from " << directory_;
  std::string relative;
  fs::path deepest = directory_;
  for (std::size_t left = 120 - start; left > 0;) {
    const std::size_t take = left <= 9 ? left : left == 10 ? 8 : 9;  // never leave 1
    const std::string component(take - 1, 'D');
    relative += component + "/";
    deepest /= component;
    left -= take;
  }
  fs::create_directories(deepest);
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  write_file(deepest / "ABCDEFGH", source_with_tenth("X"));
  const std::vector<std::string> args = c.name_is_source ? std::vector<std::string>{relative + "abcdefgh", "log.txt"}
                                                         : std::vector<std::string>{"src.txt", relative + "abcdefghi"};
  const std::vector<fs::path> before = tree_of(directory_);
  const Outcome result = run(form.program, args, directory_);
  // The report and the files are compared; the exit status is not.
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(tree_of(directory_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongestPathTest,
    ::testing::Combine(::testing::ValuesIn(kForms),
                       ::testing::Values(LongestPathCase{"log", false, report("Bad file name", "0F2C:021A")},
                                         LongestPathCase{"source", true, report("Bad file name", "0F2C:0071")})),
    form_and_case);

// --- Deep working directories ---------------------------------------------

struct DeepDirectoryCase {
  const char* name;
  std::size_t depth;  ///< bytes of the working directory's host path, at least
};

using DeepDirectoryTest = EveryFormTest<DeepDirectoryCase>;

// However deep the working directory, names relative to it reach what they
// reach from a short one.
TEST_P(DeepDirectoryTest, RelativeNamesReachTheirFiles) {
  const auto& [form, c] = GetParam();
  fs::path deep = fs::canonical(directory_);
  for (int level = 1; deep.string().size() < c.depth; ++level) deep /= "level-" + std::to_string(level);
  fs::create_directories(deep / "logs");
  write_file(deep / "src.txt", source_with_tenth("X"));
  for (const std::string log : {"log.txt", "logs/runs.log"}) {
    const Outcome result = run(form.program, {"src.txt", log}, deep);
    EXPECT_EQ(result.output, "") << log;
    EXPECT_EQ(result.status, 0) << log;
  }
  EXPECT_EQ(names_in(deep), (std::vector<std::string>{"LOG.TXT", "logs", "src.txt"}));
  EXPECT_EQ(names_in(deep / "logs"), std::vector<std::string>{"RUNS.LOG"});
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepDirectoryTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(DeepDirectoryCase{"60_bytes", 60},
                                                              DeepDirectoryCase{"130_bytes", 130},
                                                              DeepDirectoryCase{"400_bytes", 400})),
                         form_and_case);

// --- Long host names -------------------------------------------------------

// Directories whose names are not 8 + 3 names, reached by their shaped form.
// The temporary directory's own name is an 8 + 3 name, so that an absolute
// path finds it and not the directory of another test that shapes alike,
// in a folder whose absolute path the program can name.
class LongHostNameTest : public FormTest {
 protected:
  LongHostNameTest() : FormTest({.leaf = "t", .nameable = true}) {}
};

TEST_P(LongHostNameTest, LogInALongNamedDirectoryByAnAbsolutePath) {
  fs::create_directories(directory_ / "nightly-runs" / "sub");
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  // Shaped: C:\...\NIGHTLY-.RUN\SUB\LOG.TXT
  const std::string log = fs::canonical(directory_).string() + "/nightly-runs/sub/log.txt";
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const Outcome result = run(GetParam().program, {"src.txt", log}, directory_);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
  }
  const fs::path sub = directory_ / "nightly-runs" / "sub";
  const std::string records = read_file(sub / "LOG.TXT");
  EXPECT_TRUE(std::regex_match(records, std::regex(record_pattern(1, "X") + record_pattern(2, "X")))) << records;
  EXPECT_EQ(tree_of(directory_ / "nightly-runs"), (std::vector<fs::path>{sub, sub / "LOG.TXT"}));
}

TEST_P(LongHostNameTest, SourceInALongNamedDirectory) {
  fs::create_directories(directory_ / "projects-2026");
  write_file(directory_ / "projects-2026" / "src.txt", source_with_tenth("FROM LONG"));
  // Shaped: C:\...\PROJECTS.-20\SRC.TXT and a blank
  const Outcome result = run(GetParam().program, {"projects-2026/src.txt", "log.txt"}, directory_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  const std::string records = read_file(directory_ / "LOG.TXT");
  EXPECT_TRUE(std::regex_match(records, std::regex(record_pattern(1, "FROM LONG")))) << records;
}

// Siblings whose long names shape alike: the one spelled as typed is the
// one the record goes to, whichever sorts first.
TEST_P(LongHostNameTest, TheFolderTypedWinsOverASiblingThatShapesAlike) {
  fs::create_directories(directory_ / "nightly-build-a");
  fs::create_directories(directory_ / "nightly-build-b");
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  const std::string one = record_pattern(1, "X");
  for (const char* folder : {"nightly-build-b", "nightly-build-b", "nightly-build-a"}) {
    const Outcome result = run(GetParam().program, {"src.txt", std::string(folder) + "/log.txt"}, directory_);
    EXPECT_EQ(result.status, 0) << folder;
  }
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "nightly-build-b" / "LOG.TXT"),
                               std::regex(one + record_pattern(2, "X"))));
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "nightly-build-a" / "LOG.TXT"), std::regex(one)));
}

// Folders with blanks that shape alike, as Windows and users make them.
TEST_P(LongHostNameTest, AFolderWithBlanksTypedInFullWinsOverOneThatShapesAlike) {
  for (const char* folder : {"Program Files", "Program Files (x86)", "Reports 2026", "Reports 2027"}) {
    fs::create_directories(directory_ / folder);
  }
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  for (const char* log : {"Program Files (x86)/x86.log", "Reports 2027/r.log"}) {
    EXPECT_EQ(run(GetParam().program, {"src.txt", log}, directory_).status, 0) << log;
  }
  const std::string one = record_pattern(1, "X");
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "Program Files (x86)" / "X86.LOG"), std::regex(one)));
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "Reports 2027" / "R.LOG"), std::regex(one)));
  EXPECT_TRUE(fs::is_empty(directory_ / "Program Files"));
  EXPECT_TRUE(fs::is_empty(directory_ / "Reports 2026"));
}

TEST_P(LongHostNameTest, TheLogSpelledAsTypedWinsOverItsCaseSibling) {
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  write_file(directory_ / "log.txt", "lower\r\n");
  write_file(directory_ / "LOG.TXT", "upper\r\n");
  ASSERT_EQ(run(GetParam().program, {"src.txt", "log.txt"}, directory_).status, 0);
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "log.txt"), std::regex("lower\r\n" + record_pattern(2, "X"))));
  EXPECT_EQ(read_file(directory_ / "LOG.TXT"), "upper\r\n");
  ASSERT_EQ(run(GetParam().program, {"src.txt", "LOG.TXT"}, directory_).status, 0);
  EXPECT_TRUE(std::regex_match(read_file(directory_ / "LOG.TXT"), std::regex("upper\r\n" + record_pattern(2, "X"))));
}

// Where entries tie and none is spelled as typed, nothing is written, and
// the explanation names them.
TEST_P(LongHostNameTest, ATieIsRefusedWithNothingWrittenAndTheEntriesNamed) {
  fs::create_directories(directory_ / "nightly-build-a");
  fs::create_directories(directory_ / "nightly-build-b");
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  write_file(directory_ / "log.txt", "lower\r\n");
  write_file(directory_ / "LOG.TXT", "upper\r\n");
  const std::vector<fs::path> before = tree_of(directory_);

  const auto [folder, folder_words] =
      run_explained(GetParam().program, {"src.txt", "nightly-build-c/log.txt"}, directory_);
  EXPECT_EQ(folder.status, 76);
  EXPECT_EQ(folder.output, report("Path not found", "0F2C:021A"));
  EXPECT_EQ(folder_words, explaining_name(GetParam().program) +
                              ": Path not found: creating the log 'nightly-build-c/log.txt': 'nightly-build-c' "
                              "matches both 'nightly-build-a' and 'nightly-build-b'; type the one you mean in "
                              "full\n");

  const auto [log, log_words] = run_explained(GetParam().program, {"src.txt", "Log.txt"}, directory_);
  EXPECT_EQ(log.status, 53);
  EXPECT_EQ(log.output, report("File not found", "0F2C:00E8"));
  EXPECT_EQ(log_words, explaining_name(GetParam().program) +
                           ": File not found: opening the log to count it 'Log.txt': 'Log.txt' matches both 'LOG.TXT' "
                           "and 'log.txt'; type the one you mean in full\n");

  EXPECT_EQ(tree_of(directory_), before);
  EXPECT_EQ(read_file(directory_ / "log.txt"), "lower\r\n");
  EXPECT_EQ(read_file(directory_ / "LOG.TXT"), "upper\r\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, LongHostNameTest, ::testing::ValuesIn(kForms), case_name);

TEST_P(EndToEndTest, FullDiskWhileAppendingLeavesTheLogUnchanged) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const std::string old_log = "OLD RECORD\r\n\x1A";
  write_file(at("log.txt"), old_log);
  const auto [result, error] =
      run_explained(GetParam().program, {"src.txt", "log.txt"}, directory_, RunOptions{old_log.size() + 20});
  EXPECT_EQ(result.status, 61);
  EXPECT_EQ(result.output, report("Disk full", "0F2C:01A6"));
  EXPECT_TRUE(is_explanation(error, GetParam().program, "Disk full: writing the record to the log 'log.txt'"));
  EXPECT_EQ(read_file(at("log.txt")), old_log);
}

TEST_P(EndToEndTest, FullDiskWhileCreatingLeavesNoLog) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const auto [result, error] = run_explained(GetParam().program, {"src.txt", "log.txt"}, directory_, RunOptions{20});
  EXPECT_EQ(result.status, 61);
  EXPECT_EQ(result.output, report("Disk full", "0F2C:026E"));
  EXPECT_TRUE(is_explanation(error, GetParam().program, "Disk full: writing the record to the new log 'log.txt'"));
  EXPECT_FALSE(fs::exists(at("LOG.TXT")));
}

TEST_P(EndToEndTest, LargeCountMovesTheFieldToByte29) {
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("log.txt"), std::string(12'345'677, ','));
  ASSERT_EQ(tolmar({"src.txt", "log.txt"}).status, 0);
  const std::string log = read_file(at("log.txt"));
  const std::string record = log.substr(12'345'677);
  EXPECT_TRUE(std::regex_match(record, std::regex(record_pattern("1.234568E+07", "X")))) << record;
}

// Logs past 2 GiB and past 4 GiB, each a hole of NUL bytes between two
// records: the count reads every byte up to the end (the NUL bytes belong
// to the field after them and are dropped: "A", "B", "C", "D"), and the
// record goes after the last byte, on 32-bit builds as on 64-bit ones.
TEST_P(EndToEndTest, LogsPastTwoAndFourGibibytesAreCountedToTheirEnd) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const std::string head = "A,B\r\n";
  const std::string tail = "C,D\r\n";
  for (const std::uint64_t size : {(std::uint64_t{1} << 31) + 7, (std::uint64_t{1} << 32) + 7}) {
    SCOPED_TRACE(size);
    const int log = ::open(at("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::pwrite(log, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(log, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(log);
    const Outcome result = tolmar({"src.txt", "log.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    const int appended = ::open(at("log.txt").c_str(), O_RDONLY);
    ASSERT_GE(appended, 0);
    std::string record(200, '\0');
    const ssize_t got = ::pread(appended, record.data(), record.size(), static_cast<off_t>(size));
    ::close(appended);
    record.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(std::regex_match(record, std::regex(record_pattern(5, "X")))) << record;
    fs::remove(at("log.txt"));
  }
}

TEST_P(EndToEndTest, LogOnTheNullDevice) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const Outcome result = tolmar({"src.txt", "nul"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST_P(EndToEndTest, LogOnTheConsoleDevice) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const Outcome result = tolmar({"src.txt", "cons:"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::regex_match(result.output, std::regex(record_pattern(1, "X")))) << result.output;
}

TEST_P(EndToEndTest, TheConsoleAsTheLogWithoutATerminalIsUnavailableWhereItIsCreated) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const Outcome result = tolmar({"src.txt", "con"}, RunOptions{.new_session = true});
  EXPECT_EQ(result.output, report("Device unavailable", "0F2C:021A"));
  EXPECT_EQ(result.status, 68);
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{"src.txt"});
}

struct NoTerminalCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;
};

// The devices of the terminal, for a run that has none (a session of its
// own; on Windows, no console): "Device unavailable" where each is opened.
using NoTerminalTest = EveryFormTest<NoTerminalCase>;

TEST_P(NoTerminalTest, TheTerminalsDevicesAreUnavailable) {
  const auto& [form, c] = GetParam();
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  const Outcome result = run(form.program, c.args, directory_, RunOptions{.new_session = true});
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.status, 68);
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{"src.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NoTerminalTest,
    ::testing::Combine(
        ::testing::ValuesIn(kForms),
        ::testing::Values(
            NoTerminalCase{"keyboard_source", {"kybd:", "log.txt"}, report("Device unavailable", "0F2C:0071")},
            NoTerminalCase{"console_source", {"con", "log.txt"}, report("Device unavailable", "0F2C:0071")},
            NoTerminalCase{"screen_log", {"src.txt", "scrn:"}, report("Device unavailable", "0F2C:021A")})),
    form_and_case);

struct DeviceNameCase {
  const char* name;
  const char* log;      // as typed
  const char* created;  // the file it makes
};

// The names that Windows keeps for devices, but for NUL and CON, are
// ordinary files to this program, on every host.
using DeviceNameLogTest = EveryFormTest<DeviceNameCase>;

TEST_P(DeviceNameLogTest, IsAnOrdinaryFile) {
  const auto& [form, c] = GetParam();
  write_file(directory_ / "src.txt", source_with_tenth("X"));
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const Outcome result = run(form.program, {"src.txt", c.log}, directory_);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_EQ(names_in(directory_), (std::vector<std::string>{c.created, "src.txt"}));
  EXPECT_TRUE(
      std::regex_match(read_file(directory_ / c.created), std::regex(record_pattern(1, "X") + record_pattern(2, "X"))));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceNameLogTest,
    ::testing::Combine(::testing::ValuesIn(kForms),
                       ::testing::Values(DeviceNameCase{"aux", "aux", "AUX"},
                                         DeviceNameCase{"prn_with_extension", "prn.txt", "PRN.TXT"},
                                         DeviceNameCase{"com1", "com1", "COM1"},
                                         DeviceNameCase{"lpt3_with_extension", "lpt3.log", "LPT3.LOG"})),
    form_and_case);

TEST_P(EndToEndTest, ALongestCountableFieldIsWrittenAndOneByteMoreIsRefused) {
  write_file(at("log.txt"), "A\r\n");
  write_file(at("src.txt"), source_with_tenth(std::string(32'721, 'F')));
  const Outcome longest = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(longest.output, "");
  const std::string log = read_file(at("log.txt"));
  write_file(at("src.txt"), source_with_tenth(std::string(32'722, 'F')));
  const Outcome longer = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(longer.output, report("Illegal function call", "0F2C:0146"));
  EXPECT_EQ(longer.status, 5);
  EXPECT_EQ(read_file(at("log.txt")), log);
  write_file(at("src.txt"), source_with_tenth("X"));
  const Outcome next = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(next.output, "") << "the log can no longer be counted";
  EXPECT_TRUE(std::regex_match(read_file(at("log.txt")).substr(log.size()), std::regex(record_pattern(3, "X"))));
}

TEST_P(EndToEndTest, RelativePathsNeedNoSearchOfTheDirectoriesAbove) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to run as another user below a directory it cannot search";
  const TemporaryDirectory reachable_directory(DirectoryOptions{.reachable = true});
  const fs::path above = reachable_directory.path() / "above";
  const fs::path work = above / "work";
  fs::create_directories(work);
  ASSERT_EQ(::chown(work.c_str(), kNobody, kNobody), 0);
  write_file(work / "src.txt", source_with_tenth("X"));
  ASSERT_EQ(::chown((work / "src.txt").c_str(), kNobody, kNobody), 0);
  fs::permissions(above, fs::perms::owner_all, fs::perm_options::replace);  // nobody else may search it
  const RunOptions as_nobody{.user = kNobody};
  const Outcome first = run(reachable(GetParam()).program, {"src.txt", "log.txt"}, work, as_nobody);
  const Outcome second = run(reachable(GetParam()).program, {"src.txt", "log.txt"}, work, as_nobody);
  EXPECT_EQ(first.output, "");
  EXPECT_EQ(second.output, "");
  EXPECT_TRUE(
      std::regex_match(read_file(work / "LOG.TXT"), std::regex(record_pattern(1, "X") + record_pattern(2, "X"))));
}

// A working directory whose mode no longer lets its user search it: the
// source is refused (access denied), never "not found".
TEST_P(EndToEndTest, AWorkingDirectoryThatMayNotBeSearchedIsAccessDeniedNotMissing) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to run as another user in a directory it cannot search";
  const TemporaryDirectory reachable_directory(DirectoryOptions{.reachable = true});
  const fs::path work = reachable_directory.path() / "work";
  fs::create_directories(work);
  write_file(work / "src.txt", source_with_tenth("X"));
  for (const fs::path& path : {work, work / "src.txt"}) ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  // The user enters it, then takes its own search right away.
  const std::string program = reachable(GetParam()).program;
  const auto [result, error] = run_explained("/bin/sh", {"-c", "chmod 000 . && exec \"$0\" src.txt log.txt", program},
                                             work, RunOptions{.user = kNobody});
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(result.status, 75);
  EXPECT_EQ(result.output, report("Path/File access error", "0F2C:0071"));
  EXPECT_TRUE(is_explanation(error, program, "Path/File access error: opening the source 'src.txt'")) << error;
  EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
  EXPECT_EQ(tree_of(work), std::vector<fs::path>{work / "src.txt"});
}

TEST_P(EndToEndTest, ReportsOfRunsThatShareAnOutputStayWhole) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  std::string output;
  std::thread reader([&] { output = read_all(pipe_ends[0]); });
  {
    std::vector<std::unique_ptr<Started>> runs;
    for (int i = 0; i < 40; ++i) {
      runs.push_back(std::make_unique<Started>(GetParam().program, std::vector<std::string>{"nosuch.txt", "log.txt"},
                                               directory_, RunOptions{.output = pipe_ends[1]}));
    }
    ::close(pipe_ends[1]);
    for (auto& each : runs) each->finish();
  }
  reader.join();
  ::close(pipe_ends[0]);
  const std::optional<std::vector<int>> reports = reports_in(output);
  ASSERT_TRUE(reports.has_value()) << output;
  EXPECT_EQ(*reports, std::vector<int>(40, 53));
}

/// The name that a program calls itself when started from `file`: the
/// file's name, on Windows less its ".exe".
std::string invoked_name(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return kHost == Host::windows && extension == ".exe" ? file.stem().string() : file.filename().string();
}

/// The text that --help, --version or their error message wrote, with the
/// line ends of a POSIX host: on Windows, where text lines end in CR LF,
/// each CR LF becomes LF and a bare LF shows as "<LF without CR>".
std::string text_lines(const std::string& written) {
  if (kHost != Host::windows) return written;
  std::string text;
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written.compare(at, 2, "\r\n") == 0) {
      text += '\n';
      ++at;
    } else {
      text += written[at] == '\n' ? std::string("<LF without CR>") : std::string(1, written[at]);
    }
  }
  return text;
}

TEST_P(EndToEndTest, HelpAndVersion) {
  const std::string name = invoked_name(GetParam().program);
  Outcome help = tolmar({"--help"});
  help.output = text_lines(help.output);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: " + name + " SOURCE LOG\n", 0), 0U) << help.output;
  EXPECT_NE(help.output.find("\nExit status:\n"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("explained in one line on\nstandard error"), std::string::npos) << help.output;
  // Windows has no man pages: the manual is a text file beside the program.
  const std::string manual = kHost == Host::windows ? "tolmar.txt, beside the program" : "man tolmar";
  EXPECT_TRUE(help.output.ends_with("\nFull documentation: " + manual + "\n")) << help.output;
  Outcome version = tolmar({"--version"});
  version.output = text_lines(version.output);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind(name + " " TOLMAR_VERSION "\nCopyright (C) 2026 The TOLMAR developers\n", 0), 0U)
      << version.output;
  EXPECT_NE(version.output.find("License MIT"), std::string::npos) << version.output;
}

struct UnwritableCase {
  const char* name;
  const char* option;
  const char* output;  // the file that standard output goes to
  std::string error;   // what standard error says after the program's name
  int status;
};

// --help and --version that cannot write their text say so on standard
// error and end with 1; written, they say nothing there.
using HelpOutputTest = EveryFormTest<UnwritableCase>;

TEST_P(HelpOutputTest, SaysOnStandardErrorWhatCouldNotBeWritten) {
  const auto& [form, c] = GetParam();
  const int output = ::open(c.output, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(output, 0);
  const int error = ::open((directory_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(error, 0);
  const Outcome result = run(form.program, {c.option}, directory_, RunOptions{.output = output, .error = error});
  ::close(output);
  ::close(error);
  EXPECT_EQ(result.status, c.status);
  const std::string said = text_lines(read_file(directory_ / "stderr"));
  EXPECT_EQ(said, c.error.empty() ? "" : invoked_name(form.program) + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HelpOutputTest,
    ::testing::Combine(::testing::ValuesIn(kForms),
                       ::testing::Values(UnwritableCase{"help_to_a_full_disk", "--help", "/dev/full",
                                                        ": write error: No space left on device\n", 1},
                                         UnwritableCase{"version_to_a_full_disk", "--version", "/dev/full",
                                                        ": write error: No space left on device\n", 1},
                                         UnwritableCase{"help_written", "--help", "/dev/null", "", 0},
                                         UnwritableCase{"version_written", "--version", "/dev/null", "", 0})),
    form_and_case);

TEST_P(EndToEndTest, HelpNamesTheProgramAsItWasInvoked) {
  // Windows names a program by its own file: there it is a copy, with the
  // module beside it.
  const fs::path program = GetParam().program;
  const fs::path logger = at(kHost == Host::windows ? "logger.exe" : "logger");
  if (kHost == Host::windows) {
    fs::copy_file(program, logger);
    const fs::path module = program.parent_path() / "tolmar-rt.dll";
    if (fs::exists(module)) fs::copy_file(module, at(module.filename()));
  } else {
    fs::create_symlink(program, logger);
  }
  const std::string name = "logger";  // on Windows, less its ".exe"
  const Outcome help = run(logger, {"--help"}, directory_);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(text_lines(help.output).rfind("Usage: " + name + " SOURCE LOG\n", 0), 0U) << help.output;
  const std::string version = text_lines(run(logger, {"--version"}, directory_).output);
  EXPECT_EQ(version.rfind(name + " " TOLMAR_VERSION "\n", 0), 0U) << version;
}

TEST_P(EndToEndTest, OnlyASingleOptionAsTypedIsAnOption) {
  // Anything else is a command tail, run as such.
  const Outcome upper = tolmar({"--HELP"});
  EXPECT_EQ(upper.status, 5);
  EXPECT_EQ(upper.output, report("Illegal function call", "0F2C:0036"));
  const Outcome with_more = tolmar({"--version", "log.txt"});
  EXPECT_EQ(with_more.status, 53);
  EXPECT_EQ(with_more.output, report("File not found", "0F2C:0071"));
}

TEST_P(EndToEndTest, ReportIntoAClosedPipeKeepsTheStatus) {
  int unread[2];
  ASSERT_EQ(::pipe(unread), 0);
  ::close(unread[0]);  // nobody will ever read it
  EXPECT_EQ(tolmar({"ABC"}, RunOptions{.output = unread[1]}).status, 5);
  ::close(unread[1]);
}

TEST_P(EndToEndTest, RunsThatShareALogTakeTurns) {
  write_file(at("src.txt"), source_with_tenth("X"));
  constexpr int kRounds = 3;
  constexpr int kRuns = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) runs.emplace_back([&] { EXPECT_EQ(tolmar({"src.txt", "log.txt"}).status, 0); });
    for (std::thread& each : runs) each.join();
  }
  std::ifstream log(at("LOG.TXT"), std::ios::binary);
  std::string line;
  int expected = 1;
  while (std::getline(log, line)) {
    EXPECT_EQ(line.substr(0, 4), " " + std::to_string(expected) + (expected < 10 ? "  " : " "));
    ++expected;
  }
  EXPECT_EQ(expected - 1, kRounds * kRuns);
}

// --- At an interactive console -------------------------------------------------

/// A run under a pseudo-terminal: what the terminal showed, and the status.
class TerminalRun {
 public:
  /// `typed_before`: keys typed before the program starts, taken in by the
  /// terminal (it has echoed them) by the time it does.
  TerminalRun(const std::string& program, std::vector<std::string> args, const fs::path& directory,
              bool input_from_terminal = true, std::optional<rlim_t> file_size_limit = {},
              const std::string& typed_before = {}) {
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_lflag |= ECHO | ICANON | ISIG;  // a terminal as the user has it
    raw.c_iflag |= ICRNL;
    raw.c_cc[VINTR] = 0x03;  // Ctrl-C
    initial_ = raw;
    std::vector<std::string> command = command_of(program, std::move(args));
    std::vector<char*> argv = argv_of(command);
    int slave = -1;
    ::openpty(&master_, &slave, nullptr, &raw, nullptr);
    if (!typed_before.empty()) {
      type(typed_before);
      typed_before_taken_ = wait_for(typed_before);
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(master_);
      ::login_tty(slave);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      if (!input_from_terminal) ::dup2(::open("/dev/null", O_RDONLY), 0);
      if (file_size_limit) {
        const rlimit limit{*file_size_limit, *file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(slave);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ~TerminalRun() {
    if (child_ > 0 && !finished_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(master_);
  }

  void type(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  /// Reads what the terminal shows until `text` has appeared or time is up.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !read_some(50)) {
        if (std::chrono::steady_clock::now() > end) return false;
      }
    }
    return true;
  }

  /// Waits until the program has put the terminal into raw mode.
  bool wait_for_raw_mode(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      termios settings{};
      if (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) == 0) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      read_some(10);
    }
  }

  /// Waits until the program sits in a read of standard input: by then the
  /// keys typed before have been discarded.
  bool wait_for_key_read(std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::string syscall_file = "/proc/" + std::to_string(child_) + "/syscall";
    for (;;) {
      std::ifstream state(syscall_file);
      std::string number;
      std::string descriptor;
      state >> number >> descriptor;
      if (number == std::to_string(SYS_read) && descriptor == "0x0") return true;
      if (std::chrono::steady_clock::now() > end) return false;
      read_some(5);
    }
  }

  bool still_running() {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      finished_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return done == 0;
  }

  /// Waits for the end; gives the exit status.
  int finish() {
    const auto end = std::chrono::steady_clock::now() + 5000ms;
    while (still_running() && std::chrono::steady_clock::now() < end) read_some(20);
    while (read_some(20)) {
    }
    return status_;
  }

  const std::string& shown() const { return shown_; }
  /// Whether the keys typed before the start were echoed before it.
  bool typed_before_taken() const { return typed_before_taken_; }
  int master() const { return master_; }
  /// The signal that ended the program, if one did.
  int signal() const { return signal_; }
  /// The terminal's settings before the program ran.
  const termios& initial() const { return initial_; }

 private:
  bool read_some(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) != 1) return false;
    char chunk[1024];
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) return false;
    shown_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool finished_ = false;
  bool typed_before_taken_ = false;
  int status_ = -1;
  int signal_ = 0;
  termios initial_{};
  std::string shown_;
};

const std::string kNoBlank = report("Illegal function call", "0F2C:0036");
const std::string kPrompt = "\r\nHit any key to return to system";

/// The explanation line of a tail without a blank, from `program`.
std::string no_blank_explained(const std::string& program) {
  const std::string name = explaining_name(program);
  return name + ": Illegal function call: the command line holds no blank (usage: " + name + " SOURCE LOG; see " +
         name + " --help)\n";
}

TEST_P(EndToEndTest, InteractiveReportPromptsAndWaitsForAKeyTypedAfterIt) {
  // Keys typed before the prompt are discarded.
  TerminalRun terminal(GetParam().program, {"ABC"}, directory_, /*input_from_terminal=*/true, {}, "early");
  ASSERT_TRUE(terminal.typed_before_taken()) << terminal.shown();
  ASSERT_TRUE(terminal.wait_for(kPrompt)) << terminal.shown();
  ASSERT_TRUE(terminal.wait_for_key_read());  // the keys typed so far are discarded by now
  EXPECT_TRUE(terminal.still_running());
  terminal.type("k");
  EXPECT_EQ(terminal.finish(), 5);
  // The terminal echoed the early keys as they were typed; the program wrote the rest.
  std::string shown = terminal.shown();
  if (const std::size_t echo = shown.find("early"); echo != std::string::npos) shown.erase(echo, 5);
  // The explanation comes between the report and the prompt.
  EXPECT_EQ(shown, kNoBlank + no_blank_explained(GetParam().program) + kPrompt + "\r\n");
}

TEST_P(EndToEndTest, TerminalSettingsComeBackWhenASignalEndsTheWait) {
  TerminalRun terminal(GetParam().program, {"ABC"}, directory_);
  ASSERT_TRUE(terminal.wait_for(kPrompt));
  ASSERT_TRUE(terminal.wait_for_raw_mode());
  termios during{};
  ::tcgetattr(terminal.master(), &during);
  EXPECT_EQ(during.c_lflag & ECHO, 0U);
  terminal.type("\x03");  // Ctrl-C: the system's own action ends the program
  terminal.finish();
  EXPECT_EQ(terminal.signal(), SIGINT);
  termios after{};
  ::tcgetattr(terminal.master(), &after);
  EXPECT_EQ(after.c_lflag, terminal.initial().c_lflag);
  EXPECT_EQ(after.c_iflag, terminal.initial().c_iflag);
}

TEST_P(EndToEndTest, AnInteractiveRunWaitingAtItsPromptKeepsNoOtherRunWaiting) {
  write_file(at("src.txt"), source_with_tenth("X"));
  const std::string old_log = "A\r\nB\r\n";
  write_file(at("log.txt"), old_log);
  // A full disk while the record is written: the failure comes in the log's turn.
  TerminalRun terminal(GetParam().program, {"src.txt", "log.txt"}, directory_, /*input_from_terminal=*/true,
                       old_log.size() + 20);
  ASSERT_TRUE(terminal.wait_for(kPrompt)) << terminal.shown();
  const std::string shown = terminal.shown();
  const std::string reported = report("Disk full", "0F2C:01A6");
  ASSERT_EQ(shown.rfind(reported, 0), 0U) << shown;
  EXPECT_TRUE(is_explanation(shown.substr(reported.size(), shown.find(kPrompt) - reported.size()), GetParam().program,
                             "Disk full: writing the record to the log 'log.txt'"));
  Started other(GetParam().program, {"src.txt", "log.txt"}, directory_);
  ASSERT_TRUE(other.ends_within(10s)) << "a run on the same log waited for the prompt";
  EXPECT_EQ(other.ended().output, "");
  EXPECT_TRUE(std::regex_match(read_file(at("log.txt")), std::regex(old_log + record_pattern(3, "X"))));
  // The waiting run is ended when the test ends.
}

TEST_P(EndToEndTest, OnlyStandardInputRedirectedGivesNoPrompt) {
  TerminalRun terminal(GetParam().program, {"ABC"}, directory_, /*input_from_terminal=*/false);
  EXPECT_EQ(terminal.finish(), 5);
  EXPECT_EQ(terminal.shown(), kNoBlank + no_blank_explained(GetParam().program));
}

TEST_P(EndToEndTest, KeyboardSourceAndScreenLog) {
  TerminalRun terminal(GetParam().program, {"kybd:", "scrn:"}, directory_);
  ASSERT_TRUE(terminal.wait_for_raw_mode());  // the keyboard takes raw keys from now on
  terminal.type("1\r2\r3\r4\r5\r6\r7\r8\r9\rTENTH KEY\r");
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_TRUE(std::regex_match(terminal.shown(), std::regex(record_pattern(1, "TENTH KEY")))) << terminal.shown();
}

/// The DLLs that a Windows program imports, one "DLL Name: NAME" line each,
/// as MinGW's objdump lists them; empty where it is not installed.
std::string imported_dlls(const std::string& program) {
  FILE* pipe = ::popen(("x86_64-w64-mingw32-objdump -p " + shell_quoted(program) + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string listing = read_all(::fileno(pipe));
  ::pclose(pipe);
  static const std::regex dll_line(R"(\s*DLL Name: (\S+))");
  std::string names;
  for (auto line = std::sregex_iterator(listing.begin(), listing.end(), dll_line); line != std::sregex_iterator();
       ++line) {
    names += "DLL Name: " + (*line)[1].str() + "\n";
  }
  return names;
}

TEST_P(EndToEndTest, EachWindowsFormImportsOnlyWhatItShould) {
  const std::string imports = imported_dlls(GetParam().program);
  if (imports.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-objdump is not installed to list the DLLs";
  // Neither needs MinGW's own run-time DLLs; only the shared form needs the module.
  for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}) {
    EXPECT_EQ(imports.find(dll), std::string::npos) << imports;
  }
  const bool shared = std::string(GetParam().name) == "shared";
  EXPECT_EQ(imports.find("DLL Name: tolmar-rt.dll") != std::string::npos, shared) << imports;
}

TEST_P(EndToEndTest, EachFormLinksAsItShould) {
  const std::string command = "ldd " + shell_quoted(GetParam().program) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const std::string listing = read_all(::fileno(pipe));
  ::pclose(pipe);
  if (std::string(GetParam().name) == "shared") {
    const fs::path beside = fs::path(GetParam().program).parent_path() / "libtolmar-rt.so.1";
    EXPECT_NE(listing.find("libtolmar-rt.so.1 => " + beside.string()), std::string::npos) << listing;
    // The C++ run-time and the math functions are linked in: each library
    // loaded costs every start.
    if (TOLMAR_SHARED_RUNTIMES_INSIDE) {
      for (const char* library : {"libstdc++", "libm.so"}) {
        EXPECT_EQ(listing.find(library), std::string::npos) << listing;
      }
    }
  } else if (TOLMAR_STATIC_LINKED) {
    // ldd says "statically linked" of a static PIE.
    EXPECT_TRUE(listing.find("not a dynamic executable") != std::string::npos ||
                listing.find("statically linked") != std::string::npos)
        << listing;
  }
}

TEST_P(EndToEndTest, NoLibraryIsTakenFromTheWorkingFolder) {
  // What a loader that searched the current folder would find first, and
  // fail on: anyone who may write to the folder a run works in would choose
  // the code it runs.
  for (const char* library : {"libc.so.6", "libgcc_s.so.1", "libm.so.6", "libstdc++.so.6", "libtolmar-rt.so.1"}) {
    write_file(at(library), "no library");
  }
  write_file(at("src.txt"), source_with_tenth("ALPHA BETA"));
  const Outcome result = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(std::regex_match(read_file(at("LOG.TXT")), std::regex(record_pattern(1, "ALPHA BETA"))));
}

INSTANTIATE_TEST_SUITE_P(Forms, EndToEndTest, ::testing::ValuesIn(kForms), case_name);

}  // namespace
