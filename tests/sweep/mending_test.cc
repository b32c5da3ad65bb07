// The mending of a record that a run tore: a run killed at any of its calls
// while it mends, stale notes that a backup brings back with the file's
// attributes, notes kept beside a log where its file system keeps no
// attributes, and notes of every shape. Whatever the note says, a whole
// record stays as it is, the log stays numbered without a gap or a repeat,
// and no note outlives the run after it.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/tracer.h"
#include "textfile/rollback_note.h"

namespace {

using namespace e2e;

using tolmar::testing::PrintTo;
using tolmar::testing::visible;

constexpr std::size_t kPage = 4096;
constexpr const char* kNoteAttribute = "user.tolmar.pending";

// --- Records as the program writes them -----------------------------------------

/// The record of `field` numbered `number`, of the date and the time of
/// the records that the tests lay down themselves.
std::string record_of(int number, std::string_view field) {
  return expected_record(number, field, "12-23-2026", "03:03:07");
}

/// A log of `count` records of `field`, numbered from 1.
std::string records(int count, std::string_view field = "ALPHA") {
  std::string log;
  for (int number = 1; number <= count; ++number) log += record_of(number, field);
  return log;
}

/// A field of `letter`s whose record, numbered `number`, is `length` bytes.
std::string field_for_record(int number, std::size_t length, char letter) {
  for (std::size_t field = length - 24 - 28; field < length; ++field) {
    if (record_of(number, std::string(field, letter)).size() == length) return std::string(field, letter);
  }
  return {};
}

/// Whether `bytes` are a date and a time as a record holds them.
bool is_date_and_time(std::string_view bytes) {
  static constexpr std::string_view kShape = "00-00-0000    00:00:00";
  if (bytes.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = bytes[i] >= '0' && bytes[i] <= '9';
    if (kShape[i] == '0' ? !digit : bytes[i] != kShape[i]) return false;
  }
  return true;
}

/// `bytes` with the digits of every date and time made the same: two logs
/// that runs made at other moments then compare equal.
std::string masked(std::string bytes) {
  for (std::size_t at = 0; at + 22 <= bytes.size(); ++at) {
    if (bytes[at + 2] != '-' || !is_date_and_time(std::string_view(bytes).substr(at, 22))) continue;
    for (std::size_t i = at; i < at + 22; ++i) {
      if (bytes[i] != ' ' && bytes[i] != '-' && bytes[i] != ':') bytes[i] = '#';
    }
    at += 21;
  }
  return bytes;
}

/// The whole records at the start of a log: where they end, and their
/// numbers. Only records of `fields` count.
struct WholeRecords {
  std::size_t end = 0;
  std::vector<int> numbers;
  std::string last_field;
};

WholeRecords whole_records(std::string_view log, const std::vector<std::string_view>& fields) {
  WholeRecords found;
  while (found.end < log.size()) {
    const std::size_t line_end = log.find("\r\n", found.end);
    if (line_end == std::string_view::npos) break;
    const std::string_view line = log.substr(found.end, line_end + 2 - found.end);
    const std::size_t digits_end = line.find_first_not_of("0123456789", 1);
    if (line[0] != ' ' || digits_end == 1 || digits_end == std::string_view::npos || digits_end > 8) break;
    const int number = std::stoi(std::string(line.substr(1, digits_end - 1)));
    bool whole = false;
    for (const std::string_view field : fields) {
      if (is_record_of(line, number, field)) {
        whole = true;
        found.last_field = field;
        break;
      }
    }
    if (!whole) break;
    found.numbers.push_back(number);
    found.end += line.size();
  }
  return found;
}

bool numbered_from_one(const std::vector<int>& numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != static_cast<int>(i) + 1) return false;
  }
  return true;
}

std::string numbers_of(const std::vector<int>& numbers) {
  std::string shown;
  for (const int number : numbers) shown += (shown.empty() ? "" : " ") + std::to_string(number);
  return shown;
}

/// Five records, the Ctrl-Z and the bytes after it that a record replaces,
/// and a record of 9,040 bytes that runs tear after its first page.
const std::string kOldRecords = records(5);
const std::string kTail = "\x1A" + std::string(40, 't');
const std::string kLongField = field_for_record(6, 9040, 'L');
const std::string kTornRecord = record_of(6, kLongField);
const std::size_t kFirstPage = kPage - kOldRecords.size();

// --- Notes, on the log or beside it -----------------------------------------------

/// The file beside `log` that holds its note where the file system keeps no
/// attributes.
fs::path beside_note(const fs::path& log) {
  struct stat info {};
  if (::stat(log.c_str(), &info) != 0) return {};
  return log.parent_path() / (".tolmar-note." + std::to_string(info.st_dev) + "." + std::to_string(info.st_ino));
}

