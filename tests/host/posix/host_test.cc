/*
 * Runs PosixHost against real files, pipes, locks, signals and a pseudo-terminal, and checks both
 * the MS-DOS answer and what is left on the system afterwards. Most tests share a fixture with a
 * working directory, a host on it and a TextFiles on that host; they either go through TextFiles
 * or call the host directly with shaped paths. Where the system cannot be made to fail on demand,
 * a test replaces entries in the table that system_calls() returns. That table is shared by the
 * whole process, so an object in the test puts the real calls back when its scope ends.
 */
#include "host/posix/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "failures/failure.h"
#include "host/dos_names.h"
#include "host/lock_wait.h"
#include "host/posix/errors.h"
#include "host/posix/names.h"
#include "host/posix/system_calls.h"
#include "host/read_ahead.h"
#include "tests/support/failure_of.h"
#include "tests/support/posix_calls.h"
#include "tests/support/test_support.h"
#include "textfile/path.h"
#include "textfile/text_file.h"

namespace tolmar::host::posix {
namespace {

using tolmar::testing::CallsPutBack;
using tolmar::testing::case_name;
using tolmar::testing::PrintTo;
using tolmar::testing::refused_with;

namespace fs = std::filesystem;

using tolmar::testing::read_file;
using tolmar::testing::ScopedWorkingDirectory;
using tolmar::testing::write_file;

// --- The words of a failure --------------------------------------------------------

TEST(PosixHostWordsTest, NamesTheProgramWithoutItsDirectoryAndGivesTheSystemsReason) {
  struct NameCase {
    const char* argv0;
    const char* name;
  };
  // The last case is an empty argv[0], which has no name to take and so falls back to "tolmar".
  // The others keep only what follows the last slash.
  for (const NameCase& c : {NameCase{"/usr/local/bin/tolmar", "tolmar"}, NameCase{"./logger", "logger"},
                            NameCase{"tolmar-shared", "tolmar-shared"}, NameCase{"", "tolmar"}}) {
    // Shaped as main receives it, with a null after the last argument; the cast is needed because
    // argv is not const.
    char* argv[] = {const_cast<char*>(c.argv0), nullptr};
    EXPECT_EQ(PosixHost(1, argv).program_name(), c.name) << c.argv0;
  }
  // A host made with no arguments at all must work too, as the fixture below makes it.
  EXPECT_EQ(PosixHost(0, nullptr).reason_text(ENOENT), std::strerror(ENOENT));
}

// ENOENT by itself does not say whether the file or a directory on the way is missing, and the
// plain errno table gives FileNotFound for an open. Here the directory is what is missing, so the
// error must be PathNotFound, while host_reason keeps the ENOENT that the system gave.
TEST(PosixHostWordsTest, AMissingDirectoryIsPathNotFoundForTheSystemsOwnReason) {
  ScopedWorkingDirectory cwd;
  PosixHost host{0, nullptr};
  const Answer<Handle> opened =
      host.open({"C:\\" + *host.current_directory('C') + "\\NOWHERE\\LOG.TXT", {}}, Access::Read);
  EXPECT_EQ(opened.status, refused(DosError::PathNotFound));
  EXPECT_EQ(opened.status.host_reason, ENOENT);
}

// --- Files on the host -------------------------------------------------------------

class HostFilesTest : public ::testing::Test {
 protected:
  // The order of these three members matters: the directory is entered before the host is made,
  // and the host is made before the TextFiles built on it. They are destroyed in the reverse
  // order.
  ScopedWorkingDirectory cwd;
  PosixHost host{0, nullptr};
  TextFiles files{host};

  /// The shaped path of a file in the working directory.
  ShapedPath shaped(const std::string& name) { return {"C:\\" + *host.current_directory('C') + "\\" + name, {}}; }
};

TEST_F(HostFilesTest, AppendAndOutputOnRealFiles) {
  // The old file ends in Ctrl-Z at offset 5. Append writes over that mark, so NEW starts at offset
  // 5 and no Ctrl-Z is left in the middle of the text. The name A.TXT also has to find a.txt,
  // whatever its case.
  write_file(cwd.path() / "a.txt", "OLD\r\n\x1A");
  files.open_file("A.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "a.txt"), "OLD\r\nNEW");

  // The old text is longer than the new, so a file that was overwritten but not cut would show its
  // tail here.
  write_file(cwd.path() / "b.txt", "A LONG OLD FILE");
  files.open_file("B.TXT", 1, FileMode::Output);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "b.txt"), "NEW");

  // The blank at the end of the name is dropped, and a file that has to be made gets its name in
  // the upper case given.
  files.open_file("MADE.TXT ", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "MADE.TXT"), "NEW");
}

TEST_F(HostFilesTest, ReadsALargeFileThroughTheReadAhead) {
  std::string bytes;
  // Each line is FIELD, the number and CR LF, 1,188,890 bytes in all, so the fields fall across
  // many buffer ends. The numbers show in the last field whether the reader has kept its place.
  for (int i = 0; i < 100000; ++i) bytes += "FIELD" + std::to_string(i) + "\r\n";
  write_file(cwd.path() / "big.txt", bytes);
  files.open_file("BIG.TXT", 1, FileMode::Input);
  int count = 0;
  std::string last;
  while (!files.at_end(1)) {
    last = files.read_field(1);
    ++count;
  }
  // The file ends in CR LF, so the count also shows that no empty field is read after the last
  // line.
  EXPECT_EQ(count, 100000);
  EXPECT_EQ(last, "FIELD99999");
}

