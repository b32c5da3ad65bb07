/*
 * Runs TextFiles against a fake host that keeps files in memory, logs its calls and gives scripted
 * faults. A typical test puts bytes into the fake, opens a numbered channel, reads fields or
 * writes text, and then compares the fields, the failure code, the bytes left in the fake and
 * sometimes the call log. Reading works through a buffer, while text written to a disk file is
 * held until close_all or commit_all hands it over, and abandon_all undoes it. Most faults are
 * therefore set before the call that triggers the transfer, not before write_text. Tables of cases
 * cover field syntax, the end test, answers at opening, device errors, append positions and
 * putting files back.
 */
#include "textfile/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "failures/failure.h"
#include "tests/support/failure_of.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using host::DeviceError;
using host::DosError;
using host::ExtendedError;

// The tests open plain "F.TXT" and look for the result under this full path, so the name has to
// resolve against C:\WORK on the fake host.
constexpr const char* kPath = "C:\\WORK\\F.TXT";

class TextFileTest : public ::testing::Test {
 protected:
  FakeHost host;
  // Declared after host because it is built on it and keeps calling it. Members are built in order
  // and destroyed in reverse, so host outlives it.
  TextFiles files{host};
};

// --- Fields and the end test ----------------------------------------------

struct FieldCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> fields;
  // Not set means that reading up to the end test passes without a failure, and no further read is
  // tried.
  std::optional<FailureCode> then;  // raised by one more read after the last field
};

class FieldTest : public TextFileTest, public ::testing::WithParamInterface<FieldCase> {};

// Reads each case twice, once with read_field and once with skip_field, to show that both step
// over the same stretches of the file.
TEST_P(FieldTest, ReadsFieldsUntilTheEndTest) {
  const FieldCase& c = GetParam();
  host.add_file(kPath, c.bytes);
  files.open_file("F.TXT", 1, FileMode::Input);
  std::vector<std::string> fields;
  // The whole loop runs inside failure_of, so fields read before a failure stay in the vector and
  // can still be compared.
  std::optional<FailureCode> failure = failure_of([&] {
    while (!files.at_end(1)) fields.push_back(files.read_field(1));
  });
  // The failure can come from two places. For empty_file the end test is true at once and only
  // this extra read fails. For blanks_after_last_line three blanks keep the end test false, so the
  // read inside the loop has already failed and no further one is made.
  if (!failure && c.then) failure = failure_of([&] { files.read_field(1); });
  EXPECT_EQ(fields, c.fields);
  EXPECT_EQ(failure, c.then);

  // Skipping takes the same fields, with the same failures.
  files.close_all();
  // Opening again puts the channel back at the first byte, so the skipping pass sees the same
  // input as the reading pass.
  files.open_file("F.TXT", 1, FileMode::Input);
  std::size_t skipped = 0;
  const std::optional<FailureCode> skip_failure = failure_of([&] {
    while (!files.at_end(1)) {
      files.skip_field(1);
      // Reached only when skip_field returns, so a skip that fails is not counted. In
      // blanks_after_last_line the count stays at 1, matching the single field ABC.
      ++skipped;
    }
  });
  EXPECT_EQ(skipped, c.fields.size() + (failure && !c.then ? 1 : 0));
  // Cases with an expected failure are left out here because the skipping loop has no extra read
  // after it: empty_file ends cleanly, while blanks_after_last_line fails inside the loop.
  if (!c.then) {
    EXPECT_EQ(skip_failure, std::nullopt);
  }
}

