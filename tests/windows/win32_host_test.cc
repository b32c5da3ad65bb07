// The Windows host on real files, under Wine or on Windows: names and
// drives, exclusive creation, the lock and its wait, putting back through a
// second handle, the note's stream, the devices there are, and refusals put
// in through the table of Win32 calls.

#include "host/win32_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dos_names.h"
#include "host/win32_names.h"
#include "host/win32_system_calls.h"
#include "tests/test_support.h"

namespace tolmar::host {
namespace {

namespace fs = std::filesystem;

// The names in a directory, as Windows lists them: fs::exists would take
// AUX for the device.
using tolmar::testing::names_in;
using tolmar::testing::read_file;
using tolmar::testing::ScopedWorkingDirectory;
using tolmar::testing::write_file;

// Runs Win32Host on real files in a scoped working directory, and puts refusals in through the
// table behind win32_calls() where a real one is hard to bring about. Most tests prepare files
// through cwd, reach them through the host by shaped paths, and compare the host's answers with
// what the disk then holds. The table outlives a single call, so a replaced entry stays until
// real_win32_calls() is assigned back, by the test or by the fixture's destructor. Refusing
// entries take their code from the shared variable refusal, which a test sets before the call to
// be refused.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Win32HostTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the host is torn down with the real calls even when
  // a failed ASSERT left the test early with an entry replaced.
  ~Win32HostTest() override { win32_calls() = real_win32_calls(); }

  /// The shaped path of a file in the working directory.
  std::string shaped(const std::string& name) {
    const std::string directory = *host.current_directory(host.current_drive());
    // current_directory gives neither the drive nor a leading separator, and is empty at a root.
    // In C:\WORK the name LOG.TXT becomes C:\WORK\LOG.TXT; at the root the extra separator is left
    // out, which gives C:\LOG.TXT.
    return std::string{host.current_drive(), ':', '\\'} + directory + (directory.empty() ? "" : "\\") + name;
  }
  // Reads on from the handle's present position, up to 512 bytes at a time. A failed read ends the
  // text just as the end of the file does, so callers notice it only by comparing the content.
  std::string read_all(Handle handle) {
    std::string text;
    std::uint8_t buffer[512];
    for (;;) {
      const Answer<std::size_t> got = host.read(handle, buffer);
      if (!got.ok() || got.value == 0) return text;
      text.append(reinterpret_cast<const char*>(buffer), got.value);
    }
  }

  // Declared before the host, so that it is built first and destroyed last: the host lives wholly
  // inside the test's own directory.
  ScopedWorkingDirectory cwd;
  Win32Host host;
};

// --- Names and drives -----------------------------------------------------------

struct NameCase {
  const char* name;
  const char* typed;  ///< below the working directory
  const char* found;  ///< the bytes of the file it finds; none: file not found
};

// The shaped form of a long name is cut from the name itself: Nightly-Runs gives its first eight
// characters, NIGHTLY-, and the next three as the extension, hence NIGHTLY-.RUN.
TEST_F(Win32HostTest, NamesAreMatchedByTheProgramsOwnRulesNeverByWindowsShortNames) {
  write_file(cwd.path() / "src.txt", "lower");
  // Long enough for Windows to give it a short name such as LONGFI~1.TXT, which the host must not
  // accept even if the file system knows it.
  write_file(cwd.path() / "longfilename.txt", "long");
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
    const Answer<Handle> opened = host.open(shaped(c.typed), Access::Read);
    // A row without content expects a refusal, so there is no handle to read or close.
    if (c.found == nullptr) {
      EXPECT_EQ(opened.status, refused(DosError::FileNotFound)) << c.name;
      continue;
    }
    ASSERT_TRUE(opened.ok()) << c.name;
    EXPECT_EQ(read_all(opened.value), c.found) << c.name;
    host.close(opened.value);
  }
  // A missing directory on the way is PathNotFound, not the FileNotFound of a missing last name.
  // The next line expects the same where a plain file stands in a directory's place.
  EXPECT_EQ(host.open(shaped("NOWHERE\\SRC.TXT"), Access::Read).status, refused(DosError::PathNotFound));
  EXPECT_EQ(host.open(shaped("SRC.TXT\\X"), Access::Read).status, refused(DosError::PathNotFound));
}

