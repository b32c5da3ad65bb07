// The undo of one disk file on the fake host: settling the note that a run
// which died left, step by step, and putting this run's own record back,
// each stop leaving a state that the next run's settling finishes.

#include "textfile/file_undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failures/failure.h"
#include "tests/support/failure_of.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using host::DosError;

constexpr const char* kLog = "C:\\WORK\\LOG.TXT";

// A log whose last 50 bytes, from a Ctrl-Z on, reach over a page's end, and
// a record of 5,000 bytes written over them: the old bytes go back as two
// runs, the last page first.
const std::string kPrefix = std::string(4048, 'O') + "\r\n";
const std::string kTail = "\x1A" + std::string(49, 't');
const std::string kOld = kPrefix + kTail;
const std::string kRecord = std::string(4998, 'R') + "\r\n";
const std::string kTorn = kPrefix + kRecord.substr(0, 8192 - kPrefix.size());
const std::string kWhole = kPrefix + kRecord;
const RollbackNote kNote = note_for(kPrefix.size(), kRecord, kOld.size(), kTail);
// A new log that holds the record alone.
const RollbackNote kNewLogNote = note_for(0, kRecord, 0, "");

/// A refusal with a full disk of the `occurrence`-th request of `call`,
/// counted from 1 as the fake counts them.
Fault refusal(Call call, int occurrence) {
  return Fault{.call = call, .occurrence = occurrence, .status = host::refused(DosError::InsufficientDiskSpace)};
}

/// Refusals of the requests of `call` with these numbers.
std::vector<Fault> refusals(Call call, std::initializer_list<int> occurrences) {
  std::vector<Fault> faults;
  for (const int occurrence : occurrences) faults.push_back(refusal(call, occurrence));
  return faults;
}

class FileUndoTest : public ::testing::Test {
 protected:
  host::Handle open_log(host::Access access = host::Access::Read) {
    const host::Answer<host::Handle> opened = host.open(host::ShapedPath{kLog}, access);
    EXPECT_TRUE(opened.ok());
    return opened.value;
  }

  /// The state that the log shows of the record that `note` describes.
  [[nodiscard]] NoteState state_of_log(const RollbackNote& note = kNote) const {
    const std::string bytes = *host.file(kLog);
    const std::string found = bytes.substr(std::min<std::size_t>(note.position, bytes.size()), note.reach());
    return judge_note(note, bytes.size(), std::span(reinterpret_cast<const std::uint8_t*>(found.data()), found.size()));
  }

  /// Settles the note as the next run does, on a handle of its own.
  void settle_as_the_next_run() {
    host.faults.clear();
    const host::Handle handle = open_log();
    FileUndo(host, handle, /*created=*/false).settle_note();
    EXPECT_EQ(host.note_of(kLog), std::nullopt);
    host.close(handle);
  }

  /// How many requests began with `verb`.
  [[nodiscard]] std::ptrdiff_t made(const std::string& verb) const {
    return std::count_if(host.calls.begin(), host.calls.end(),
                         [&](const std::string& call) { return call.rfind(verb, 0) == 0; });
  }

  FakeHost host;
};

// --- Settling another run's note, in each state it can find ----------------

struct NoteSettlingCase {
  const char* name;
  std::string log;
  std::optional<std::string> note;  ///< none: the file has none
  std::string settled;              ///< the log once settled
  int writes = 0;                   ///< requests that write or cut, through a second handle
};

class NoteSettlingTest : public FileUndoTest, public ::testing::WithParamInterface<NoteSettlingCase> {};

TEST_P(NoteSettlingTest, LeavesTheLogReadFromItsStartAndTheNoteGone) {
  host.add_file(kLog, GetParam().log);
  host.set_note_of(kLog, GetParam().note);
  const host::Handle handle = open_log();
  FileUndo(host, handle, /*created=*/false).settle_note();
  EXPECT_EQ(host.file(kLog), GetParam().settled);
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
  EXPECT_EQ(made("reopen"), GetParam().writes > 0 ? 1 : 0);
  EXPECT_EQ(made("write") + made("cut"), GetParam().writes);
  EXPECT_EQ(host.open_handles(), 1);
  std::uint8_t first = 0;
  ASSERT_EQ(host.read(handle, std::span(&first, 1)).value, 1U);
  EXPECT_EQ(first, 'O');
}

