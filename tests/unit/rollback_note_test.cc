// The roll-back note: its text, its pieces, how a file is judged by it, and
// how runs on the fake host leave it, settle it and put a torn record back.

#include "textfile/rollback_note.h"

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;

using host::DosError;

constexpr const char* kSource = "C:\\WORK\\SRC.TXT";
constexpr const char* kLog = "C:\\WORK\\LOG.TXT";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32cTest, KnownValues) {
  EXPECT_EQ(crc32c(bytes_of("")), 0x00000000U);
  EXPECT_EQ(crc32c(bytes_of("123456789")), 0xE3069283U);  // the check value of CRC-32C
  EXPECT_EQ(crc32c(bytes_of(std::string(32, '\0'))), 0x8A9136AAU);
}

struct PiecesCase {
  const char* name;
  std::uint64_t position;
  std::uint64_t length;
  std::uint64_t size_before;
  std::vector<NotePiece> pieces;
  NoteFormat format = NoteFormat::SectorsInPlace;
};

class NotePiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(NotePiecesTest, OnePieceForEachPageAndSideOfTheSizeBefore) {
  EXPECT_EQ(note_pieces(GetParam().position, GetParam().length, GetParam().size_before, GetParam().format),
            GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Records, NotePiecesTest,
    ::testing::Values(
        PiecesCase{"inside_a_page", 5, 52, 5, {{0, 52}}}, PiecesCase{"ending_on_a_page", 4044, 52, 4044, {{0, 52}}},
        PiecesCase{"across_a_page", 4070, 52, 4070, {{0, 26}, {26, 26}}},
        PiecesCase{"from_a_page", 8192, 52, 8192, {{0, 52}}},
        PiecesCase{"over_three_pages", 4000, 8200, 4000, {{0, 96}, {96, 4096}, {4192, 4008}}},
        PiecesCase{"past_4_gib", (std::uint64_t{1} << 32) - 10, 30, (std::uint64_t{1} << 32) - 10, {{0, 10}, {10, 20}}},
        PiecesCase{"over_old_bytes", 100, 52, 110, {{0, 10}, {10, 42}}},
        PiecesCase{"over_old_bytes_across_a_page", 4090, 52, 4100, {{0, 6}, {6, 4}, {10, 42}}},
        PiecesCase{"inside_old_bytes", 100, 20, 228, {{0, 20}}},
        PiecesCase{"old_bytes_to_a_page", 4000, 200, 4096, {{0, 96}, {96, 104}}},
        // In place, a piece also ends at each sector; format 2
        // cut only at pages.
        PiecesCase{"over_old_bytes_across_a_sector", 500, 56, 515, {{0, 12}, {12, 3}, {15, 41}}},
        PiecesCase{"over_old_bytes_across_a_sector_format_2", 500, 56, 515, {{0, 15}, {15, 41}}, NoteFormat::PagesOnly},
        PiecesCase{"appended_across_a_sector", 500, 56, 500, {{0, 56}}}),
    case_name);

TEST(NoteTextTest, IsOneLineOfFieldsBetweenSingleBlanks) {
  const std::string record = " 5 " + std::string(11, ' ') + "ALPHA BETA    03-07-1994    14:05:09\r\n";
  const RollbackNote plain = note_for(4070, record, 4070, "");
  char crcs[32];
  std::snprintf(crcs, sizeof crcs, "%08x %08x", crc32c(bytes_of(record.substr(0, 26))),
                crc32c(bytes_of(record.substr(26))));
  EXPECT_EQ(note_text(plain), std::string("3 4070 52 4070 - ") + crcs);
  const RollbackNote over = note_for(3, record, 9, std::string("\x1A\x00\xFFZ\r\n", 6));
  EXPECT_EQ(note_text(over).substr(0, 22), "3 3 52 9 1a00ff5a0d0a ");
  EXPECT_EQ(parse_note(note_text(plain)), plain);
  EXPECT_EQ(parse_note(note_text(over)), over);
  // A note of format 2, which an earlier version left, is read as it was
  // written: its pieces are cut at pages alone.
  const std::string format_2 = std::string("2 500 56 515 1a") + std::string(28, 'f') + " 00000000 00000000";
  const std::optional<RollbackNote> earlier = parse_note(format_2);
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(earlier->format, NoteFormat::PagesOnly);
  EXPECT_EQ(note_text(*earlier), format_2);
}

struct UnreadableNoteCase {
  const char* name;
  const char* text;
};

class UnreadableNoteTest : public ::testing::TestWithParam<UnreadableNoteCase> {};

TEST_P(UnreadableNoteTest, IsNoNoteThatARunCouldHaveLeft) { EXPECT_EQ(parse_note(GetParam().text), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableNoteTest,
    ::testing::Values(UnreadableNoteCase{"empty", ""}, UnreadableNoteCase{"format_1", "1 0 5 0 - 00000000"},
                      UnreadableNoteCase{"other_format", "4 0 5 0 - 00000000"},
                      UnreadableNoteCase{"format_3_without_its_sector_pieces", "3 500 56 515 1a"
                                                                               "ffffffffffffffffffffffffffff"
                                                                               " 00000000 00000000"},
                      UnreadableNoteCase{"no_pieces", "2 0 5 0 -"},
                      UnreadableNoteCase{"too_many_pieces", "2 0 5 0 - 00000000 00000000"},
                      UnreadableNoteCase{"two_pieces_short", "2 4090 10 4090 - 00000000"},
                      UnreadableNoteCase{"split_at_the_size_before_short", "2 0 5 1 1a 00000000"},
                      UnreadableNoteCase{"short_crc", "2 0 5 0 - 0000000"},
                      UnreadableNoteCase{"upper_case_crc", "2 0 5 0 - 0000000A"},
                      UnreadableNoteCase{"double_blank", "2  0 5 0 - 00000000"},
                      UnreadableNoteCase{"trailing_blank", "2 0 5 0 - 00000000 "},
                      UnreadableNoteCase{"sign", "2 +0 5 0 - 00000000"},
                      UnreadableNoteCase{"empty_record", "2 0 0 0 - "},
                      UnreadableNoteCase{"past_the_size_before", "2 7 5 6 - 00000000"},
                      UnreadableNoteCase{"past_the_size_before_with_old_bytes", "2 7 5 6 1a 00000000"},
                      UnreadableNoteCase{"old_bytes_too_few", "2 0 5 3 1a 00000000 00000000"},
                      UnreadableNoteCase{"old_bytes_missing", "2 0 5 3 - 00000000 00000000"},
                      UnreadableNoteCase{"old_bytes_for_none", "2 3 5 3 1a 00000000"},
                      UnreadableNoteCase{"old_bytes_fewer_than_the_record_covers", "2 0 2 3 1a0d 00000000"},
                      UnreadableNoteCase{"more_than_128_before_the_end", "2 0 5 129 - 00000000 00000000"},
                      UnreadableNoteCase{"odd_hex", "2 0 5 1 1 00000000 00000000"},
                      UnreadableNoteCase{"huge_length", "2 0 99999999999 0 - 00000000"},
                      UnreadableNoteCase{"huge_number", "2 99999999999999999999999 5 0 - 00000000"}),
    case_name);

TEST(NoteLimitsTest, OldBytesUpTo128BeforeTheSizeBeforeAreARunsOwn) {
  const std::string tail = "\x1A" + std::string(127, 'T');
  const RollbackNote note = note_for(1000, std::string(52, 'R'), 1128, tail);
  EXPECT_EQ(parse_note(note_text(note)), note);
  EXPECT_EQ(parse_note(note_text(note_for(1000, std::string(52, 'R'), 1129, tail + "T"))), std::nullopt);
}

// A file as a record of `length` bytes at `kAt` leaves it, over `old` bytes
// from `kAt` to the size before: the bytes from `kAt` on and the file's size.
constexpr std::uint64_t kAt = 4000;

std::string record_bytes(std::size_t length) {
  std::string record(length, 'R');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('A' + i % 23);
  return record;
}

struct StateCase {
  const char* name;
  std::size_t length;  ///< the record's length
  std::string old;     ///< the old bytes from kAt to the size before
  std::string found;   ///< what the file holds from kAt on, in the case's words
  NoteState state;
};

/// The bytes from kAt on that `words` spell, one letter a run of bytes:
/// "r:N" the record's first N bytes, "o:A-B" the old bytes A to B, "x:N" N
/// bytes of another writer, "r:A-B" the record's bytes A to B, "z:N" N NUL
/// bytes (never written: a hole that a disk left).
std::string spell(const std::string& words, const std::string& record, const std::string& old) {
  std::string bytes;
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t end = std::min(words.find(' ', at), words.size());
    const std::string word = words.substr(at, end - at);
    at = end + 1;
    const char kind = word[0];
    const std::string range = word.substr(2);
    const std::size_t dash = range.find('-');
    const std::size_t from = dash == std::string::npos ? 0 : std::stoul(range.substr(0, dash));
    const std::size_t to = std::stoul(dash == std::string::npos ? range : range.substr(dash + 1));
    if (kind == 'r') bytes += record.substr(from, to - from);
    if (kind == 'o') bytes += old.substr(from, to - from);
    if (kind == 'x') bytes += std::string(to, 'x');
    if (kind == 'z') bytes += std::string(to, '\0');
  }
  return bytes;
}

class JudgeNoteTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(JudgeNoteTest, TellsEachStateFromTheBytes) {
  const StateCase& c = GetParam();
  const std::string record = record_bytes(c.length);
  const RollbackNote note = note_for(kAt, record, kAt + c.old.size(), c.old);
  const std::string found = spell(c.found, record, c.old);
  const std::string seen = found.substr(0, std::min<std::size_t>(found.size(), note.reach()));
  EXPECT_EQ(judge_note(note, kAt + found.size(), bytes_of(seen)), c.state);
}

// A record of three pieces (96, 4096 and 4008 bytes) at the end of the file;
// one of 200 over 120 old bytes (pieces of 96, then 24 below the size before,
// then 80 past it); one of 20 inside 120 old bytes.
const std::string kOld120 = "\x1A" + std::string(119, 'T');

INSTANTIATE_TEST_SUITE_P(
    Files, JudgeNoteTest,
    ::testing::Values(StateCase{"appended_untouched", 8200, "", "", NoteState::Untouched},
                      StateCase{"appended_whole", 8200, "", "r:8200", NoteState::Whole},
                      StateCase{"appended_whole_and_more_after", 8200, "", "r:8200 x:8", NoteState::Whole},
                      StateCase{"appended_first_piece", 8200, "", "r:96", NoteState::Torn},
                      StateCase{"appended_first_two_pieces", 8200, "", "r:4192", NoteState::Torn},
                      StateCase{"appended_torn_then_another_writer", 8200, "", "r:4192 x:8", NoteState::Other},
                      StateCase{"appended_inside_a_piece", 8200, "", "r:100", NoteState::Other},
                      StateCase{"appended_another_writer_only", 8200, "", "x:8", NoteState::Other},
                      // A disk that lost its power may keep a later page of the record and
                      // not an earlier one, or the size and none of the bytes.
                      StateCase{"appended_later_piece_only", 8200, "", "z:96 r:96-4192", NoteState::Torn},
                      StateCase{"appended_hole_between_pieces", 8200, "", "r:96 z:4096 r:4192-8200", NoteState::Torn},
                      StateCase{"appended_size_without_bytes", 8200, "", "z:100", NoteState::Torn},
                      StateCase{"appended_nul_past_the_record", 8200, "", "z:8208", NoteState::Other},
                      StateCase{"appended_nul_then_another_writer", 8200, "", "z:96 x:8", NoteState::Other},
                      StateCase{"appended_a_page_of_another_writer", 8200, "", "r:96 x:4096", NoteState::Other},
                      StateCase{"over_old_untouched", 200, kOld120, "o:0-120", NoteState::Untouched},
                      StateCase{"over_old_whole", 200, kOld120, "r:200", NoteState::Whole},
                      StateCase{"over_old_first_piece", 200, kOld120, "r:96 o:96-120", NoteState::HalfMended},
                      StateCase{"over_old_below_the_size_before", 200, kOld120, "r:120", NoteState::HalfMended},
                      StateCase{"over_old_cut_back", 200, kOld120, "r:96 o:96-120", NoteState::HalfMended},
                      StateCase{"over_old_last_page_back", 200, kOld120, "r:96 o:96-120", NoteState::HalfMended},
                      StateCase{"over_old_all_back", 200, kOld120, "o:0-120", NoteState::Untouched},
                      // A later piece back in place before an earlier one, or past the size
                      // before without the pieces below it.
                      StateCase{"over_old_later_piece_only", 200, kOld120, "o:0-96 r:96-120", NoteState::HalfMended},
                      StateCase{"over_old_piece_past_the_size_before_only", 200, kOld120, "o:0-120 r:120-200",
                                NoteState::Torn},
                      StateCase{"over_old_grown", 200, kOld120, "r:120 x:8", NoteState::Other},
                      StateCase{"over_old_another_record", 200, kOld120, "x:120", NoteState::Other},
                      StateCase{"over_old_cut_short", 200, kOld120, "r:96", NoteState::Other},
                      StateCase{"inside_old_untouched", 20, kOld120, "o:0-120", NoteState::Untouched},
                      StateCase{"inside_old_whole", 20, kOld120, "r:20 o:20-120", NoteState::Whole},
                      // Another run's record over the same Ctrl-Z, with the old tail after it:
                      // a stale note, copied back with the file's attributes.
                      StateCase{"inside_old_another_record_there", 20, kOld120, "x:20 o:20-120", NoteState::Other},
                      StateCase{"inside_old_tail_changed", 20, kOld120, "o:0-60 x:60", NoteState::Other}),
    case_name);

TEST(JudgeNoteTest, ANoteOfARecordPastTheFileIsOther) {
  const RollbackNote note = note_for(kAt, record_bytes(52), kAt, "");
  EXPECT_EQ(judge_note(note, kAt - 1, {}), NoteState::Other);
}

TEST(WriteBacksTest, GoPageByPageTheLastPageFirst) {
  const std::string old(100, 'o');
  const std::vector<WriteBack> backs = write_backs(4050, old);
  ASSERT_EQ(backs.size(), 2U);
  EXPECT_EQ(backs[0].position, 4096U);
  EXPECT_EQ(backs[0].bytes.size(), 54U);
  EXPECT_EQ(backs[1].position, 4050U);
  EXPECT_EQ(backs[1].bytes.size(), 46U);
  EXPECT_TRUE(write_backs(4050, "").empty());
  ASSERT_EQ(write_backs(10, "abc").size(), 1U);
}

// --- Runs on the fake host --------------------------------------------------------

/// A record as the program writes it on the fake host, for a field of
/// letters; the column count that places the fill wraps at 256.
std::string record_of(int number, const std::string& field = "X") {
  std::string item = " " + std::to_string(number) + " ";
  item += blanks(14 - item.size()) + field;
  item += blanks(14 - item.size() % 256 % 14);
  return item + "03-07-1994    14:05:09\r\n";
}

class NoteRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.command_tail = "SRC.TXT LOG.TXT";
    host.add_file(kSource, source_with_tenth("X"));
  }

  /// The log as a run that died in the middle of `record`, written at the
  /// end of `old`, leaves it: the first `there` bytes down, and its note.
  void torn(const std::string& old, const std::string& record, std::size_t there) {
    host.add_file(kLog, old + record.substr(0, there));
    host.set_note_of(kLog, note_text(note_for(old.size(), record, old.size(), "")));
  }

  std::ptrdiff_t position_of(const std::string& prefix) const {
    return std::find_if(host.calls.begin(), host.calls.end(),
                        [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }) -
           host.calls.begin();
  }

  FakeHost host;
};