TEST_F(HostFilesTest, LendsARegularFileInPlaceThenReadsOnAfterIt) {
  std::string bytes;
  // The pattern repeats every 23 bytes, and neither 512 nor 100,000 is a multiple of 23, so a
  // block of either size that was lost or given twice would shift the letters and fail the final
  // comparison.
  for (int i = 0; i < 600'000; ++i) bytes += static_cast<char>('A' + i % 23);
  write_file(cwd.path() / "big.txt", bytes);
  const Answer<Handle> opened = host.open(shaped("BIG.TXT"), Access::Read);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(host.can_lend(opened.value));
  std::uint8_t first[512];
  ASSERT_EQ(host.read(opened.value, first).value, 512U);
  std::string got(first, first + 512);
  // A pass starts with at most 499,999 bytes and adds at most 100,000, so the loop cannot reach
  // the end at 600,000. An empty loan in it is therefore an error and not the end of the file.
  while (got.size() < 500'000) {
    const Answer<std::span<std::uint8_t>> lent = host.lend(opened.value, 100'000);
    ASSERT_TRUE(lent.ok());
    ASSERT_FALSE(lent.value.empty());
    EXPECT_LE(lent.value.size(), 100'000U);
    got.append(lent.value.begin(), lent.value.end());
  }
  std::uint8_t more[512];
  // An ordinary read after loans has to go on at the byte after the last one lent, neither
  // repeating lent bytes nor skipping any.
  const Answer<std::size_t> read = host.read(opened.value, more);
  ASSERT_TRUE(read.ok());
  got.append(more, more + read.value);
  for (;;) {
    // Asks for as much as there is; the host still lends no more than kLargest at a time. An empty
    // loan with a good status means the end of the file.
    const Answer<std::span<std::uint8_t>> lent = host.lend(opened.value, SIZE_MAX);
    ASSERT_TRUE(lent.ok());
    if (lent.value.empty()) break;
    EXPECT_LE(lent.value.size(), ReadAhead::kLargest);
    got.append(lent.value.begin(), lent.value.end());
  }
  EXPECT_EQ(got, bytes);
  host.close(opened.value);
}

TEST_F(HostFilesTest, MoveAfterALoanFindsTheFileWhereTheLoanLeftIt) {
  write_file(cwd.path() / "f.txt", std::string(5000, 'A') + std::string(5000, 'B'));
  const Answer<Handle> opened = host.open(shaped("F.TXT"), Access::ReadWrite);
  ASSERT_TRUE(opened.ok());
  // The loan takes the 5000 A's, so the handle must stand at offset 5000. The two bytes written
  // next replace the first two B's and leave 4998, and the file keeps its 10,000 bytes.
  EXPECT_EQ(host.lend(opened.value, 5000).value.size(), 5000U);
  const std::string tail = "CC";
  ASSERT_TRUE(host.write(opened.value, std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), 2)).ok());
  host.close(opened.value);
  EXPECT_EQ(read_file(cwd.path() / "f.txt"), std::string(5000, 'A') + "CC" + std::string(4998, 'B'));
}

// A device is not lent, and what only a file takes does nothing on it; a
// number that no handle has, or has no longer, takes nothing.
TEST_F(HostFilesTest, ADeviceTakesNoFilesRequestsAndANumberNotOpenTakesNone) {
  // One request, cut down to its Status so that calls with different answers fit one table. The
  // function is a plain pointer, which the lambdas convert to because they capture nothing.
  struct RequestCase {
    const char* name;
    Status (*request)(PosixHost& host, Handle handle);
    // What the open null device answers. A default Status means that the request is accepted; lend
    // alone is refused.
    Status on_device;
  };
  // Static, so that the lambdas can use it without a capture.
  static constexpr std::uint8_t kByte[] = {'X'};
  const RequestCase cases[] = {
      {"lend", [](PosixHost& run, Handle handle) { return run.lend(handle, 512).status; },
       refused(DosError::InvalidAccess)},
      {"cut", [](PosixHost& run, Handle handle) { return run.cut(handle); }, {}},
      {"sync", [](PosixHost& run, Handle handle) { return run.sync(handle); }, {}},
      {"sync_directory", [](PosixHost& run, Handle handle) { return run.sync_directory(handle); }, {}},
      {"remove_created", [](PosixHost& run, Handle handle) { return run.remove_created(handle); }, {}},
      {"set_raw", [](PosixHost& run, Handle handle) { return run.set_raw(handle); }, {}},
      {"read",
       [](PosixHost& run, Handle handle) {
         std::uint8_t byte = 0;
         return run.read(handle, std::span(&byte, 1)).status;
       },
       {}},
      {"write", [](PosixHost& run, Handle handle) { return run.write(handle, kByte).status; }, {}},
      {"append", [](PosixHost& run, Handle handle) { return run.append(handle, kByte).status; }, {}},
      {"seek", [](PosixHost& run, Handle handle) { return run.seek(handle, 0, Origin::Start).status; }, {}},
  };
  const Answer<Handle> device = host.open({"C:\\NUL", {}}, Access::ReadWrite);
  ASSERT_TRUE(device.ok());
  EXPECT_FALSE(host.can_lend(device.value));
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(host, device.value), c.on_device);
  }
  EXPECT_TRUE(host.close(device.value).ok());
  // A handle closed just now, a number that was not given out, and a negative one. Even the
  // requests that do nothing on a device must look the number up first and refuse it.
  for (const Handle gone : {device.value, device.value + 100, -1}) {
    EXPECT_FALSE(host.can_lend(gone));
    EXPECT_EQ(host.close(gone), refused(DosError::InvalidHandle)) << gone;
    for (const RequestCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.request(host, gone), refused(DosError::InvalidHandle)) << gone;
    }
  }
}

