// Power cuts at every call of a run: the run is made once in this process
// through a table of calls that writes down what it does to the files of
// its directory; then for each call, the states a disk may hold had the
// power been cut there (tests/support/crash_disk.h: an ordered journal, every
// state; a weak disk, seeded samples) are put in the directory, the
// program runs once more on each, and what it leaves is judged. Built once
// with the self-contained run-time and once with the shared module.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/host.h"
#include "host/posix/system_calls.h"
#include "tests/support/crash_disk.h"
#include "tests/support/expected_record.h"
#include "tests/support/log_shapes.h"
#include "tests/support/sweep_run.h"
#include "tests/support/test_support.h"

namespace {

using crash::AtCut;
using crash::DiskState;
using crash::Op;
using crash::OpKind;
using sweep::Exited;
using sweep::LogShape;
using tolmar::host::posix::real_system_calls;
using tolmar::host::posix::system_calls;
using tolmar::testing::expected_record;
using tolmar::testing::record_pattern;
using tolmar::testing::TemporaryDirectory;

namespace fs = std::filesystem;

constexpr const char* kNoteAttribute = "user.tolmar.pending";
constexpr const char* kNoteFilePrefix = ".tolmar-note.";

// --- The table that writes down what a run does ---------------------------------

/// What the disk does with a record's write: take it, refuse it whole as a
/// full disk does, or take it only up to the end of its first page, as a
/// disk does that runs full within the record.
enum class RecordWrite : std::uint8_t { Taken, Refused, ToPageEnd };

/// What the table's functions share during one run.
struct Recording {
  std::vector<Op> ops;
  int calls = 0;
  bool record = false;         ///< write the run's operations down
  bool no_attributes = false;  ///< the file system keeps no extended attributes
  /// What becomes of the record's write (the first write to a regular file
  /// of 40 bytes or more that begins with the blank of a record's number).
  RecordWrite record_write = RecordWrite::Taken;
  bool record_written = false;
  std::string output;
};

Recording recording;

std::optional<struct stat> regular(int fd) {
  struct stat info {};
  if (fd <= 2 || real_system_calls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

void note_op(Op op) {
  if (recording.record) recording.ops.push_back(std::move(op));
}

std::string base_name(const char* path) {
  const std::string text = path;
  return text.substr(text.rfind('/') + 1);
}

tolmar::host::posix::SystemCalls recording_table() {
  tolmar::host::posix::SystemCalls calls = real_system_calls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    ++recording.calls;
    struct stat before {};
    const bool existed = real_system_calls().lstat(path, &before) == 0;
    const int fd = real_system_calls().open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0 && !existed) {
      if (const std::optional<struct stat> info = regular(fd))
        note_op(Op{OpKind::Create, info->st_ino, base_name(path)});
    }
    return fd;
  };
  calls.write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    if (fd == 1) {
      recording.output.append(static_cast<const char*>(bytes), count);
      return static_cast<ssize_t>(count);
    }
    ++recording.calls;
    const std::optional<struct stat> info = regular(fd);
    if (info && count >= 40 && *static_cast<const char*>(bytes) == ' ' && !recording.record_written) {
      recording.record_written = true;
      if (recording.record_write == RecordWrite::Refused) {
        errno = ENOSPC;
        return -1;
      }
      if (recording.record_write == RecordWrite::ToPageEnd) {
        const bool appending = (real_system_calls().fcntl(fd, F_GETFL, 0) & O_APPEND) != 0;
        const auto at =
            static_cast<std::uint64_t>(appending ? info->st_size : real_system_calls().lseek(fd, 0, SEEK_CUR));
        count = std::min<std::size_t>(count, crash::kPage - at % crash::kPage);
      }
    }
    const ssize_t wrote = real_system_calls().write(fd, bytes, count);
    if (info && wrote > 0) {
      const off_t end = real_system_calls().lseek(fd, 0, SEEK_CUR);
      note_op(Op{OpKind::Write,
                 info->st_ino,
                 {},
                 static_cast<std::uint64_t>(end - wrote),
                 std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(wrote))});
    }
    return wrote;
  };
  calls.ftruncate = [](int fd, off_t length) {
    ++recording.calls;
    const int result = real_system_calls().ftruncate(fd, length);
    if (result == 0) {
      if (const std::optional<struct stat> info = regular(fd)) {
        note_op(Op{OpKind::Truncate, info->st_ino, {}, static_cast<std::uint64_t>(length)});
      }
    }
    return result;
  };
  calls.fdatasync = [](int fd) {
    ++recording.calls;
    const int result = real_system_calls().fdatasync(fd);
    if (result == 0) note_op(Op{OpKind::Flush});
    return result;
  };
  calls.fsync = [](int fd) {
    ++recording.calls;
    const int result = real_system_calls().fsync(fd);
    if (result == 0) note_op(Op{OpKind::Flush});
    return result;
  };
  calls.unlink = [](const char* path) {
    ++recording.calls;
    const int result = real_system_calls().unlink(path);
    if (result == 0) note_op(Op{OpKind::Unlink, 0, base_name(path)});
    return result;
  };
  calls.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
    ++recording.calls;
    if (recording.no_attributes) {
      errno = ENOTSUP;
      return -1;
    }
    const int result = real_system_calls().fsetxattr(fd, name, value, size, flags);
    if (result == 0 && std::string_view(name) == kNoteAttribute) {
      if (const std::optional<struct stat> info = regular(fd)) {
        note_op(Op{OpKind::SetNote, info->st_ino, {}, 0, std::string(static_cast<const char*>(value), size)});
      }
    }
    return result;
  };
  calls.fgetxattr = [](int fd, const char* name, void* value, std::size_t size) -> ssize_t {
    ++recording.calls;
    if (recording.no_attributes) {
      errno = ENOTSUP;
      return -1;
    }
    return real_system_calls().fgetxattr(fd, name, value, size);
  };
  calls.fremovexattr = [](int fd, const char* name) {
    ++recording.calls;
    if (recording.no_attributes) {
      errno = ENOTSUP;
      return -1;
    }
    const int result = real_system_calls().fremovexattr(fd, name);
    if (result == 0 && std::string_view(name) == kNoteAttribute) {
      if (const std::optional<struct stat> info = regular(fd)) note_op(Op{OpKind::RemoveNote, info->st_ino});
    }
    return result;
  };
  calls.exit = [](int status) { throw Exited{status}; };
  return calls;
}