/// Whether the file system of `directory` keeps extended attributes of
/// the user's.
bool keeps_attributes(const fs::path& directory) {
  const fs::path probe = directory / ".attribute-probe";
  write_file(probe, "");
  const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

/// The note of `log`, on it or beside it.
std::optional<std::string> note_on(const fs::path& log) {
  std::string note(8192, '\0');
  const ssize_t length = ::getxattr(log.c_str(), kNoteAttribute, note.data(), note.size());
  if (length >= 0) return note.substr(0, static_cast<std::size_t>(length));
  const fs::path beside = beside_note(log);
  if (!beside.empty() && fs::exists(beside)) return read_file(beside);
  return std::nullopt;
}

/// Lays `text` on `log` as a run leaves its note: as an attribute, or
/// beside it where the file system keeps none.
void lay_note(const fs::path& log, const std::string& text) {
  if (::setxattr(log.c_str(), kNoteAttribute, text.data(), text.size(), 0) == 0) return;
  write_file(beside_note(log), text);
}

/// Whether any note is left in `directory`: on `log`, or any file of notes.
bool any_note(const fs::path& directory, const fs::path& log) {
  if (::getxattr(log.c_str(), kNoteAttribute, nullptr, 0) >= 0) return true;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().string().rfind(".tolmar-note.", 0) == 0) return true;
  }
  return false;
}

// --- A file system that keeps no attributes ---------------------------------------