// A comma or a CR ends a field, and an unquoted LF is dropped, so "A\nB\nC\n" is one field ABC,
// while "A\r\r\n" gives A and an empty field. Leading tabs and blanks go, but of trailing ones
// only blanks do. Text between a closing quote and the next comma is lost if anything but blanks
// came before the opening quote. Strings holding a NUL need an explicit length, and literals are
// split after \x1A because a following A to F would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTest,
    ::testing::Values(
        FieldCase{"empty_file", "", {}, FailureCode::InputPastEndOfFile},
        FieldCase{"line_with_line_end", "ABC\r\n", {"ABC"}, FailureCode::InputPastEndOfFile},
        FieldCase{"line_without_line_end", "ABC", {"ABC"}, std::nullopt},
        FieldCase{"empty_line_after", "ABC\r\n\r\n", {"ABC", ""}, std::nullopt},
        FieldCase{"comma", "A,B\r\n", {"A", "B"}, std::nullopt},
        FieldCase{"blanks_trimmed", " AB  ,", {"AB"}, std::nullopt},
        FieldCase{"quoted_comma", "\"A,B\"", {"A,B"}, std::nullopt},
        FieldCase{"quoted_then_more", "\"A,B\" XY\r\n", {"A,B", "XY"}, std::nullopt},
        FieldCase{"quoted_line_ends", "\"A\r\nB\"\r\nC", {"A\r\nB", "C"}, std::nullopt},
        FieldCase{"quoted_drops_nul", std::string("\"A\0B\"", 5), {"AB"}, std::nullopt},
        FieldCase{"quote_open_to_end", "\"OPEN", {"OPEN"}, std::nullopt},
        FieldCase{"quoted_blanks_kept", "\" A \",B", {" A ", "B"}, std::nullopt},
        FieldCase{"lf_inside_field", "A\nB\r\n", {"AB"}, std::nullopt},
        FieldCase{"cr_after_lf_dropped", "A\n\rB\r\n", {"AB"}, std::nullopt},
        FieldCase{"lf_alone_lines", "A\nB\nC\n", {"ABC"}, std::nullopt},
        FieldCase{"nul_dropped", std::string("A\0B\r\n", 5), {"AB"}, std::nullopt},
        FieldCase{"cr_cr_lf", "A\r\r\n", {"A", ""}, std::nullopt},
        FieldCase{"tabs_and_blanks", "\tA B\t \r\n", {"A B\t"}, std::nullopt},
        FieldCase{"late_quote_keeps_quoted_part", "\t\"QR\" S,T", {"QR", "T"}, std::nullopt},
        FieldCase{"blanks_after_last_line", "ABC\r\n   ", {"ABC"}, FailureCode::InputPastEndOfFile},
        FieldCase{"ctrl_z_ends_file",
                  "AB\x1A"
                  "CD\r\n",
                  {"AB"},
                  FailureCode::InputPastEndOfFile},
        FieldCase{"ctrl_z_first",
                  "\x1A"
                  "AB",
                  {},
                  FailureCode::InputPastEndOfFile},
        FieldCase{"blank_line", "   \r\nX", {"", "X"}, std::nullopt},
        FieldCase{"field_across_buffers", std::string(700, 'Q') + ",Z", {std::string(700, 'Q'), "Z"}, std::nullopt},
        FieldCase{"longest_field", std::string(32767, 'L'), {std::string(32767, 'L')}, std::nullopt}),
    case_name);

// One byte more than the longest_field case, which passes with 32767. Both ways of stepping over a
// field must keep the same limit.
TEST_F(TextFileTest, FieldOverTheLongestFailsWithIllegalFunctionCall) {
  host.add_file(kPath, std::string(32768, 'L') + "\r\n");
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), FailureCode::IllegalFunctionCall);
  files.close_all();
  // The failed read has already taken bytes from the channel, so the file is opened afresh to let
  // skip_field meet the long field from its start.
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_EQ(failure_of([&] { files.skip_field(1); }), FailureCode::IllegalFunctionCall);
}

// The limit applies to the bytes kept, not to those taken from the file: 32767 letters and ten
// dropped LFs come before the line end, and the field still fits.
TEST_F(TextFileTest, DroppedBytesDoNotCountTowardsTheLongest) {
  host.add_file(kPath, std::string(32767, 'L') + std::string(10, '\n') + "\r\n");
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_EQ(files.read_field(1).size(), 32767U);
}

struct EndCase {
  const char* name;
  std::string bytes;
  int reads;  // fields read before the test
  // The answer expected after the given number of reads, with no attempt to read further.
  bool at_end;
};

class EndTest : public TextFileTest, public ::testing::WithParamInterface<EndCase> {};

// The reads before the test must all succeed, since a failure from one of them is not caught here.
TEST_P(EndTest, IsTrueOnlyWithNothingLeft) {
  const EndCase& c = GetParam();
  host.add_file(kPath, c.bytes);
  files.open_file("F.TXT", 1, FileMode::Input);
  for (int read = 0; read < c.reads; ++read) files.read_field(1);
  EXPECT_EQ(files.at_end(1), c.at_end);
}

// Blanks after the last line count as something left, although reading them as a field fails, as
// blanks_after_last_line in the field table shows. An empty line counts too, because it yields an
// empty field. A Ctrl-Z hides whatever follows it, and a lone CR after a quoted field does not
// count as a field still to come.
INSTANTIATE_TEST_SUITE_P(Ends, EndTest,
                         ::testing::Values(EndCase{"empty", "", 0, true},
                                           EndCase{"ctrl_z_first",
                                                   "\x1A"
                                                   "A",
                                                   0, true},
                                           EndCase{"one_byte", "A", 0, false},
                                           EndCase{"after_last_line_end", "A\r\n", 1, true},
                                           EndCase{"after_field_without_line_end", "A", 1, true},
                                           EndCase{"blanks_after_last_line", "A\r\n  ", 1, false},
                                           EndCase{"ctrl_z_after_last_line",
                                                   "A\r\n\x1A"
                                                   "B\r\n",
                                                   1, true},
                                           EndCase{"empty_line_left", "A\r\n\r\n", 1, false},
                                           EndCase{"lone_cr_left", "\"A\"\r", 1, true}),
                         case_name);

TEST_F(TextFileTest, EndTestTakesNothing) {
  host.add_file(kPath, "A,B");
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_FALSE(files.at_end(1));
  // Asked twice on purpose: if the end test used up the byte it looks at, the next read would no
  // longer give A.
  EXPECT_FALSE(files.at_end(1));
  EXPECT_EQ(files.read_field(1), "A");
  EXPECT_EQ(files.read_field(1), "B");
  EXPECT_TRUE(files.at_end(1));
  EXPECT_TRUE(files.at_end(1));
}

