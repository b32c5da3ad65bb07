// The Windows host on real files, under Wine or on Windows: names and
// drives, exclusive creation, the lock and its one wait, putting back
// through a second handle, which file a handle has open, the note in its
// stream or beside the log, the devices there are, and refusals put in
// through the table of Win32 calls.

#include "host/win32/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dos_names.h"
#include "host/win32/names.h"
#include "host/win32/system_calls.h"
#include "tests/support/lookup_cases.h"
#include "tests/support/test_support.h"
#include "textfile/path.h"

namespace tolmar::host::win32 {
namespace {

namespace fs = std::filesystem;

// The names in a directory, as Windows lists them: fs::exists would take
// AUX for the device.
using tolmar::testing::names_in;
using tolmar::testing::read_file;
using tolmar::testing::ScopedWorkingDirectory;
using tolmar::testing::TemporaryDirectory;
using tolmar::testing::write_file;

// This is a view and not a copy, so the text must outlive every use of the span. The size is the
// string_view's, which leaves out a literal's closing zero: "file" gives four bytes.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Win32HostTest : public ::testing::Test {
 protected:
  // A test that stops at a failed ASSERT can leave refusing calls in the table. This body runs
  // before the members are destroyed, so the host is taken down, and the next test begins, with
  // the real calls back in place.
  ~Win32HostTest() override { win32_calls() = real_win32_calls(); }

  /// The shaped path of a file in the working directory, typed as shaped.
  ShapedPath shaped(const std::string& name) {
    // The host gives the directory without its drive and first backslash, and gives an empty text
    // at the root. A separator is therefore added only after a directory that is not empty:
    // WORK\RUN and LOG.TXT make C:\WORK\RUN\LOG.TXT, the root makes C:\LOG.TXT, and neither has a
    // doubled backslash.
    const std::string directory = *host.current_directory(host.current_drive());
    return {std::string{host.current_drive(), ':', '\\'} + directory + (directory.empty() ? "" : "\\") + name, {}};
  }
  // Reads from wherever the handle stands up to the end, in pieces of at most 512 bytes. A refused
  // read ends the loop just as the end of the file does, so a caller sees a failure only as text
  // that is shorter than expected.
  std::string read_all(Handle handle) {
    std::string text;
    std::uint8_t buffer[512];
    for (;;) {
      const Answer<std::size_t> got = host.read(handle, buffer);
      if (!got.ok() || got.value == 0) return text;
      text.append(reinterpret_cast<const char*>(buffer), got.value);
    }
  }

  // Must stay ahead of the host: members are built in this order and destroyed in reverse, so the
  // host starts with the working directory already set and is gone before that directory is given
  // up.
  ScopedWorkingDirectory cwd;
  Win32Host host;
};

// --- Names and drives -----------------------------------------------------------

struct NameCase {
  const char* name;
  const char* typed;  ///< below the working directory
  const char* found;  ///< the bytes of the file it finds; none: file not found
};

TEST_F(Win32HostTest, NamesAreMatchedByTheProgramsOwnRulesNeverByWindowsShortNames) {
  write_file(cwd.path() / "src.txt", "lower");
  // Where a volume makes short names, Windows itself would find this file as LONGFI~1.TXT. That
  // makes the case below a real trial: a name passed straight to Windows could open it, and the
  // host must not.
  write_file(cwd.path() / "longfilename.txt", "long");
  // The name has no dot. Its first eight characters give NIGHTLY- and the next three give RUN, so
  // the cases reach it as NIGHTLY-.RUN, and the last s plays no part.
  fs::create_directory(cwd.path() / "Nightly-Runs");
  write_file(cwd.path() / "Nightly-Runs" / "log.txt", "nested");
  write_file(cwd.path() / "Nightly-Runs" / "notes", "bare");
  const NameCase cases[] = {
      {"in any case", "SRC.TXT", "lower"},
      {"blanks that end the name and extension", "SRC .TXT ", "lower"},
      {"a long directory by its shaped form", "NIGHTLY-.RUN\\LOG.TXT", "nested"},
      {"a name without an extension", "NIGHTLY-.RUN\\NOTES", "bare"},
      {"dots", "NIGHTLY-.RUN\\.\\..\\SRC.TXT", "lower"},
      {"never Windows' short name", "LONGFI~1.TXT", nullptr},
      {"no such file", "MISSING.TXT", nullptr},
  };
  for (const NameCase& c : cases) {
    // shaped() only puts the drive and directory in front and does not shape what was typed, so
    // each case must already be written in upper case and in its shaped form.
    const Answer<Handle> opened = host.open(shaped(c.typed), Access::Read);
    if (c.found == nullptr) {
      EXPECT_EQ(opened.status, refused(DosError::FileNotFound)) << c.name;
      continue;
    }
    ASSERT_TRUE(opened.ok()) << c.name;
    EXPECT_EQ(read_all(opened.value), c.found) << c.name;
    host.close(opened.value);
  }
  // A directory that is missing on the way and a file used as if it were a directory both give
  // PathNotFound. FileNotFound is kept for a last name that is missing from a directory that was
  // reached.
  EXPECT_EQ(host.open(shaped("NOWHERE\\SRC.TXT"), Access::Read).status, refused(DosError::PathNotFound));
  EXPECT_EQ(host.open(shaped("SRC.TXT\\X"), Access::Read).status, refused(DosError::PathNotFound));
}

// The one table of lookups, on Windows' files: the entries each a file, or
// each a directory that holds a log. Entries that differ only in case, or
// end in blanks, are beyond a file system that folds case.
class Win32LookupTest : public ::testing::TestWithParam<tolmar::testing::LookupCase> {
 protected:
  // A skip in SetUp keeps the test's body from running at all, so entries that this file system
  // would fold into one are never created.
  void SetUp() override {
    if (GetParam().needs_exact_names) GTEST_SKIP() << "Windows folds the case of names";
  }
  // Unlike the other fixture's shaped(), this sends the typed name through shape_path, so shaping
  // and lookup are tried together. The status is that of the opening alone: a read that is refused
  // later only ends the text early.
  std::string open_and_read(const std::string& typed, Status& status) {
    const Answer<Handle> opened = host.open(shape_path(typed, host), Access::Read);
    status = opened.status;
    if (!opened.ok()) return {};
    std::string text;
    std::uint8_t buffer[512];
    for (Answer<std::size_t> got = host.read(opened.value, buffer); got.ok() && got.value > 0;
         got = host.read(opened.value, buffer)) {
      text.append(reinterpret_cast<const char*>(buffer), got.value);
    }
    host.close(opened.value);
    return text;
  }
  // Checks the error in each case, and goes on to the reason only where the case lists entries
  // that tie for the name. The message must then hold every one of them in single quotes, so that
  // a user can tell which entries stood in each other's way.
  void expect_missing(const Status& status, DosError error) {
    EXPECT_EQ(status, refused(error));
    if (GetParam().tied.empty()) return;
    EXPECT_EQ(status.host_reason, kTiedEntries);
    // The code alone cannot carry the entries' names, so they have to come from what this host
    // kept of its lookup. Ask the same host that gave the refusal.
    const std::string words = host.reason_text(kTiedEntries);
    for (const std::string& entry : GetParam().tied)
      EXPECT_NE(words.find("'" + entry + "'"), std::string::npos) << words;
  }

