/*
 * Runs the whole program on a fake host and compares what it leaves behind, after a first test
 * that takes count_on alone. A test fills a FakeHost with a source file, a command tail and
 * perhaps a log, a clock, faults or a signal, all before run_program, and then checks exit status,
 * output and the bytes of the log. The new record's number is one more than the entries counted in
 * the old log, so the old text decides the number expected. Tests of locking, reading and writing
 * look at host.calls, the list of requests in the order they were made.
 */
#include "recorder/log_file.h"

#include <gtest/gtest.h>

#include "recorder/record_format.h"

#include <algorithm>
#include <cstdio>
#include "tests/support/run_program.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using host::DosError;

constexpr const char* kSource = "C:\\WORK\\SRC.TXT";
constexpr const char* kLog = "C:\\WORK\\LOG.TXT";

// From 1, the sums are exact up to 16,777,216, which is 2 to the 24th. One more would be
// 16,777,217, which a float cannot hold and which rounds back to 16,777,216. So 16,777,214 entries
// give 16,777,215, one entry more gives 16,777,216, and 17,000,000 entries still give 16,777,216.
// count_on has to stop at the same value as the loop.
TEST(CountOnTest, AgreesWithOneSingleAdditionAnEntry) {
  for (const std::uint64_t entries : {0ULL, 1ULL, 4ULL, 16'777'214ULL, 16'777'215ULL, 16'777'216ULL, 17'000'000ULL}) {
    // Stored after each addition, so that each sum is rounded to single
    // precision, as it is where the maths is done in registers no wider
    // (x87 registers keep more bits between statements).
    volatile float counted = 1.0F;
    for (std::uint64_t i = 0; i < entries; ++i) counted = counted + 1.0F;
    EXPECT_EQ(count_on(1.0F, entries), counted) << entries;
  }
  // A start that is already at the limit stays there, however many entries follow.
  EXPECT_EQ(count_on(16'777'216.0F, 5), 16'777'216.0F);
}

// --- Records, through the whole program ---------------------------------------

struct RecordCase {
  const char* name;
  // Text in double quotes loses the quotes on its way to the record, which lets a case put a tab
  // or a CR LF inside the field.
  std::string tenth;    // the source file's tenth line
  std::string old_log;  // none: no log yet
  // Kept apart from old_log because the cases "no_log" and "empty_log" both have an empty old_log
  // and differ in this flag alone.
  bool log_exists;
  host::Date date;
  // The fourth number is hundredths, and the record shows whole seconds, rounded: 23:59:59 with 49
  // stays 23:59:59, while with 50 it becomes 24:00:00. The date does not move on with it.
  host::Time time;
  // Items start at zones 14 bytes wide. The number " 5 " takes 3 bytes and 11 blanks fill its
  // zone, so the field starts at byte 15. "ALPHA BETA" has 10 bytes and gets 4 blanks, and the
  // date, also 10 bytes, gets 4 more before the time. An item that fills its zone exactly, such as
  // the field of 14, is followed by a whole blank zone.
  std::string record;  // the bytes the run adds
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, AddsTheRecord) {
  const RecordCase& c = GetParam();
  FakeHost host;
  host.command_tail = "src.txt log.txt";
  host.add_file(kSource, source_with_tenth(c.tenth));
  if (c.log_exists) host.add_file(kLog, c.old_log);
  host.today = c.date;
  host.time_of_day = c.time;
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  std::string expected = c.old_log;
  // The new record is written over a \x1A, the DOS end-of-file mark, at the end of the log: for
  // "A\r\n\x1A" the result is "A\r\n" and then the record.
  if (!expected.empty() && expected.back() == '\x1A') expected.pop_back();
  EXPECT_EQ(host.file(kLog), expected + c.record);
}

// Four lines without commas count as four entries, so the next record has number 5.
const std::string kFourRecords = " 1            A             01-01-1994    00:00:00\r\n"
                                 " 2            B             01-01-1994    00:00:00\r\n"
                                 " 3            C             01-01-1994    00:00:00\r\n"
                                 " 4            D             01-01-1994    00:00:00\r\n";