/// A ramfs of the test's own in `parent`, mounted in a mount namespace of
/// the test's own where it can have one; `reason` says why there is none.
class Ramfs {
 public:
  explicit Ramfs(const fs::path& parent) : path_(parent / "ramfs") {
    if (!running_as_root()) {
      reason_ = "only root mounts a ramfs";
      return;
    }
    fs::create_directory(path_);
    // Mounts made in a namespace of our own go with the test's process.
    static const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)own_namespace;
    if (::mount("ramfs", path_.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
      reason_ = std::string("no ramfs can be mounted here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (keeps_attributes(path_)) reason_ = "ramfs keeps extended attributes here";
  }
  ~Ramfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Ramfs(const Ramfs&) = delete;
  Ramfs& operator=(const Ramfs&) = delete;

  const fs::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string reason_;
};

/// Where a test's log lives.
struct Storage {
  const char* name;
  bool ramfs;
};

const Storage kStorages[] = {{"own_directory", false}, {"ramfs", true}};

/// The files that a test's runs read, beside the log.
const std::vector<std::string> kSweepFiles{"log.txt", "long.txt", "next.txt"};

/// Lays the sources of a record of the long field and of a short one.
void lay_sources(const fs::path& directory) {
  write_file(directory / "long.txt", source_with_tenth(kLongField));
  write_file(directory / "next.txt", source_with_tenth("NEXT"));
}

/// A run of `program` killed after the first page of its record of the
/// long field, over the log `old` in `directory`: the log it leaves, and
/// its note.
struct Torn {
  Traced traced = Traced::NoWrite;
  std::string log;
  std::optional<std::string> note;
};

Torn tear(const std::string& program, const fs::path& directory, const std::string& old) {
  const fs::path log = directory / "log.txt";
  write_file(log, old);
  Torn torn;
  torn.traced = kill_in_write(program, {"long.txt", "log.txt"}, directory, log, KillInWrite{.only = kFirstPage});
  torn.log = read_file(log);
  torn.note = note_on(log);
  return torn;
}

// --- Killed at each call of a mending -----------------------------------------------

/// A torn record as the next run finds it.
struct TornState {
  const char* name;
  std::string old_log;  ///< the log before the torn record went down
  bool cut_back;        ///< a mending cut it back to its size before and was stopped there
};

const TornState kTornStates[] = {
    {"torn_at_the_end", kOldRecords, false},
    {"torn_over_ctrl_z", kOldRecords + kTail, false},
    {"half_mended", kOldRecords + kTail, true},
};

using MendingSweepTest = EveryFormTest<std::tuple<TornState, Storage>>;

TEST_P(MendingSweepTest, ARunKilledAtAnyCallLeavesALogThatTheNextRunNumbersRight) {
  const Form& form = std::get<0>(GetParam());
  const TornState& state = std::get<0>(std::get<1>(GetParam()));
  const Storage& storage = std::get<1>(std::get<1>(GetParam()));
  if (!kCanTrace) GTEST_SKIP() << "no tracer for this processor";
  std::optional<Ramfs> ramfs;
  fs::path directory = directory_;
  if (storage.ramfs) {
    ramfs.emplace(directory_);
    if (!ramfs->reason().empty()) GTEST_SKIP() << ramfs->reason();
    directory = ramfs->path();
  }
  const fs::path log = directory / "log.txt";
  lay_sources(directory);

  Torn torn = tear(form.program, directory, state.old_log);
  if (torn.traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
  ASSERT_EQ(torn.traced, Traced::Killed);
  ASSERT_EQ(torn.log, kOldRecords + kTornRecord.substr(0, kFirstPage)) << visible(torn.log);
  ASSERT_TRUE(torn.note) << "the torn record has no note";
  if (state.cut_back) torn.log.resize(state.old_log.size());
  const auto lay = [&] {
    write_file(log, torn.log);
    lay_note(log, *torn.note);
  };

  // A run that is let go shows how many calls a run makes.
  lay();
  const KilledAtCall unkilled = kill_at_call(form.program, {"long.txt", "log.txt"}, directory, INT_MAX);
  ASSERT_EQ(unkilled.how, AtCall::Ended);
  ASSERT_GT(unkilled.calls, 0);

  // What the killed run left, told by its bytes and whether a note is there.
  const std::string cut_back = kOldRecords + kTornRecord.substr(0, state.old_log.size() - kOldRecords.size());
  const auto left_as = [&](const std::string& left, bool noted) -> std::string {
    if (left == torn.log) return noted ? "as found" : "as found without its note";
    if (left == state.old_log) return noted ? "put back with the note" : "put back";
    if (left == cut_back) return noted ? "cut back" : "cut back without its note";
    const WholeRecords whole = whole_records(left, {"ALPHA", kLongField});
    if (whole.end != left.size() || whole.numbers.size() != 6) return "otherwise";
    return noted ? "with its record and note" : "with its record";
  };
  std::map<std::string, int> lefts;
  int tried = 0;
  int bad = 0;
  for (int nth = 1; nth <= unkilled.calls + 1; ++nth) {
    lay();
    const KilledAtCall killed = kill_at_call(form.program, {"long.txt", "log.txt"}, directory, nth);
    ASSERT_NE(killed.how, AtCall::CannotTrace);
    ++tried;
    const std::string left = read_file(log);
    ++lefts[left_as(left, note_on(log).has_value())];

    const Outcome next = run(form.program, {"next.txt", "log.txt"}, directory);
    const std::string after = read_file(log);
    const WholeRecords kept = whole_records(left, {"ALPHA", kLongField});
    const WholeRecords found = whole_records(after, {"ALPHA", kLongField, "NEXT"});
    const bool right = next.status == 0 && next.output.empty() && found.end == after.size() &&
                       numbered_from_one(found.numbers) && found.numbers.size() == kept.numbers.size() + 1 &&
                       found.last_field == "NEXT" && kept.end >= kOldRecords.size() &&
                       after.compare(0, kept.end, left, 0, kept.end) == 0;
    const bool noted = any_note(directory, log);
    const bool stray = names_in(directory) != kSweepFiles;
    if (right && !noted && !stray) continue;
    if (++bad <= 5) {
      ADD_FAILURE() << "killed at call " << nth << " of " << unkilled.calls << " (system call " << killed.number
                    << "), it left " << left.size() << " bytes (" << left_as(left, note_on(log).has_value())
                    << "); the next run ended with " << next.status << " " << visible(next.output) << " and left "
                    << after.size() << " bytes, records " << numbers_of(found.numbers) << " ending at " << found.end
                    << (noted ? ", a note" : "") << (stray ? ", other files" : "") << ": "
                    << visible(after.substr(std::min(after.size(), kOldRecords.size())), 160);
    }
  }
  std::cout << form.name << ", " << state.name << " on " << storage.name << ": a run makes " << unkilled.calls
            << " calls; " << tried << " kill points tried; the killed runs left the log";
  for (const auto& [how, count] : lefts) std::cout << " " << how << " x" << count << ";";
  std::cout << " " << bad << " logs ended bad\n";
  EXPECT_EQ(bad, 0);
  // The kills met the mending's own steps, not only what comes before and
  // after them.
  EXPECT_GT(lefts["put back with the note"] + lefts["put back"], 0);
}

INSTANTIATE_TEST_SUITE_P(Kills, MendingSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Combine(::testing::ValuesIn(kTornStates),
                                                               ::testing::ValuesIn(kStorages))),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::get<0>(std::get<1>(test.param)).name + "_" +
                                  std::get<1>(std::get<1>(test.param)).name;
                         });

// --- Stale notes that come back with the file's attributes ------------------------

/// What a command left, and all it said.
struct ToolRun {
  int status = -1;
  std::string output;
};

/// Where `name` is found on the PATH; empty where it is not.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const fs::path candidate = fs::path(directory.empty() ? "." : directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

/// Runs `command` in `directory`, standard output and error together.
ToolRun run_tool(std::vector<std::string> command, const fs::path& directory) {
  int out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv = argv_of(command);
  const std::string where = directory.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun result;
  result.output = read_all(out[0]);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// A way to keep a log's attributes and bring them back. "{backup}" in a
/// command stands for the directory of the backup; the commands run in the
/// log's directory.
struct RestoreCase {
  const char* name;
  std::vector<std::string> save;
  std::vector<std::string> restore;
  const char* saved_output = nullptr;  ///< the backup file that the saving command's output goes to
  const char* option = nullptr;        ///< an option that the restoring tool must know
};

const RestoreCase kRestores[] = {
    {"cp_attributes_only",
     {"cp", "--preserve=xattr", "log.txt", "{backup}/log.txt"},
     {"cp", "--attributes-only", "--preserve=xattr", "{backup}/log.txt", "log.txt"},
     nullptr,
     "--attributes-only"},
    {"setfattr_restore",
     {"getfattr", "--dump", "-e", "hex", "log.txt"},
     {"setfattr", "--restore={backup}/dump"},
     "dump"},
    {"cp_archive", {"cp", "-a", "log.txt", "{backup}/log.txt"}, {"cp", "-a", "{backup}/log.txt", "log.txt"}},
    {"rsync_xattrs",
     {"cp", "--preserve=xattr", "log.txt", "{backup}/log.txt"},
     {"rsync", "-X", "{backup}/log.txt", "log.txt"},
     nullptr,
     "--xattrs"},
    {"tar_xattrs",
     {"tar", "--xattrs", "-cf", "{backup}/log.tar", "log.txt"},
     {"tar", "--xattrs", "-xf", "{backup}/log.tar"},
     nullptr,
     "--xattrs"},
};

std::vector<std::string> with_backup(std::vector<std::string> command, const fs::path& backup) {
  for (std::string& word : command) {
    const std::size_t at = word.find("{backup}");
    if (at != std::string::npos) word.replace(at, 8, backup.string());
  }
  return command;
}

/// Whose note is brought back: that of a run killed at its record's write,
/// or one that the test lays as such a run leaves it.
struct NoteOrigin {
  const char* name;
  bool laid;
};

using StaleNoteTest = EveryFormTest<std::tuple<RestoreCase, NoteOrigin>>;

TEST_P(StaleNoteTest, ANoteBroughtBackWithTheFilesAttributesChangesNoRecord) {
  const Form& form = std::get<0>(GetParam());
  const RestoreCase& c = std::get<0>(std::get<1>(GetParam()));
  const NoteOrigin& origin = std::get<1>(std::get<1>(GetParam()));
  for (const std::vector<std::string>* command : {&c.save, &c.restore}) {
    if (on_path(command->front()).empty()) GTEST_SKIP() << command->front() << " is not installed";
  }
  if (c.option != nullptr &&
      run_tool({c.restore.front(), "--help"}, directory_).output.find(c.option) == std::string::npos) {
    GTEST_SKIP() << c.restore.front() << " has no " << c.option;
  }
  if (!keeps_attributes(directory_)) GTEST_SKIP() << "the temporary directory's file system keeps no attributes";
  const TemporaryDirectory backup;
  const fs::path log = at("log.txt");
  // The Ctrl-Z and the bytes after it are longer than a record, which
  // leaves the last of them where they were.
  const std::string old_log = records(3) + "\x1A" + std::string(100, 't');
  for (const char* field : {"ALPHA", "BRAVO", "CHARLIE"}) {
    write_file(at(std::string(field) + ".txt"), source_with_tenth(field));
  }
  write_file(log, old_log);

  // A run that dies at its record's write leaves its note, and the log as
  // it was.
  if (!origin.laid) {
    const Traced traced =
        kill_in_write(form.program, {"ALPHA.txt", "log.txt"}, directory_, log, KillInWrite{.only = 0});
    if (traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
    ASSERT_EQ(traced, Traced::Killed);
  } else {
    const std::size_t at_ctrl_z = records(3).size();
    lay_note(log, tolmar::note_text(
                      tolmar::note_for(at_ctrl_z, record_of(4, "ALPHA"), old_log.size(), old_log.substr(at_ctrl_z))));
  }
  const std::optional<std::string> note = note_on(log);
  ASSERT_TRUE(note);
  ASSERT_EQ(read_file(log), old_log);
  // The note is one that the next run can act on.
  const std::optional<tolmar::RollbackNote> parsed = tolmar::parse_note(*note);
  EXPECT_TRUE(parsed) << *note;
  if (parsed) {
    EXPECT_EQ(parsed->position, records(3).size());
    EXPECT_EQ(parsed->size_before, old_log.size());
    EXPECT_EQ(parsed->overwritten, old_log.substr(records(3).size()));
  }

  const ToolRun saved = run_tool(with_backup(c.save, backup.path()), directory_);
  ASSERT_EQ(saved.status, 0) << saved.output;
  if (c.saved_output != nullptr) write_file(backup.path() / c.saved_output, saved.output);

  const Outcome bravo = run(form.program, {"BRAVO.txt", "log.txt"}, directory_);
  ASSERT_EQ(bravo.output, "");
  const std::string with_bravo = read_file(log);
  ASSERT_EQ(with_bravo.substr(0, records(3).size()), records(3));
  ASSERT_TRUE(whole_records(with_bravo, {"ALPHA", "BRAVO"}).numbers.size() == 4) << visible(with_bravo);
  ASSERT_FALSE(any_note(directory_, log));

  const ToolRun restored = run_tool(with_backup(c.restore, backup.path()), directory_);
  ASSERT_EQ(restored.status, 0) << restored.output;
  ASSERT_EQ(note_on(log), note) << "the attributes came back without the note";
  const std::string before = read_file(log);
  ASSERT_TRUE(before == with_bravo || before == old_log) << visible(before);

  const Outcome charlie = run(form.program, {"CHARLIE.txt", "log.txt"}, directory_);
  EXPECT_EQ(charlie.output, "");
  EXPECT_EQ(charlie.status, 0);
  const std::string after = read_file(log);
  // As if there had been no note: the run on a copy without it shows how.
  const TemporaryDirectory copy;
  write_file(copy.path() / "log.txt", before);
  write_file(copy.path() / "CHARLIE.txt", source_with_tenth("CHARLIE"));
  ASSERT_EQ(run(form.program, {"CHARLIE.txt", "log.txt"}, copy.path()).output, "");
  EXPECT_EQ(masked(after), masked(read_file(copy.path() / "log.txt"))) << visible(after, 400);
  if (before == with_bravo) {
    EXPECT_EQ(after.substr(0, with_bravo.size()), with_bravo) << "the BRAVO record changed";
  }
  const WholeRecords numbered = whole_records(after, {"ALPHA", "BRAVO", "CHARLIE"});
  EXPECT_TRUE(numbered_from_one(numbered.numbers)) << numbers_of(numbered.numbers);
  std::cout << c.name << ", " << origin.name << ": the log was "
            << (before == with_bravo ? "left with the BRAVO record" : "brought back whole")
            << "; after the next run it holds " << after.size() << " bytes, whole records from its start "
            << numbers_of(numbered.numbers) << "\n";
  EXPECT_FALSE(any_note(directory_, log)) << "the note stays";
  EXPECT_EQ(names_in(directory_), (std::vector<std::string>{"ALPHA.txt", "BRAVO.txt", "CHARLIE.txt", "log.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Restores, StaleNoteTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Combine(::testing::ValuesIn(kRestores),
                                                               ::testing::Values(NoteOrigin{"of_a_killed_run", false},
                                                                                 NoteOrigin{"laid", true}))),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::get<0>(std::get<1>(test.param)).name + "_" +
                                  std::get<1>(std::get<1>(test.param)).name;
                         });

// --- A record shorter than the bytes from the Ctrl-Z on ----------------------------

using ShortRecordTest = FormTest;

TEST_P(ShortRecordTest, ARecordTornOverALongerCtrlZTailIsMended) {
  // The Ctrl-Z 26 bytes short of a page and 100 bytes after it: the record
  // lies across the page's end, and leaves the last bytes where they were.
  if (!kCanTrace) GTEST_SKIP() << "no tracer for this processor";
  const std::string lines = records(78) + std::string(12, '-') + "\r\n";
  const std::string old_log = lines + "\x1A" + std::string(100, 't');
  write_file(at("src.txt"), source_with_tenth("X"));
  write_file(at("log.txt"), old_log);
  const Traced traced = kill_in_write(GetParam().program, {"src.txt", "log.txt"}, directory_, at("log.txt"),
                                      KillInWrite{.only = kPage - lines.size()});
  if (traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
  ASSERT_EQ(traced, Traced::Killed);
  const std::string torn = read_file(at("log.txt"));
  ASSERT_EQ(torn.size(), old_log.size());
  ASSERT_EQ(torn.substr(0, lines.size() + 3), lines + " 80") << "the record went elsewhere";
  const std::optional<std::string> note = note_on(at("log.txt"));
  ASSERT_TRUE(note);
  const std::optional<tolmar::RollbackNote> parsed = tolmar::parse_note(*note);
  EXPECT_TRUE(parsed) << "a note that no run can act on: " << *note;

  const Outcome next = tolmar({"src.txt", "log.txt"});
  EXPECT_EQ(next.output, "");
  // The log as a run leaves the old one.
  const TemporaryDirectory copy;
  write_file(copy.path() / "src.txt", source_with_tenth("X"));
  write_file(copy.path() / "log.txt", old_log);
  ASSERT_EQ(run(GetParam().program, {"src.txt", "log.txt"}, copy.path()).output, "");
  const std::string after = read_file(at("log.txt"));
  const std::string expected = read_file(copy.path() / "log.txt");
  ASSERT_EQ(after.substr(0, lines.size()), lines);
  EXPECT_EQ(visible(masked(after.substr(lines.size()))), visible(masked(expected.substr(lines.size()))))
      << "what follows the old lines";
  EXPECT_FALSE(any_note(directory_, at("log.txt")));
}

INSTANTIATE_TEST_SUITE_P(Forms, ShortRecordTest, ::testing::ValuesIn(kForms), tolmar::testing::case_name);

// --- A file system that keeps no attributes ---------------------------------------

struct BesideCase {
  const char* name;
  std::string old_log;
};

using NoteBesideTest = EveryFormTest<BesideCase>;

TEST_P(NoteBesideTest, ATornRecordsNoteBesideTheLogIsMendedAndGoes) {
  const auto& [form, c] = GetParam();
  if (!kCanTrace) GTEST_SKIP() << "no tracer for this processor";
  const Ramfs ramfs(directory_);
  if (!ramfs.reason().empty()) GTEST_SKIP() << ramfs.reason();
  const fs::path& directory = ramfs.path();
  const fs::path log = directory / "log.txt";
  lay_sources(directory);

  const Torn torn = tear(form.program, directory, c.old_log);
  if (torn.traced == Traced::CannotTrace) GTEST_SKIP() << "this system does not let a test trace a run";
  ASSERT_EQ(torn.traced, Traced::Killed);
  EXPECT_EQ(torn.log, kOldRecords + kTornRecord.substr(0, kFirstPage));
  EXPECT_LT(::getxattr(log.c_str(), kNoteAttribute, nullptr, 0), 0);
  const fs::path beside = beside_note(log);
  ASSERT_TRUE(fs::exists(beside)) << "no note beside the torn log";
  std::vector<std::string> with_note{beside.filename().string()};
  with_note.insert(with_note.end(), kSweepFiles.begin(), kSweepFiles.end());
  EXPECT_EQ(names_in(directory), with_note);
  const std::optional<tolmar::RollbackNote> note = tolmar::parse_note(read_file(beside));
  ASSERT_TRUE(note) << visible(read_file(beside));
  EXPECT_EQ(note->position, kOldRecords.size());
  EXPECT_EQ(note->size_before, c.old_log.size());
  EXPECT_EQ(note->length, kTornRecord.size());

  const Outcome next = run(form.program, {"next.txt", "log.txt"}, directory);
  EXPECT_EQ(next.output, "");
  const std::string after = read_file(log);
  EXPECT_EQ(masked(after), masked(kOldRecords + record_of(6, "NEXT"))) << visible(after, 400);
  EXPECT_EQ(names_in(directory), kSweepFiles);
}

INSTANTIATE_TEST_SUITE_P(Ramfs, NoteBesideTest,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(BesideCase{"appended", kOldRecords},
                                                              BesideCase{"over_ctrl_z", kOldRecords + kTail})),
                         form_and_case);

// --- Notes of every shape ------------------------------------------------------------

/// A log that fuzzed notes are laid on: whole records, and the beginning of
/// a torn one where `torn` gives its note.
struct FuzzLog {
  const char* name;
  std::string bytes;
  std::size_t whole;  ///< the bytes of whole records at its start
  std::optional<tolmar::RollbackNote> torn;
};

std::vector<FuzzLog> fuzz_logs() {
  const std::size_t at = kOldRecords.size();
  return {
      {"records", kOldRecords, at},
      {"records_across_a_page", records(80), records(80).size()},
      {"ctrl_z_tail", kOldRecords + kTail, at},
      {"torn", kOldRecords + kTornRecord.substr(0, kFirstPage), at, tolmar::note_for(at, kTornRecord, at, "")},
      {"torn_over_ctrl_z", kOldRecords + kTornRecord.substr(0, kFirstPage), at,
       tolmar::note_for(at, kTornRecord, at + kTail.size(), kTail)},
      {"half_mended", kOldRecords + kTornRecord.substr(0, kTail.size()), at,
       tolmar::note_for(at, kTornRecord, at + kTail.size(), kTail)},
  };
}

/// How a fuzzed note came about.
enum class Made : std::uint8_t { Random, AsARunLeavesIt, OneFieldChanged };

struct FuzzNote {
  std::size_t log = 0;
  std::string text;
  Made made = Made::Random;
  bool of_the_torn_record = false;
  /// The log as the note says it was before its record, where it can be
  /// acted on: a mending brings that back.
  std::optional<std::string> claimed_before;
};

class NoteMaker {
 public:
  NoteMaker(const std::vector<FuzzLog>& logs, std::uint32_t seed) : logs_(logs), random_(seed) {}

  FuzzNote next() {
    FuzzNote made;
    made.log = below(logs_.size());
    const FuzzLog& log = logs_[made.log];
    const std::uint64_t kind = below(3);
    if (kind == 0) {
      made.text = random_note(log);
      return made;
    }
    // A note that fits the log's real bytes; the torn record's more often
    // where there is one.
    tolmar::RollbackNote note;
    if (log.torn && below(2) == 0) {
      note = *log.torn;
      made.of_the_torn_record = true;
    } else {
      note = fitting_note(log);
    }
    made.made = kind == 1 ? Made::AsARunLeavesIt : Made::OneFieldChanged;
    made.text = kind == 1 ? tolmar::note_text(note) : changed(note);
    if (made.of_the_torn_record) {
      if (const std::optional<tolmar::RollbackNote> read = tolmar::parse_note(made.text)) {
        if (read->position <= log.bytes.size()) {
          made.claimed_before = log.bytes.substr(0, read->position) + read->overwritten;
        }
      }
    }
    return made;
  }

 private:
  std::uint64_t below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
  }

  std::string random_bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(below(256));
    return bytes;
  }

  std::string random_field() {
    if (below(8) == 0) return std::string(1000 + below(9000), static_cast<char>('A' + below(26)));
    std::string field;
    for (std::uint64_t i = 0, length = 1 + below(13); i < length; ++i) field += static_cast<char>('A' + below(26));
    return field;
  }

  /// Offsets and lengths near the log's, hex and CRCs at random.
  std::string random_note(const FuzzLog& log) {
    const std::uint64_t size = log.bytes.size();
    const std::uint64_t position = below(4) == 0 ? size - std::min<std::uint64_t>(size, below(130)) : below(size + 300);
    const std::uint64_t length = below(3) == 0 ? 1 + below(60) : below(8) == 0 ? 1 + below(1 << 20) : 1 + below(20000);
    const std::uint64_t size_before = below(3) == 0 ? std::max(size, position) : position + below(130);
    std::string overwritten;
    if (size_before > position) {
      const std::uint64_t count = size_before - position;
      overwritten = below(3) == 0 && position + count <= size ? log.bytes.substr(position, count) : random_bytes(count);
      if (below(2) == 0) overwritten[0] = '\x1A';
    }
    tolmar::RollbackNote note{position, length, size_before, overwritten, {}};
    std::size_t crcs = tolmar::note_pieces(position, length, size_before).size();
    if (below(10) == 0) crcs = crcs + below(3) - 1;
    for (std::size_t i = 0; i < crcs; ++i) note.crcs.push_back(static_cast<std::uint32_t>(below(1ULL << 32)));
    std::string text = tolmar::note_text(note);
    if (below(20) == 0) text[0] = static_cast<char>('0' + below(10));
    return text;
  }

  /// A note that a run could have left for the log as it is: of a whole
  /// record in it, of its last record over a Ctrl-Z and bytes after it, or
  /// of a record that has not gone down yet.
  tolmar::RollbackNote fitting_note(const FuzzLog& log) {
    const int count = static_cast<int>(log.whole / 52);
    switch (below(3)) {
      case 0: {
        const int number = 1 + static_cast<int>(below(static_cast<std::uint64_t>(count)));
        const std::size_t at = static_cast<std::size_t>(number - 1) * 52;
        return tolmar::note_for(at, log.bytes.substr(at, 52), at, "");
      }
      case 1: {
        const std::size_t at = log.whole - 52;
        const std::size_t old = 1 + below(52);
        return tolmar::note_for(at, log.bytes.substr(at, 52), at + old, "\x1A" + random_bytes(old - 1));
      }
      default: {
        const std::string record = record_of(count + 1, random_field());
        if (log.bytes.size() - log.whole == kTail.size() && !log.torn) {
          return tolmar::note_for(log.whole, record, log.bytes.size(), kTail);
        }
        return tolmar::note_for(log.bytes.size(), record, log.bytes.size(), "");
      }
    }
  }

  /// The note's text with one thing about it changed.
  std::string changed(tolmar::RollbackNote note) {
    const auto nudged = [&](std::uint64_t value) -> std::uint64_t {
      switch (below(6)) {
        case 0: return value + 1;
        case 1: return value - std::min<std::uint64_t>(value, 1);
        case 2: return value + kPage;
        case 3: return value - std::min<std::uint64_t>(value, 52);
        case 4: return below(value * 2 + 2);
        default: return 0;
      }
    };
    switch (below(12)) {
      case 0: note.position = nudged(note.position); break;
      case 1: note.length = nudged(note.length); break;
      case 2: note.size_before = nudged(note.size_before); break;
      case 3:
        if (!note.overwritten.empty()) {
          note.overwritten[below(note.overwritten.size())] ^= static_cast<char>(1 << below(8));
        } else {
          note.overwritten = "\x1A";
        }
        break;
      case 4:
        if (!note.overwritten.empty()) note.overwritten.pop_back();
        break;
      case 5: note.overwritten += random_bytes(1 + below(3)); break;
      case 6:
        if (!note.crcs.empty()) note.crcs[below(note.crcs.size())] ^= 1U << below(32);
        break;
      case 7:
        if (below(2) == 0 && !note.crcs.empty()) {
          note.crcs.pop_back();
        } else {
          note.crcs.push_back(static_cast<std::uint32_t>(below(1ULL << 32)));
        }
        break;
      default: {
        // The text itself: its format, its blanks, its case, its end.
        std::string text = tolmar::note_text(note);
        const std::size_t at = below(text.size());
        switch (below(7)) {
          case 0: text[0] = below(2) == 0 ? '1' : '3'; break;
          case 1: text.insert(text.find(' ', at) == std::string::npos ? text.size() : text.find(' ', at), " "); break;
          case 2: text += below(2) == 0 ? " " : "\n"; break;
          case 3: text.insert(0, below(2) == 0 ? " " : "0"); break;
          case 4: text.resize(at); break;
          case 5:
            for (char& each : text) each = static_cast<char>(std::toupper(static_cast<unsigned char>(each)));
            break;
          default: text[at] = static_cast<char>(below(256)); break;
        }
        return text;
      }
    }
    return tolmar::note_text(note);
  }

  const std::vector<FuzzLog>& logs_;
  std::mt19937_64 random_;
};

using NoteFuzzTest = FormTest;

TEST_P(NoteFuzzTest, NoNoteChangesAWholeRecordOrOutlivesTheNextRun) {
  constexpr int kNotes = 3000;
  constexpr std::uint32_t kSeed = 20'270'102;
  constexpr int kWorkers = 4;
  const std::string program = GetParam().program;
  const std::vector<FuzzLog> logs = fuzz_logs();
  NoteMaker maker(logs, kSeed);
  std::vector<FuzzNote> notes;
  for (int i = 0; i < kNotes; ++i) notes.push_back(maker.next());

  // Each log as a run leaves it where it finds no note, or a note it cannot
  // act on: the same log and one record after it.
  std::mutex guarded;
  std::map<std::string, std::string> runs_without_note;
  const auto without_note = [&](const std::string& log) {
    {
      const std::lock_guard<std::mutex> hold(guarded);
      const auto found = runs_without_note.find(log);
      if (found != runs_without_note.end()) return found->second;
    }
    const TemporaryDirectory scratch;
    write_file(scratch.path() / "fuzz.txt", source_with_tenth("FUZZ"));
    write_file(scratch.path() / "log.txt", log);
    const Outcome result = run(program, {"fuzz.txt", "log.txt"}, scratch.path());
    const std::string after = result.output.empty() ? masked(read_file(scratch.path() / "log.txt")) : "failed";
    const std::lock_guard<std::mutex> hold(guarded);
    return runs_without_note.emplace(log, after).first->second;
  };

  int as_if_no_note = 0;
  int mended = 0;
  int mended_as_left = 0;
  std::vector<std::string> failures;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const TemporaryDirectory own;
    const fs::path log = own.path() / "log.txt";
    write_file(own.path() / "fuzz.txt", source_with_tenth("FUZZ"));
    for (std::size_t index = next++; index < notes.size(); index = next++) {
      const FuzzNote& note = notes[index];
      const FuzzLog& old = logs[note.log];
      write_file(log, old.bytes);
      lay_note(log, note.text);
      const Outcome result = run(program, {"fuzz.txt", "log.txt"}, own.path());
      const std::string after = masked(read_file(log));
      const bool kept = after == without_note(old.bytes);
      const bool mended_here = !kept && note.claimed_before && after == without_note(*note.claimed_before);
      std::string wrong;
      if (result.status != 0 || !result.output.empty()) wrong = "the run failed: " + visible(result.output);
      if (!kept && !mended_here) wrong += " the log is neither as after a run without the note nor mended";
      if (note.made == Made::AsARunLeavesIt && note.of_the_torn_record && !mended_here) wrong += " not mended";
      if (after.compare(0, old.whole, masked(old.bytes), 0, old.whole) != 0) wrong += " a whole record changed";
      if (any_note(own.path(), log)) wrong += " the note stays";
      if (names_in(own.path()) != std::vector<std::string>{"fuzz.txt", "log.txt"}) wrong += " other files";
      const std::lock_guard<std::mutex> hold(guarded);
      as_if_no_note += kept;
      mended += mended_here;
      mended_as_left += mended_here && note.made == Made::AsARunLeavesIt;
      if (!wrong.empty()) {
        failures.push_back("note " + std::to_string(index) + " on " + old.name + " [" + visible(note.text, 120) + "]:" +
                           wrong + "; the log: " + visible(after.substr(std::min(after.size(), old.whole)), 160));
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  int by_kind[3] = {};
  for (const FuzzNote& note : notes) ++by_kind[static_cast<int>(note.made)];
  std::cout << GetParam().name << ": " << kNotes << " notes (seed " << kSeed << ") on " << logs.size() << " logs, "
            << by_kind[0] << " at random, " << by_kind[1] << " as a run leaves them, " << by_kind[2]
            << " with one thing changed: " << as_if_no_note << " left the log as a run without a note would, " << mended
            << " mended a torn record first (" << mended_as_left << " of them by its own note as left); "
            << failures.size() << " bad\n";
  EXPECT_EQ(failures.size(), 0U);
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) ADD_FAILURE() << failures[i];
}

INSTANTIATE_TEST_SUITE_P(Forms, NoteFuzzTest, ::testing::ValuesIn(kForms), tolmar::testing::case_name);

}  // namespace