  ScopedWorkingDirectory cwd;
  Win32Host host;
};

TEST_P(Win32LookupTest, AsADirectory) {
  const tolmar::testing::LookupCase& c = GetParam();
  // Each directory's log holds the directory's own name, so the text read back tells which of
  // several similar entries the lookup chose, not merely that it found one.
  for (const std::string& entry : c.entries) {
    fs::create_directory(cwd.path() / entry);
    write_file(cwd.path() / entry / "log.txt", entry);
  }
  Status status;
  const std::string found = open_and_read(c.typed + "\\log.txt", status);
  // An empty found means that no entry may be chosen. The entry is a directory on the way to
  // log.txt here, hence PathNotFound, where the same case played as a file gives FileNotFound.
  if (c.found.empty()) return expect_missing(status, DosError::PathNotFound);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(found, c.found);
}

TEST_P(Win32LookupTest, AsAFile) {
  const tolmar::testing::LookupCase& c = GetParam();
  // As with the directories, each file holds its own name, so the bytes read identify the entry
  // that was opened.
  for (const std::string& entry : c.entries) write_file(cwd.path() / entry, entry);
  Status status;
  const std::string found = open_and_read(c.typed, status);
  if (c.found.empty()) return expect_missing(status, DosError::FileNotFound);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(found, c.found);
}

// Runs each lookup case through both tests above, once as a directory and once as a file, so a
// case added to the shared table is tried both ways without any change here.
INSTANTIATE_TEST_SUITE_P(Entries, Win32LookupTest, ::testing::ValuesIn(tolmar::testing::lookup_cases()),
                         tolmar::testing::case_name);

TEST_F(Win32HostTest, WindowsDeviceNamesAreFilesButNulAndCon) {
  // A plain Windows path that ends in one of these names can lead to a device, even with an
  // extension as in COM1.TXT. The flag must be false and the name must appear in the listing: a
  // write alone would prove little, since a device can take bytes too.
  for (const char* name : {"AUX", "COM1.TXT", "LPT1", "PRN"}) {
    const Answer<Handle> made = host.create(shaped(name));
    ASSERT_TRUE(made.ok()) << name;
    EXPECT_TRUE(host.write(made.value, bytes_of("file")).ok()) << name;
    EXPECT_FALSE(host.device_info(made.value).value.character_device) << name;
    host.close(made.value);
  }
  EXPECT_EQ(names_in(cwd.path()), (std::vector<std::string>{"AUX", "COM1.TXT", "LPT1", "PRN"}));
  // NUL stays the device with an extension behind it, and although no such file is in the
  // directory. Access::Write does not create one.
  const Answer<Handle> nul = host.open(shaped("NUL.LOG"), Access::Write);
  ASSERT_TRUE(nul.ok());
  EXPECT_TRUE(host.device_info(nul.value).value.character_device);
  // The device reports all four bytes as written although nothing keeps them, so a caller that
  // compares counts sees a full write.
  EXPECT_EQ(host.write(nul.value, bytes_of("gone")).value, 4U);
  host.close(nul.value);
  // Creation elsewhere refuses a name that is already there. For NUL it opens the device instead,
  // and the listing below still has just the four files from the loop.
  const Answer<Handle> made_nul = host.create(shaped("NUL"));
  ASSERT_TRUE(made_nul.ok());
  EXPECT_TRUE(host.device_info(made_nul.value).value.character_device);
  host.close(made_nul.value);
  EXPECT_EQ(names_in(cwd.path()).size(), 4U);
  // Removed through \\?\ paths: by their plain paths Windows would take
  // them for the devices (and the clean-up would wait on one).
  for (const char* name : {"AUX", "COM1.TXT", "LPT1", "PRN"}) {
    const std::wstring path = L"\\\\?\\" + (fs::current_path() / name).wstring();
    EXPECT_TRUE(::DeleteFileW(path.c_str())) << name;
  }
}

TEST_F(Win32HostTest, DrivesAreWindowsOwn) {
  const std::wstring wide = fs::current_path().wstring();
  EXPECT_EQ(host.current_drive(), static_cast<char>(std::towupper(wide[0])));
  // Drops the drive, colon and first backslash, then brings the rest to the form that the host
  // gives: C:\Work\Run becomes WORK\RUN.
  std::string directory = fs::current_path().string().substr(3);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  for (char& byte : directory) byte = upper_byte(byte);
  EXPECT_EQ(host.current_directory(host.current_drive()), directory);

  // A letter that names no drive has no current directory.
  char missing = 0;
  // Goes from Z downwards and stops at the first letter without a root. If every letter is in use,
  // missing stays 0 and the assertion below ends the test before a zero byte is used as a drive.
  for (char drive = 'Z'; drive >= 'A' && missing == 0; --drive) {
    const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = drive;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(host.current_directory(missing), std::nullopt);
  EXPECT_EQ(host.open({std::string{missing, ':', '\\', 'X'}, {}}, Access::Read).status,
            refused(DosError::PathNotFound));
}

TEST_F(Win32HostTest, AnotherDrivesCurrentDirectoryIsTheOneWindowsKeeps) {
  // Any drive but the current one will do, since the current drive's directory comes from the
  // process itself. Z is taken unless it is the current drive, and C then.
  const char drive = host.current_drive() == 'Z' ? 'C' : 'Z';
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no second drive here";
  // Windows keeps each drive's current directory in the variable "=X:".
  const std::wstring variable = {L'=', static_cast<wchar_t>(drive), L':'};
  // For drive Z the variable =Z: holds Z:\Windows, and the host must answer WINDOWS: the root is
  // taken off and the rest is in upper case.
  const std::wstring kept = std::wstring(root) + L"Windows";
  ASSERT_TRUE(::SetEnvironmentVariableW(variable.c_str(), kept.c_str()));
  EXPECT_EQ(host.current_directory(drive), "WINDOWS");
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  // With the variable gone the drive stands at its root, which is an empty text. That differs from
  // nullopt, the answer for a letter that names no drive.
  EXPECT_EQ(host.current_directory(drive), "");
}

// --- Creation ------------------------------------------------------------------------

TEST_F(Win32HostTest, CreationIsExclusiveAndNamesTheFileAsShaped) {
  write_file(cwd.path() / "log.txt", "OLD");
  // The file on disk is log.txt in lower case, and it must still count as the same name. The read
  // after this shows that the refused creation did not empty it.
  EXPECT_EQ(host.create(shaped("LOG.TXT")).status, refused(DosError::FileExists));
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OLD");

  // The blanks that end the name and the extension are left out of the name on disk, so this makes
  // NEW.TX, as the read below confirms.
  const Answer<Handle> made = host.create(shaped("NEW .TX "));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(host.write(made.value, bytes_of("1\r\n")).ok());
  EXPECT_TRUE(host.sync(made.value).ok());
  // Takes the handle of the file just made, not one of the directory: the host has to find the
  // directory that holds it.
  EXPECT_TRUE(host.sync_directory(made.value).ok());
  EXPECT_TRUE(host.close(made.value).ok());
  EXPECT_EQ(read_file(cwd.path() / "NEW.TX"), "1\r\n");
  EXPECT_EQ(host.create(shaped("NOWHERE\\NEW.TXT")).status, refused(DosError::PathNotFound));
}

TEST_F(Win32HostTest, AFailedCreationIsRemovedThroughItsOwnHandle) {
  const Answer<Handle> made = host.create(shaped("LOG.TXT"));
  ASSERT_TRUE(made.ok());
  host.write(made.value, bytes_of("PART"));
  EXPECT_TRUE(host.remove_created(made.value).ok());
  // Windows can keep a name listed until the last handle on a removed file is closed, so the
  // directory is looked at only after this close.
  host.close(made.value);
  EXPECT_TRUE(names_in(cwd.path()).empty());
}

// --- Runs that share a log ---------------------------------------------------------

TEST_F(Win32HostTest, ALockHeldByAnotherHandleIsWaitedForThenRefused) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const Answer<Handle> first = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(host.lock(first.value).ok());

  ::_putenv_s("TOLMAR_LOCK_WAIT", "1");
  // The setting is there only while this host is built, so the host has to take its wait in the
  // constructor. A host that read the variable at its first lock would find it empty and would use
  // the default wait.
  Win32Host other;
  ::_putenv_s("TOLMAR_LOCK_WAIT", "");
  const Answer<Handle> second = other.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(second.ok()) << "the log is shared for reading, writing and deleting";
  const auto started = std::chrono::steady_clock::now();
  // LockFileEx locks belong to a handle and not to a process, so two hosts in one process stand in
  // each other's way just as two separate runs would.
  EXPECT_EQ(other.lock(second.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  // The wait is set to one second. The bound of 900 milliseconds leaves room for coarse timers,
  // yet a refusal given at once would still fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  // The lock keeps nobody from the bytes, and outlasts the handle it was
  // taken through.
  std::vector<std::uint8_t> bytes(8);
  // On Windows an exclusive LockFileEx lock bars other handles from the bytes it covers. Reading
  // all three bytes of the log therefore shows that the lock does not lie over them. The buffer of
  // eight is larger than the file, so the count is the file's length.
  EXPECT_EQ(other.read(second.value, bytes).value, 3U);
  host.close(first.value);
  // The lock is held through a duplicate of the log's handle, so closing the handle it was asked
  // through does not free it. Only release_locks does, which is why a run must call it even after
  // it has closed its files.
  EXPECT_EQ(other.lock(second.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  host.release_locks();
  EXPECT_TRUE(other.lock(second.value).ok());
  other.release_locks();
  other.close(second.value);
}

struct WaitCase {
  const char* setting;  ///< TOLMAR_LOCK_WAIT
  // With "0" the wait is used up as soon as it begins. An empty setting gives the default wait, of
  // which an uncontested first lock uses next to nothing.
  bool time_left;       ///< after the first lock
};

TEST_F(Win32HostTest, TheRunsOneWaitBeginsAtItsFirstLockAndEveryLaterLockShares) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  write_file(cwd.path() / "other.txt", "2\r\n");
  const WaitCase cases[] = {{"0", false}, {"", true}};
  for (const WaitCase& c : cases) {
    ::_putenv_s("TOLMAR_LOCK_WAIT", c.setting);
    Win32Host run;
    ::_putenv_s("TOLMAR_LOCK_WAIT", "");
    // The wait has not begun before the first lock, so even a run with a setting of 0 reports time
    // left here. The same question after the lock gives false.
    EXPECT_TRUE(run.lock_time_left()) << c.setting << ": nothing waited for yet";
    const Answer<Handle> log = run.open(shaped("LOG.TXT"), Access::Read);
    const Answer<Handle> other = run.open(shaped("OTHER.TXT"), Access::Read);
    ASSERT_TRUE(log.ok() && other.ok());
    ASSERT_TRUE(run.lock(log.value).ok());
    EXPECT_EQ(run.lock_time_left(), c.time_left) << c.setting;
    // Letting go gives no time back; a later lock is still tried once.
    run.release_locks();
    EXPECT_EQ(run.lock_time_left(), c.time_left) << c.setting;
    // Time that has run out stops the waiting and not the trying: with "0" this lock still
    // succeeds, because nobody else holds it.
    EXPECT_TRUE(run.lock(other.value).ok()) << c.setting;
    run.release_locks();
    run.close(log.value);
    run.close(other.value);
  }
  // With no time left, a lock that another run holds is refused at once.
  const Answer<Handle> held = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(host.lock(held.value).ok());
  ::_putenv_s("TOLMAR_LOCK_WAIT", "0");
  Win32Host late;
  ::_putenv_s("TOLMAR_LOCK_WAIT", "");
  const Answer<Handle> other = late.open(shaped("OTHER.TXT"), Access::Read);
  const Answer<Handle> log = late.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(other.ok() && log.ok());
  // This uncontested lock begins the wait of zero and ends it at the same time. The lock after it,
  // on a file that the first host holds, then finds no time left and gets a single try.
  ASSERT_TRUE(late.lock(other.value).ok());
  EXPECT_EQ(late.lock(log.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  late.release_locks();
  late.close(other.value);
  late.close(log.value);
  host.release_locks();
  host.close(held.value);
}

TEST_F(Win32HostTest, AppendsGoAtTheEndWhateverAnotherHandleAdded) {
  write_file(cwd.path() / "log.txt", "OLD");
  const Answer<Handle> one = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  const Answer<Handle> two = host.open(shaped("LOG.TXT"), Access::Write);
  ASSERT_TRUE(one.ok() && two.ok());
  std::vector<std::uint8_t> read(2);
  host.read(one.value, read);  // a read-ahead is held, and must not matter
  // The file starts as OLD, three bytes long. X goes in at 3, YY through the other handle at 4,
  // and Z at 6, behind bytes that the first handle never wrote. Appending at a remembered end or
  // at the read position would put Z over YY or inside OLD.
  const Answer<Appended> x = host.append(one.value, bytes_of("X"));
  const Answer<Appended> y = host.append(two.value, bytes_of("YY"));
  const Answer<Appended> z = host.append(one.value, bytes_of("Z"));
  EXPECT_EQ(x.value.position, 3U);
  EXPECT_EQ(y.value.position, 4U);
  EXPECT_EQ(z.value.position, 6U);
  EXPECT_EQ(z.value.count, 1U);
  host.close(one.value);
  host.close(two.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OLDXYYZ");
}

/// Wine keeps an open file by the name it was opened with.
bool under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST_F(Win32HostTest, PuttingBackWritesThroughASecondHandleOnTheSameFile) {
  write_file(cwd.path() / "log.txt", "KEPT TORN");
  const Answer<Handle> reader = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(reader.ok());
  // The name goes elsewhere, and another file takes it: the handle still
  // reaches the file, and never the other.
  fs::rename(cwd.path() / "log.txt", cwd.path() / "moved.txt");
  write_file(cwd.path() / "log.txt", "OTHER");
  // The reader was opened for reading only, so the writing needs a second handle with more access,
  // made from the first handle and not from the path, which now leads to OTHER.
  const Answer<Handle> writer = host.reopen(reader.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OTHER");
  // Only AccessDenied is taken as Wine's answer. The check above has already shown that the file
  // that took the name was left alone, whichever way the reopening went.
  if (!writer.ok() && under_wine()) {
    EXPECT_EQ(writer.status, refused(DosError::AccessDenied));
    host.close(reader.value);
    GTEST_SKIP() << "Wine reopens a file by the name it was opened with, which is no longer its own";
  }
  ASSERT_TRUE(writer.ok());
  // The log is KEPT TORN, and cut() ends the file where the handle stands. From position 4 the
  // blank and TORN both go, which leaves the four bytes of KEPT.
  ASSERT_TRUE(host.seek(writer.value, 4, Origin::Start).ok());
  EXPECT_TRUE(host.cut(writer.value).ok());
  EXPECT_TRUE(host.sync(writer.value).ok());
  host.close(writer.value);
  // The reader has not moved from the start, so through its own handle it sees the file as the
  // writer left it.
  EXPECT_EQ(read_all(reader.value), "KEPT");
  host.close(reader.value);
  EXPECT_EQ(read_file(cwd.path() / "moved.txt"), "KEPT");
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OTHER");
}

TEST_F(Win32HostTest, ASecondHandleHasAPositionOfItsOwn) {
  write_file(cwd.path() / "log.txt", "ABCDEF");
  const Answer<Handle> reader = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(reader.ok());
  std::vector<std::uint8_t> two(2);
  // Moves the reader past AB. If the second handle shared that position, the write below would
  // land on CD or later; it starts at 0 instead, and the result is abCDEF.
  host.read(reader.value, two);
  const Answer<Handle> writer = host.reopen(reader.value);
  ASSERT_TRUE(writer.ok());
  EXPECT_TRUE(host.write(writer.value, bytes_of("ab")).ok());
  EXPECT_TRUE(host.close(writer.value).ok());
  host.close(reader.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "abCDEF");
}

// --- Which file a handle has open ---------------------------------------------------

struct RemovalCase {
  const char* name;
  // Each case is given both the handle and the path and uses the one it needs. The lambdas capture
  // nothing, which lets them become plain function pointers. True means that the removal was
  // accepted, not that the name is gone yet.
  bool (*remove)(Win32Host& host, Handle handle, const fs::path& path);
};

TEST_F(Win32HostTest, AnIdentityTellsTheFileWhateverHandleAndWhetherADirectoryStillHoldsIt) {
  write_file(cwd.path() / "other.txt", "2\r\n");
  const Answer<Handle> other = host.open(shaped("OTHER.TXT"), Access::Read);
  ASSERT_TRUE(other.ok());
  const RemovalCase cases[] = {
      {"deleted by its name while open",
       [](Win32Host&, Handle, const fs::path& path) { return ::DeleteFileW(path.c_str()) != 0; }},
      {"removed through the handle that made it",
       [](Win32Host& run, Handle handle, const fs::path&) { return run.remove_created(handle).ok(); }},
  };
  for (const RemovalCase& c : cases) {
    // Creation is exclusive, so each round depends on the one before having really removed
    // LOG.TXT, which the listing at the end of the loop checks.
    const Answer<Handle> made = host.create(shaped("LOG.TXT"));
    ASSERT_TRUE(made.ok()) << c.name;
    // The second handle keeps the file in being after its removal, so that there is still
    // something to identify once its name is going.
    const Answer<Handle> opened = host.open(shaped("LOG.TXT"), Access::Read);
    ASSERT_TRUE(opened.ok()) << c.name;
    const Answer<FileIdentity> first = host.identify(made.value);
    const Answer<FileIdentity> second = host.identify(opened.value);
    const Answer<FileIdentity> third = host.identify(other.value);
    ASSERT_TRUE(first.ok() && second.ok() && third.ok()) << c.name;
    EXPECT_TRUE(first.value.same_file(second.value)) << c.name;
    EXPECT_FALSE(first.value.same_file(third.value)) << c.name;
    EXPECT_TRUE(first.value.linked && second.value.linked) << c.name;

    ASSERT_TRUE(c.remove(host, made.value, cwd.path() / "LOG.TXT")) << c.name;
    // Asked through the handle that took no part in the removal. The identity must stay the same
    // while linked turns false, which lets a caller tell a removed log from a log that is another
    // file.
    const Answer<FileIdentity> removed = host.identify(opened.value);
    ASSERT_TRUE(removed.ok()) << c.name;
    EXPECT_TRUE(removed.value.same_file(first.value)) << c.name;
    if (!under_wine()) {
      EXPECT_FALSE(removed.value.linked) << c.name;
    }
    EXPECT_TRUE(host.identify(other.value).value.linked) << c.name;
    host.close(made.value);
    host.close(opened.value);
    EXPECT_TRUE(names_in(cwd.path()) == std::vector<std::string>{"other.txt"}) << c.name;
  }
  host.close(other.value);
  // Stands last so that all the other checks have run under Wine too before the test is marked as
  // skipped.
  if (under_wine()) {
    GTEST_SKIP() << "Wine tells of no pending removal: it keeps the file's link until its last handle goes";
  }
}

TEST_F(Win32HostTest, ADeviceIsAFileOfItsOwnThatStaysLinked) {
  const Answer<Handle> nul = host.open(shaped("NUL"), Access::Write);
  ASSERT_TRUE(nul.ok());
  const Answer<FileIdentity> identity = host.identify(nul.value);
  EXPECT_TRUE(identity.ok());
  // A device has no directory entry that could be lost, so it has to count as linked. Otherwise it
  // would look like a file that was deleted while open.
  EXPECT_TRUE(identity.value.linked);
  host.close(nul.value);
  // A closed handle is refused by the host and does not give the identity it had before.
  EXPECT_EQ(host.identify(nul.value).status, refused(DosError::InvalidHandle));
}

// --- The roll-back note ---------------------------------------------------------------

/// Whether the file system of the working directory keeps streams.
bool streams_here() {
  DWORD flags = 0;
  const std::wstring root = fs::current_path().root_path().wstring();
  // The flag counts only when the call succeeded. A volume that cannot be asked is taken to keep
  // no streams, and the tests then expect the note beside the log.
  return ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

/// The name of the file beside `log` that holds its note where no stream can.
std::string note_name_of(const fs::path& log) {
  // Asks for no access at all and shares everything (7 is read, write and delete together), so the
  // file can be looked at whatever other handles are open on it.
  const HANDLE file = ::CreateFileW(log.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  // The name is made from the volume's serial number and the file's index, so it still fits after
  // a rename. The high half is widened before the shift, or it would be lost: with serial 12, high
  // 1 and low 2 the name is .tolmar-note.12.4294967298.
  return ".tolmar-note." + std::to_string(info.dwVolumeSerialNumber) + "." +
         std::to_string(std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow);
}

TEST_F(Win32HostTest, TheNoteLivesInTheLogsStreamElseInAFileBesideIt) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const std::string beside = note_name_of(cwd.path() / "log.txt");
  const std::vector<std::string> just_the_log{"log.txt"};
  // With streams the listing does not change at all. Without them the note's file appears, and it
  // comes first because a dot sorts before the l of log.txt.
  const std::vector<std::string> noted = streams_here() ? just_the_log : std::vector<std::string>{beside, "log.txt"};
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  // A log without a note is no failure: the answer is nullopt, which differs from the empty text
  // of a note that is there and holds nothing.
  EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  ASSERT_TRUE(host.set_note(log.value, "2 3 10 3 - 0123abcd").ok());
  EXPECT_EQ(names_in(cwd.path()), noted);
  if (!streams_here()) {
    EXPECT_EQ(read_file(cwd.path() / beside), "2 3 10 3 - 0123abcd");
  }
  EXPECT_EQ(host.read_note(log.value).value, "2 3 10 3 - 0123abcd");
  // The new note is 18 characters long and the old one 19. If the old one were only written over
  // and not cut, its last d would stay behind the new text, and the read through the next host
  // would show it.
  ASSERT_TRUE(host.set_note(log.value, "2 3 4 3 - 89abcdef").ok());
  EXPECT_EQ(names_in(cwd.path()), noted);
  // The note is the file's: another run finds it through a handle of its own.
  Win32Host next;
  const Answer<Handle> found = next.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(next.read_note(found.value).value, "2 3 4 3 - 89abcdef");
  // This handle was opened for reading only, so removing the note must not depend on write access
  // to the log.
  EXPECT_TRUE(next.remove_note(found.value).ok());
  EXPECT_EQ(names_in(cwd.path()), just_the_log);
  EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  // The note is already gone through the other host. Removing what is not there succeeds, so a run
  // can clean up without asking first.
  EXPECT_TRUE(host.remove_note(log.value).ok());
  next.close(found.value);
  host.close(log.value);
  EXPECT_EQ(names_in(cwd.path()), just_the_log);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "1\r\n");
}

struct PlantedCase {
  const char* name;
  std::string planted;  ///< what the file beside the log holds
  std::string read;     ///< what read_note gives
};

TEST_F(Win32HostTest, ANoteLeftBesideTheLogIsReadBackAndTakenAway) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const std::string beside = note_name_of(cwd.path() / "log.txt");
  // The limit is 4096 bytes: a note of that length comes back whole, and one byte more gives "?".
  // That answer is still a success and not nullopt, so the caller learns that something is there
  // but gets none of its text.
  const PlantedCase cases[] = {
      {"a note", "2 3 10 3 - 0123abcd", "2 3 10 3 - 0123abcd"},
      {"an empty one", "", ""},
      {"the longest there is", std::string(4096, 'n'), std::string(4096, 'n')},
      {"one too long to be the program's", std::string(4097, 'n'), "?"},
  };
  for (const PlantedCase& c : cases) {
    write_file(cwd.path() / beside, c.planted);
    const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::Read);
    ASSERT_TRUE(log.ok()) << c.name;
    // This must hold on volumes with streams too: a log without a note in its stream is still
    // looked up beside itself.
    const Answer<std::optional<std::string>> note = host.read_note(log.value);
    EXPECT_TRUE(note.ok()) << c.name;
    EXPECT_EQ(note.value, c.read) << c.name;
    EXPECT_TRUE(host.remove_note(log.value).ok()) << c.name;
    EXPECT_EQ(names_in(cwd.path()), std::vector<std::string>{"log.txt"}) << c.name;
    host.close(log.value);
  }
}

TEST_F(Win32HostTest, WhatIsNoNoteFileBesideTheLogIsNeverReadNorRemoved) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  write_file(cwd.path() / "other.txt", "2\r\n");
  // A directory in the note's place, and the note of another file.
  fs::create_directory(cwd.path() / note_name_of(cwd.path() / "log.txt"));
  // This file has the form of a note and valid text, but its name carries the identity of
  // other.txt. Only the identity in the name decides whose note it is.
  write_file(cwd.path() / note_name_of(cwd.path() / "other.txt"), "2 3 10 3 - 0123abcd");
  const std::vector<std::string> before = names_in(cwd.path());
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  const Answer<std::optional<std::string>> note = host.read_note(log.value);
  // Neither entry is an error. The log simply has no note, and the removal below likewise succeeds
  // without touching either of them.
  EXPECT_TRUE(note.ok());
  EXPECT_EQ(note.value, std::nullopt);
  EXPECT_TRUE(host.remove_note(log.value).ok());
  EXPECT_EQ(names_in(cwd.path()), before);
  // Nor is it taken over where the log must have its note beside it.
  if (!streams_here()) {
    EXPECT_FALSE(host.set_note(log.value, "2 3 10 3 - 0123abcd").ok());
  }
  EXPECT_EQ(names_in(cwd.path()), before);
  host.close(log.value);
}

// A file system that keeps streams, played by a table whose NtCreateFile
// keeps each file's stream in a file of its own elsewhere, by the file's
// identity.
struct StreamCall {
  FileIdentity root;  ///< of the file that RootDirectory has open
  std::wstring name;
  ACCESS_MASK access = 0;
  ULONG disposition = 0;
};
std::vector<StreamCall> stream_calls;
fs::path stream_place;
NTSTATUS stream_refusal = 0;  ///< what every opening of a stream answers, where not 0

// Given when the stream's file is not there, so that the host can tell a log without a note from a
// failure. NTSTATUS is signed, and a value this high becomes negative, which counts as an error.
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);

NTSTATUS NTAPI kept_stream(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK,
                           PLARGE_INTEGER, ULONG, ULONG share, ULONG disposition, ULONG, PVOID, ULONG) {
  const FileIdentity root = identity_of(attributes->RootDirectory).value;
  const UNICODE_STRING& name = *attributes->ObjectName;
  // Recorded before the refusal below, so refused openings are counted too. A UNICODE_STRING gives
  // its length in bytes and need not end in a zero: the 15 characters of :tolmar.pending arrive as
  // 30, hence the division.
  stream_calls.push_back({root, std::wstring(name.Buffer, name.Length / sizeof(wchar_t)), access, disposition});
  if (stream_refusal != 0) return stream_refusal;
  // Named by the log's identity, so the stream follows its file through a rename, as a real stream
  // would.
  const fs::path kept = stream_place / (std::to_string(root.volume) + "." + std::to_string(root.index));
  // FILE_OPEN must find the stream already there. Any other disposition makes it or empties it,
  // which is enough for a note that is always written whole.
  const DWORD how = disposition == FILE_OPEN ? OPEN_EXISTING : CREATE_ALWAYS;
  *handle = ::CreateFileW(kept.c_str(), access, share, nullptr, how, 0, nullptr);
  if (*handle != INVALID_HANDLE_VALUE) return 0;
  // Only a missing file is reported as a missing name. Any other failure gets a different status,
  // so that it is not mistaken for a log without a note.
  return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kNameNotFound : static_cast<NTSTATUS>(0xC0000001);
}

class Win32StreamNoteTest : public Win32HostTest {
 protected:
  // Makes a volume look as if it kept streams, whatever the tests run on, so that the host takes
  // its stream path. The base fixture's destructor puts the real table back afterwards.
  Win32StreamNoteTest() {
    stream_calls.clear();
    stream_place = streams.path();
    stream_refusal = 0;
    win32_calls().GetVolumeInformationByHandleW = [](HANDLE file, LPWSTR name, DWORD name_size, LPDWORD serial,
                                                     LPDWORD length, LPDWORD flags, LPWSTR system, DWORD system_size) {
      const BOOL answer = real_win32_calls().GetVolumeInformationByHandleW(file, name, name_size, serial, length, flags,
                                                                           system, system_size);
      // The real answer is kept and one flag is added to it. A caller may pass null for the flags,
      // and a failed call leaves nothing worth changing.
      if (answer != 0 && flags != nullptr) *flags |= FILE_NAMED_STREAMS;
      return answer;
    };
    win32_calls().NtCreateFile = kept_stream;
  }

  // Separate from the working directory, so that the files that stand for streams never show up in
  // the listings that the tests compare.
  TemporaryDirectory streams;
};

TEST_F(Win32StreamNoteTest, TheStreamIsNamedRelativeToTheLogsOwnHandleNeverByItsName) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  const FileIdentity identity = host.identify(log.value).value;
  ASSERT_TRUE(host.set_note(log.value, "2 3 10 3 - 0123abcd").ok());
  // The log is renamed, and another file takes its name: the note is still
  // the log's, and the other file has none.
  fs::rename(cwd.path() / "log.txt", cwd.path() / "moved.txt");
  write_file(cwd.path() / "log.txt", "OTHER");
  EXPECT_EQ(host.read_note(log.value).value, "2 3 10 3 - 0123abcd");
  const Answer<Handle> other = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(other.ok());
  // The file that now has the log's old name must have no note. A host that went by the path would
  // read the renamed log's note here.
  EXPECT_EQ(host.read_note(other.value).value, std::nullopt);
  EXPECT_TRUE(host.remove_note(log.value).ok());
  EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  EXPECT_TRUE(host.remove_note(log.value).ok());
  host.close(other.value);
  host.close(log.value);
  EXPECT_EQ(names_in(cwd.path()), (std::vector<std::string>{"log.txt", "moved.txt"}));

  // Each stream opened relative to the log, or to the other file, under the
  // note's name; written over, read, removed.
  const std::vector<ULONG> dispositions{FILE_OVERWRITE_IF, FILE_OPEN, FILE_OPEN, FILE_OPEN, FILE_OPEN, FILE_OPEN};
  // Asserted and not just expected, because the loop and the two checks after it index both lists.
  // The six calls are, in order: set, read, read of the other file, remove, read, remove.
  ASSERT_EQ(stream_calls.size(), dispositions.size());
  for (std::size_t i = 0; i < stream_calls.size(); ++i) {
    EXPECT_EQ(stream_calls[i].name, L":tolmar.pending") << i;
    EXPECT_EQ(stream_calls[i].disposition, dispositions[i]) << i;
    // Only the third call, at index 2, was made for the file that took the log's name. All the
    // others must have the log's identity, although the log was renamed after the first.
    EXPECT_EQ(stream_calls[i].root.same_file(identity), i != 2) << i;
  }
  EXPECT_NE(stream_calls[0].access & FILE_WRITE_DATA, 0U);
  // The call at index 3 is the first removal. It opens the existing stream with the right to
  // delete, so the note goes through a handle and not through a path.
  EXPECT_NE(stream_calls[3].access & DELETE, 0U);
}

// FlushFileBuffers on the stream the note is kept in, opened as it is.
HANDLE flushed_handle = INVALID_HANDLE_VALUE;

TEST_F(Win32StreamNoteTest, AFlushOfTheNoteFlushesItsStreamReachedThroughTheLog) {
  write_file(cwd.path() / "log.txt", "1\r\n\x1A");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  const FileIdentity identity = host.identify(log.value).value;
  ASSERT_TRUE(host.set_note(log.value, "2 3 10 4 1a 0123abcd").ok());
  // Cleared so that a flush left over from an earlier step cannot pass for the one made by
  // sync_note.
  flushed_handle = INVALID_HANDLE_VALUE;
  win32_calls().FlushFileBuffers = [](HANDLE file) {
    flushed_handle = file;
    return real_win32_calls().FlushFileBuffers(file);
  };
  EXPECT_TRUE(host.sync_note(log.value).ok());
  // One call comes from set_note and one from sync_note: the stream is opened again for the flush,
  // since no handle on it is kept from the writing.
  ASSERT_EQ(stream_calls.size(), 2U);
  // FILE_OPEN requires the stream to be there. A disposition that creates would turn the flush of
  // a missing note into an empty note and a false success.
  EXPECT_EQ(stream_calls[1].disposition, static_cast<ULONG>(FILE_OPEN));
  EXPECT_TRUE(stream_calls[1].root.same_file(identity));
  EXPECT_NE(flushed_handle, INVALID_HANDLE_VALUE);
  // A note that is not there cannot be flushed.
  ASSERT_TRUE(host.remove_note(log.value).ok());
  EXPECT_FALSE(host.sync_note(log.value).ok());
  host.close(log.value);
}

struct StreamRefusalCase {
  const char* name;
  NTSTATUS status;
  Status read;  ///< what read_note and remove_note answer
  bool beside;  ///< set_note puts the note beside the log instead
};

TEST_F(Win32StreamNoteTest, ARefusedStreamIsARefusedNoteButWhereNoStreamCanBeHad) {
  // The first two are refusals of a stream that may well exist, so they must reach the caller. The
  // last two mean that there can be no stream, so the host turns to the file beside the log and
  // reports success.
  const StreamRefusalCase cases[] = {
      {"access denied", static_cast<NTSTATUS>(0xC0000022), refused(DosError::AccessDenied), false},
      {"a sharing violation", static_cast<NTSTATUS>(0xC0000043),
       refused(DosError::AccessDenied, ExtendedError::SharingViolation), false},
      {"not supported", static_cast<NTSTATUS>(0xC00000BB), Status{}, true},
      {"an invalid device request", static_cast<NTSTATUS>(0xC0000010), Status{}, true},
  };
  write_file(cwd.path() / "log.txt", "1\r\n");
  for (const StreamRefusalCase& c : cases) {
    // Affects only the opening of streams. The log itself is opened through CreateFileW and still
    // succeeds.
    stream_refusal = c.status;
    const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
    ASSERT_TRUE(log.ok()) << c.name;
    EXPECT_EQ(host.read_note(log.value).status, c.read) << c.name;
    EXPECT_EQ(host.set_note(log.value, "2 3 10 3 - 0123abcd").ok(), c.beside) << c.name;
    // Two names mean that the note was put beside the log. One name shows that a refused stream
    // did not quietly leave a note there, where it could differ from the one in the stream.
    EXPECT_EQ(names_in(cwd.path()).size(), c.beside ? 2U : 1U) << c.name;
    if (c.beside) {
      EXPECT_EQ(host.read_note(log.value).value, "2 3 10 3 - 0123abcd") << c.name;
    }
    EXPECT_EQ(host.remove_note(log.value), c.read) << c.name;
    EXPECT_EQ(names_in(cwd.path()), std::vector<std::string>{"log.txt"}) << c.name;
    host.close(log.value);
  }
}

// --- Devices -------------------------------------------------------------------------

TEST_F(Win32HostTest, PortsThatAreNotThereAreUnavailable) {
  // No test machine has a printer on LPT3; a console the tests may lack.
  const Answer<Handle> printer = host.open_port(Port::Lpt3, {});
  // Both outcomes are allowed, since the machine decides. What is fixed is the form of the refusal
  // when the port is not there.
  if (printer.ok()) {
    host.close(printer.value);
  } else {
    EXPECT_EQ(printer.status, device_failed(DeviceError::UnknownUnit, false));
  }
  const Answer<Handle> keyboard = host.open_port(Port::Keyboard, {});
  if (keyboard.ok()) {
    EXPECT_TRUE(host.device_info(keyboard.value).value.console_input);
    host.close(keyboard.value);
  } else {
    EXPECT_EQ(keyboard.status, device_failed(DeviceError::UnknownUnit, false));
  }
}

TEST_F(Win32HostTest, TheClockIsLocalTimeInHundredths) {
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  const Moment moment = host.now();
  const Date date = moment.date;
  const Time time = moment.time;
  EXPECT_EQ(date.year, before.wYear);
  EXPECT_GE(time.hundredths, 0);
  // Windows gives milliseconds up to 999, so a value passed on without being scaled would usually
  // break this bound.
  EXPECT_LE(time.hundredths, 99);
  EXPECT_LE(time.second, 59);
}

// --- The command tail ------------------------------------------------------------------

struct TailCase {
  const wchar_t* command_line;
  // In the test of the program's name this holds the expected name instead.
  const char* tail;
};

TEST(Win32CommandTailTest, ArgumentsAreSplitAsWindowsSplitsThemAndJoinedWithOneBlank) {
  // The blanks between arguments shrink to one, while blanks inside quotes stay. In the fourth
  // case the arguments are A and a B with two blanks before it, so the joined text has three
  // blanks: one that joins and two that were quoted.
  const TailCase cases[] = {
      {L"tolmar.exe SRC.TXT LOG.TXT", "SRC.TXT LOG.TXT"},
      {L"tolmar.exe   SRC.TXT    LOG.TXT  ", "SRC.TXT LOG.TXT"},
      {L"tolmar \"A  B\"", "A  B"},
      {L"tolmar A \"  B\"", "A   B"},
      {L"\"C:\\Program Files\\tolmar.exe\" X Y", "X Y"},
      {L"tolmar a\\\"b c", "a\"b c"},
      {L"tolmar.exe", ""},
      {L"tolmar \u4E2D.TXT LOG", "?.TXT LOG"},  // a character that the code page lacks
  };
  for (const TailCase& c : cases) EXPECT_EQ(command_tail_of(c.command_line), c.tail) << c.tail;
}

TEST(Win32ProgramNameTest, IsTheNameAsTypedWithoutItsDirectory) {
  // Both kinds of slash end a directory, as in ..\bin/logger. An extension is neither added nor
  // taken off: tolmar stays tolmar.
  const TailCase cases[] = {
      {L"tolmar.exe SRC.TXT LOG.TXT", "tolmar.exe"},
      {L"tolmar SRC.TXT LOG.TXT", "tolmar"},
      {L"\"C:\\Program Files\\tolmar.exe\" X Y", "tolmar.exe"},
      {L"..\\bin/logger X Y", "logger"},
  };
  for (const TailCase& c : cases) EXPECT_EQ(program_name_of(c.command_line), c.tail) << c.tail;
}

TEST(Win32ReasonTest, IsWindowsOwnWordsOnOneLineWithoutItsPeriod) {
  Win32Host host;
  const std::string words = host.reason_text(ERROR_FILE_NOT_FOUND);
  // Windows' words depend on its language, so only their form is checked. This has to be an
  // assertion, because back() on an empty text is undefined.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
  EXPECT_NE(words.back(), '.') << words;
}

// --- Refusals through the table of calls ------------------------------------------------

/// The code that the refusing functions below set.
DWORD refusal = ERROR_GEN_FAILURE;

// Stands for any failing call: it sets the last error and gives back that call's own failure
// value, such as FALSE or INVALID_HANDLE_VALUE. The code comes from a variable because the lambdas
// in the table cannot capture, so a test can change it without replacing the call again.
template <class Result>
Result refuse(Result failure) {
  ::SetLastError(refusal);
  return failure;
}

TEST_F(Win32HostTest, RefusedOpeningsAnswerAsTheTableSays) {
  // The file has to be there, or the lookup would answer FileNotFound and the refused opening
  // would never be the reason.
  write_file(cwd.path() / "log.txt", "1\r\n");
  win32_calls().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return refuse(INVALID_HANDLE_VALUE);
  };
  refusal = ERROR_SHARING_VIOLATION;
  EXPECT_EQ(host.open(shaped("LOG.TXT"), Access::Read).status,
            refused(DosError::AccessDenied, ExtendedError::SharingViolation));
  refusal = ERROR_TOO_MANY_OPEN_FILES;
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status, refused(DosError::TooManyOpenFiles));
  // The same disk-full code has two meanings: for a creation it is a directory entry that could
  // not be made, while for a write it only ends the write short.
  refusal = ERROR_DISK_FULL;
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status,
            refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry));
}