TEST_F(TextFileTest, DiskFileIsReadIn512ByteRequests) {
  host.add_file(kPath, std::string(1000, 'A'));
  files.open_file("F.TXT", 1, FileMode::Input);
  files.read_field(1);
  // Three requests for 1000 bytes: the first brings 512, the second 488, and the third brings
  // nothing and so shows the end. A short answer alone is not taken as the end of the file. The
  // log holds the size asked for, not the size delivered.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "read 512"), 3);
}

TEST_F(TextFileTest, RefusedReadKeepsTheFileOpen) {
  host.add_file(kPath, "A");
  // Only the first Read is refused. The lock violation in the extended error is what makes an
  // access denial come out as PermissionDenied.
  host.faults.push_back(Fault{.call = Call::Read,
                              .occurrence = 1,
                              .status = host::refused(DosError::AccessDenied),
                              .extended = ExtendedError::LockViolation});
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), FailureCode::PermissionDenied);
  // The refused request took no bytes and did not close the channel, so the same read can simply
  // be tried again.
  EXPECT_EQ(files.read_field(1), "A");
}

// --- The file service's answers at opening -----------------------------------

struct OpenCase {
  const char* name;
  FileMode mode;
  bool exists;
  // Given to the fake host before the open. An empty list leaves the outcome to whether the file
  // exists.
  std::vector<Fault> faults;
  // Not set means that the open must succeed.
  std::optional<FailureCode> failure;
};

// Builds a fault that applies to one kind of call without a path or a short count. The values are
// given by position, so they must follow the member order of Fault.
Fault on(Call call, int occurrence, host::Status status, ExtendedError extended = ExtendedError::None) {
  return Fault{call, occurrence, "", status, extended, std::nullopt};
}

// Shared by the table below and by later tests that refuse writes, closes and raw mode.
const host::Status kDenied = host::refused(DosError::AccessDenied);
const host::Status kNotFound = host::refused(DosError::FileNotFound);
const host::Status kNoPath = host::refused(DosError::PathNotFound);
const host::Status kNoHandles = host::refused(DosError::TooManyOpenFiles);

class OpenAnswerTest : public TextFileTest, public ::testing::WithParamInterface<OpenCase> {};

// Besides the code itself, checks that a failed open leaves nothing behind, neither a handle on
// the host nor a claim on the channel.
TEST_P(OpenAnswerTest, MapsTheAnswer) {
  const OpenCase& c = GetParam();
  if (c.exists) host.add_file(kPath, "OLD");
  host.faults = c.faults;
  const std::optional<FailureCode> failure = failure_of([&] { files.open_file("F.TXT", 1, c.mode); });
  EXPECT_EQ(failure, c.failure);
  if (c.failure) {
    EXPECT_EQ(host.open_handles(), 0);
    // The channel stays free.
    host.faults.clear();
    host.add_file(kPath, "X");
    // Not wrapped in failure_of: if the failed open had kept channel 1, this would raise
    // FileAlreadyOpen and fail the test.
    files.open_file("F.TXT", 1, FileMode::Input);
  }
}