TEST_F(HostFilesTest, NullDeviceAndNamedPipeAreSystemDevices) {
  // The blank after NUL must not turn the device into an ordinary file name.
  files.open_file("NUL ", 1, FileMode::Output);
  files.write_text(1, "GONE");
  files.close_all();
  ASSERT_EQ(::mkfifo((cwd.path() / "pipe").c_str(), 0600), 0);
  // The reading end is opened first, since opening a pipe for writing waits for a reader.
  // O_NONBLOCK lets this open return although there is no writer yet.
  const int reader = ::open((cwd.path() / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  files.open_file("PIPE", 1, FileMode::Output);
  // Eight bytes are given and seven arrive: the Ctrl-Z ends the text and is not passed on to the
  // pipe.
  files.write_text(1, "THROUGH\x1A");
  files.close_all();
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "THROUGH");
  ::close(reader);
}

TEST_F(HostFilesTest, DirectoryCannotBeOpenedAsAFile) {
  fs::create_directory(cwd.path() / "dir");
  for (const FileMode mode : {FileMode::Input, FileMode::Append, FileMode::Output}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // TextFiles turns the host's AccessDenied, checked below, into this failure, and does so alike
    // in all three modes.
    EXPECT_EQ(tolmar::testing::failure_of([&] { files.open_file("DIR", 1, mode); }), FailureCode::PathFileAccessError);
  }
  EXPECT_EQ(host.open(shaped("DIR"), Access::Read).status.error, DosError::AccessDenied);
  EXPECT_TRUE(fs::is_directory(cwd.path() / "dir"));
}

TEST_F(HostFilesTest, AWorkingDirectoryOfAnyLengthIsNamedWhole) {
  // Far longer than the first buffer the name is asked into.
  fs::path deep = cwd.path();
  // Ten levels of 66 characters and two of 67, with their separators, add some 800 characters to
  // the path.
  for (int level = 0; level < 12; ++level) deep /= "level" + std::to_string(level) + std::string(60, 'x');
  fs::create_directories(deep);
  fs::current_path(deep);
  std::string want;
  // Builds the expected name by hand: relative_path drops the leading slash, as MS-DOS gives the
  // directory without one, slashes become backslashes and letters upper case. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  for (const char byte : fs::current_path().relative_path().string()) {
    want += byte == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  }
  // Guards the test itself: with a shorter path the first buffer might be enough and nothing would
  // be proved.
  ASSERT_GT(want.size(), 700U);
  EXPECT_EQ(host.current_directory('C'), want);
}

TEST_F(HostFilesTest, CreationIsExclusiveAndWritesThroughItsOwnHandle) {
  // The mask belongs to the whole process, so it is put back straight after the one creation it is
  // meant for.
  const mode_t previous_mask = ::umask(0222);
  const Answer<Handle> made = host.create(shape_path("NEW.TXT", host));
  ::umask(previous_mask);
  ASSERT_TRUE(made.ok());
  // The second creation must be refused and not open the file, which would let two callers both
  // believe that they had made it.
  EXPECT_EQ(host.create(shape_path("NEW.TXT", host)).status.error, DosError::FileExists);
  // The handle can be written and read back although the file's mode,
  // under a umask that takes all writing away, would refuse a new opening.
  const std::uint8_t bytes[] = {'A', 'B'};
  EXPECT_EQ(host.write(made.value, bytes).value, 2U);
  EXPECT_TRUE(host.sync(made.value).ok());
  EXPECT_TRUE(host.sync_directory(made.value).ok());
  EXPECT_TRUE(host.close(made.value).ok());
  EXPECT_EQ(read_file(cwd.path() / "NEW.TXT"), "AB");
}