struct NoteRefusalCase {
  DWORD error;
  Answer<std::optional<std::string>> read;
};

TEST_F(Win32HostTest, ANoteBesideTheLogThatCannotBeOpenedIsNoneOnlyWhereItIsNotThere) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  // A real note is planted, so an answer of none can come only from the refused opening and not
  // from a note that is missing.
  write_file(cwd.path() / note_name_of(cwd.path() / "log.txt"), "2 3 10 3 - 0123abcd");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(log.ok());
  win32_calls().CreateFileW = [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model) {
    // Refuses only paths that hold the note's name and passes all others on, so nothing else that
    // the host opens is disturbed.
    if (std::wstring_view(path).find(L".tolmar-note.") != std::wstring_view::npos) return refuse(INVALID_HANDLE_VALUE);
    return real_win32_calls().CreateFileW(path, access, share, security, disposition, flags, model);
  };
  const NoteRefusalCase cases[] = {
      {ERROR_FILE_NOT_FOUND, {std::nullopt, {}}},
      {ERROR_PATH_NOT_FOUND, {std::nullopt, {}}},
      {ERROR_ACCESS_DENIED, {std::nullopt, refused(DosError::AccessDenied)}},
      {ERROR_SHARING_VIOLATION, {std::nullopt, refused(DosError::AccessDenied, ExtendedError::SharingViolation)}},
      {ERROR_GEN_FAILURE, {std::nullopt, device_failed(DeviceError::Other, true)}},
  };
  for (const NoteRefusalCase& c : cases) {
    refusal = c.error;
    const Answer<std::optional<std::string>> note = host.read_note(log.value);
    EXPECT_EQ(note.status, c.read.status) << c.error;
    EXPECT_EQ(note.value, c.read.value) << c.error;
  }
  win32_calls() = real_win32_calls();
  host.close(log.value);
}