TEST_F(NoteRunTest, TheNoteIsLeftBeforeTheRecordGoesDownAndTakenAwayOnceItIsOnTheDisk) {
  const std::string old = record_of(1) + record_of(2);
  host.add_file(kLog, old);
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old + record_of(3));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
  const std::ptrdiff_t set = position_of("set note");
  const std::ptrdiff_t append = position_of("append");
  const std::ptrdiff_t sync = position_of("sync C:");
  const std::ptrdiff_t removed = position_of("remove note");
  EXPECT_LT(set, append);
  EXPECT_LT(append, sync);
  EXPECT_LT(sync, removed);
  EXPECT_LT(removed, static_cast<std::ptrdiff_t>(host.calls.size()));
}

// A disk may keep bytes written in place before a note that is not on it
// yet; appended bytes it keeps only after the note, which an ordered
// journal writes first.
TEST_F(NoteRunTest, ANoteIsFlushedBeforeARecordOverACtrlZAndOnlyThen) {
  host.add_file(kLog, record_of(1));
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(position_of("sync note"), static_cast<std::ptrdiff_t>(host.calls.size())) << "no note flush to append";

  host.add_file(kLog, record_of(1) + "\x1A");
  host.calls.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
  EXPECT_LT(position_of("set note"), position_of("sync note"));
  EXPECT_LT(position_of("sync note"), position_of("write"));
}