struct Ended {
  int status = -1;
  std::string output;
};

/// Runs the program in `directory` through the recording table.
Ended run_recorded(const fs::path& directory, bool record, bool no_attributes,
                   RecordWrite record_write = RecordWrite::Taken) {
  recording = Recording{};
  recording.record = record;
  recording.no_attributes = no_attributes;
  recording.record_write = record_write;
  system_calls() = recording_table();
  Ended ended;
  ended.status = sweep::run_sweeps_command_line<tolmar::host::posix::PosixHost>(directory);
  system_calls() = real_system_calls();
  ended.output = recording.output;
  return ended;
}

// --- The directory as a disk state ------------------------------------------------

DiskState read_directory(const fs::path& directory) {
  DiskState state;
  for (const auto& item : fs::directory_iterator(directory)) {
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    state.names[item.path().filename().string()] = info.st_ino;
    crash::FileState& file = state.files[info.st_ino];
    file.bytes = tolmar::testing::read_file(item.path());
    std::string note(512, '\0');
    const ssize_t length = ::getxattr(item.path().c_str(), kNoteAttribute, note.data(), note.size());
    if (length >= 0) file.note = note.substr(0, static_cast<std::size_t>(length));
  }
  return state;
}

/// Puts `state` in `directory`. The files get new inodes, so a note file
/// beside a log is named by the log's new one.
void write_directory(const fs::path& directory, const DiskState& state) {
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  std::map<std::uint64_t, struct stat> made;
  for (const auto& [name, id] : state.names) {
    if (name.rfind(kNoteFilePrefix, 0) == 0) continue;
    const fs::path path = directory / name;
    tolmar::testing::write_file(path, state.files.at(id).bytes);
    if (const auto& note = state.files.at(id).note)
      ::setxattr(path.c_str(), kNoteAttribute, note->data(), note->size(), 0);
    ::stat(path.c_str(), &made[id]);
  }
  for (const auto& [name, id] : state.names) {
    if (name.rfind(kNoteFilePrefix, 0) != 0) continue;
    // .tolmar-note.DEVICE.INODE
    const std::uint64_t log_id = std::stoull(name.substr(name.rfind('.') + 1));
    std::string new_name = name;
    if (const auto log = made.find(log_id); log != made.end()) {
      new_name = kNoteFilePrefix + std::to_string(log->second.st_dev) + "." + std::to_string(log->second.st_ino);
    }
    tolmar::testing::write_file(directory / new_name, state.files.at(id).bytes);
  }
}