TEST_F(Win32HostTest, AFullDiskEndsAWriteShortAndAFailedOneSaysWhy) {
  const Answer<Handle> made = host.create(shaped("LOG.TXT"));
  ASSERT_TRUE(made.ok());
  // Reports zero bytes written along with the failure, as a disk that is already full would.
  win32_calls().WriteFile = [](HANDLE, LPCVOID, DWORD, LPDWORD put, LPOVERLAPPED) {
    *put = 0;
    return refuse(FALSE);
  };
  refusal = ERROR_DISK_FULL;
  // A full disk is no error here: the write succeeds with a count of 0 out of 3. Callers must
  // therefore compare the count with what they gave, and not look at ok() alone.
  const Answer<std::size_t> short_write = host.write(made.value, bytes_of("1\r\n"));
  EXPECT_TRUE(short_write.ok());
  EXPECT_EQ(short_write.value, 0U);
  refusal = ERROR_WRITE_PROTECT;
  EXPECT_EQ(host.append(made.value, bytes_of("1\r\n")).status, device_failed(DeviceError::WriteProtected, true));
  win32_calls() = real_win32_calls();
  host.close(made.value);
}

TEST_F(Win32HostTest, ALockTheFileSystemCannotGiveIsDoneWithoutAndARefusedHandleIsTooManyFiles) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(log.ok());
  win32_calls().LockFileEx = [](HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) { return refuse(FALSE); };
  refusal = ERROR_NOT_SUPPORTED;
  // A file system without locks must not keep the log from being used, so this counts as success
  // although no lock is held. The next refusal, access denied, is passed on.
  EXPECT_TRUE(host.lock(log.value).ok());
  refusal = ERROR_ACCESS_DENIED;
  EXPECT_EQ(host.lock(log.value), refused(DosError::AccessDenied));
  // Puts LockFileEx back first, so that the refusal below can come only from the duplicate handle
  // that lock() makes to hold its lock.
  win32_calls() = real_win32_calls();
  win32_calls().DuplicateHandle = [](HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD) { return refuse(FALSE); };
  refusal = ERROR_TOO_MANY_OPEN_FILES;
  EXPECT_EQ(host.lock(log.value), refused(DosError::TooManyOpenFiles));
  win32_calls() = real_win32_calls();
  host.close(log.value);
}