TEST_F(Win32HostTest, WindowsDeviceNamesAreFilesButNulAndCon) {
  for (const char* name : {"AUX", "COM1.TXT", "LPT1", "PRN"}) {
    const Answer<Handle> made = host.create(shaped(name));
    ASSERT_TRUE(made.ok()) << name;
    EXPECT_TRUE(host.write(made.value, bytes_of("file")).ok()) << name;
    // A successful write alone would not prove a file, since a device takes bytes too; the device
    // flag and the listing below settle it.
    EXPECT_FALSE(host.device_info(made.value).value.character_device) << name;
    host.close(made.value);
  }
  EXPECT_EQ(names_in(cwd.path()), (std::vector<std::string>{"AUX", "COM1.TXT", "LPT1", "PRN"}));
  // The extension does not matter: NUL.LOG is still the device.
  const Answer<Handle> nul = host.open(shaped("NUL.LOG"), Access::Write);
  ASSERT_TRUE(nul.ok());
  EXPECT_TRUE(host.device_info(nul.value).value.character_device);
  // The device reports all four bytes as taken although nothing is kept.
  EXPECT_EQ(host.write(nul.value, bytes_of("gone")).value, 4U);
  host.close(nul.value);
  // Creation is exclusive for files, yet creating NUL succeeds, because it opens the device and
  // makes no file.
  const Answer<Handle> made_nul = host.create(shaped("NUL"));
  ASSERT_TRUE(made_nul.ok());
  EXPECT_TRUE(host.device_info(made_nul.value).value.character_device);
  host.close(made_nul.value);
  // Still the four files from the first loop: neither NUL.LOG nor NUL left an entry behind.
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
  // Drops the drive, colon and separator, then the next lines bring the rest to the host's form:
  // C:\Work\Run becomes WORK\RUN.
  std::string directory = fs::current_path().string().substr(3);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  for (char& byte : directory) byte = upper_byte(byte);
  EXPECT_EQ(host.current_directory(host.current_drive()), directory);

  // A letter that names no drive has no current directory.
  char missing = 0;
  // Goes down from Z and stops at the first letter without a root. If all letters are in use,
  // missing stays 0 and the assertion below ends the test.
  for (char drive = 'Z'; drive >= 'A' && missing == 0; --drive) {
    const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = drive;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(host.current_directory(missing), std::nullopt);
  EXPECT_EQ(host.open(std::string{missing, ':', '\\', 'X'}, Access::Read).status, refused(DosError::PathNotFound));
}

TEST_F(Win32HostTest, AnotherDrivesCurrentDirectoryIsTheOneWindowsKeeps) {
  // Must differ from the current drive, whose directory comes from the process itself; Z is tried
  // first, and C serves when the run is already on Z.
  const char drive = host.current_drive() == 'Z' ? 'C' : 'Z';
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no second drive here";
  // Windows keeps each drive's current directory in the variable "=X:".
  const std::wstring variable = {L'=', static_cast<wchar_t>(drive), L':'};
  const std::wstring kept = std::wstring(root) + L"Windows";
  ASSERT_TRUE(::SetEnvironmentVariableW(variable.c_str(), kept.c_str()));
  // The kept path loses its drive and root and is put in upper case, so a kept Z:\Windows is
  // answered as WINDOWS.
  EXPECT_EQ(host.current_directory(drive), "WINDOWS");
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  // With the variable gone the drive is at its root: an empty string, as opposed to the nullopt of
  // a drive that does not exist.
  EXPECT_EQ(host.current_directory(drive), "");
}

// --- Creation ------------------------------------------------------------------------

TEST_F(Win32HostTest, CreationIsExclusiveAndNamesTheFileAsShaped) {
  // The lower-case name must still collide with LOG.TXT, and the unchanged content shows that the
  // refused creation did not empty the file.
  write_file(cwd.path() / "log.txt", "OLD");
  EXPECT_EQ(host.create(shaped("LOG.TXT")).status, refused(DosError::FileExists));
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OLD");

  // The blanks that end the name and the extension are dropped before the file is made, so the
  // disk shows NEW.TX.
  const Answer<Handle> made = host.create(shaped("NEW .TX "));
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(host.write(made.value, bytes_of("1\r\n")).ok());
  EXPECT_TRUE(host.sync(made.value).ok());
  // Takes the file's own handle, so it has to come before the close.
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
  // The listing is checked only after the close, because Windows may keep a deleted file's name
  // until its last handle is gone.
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
  // Built while the variable holds 1 and before it is cleared again, so the setting has to be
  // picked up during construction; host was built earlier and does not see it.
  Win32Host other;
  ::_putenv_s("TOLMAR_LOCK_WAIT", "");
  const Answer<Handle> second = other.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(second.ok()) << "the log is shared for reading, writing and deleting";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(other.lock(second.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  // Only a lower bound, so a slow machine cannot fail it, and set a little under a second to leave
  // room for the timer's grain.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  // The lock keeps nobody from the bytes, and outlasts the handle it was
  // taken through.
  std::vector<std::uint8_t> bytes(8);
  EXPECT_EQ(other.read(second.value, bytes).value, 3U);
  host.close(first.value);
  // This refusal costs the full wait a second time. Closing the first handle was not enough; only
  // release_locks on the host that took the lock lets the other in.
  EXPECT_EQ(other.lock(second.value), refused(DosError::AccessDenied, ExtendedError::LockViolation));
  host.release_locks();
  EXPECT_TRUE(other.lock(second.value).ok());
  other.release_locks();
  other.close(second.value);
}

TEST_F(Win32HostTest, AppendsGoAtTheEndWhateverAnotherHandleAdded) {
  write_file(cwd.path() / "log.txt", "OLD");
  const Answer<Handle> one = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  const Answer<Handle> two = host.open(shaped("LOG.TXT"), Access::Write);
  ASSERT_TRUE(one.ok() && two.ok());
  std::vector<std::uint8_t> read(2);
  host.read(one.value, read);  // a read-ahead is held, and must not matter
  const Answer<Appended> x = host.append(one.value, bytes_of("X"));
  const Answer<Appended> y = host.append(two.value, bytes_of("YY"));
  const Answer<Appended> z = host.append(one.value, bytes_of("Z"));
  // The position is where the append began. OLD fills 0 to 2, so X lands at 3, YY at 4 and Z at 6,
  // although the first handle last wrote at 3 and knew nothing of YY.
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
  // The reader was opened for reading only, so writing needs this second handle, which must come
  // from the open file and not from its old name.
  const Answer<Handle> writer = host.reopen(reader.value);
  // Checked before the outcome of the reopening is looked at: even a failed attempt must not have
  // touched the file that took the name.
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OTHER");
  // Only Wine may fail here, and only with AccessDenied; on Windows a failure goes on to the
  // assertion below.
  if (!writer.ok() && under_wine()) {
    EXPECT_EQ(writer.status, refused(DosError::AccessDenied));
    host.close(reader.value);
    GTEST_SKIP() << "Wine reopens a file by the name it was opened with, which is no longer its own";
  }
  ASSERT_TRUE(writer.ok());
  // An empty write cuts the file at the handle's position: from 4, the nine bytes of KEPT TORN
  // shrink to KEPT.
  ASSERT_TRUE(host.seek(writer.value, 4, Origin::Start).ok());
  EXPECT_TRUE(host.write(writer.value, {}).ok());  // cut there
  EXPECT_TRUE(host.sync(writer.value).ok());
  host.close(writer.value);
  // The reader has not moved from 0, so it sees the whole file as the other handle left it.
  EXPECT_EQ(read_all(reader.value), "KEPT");
  host.close(reader.value);
  EXPECT_EQ(read_file(cwd.path() / "moved.txt"), "KEPT");
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "OTHER");
}

// Two bytes are read first to move the reader away from the start. The second handle still writes
// at 0 and gives abCDEF; a shared position of 2 would give ABabEF.
TEST_F(Win32HostTest, ASecondHandleHasAPositionOfItsOwn) {
  write_file(cwd.path() / "log.txt", "ABCDEF");
  const Answer<Handle> reader = host.open(shaped("LOG.TXT"), Access::Read);
  ASSERT_TRUE(reader.ok());
  std::vector<std::uint8_t> two(2);
  host.read(reader.value, two);
  const Answer<Handle> writer = host.reopen(reader.value);
  ASSERT_TRUE(writer.ok());
  EXPECT_TRUE(host.write(writer.value, bytes_of("ab")).ok());
  EXPECT_TRUE(host.close(writer.value).ok());
  host.close(reader.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "abCDEF");
}

TEST_F(Win32HostTest, TheNoteLivesInAStreamOrTheRunGoesWithout) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  // A file without a note is no failure: the answer holds nullopt.
  EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  if (!host.set_note(log.value, "1 3 10 3 - 0123ABCD").ok()) {
    // A file system without streams: no note is there to be read, and
    // nothing but the file is in the directory.
    EXPECT_TRUE(host.read_note(log.value).ok());
    EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
    EXPECT_TRUE(host.remove_note(log.value).ok());
  } else {
    EXPECT_EQ(host.read_note(log.value).value, "1 3 10 3 - 0123ABCD");
    // One character shorter than the first note, so a tail left over from it would show in the
    // next reading.
    EXPECT_TRUE(host.set_note(log.value, "1 3 4 3 - 89ABCDEF").ok());
    EXPECT_EQ(host.read_note(log.value).value, "1 3 4 3 - 89ABCDEF");
    EXPECT_TRUE(host.remove_note(log.value).ok());
    EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  }
  // Removing a note that is already gone must succeed as well, in both branches.
  EXPECT_TRUE(host.remove_note(log.value).ok());
  host.close(log.value);
  EXPECT_EQ(names_in(cwd.path()), std::vector<std::string>{"log.txt"});
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "1\r\n");
}