// The same answer can mean different failures by mode: no handles left gives FileNotFound for
// input, TooManyFiles for output and PathFileAccessError for append. A sharing violation in the
// extended error turns a denial into PermissionDenied. Append makes a second Open when the first
// is denied. If that one fails too, its answer decides, and if it works the result is still
// PathFileAccessError. Append also reads while opening, to find its position, so a refused Read
// fails the open.
INSTANTIATE_TEST_SUITE_P(
    Answers, OpenAnswerTest,
    ::testing::Values(
        OpenCase{"input_no_file", FileMode::Input, false, {}, FailureCode::FileNotFound},
        OpenCase{"input_no_path", FileMode::Input, true, {on(Call::Open, 1, kNoPath)}, FailureCode::PathNotFound},
        OpenCase{"input_denied", FileMode::Input, true, {on(Call::Open, 1, kDenied)}, FailureCode::PathFileAccessError},
        OpenCase{"input_sharing",
                 FileMode::Input,
                 true,
                 {on(Call::Open, 1, kDenied, ExtendedError::SharingViolation)},
                 FailureCode::PermissionDenied},
        OpenCase{"input_no_handles", FileMode::Input, true, {on(Call::Open, 1, kNoHandles)}, FailureCode::FileNotFound},
        OpenCase{"output_creates", FileMode::Output, false, {}, std::nullopt},
        OpenCase{"output_no_path", FileMode::Output, true, {on(Call::Open, 1, kNoPath)}, FailureCode::PathNotFound},
        OpenCase{
            "output_denied", FileMode::Output, true, {on(Call::Open, 1, kDenied)}, FailureCode::PathFileAccessError},
        OpenCase{
            "output_no_handles", FileMode::Output, true, {on(Call::Open, 1, kNoHandles)}, FailureCode::TooManyFiles},
        OpenCase{"output_directory_full",
                 FileMode::Output,
                 false,
                 {on(Call::Create, 1, kDenied, ExtendedError::CannotMakeDirectoryEntry)},
                 FailureCode::TooManyFiles},
        OpenCase{"output_create_denied",
                 FileMode::Output,
                 false,
                 {on(Call::Create, 1, kDenied)},
                 FailureCode::PathFileAccessError},
        OpenCase{"output_create_other",
                 FileMode::Output,
                 false,
                 {on(Call::Create, 1, kNoHandles)},
                 FailureCode::TooManyFiles},
        OpenCase{"output_create_not_found",
                 FileMode::Output,
                 false,
                 {on(Call::Create, 1, kNotFound)},
                 FailureCode::FileNotFound},
        OpenCase{"append_creates", FileMode::Append, false, {}, std::nullopt},
        OpenCase{"append_write_only",
                 FileMode::Append,
                 true,
                 {on(Call::Open, 1, kDenied)},
                 FailureCode::PathFileAccessError},
        OpenCase{"append_denied_twice_sharing",
                 FileMode::Append,
                 true,
                 {on(Call::Open, 1, kDenied), on(Call::Open, 2, kDenied, ExtendedError::SharingViolation)},
                 FailureCode::PermissionDenied},
        OpenCase{"append_second_no_path",
                 FileMode::Append,
                 true,
                 {on(Call::Open, 1, kDenied), on(Call::Open, 2, kNoPath)},
                 FailureCode::PathNotFound},
        OpenCase{"append_no_handles",
                 FileMode::Append,
                 true,
                 {on(Call::Open, 1, kNoHandles)},
                 FailureCode::PathFileAccessError},
        OpenCase{"append_create_other",
                 FileMode::Append,
                 false,
                 {on(Call::Create, 1, kNoHandles)},
                 FailureCode::PathFileAccessError},
        OpenCase{"append_search_refused",
                 FileMode::Append,
                 true,
                 {on(Call::Read, 1, kDenied)},
                 FailureCode::PathFileAccessError},
        OpenCase{"device_error_at_open",
                 FileMode::Input,
                 true,
                 {on(Call::Open, 1, host::device_failed(DeviceError::NotReady, true))},
                 FailureCode::DiskNotReady}),
    case_name);

// Input reports FileNotFound both for a missing file and for a lack of handles. A caller that has
// to tell them apart needs last_open_found_no_file, which is true only for the first.
TEST_F(TextFileTest, OnlyAFileThatIsNotThereCountsAsMissing) {
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 1, FileMode::Input); }), FailureCode::FileNotFound);
  EXPECT_TRUE(files.last_open_found_no_file());
  host.add_file(kPath, "X");
  host.faults.push_back(on(Call::Open, 0, kNoHandles));
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 1, FileMode::Input); }), FailureCode::FileNotFound);
  EXPECT_FALSE(files.last_open_found_no_file());
}

// --- Device errors by meaning ------------------------------------------------

struct DeviceErrorCase {
  const char* name;
  DeviceError error;
  // Changes the meaning of some errors: NotReady becomes DiskNotReady on a disk but DeviceTimeout
  // on another device.
  bool on_disk;
  // Can decide over the device error itself: DeviceError::Other gives DeviceIOError, but with a
  // sharing violation it gives PermissionDenied.
  ExtendedError extended;
  FailureCode failure;
};

class DeviceErrorTest : public TextFileTest, public ::testing::WithParamInterface<DeviceErrorCase> {};

TEST_P(DeviceErrorTest, BecomesItsFailure) {
  const DeviceErrorCase& c = GetParam();
  host.add_file(kPath, "A");
  host.faults.push_back(on(Call::Read, 1, host::device_failed(c.error, c.on_disk), c.extended));
  // The fault waits for the first Read, which input makes only when a field is asked for, so the
  // open itself passes.
  files.open_file("F.TXT", 1, FileMode::Input);
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DeviceErrorTest,
    ::testing::Values(
        DeviceErrorCase{"sharing", DeviceError::Other, true, ExtendedError::SharingViolation,
                        FailureCode::PermissionDenied},
        DeviceErrorCase{"write_protected", DeviceError::WriteProtected, true, ExtendedError::None,
                        FailureCode::PermissionDenied},
        DeviceErrorCase{"unknown_unit", DeviceError::UnknownUnit, false, ExtendedError::None,
                        FailureCode::DeviceUnavailable},
        DeviceErrorCase{"out_of_paper", DeviceError::OutOfPaper, false, ExtendedError::None, FailureCode::OutOfPaper},
        DeviceErrorCase{"write_fault", DeviceError::WriteFault, false, ExtendedError::None, FailureCode::DeviceFault},
        DeviceErrorCase{"device_not_ready", DeviceError::NotReady, false, ExtendedError::None,
                        FailureCode::DeviceTimeout},
        DeviceErrorCase{"disk_not_ready", DeviceError::NotReady, true, ExtendedError::None, FailureCode::DiskNotReady},
        DeviceErrorCase{"unknown_media", DeviceError::UnknownMedia, true, ExtendedError::None,
                        FailureCode::DiskMediaError},
        DeviceErrorCase{"other", DeviceError::Other, true, ExtendedError::None, FailureCode::DeviceIOError}),
    case_name);