TEST_F(Win32HostTest, ARefusedCloseOfAWrittenFileKeepsAHandleToPutItBackThrough) {
  const Answer<Handle> made = host.create(shaped("LOG.TXT"));
  ASSERT_TRUE(made.ok());
  host.write(made.value, bytes_of("1\r\nPART"));
  // Refused, yet let go, as a failing close does.
  win32_calls().CloseHandle = [](HANDLE handle) {
    // Closes the Win32 handle for real before reporting failure, so the host cannot get by with
    // using the old handle again.
    real_win32_calls().CloseHandle(handle);
    return refuse(FALSE);
  };
  refusal = ERROR_GEN_FAILURE;
  EXPECT_EQ(host.close(made.value), device_failed(DeviceError::Other, true));
  win32_calls() = real_win32_calls();
  // The same Handle still works although its Win32 handle is gone, so the host must have another
  // one on the file. The log holds 1, a line end and PART; cutting at 3 keeps the complete line
  // and drops the partial one.
  ASSERT_TRUE(host.seek(made.value, 3, Origin::Start).ok());
  EXPECT_TRUE(host.cut(made.value).ok());
  EXPECT_TRUE(host.close(made.value).ok());
  // The failed close left the handle usable and the second one succeeded, so only this third close
  // finds nothing open.
  EXPECT_EQ(host.close(made.value), refused(DosError::InvalidHandle));
  EXPECT_EQ(read_file(cwd.path() / "LOG.TXT"), "1\r\n");
}