TEST_F(Win32HostTest, AStreamNameThatLeadsToAnotherFileIsNeverTakenForTheNote) {
  // A file system that says it keeps streams, where the stream's name
  // reaches some other file (Wine makes one of that name; on Windows, a log
  // renamed away meanwhile): the run goes without its note, and no note of
  // that other file is read or removed.
  win32_calls().GetVolumeInformationByHandleW = [](HANDLE file, LPWSTR name, DWORD name_size, LPDWORD serial,
                                                  LPDWORD length, LPDWORD flags, LPWSTR system, DWORD system_size) {
    // Asks the real table by name; going through win32_calls() would lead straight back into this
    // function.
    const BOOL answer =
        real_win32_calls().GetVolumeInformationByHandleW(file, name, name_size, serial, length, flags, system, system_size);
    // The flag is added only when the real call succeeded and the caller asked for the flags, so a
    // failure still looks like one.
    if (answer != 0 && flags != nullptr) *flags |= FILE_NAMED_STREAMS;
    return answer;
  };
  write_file(cwd.path() / "log.txt", "1\r\n");
  const Answer<Handle> log = host.open(shaped("LOG.TXT"), Access::ReadWrite);
  ASSERT_TRUE(log.ok());
  const bool noted = host.set_note(log.value, "1 3 10 3 - 0123ABCD").ok();
  std::vector<std::string> names = names_in(cwd.path());
  // What remains in names is whatever set_note left in the directory besides the log.
  std::erase(names, "log.txt");
  // A note that was kept without any new file went into a true stream, so the case this test is
  // about cannot arise here.
  if (noted && names.empty()) GTEST_SKIP() << "this file system keeps streams itself";
  EXPECT_FALSE(noted) << "the note went to another file";
  // Fills each such file with a valid note, so a reading that followed the name would return it
  // and a removal would make the file vanish or change.
  for (const std::string& other : names) write_file(cwd.path() / other, "1 3 10 3 - 0123ABCD");
  EXPECT_EQ(host.read_note(log.value).value, std::nullopt);
  EXPECT_TRUE(host.remove_note(log.value).ok());
  for (const std::string& other : names) EXPECT_EQ(read_file(cwd.path() / other), "1 3 10 3 - 0123ABCD");
  host.close(log.value);
  EXPECT_EQ(read_file(cwd.path() / "log.txt"), "1\r\n");
}