TEST_F(HostFilesTest, ACreatedFileIsRemovedOnlyWhileItsNameStillLeadsToIt) {
  const Answer<Handle> made = host.create(shape_path("NEW.TXT", host));
  ASSERT_TRUE(made.ok());
  // The name goes while the handle is still open, which is why the handle is closed only
  // afterwards.
  EXPECT_TRUE(host.remove_created(made.value).ok());
  EXPECT_FALSE(fs::exists(cwd.path() / "NEW.TXT"));
  host.close(made.value);

  const Answer<Handle> again = host.create(shape_path("NEW.TXT", host));
  ASSERT_TRUE(again.ok());
  // A rename does not change which file the handle leads to. The handle now belongs to AWAY.TXT,
  // while the name it was created under is about to lead to a different file.
  fs::rename(cwd.path() / "NEW.TXT", cwd.path() / "AWAY.TXT");
  write_file(cwd.path() / "NEW.TXT", "THEIRS");  // another file takes the name
  // Finding another file under the name counts as success: there is nothing of ours there to
  // remove, and neither file is touched.
  EXPECT_TRUE(host.remove_created(again.value).ok());
  EXPECT_EQ(read_file(cwd.path() / "NEW.TXT"), "THEIRS");
  EXPECT_TRUE(fs::exists(cwd.path() / "AWAY.TXT"));
  host.close(again.value);
}

TEST_F(HostFilesTest, ACreationNeverFollowsADanglingSymbolicLink) {
  fs::create_directory(cwd.path() / "logs");
  // The target is relative to the link's own directory, so it means logs/real.txt, which does not
  // exist yet. A plain open with O_CREAT would follow the link and make that file.
  fs::create_symlink("logs/real.txt", cwd.path() / "LOG.TXT");
  const Answer<Handle> made = host.create(shape_path("LOG.TXT", host));
  EXPECT_EQ(made.status, refused(DosError::AccessDenied));  // a plain refusal: "Path/File access error"
  EXPECT_FALSE(fs::exists(cwd.path() / "logs" / "real.txt"));
  EXPECT_TRUE(fs::is_symlink(cwd.path() / "LOG.TXT"));
  // A link that leads to a file is a file that exists.
  write_file(cwd.path() / "logs" / "real.txt", "OLD");
  EXPECT_EQ(host.create(shape_path("LOG.TXT", host)).status, refused(DosError::FileExists));
}

// A device already exists, so the rule that creation is exclusive cannot apply to it. The handle
// must be the device's, and no file named NUL may appear in the directory.
TEST_F(HostFilesTest, ADeviceNameIsOpenedForWritingNotMade) {
  const Answer<Handle> made = host.create(shape_path("NUL", host));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(host.device_info(made.value).value.character_device);
  EXPECT_FALSE(fs::exists(cwd.path() / "NUL"));
  host.close(made.value);
}

TEST_F(HostFilesTest, ASecondHandleReachesTheVeryFileWhateverBecameOfItsName) {
  write_file(cwd.path() / "log.txt", "OURS");
  // Opened for reading only, yet the handle that reopen makes from it can write.
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  fs::rename(cwd.path() / "log.txt", cwd.path() / "away.txt");
  write_file(cwd.path() / "log.txt", "THEIRS");
  // The old name now leads to THEIRS, so opening by name would reach the wrong file. The new
  // handle must come from the open one.
  const Answer<Handle> again = host.reopen(opened.value);
  ASSERT_TRUE(again.ok());
  // The new handle is moved to the end, offset 4, so that the mark lands after OURS and not on top
  // of it.
  ASSERT_TRUE(host.seek(again.value, 0, Origin::End).ok());
  const std::uint8_t more[] = {'!'};
  EXPECT_EQ(host.write(again.value, more).value, 1U);
  host.close(again.value);
  host.close(opened.value);
  EXPECT_EQ(read_file(cwd.path() / "away.txt"), "OURS!");
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "THEIRS");
}

TEST_F(HostFilesTest, TheNoteIsKeptWithTheFileUntilTakenAway) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host.read_note(opened.value).value, std::nullopt);
  EXPECT_TRUE(host.remove_note(opened.value).ok());  // none there is no refusal
  const Status set = host.set_note(opened.value, "1 5 52 5 - 0badcafe");
  if (!set.ok()) GTEST_SKIP() << "this file system keeps no extended attributes";
  // Reads the attribute through a descriptor of its own, which shows that the note is stored with
  // the file and not just remembered by the host.
  const int other = ::open((cwd.path() / "log.txt").c_str(), O_RDONLY);
  char seen[64] = {};
  // The note is 19 characters and is stored without a terminating null. The buffer starts as all
  // zeros, so the string comparison below still finds its end.
  EXPECT_EQ(::fgetxattr(other, "user.tolmar.pending", seen, sizeof seen), 19);
  EXPECT_STREQ(seen, "1 5 52 5 - 0badcafe");
  ::close(other);
  EXPECT_EQ(host.read_note(opened.value).value, std::optional<std::string>("1 5 52 5 - 0badcafe"));
  EXPECT_TRUE(host.remove_note(opened.value).ok());
  EXPECT_EQ(host.read_note(opened.value).value, std::nullopt);
  host.close(opened.value);
}