// --- The runs swept -----------------------------------------------------------------

struct CrashCase {
  const char* name;
  const char* shape;  ///< one of the log shapes of the sweeps, or "near_page_end"
  bool note_beside;   ///< the file system keeps no attributes: the note is a file beside the log
  /// Anything but `Taken` fails the run, which puts the log back.
  RecordWrite record_write = RecordWrite::Taken;
};

/// A log that ends 8 bytes before a page boundary: a record crosses it.
const LogShape kNearPageEnd{"near_page_end", std::string(4086, 'A') + "\r\n", std::string(4086, 'A') + "\r\n", 2};

/// A log that ends 12 bytes before a sector boundary inside a page.
const std::string kBeforeASector = std::string(498, 'A') + "\r\n";
const LogShape kNearSectorEnd{"near_sector_end", kBeforeASector, kBeforeASector, 2};
/// A Ctrl-Z tail across a sector boundary, which a record overwrites in
/// place: a disk may keep one of its sectors and not the other.
const std::string kTailAcrossASector = "\x1A"
                                       "OLD TAIL BYTES";
const LogShape kCtrlZAcrossASector{"ctrl_z_across_a_sector", kBeforeASector + kTailAcrossASector, kBeforeASector, 2};
/// The same with a torn record over the tail, which a run left when it was
/// killed at the end of the record's first page.
const LogShape kTornAcrossASector{"torn_across_a_sector",
                                  kBeforeASector + sweep::kTornRecord.substr(0, 4096 - 500),
                                  kBeforeASector,
                                  2,
                                  tolmar::note_text(tolmar::note_for(500, sweep::kTornRecord, 515, kTailAcrossASector)),
                                  kBeforeASector + kTailAcrossASector};

const LogShape& shape_named(std::string_view name) {
  for (const LogShape* own : {&kNearPageEnd, &kNearSectorEnd, &kCtrlZAcrossASector, &kTornAcrossASector}) {
    if (name == own->name) return *own;
  }
  for (const LogShape& shape : sweep::kShapes) {
    if (shape.name == name) return shape;
  }
  throw std::runtime_error("no log shape " + std::string(name));
}

/// The directory as the swept run finds it.
void prepare(const fs::path& directory, const CrashCase& c) {
  const LogShape& shape = shape_named(c.shape);
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  tolmar::testing::write_file(directory / sweep::kSource, tolmar::testing::source_with_tenth("X"));
  if (!shape.old_log) return;
  const fs::path log = directory / sweep::kLog;
  tolmar::testing::write_file(log, *shape.old_log);
  if (!shape.note) return;
  if (!c.note_beside) {
    ::setxattr(log.c_str(), kNoteAttribute, shape.note->data(), shape.note->size(), 0);
    return;
  }
  struct stat info {};
  ::stat(log.c_str(), &info);
  tolmar::testing::write_file(
      directory / (kNoteFilePrefix + std::to_string(info.st_dev) + "." + std::to_string(info.st_ino)), *shape.note);
}

/// The field of the run after the power cut: longer than the swept run's,
/// so that its record never happens to cover exactly what a torn one left.
const std::string kNextField = "THE NEXT RUN'S FIELD";

/// Runs the program once more on the directory as the disk kept it, with
/// its own source field.
Ended run_next(const fs::path& directory, bool no_attributes) {
  tolmar::testing::write_file(directory / sweep::kSource, tolmar::testing::source_with_tenth(kNextField));
  return run_recorded(directory, /*record=*/false, no_attributes);
}