TEST_F(Win32HostTest, ADirectoryThatCannotBeListedStillLeadsToANameTypedAsItIs) {
  write_file(cwd.path() / "SRC.TXT", "upper");
  win32_calls().FindFirstFileW = [](LPCWSTR, LPWIN32_FIND_DATAW) { return refuse(INVALID_HANDLE_VALUE); };
  refusal = ERROR_ACCESS_DENIED;
  // Without a listing the host cannot compare shaped names, so it tries the name just as it was
  // given. That can find SRC.TXT but not a file that needs shaping to match.
  const Answer<Handle> found = host.open(shaped("SRC.TXT"), Access::Read);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(read_all(found.value), "upper");
  host.close(found.value);
  // The blanks that end a name's parts are no part of it here either.
  const Answer<Handle> blanks = host.open(shaped("SRC.TXT "), Access::Read);
  ASSERT_TRUE(blanks.ok());
  EXPECT_EQ(read_all(blanks.value), "upper");
  host.close(blanks.value);
  // The attempt by name still tells a missing file from one that is there, so the refused listing
  // does not turn into an access error.
  EXPECT_EQ(host.open(shaped("OTHER.TXT"), Access::Read).status, refused(DosError::FileNotFound));
}

TEST_F(Win32HostTest, ADirectoryThatCanBeNeitherListedNorSearchedIsAccessDeniedNotMissing) {
  write_file(cwd.path() / "SRC.TXT", "upper");
  win32_calls().FindFirstFileW = [](LPCWSTR, LPWIN32_FIND_DATAW) { return refuse(INVALID_HANDLE_VALUE); };
  // Takes away the second way as well, the direct question about a name. Now nothing can show
  // whether the file is there, so the host must not call it missing: a caller could take that as
  // leave to create it.
  win32_calls().GetFileAttributesW = [](LPCWSTR) { return refuse(INVALID_FILE_ATTRIBUTES); };
  refusal = ERROR_ACCESS_DENIED;
  EXPECT_EQ(host.open(shaped("SRC.TXT"), Access::Read).status, refused(DosError::AccessDenied));
  EXPECT_EQ(host.open(shaped("SUB\\SRC.TXT"), Access::Read).status, refused(DosError::AccessDenied));
  // Only the error is compared here, and not the rest of the status.
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status.error, DosError::AccessDenied);
}