// --- Devices -------------------------------------------------------------------------

TEST_F(Win32HostTest, PortsThatAreNotThereAreUnavailable) {
  // No test machine has a printer on LPT3; a console the tests may lack.
  const Answer<Handle> printer = host.open_port(Port::Lpt3, {});
  // Either outcome is accepted, but a port that does not open must answer UnknownUnit and not a
  // file error.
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
  const Date date = host.date();
  const Time time = host.time();
  // Only the year is compared with the earlier reading, since the finer fields may move on between
  // the two calls.
  EXPECT_EQ(date.year, before.wYear);
  EXPECT_GE(time.hundredths, 0);
  // Windows counts milliseconds up to 999, so they have to be scaled down to fit: 999 gives 99.
  EXPECT_LE(time.hundredths, 99);
  EXPECT_LE(time.second, 59);
}

// --- The command tail ------------------------------------------------------------------

struct TailCase {
  const wchar_t* command_line;
  const char* tail;
};

TEST(Win32CommandTailTest, ArgumentsAreSplitAsWindowsSplitsThemAndJoinedWithOneBlank) {
  // Blanks between arguments shrink to one while quoted blanks stay: A followed by a quoted
  // argument of two blanks and B gives three blanks in all, one joining and two kept. An escaped
  // quote stays as a plain quote, and the program's own name is dropped.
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

// --- Refusals through the table of calls ------------------------------------------------

/// The code that the refusing functions below set.
DWORD refusal = ERROR_GEN_FAILURE;

// Serves calls that fail with INVALID_HANDLE_VALUE and calls that fail with FALSE alike. The code
// sits in a variable outside because the lambdas in the table are plain function pointers and
// cannot capture it.
template <class Result>
Result refuse(Result failure) {
  ::SetLastError(refusal);
  return failure;
}

TEST_F(Win32HostTest, RefusedOpeningsAnswerAsTheTableSays) {
  write_file(cwd.path() / "log.txt", "1\r\n");
  // Only the opening is refused; the directory can still be listed, so the name is found and the
  // answer comes from this call.
  win32_calls().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return refuse(INVALID_HANDLE_VALUE);
  };
  refusal = ERROR_SHARING_VIOLATION;
  EXPECT_EQ(host.open(shaped("LOG.TXT"), Access::Read).status,
            refused(DosError::AccessDenied, ExtendedError::SharingViolation));
  refusal = ERROR_TOO_MANY_OPEN_FILES;
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status, refused(DosError::TooManyOpenFiles));
  // The same code means something else to a creation than to a write: here no directory entry
  // could be made, while the next test expects a short count.
  refusal = ERROR_DISK_FULL;
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status,
            refused(DosError::AccessDenied, ExtendedError::CannotMakeDirectoryEntry));
}