// --- Channels and modes --------------------------------------------------------

TEST_F(TextFileTest, ChannelRulesAndModes) {
  host.add_file(kPath, "A");
  EXPECT_EQ(failure_of([&] { files.open_file("", 1, FileMode::Input); }), FailureCode::BadFileNameOrNumber);
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 0, FileMode::Input); }), FailureCode::BadFileNameOrNumber);
  // Channels run from 1 to 255. The values 0 and 256 lie just outside, and 255 is opened further
  // down as the highest one allowed.
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 256, FileMode::Input); }), FailureCode::BadFileNameOrNumber);
  // Nothing is open on channel 3, which each operation reports as a bad number and not as a bad
  // mode.
  EXPECT_EQ(failure_of([&] { files.read_field(3); }), FailureCode::BadFileNameOrNumber);
  EXPECT_EQ(failure_of([&] { files.at_end(3); }), FailureCode::BadFileNameOrNumber);
  EXPECT_EQ(failure_of([&] { files.write_text(3, "X"); }), FailureCode::BadFileNameOrNumber);

  files.open_file("F.TXT", 1, FileMode::Input);
  // Here it is the channel that is taken, whatever the file.
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 1, FileMode::Input); }), FailureCode::FileAlreadyOpen);
  files.open_file("F.TXT", 2, FileMode::Input);  // input makes no test of other channels
  // Channel 3 is free, but output refuses a file that is open on other channels.
  EXPECT_EQ(failure_of([&] { files.open_file("F.TXT", 3, FileMode::Output); }), FailureCode::FileAlreadyOpen);
  EXPECT_EQ(failure_of([&] { files.write_text(1, "X"); }), FailureCode::BadFileMode);
  files.close_all();

  files.open_file("F.TXT", 255, FileMode::Output);
  // Reading from an output channel fails as if the file had ended, while the end test on the same
  // channel reports the wrong mode. The two codes are meant to differ.
  EXPECT_EQ(failure_of([&] { files.read_field(255); }), FailureCode::InputPastEndOfFile);
  EXPECT_EQ(failure_of([&] { files.at_end(255); }), FailureCode::BadFileMode);
  files.close_all();
  EXPECT_EQ(host.open_handles(), 0);
}

// --- Writing and closing --------------------------------------------------------

TEST_F(TextFileTest, OutputOverALongerFileLeavesExactlyTheBytesWritten) {
  host.add_file(kPath, "A MUCH LONGER OLD CONTENT");
  files.open_file("F.TXT", 1, FileMode::Output);
  files.write_text(1, "NEW");
  EXPECT_EQ(host.file(kPath), "A MUCH LONGER OLD CONTENT");  // cut only at the first transfer
  files.close_all();
  EXPECT_EQ(host.file(kPath), "NEW");
}

// The cut is made at closing even though there are no bytes to transfer, otherwise OLD would
// survive.
TEST_F(TextFileTest, OutputClosedWithNothingWrittenIsEmpty) {
  host.add_file(kPath, "OLD");
  files.open_file("F.TXT", 1, FileMode::Output);
  files.close_all();
  EXPECT_EQ(host.file(kPath), "");
}

TEST_F(TextFileTest, WritesReachTheFileInOneRequestAfterTheCut) {
  // Picks the writes and cuts out of the call log in order. Comparing rfind(..., 0) with 0 tests
  // for a prefix, since the search may match only at position 0.
  const auto writes = [&] {
    std::vector<std::string> found;
    std::copy_if(host.calls.begin(), host.calls.end(), std::back_inserter(found),
                 [](const std::string& call) { return call.rfind("write", 0) == 0 || call.rfind("cut", 0) == 0; });
    return found;
  };
  files.open_file("F.TXT", 1, FileMode::Output);  // a new file needs no cut
  files.write_text(1, std::string(1000, 'W'));
  files.close_all();
  // The 1000 bytes go down in a single request, not in pieces of 512 as when reading.
  EXPECT_EQ(writes(), (std::vector<std::string>{"write 1000"}));
  // Cleared so that the second round is judged on its own. The file now exists, so the cut has to
  // come before its write.
  host.calls.clear();
  files.open_file("F.TXT", 1, FileMode::Output);
  files.write_text(1, std::string(600, 'V'));
  files.close_all();
  EXPECT_EQ(writes(), (std::vector<std::string>{"cut C:\\WORK\\F.TXT", "write 600"}));
  EXPECT_EQ(host.file(kPath), std::string(600, 'V'));
}

struct AppendCase {
  const char* name;
  std::string old_bytes;
  // The complete content expected after NEW has been written and the file closed.
  std::string result;
};