TEST_F(Win32HostTest, ADriveWithoutItsDiskIsNotReadyNeverFileNotFound) {
  write_file(cwd.path() / "SRC.TXT", "upper");
  win32_calls().FindFirstFileW = [](LPCWSTR, LPWIN32_FIND_DATAW) { return refuse(INVALID_HANDLE_VALUE); };
  refusal = ERROR_NOT_READY;
  // Here the host must not go on to try the name directly, as it does after access denied: the
  // file is really there and would be found, yet the drive's own failure has to be the answer.
  EXPECT_EQ(host.open(shaped("SRC.TXT"), Access::Read).status, device_failed(DeviceError::NotReady, true));
  EXPECT_EQ(host.open(shaped("SUB\\SRC.TXT"), Access::Read).status, device_failed(DeviceError::NotReady, true));
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status, device_failed(DeviceError::NotReady, true));
}

TEST_F(Win32HostTest, AListingCutShortIsARefusalNotAMissingFile) {
  // Where the listing stops early, the entry that shapes alike may be the
  // one not seen: the lookup never takes that for a file to create.
  write_file(cwd.path() / "Log.Txt", "shapes alike");
  // The first entry still comes from the real call, and the listing fails after it. A listing that
  // is complete ends with ERROR_NO_MORE_FILES, so any other code means that entries may have been
  // left unseen.
  win32_calls().FindNextFileW = [](HANDLE, LPWIN32_FIND_DATAW) { return refuse(FALSE); };
  refusal = ERROR_GEN_FAILURE;
  EXPECT_EQ(host.create(shaped("LOG.TXT")).status, device_failed(DeviceError::Other, true));
  EXPECT_EQ(names_in(cwd.path()), std::vector<std::string>{"Log.Txt"});
}