INSTANTIATE_TEST_SUITE_P(
    States, NoteSettlingTest,
    ::testing::Values(NoteSettlingCase{"untouched", kOld, note_text(kNote), kOld},
                      // Cut, then the old bytes back, the last page first.
                      NoteSettlingCase{"torn", kTorn, note_text(kNote), kOld, /*writes=*/3},
                      NoteSettlingCase{"half_mended", kPrefix + kRecord.substr(0, kTail.size()), note_text(kNote), kOld,
                                       2},
                      NoteSettlingCase{"half_mended_last_page_back", kPrefix + kRecord.substr(0, 46) + kTail.substr(46),
                                       note_text(kNote), kOld, 2},
                      NoteSettlingCase{"whole", kWhole, note_text(kNote), kWhole},
                      NoteSettlingCase{"other", kTorn + "THEIRS\r\n", note_text(kNote), kTorn + "THEIRS\r\n"},
                      NoteSettlingCase{"no_note", kTorn, std::nullopt, kTorn},
                      NoteSettlingCase{"no_note_a_run_leaves", kTorn, "3 torn", kTorn}),
    case_name);

// --- A stop at each step of a mending ---------------------------------------

// The requests of a torn log's mending: seeks 1 and 2 and a read judge it;
// the second handle; seek 3 asks the size again; seek 4 and the cut, and
// flush 1 puts the cut on the disk; seek 5 and write 1 put the last page's
// old bytes back, seek 6 and write 2 the first page's; flush 2; the
// second handle closed; seek 7 goes back to the start.
struct MendingStopCase {
  const char* name;
  std::vector<Fault> faults;
  std::optional<FailureCode> failure;
  NoteState left = NoteState::Untouched;  ///< what the log shows then
};

class MendingStopTest : public FileUndoTest, public ::testing::WithParamInterface<MendingStopCase> {};