// After 240 bytes of field and 12 blanks the date ends at column 276. Its 8 blanks, not 4, fit a
// column kept modulo 256: 276 leaves 20, and the next zone starts at 28. A tab adds no column, so
// "A\tB" is padded as two characters, and a CR LF starts the columns again, so only "CD" counts
// before the 12 blanks. A last line without an end still counts as an entry and the record
// continues on it, and a line holding "A,B" counts as two, which makes the next number 3.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordTest,
    ::testing::Values(
        RecordCase{"worked_record",
                   "ALPHA BETA",
                   kFourRecords,
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 5 " + blanks(11) + "ALPHA BETA" + blanks(4) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"no_log",
                   "X",
                   "",
                   false,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"empty_log",
                   "X",
                   "",
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"empty_field",
                   "",
                   kFourRecords,
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 5 " + blanks(11) + blanks(14) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"field_of_14",
                   "ABCDEFGHIJKLMN",
                   "",
                   false,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + "ABCDEFGHIJKLMN" + blanks(14) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"tab_takes_no_column",
                   "\"A\tB\"",
                   "",
                   false,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + "A\tB" + blanks(12) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"field_of_240",
                   std::string(240, 'F'),
                   "",
                   false,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + std::string(240, 'F') + blanks(12) + "03-07-1994" + blanks(8) + "14:05:09\r\n"},
        RecordCase{"field_with_cr_lf",
                   "\"AB\r\nCD\"",
                   "",
                   false,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 1 " + blanks(11) + "AB\r\nCD" + blanks(12) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"last_half_second",
                   "X",
                   "",
                   false,
                   {1994, 3, 7},
                   {23, 59, 59, 50},
                   " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "24:00:00\r\n"},
        RecordCase{"before_half_second",
                   "X",
                   "",
                   false,
                   {1994, 3, 7},
                   {23, 59, 59, 49},
                   " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "23:59:59\r\n"},
        RecordCase{"carry_into_hour",
                   "X",
                   "",
                   false,
                   {1999, 12, 31},
                   {10, 59, 59, 50},
                   " 1 " + blanks(11) + "X" + blanks(13) + "12-31-1999" + blanks(4) + "11:00:00\r\n"},
        RecordCase{"year_2000",
                   "X",
                   "",
                   false,
                   {2000, 1, 1},
                   {0, 0, 0, 0},
                   " 1 " + blanks(11) + "X" + blanks(13) + "01-01-2000" + blanks(4) + "00:00:00\r\n"},
        RecordCase{"over_ctrl_z",
                   "X",
                   "A\r\n\x1A",
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 2 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"continues_last_line",
                   "X",
                   "A",
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 2 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n"},
        RecordCase{"comma_counts_twice",
                   "X",
                   " 1            A,B           01-01-1994    00:00:00\r\n",
                   true,
                   {1994, 3, 7},
                   {14, 5, 9, 21},
                   " 3 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n"}),
    case_name);

// A plain TEST, so it has no parameter and builds its own host; GoogleTest names the suite with
// the cases "Records/RecordTest", and the two do not clash.
TEST(RecordTest, TheClockIsReadOnceAfterTheField) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file(kSource, source_with_tenth("X"));
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "clock"), 1);
}

// Were the date and the time taken from separate readings, the record could pair 03-07-1994 with
// 00:00:00, almost a whole day too early. With one reading, 23:59:59 and 99 hundredths rounds to
// 24:00:00 and stays with its own date.
TEST(RecordTest, ARecordBegunAtMidnightHasTheDateAndTimeOfOneMoment) {
  // The clock moves on to the next day between two readings; the record
  // takes the first, whose time rounds to the day's end.
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file(kSource, source_with_tenth("X"));
  host.clock_readings = {host::Moment{{1994, 3, 7}, {23, 59, 59, 99}}, host::Moment{{1994, 3, 8}, {0, 0, 0, 0}}};
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "24:00:00\r\n");
}

