// The explanation line on standard error: what went wrong, in words.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "recorder/frame.h"
#include "recorder/steps.h"
#include "tests/support/run_program.h"

namespace tolmar::testing {
namespace {

using host::DosError;
using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

/// A refusal as a host gives it, with its own reason.
host::Status refused_for(DosError error, int reason, host::ExtendedError extended = host::ExtendedError::None) {
  // `reason` is an errno value kept beside the DOS error. The DOS error and the extended error
  // decide the failure: in the rows below, AccessDenied alone ends in 75, and with LockViolation
  // in 70. The reason just adds "fake reason " and its number to the explanation.
  host::Status status = host::refused(error, extended);
  status.host_reason = reason;
  return status;
}

TEST(ExplanationLineTest, PutsItsPartsInOrder) {
  // The order is program, failure text, words, host reason, hint: the hint is passed together with
  // the words but printed after the reason, and brings its own "; ". A part that is empty takes
  // its separator with it, so with no words and no reason the line ends after the failure text.
  EXPECT_EQ(explanation_line("tolmar", FailureCode::FileNotFound, {"opening the source 'a'", "; a hint"}, "gone"),
            "tolmar: File not found: opening the source 'a': gone; a hint\n");
  EXPECT_EQ(explanation_line("tolmar", FailureCode::InputPastEndOfFile, {"reading the source's fields 'a'", ""}, ""),
            "tolmar: Input past end of file: reading the source's fields 'a'\n");
  EXPECT_EQ(explanation_line("t", FailureCode::FarHeapCorrupt, {}, ""), "t: Far heap corrupt\n");
}

TEST(ExplanationLineTest, TheRecordsPlacesShareTheWordsOfTheirFirst) {
  // The record's items are eight places of one step.
  RecorderState state;
  state.command_tail = "SRC.TXT LOG.TXT";
  // The explanation quotes the log from here, in the case it was typed in, although log_path holds
  // it in upper case.
  state.typed_tail = "src.txt Log.txt";
  state.source_path = "SRC.TXT ";
  state.log_path = "LOG.TXT";
  Step item = steps::kAppendRecord;
  // Moves the copied step from the first of the eight places to the last, which must find the
  // words of the first.
  item.point.place += 7;
  EXPECT_EQ(explain_step(state, item, "tolmar").words, "writing the record's items to the log 'Log.txt'");
}

// One run of the program on the fake host. Members a row leaves out are empty, which means no file
// or no fault, so a row names just what matters to it.
struct ExplainedCase {
  const char* name;
  std::string tail;
  std::string source;   // empty: no source file
  std::string old_log;  // empty: no log
  std::vector<Fault> faults;
  // The exit status: 0, or the number of the failure, such as 53 for File not found.
  int status;
  std::string error;  // what standard error holds
};

/// The log's file name in `tail`, in upper case.
std::string log_name(const std::string& tail) {
  // With no blank in the tail rfind gives npos, and npos + 1 wraps to 0, so the whole tail is the
  // name.
  std::string name = tail.substr(tail.rfind(' ') + 1);
  // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  for (char& byte : name) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  return name;
}

class ExplainedRunTest : public ::testing::TestWithParam<ExplainedCase> {};

TEST_P(ExplainedRunTest, SaysWhatWentWrongOnceAfterTheReport) {
  const ExplainedCase& c = GetParam();
  FakeHost host;
  host.command_tail = c.tail;
  if (!c.source.empty()) host.add_file("C:\\WORK\\SRC.TXT", c.source);
  // This path fits a log typed as a bare name, as the rows with an old log have it; one typed with
  // a directory would end up elsewhere.
  if (!c.old_log.empty()) host.add_file("C:\\WORK\\" + log_name(c.tail), c.old_log);
  host.faults = c.faults;
  EXPECT_EQ(run_program(host), c.status);
  EXPECT_EQ(host.error_output_text, c.error);
  if (c.error.empty()) {
    // On success there must be no request to standard error, not just no text.
    EXPECT_TRUE(host.error_writes.empty());
    EXPECT_EQ(host.output, "");
  } else {
    // One line in one request, after the report.
    EXPECT_EQ(host.error_writes, std::vector<std::string>{c.error});
    EXPECT_EQ(host.console_writes_before_error, std::vector<std::size_t>{1});
  }
}

// Ten lines are enough for the fields the program reads; the row with two lines runs out and fails
// with 62.
const std::string kSource = source_with_tenth("X");

// errno numbers differ between systems, so the expected texts are built from the constants.
// `occurrence` picks the call that is refused: the log's third opening is the one for appending,
// and a lock refused at every call outlasts the program's wait. In the row cut at a blank, the
// source path ends inside a folder name, so the shortened path is the one that cannot be opened,
// and a hint is added. The overlong record and the command line without a blank both end with 5,
// so the words after the failure text tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExplainedRunTest,
    ::testing::Values(
        ExplainedCase{.name = "success", .tail = "src.txt log.txt", .source = kSource, .status = 0, .error = ""},
        ExplainedCase{.name = "no_arguments",
                      .tail = "",
                      .status = 5,
                      .error = "tolmar: Illegal function call: the command line holds no blank "
                               "(usage: tolmar SOURCE LOG; see tolmar --help)\n"},
        ExplainedCase{.name = "no_blank",
                      .tail = "/?",
                      .status = 5,
                      .error = "tolmar: Illegal function call: the command line holds no blank "
                               "(usage: tolmar SOURCE LOG; see tolmar --help)\n"},
        // The file as typed, in its own case; the fake host gives no reason.
        ExplainedCase{.name = "missing_source",
                      .tail = "  missing.txt log.txt",
                      .status = 53,
                      .error = "tolmar: File not found: opening the source 'missing.txt'\n"},
        ExplainedCase{.name = "source_refused",
                      .tail = "src.txt log.txt",
                      .source = kSource,
                      .faults = {Fault{.call = Call::Open,
                                       .occurrence = 1,
                                       .path = "SRC.TXT",
                                       .status = refused_for(DosError::AccessDenied, EACCES)}},
                      .status = 75,
                      .error = "tolmar: Path/File access error: opening the source 'src.txt': fake reason " +
                               std::to_string(EACCES) + "\n"},
        ExplainedCase{
            .name = "source_cut_at_a_blank",
            .tail = "C:\\Users\\John Smith\\src.txt log.txt",
            .status = 76,
            .error =
                "tolmar: Path not found: opening the source 'C:\\Users\\John'; the source ends at the "
                "first blank: a source path holds no blank, so name it from its own folder or by a path without one\n"},
        ExplainedCase{.name = "source_too_short",
                      .tail = "src.txt log.txt",
                      .source = "1\r\n2\r\n",
                      .status = 62,
                      .error = "tolmar: Input past end of file: reading the source's fields 'src.txt'\n"},
        ExplainedCase{.name = "log_in_a_missing_directory",
                      .tail = "src.txt nowhere\\log.txt",
                      .source = kSource,
                      .status = 76,
                      .error = "tolmar: Path not found: creating the log 'nowhere\\log.txt'\n"},
        ExplainedCase{.name = "log_shared_past_the_wait",
                      .tail = "src.txt runs.log",
                      .source = kSource,
                      .old_log = "OLD\r\n",
                      .faults = {Fault{
                          .call = Call::Lock,
                          .occurrence = kEveryCall,
                          .path = "RUNS.LOG",
                          .status = refused_for(DosError::AccessDenied, EAGAIN, host::ExtendedError::LockViolation)}},
                      .status = 70,
                      .error = "tolmar: Permission denied: opening the log to count it 'runs.log': fake reason " +
                               std::to_string(EAGAIN) + "\n"},
        ExplainedCase{.name = "log_refused_for_appending",
                      .tail = "src.txt log.txt",
                      .source = kSource,
                      .old_log = "OLD\r\n",
                      .faults = {Fault{.call = Call::Open,
                                       .occurrence = 3,
                                       .path = "LOG.TXT",
                                       .status = refused_for(DosError::AccessDenied, EACCES)}},
                      .status = 75,
                      .error = "tolmar: Path/File access error: opening the log to append to it 'log.txt': "
                               "fake reason " +
                               std::to_string(EACCES) + "\n"},
        ExplainedCase{.name = "disk_full_at_the_record",
                      .tail = "src.txt log.txt",
                      .source = kSource,
                      .old_log = "OLD\r\n",
                      .faults = {Fault{.call = Call::Append,
                                       .occurrence = kEveryCall,
                                       .path = "LOG.TXT",
                                       .status = refused_for(DosError::InsufficientDiskSpace, ENOSPC)}},
                      .status = 61,
                      .error = "tolmar: Disk full: writing the record to the log 'log.txt': fake reason " +
                               std::to_string(ENOSPC) + "\n"},
        ExplainedCase{.name = "record_too_long",
                      .tail = "src.txt log.txt",
                      .source = source_with_tenth(std::string(32'722, 'F')),
                      .old_log = "OLD\r\n",
                      .status = 5,
                      .error = "tolmar: Illegal function call: refusing a record too long to be counted again, "
                               "for the log 'log.txt'\n"}),
    case_name);

TEST(ExplainedProgramTest, NamesTheProgramAsItWasStarted) {
  FakeHost host;
  // A name unlike the usual one shows that all three mentions follow host.program: the start of
  // the line, the usage and the pointer to --help.
  host.program = "logger";
  host.command_tail = "ABC";
  EXPECT_EQ(run_program(host), 5);
  EXPECT_EQ(host.error_output_text, "logger: Illegal function call: the command line holds no blank "
                                    "(usage: logger SOURCE LOG; see logger --help)\n");
}

TEST(ExplainedProgramTest, EachReportHasItsLineAndBothComeBeforeThePrompt) {
  FakeHost host;
  host.command_tail = "src.txt log.txt";
  // The first failure, 62: the source ends before its fields are read.
  host.add_file("C:\\WORK\\SRC.TXT", "ONLY ONE LINE\r\n");
  // The second failure, 75: every close of the source is refused, so the closing after the report
  // fails as well, and this later number becomes the exit status.
  host.faults.push_back(Fault{.call = Call::Close,
                              .occurrence = kEveryCall,
                              .path = "SRC.TXT",
                              .status = refused_for(DosError::AccessDenied, EIO)});
  // With a console on both ends the program shows a prompt before it ends, and the one key below
  // answers it.
  host.standard_input_console = host.standard_output_console = true;
  host.keys = {Key{'k', false}};
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.error_writes, (std::vector<std::string>{
                                   "tolmar: Input past end of file: reading the source's fields 'src.txt'\n",
                                   "tolmar: Path/File access error: closing the files after the report: fake reason " +
                                       std::to_string(EIO) + "\n"}));
  // The first after the first report, the second after the second; the
  // prompt and its line end after both.
  EXPECT_EQ(host.console_writes_before_error, (std::vector<std::size_t>{1, 2}));
  // Two reports, then the prompt and its line end as a write each.
  EXPECT_EQ(host.console_writes.size(), 4U);
}

}  // namespace
}  // namespace tolmar::testing
