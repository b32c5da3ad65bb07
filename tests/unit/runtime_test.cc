/*
 * Checks how the runtime starts up, words its failures and ends, with a FakeHost taking the place
 * of the machine. The first tests call failure_report directly for the exact text. The start-up
 * tests hand start_program a tiny main line as a lambda and catch the exit as a FakeExit
 * exception, while the later ones drive a whole program through run_program and compare the status
 * it returns. A host must be fully set up before the run, because the run reads its settings and
 * leaves its results, such as output, calls and remaining keys, in the same object for the
 * expectations that follow.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "tests/support/run_program.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

// Looks for an exact match in the host's log of calls, so a misspelt name gives false and would
// let an EXPECT_FALSE on it pass unnoticed.
bool called(const FakeHost& host, const std::string& call) {
  return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
}

// The text both begins and ends with a line break, so two reports written one after the other stay
// on separate lines.
TEST(FailureReportTest, NumberedFailureGivesTheWholeLine) {
  EXPECT_EQ(failure_report(FailureCode::FileNotFound, FailurePoint{0x0F2C, 0x0071}),
            "\r\nFile not found in line No line number in module $4TOLMAR at address 0F2C:0071\r\n");
}

// Each half is padded with zeros to four digits and written in upper case: 0x0001 becomes 0001 and
// 0xABCD stays ABCD.
TEST(FailureReportTest, PointAlwaysHasFourDigitsEachSide) {
  EXPECT_EQ(failure_report(FailureCode::DiskFull, FailurePoint{0x0001, 0xABCD}),
            "\r\nDisk full in line No line number in module $4TOLMAR at address 0001:ABCD\r\n");
}

// A point is passed here too, but a failure without a number drops it along with the line and
// module text.
TEST(FailureReportTest, FailureWithoutNumberHasNoLocation) {
  EXPECT_EQ(failure_report(FailureCode::FarHeapCorrupt, FailurePoint{1, 2}), "\r\nFar heap corrupt\r\n");
}

// --- Start-up ------------------------------------------------------------

struct StartupCase {
  const char* name;
  host::Version version;
  bool floating_point;
  bool memory;
  std::string output;
  // The status carried by the FakeExit, for refused starts and completed ones alike.
  int status;
  bool starts;  // the main line runs
};

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

// A refusal must show in three ways at once: the text, the exit status, and a main line that never
// ran. The main line ends the program itself, so a successful start also arrives at the catch,
// with status 0.
TEST_P(StartupTest, RefusesOrStarts) {
  const StartupCase& c = GetParam();
  FakeHost host;
  host.version_value = c.version;
  host.floating_point = c.floating_point;
  host.memory = c.memory;
  bool started = false;
  // No row expects -1, so a start_program that returned without raising FakeExit would fail the
  // status check.
  int status = -1;
  try {
    start_program(host, [&](Runtime& runtime) {
      started = true;
      runtime.end_program();
    });
  } catch (const FakeExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(host.output, c.output);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(started, c.starts);
  // Holds for refused starts as well as completed ones: device errors must not be left taken once
  // the program has ended.
  EXPECT_FALSE(host.device_errors_taken);
}

// The version rows sit on both sides of the limit: 2.09 is refused with a message and status 1,
// while 2.10 starts. Version 1 ends silently with status 0 instead. The row with version 1 and no
// floating point also expects silence, which fixes the order of the checks: the version comes
// before floating point, or error R6002 and status 255 would appear.
INSTANTIATE_TEST_SUITE_P(
    Versions, StartupTest,
    ::testing::Values(StartupCase{"version_1", {1, 25}, true, true, "", 0, false},
                      StartupCase{"version_2_00", {2, 0}, true, true, "\r\nRequires DOS 2.10 or later\r\n", 1, false},
                      StartupCase{"version_2_09", {2, 9}, true, true, "\r\nRequires DOS 2.10 or later\r\n", 1, false},
                      StartupCase{"version_2_10", {2, 10}, true, true, "", 0, true},
                      StartupCase{"version_2_11", {2, 11}, true, true, "", 0, true},
                      StartupCase{"version_3", {3, 0}, true, true, "", 0, true},
                      StartupCase{"no_floating_point",
                                  {5, 0},
                                  false,
                                  true,
                                  "\r\nrun-time error R6002\r\n- floating point not loaded\r\n",
                                  255,
                                  false},
                      StartupCase{"version_1_without_floating_point", {1, 0}, false, true, "", 0, false},
                      StartupCase{"out_of_memory", {5, 0}, true, false, "\r\nOut of memory\r\n", 1, false}),
    case_name);

// A plain TEST may share the name StartupTest because the parameterised cases are registered under
// the prefix Versions/.
TEST(StartupTest, TurnsBreakCheckingOffAndRestoresItAtTheEnd) {
  FakeHost host;
  host.break_setting = true;
  try {
    start_program(host, [&](Runtime& runtime) {
      // Checked from inside the main line, the one moment when the setting must be off; after the
      // exit it is already back to its old value.
      EXPECT_FALSE(host.break_setting);
      runtime.end_program();
    });
  } catch (const FakeExit&) {
  }
  EXPECT_TRUE(host.break_setting);
}

// --- The report and the prompt -----------------------------------------------

const std::string kNoBlankReport = report("Illegal function call", "0F2C:0036");
// Has no line break at its end. The break is written separately after the key arrives, so expected
// output adds "\r\n" to it.
const std::string kPrompt = "\r\nHit any key to return to system";

// The report, and the prompt that follows it only at an interactive console:
// standard input and standard output both on the console.
struct ConsoleCase {
  const char* name;
  bool input_console;
  bool output_console;
  std::deque<Key> keys;
  std::string output;
  bool waits;  // a key is waited for
  // Bytes still queued after the run, which show how many keys the wait consumed.
  std::vector<std::uint8_t> keys_left;
};

class ReportTest : public ::testing::TestWithParam<ConsoleCase> {};

// The tail ABC contains no blank, so every row fails in the same way with status 5, and only the
// console settings and the keys make a difference. All four combinations of the two settings are
// covered.
TEST_P(ReportTest, PromptsAndWaitsOnlyAtAnInteractiveConsole) {
  const ConsoleCase& c = GetParam();
  FakeHost host;
  host.command_tail = "ABC";
  host.standard_input_console = c.input_console;
  host.standard_output_console = c.output_console;
  host.keys = c.keys;
  EXPECT_EQ(run_program(host), 5);
  EXPECT_EQ(host.output, c.output);
  EXPECT_EQ(called(host, "flush and read key"), c.waits);
  std::vector<std::uint8_t> left;
  // Only the byte of each key is compared; its flag is left out.
  for (const Key& key : host.keys) left.push_back(key.byte);
  EXPECT_EQ(left, c.keys_left);
}

// In the interactive row x and y are flushed, z ends the wait and w must stay queued. In the last
// row k must survive, since no prompt means no key is read.
INSTANTIATE_TEST_SUITE_P(
    Consoles, ReportTest,
    ::testing::Values(
        ConsoleCase{"redirected_output_and_input", false, false, {}, kNoBlankReport, false, {}},
        // The keys typed early are discarded; one key ends the wait.
        ConsoleCase{"interactive_console",
                    true,
                    true,
                    {Key{'x', true}, Key{'y', true}, Key{'z', false}, Key{'w', false}},
                    kNoBlankReport + kPrompt + "\r\n",
                    true,
                    {'w'}},
        ConsoleCase{"only_standard_input_redirected", false, true, {}, kNoBlankReport, false, {}},
        ConsoleCase{"only_standard_output_redirected", true, false, {Key{'k', false}}, kNoBlankReport, false, {'k'}}),
    case_name);

// The absent log shows that the run stopped at the source, before anything was created for the
// second name.
TEST(ReportTest, MissingSourceFileIsReportedAtItsOpening) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  EXPECT_EQ(run_program(host), 53);
  EXPECT_EQ(host.output, report("File not found", "0F2C:0071"));
  EXPECT_FALSE(host.file("C:\\WORK\\LOG.TXT"));
}

// The one-line source runs out first, which alone would give status 62. Closing that source then
// fails too, and the later failure decides the status, 75. The prompt must wait until both reports
// are out.
TEST(ReportTest, FailureWhileClosingIsReportedOnALineBelowWithOnePrompt) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file("C:\\WORK\\SRC.TXT", "ONLY ONE LINE\r\n");
  host.faults.push_back(Fault{.call = Call::Close,
                              .occurrence = kEveryCall,
                              .path = "SRC.TXT",
                              .status = host::refused(host::DosError::AccessDenied)});
  host.standard_input_console = host.standard_output_console = true;
  host.keys = {Key{'k', false}};
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.output, report("Input past end of file", "0F2C:009B") + report("Path/File access error", "1A4F:0312") +
                             kPrompt + "\r\n");
  // Each report in one piece, and the prompt in another, so that the
  // reports of runs that share an output never interleave.
  EXPECT_EQ(host.console_writes,
            (std::vector<std::string>{report("Input past end of file", "0F2C:009B"),
                                      report("Path/File access error", "1A4F:0312"), kPrompt, "\r\n"}));
  // Even though each close of the source is answered with an error, no handle may remain open at
  // the end.
  EXPECT_EQ(host.open_handles(), 0);
}

// The directory NOSUCH does not exist, so the handler cannot create the log there either. Only the
// handler's failure is reported, with status 76.
TEST(ReportTest, FailureInTheHandlerHasAPointOfItsOwn) {
  FakeHost host;
  host.command_tail = "SRC.TXT NOSUCH\\LOG.TXT";
  host.add_file("C:\\WORK\\SRC.TXT", source_with_tenth("X"));
  EXPECT_EQ(run_program(host), 76);
  // The first opening failed at 00E8 and went to the handler; the handler's
  // own opening failed with the same failure at a point of its own.
  EXPECT_EQ(host.output, report("Path not found", "0F2C:021A"));
}

// The console is interactive and break checking starts on, so the missing prompt and the setting
// left off come from this way of ending, not from the setup. Compare the start-up test, where
// end_program restores the setting.
TEST(ReportTest, FailureWithoutNumberWhileArmedEndsInTheStartupForm) {
  FakeHost host;
  host.command_tail = "SRC.TXT COM1:";
  host.add_file("C:\\WORK\\SRC.TXT", source_with_tenth("X"));
  host.port_memory = host::MemoryAnswer::ArenaDamaged;
  host.standard_input_console = host.standard_output_console = true;
  host.break_setting = true;
  EXPECT_EQ(run_program(host), 1);
  EXPECT_EQ(host.output, "\r\nDOS memory-arena error\r\n");
  EXPECT_FALSE(called(host, "flush and read key"));
  EXPECT_FALSE(host.break_setting);  // left off on this way out
  EXPECT_FALSE(host.device_errors_taken);
}

// The console is interactive here as well, so the empty output proves that a clean run gives no
// prompt. The log did not exist beforehand and has to be created by the run.
TEST(ReportTest, SuccessfulRunWritesNothing) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file("C:\\WORK\\SRC.TXT", source_with_tenth("X"));
  host.standard_input_console = host.standard_output_console = true;
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_TRUE(host.file("C:\\WORK\\LOG.TXT"));
}

// --- The exit status ------------------------------------------------------------

struct ExitCase {
  const char* name;
  // The defaults describe a run that succeeds, so a row names only what differs. Designated
  // initialisers must follow the order of these fields, so moving a field can break the rows
  // below.
  std::string tail = "SRC.TXT LOG.TXT";
  std::optional<std::string> source = source_with_tenth("X");  // none: no source file
  std::optional<std::string> log;                              // none: no log
  std::vector<Fault> faults;
  host::MemoryAnswer port_memory = host::MemoryAnswer::Granted;
  std::string output;
  // A row that leaves this out would expect 0, as omitted members are value-initialised.
  int status;
};

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

// With two failures the second one's number wins; failures without a number end with status 1.
TEST_P(ExitStatusTest, IsTheNumberOfTheLastFailureReported) {
  const ExitCase& c = GetParam();
  FakeHost host;
  host.command_tail = c.tail;
  // An empty optional adds no file at all, which is a different case from a file with empty
  // contents.
  if (c.source) host.add_file("C:\\WORK\\SRC.TXT", *c.source);
  if (c.log) host.add_file("C:\\WORK\\LOG.TXT", *c.log);
  host.faults = c.faults;
  host.port_memory = c.port_memory;
  EXPECT_EQ(run_program(host), c.status);
  EXPECT_EQ(host.output, c.output);
}

// Several rows are pairs that differ in one respect. The two COM1: rows change only the answer to
// the memory request, which selects the message while the status stays 1. Access denied gives 70
// when opening the log with a sharing violation as the extended error, but 75 when closing the
// source. A missing log is no failure, since the handler creates it, unless its directory is
// missing too, which gives 76.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExitStatusTest,
    ::testing::Values(ExitCase{.name = "record_added", .log = "OLD\r\n", .status = 0},
                      ExitCase{.name = "log_created_by_the_handler", .status = 0},
                      ExitCase{.name = "no_blank", .tail = "ABC", .output = kNoBlankReport, .status = 5},
                      ExitCase{.name = "missing_source",
                               .source = std::nullopt,
                               .output = report("File not found", "0F2C:0071"),
                               .status = 53},
                      ExitCase{.name = "short_source",
                               .source = "ONE\r\n",
                               .output = report("Input past end of file", "0F2C:009B"),
                               .status = 62},
                      ExitCase{.name = "log_locked",
                               .log = "OLD\r\n",
                               .faults = {Fault{.call = Call::Open,
                                                .occurrence = kEveryCall,
                                                .path = "LOG.TXT",
                                                .status = host::refused(host::DosError::AccessDenied),
                                                .extended = host::ExtendedError::SharingViolation}},
                               .output = report("Permission denied", "0F2C:00E8"),
                               .status = 70},
                      ExitCase{
                          .name = "disk_full_while_appending",
                          .log = "OLD\r\n",
                          .faults = {Fault{
                              .call = Call::Append, .occurrence = kEveryCall, .path = "LOG.TXT", .short_count = 10}},
                          .output = report("Disk full", "0F2C:01A6"),
                          .status = 61},
                      ExitCase{.name = "failure_in_the_handler",
                               .tail = "SRC.TXT NOWHERE\\LOG.TXT",
                               .output = report("Path not found", "0F2C:021A"),
                               .status = 76},
                      ExitCase{.name = "memory_arena_damaged",
                               .tail = "SRC.TXT COM1:",
                               .port_memory = host::MemoryAnswer::ArenaDamaged,
                               .output = "\r\nDOS memory-arena error\r\n",
                               .status = 1},
                      ExitCase{.name = "far_heap_corrupt",
                               .tail = "SRC.TXT COM1:",
                               .port_memory = host::MemoryAnswer::Refused,
                               .output = "\r\nFar heap corrupt\r\n",
                               .status = 1},
                      ExitCase{.name = "second_failure_while_closing",
                               .source = "ONLY ONE LINE\r\n",
                               .faults = {Fault{.call = Call::Close,
                                                .occurrence = kEveryCall,
                                                .path = "SRC.TXT",
                                                .status = host::refused(host::DosError::AccessDenied)}},
                               .output = report("Input past end of file", "0F2C:009B") +
                                         report("Path/File access error", "1A4F:0312"),
                               .status = 75}),
    case_name);

}  // namespace
}  // namespace tolmar::testing