TEST(RecordTest, SourcePhaseReadsOnlyAsFarAsItsTenthField) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  std::string source = source_with_tenth("X");
  // This adds 60,000 bytes after the tenth line, so that reading the source to its end would take
  // many more requests than one.
  for (int line = 0; line < 10'000; ++line) source += "MORE\r\n";
  host.add_file(kSource, source);
  EXPECT_EQ(run_program(host), 0);
  // One request of 512 bytes takes the ten fields; nothing after is read.
  const auto first_close = std::find(host.calls.begin(), host.calls.end(), "close C:\\WORK\\SRC.TXT");
  // The count stops at the first close of the source, so it covers the source phase and nothing
  // later.
  EXPECT_EQ(std::count(host.calls.begin(), first_close, "read 512"), 1);
}

TEST(RecordTest, LargeSequenceNumberMovesTheFieldToByte29) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file(kSource, source_with_tenth("X"));
  // One comma is cut off below, so the log holds 12,345,677 entries and the new record is number
  // 12,345,678.
  const std::string commas(12'345'677, ',');
  // 12,345,677 commas hold 12,345,678 fields.
  host.add_file(kLog, commas.substr(1));
  EXPECT_EQ(run_program(host), 0);
  const std::string log = *host.file(kLog);
  // The number is shown with seven digits, 1.234568E+07. With its blank on each side it takes 14
  // bytes, a full zone, so a whole blank zone follows and the field starts at byte 29 of the
  // record instead of byte 15. The substr skips the old log, which is one byte shorter than
  // `commas`.
  EXPECT_EQ(log.substr(commas.size() - 1),
            " 1.234568E+07 " + blanks(14) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r\n");
}

// --- Failures of the log phase ------------------------------------------------

class LogFailureTest : public ::testing::Test {
 protected:
  // The clock is not set here, yet the records expected by these tests carry 03-07-1994 and
  // 14:05:09. They therefore depend on the moment a FakeHost gives by default. A test that needs
  // another command tail or source sets it again after this.
  void SetUp() override {
    host.command_tail = "SRC.TXT LOG.TXT";
    host.add_file(kSource, source_with_tenth("X"));
  }
  FakeHost host;
};

// A device has no old entries to count, so the record is number 1. It goes to the screen port and
// not to host.output, where the reports appear, and it ends in a CR without an LF.
TEST_F(LogFailureTest, LogOnTheScreenGetsRecordOne) {
  host.command_tail = "SRC.TXT SCRN:";
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.port_output[host::Port::Screen],
            " 1 " + blanks(11) + "X" + blanks(13) + "03-07-1994" + blanks(4) + "14:05:09\r");
}

/// Every request of `call` on the log answered with `status`.
Fault on_log(Call call, host::Status status) {
  // The path keeps the fault away from the source, which must still be read before the log phase
  // is reached.
  return Fault{.call = call, .occurrence = kEveryCall, .path = "LOG.TXT", .status = status};
}

/// Every request of `call` on the log taking only `count` bytes.
Fault short_on_log(Call call, std::size_t count) {
  // No refusal is set: the request goes through but takes fewer bytes than asked. The run has to
  // notice the short count itself, and reports it as "Disk full".
  return Fault{.call = call, .occurrence = kEveryCall, .path = "LOG.TXT", .short_count = count};
}