class AppendTest : public TextFileTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTest, WritesAtTheAppendPosition) {
  const AppendCase& c = GetParam();
  host.add_file(kPath, c.old_bytes);
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(host.file(kPath), c.result);
}

// Writing starts at the first Ctrl-Z within the last 128 bytes, or at the end if there is none. In
// never_shortened the Ctrl-Z is at offset 3, so NEW covers it and XY, and ZWV stays because the
// file is not cut. In the last case the file has 202 bytes and the search starts at offset 74, so
// the Ctrl-Z at offset 1 is not found and NEW goes to the end.
INSTANTIATE_TEST_SUITE_P(Positions, AppendTest,
                         ::testing::Values(AppendCase{"empty", "", "NEW"},
                                           AppendCase{"after_line_end", "OLD\r\n", "OLD\r\nNEW"},
                                           AppendCase{"continues_last_line", "OLD", "OLDNEW"},
                                           AppendCase{"over_ctrl_z", "OLD\r\n\x1A", "OLD\r\nNEW"},
                                           AppendCase{"never_shortened", "OLD\x1AXYZWV", "OLDNEWZWV"},
                                           AppendCase{"first_ctrl_z_wins", "A\x1A\x1A\x1A\x1A", "ANEW\x1A"},
                                           AppendCase{"ctrl_z_beyond_last_128", "A\x1A" + std::string(200, 'B'),
                                                      "A\x1A" + std::string(200, 'B') + "NEW"}),
                         case_name);

TEST_F(TextFileTest, AppendSearchReadsAtMostTheLast128Bytes) {
  host.add_file(kPath, std::string(5000, 'B'));
  files.open_file("F.TXT", 1, FileMode::Append);
  // However long the file is, opening costs one request for its last 128 bytes. The second count
  // shows that no read of another size is made.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "read 128"), 1);
  EXPECT_EQ(std::count_if(host.calls.begin(), host.calls.end(),
                          [](const std::string& call) { return call.rfind("read", 0) == 0; }),
            1);
}

TEST_F(TextFileTest, AppendToAMissingFileCreatesIt) {
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(host.file(kPath), "NEW");
}

TEST_F(TextFileTest, ShortWriteIsDiskFullAndPutsTheFileBack) {
  host.add_file(kPath, "OLD\r\n");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW RECORD");
  // With no Ctrl-Z in the file the bytes go down through Append, not Write. Of the ten bytes four
  // arrive, and a short count on a disk file is reported as DiskFull.
  host.faults.push_back(Fault{.call = Call::Append, .occurrence = kEveryCall, .short_count = 4});
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::DiskFull);
  EXPECT_EQ(host.open_handles(), 0);
  EXPECT_EQ(host.file(kPath), "OLD\r\n");  // the four bytes that went down are cut away
  host.faults.clear();
  files.open_file("F.TXT", 1, FileMode::Input);  // the channel is free again
}

TEST_F(TextFileTest, RefusedWriteOfANewFileRemovesIt) {
  files.open_file("F.TXT", 1, FileMode::Output);
  files.write_text(1, std::string(512, 'A'));
  // The bytes are still held at this point, so the refusal shows up in close_all and not in
  // write_text.
  host.faults.push_back(on(Call::Write, 1, kDenied));
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::PathFileAccessError);
  // The file did not exist before the open, so putting things back means removing it. The fake
  // gives no content at all for a missing file, which differs from an empty one.
  EXPECT_FALSE(host.file(kPath));
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(TextFileTest, RefusedCloseStillReleasesTheFile) {
  host.add_file(kPath, "A");
  files.open_file("F.TXT", 1, FileMode::Input);
  host.faults.push_back(on(Call::Close, 0, kDenied, ExtendedError::SharingViolation));
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::PermissionDenied);
  host.faults.clear();
  files.close_all();
  // A channel still held after the refused close would raise FileAlreadyOpen here.
  files.open_file("F.TXT", 1, FileMode::Input);
}

TEST_F(TextFileTest, FailureInsideCloseAllLeavesLaterFilesOpen) {
  host.add_file(kPath, "A");
  host.add_file("C:\\WORK\\G.TXT", "B");
  files.open_file("F.TXT", 1, FileMode::Input);
  files.open_file("G.TXT", 2, FileMode::Input);
  // The path limits the fault to the first file, so G.TXT could be closed if close_all got that
  // far.
  host.faults.push_back(Fault{.call = Call::Close, .occurrence = kEveryCall, .path = "F.TXT", .status = kDenied});
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::PathFileAccessError);
  // close_all stops at the first failure. The handle of F.TXT is gone in spite of the refusal, and
  // the one left belongs to G.TXT, as the read below confirms.
  EXPECT_EQ(host.open_handles(), 1);
  EXPECT_EQ(files.read_field(2), "B");
}

// --- System devices ---------------------------------------------------------------