/// A file system that keeps no extended attributes, for as long as it lives.
class NoAttributesHere {
 public:
  // The three attribute calls answer ENOTSUP, as on such a file system. The rest of the table
  // stays real, so files beside the log can still be written.
  NoAttributesHere() {
    system_calls().fsetxattr = [](int, const char*, const void*, std::size_t, int) { return refused_with(ENOTSUP); };
    system_calls().fgetxattr = [](int, const char*, void*, std::size_t) -> ssize_t { return refused_with(ENOTSUP); };
    system_calls().fremovexattr = [](int, const char*) { return refused_with(ENOTSUP); };
  }
  // Puts back the whole table and not just these three calls, so any other replacement made in the
  // meantime goes too.
  ~NoAttributesHere() { system_calls() = real_system_calls(); }
  // A copy would put the real calls back at its own end, while the first object was still needed.
  NoAttributesHere(const NoAttributesHere&) = delete;
  NoAttributesHere& operator=(const NoAttributesHere&) = delete;
};

/// The file beside `log` that holds its note where it can hold none itself.
fs::path note_beside(const fs::path& log) {
  // The log must exist when this is called, because its device and inode numbers come from stat.
  struct stat info {};
  ::stat(log.c_str(), &info);
  // The name is built from the numbers and not from the log's name: device 5 and inode 12 would
  // give .tolmar-note.5.12. The same file thus leads to the same note whatever path it was opened
  // by.
  return log.parent_path() / (".tolmar-note." + std::to_string(info.st_dev) + "." + std::to_string(info.st_ino));
}

TEST_F(HostFilesTest, WhereTheFileKeepsNoNoteItIsKeptBesideIt) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const fs::path beside = note_beside(cwd.path() / "log.txt");
  // In place before the log is opened and until the test ends, so every request for a note meets
  // the refusal.
  const NoAttributesHere no_attributes;
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host.read_note(opened.value).value, std::nullopt);
  ASSERT_TRUE(host.set_note(opened.value, "2 5 52 5 - 0badcafe").ok());
  EXPECT_EQ(read_file(beside), "2 5 52 5 - 0badcafe");
  // A note set again takes the place of the first.
  ASSERT_TRUE(host.set_note(opened.value, "2 5 52 5 - 0badf00d").ok());
  // The second note is as long as the first, and the file must hold that text alone, neither
  // joined to the old one nor mixed with it.
  EXPECT_EQ(read_file(beside), "2 5 52 5 - 0badf00d");
  EXPECT_TRUE(host.remove_note(opened.value).ok());
  EXPECT_FALSE(fs::exists(beside));
  host.close(opened.value);
}

TEST_F(HostFilesTest, ANoteBesideTheFileIsFoundWhereTheFileCarriesNone) {
  // Left beside for lack of room, on a file system that keeps attributes.
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const fs::path beside = note_beside(cwd.path() / "log.txt");
  // Written by the test and not by set_note, with the real attribute calls in place. read_note
  // must therefore look beside the log even where attributes work, once it finds none on the file.
  write_file(beside, "2 5 52 5 - 0badcafe");
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host.read_note(opened.value).value, std::optional<std::string>("2 5 52 5 - 0badcafe"));
  EXPECT_TRUE(host.remove_note(opened.value).ok());
  // Removal must reach the note beside the file as well; otherwise the next read would find it
  // again.
  EXPECT_FALSE(fs::exists(beside));
  host.close(opened.value);
}

TEST_F(HostFilesTest, ALinkOrAnotherUsersFileBesideTheLogIsNoNote) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  // The text has the form of a real note, so the link in front of it is the only ground for
  // passing it over.
  write_file(cwd.path() / "planted.txt", "2 0 52 0 - 0badcafe");
  const fs::path beside = note_beside(cwd.path() / "log.txt");
  fs::create_symlink("planted.txt", beside);
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host.read_note(opened.value).value, std::nullopt);
  // Removes the link and not its target, and frees the name for the second case.
  fs::remove(beside);
  // Only root can give a file to another user, so without that right this half of the test is left
  // out.
  if (::geteuid() == 0) {
    write_file(beside, "2 0 52 0 - 0badcafe");
    ASSERT_EQ(::chown(beside.c_str(), 65534, 65534), 0);
    EXPECT_EQ(host.read_note(opened.value).value, std::nullopt);
  }
  host.close(opened.value);
}

TEST_F(HostFilesTest, ANoteTooLongToBeTheProgramsReadsAsOneItCannotUse) {
  // The answer "?" differs from nullopt: a note is there, but it cannot be used. A caller can thus
  // tell it from a log without a note.
  const std::string long_note(5000, '7');
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  write_file(note_beside(cwd.path() / "log.txt"), long_note);
  const Answer<Handle> beside = host.open(shape_path("LOG.TXT", host), Access::Read);
  EXPECT_EQ(host.read_note(beside.value).value, std::optional<std::string>("?"));
  host.close(beside.value);
  // With the file beside the log gone, a "?" in the second half can only come from the attribute.
  fs::remove(note_beside(cwd.path() / "log.txt"));
  // Most file systems keep no attribute as long as that.
  if (::setxattr((cwd.path() / "log.txt").c_str(), "user.tolmar.pending", long_note.data(), long_note.size(), 0) == 0) {
    const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
    EXPECT_EQ(host.read_note(opened.value).value, std::optional<std::string>("?"));
    host.close(opened.value);
  }
}