TEST_F(Win32HostTest, AFullDiskEndsAWriteShortAndAFailedOneSaysWhy) {
  const Answer<Handle> made = host.create(shaped("LOG.TXT"));
  ASSERT_TRUE(made.ok());
  // Installed after the creation, so only the writes below meet it. It reports no bytes put, as a
  // write that failed outright does.
  win32_calls().WriteFile = [](HANDLE, LPCVOID, DWORD, LPDWORD put, LPOVERLAPPED) {
    *put = 0;
    return refuse(FALSE);
  };
  refusal = ERROR_DISK_FULL;
  const Answer<std::size_t> short_write = host.write(made.value, bytes_of("1\r\n"));
  // A full disk is a success with a count of 0, so a caller must compare the count with what it
  // asked for and not rely on ok() alone.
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
  // Only this code lets the run go on without a lock; the ERROR_ACCESS_DENIED that follows is a
  // true refusal.
  refusal = ERROR_NOT_SUPPORTED;
  EXPECT_TRUE(host.lock(log.value).ok());
  refusal = ERROR_ACCESS_DENIED;
  EXPECT_EQ(host.lock(log.value), refused(DosError::AccessDenied));
  // Brings LockFileEx back before the next entry is replaced, so the last refusal can come from
  // DuplicateHandle alone.
  win32_calls() = real_win32_calls();
  win32_calls().DuplicateHandle = [](HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD) { return refuse(FALSE); };
  refusal = ERROR_TOO_MANY_OPEN_FILES;
  // The lock works through a duplicate of the handle, so running out of handles shows up here
  // although the file itself is open.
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
    // The real close comes first, since it could change the last error that refuse then sets.
    real_win32_calls().CloseHandle(handle);
    return refuse(FALSE);
  };
  refusal = ERROR_GEN_FAILURE;
  EXPECT_EQ(host.close(made.value), device_failed(DeviceError::Other, true));
  win32_calls() = real_win32_calls();
  // The same handle value must still work after the failed close, though the system handle beneath
  // it is gone.
  ASSERT_TRUE(host.seek(made.value, 3, Origin::Start).ok());
  // Cuts at 3, which takes PART off the seven bytes and leaves the first line with its line end.
  EXPECT_TRUE(host.write(made.value, {}).ok());
  EXPECT_TRUE(host.close(made.value).ok());
  // The close before this one succeeded, so the handle is now spent; only a refused close keeps it
  // alive.
  EXPECT_EQ(host.close(made.value), refused(DosError::InvalidHandle));
  EXPECT_EQ(read_file(cwd.path() / "LOG.TXT"), "1\r\n");
}