TEST_F(TextFileTest, SystemDeviceIsRawWithAOneByteBuffer) {
  host.add_device("C:\\WORK\\AUX", "A\x1A"
                                   "B\r\n");
  files.open_file("AUX", 1, FileMode::Input);
  EXPECT_EQ(files.read_field(1), "A\x1A"
                                 "B");  // a Ctrl-Z is an ordinary byte
  EXPECT_TRUE(files.at_end(1));
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "raw C:\\WORK\\AUX"), host.calls.end());
  // One request for each of the five bytes and a sixth that finds the end. A larger buffer would
  // ask for more bytes than a device may have ready.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "read 1"), 6);
}

TEST_F(TextFileTest, SystemDeviceGetsEveryByteAtOnceWithoutCtrlZ) {
  host.add_device("C:\\WORK\\AUX");
  files.open_file("AUX", 1, FileMode::Append);  // taken as output
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), FailureCode::BadFileMode);
  files.write_text(1, "A\x1A"
                      "B");
  // Checked before any close: a device gets each byte during write_text. The Ctrl-Z is left out,
  // so three bytes given make two requests.
  EXPECT_EQ(host.file("C:\\WORK\\AUX"), "AB");
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "write 1"), 2);
}

TEST_F(TextFileTest, SystemDeviceRefusingRawModeIsADeviceError) {
  host.add_device("C:\\WORK\\AUX");
  host.faults.push_back(on(Call::SetRaw, 0, kDenied));
  // A denial here does not become PathFileAccessError as it would for an open. The device was
  // already open when raw mode was refused, so its handle has to be closed as well.
  EXPECT_EQ(failure_of([&] { files.open_file("AUX", 1, FileMode::Output); }), FailureCode::DeviceIOError);
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(TextFileTest, SystemDeviceShortWriteIsADeviceError) {
  host.add_device("C:\\WORK\\AUX");
  files.open_file("AUX", 1, FileMode::Output);
  // The device takes none of the byte offered. On a disk file a short write means DiskFull, here
  // it is DeviceIOError, and it comes from write_text itself because nothing is held.
  host.faults.push_back(Fault{.call = Call::Write, .occurrence = kEveryCall, .short_count = 0});
  EXPECT_EQ(failure_of([&] { files.write_text(1, "A"); }), FailureCode::DeviceIOError);
}

// --- Handing the bytes over, and putting a file back ---------------------------

TEST_F(TextFileTest, WrittenBytesGoDownInOneRequestAtClosing) {
  host.add_file(kPath, "OLD\r\n");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, std::string(1500, 'A'));
  files.write_text(1, "\r\n");
  EXPECT_EQ(host.file(kPath), "OLD\r\n");  // nothing yet
  files.close_all();
  EXPECT_EQ(host.file(kPath), "OLD\r\n" + std::string(1500, 'A') + "\r\n");
  // Both write_text calls end up in one request, 1500 + 2 bytes, so a record is not split from its
  // line end.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "append 1502"), 1);
  // The bytes are also flushed to the disk, which is a separate request that can fail on its own.
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "sync C:\\WORK\\F.TXT"), host.calls.end());
}

TEST_F(TextFileTest, AppendGoesAfterBytesThatOthersAddedMeanwhile) {
  host.add_file(kPath, "OLD\r\n\x1A");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW\r\n");
  // At opening the Ctrl-Z was at offset 5. Writing there now would destroy the start of THEIRS, so
  // once the file has grown from 6 to 14 bytes the text goes to its new end and the Ctrl-Z stays.
  host.add_file(kPath, "OLD\r\n\x1A"
                       "THEIRS\r\n");  // another program appends
  files.close_all();
  EXPECT_EQ(host.file(kPath), "OLD\r\n\x1A"
                              "THEIRS\r\nNEW\r\n");
}

struct PutBackCase {
  const char* name;
  std::optional<std::string> old_bytes;  // none: no file before
  FileMode mode;
  bool committed;  // the bytes went down before the file is abandoned
};

class PutBackTest : public TextFileTest, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBackTest, AbandoningLeavesTheFileAsItWas) {
  const PutBackCase& c = GetParam();
  if (c.old_bytes) host.add_file(kPath, *c.old_bytes);
  files.open_file("F.TXT", 1, c.mode);
  files.write_text(1, "A RECORD LONGER THAN WHAT FOLLOWS THE CTRL-Z\r\n");
  // After this the bytes are in the file and abandon_all has to undo them. Without it they are
  // only held and can be dropped.
  if (c.committed) files.commit_all();
  files.abandon_all();
  // Compares optionals: with no old bytes the file must be gone, not merely empty.
  EXPECT_EQ(host.file(kPath), c.old_bytes);
  EXPECT_EQ(host.open_handles(), 0);
}