TEST_F(HostFilesTest, AFileIsKnownByItsIdentityAndLinkedUntilRemoved) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  write_file(cwd.path() / "other.txt", "OTHER\r\n");
  const Answer<Handle> first = host.open(shape_path("LOG.TXT", host), Access::Read);
  const Answer<Handle> second = host.open(shape_path("LOG.TXT", host), Access::ReadWrite);
  const Answer<Handle> other = host.open(shape_path("OTHER.TXT", host), Access::Read);
  // Taken before the removal, so its linked flag stays true. Only asking the host again, as the
  // last check does, shows that the name has gone.
  const FileIdentity one = host.identify(first.value).value;
  EXPECT_TRUE(one.linked);
  // The two handles were opened separately and with different access, and must still count as the
  // same file.
  EXPECT_TRUE(one.same_file(host.identify(second.value).value));
  EXPECT_FALSE(one.same_file(host.identify(other.value).value));
  fs::remove(cwd.path() / "log.txt");
  // The open handle keeps the file alive after its last name is removed, so it can still be
  // identified, now as not linked.
  EXPECT_FALSE(host.identify(first.value).value.linked);
  for (const Handle handle : {first.value, second.value, other.value}) host.close(handle);
}

TEST_F(HostFilesTest, ARemovalNeverFollowsALinkThatTookTheName) {
  const Answer<Handle> made = host.create(shape_path("NEW.TXT", host));
  ASSERT_TRUE(made.ok());
  fs::rename(cwd.path() / "NEW.TXT", cwd.path() / "AWAY.TXT");
  // Following this link would end at the very file that was made, and the identities would match.
  // The check must look at the link itself, or the link would be taken away as if it were the
  // file.
  fs::create_symlink("AWAY.TXT", cwd.path() / "NEW.TXT");  // leads to the very file made
  EXPECT_TRUE(host.remove_created(made.value).ok());
  EXPECT_TRUE(fs::is_symlink(cwd.path() / "NEW.TXT"));
  EXPECT_TRUE(fs::exists(cwd.path() / "AWAY.TXT"));
  host.close(made.value);
}

TEST_F(HostFilesTest, LettingGoUnlocksWhileTheLogIsStillOpen) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(host.lock(opened.value).ok());
  host.release_locks();
  // A flock lock belongs to one opening of the file, so a fresh opening conflicts with the host's
  // lock even inside one process. LOCK_NB makes the trial answer at once.
  const int other = ::open((cwd.path() / "log.txt").c_str(), O_RDONLY);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  host.close(opened.value);
}

TEST_F(HostFilesTest, ARunHasOneWaitForItsTurnsInAll) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  ::setenv("TOLMAR_LOCK_WAIT", "0", 1);
  // The variable is unset again right after this line, so the setting counts only because the host
  // reads it as it is made.
  PosixHost impatient(0, nullptr);
  ::unsetenv("TOLMAR_LOCK_WAIT");
  EXPECT_TRUE(impatient.lock_time_left());
  const Answer<Handle> opened = impatient.open(shape_path("LOG.TXT", impatient), Access::Read);
  ASSERT_TRUE(impatient.lock(opened.value).ok());
  // A wait of zero is used up by the first lock, even though nobody held the file. Before that
  // lock the host still reported time left.
  EXPECT_FALSE(impatient.lock_time_left());
  // The wait belongs to each host: the fixture's own has not begun, whatever the other has spent.
  EXPECT_TRUE(host.lock_time_left());
  impatient.close(opened.value);
  impatient.release_locks();
}

TEST_F(HostFilesTest, AppendGoesToTheEndAsItIsWhenTheBytesAreWritten) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::ReadWrite);
  ASSERT_TRUE(opened.ok());
  // Written by another opening after the host's own. The unnamed stream closes at the end of the
  // statement, so its bytes are in the file before the append.
  std::ofstream(cwd.path() / "log.txt", std::ios::binary | std::ios::app) << "THEIRS\r\n";
  const std::uint8_t bytes[] = {'N', 'E', 'W'};
  const Answer<Appended> appended = host.append(opened.value, bytes);
  EXPECT_TRUE(appended.ok());
  // The old text is 5 bytes and THEIRS with its CR LF 8, so the append must start at 13. An end
  // remembered from the opening would give 5 and write over the other text.
  EXPECT_EQ(appended.value.position, 13U);
  EXPECT_EQ(appended.value.count, 3U);
  host.close(opened.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OLD\r\nTHEIRS\r\nNEW");
}