TEST_P(MendingStopTest, LeavesAStateThatTheNextRunFinishes) {
  host.add_file(kLog, kTorn);
  host.set_note_of(kLog, note_text(kNote));
  host.faults = GetParam().faults;
  const host::Handle handle = open_log();
  FileUndo undo(host, handle, /*created=*/false);
  EXPECT_EQ(failure_of([&] { undo.settle_note(); }), GetParam().failure);
  EXPECT_EQ(state_of_log(), GetParam().left);
  // A stopped mending keeps the note, and the log is not counted.
  EXPECT_EQ(host.note_of(kLog).has_value(), GetParam().failure.has_value());
  EXPECT_EQ(host.open_handles(), 1);
  settle_as_the_next_run();
  EXPECT_EQ(host.file(kLog), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MendingStopTest,
    ::testing::Values(
        MendingStopCase{"second_handle", {refusal(Call::Reopen, 1)}, FailureCode::DiskFull, NoteState::Torn},
        MendingStopCase{"size_once", {refusal(Call::Seek, 3)}},
        MendingStopCase{"size_twice", refusals(Call::Seek, {3, 4}), FailureCode::DiskFull, NoteState::Torn},
        MendingStopCase{"cut_once", {refusal(Call::Cut, 1)}},
        MendingStopCase{"cut_twice", refusals(Call::Cut, {1, 2}), FailureCode::DiskFull, NoteState::Torn},
        MendingStopCase{"place_of_the_cut_twice", refusals(Call::Seek, {4, 5}), FailureCode::DiskFull, NoteState::Torn},
        // The bytes go back all the same; the last flush tells.
        MendingStopCase{"flush_of_the_cut_twice", refusals(Call::Sync, {1, 2})},
        MendingStopCase{"last_page_back_once", {refusal(Call::Write, 1)}},
        MendingStopCase{"last_page_back_twice", refusals(Call::Write, {1, 2}), FailureCode::DiskFull,
                        NoteState::HalfMended},
        MendingStopCase{"first_page_back_twice", refusals(Call::Write, {2, 3}), FailureCode::DiskFull,
                        NoteState::HalfMended},
        MendingStopCase{"flush_once", {refusal(Call::Sync, 2)}},
        MendingStopCase{"flush_twice", refusals(Call::Sync, {2, 3}), FailureCode::DiskFull},
        MendingStopCase{"second_handle_closed_twice", refusals(Call::Close, {1, 2})}),
    case_name);

// --- Putting this run's own record back -------------------------------------

// A torn record of this run, cut short at a page, whose put-back is refused
// at a step. The requests: seek 1 asks the size; seek 2 and the cut, flush 1;
// seeks 3 and 4 and writes 1 and 2 put the old bytes back; flush 2.
// Writing the record whole once more takes the next seek, write and flush.
struct OwnRecordCase {
  const char* name;
  std::vector<Fault> faults;
  bool put_back = false;          ///< what `put_back` gives
  std::optional<NoteState> left;  ///< what the log shows then; none: removed
  bool note_kept = false;
  bool created = false;                      ///< the opening made the log, which holds the record alone
  bool theirs = false;                       ///< a line that another writer added after the record
  NoteState settled = NoteState::Untouched;  ///< what the next run leaves
};

class OwnRecordPutBackTest : public FileUndoTest, public ::testing::WithParamInterface<OwnRecordCase> {};

TEST_P(OwnRecordPutBackTest, LeavesTheLogAsItWasOrTheRecordWhole) {
  const OwnRecordCase& c = GetParam();
  host::Handle handle = -1;
  if (c.created) {
    handle = host.create(host::ShapedPath{kLog}).value;
    host.add_file(kLog, kRecord);
  } else {
    host.add_file(kLog, kTorn);
    handle = open_log(host::Access::ReadWrite);
  }
  const RollbackNote& note = c.created ? kNewLogNote : kNote;
  FileUndo undo(host, handle, c.created);
  EXPECT_EQ(undo.created(), c.created);
  EXPECT_EQ(undo.hold(kRecord), kRecord);
  undo.leave_note(note.position, note.size_before, note.overwritten);
  EXPECT_TRUE(undo.noted());
  EXPECT_EQ(host.note_of(kLog), note_text(note));
  undo.wrote(c.created ? kRecord.size() : kTorn.size() - kPrefix.size());
  if (c.theirs) host.append_to_file(kLog, "THEIRS\r\n");
  host.faults = c.faults;

  EXPECT_EQ(undo.put_back(), c.put_back);
  ASSERT_EQ(host.file(kLog).has_value(), c.left.has_value());
  if (!c.left) return;
  EXPECT_EQ(state_of_log(note), *c.left);
  EXPECT_EQ(host.note_of(kLog).has_value(), c.note_kept);
  EXPECT_EQ(undo.noted(), c.note_kept);
  settle_as_the_next_run();
  EXPECT_EQ(state_of_log(note), c.settled);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, OwnRecordPutBackTest,
    ::testing::Values(
        OwnRecordCase{.name = "none", .put_back = true, .left = NoteState::Untouched},
        OwnRecordCase{
            .name = "size_once", .faults = {refusal(Call::Seek, 1)}, .put_back = true, .left = NoteState::Untouched},
        // A record that cannot be taken away is better whole.
        OwnRecordCase{.name = "size_twice",
                      .faults = refusals(Call::Seek, {1, 2}),
                      .left = NoteState::Whole,
                      .settled = NoteState::Whole},
        OwnRecordCase{.name = "cut_twice",
                      .faults = refusals(Call::Cut, {1, 2}),
                      .left = NoteState::Whole,
                      .settled = NoteState::Whole},
        OwnRecordCase{.name = "last_page_back_twice",
                      .faults = refusals(Call::Write, {1, 2}),
                      .left = NoteState::Whole,
                      .settled = NoteState::Whole},
        // The old bytes are back, not known to be on the disk: the note stays.
        OwnRecordCase{.name = "flush_twice",
                      .faults = refusals(Call::Sync, {2, 3}),
                      .left = NoteState::Untouched,
                      .note_kept = true},
        // Not even whole: the note stays for the next run, which mends the log.
        OwnRecordCase{.name = "every_write",
                      .faults = {refusal(Call::Write, kEveryCall), refusal(Call::Cut, kEveryCall)},
                      .left = NoteState::Torn,
                      .note_kept = true},
        OwnRecordCase{.name = "whole_not_flushed",
                      .faults = {refusal(Call::Cut, 1), refusal(Call::Cut, 2), refusal(Call::Sync, kEveryCall)},
                      .left = NoteState::Whole,
                      .note_kept = true,
                      .settled = NoteState::Whole},
        // Somebody else's line after the record: the log is left as it is.
        OwnRecordCase{.name = "another_writer",
                      .left = NoteState::Other,
                      .note_kept = true,
                      .theirs = true,
                      .settled = NoteState::Other},
        // A new log goes, its note with it.
        OwnRecordCase{.name = "created", .put_back = true, .created = true},
        OwnRecordCase{
            .name = "created_removal_once", .faults = {refusal(Call::Remove, 1)}, .put_back = true, .created = true},
        OwnRecordCase{.name = "created_removal_twice",
                      .faults = refusals(Call::Remove, {1, 2}),
                      .left = NoteState::Whole,
                      .created = true,
                      .settled = NoteState::Whole}),
    case_name);

}  // namespace
}  // namespace tolmar::testing