/// What is wrong with what the next run left; empty where nothing is.
std::string judge(const fs::path& directory, const LogShape& shape, const Ended& next, bool reported) {
  std::string wrong;
  const auto add = [&](const std::string& what) { wrong += (wrong.empty() ? "" : "; ") + what; };
  if (next.status != 0 || !next.output.empty()) {
    add("the next run ended with " + std::to_string(next.status) + " \"" + tolmar::testing::visible(next.output) +
        "\"");
  }
  const std::string log_name = shape.old_log ? sweep::kLog : sweep::kCreatedLog;
  const std::vector<std::string> names = tolmar::testing::names_in(directory);
  const std::vector<std::string> expected{log_name, sweep::kSource};
  if (names != expected) {
    std::string listing;
    for (const std::string& name : names) listing += " " + name;
    add("the directory holds" + listing);
  }
  if (!fs::exists(directory / log_name)) return wrong + "; no log";
  if (::getxattr((directory / log_name).c_str(), kNoteAttribute, nullptr, 0) >= 0) add("a note is left on the log");
  const std::string log = tolmar::testing::read_file(directory / log_name);
  const bool kept = log.compare(0, shape.kept.size(), shape.kept) == 0;
  const std::string added = kept ? log.substr(shape.kept.size()) : std::string();
  const bool one = std::regex_match(added, std::regex(record_pattern(shape.number, kNextField)));
  const bool both = std::regex_match(
      added, std::regex(record_pattern(shape.number, "X") + record_pattern(shape.number + 1, kNextField)));
  if (!kept || !(both || (one && !reported))) {
    // Long logs are shown by what follows the bytes kept.
    const bool shown_whole = log.size() <= 200 || !kept;
    add(std::string(reported ? "after a reported record, " : "") + "the log holds \"" +
        (shown_whole ? tolmar::testing::visible(log) : "(the kept bytes) " + tolmar::testing::visible(added)) + "\"");
  }
  return wrong;
}

struct Tally {
  int cuts = 0;
  int ordered = 0;
  int ordered_bad = 0;
  int weak = 0;
  int weak_bad = 0;
  int weak_without_note = 0;  ///< of them, a record's bytes without its note: see `kept_without_note`
  int weak_torn_page = 0;     ///< of them, a page of the record torn at a sector: see `torn_inside_a_page`
  std::vector<std::string> examples;
};

/// Whether the disk kept some of what a run wrote to the log, where the
/// log had been flushed, and none of the note that was to go before it: the
/// note was made first, but a weak disk may keep later writes without
/// earlier ones until a flush. Bytes of a record without its note cannot be
/// told from another writer's, so nothing can mend them; only a flush of
/// each note before its record would keep the order, at the cost of a
/// second flush in every run.
bool kept_without_note(const AtCut& at, const DiskState& state) {
  // A note that the run had taken away again is lost by the run, not by
  // the disk.
  for (const Op& op : at.since) {
    if (op.kind == OpKind::RemoveNote || (op.kind == OpKind::Unlink && op.name.rfind(kNoteFilePrefix, 0) == 0)) {
      return false;
    }
  }
  for (const auto& [name, id] : state.names) {
    if (name.rfind(kNoteFilePrefix, 0) == 0 || state.files.at(id).note) return false;
  }
  for (const auto& [name, id] : state.names) {
    const auto flushed = at.flushed.files.find(id);
    if (name != sweep::kSource && flushed != at.flushed.files.end() &&
        state.files.at(id).bytes != flushed->second.bytes) {
      return true;
    }
  }
  return false;
}

/// Whether the disk kept some sectors of a page that the run appended to
/// the log and not others. The note checks appended bytes page by page (a
/// CRC for each piece; only bytes written in place have one for each
/// sector), so such a page is neither the record's nor unwritten, and is
/// left as it is; a disk with an ordered journal never shows one.
bool torn_inside_a_page(const AtCut& at, const DiskState& state) {
  for (const auto& [name, id] : state.names) {
    if (name == sweep::kSource || name.rfind(kNoteFilePrefix, 0) == 0) continue;
    const auto seen = at.seen.files.find(id);
    if (seen == at.seen.files.end()) continue;
    const std::string& now = state.files.at(id).bytes;
    const std::string& written = seen->second.bytes;
    const auto flushed = at.flushed.files.find(id);
    const std::string before = flushed == at.flushed.files.end() ? std::string() : flushed->second.bytes;
    std::map<std::uint64_t, std::pair<bool, bool>> pages;  // page: (a sector kept, a sector lost)
    for (std::uint64_t at_byte = 0; at_byte < written.size(); at_byte += crash::kSector) {
      const auto sector = [&](const std::string& bytes) {
        return at_byte < bytes.size() ? bytes.substr(at_byte, crash::kSector) : std::string();
      };
      // Sectors wholly in place have pieces of their own.
      if (at_byte + crash::kSector <= before.size() || sector(written) == sector(before)) continue;
      auto& [kept, lost] = pages[at_byte / crash::kPage];
      (sector(now) == sector(written) ? kept : lost) = true;
    }
    for (const auto& [page, kept_and_lost] : pages) {
      if (kept_and_lost.first && kept_and_lost.second) return true;
    }
  }
  return false;
}