TEST_F(NoteRunTest, ARefusedFlushOfTheNoteLeavesTheLogAsItWas) {
  const std::string old = record_of(1) + "\x1A";
  host.add_file(kLog, old);
  host.faults = {
      Fault{.call = Call::SyncNote, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  EXPECT_NE(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old);
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

TEST_F(NoteRunTest, APutBackOverACtrlZWhereEveryFlushIsRefusedStillPutsTheOldBytesBack) {
  const std::string old = record_of(1) + std::string("\x1A"
                                                     "TAIL");
  host.add_file(kLog, old);
  host.faults = {Fault{.call = Call::Sync, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  EXPECT_NE(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old);
  // Not on the disk for sure: the note stays, and the next run finds the
  // log untouched.
  EXPECT_NE(host.note_of(kLog), std::nullopt);
  host.faults.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

TEST_F(NoteRunTest, AMendingFlushesItsCutBeforeTheOldBytesGoBack) {
  // A disk may keep bytes written back in place before the cut that makes
  // the file end where they do.
  const std::string old = std::string("A\r\nB\r\n\x1A", 7) + std::string(100, 'T');
  const std::string dead = record_of(3, std::string(5000, 'D'));
  host.add_file(kLog, old.substr(0, 6) + dead.substr(0, 4090));
  host.set_note_of(kLog, note_text(note_for(6, dead, old.size(), old.substr(6))));
  EXPECT_EQ(run_program(host), 0);
  const std::ptrdiff_t cut = position_of("cut");
  ASSERT_LT(cut, static_cast<std::ptrdiff_t>(host.calls.size()));
  const auto after_cut = [&](const std::string& prefix) {
    return std::find_if(host.calls.begin() + cut, host.calls.end(),
                        [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }) -
           host.calls.begin();
  };
  EXPECT_LT(after_cut("sync C:"), after_cut("write 101"));
}

TEST_F(NoteRunTest, ANoteDescribesTheRecordWhereItGoes) {
  // Stopped right after the record went down, the note is still there.
  host.add_file(kLog, std::string("OLD\r\n\x1A"
                                  "TAIL",
                                  10));
  host.faults = {Fault{.call = Call::RemoveNote,
                       .occurrence = kEveryCall,
                       .path = "LOG.TXT",
                       .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 0);
  const std::string record = record_of(2);
  EXPECT_EQ(host.note_of(kLog), note_text(note_for(5, record, 10,
                                                   std::string("\x1A"
                                                               "TAIL",
                                                               5))));
  // The next run finds the record whole, keeps it and takes the note away.
  host.faults.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), "OLD\r\n" + record + record_of(3));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

TEST_F(NoteRunTest, ANoteOverALongerCtrlZTailHoldsTheWholeTail) {
  // The note must be one that the next run takes for its own.
  const std::string tail = "\x1A" + std::string(100, 't');
  host.add_file(kLog, "OLD\r\n" + tail);
  host.faults = {Fault{.call = Call::RemoveNote,
                       .occurrence = kEveryCall,
                       .path = "LOG.TXT",
                       .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 0);
  const std::optional<std::string> note = host.note_of(kLog);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(*note, note_text(note_for(5, record_of(2), 5 + tail.size(), tail)));
  EXPECT_TRUE(parse_note(*note).has_value());
}

TEST_F(NoteRunTest, ANewLogGetsItsNoteToo) {
  host.faults = {Fault{.call = Call::RemoveNote,
                       .occurrence = kEveryCall,
                       .path = "LOG.TXT",
                       .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.note_of(kLog), note_text(note_for(0, record_of(1), 0, "")));
}

struct TornCase {
  const char* name;
  std::string old;
  std::size_t there;  ///< bytes of the dead run's record that went down
  int number;         ///< the number that both records take
};

class TornRecordTest : public NoteRunTest, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornRecordTest, IsPutBackAndTheNewRecordTakesItsNumber) {
  const TornCase& c = GetParam();
  const std::string dead = record_of(c.number, std::string(5000, 'D'));
  torn(c.old, dead, c.there);
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.file(kLog), c.old + record_of(c.number));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Logs, TornRecordTest,
                         ::testing::Values(TornCase{"nothing_down", record_of(1) + record_of(2), 0, 3},
                                           TornCase{"first_piece", record_of(1) + record_of(2), 4096 - 104, 3},
                                           TornCase{"new_log", "", 4096, 1},
                                           TornCase{"new_log_nothing_down", "", 0, 1}),
                         case_name);

TEST_F(NoteRunTest, ATornRecordOverACtrlZGetsTheOldBytesBack) {
  const std::string old = std::string("A\r\nB\r\n\x1A", 7) + std::string(100, 'T');
  const std::string dead = record_of(3, std::string(5000, 'D'));
  std::string log = old.substr(0, 6) + dead.substr(0, 4090);  // up to the page's end
  host.add_file(kLog, log);
  host.set_note_of(kLog, note_text(note_for(6, dead, old.size(), old.substr(6))));
  EXPECT_EQ(run_program(host), 0);
  // The count ends at the Ctrl-Z once more, and the record takes its place.
  EXPECT_EQ(host.file(kLog), "A\r\nB\r\n" + record_of(3) + std::string(101 - 52, 'T'));
}

TEST_F(NoteRunTest, ATornRecordWithSomebodyElsesBytesAfterItIsLeftAsItIs) {
  const std::string old = record_of(1);
  const std::string dead = record_of(2, std::string(5000, 'D'));
  torn(old, dead, 4096 - old.size());
  const std::string theirs = "THEIRS\r\n";
  host.add_file(kLog, *host.file(kLog) + theirs);
  host.set_note_of(kLog, note_text(note_for(old.size(), dead, old.size(), "")));
  const std::string found = *host.file(kLog);
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog)->substr(0, found.size()), found);
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

TEST_F(NoteRunTest, ANoteThatIsNotOursIsTakenAwayAndTheLogKept) {
  host.add_file(kLog, record_of(1));
  host.set_note_of(kLog, "something else");
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

struct UnsettledCase {
  const char* name;
  Fault fault;
  int status;
  std::string output;
  bool cut = false;  ///< the torn record was cut away before the refusal
};

class UnsettledNoteTest : public NoteRunTest, public ::testing::WithParamInterface<UnsettledCase> {};

TEST_P(UnsettledNoteTest, ATornRecordThatCannotBePutBackIsNeitherCountedNorWrittenAfter) {
  const std::string old = record_of(1);
  const std::string dead = record_of(2, std::string(5000, 'D'));
  torn(old, dead, 4096 - old.size());
  const std::string found = *host.file(kLog);
  const std::optional<std::string> note = host.note_of(kLog);
  host.faults = {GetParam().fault};
  EXPECT_EQ(run_program(host), GetParam().status);
  EXPECT_EQ(host.output, GetParam().output);
  EXPECT_EQ(host.file(kLog), GetParam().cut ? old : found);
  EXPECT_EQ(host.note_of(kLog), note);
  EXPECT_EQ(host.open_handles(), 0);
  // Once the file can be put back, the next run does it.
  host.faults.clear();
  host.output.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old + record_of(2));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UnsettledNoteTest,
    ::testing::Values(UnsettledCase{"no_second_handle",
                                    Fault{.call = Call::Reopen,
                                          .occurrence = kEveryCall,
                                          .status = host::refused(DosError::AccessDenied)},
                                    75, report("Path/File access error", "0F2C:0119")},
                      UnsettledCase{"cut_refused",
                                    Fault{.call = Call::Cut,
                                          .occurrence = kEveryCall,
                                          .status = host::refused(DosError::InsufficientDiskSpace)},
                                    61, report("Disk full", "0F2C:0119")},
                      UnsettledCase{"flush_refused",
                                    Fault{.call = Call::Sync,
                                          .occurrence = kEveryCall,
                                          .status = host::device_failed(host::DeviceError::Other, true)},
                                    57, report("Device I/O error", "0F2C:0119"), /*cut=*/true},
                      UnsettledCase{"unreadable",
                                    Fault{.call = Call::Read,
                                          .occurrence = kEveryCall,
                                          .path = "LOG.TXT",
                                          .status = host::refused(DosError::AccessDenied)},
                                    75, report("Path/File access error", "0F2C:0119")}),
    case_name);

TEST_F(NoteRunTest, ARefusedNoteLetsTheRecordGoDownWithoutOne) {
  host.add_file(kLog, record_of(1));
  host.faults = {
      Fault{.call = Call::SetNote, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
  EXPECT_EQ(position_of("remove note"), static_cast<std::ptrdiff_t>(host.calls.size()));
}

TEST_F(NoteRunTest, ANoteThatCannotBeReadKeepsTheLogFromBeingCounted) {
  // It may tell of a torn record, which a count would glue the new one to.
  torn(record_of(1), record_of(2, std::string(5000, 'D')), 4096 - 52);
  const std::string found = *host.file(kLog);
  host.faults = {Fault{
      .call = Call::ReadNote, .occurrence = kEveryCall, .status = host::device_failed(host::DeviceError::Other, true)}};
  EXPECT_EQ(run_program(host), 57);
  EXPECT_EQ(host.output, report("Device I/O error", "0F2C:0119"));
  EXPECT_EQ(host.file(kLog), found);
}

// A short write whose clean-up is refused too: the run cannot take its
// record back, so it makes it whole, and the log stays countable.
TEST_F(NoteRunTest, ARecordThatCannotBeTakenBackIsMadeWhole) {
  const std::string old = record_of(1);
  host.add_file(kLog, old);
  host.faults = {
      Fault{.call = Call::Append, .occurrence = 1, .path = "LOG.TXT", .short_count = 26},
      Fault{.call = Call::Cut, .occurrence = 1, .path = "LOG.TXT", .status = host::refused(DosError::AccessDenied)},
      Fault{.call = Call::Cut, .occurrence = 2, .path = "LOG.TXT", .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 61);
  EXPECT_EQ(host.output, report("Disk full", "0F2C:01A6"));
  EXPECT_EQ(host.file(kLog), old + record_of(2));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
  host.faults.clear();
  host.output.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old + record_of(2) + record_of(3));
}

// A record that went down, whose flush and every flush after are refused:
// the record is cut away again, and the log is left as the run found it.
TEST_F(NoteRunTest, ARecordWhoseFlushIsRefusedIsCutAwayAndNotWrittenAgain) {
  const std::string old = record_of(1);
  host.add_file(kLog, old);
  host.faults = {Fault{.call = Call::Sync, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.output, report("Path/File access error", "0F2C:01A6"));
  EXPECT_EQ(host.file(kLog), old);
  // Cut away but not flushed: the note stays for the next run.
  EXPECT_TRUE(host.note_of(kLog).has_value());
  host.faults.clear();
  host.output.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old + record_of(2));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

// Where nothing can be written any more, the note stays, and the next run
// that can write puts the torn record back.
TEST_F(NoteRunTest, ATornRecordThatNoWriteCanMendIsPutBackByTheNextRun) {
  const std::string old = std::string(4000, 'O') + "\r\n";
  host.add_file(kLog, old);
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file(kSource, source_with_tenth(std::string(500, 'F')));
  const auto refused_on_log = [](Call call) {
    return Fault{
        .call = call, .occurrence = kEveryCall, .path = "LOG.TXT", .status = host::refused(DosError::AccessDenied)};
  };
  host.faults = {Fault{.call = Call::Append, .occurrence = 1, .path = "LOG.TXT", .short_count = 4096 - old.size()},
                 refused_on_log(Call::Write), refused_on_log(Call::Cut)};
  EXPECT_EQ(run_program(host), 61);
  EXPECT_EQ(host.file(kLog)->size(), 4096U);
  EXPECT_TRUE(host.note_of(kLog).has_value());
  host.faults.clear();
  host.output.clear();
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), old + record_of(2, std::string(500, 'F')));
}

// --- A log with a note, in each state a run or its mending can leave ------------

/// Five records, then a Ctrl-Z and 40 bytes after it; a run that died in a
/// record of 9,040 bytes written over them.
const std::string kFiveRecords = record_of(1) + record_of(2) + record_of(3) + record_of(4) + record_of(5);
const std::string kTail = "\x1A" + std::string(40, 't');
const std::string kDead = std::string(9038, 'D') + "\r\n";
const std::uint64_t kSizeBefore = kFiveRecords.size() + kTail.size();

struct NotedStateCase {
  const char* name;
  std::string log;       ///< what the file holds
  std::string expected;  ///< the log after one run
};

class NotedStateTest : public NoteRunTest, public ::testing::WithParamInterface<NotedStateCase> {};

TEST_P(NotedStateTest, OneRunSettlesTheNoteAndNumbersItsRecordRight) {
  host.add_file(kLog, GetParam().log);
  host.set_note_of(kLog, note_text(note_for(kFiveRecords.size(), kDead, kSizeBefore, kTail)));
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.file(kLog), GetParam().expected);
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    States, NotedStateTest,
    ::testing::Values(
        // The record over the Ctrl-Z takes number 6 once the old bytes are back.
        NotedStateCase{"untouched", kFiveRecords + kTail, kFiveRecords + record_of(6)},
        NotedStateCase{"torn_after_a_page", kFiveRecords + kDead.substr(0, 4096 - kFiveRecords.size()),
                       kFiveRecords + record_of(6)},
        NotedStateCase{"torn_after_two_pages", kFiveRecords + kDead.substr(0, 8192 - kFiveRecords.size()),
                       kFiveRecords + record_of(6)},
        NotedStateCase{"cut_back", kFiveRecords + kDead.substr(0, kTail.size()), kFiveRecords + record_of(6)},
        NotedStateCase{"whole", kFiveRecords + kDead, kFiveRecords + kDead + record_of(7)},
        // Somebody else's bytes: the file is left as it is, and counted.
        NotedStateCase{"torn_then_another_writer",
                       kFiveRecords + kDead.substr(0, 4096 - kFiveRecords.size()) + "THEIRS\r\n",
                       kFiveRecords + kDead.substr(0, 4096 - kFiveRecords.size()) + "THEIRS\r\n" + record_of(7)},
        NotedStateCase{"another_record_over_the_ctrl_z", kFiveRecords + record_of(6, "BRAVO"),
                       kFiveRecords + record_of(6, "BRAVO") + record_of(7)}),
    case_name);

TEST_F(NoteRunTest, AStoppedMendingIsFinishedAndNeverRenumbersTheLog) {
  host.add_file(kLog, kFiveRecords + kDead.substr(0, 4096 - kFiveRecords.size()));
  host.set_note_of(kLog, note_text(note_for(kFiveRecords.size(), kDead, kSizeBefore, kTail)));
  // The cut goes down; the write back of the old bytes is refused, and
  // refused again.
  const Fault refused_write{
      .call = Call::Write, .path = "LOG.TXT", .status = host::refused(DosError::InsufficientDiskSpace)};
  host.faults = {refused_write, refused_write};
  host.faults[0].occurrence = 1;
  host.faults[1].occurrence = 2;
  EXPECT_EQ(run_program(host), 61);
  EXPECT_EQ(host.output, report("Disk full", "0F2C:0119"));
  EXPECT_EQ(host.file(kLog), kFiveRecords + kDead.substr(0, kTail.size()));
  EXPECT_TRUE(host.note_of(kLog).has_value());
  host.faults.clear();
  for (int number = 6; number <= 8; ++number) {
    host.output.clear();
    EXPECT_EQ(run_program(host), 0);
  }
  EXPECT_EQ(host.file(kLog), kFiveRecords + record_of(6) + record_of(7) + record_of(8));
}

TEST_F(NoteRunTest, AMendingLeavesALineAddedMeanwhileByAWriterThatTakesNoLock) {
  const std::string torn = kFiveRecords + kDead.substr(0, 4096 - kFiveRecords.size());
  host.add_file(kLog, torn);
  host.set_note_of(kLog, note_text(note_for(kFiveRecords.size(), kDead, kSizeBefore, kTail)));
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call.rfind("reopen ", 0) == 0) fake.append_to_file(kLog, "THEIRS\r\n");
  };
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), torn + "THEIRS\r\n" + record_of(7));
  EXPECT_EQ(host.note_of(kLog), std::nullopt);
}

TEST_F(NoteRunTest, ANoteThatNoRunCouldHaveLeftChangesNothing) {
  const std::string log = record_of(1) + record_of(2) + record_of(3);
  const std::string over_record_two = note_text(note_for(52, record_of(9), 104, std::string(52, 'X')));
  for (const std::string& note : {over_record_two, std::string("2 52 52 156 - 00000000"),
                                  "1 " + note_text(note_for(52, std::string(52, 'X'), 52, "")).substr(2)}) {
    host.add_file(kLog, log);
    host.set_note_of(kLog, note);
    EXPECT_EQ(run_program(host), 0) << note;
    EXPECT_EQ(host.file(kLog), log + record_of(4)) << note;
    EXPECT_EQ(host.note_of(kLog), std::nullopt) << note;
  }
}

// --- The file counted is the file appended to ----------------------------------------

TEST_F(NoteRunTest, ALogRemovedWhileTheRunWaitedForItsLockIsNotCounted) {
  // Its creator failed and removed it: the run makes the log anew. What the
  // creator left in the file (here a field too long to count) is never read.
  const std::string left = std::string(40'000, 'X');
  host.add_file(kLog, left);
  host.before_request = [left](FakeHost& fake, const std::string& call) {
    if (call == "lock C:\\WORK\\LOG.TXT" && fake.file(kLog) == left) fake.remove_file(kLog);
  };
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.output, "");
  EXPECT_EQ(host.file(kLog), record_of(1));
}

TEST_F(NoteRunTest, ALogReplacedBeforeTheAppendOpeningIsCountedAgain) {
  // A new run made the log anew, with its record, while this one counted
  // three fields in the old one.
  host.add_file(kLog, "A\r\nB\r\nC\r\n");
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "open C:\\WORK\\LOG.TXT 2" && fake.file(kLog) == "A\r\nB\r\nC\r\n") {
      fake.remove_file(kLog);
      fake.add_file(kLog, record_of(1));
    }
  };
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
}