// A run whose log phase fails, or meets what could make it fail: its exit
// status, its report, and the log it leaves (kept as it was where it fails;
// nothing made where there was none).
struct LogPhaseCase {
  // The cases name their members, which must then come in the order declared here. Those left out
  // take their defaults: the usual command tail, no log and no faults.
  const char* name;
  std::string tail = "SRC.TXT LOG.TXT";
  std::optional<std::string> old_log;  // none: no log
  std::vector<Fault> faults;
  int status;
  std::string output;
  // An empty string and no value mean different things: "" is a log that exists with nothing in
  // it, as when another run holds a new log. The check is made on LOG.TXT in the working directory
  // even where the tail names another path, and then shows that none was made there.
  std::optional<std::string> log_after;  // none: no log
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from LogFailureTest.
class LogPhaseTest : public LogFailureTest, public ::testing::WithParamInterface<LogPhaseCase> {};

TEST_P(LogPhaseTest, EndsWithItsStatusItsReportAndItsLog) {
  const LogPhaseCase& c = GetParam();
  host.command_tail = c.tail;
  if (c.old_log) host.add_file(kLog, *c.old_log);
  host.faults = c.faults;
  EXPECT_EQ(run_program(host), c.status);
  EXPECT_EQ(host.output, c.output);
  EXPECT_EQ(host.file(kLog), c.log_after);
}

constexpr const char* kRecordOne = " 1            X             03-07-1994    14:05:09\r\n";
constexpr const char* kRecordTwo = " 2            X             03-07-1994    14:05:09\r\n";

// The same refusal is reported according to the step it meets. TooManyOpenFiles gives status 53 at
// the first opening, 67 at the lock and 75 at the opening for appending. Just where the first
// opening is answered with FileNotFound does a case go on to the creation. An `occurrence` counts
// openings of all files, the source's being the first, so 2 is the log's first opening and 3 the
// one for appending. After a short write the old log comes back with its \x1A, and a log that was
// being created is removed.
INSTANTIATE_TEST_SUITE_P(
    LogPhases, LogPhaseTest,
    ::testing::Values(LogPhaseCase{.name = "log_in_a_missing_directory",
                                   .tail = "SRC.TXT NOWHERE\\LOG.TXT",
                                   .status = 76,
                                   .output = report("Path not found", "0F2C:021A")},
                      LogPhaseCase{.name = "empty_log_path",
                                   .tail = "SRC.TXT ",
                                   .status = 52,
                                   .output = report("Bad file name or number", "0F2C:021A")},
                      LogPhaseCase{.name = "bad_log_name",
                                   .tail = "SRC.TXT A,B",
                                   .status = 64,
                                   .output = report("Bad file name", "0F2C:021A")},
                      LogPhaseCase{.name = "refused_opening_of_an_existing_log",
                                   .old_log = "OLD\r\n",
                                   .faults = {on_log(Call::Open, host::refused(DosError::AccessDenied,
                                                                               host::ExtendedError::SharingViolation))},
                                   .status = 70,
                                   .output = report("Permission denied", "0F2C:00E8"),
                                   .log_after = "OLD\r\n"},
                      LogPhaseCase{.name = "file_not_found_from_another_refusal",
                                   .old_log = "OLD\r\n",
                                   .faults = {on_log(Call::Open, host::refused(DosError::TooManyOpenFiles))},
                                   .status = 53,
                                   .output = report("File not found", "0F2C:00E8"),
                                   .log_after = "OLD\r\n"},
                      LogPhaseCase{.name = "trailing_blanks",
                                   .old_log = "OLD\r\n   ",
                                   .status = 62,
                                   .output = report("Input past end of file", "0F2C:0119"),
                                   .log_after = "OLD\r\n   "},
                      LogPhaseCase{.name = "disk_full_while_appending",
                                   .old_log = "OLD\r\n\x1A",
                                   .faults = {short_on_log(Call::Write, 10)},
                                   .status = 61,
                                   .output = report("Disk full", "0F2C:01A6"),
                                   .log_after = "OLD\r\n\x1A"},
                      LogPhaseCase{.name = "refused_appending_opening",
                                   .old_log = "OLD\r\n",
                                   // The openings of the source, for the count, and for appending.
                                   .faults = {Fault{.call = Call::Open,
                                                    .occurrence = 3,
                                                    .path = "LOG.TXT",
                                                    .status = host::refused(DosError::TooManyOpenFiles)}},
                                   .status = 75,
                                   .output = report("Path/File access error", "0F2C:0152"),
                                   .log_after = "OLD\r\n"},
                      LogPhaseCase{.name = "disk_full_while_creating",
                                   .faults = {short_on_log(Call::Write, 3)},
                                   .status = 61,
                                   .output = report("Disk full", "0F2C:026E")},
                      LogPhaseCase{.name = "refused_creation",
                                   .faults = {on_log(Call::Create, host::refused(DosError::AccessDenied))},
                                   .status = 75,
                                   .output = report("Path/File access error", "0F2C:021A")},
                      // Another run, or anyone who can read the log, holds it past the wait.
                      LogPhaseCase{.name = "lock_wait_ran_out",
                                   .old_log = "OLD\r\n",
                                   .faults = {on_log(Call::Lock, host::refused(DosError::AccessDenied,
                                                                               host::ExtendedError::LockViolation))},
                                   .status = 70,
                                   .output = report("Permission denied", "0F2C:00E8"),
                                   .log_after = "OLD\r\n"},
                      LogPhaseCase{.name = "no_handle_for_the_lock",
                                   .old_log = "OLD\r\n",
                                   .faults = {on_log(Call::Lock, host::refused(DosError::TooManyOpenFiles))},
                                   .status = 67,
                                   .output = report("Too many files", "0F2C:00E8"),
                                   .log_after = "OLD\r\n"},
                      // A new log that another run holds by the end of the wait is that
                      // run's now, and stays.
                      LogPhaseCase{.name = "new_log_held_past_the_wait",
                                   .faults = {on_log(Call::Lock, host::refused(DosError::AccessDenied,
                                                                               host::ExtendedError::LockViolation))},
                                   .status = 70,
                                   .output = report("Permission denied", "0F2C:021A"),
                                   .log_after = ""},
                      LogPhaseCase{.name = "no_handle_for_the_lock_of_a_new_log",
                                   .faults = {on_log(Call::Lock, host::refused(DosError::TooManyOpenFiles))},
                                   .status = 67,
                                   .output = report("Too many files", "0F2C:021A")},
                      // Renamed away when it is first opened, and back when the handler
                      // comes to create it: appended to, not cut.
                      LogPhaseCase{.name = "log_back_before_its_creation",
                                   .old_log = kRecordOne,
                                   .faults = {Fault{.call = Call::Open,
                                                    .occurrence = 2,
                                                    .path = "LOG.TXT",
                                                    .status = host::refused(DosError::FileNotFound)}},
                                   .status = 0,
                                   .output = "",
                                   .log_after = std::string(kRecordOne) + kRecordTwo}),
    case_name);

// The longest source field whose record a later run can still count, on
// the way that appends and on the way that creates: every longer one is
// refused before the log is opened for writing, and the log stays
// countable whichever way it went.
struct LongestFieldCase {
  const char* name;
  std::optional<std::string> old_log;
  // The address in the report, which differs between the way that appends and the way that
  // creates.
  const char* point;
};

class LongestFieldTest : public LogFailureTest, public ::testing::WithParamInterface<LongestFieldCase> {};

TEST_P(LongestFieldTest, IsWrittenAndOneByteMoreIsRefused) {
  std::optional<std::size_t> longest;
  // Each length gets a fresh host, so that neither a log nor a list of calls is carried over from
  // the length before.
  for (std::size_t length = 32'690; length <= kMaxFieldLength; ++length) {
    FakeHost run;
    run.command_tail = "SRC.TXT LOG.TXT";
    run.add_file(kSource, source_with_tenth(std::string(length, 'F')));
    if (GetParam().old_log) run.add_file(kLog, *GetParam().old_log);
    const int status = run_program(run);
    if (status == 0) {
      // Lengths written must follow one another without a gap. If 32,700 was the last one written
      // and 32,701 was refused, a success at 32,702 fails here, since 32,700 + 1 is not 32,702.
      ASSERT_FALSE(longest && *longest + 1 != length) << "a longer field was written after a shorter was refused";
      longest = length;
      // A second run, with a short field, has to count the log the first one left. It ends with 0
      // only if the long record can be read back.
      run.add_file(kSource, source_with_tenth("X"));
      EXPECT_EQ(run_program(run), 0) << "the log of a field of " << length << " bytes cannot be counted";
    } else {
      EXPECT_EQ(status, 5) << length;
      EXPECT_EQ(run.output, report("Illegal function call", GetParam().point)) << length;
      EXPECT_EQ(run.file(kLog), GetParam().old_log) << length;
      // Looks for an opening of the log in mode 2 or any creation. There must be none, which shows
      // that the refusal comes before the log could be changed. An opening for the count is
      // allowed.
      EXPECT_EQ(std::count_if(run.calls.begin(), run.calls.end(),
                              [](const std::string& call) {
                                return call.rfind("open C:\\WORK\\LOG.TXT 2", 0) == 0 || call.rfind("create", 0) == 0;
                              }),
                0);
    }
  }
  ASSERT_TRUE(longest.has_value());
  // The longest field must lie below the top of the range, so at least one length was refused. The
  // limit itself is printed and not compared with a fixed number.
  EXPECT_LT(*longest, kMaxFieldLength);
  std::printf("[ longest  ] %s: %zu bytes\n", GetParam().name, *longest);
}

INSTANTIATE_TEST_SUITE_P(Ways, LongestFieldTest,
                         ::testing::Values(LongestFieldCase{"appending", std::string(kRecordOne), "0F2C:0146"},
                                           LongestFieldCase{"creating", std::nullopt, "0F2C:020F"}),
                         case_name);

// The source made by SetUp is replaced by one of two lines, which ends before its tenth field. The
// run fails there, and no request of any kind may name the log.
TEST_F(LogFailureTest, SourceFailureLeavesTheLogUnopened) {
  host.add_file(kSource, "ONE\r\nTWO\r\n");
  host.add_file(kLog, "OLD\r\n");
  EXPECT_EQ(run_program(host), 62);
  EXPECT_EQ(host.output, report("Input past end of file", "0F2C:009B"));
  for (const std::string& call : host.calls) EXPECT_EQ(call.find("LOG.TXT"), std::string::npos) << call;
}

// Where a call of `prefix` stands among the host calls; past the end when none.
std::ptrdiff_t position_of(const FakeHost& host, const std::string& prefix) {
  // Gives the index of the first call that starts with `prefix`; rfind from position 0 matches at
  // the start alone. A missing call gets the size of the list, so a check that it comes before
  // another call fails.
  return std::find_if(host.calls.begin(), host.calls.end(),
                      [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }) -
         host.calls.begin();
}

// If the entries were counted before the lock was held, another run could add its record in
// between, and both records would get the same number.
TEST_F(LogFailureTest, TheLogIsCountedAndAppendedToUnderItsLock) {
  host.add_file(kLog, "OLD\r\n");
  EXPECT_EQ(run_program(host), 0);
  const std::ptrdiff_t locked = position_of(host, "lock C:\\WORK\\LOG.TXT");
  // Without a lock in the list, `locked` would be its size and the loop below would take the whole
  // run for the time before the lock.
  ASSERT_LT(locked, static_cast<std::ptrdiff_t>(host.calls.size()));
  for (std::ptrdiff_t call = position_of(host, "open C:\\WORK\\LOG.TXT"); call < locked; ++call) {
    EXPECT_NE(host.calls[static_cast<std::size_t>(call)].rfind("read", 0), 0U);  // nothing read before the lock
  }
  EXPECT_LT(position_of(host, "append"), position_of(host, "unlock"));
}

// The order has to be create, lock, write, unlock, so that the record is never written to a log
// that other runs are free to change.
TEST_F(LogFailureTest, ANewLogIsLockedFromItsCreation) {
  EXPECT_EQ(run_program(host), 0);
  const std::ptrdiff_t locked = position_of(host, "lock C:\\WORK\\LOG.TXT");
  EXPECT_LT(position_of(host, "create C:\\WORK\\LOG.TXT"), locked);
  EXPECT_LT(locked, position_of(host, "write"));
  EXPECT_LT(position_of(host, "write"), position_of(host, "unlock"));
}

// --- A log that nothing can damage ---------------------------------------------

TEST_F(LogFailureTest, ALogMadeByAnotherRunFirstIsAppendedTo) {
  // Another run creates the log, and writes its record under the lock,
  // between this run's failed opening and its creation.
  host.appears_on_create[kLog] = kRecordOne;
  // The other run's record counts as one entry, so this run adds number 2. A creation that cut the
  // file would lose the first record and write number 1.
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), std::string(kRecordOne) + kRecordTwo);
}