/// States of the weak model tried at each cut: 20, or as many as
/// TOLMAR_CRASH_SAMPLES asks (CI's longer part asks for more).
int weak_samples() {
  const char* asked = std::getenv("TOLMAR_CRASH_SAMPLES");
  const int samples = asked != nullptr ? std::atoi(asked) : 0;
  return samples > 20 ? samples : 20;
}

class CrashSweepTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashSweepTest, NoPowerCutLosesAReportedRecordOrLeavesWhatTheNextRunCannotMend) {
  const CrashCase& c = GetParam();
  const LogShape& shape = shape_named(c.shape);
  TemporaryDirectory directory;
  prepare(directory.path(), c);
  const DiskState start = read_directory(directory.path());
  const Ended swept = run_recorded(directory.path(), /*record=*/true, c.note_beside, c.record_write);
  const std::vector<Op> ops = recording.ops;
  const int calls = recording.calls;
  ASSERT_EQ(swept.status == 0, c.record_write == RecordWrite::Taken) << tolmar::testing::visible(swept.output);
  std::size_t last_flush = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == OpKind::Flush) last_flush = i + 1;
  }

  Tally tally;
  std::mt19937 random(20270102);
  const auto try_state = [&](const DiskState& state, bool reported, int& count, int& bad, const char* model,
                             std::size_t cut) {
    write_directory(directory.path(), state);
    const Ended next = run_next(directory.path(), c.note_beside);
    ++count;
    const std::string wrong = judge(directory.path(), shape, next, reported);
    if (wrong.empty()) return;
    ++bad;
    if (&bad == &tally.weak_bad) {
      const AtCut at = crash::at_cut(start, ops, cut);
      if (kept_without_note(at, state)) {
        ++tally.weak_without_note;
        return;
      }
      if (torn_inside_a_page(at, state)) {
        ++tally.weak_torn_page;
        return;
      }
    }
    if (tally.examples.size() < 6) {
      tally.examples.push_back(std::string(model) + " model, cut before operation " + std::to_string(cut) + " of " +
                               std::to_string(ops.size()) + ": " + wrong);
    }
  };
  for (std::size_t cut = 0; cut <= ops.size(); ++cut) {
    ++tally.cuts;
    const AtCut at = crash::at_cut(start, ops, cut);
    const bool reported = swept.status == 0 && cut >= last_flush && last_flush > 0;
    for (const DiskState& state : crash::ordered_states(at))
      try_state(state, reported, tally.ordered, tally.ordered_bad, "ordered", cut);
    for (int sample = 0; sample < weak_samples(); ++sample) {
      try_state(crash::weak_state(at, random), reported, tally.weak, tally.weak_bad, "weak", cut);
    }
  }

  std::cout << "  " << c.name << " (" TOLMAR_FORM_NAME "): " << calls << " calls, " << ops.size()
            << " operations on the disk, " << tally.cuts << " cuts; ordered journal " << tally.ordered << " states, "
            << tally.ordered_bad << " bad; weak disk " << tally.weak << " states, " << tally.weak_bad << " bad ("
            << tally.weak_without_note << " of a record without its note, " << tally.weak_torn_page
            << " of a page torn at a sector)\n";
  for (const std::string& example : tally.examples) std::cout << "    " << example << "\n";
  EXPECT_GT(tally.ordered, 0);
  EXPECT_EQ(tally.ordered_bad, 0) << "see the examples above";
  EXPECT_EQ(tally.weak_bad, tally.weak_without_note + tally.weak_torn_page) << "see the examples above";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CrashSweepTest,
    ::testing::Values(CrashCase{"creation", "no_log", false}, CrashCase{"creation_note_beside", "no_log", true},
                      CrashCase{"append", "records", false}, CrashCase{"append_note_beside", "records", true},
                      CrashCase{"over_ctrl_z", "ctrl_z_then_bytes", false},
                      CrashCase{"over_ctrl_z_note_beside", "ctrl_z_then_bytes", true},
                      CrashCase{"mending", "torn_record", false}, CrashCase{"mending_note_beside", "torn_record", true},
                      CrashCase{"mending_over_ctrl_z", "torn_over_ctrl_z", false},
                      CrashCase{"mending_over_ctrl_z_note_beside", "torn_over_ctrl_z", true},
                      CrashCase{"across_a_page", "near_page_end", false},
                      CrashCase{"across_a_page_note_beside", "near_page_end", true},
                      CrashCase{"across_a_sector", "near_sector_end", false},
                      CrashCase{"across_a_sector_note_beside", "near_sector_end", true},
                      CrashCase{"over_ctrl_z_across_a_sector", "ctrl_z_across_a_sector", false},
                      CrashCase{"over_ctrl_z_across_a_sector_note_beside", "ctrl_z_across_a_sector", true},
                      CrashCase{"mending_across_a_sector", "torn_across_a_sector", false},
                      CrashCase{"mending_across_a_sector_note_beside", "torn_across_a_sector", true},
                      CrashCase{"put_back_of_a_refused_record", "records", false, RecordWrite::Refused},
                      CrashCase{"put_back_of_a_refused_record_note_beside", "records", true, RecordWrite::Refused},
                      CrashCase{"put_back_over_ctrl_z", "ctrl_z_then_bytes", false, RecordWrite::Refused},
                      CrashCase{"put_back_over_ctrl_z_across_a_sector", "ctrl_z_across_a_sector", false,
                                RecordWrite::Refused},
                      CrashCase{"put_back_of_a_first_page", "near_page_end", false, RecordWrite::ToPageEnd},
                      CrashCase{"put_back_of_a_first_page_note_beside", "near_page_end", true, RecordWrite::ToPageEnd}),
    [](const auto& test) { return std::string(test.param.name); });