TEST_F(NoteRunTest, ALogRemovedBeforeTheAppendOpeningIsMadeAnewFromOne) {
  host.add_file(kLog, record_of(1) + record_of(2) + record_of(3));
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "open C:\\WORK\\LOG.TXT 2") fake.remove_file(kLog);
  };
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1));
}

TEST_F(NoteRunTest, ALogThatKeepsChangingEndsTheWaitAsARefusedShare) {
  host.add_file(kLog, "0123456789");
  host.lock_turns_left = 2;
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "open C:\\WORK\\LOG.TXT 2") {
      fake.remove_file(kLog);
      fake.add_file(kLog, "0123456789");
    }
  };
  EXPECT_EQ(run_program(host), 70);
  EXPECT_EQ(host.output, report("Permission denied", "0F2C:0152"));
  EXPECT_EQ(host.file(kLog), "0123456789");
  EXPECT_EQ(host.open_handles(), 0);
}

TEST_F(NoteRunTest, ALogDeletedBeforeItsFlushEndedIsARefusedFlush) {
  host.add_file(kLog, record_of(1));
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "sync C:\\WORK\\LOG.TXT") fake.remove_file(kLog);
  };
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.output, report("Path/File access error", "0F2C:01A6"));
  EXPECT_EQ(host.file(kLog), std::nullopt);
}