TEST_F(Win32HostTest, ADirectoryThatCannotBeListedStillLeadsToANameTypedAsItIs) {
  write_file(cwd.path() / "SRC.TXT", "upper");
  // Opening stays real, so the host can still try the typed name directly when it cannot search
  // for a match.
  win32_calls().FindFirstFileW = [](LPCWSTR, LPWIN32_FIND_DATAW) { return refuse(INVALID_HANDLE_VALUE); };
  refusal = ERROR_ACCESS_DENIED;
  const Answer<Handle> found = host.open(shaped("SRC.TXT"), Access::Read);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(read_all(found.value), "upper");
  host.close(found.value);
  // The blanks that end a name's parts are no part of it here either.
  const Answer<Handle> blanks = host.open(shaped("SRC.TXT "), Access::Read);
  ASSERT_TRUE(blanks.ok());
  EXPECT_EQ(read_all(blanks.value), "upper");
  host.close(blanks.value);
  // The answer comes from the attempt to open, not from the refused listing, which would have been
  // AccessDenied.
  EXPECT_EQ(host.open(shaped("OTHER.TXT"), Access::Read).status, refused(DosError::FileNotFound));
}

// The counterpart of the test above: the same call is refused, but this code must end the search
// at once, although SRC.TXT exists and would open under its typed name.
TEST_F(Win32HostTest, ADriveWithoutItsDiskIsNotReadyNeverFileNotFound) {
  write_file(cwd.path() / "SRC.TXT", "upper");
  win32_calls().FindFirstFileW = [](LPCWSTR, LPWIN32_FIND_DATAW) { return refuse(INVALID_HANDLE_VALUE); };
  refusal = ERROR_NOT_READY;
  EXPECT_EQ(host.open(shaped("SRC.TXT"), Access::Read).status, device_failed(DeviceError::NotReady, true));
  // SUB does not exist, yet the drive's state outranks PathNotFound, since nothing can be known
  // about a directory on a disk that is not there.
  EXPECT_EQ(host.open(shaped("SUB\\SRC.TXT"), Access::Read).status, device_failed(DeviceError::NotReady, true));
  EXPECT_EQ(host.create(shaped("NEW.TXT")).status, device_failed(DeviceError::NotReady, true));
}

}  // namespace
}  // namespace tolmar::host