// --- States made by hand ---------------------------------------------------------

/// A record of the log shapes' kind, numbered `number`.
std::string record_numbered(int number) { return expected_record(number, "X", "01-02-2027", "12:00:00"); }

struct HandMadeCase {
  const char* name;
  const char* shape;
  std::string log;                  ///< empty: the log's name was lost
  std::optional<std::string> note;  ///< on the log
  bool reported = false;            ///< the record in it had been reported written
};

class HandMadeStateTest : public ::testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeStateTest, IsJudgedRightWhateverTheModel) {
  const HandMadeCase& c = GetParam();
  const LogShape& shape = shape_named(c.shape);
  TemporaryDirectory directory;
  DiskState state;
  state.names[sweep::kSource] = 1;
  state.files[1].bytes = tolmar::testing::source_with_tenth("X");
  if (!c.log.empty()) {
    state.names[shape.old_log ? sweep::kLog : sweep::kCreatedLog] = 2;
    state.files[2] = crash::FileState{c.log, c.note};
  }
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "the note beside the log" : "the note on the log");
    DiskState placed = state;
    if (beside && c.note) {
      placed.files[2].note.reset();
      placed.names[std::string(kNoteFilePrefix) + "0.2"] = 3;
      placed.files[3].bytes = *c.note;
    }
    write_directory(directory.path(), placed);
    const Ended next = run_next(directory.path(), beside);
    EXPECT_EQ(judge(directory.path(), shape, next, c.reported), "");
  }
}

const std::string kKept = "A\r\nB\r\nC\r\n";
const std::string kNearPage = std::string(4086, 'A') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    States, HandMadeStateTest,
    ::testing::Values(HandMadeCase{"the_note_and_no_byte_of_the_record", "records", kKept,
                                   tolmar::note_text(tolmar::note_for(9, record_numbered(4), 9, ""))},
                      HandMadeCase{"the_record_whole_and_the_removal_of_its_note_lost", "records",
                                   kKept + record_numbered(4),
                                   tolmar::note_text(tolmar::note_for(9, record_numbered(4), 9, "")), true},
                      HandMadeCase{"a_later_page_of_the_record_and_not_its_first", "near_page_end",
                                   kNearPage + std::string(8, '\0') + record_numbered(2).substr(8),
                                   tolmar::note_text(tolmar::note_for(4088, record_numbered(2), 4088, ""))},
                      HandMadeCase{"the_size_of_the_record_and_none_of_its_bytes", "near_page_end",
                                   kNearPage + std::string(record_numbered(2).size(), '\0'),
                                   tolmar::note_text(tolmar::note_for(4088, record_numbered(2), 4088, ""))},
                      HandMadeCase{"a_created_log_whose_name_was_lost", "no_log", ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