// Shaping the log path goes on without the working directory here. The run must still reach the
// existing log, count its one record and append number 2 without any report.
TEST_F(LogFailureTest, ARefusedWorkingDirectoryWhileTheLogPathIsShapedNeverReplacesTheLog) {
  host.add_file(kLog, kRecordOne);
  host.current_directory_refused_at = 2;  // the first is the source's
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.file(kLog), std::string(kRecordOne) + kRecordTwo);
}

// Letting go of the lock first means that another run waiting for the log does not also wait for
// the report to be written.
TEST_F(LogFailureTest, TheLockIsLetGoBeforeTheReportIsWritten) {
  host.add_file(kLog, "OLD\r\n  ");  // blanks alone after the last entry
  EXPECT_EQ(run_program(host), 62);
  EXPECT_EQ(host.output, report("Input past end of file", "0F2C:0119"));
  // calls_before_output is a number of calls and position_of an index from zero, so an index below
  // it belongs to a call made before the output began.
  EXPECT_LT(position_of(host, "unlock"), static_cast<std::ptrdiff_t>(host.calls_before_output));
}

struct SignalCase {
  const char* name;
  std::optional<std::string> old_log;
  const char* at;  // the request at which the signal comes
  std::optional<std::string> log_after;
};

class SignalTest : public LogFailureTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, ASignalLeavesTheLogAsItWasOrWithItsWholeRecord) {
  const SignalCase& c = GetParam();
  if (c.old_log) host.add_file(kLog, *c.old_log);
  // Where the request comes in a run without the signal.
  FakeHost clean = host;
  // The trial run works on a copy, so its record does not end up in the log of `host`. Its calls
  // are the same up to the signal, which makes the index found here valid for the run below.
  run_program(clean);
  const std::ptrdiff_t at = position_of(clean, c.at);
  ASSERT_LT(at, static_cast<std::ptrdiff_t>(clean.calls.size())) << c.at;
  host.signal_number = 15;
  // The host counts calls from one and `at` from zero: a request at index 7 is call 8.
  host.signal_at_call = static_cast<std::size_t>(at) + 1;
  // FakeSignalEnd leaves run_program in place of an exit status, so the log is all there is to
  // check afterwards.
  EXPECT_THROW(run_program(host), FakeSignalEnd);
  EXPECT_EQ(host.file(kLog), c.log_after);
}

// The record stays once the run has come to the unlock. A signal at the append or at the flush
// still leaves the old text, including a \x1A and whatever follows it, and one during the making
// of a new log leaves no file.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"while_counting", "OLD\r\n", "read", "OLD\r\n"},
                                           SignalCase{"while_appending", "OLD\r\n", "append", "OLD\r\n"},
                                           SignalCase{"while_flushing",
                                                      "OLD\r\n\x1A"
                                                      "TAIL",
                                                      "sync",
                                                      "OLD\r\n\x1A"
                                                      "TAIL"},
                                           SignalCase{"while_creating", std::nullopt, "create", std::nullopt},
                                           SignalCase{"while_writing_a_new_log", std::nullopt, "write", std::nullopt},
                                           SignalCase{"after_the_record", "OLD\r\n", "unlock",
                                                      std::string("OLD\r\n") + kRecordTwo}),
                         case_name);

}  // namespace
}  // namespace tolmar::testing