/// The console that the keyboard opens, which takes its mode only as the
/// test says.
HANDLE stand_in_console = nullptr;

TEST_F(Win32HostTest, AKeyboardWhoseConsoleRefusesRawInputIsUnavailableAndKeepsItsMode) {
  // Opened directly and before the table is changed, since the replaced CreateFileW hands out
  // copies of this very handle.
  stand_in_console = ::CreateFileW(L"NUL", GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  // Static, so that the lambda below can read it without a capture.
  static DWORD mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  win32_calls().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    // Each opening gets a duplicate, so the host can close what it was given without closing the
    // handle that the test keeps.
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), stand_in_console, ::GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    return copy;
  };
  win32_calls().GetConsoleMode = [](HANDLE, LPDWORD now) {
    *now = mode;
    return TRUE;
  };
  win32_calls().SetConsoleMode = [](HANDLE, DWORD) { return refuse(FALSE); };
  // The console opens and tells its mode, and only the change of mode fails. That must count as no
  // keyboard at all, since input would otherwise arrive by lines and with an echo.
  EXPECT_EQ(host.open_port(Port::Keyboard, {}).status, device_failed(DeviceError::UnknownUnit, false));
  EXPECT_EQ(mode, DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT});
  ::CloseHandle(stand_in_console);
}

}  // namespace
}  // namespace tolmar::host::win32