TEST_F(HostFilesTest, TheLockIsOnTheFileWhateverPathReachesIt) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  fs::create_directory(cwd.path() / "other");
  // A hard link is a second name of the same file, so a lock taken through one name must be met
  // through the other.
  fs::create_hard_link(cwd.path() / "log.txt", cwd.path() / "other" / "hard.txt");
  const Answer<Handle> opened = host.open(shape_path("OTHER\\HARD.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  host.lock(opened.value);
  host.close(opened.value);  // the lock outlasts the handle it was taken through
  const int other = ::open((cwd.path() / "log.txt").c_str(), O_RDONLY);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  // Checked straight after the refused flock, as a later call could change errno.
  EXPECT_EQ(errno, EWOULDBLOCK);
  host.release_locks();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(HostFilesTest, AWaitForTheLockEndsAndSaysItWasALockViolation) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  // Anyone who can read the log can lock it.
  const int holder = ::open((cwd.path() / "log.txt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ::setenv("TOLMAR_LOCK_WAIT", "0", 1);
  PosixHost impatient(0, nullptr);
  ::unsetenv("TOLMAR_LOCK_WAIT");
  const Answer<Handle> opened = impatient.open(shape_path("LOG.TXT", impatient), Access::Read);
  ASSERT_TRUE(opened.ok());
  // The wait is zero, so the refusal comes at once; the extended error tells a held lock apart
  // from other refusals of access.
  EXPECT_EQ(impatient.lock(opened.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  ::close(holder);
  // Closing the holder let its lock go. The spent wait still allows one try, and that try now
  // succeeds.
  EXPECT_TRUE(impatient.lock(opened.value).ok());
  impatient.close(opened.value);
  impatient.release_locks();
}

struct LockWaitCase {
  const char* name;
  const char* setting;  ///< none: not set
  std::uint64_t milliseconds;
};

// Calls lock_wait_ms directly, without a host or a lock, so no case has to wait for the time it
// names.
class LockWaitTest : public ::testing::TestWithParam<LockWaitCase> {};

TEST_P(LockWaitTest, TheSettingIsWholeSecondsElseTheDefault) {
  EXPECT_EQ(lock_wait_ms(GetParam().setting), GetParam().milliseconds);
}

// Anything but digits alone gives the default of 30 seconds, even " 1" and "1.5". A leading zero
// is allowed, so "05" is 5000 ms. A number too large to hold is capped at 1,000,000,000,000 ms and
// does not wrap round or fall back to the default.
INSTANTIATE_TEST_SUITE_P(Settings, LockWaitTest,
                         ::testing::Values(LockWaitCase{"unset", nullptr, 30'000}, LockWaitCase{"empty", "", 30'000},
                                           LockWaitCase{"zero", "0", 0}, LockWaitCase{"one", "1", 1'000},
                                           LockWaitCase{"leading_zero", "05", 5'000},
                                           LockWaitCase{"negative", "-1", 30'000},
                                           LockWaitCase{"fraction", "1.5", 30'000}, LockWaitCase{"blank", " 1", 30'000},
                                           LockWaitCase{"words", "soon", 30'000},
                                           LockWaitCase{"huge", "99999999999999999999999", 1'000'000'000'000}),
                         case_name);

TEST_F(HostFilesTest, HeldSignalsAreToldAndComeInWhenLetIn) {
  host.hold_signals();
  EXPECT_FALSE(host.signal_held());
  // Caught here, so that letting it in does not end the test.
  struct sigaction caught {};
  struct sigaction previous {};
  caught.sa_handler = [](int) {};
  ::sigaction(SIGHUP, &caught, &previous);
  ::raise(SIGHUP);
  // The signal is raised but still blocked, so it waits and the handler has not run. signal_held
  // reports that waiting signal.
  EXPECT_TRUE(host.signal_held());
  host.let_signals_in();
  // Letting signals in delivers the waiting one to the empty handler, so nothing is held any more.
  EXPECT_FALSE(host.signal_held());
  ::sigaction(SIGHUP, &previous, nullptr);
}

TEST_F(HostFilesTest, SignalsAreLetInOnlyWhereTheRunHeldThem) {
  // Blocks SIGHUP before the host does anything and keeps the earlier mask, which the last line of
  // the test puts back.
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &hangup, &before);  // as a parent may have left them
  // With a null set, sigprocmask changes nothing and only gives the present mask.
  const auto blocked = [] {
    sigset_t now;
    ::sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGHUP) == 1;
  };
  // The host has not held anything yet, so this call must leave the parent's block alone.
  host.let_signals_in();
  EXPECT_TRUE(blocked());
  host.hold_signals();
  host.let_signals_in();
  // After a hold of its own the host opens SIGHUP fully; it does not go back to the blocked state
  // it found.
  EXPECT_FALSE(blocked());
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// --- What the system refuses beside files ------------------------------------------

TEST_F(HostFilesTest, AClockThatCannotBeReadGivesTheFirstMomentMsDosKnows) {
  const CallsPutBack put_back;
  system_calls().clock_gettime = [](clockid_t, timespec*) { return refused_with(EPERM); };
  const Moment now = host.now();
  // A moment has no place for an error, so a failing clock has to give a valid date: 1 January
  // 1980 at midnight.
  EXPECT_EQ(std::tie(now.date.year, now.date.month, now.date.day), std::tuple(1980, 1, 1));
  EXPECT_EQ(std::tie(now.time.hour, now.time.minute, now.time.second, now.time.hundredths), std::tuple(0, 0, 0, 0));
}

TEST_F(HostFilesTest, AWaitWhoseClockCannotBeReadIsOneTry) {
  write_file(cwd.path() / "log.txt", "OLD\r\n");
  const int holder = ::open((cwd.path() / "log.txt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const Answer<Handle> opened = host.open(shape_path("LOG.TXT", host), Access::Read);
  ASSERT_TRUE(opened.ok());
  {
    // Kept to an inner block so that only the lock meets the broken clock; the real calls are back
    // before the handles are closed.
    const CallsPutBack put_back;
    system_calls().clock_gettime = [](clockid_t, timespec*) { return refused_with(EINVAL); };
    // This host has the usual wait and the lock really is held. Without a clock the end of the
    // wait could not be told, so the host must give up after one try and not loop.
    EXPECT_EQ(host.lock(opened.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
    // A wait that cannot be measured counts as used up.
    EXPECT_FALSE(host.lock_time_left());
  }
  ::close(holder);
  host.close(opened.value);
}

/// A pseudo-terminal that stands for the devices a run names: the table
/// opens its other end for each of them.
class StandInTerminal {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test run. The
  // other end can be opened only after grantpt and unlockpt.
  StandInTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    ::grantpt(master_);
    ::unlockpt(master_);
    // ptsname returns a buffer that a later call may overwrite, so the name is copied into the
    // object.
    path_ = ::ptsname(master_);
    // The test keeps its own descriptor on this end, through which it reads the settings before
    // and after the host has used the terminal.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(slave_, &before_);
    stand_in = path_.c_str();
    // Paths that begin with /dev/tty, the keyboard and the serial ports alike, are led to the
    // pseudo-terminal; all others are opened as asked.
    system_calls().open = [](const char* path, int flags, mode_t mode) {
      const std::string_view named = path;
      return real_system_calls().open(named.starts_with("/dev/tty") ? stand_in : path, flags, mode);
    };
  }
  ~StandInTerminal() {
    // Also undoes a tcsetattr that a test replaced after making this object. It comes first, as
    // the replaced open must not outlive the terminal it leads to.
    system_calls() = real_system_calls();
    ::close(slave_);
    ::close(master_);
  }
  // Two objects would close the same descriptors twice, and stand_in points into the path_ of just
  // one.
  StandInTerminal(const StandInTerminal&) = delete;
  StandInTerminal& operator=(const StandInTerminal&) = delete;

  /// Whether its settings are as they were before the test.
  [[nodiscard]] bool unchanged() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    // Compares the four words of flags; the control characters in c_cc are not looked at.
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_cflag == before_.c_cflag &&
           now.c_lflag == before_.c_lflag;
  }

 private:
  // Static because the replaced open is a plain function pointer and cannot capture the object.
  // Only one such terminal can therefore be in use at a time.
  static inline const char* stand_in = nullptr;
  int master_;
  int slave_ = -1;
  std::string path_;
  termios before_{};
};

struct PortCase {
  const char* name;
  Port port;
};

// The keyboard and a serial port need different settings, but a refusal of either must end in the
// same way.
class RefusedSettingsTest : public ::testing::TestWithParam<PortCase> {};

// A keyboard that would echo and edit lines, or a port that would not
// take its speed and framing, is no device the program can use.
TEST_P(RefusedSettingsTest, AreAnUnavailableDeviceThatKeepsItsSettings) {
  PosixHost host(0, nullptr);
  const StandInTerminal terminal;
  // Replaced only after the terminal is made, so that its opening is already in place and its
  // destructor puts both calls back.
  system_calls().tcsetattr = [](int, int, const termios*) { return refused_with(EIO); };
  const Answer<Handle> opened = host.open_port(GetParam().port, SerialSettings{.speed = 9600});
  EXPECT_EQ(opened.status, device_failed(DeviceError::UnknownUnit, false));
  // A refused opening must not leave the terminal half changed.
  EXPECT_TRUE(terminal.unchanged());
}

INSTANTIATE_TEST_SUITE_P(Ports, RefusedSettingsTest,
                         ::testing::Values(PortCase{"keyboard", Port::Keyboard}, PortCase{"serial_port", Port::Com1}),
                         case_name);

TEST(TerminalTest, ASettingPutBackThatIsRefusedIsTriedAgainOnTheWayOut) {
  PosixHost host(0, nullptr);
  const StandInTerminal terminal;
  const Answer<Handle> keyboard = host.open_port(Port::Keyboard, {});
  ASSERT_TRUE(keyboard.ok());
  // Shows that opening the keyboard did change the settings; otherwise the checks below would pass
  // with nothing to put back.
  ASSERT_FALSE(terminal.unchanged());
  // Refused once, and the run ends while the keyboard is still open.
  static int refusals;
  // Set here and not where it is declared, so that a repeated run of the test in one process
  // starts with one refusal again.
  refusals = 1;
  system_calls().tcsetattr = [](int fd, int when, const termios* settings) {
    // The first call finds 1, is refused and leaves 0. The next finds 0 and goes through to the
    // system.
    return refusals-- > 0 ? refused_with(EIO) : real_system_calls().tcsetattr(fd, when, settings);
  };
  // This try is refused, so the host has to keep the saved settings. Had it forgotten them, the
  // second call would have nothing to put back.
  host.give_back_device_errors();
  EXPECT_FALSE(terminal.unchanged());
  host.give_back_device_errors();
  EXPECT_TRUE(terminal.unchanged());
  system_calls().tcsetattr = real_system_calls().tcsetattr;
  host.close(keyboard.value);
}

}  // namespace
}  // namespace tolmar::host::posix