// The record has 46 bytes. In over_ctrl_z it covers the 5 bytes from the Ctrl-Z on and adds 41, so
// putting back needs both the old bytes and a cut. In over_a_long_tail it covers 46 of 101 bytes
// and the length does not change, so a cut alone would not restore anything.
INSTANTIATE_TEST_SUITE_P(Files, PutBackTest,
                         ::testing::Values(PutBackCase{"append_committed", "OLD\r\n", FileMode::Append, true},
                                           PutBackCase{"append_held", "OLD\r\n", FileMode::Append, false},
                                           PutBackCase{"over_ctrl_z",
                                                       "OLD\r\n\x1A"
                                                       "TAIL",
                                                       FileMode::Append, true},
                                           PutBackCase{"over_a_long_tail", "OLD\r\n\x1A" + std::string(100, 'T'),
                                                       FileMode::Append, true},
                                           PutBackCase{"created_for_append", std::nullopt, FileMode::Append, true},
                                           PutBackCase{"created_for_output", std::nullopt, FileMode::Output, true},
                                           PutBackCase{"created_held", std::nullopt, FileMode::Output, false}),
                         case_name);

TEST_F(TextFileTest, AFileChangedSinceItWasWrittenIsLeftAsItIs) {
  host.add_file(kPath, "OLD\r\n");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW\r\n");
  files.commit_all();
  // Another program has added a line after the commit. Going back to the old content would take
  // that line away too, so abandon_all leaves the whole file alone, including the bytes it wrote
  // itself.
  host.add_file(kPath, "OLD\r\nNEW\r\nTHEIRS\r\n");
  files.abandon_all();
  EXPECT_EQ(host.file(kPath), "OLD\r\nNEW\r\nTHEIRS\r\n");
}

TEST_F(TextFileTest, AFileThatTookTheNameOfACreatedOneStays) {
  files.open_file("F.TXT", 1, FileMode::Output);
  files.write_text(1, "NEW\r\n");
  host.add_file(kPath, "THEIRS");  // the name now leads to another file
  // A file created by this open is normally removed when abandoned. The name alone is not enough
  // to decide that, as it may lead to someone else's file by now.
  files.abandon_all();
  EXPECT_EQ(host.file(kPath), "THEIRS");
}

TEST_F(TextFileTest, ARefusedTransferPutsTheFileBackBeforeItIsReported) {
  host.add_file(kPath, "OLD\r\n\x1A"
                       "TAIL");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW RECORD\r\n");
  // An append over a Ctrl-Z goes down through Write. The four bytes that arrive cover the Ctrl-Z
  // and TAI, which must be written back. Only the first Write is short, so the one that restores
  // them can succeed.
  host.faults.push_back(Fault{.call = Call::Write, .occurrence = 1, .short_count = 4});  // 4 bytes go down
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::DiskFull);
  EXPECT_EQ(host.file(kPath), "OLD\r\n\x1A"
                              "TAIL");
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(TextFileTest, ARefusedFlushPutsTheFileBack) {
  host.add_file(kPath, "OLD\r\n");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW\r\n");
  // All bytes have gone down by the time the flush is refused. The transfer counts as done only
  // after the flush, so the added line is cut away again.
  host.faults.push_back(on(Call::Sync, 1, host::refused(DosError::InsufficientDiskSpace)));
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::DiskFull);
  EXPECT_EQ(host.file(kPath), "OLD\r\n");
}

TEST_F(TextFileTest, ARefusedCloseIsReported) {
  host.add_file(kPath, "OLD\r\n");
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW\r\n");
  // The failure comes from the close itself, after the transfer. It must reach the caller and
  // still not leave a handle open.
  host.faults.push_back(on(Call::Close, 1, host::device_failed(DeviceError::Other, true)));
  EXPECT_EQ(failure_of([&] { files.close_all(); }), FailureCode::DeviceIOError);
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(TextFileTest, CreatingFindsAFileThatIsThereAlready) {
  host.add_file(kPath, "OLD\r\n");
  // An existing file is an ordinary answer here, not a failure. It leaves channel 1 free, which
  // the next creation uses.
  EXPECT_FALSE(files.create_file("F.TXT", 1));
  EXPECT_EQ(host.file(kPath), "OLD\r\n");
  EXPECT_EQ(host.open_handles(), 0);
  EXPECT_TRUE(files.create_file("G.TXT", 1));
  // A file made by create_file is held locked on the host while it is open.
  EXPECT_TRUE(host.locked.contains("C:\\WORK\\G.TXT"));
}

TEST_F(TextFileTest, CreatingNeverOpensAFileThatAppearsMeanwhile) {
  // Makes the file appear at the moment of creation, after any earlier look found nothing. The
  // creation itself has to notice it, or THEIRS would be overwritten.
  host.appears_on_create["C:\\WORK\\F.TXT"] = "THEIRS\r\n";
  EXPECT_FALSE(files.create_file("F.TXT", 1));
  EXPECT_EQ(host.file(kPath), "THEIRS\r\n");
}

TEST_F(TextFileTest, OutputAndAppendOpenAFileThatAppearsBeforeTheirCreation) {
  // The same race with the other outcome: open_file accepts the file that has appeared and opens
  // it, so the new line follows its content.
  host.appears_on_create["C:\\WORK\\F.TXT"] = "THEIRS\r\n";
  files.open_file("F.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW\r\n");
  files.close_all();
  EXPECT_EQ(host.file(kPath), "THEIRS\r\nNEW\r\n");
}

}  // namespace
}  // namespace tolmar::testing