TEST_F(NoteRunTest, ACreatorWhoseLockCameAfterAnotherRunsRecordAppendsAfterIt) {
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "lock C:\\WORK\\LOG.TXT" && fake.file(kLog) == "") fake.append_to_file(kLog, record_of(1));
  };
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file(kLog), record_of(1) + record_of(2));
}

TEST_F(NoteRunTest, AFailedCreatorKeepsANewLogThatAnotherRunWroteTo) {
  host.faults = {Fault{.call = Call::Sync, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call == "sync C:\\WORK\\LOG.TXT" && fake.file(kLog) == record_of(1)) fake.append_to_file(kLog, "THEIRS\r\n");
  };
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.file(kLog), record_of(1) + "THEIRS\r\n");
}

TEST_F(NoteRunTest, APutBackKeepsALineAddedBeforeTheRecordWent) {
  // The writer that takes no lock came between the search for the end and
  // the record: the record went after its line, and only the record goes.
  host.add_file(kLog, record_of(1));
  host.faults = {Fault{.call = Call::Sync, .occurrence = kEveryCall, .status = host::refused(DosError::AccessDenied)}};
  host.before_request = [](FakeHost& fake, const std::string& call) {
    if (call.rfind("append ", 0) == 0) fake.append_to_file(kLog, "THEIRS\r\n");
  };
  EXPECT_EQ(run_program(host), 75);
  EXPECT_EQ(host.file(kLog), record_of(1) + "THEIRS\r\n");
}

}  // namespace
}  // namespace tolmar::testing
