/*
 * Checks the POSIX host against real files: DOS-style name comparison, the mapping from errno to
 * DOS answers, the search for a shaped path on a case-sensitive disk, the read-ahead buffer, and
 * text files opened through the host. The path and file tests move the process into a fresh
 * temporary directory first, because relative names are shaped from the current directory. That
 * directory is state shared by the whole process, so these tests cannot run side by side in
 * threads. Reads, loans and writes on one handle are mixed on purpose, since they must agree on a
 * single file position.
 */
#include "host/posix_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/dos_names.h"
#include "host/posix_errors.h"
#include "host/read_ahead.h"
#include "recorder/failure.h"
#include "textfile/path.h"
#include "textfile/text_file.h"

namespace tolmar::host {
namespace {

namespace fs = std::filesystem;

/// A temporary directory that is the working directory while it lives.
class ScopedWorkingDirectory {
 public:
  // mkdtemp writes the generated name over the X's in place, so the pattern has to be a writable
  // string. The old directory is recorded before the move, or there would be nothing to return to.
  explicit ScopedWorkingDirectory(const std::string& leaf = "tolmar-host") {
    std::string pattern = (fs::temp_directory_path() / (leaf + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  // Leaves the directory before deleting it, so the process is not left with a working directory
  // that no longer exists.
  ~ScopedWorkingDirectory() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path previous_;
};

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes can
// be read back at once. Binary mode keeps CR LF and 0x1A as given.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ComparisonNameTest, DropsTheBlanksThatEndNameAndExtension) {
  EXPECT_EQ(comparison_name("src.txt"), "SRC.TXT");
  EXPECT_EQ(comparison_name("SRC "), "SRC");
  // Name and extension are trimmed separately: the blank before the dot goes as well as the one at
  // the end. A leading blank, as in " LOG" below, belongs to the name and stays.
  EXPECT_EQ(comparison_name("SRC .C "), "SRC.C");
  EXPECT_EQ(comparison_name("SRC."), "SRC");
  EXPECT_EQ(comparison_name(" LOG"), " LOG");
  // Only the ASCII letter is raised; the byte 0xE4 passes through unchanged, so the comparison
  // does not depend on a code page.
  EXPECT_EQ(comparison_name("\xe4x"), "\xe4X");
}

TEST(ErrnoTableTest, AnswersAsTheHostTableSays) {
  struct Row {
    int error;
    Request request;
    bool on_device;
    Status status;
    ExtendedError extended;
    bool short_write;
  };
  // The request matters as much as the errno: ENOSPC refuses a Create with AccessDenied, but for a
  // Write it leaves the status without an error and sets short_write. In the device_failed rows
  // the second argument is the opposite of on_device.
  const Row rows[] = {
      {ENOENT, Request::Open, false, refused(DosError::FileNotFound), ExtendedError::None, false},
      {ENOTDIR, Request::Open, false, refused(DosError::PathNotFound), ExtendedError::None, false},
      {ENAMETOOLONG, Request::Open, false, refused(DosError::PathNotFound), ExtendedError::None, false},
      {ELOOP, Request::Open, false, refused(DosError::PathNotFound), ExtendedError::None, false},
      {EACCES, Request::Open, false, refused(DosError::AccessDenied), ExtendedError::None, false},
      {EPERM, Request::Write, false, refused(DosError::AccessDenied), ExtendedError::None, false},
      {EISDIR, Request::Read, false, refused(DosError::AccessDenied), ExtendedError::None, false},
      {EBUSY, Request::Open, false, refused(DosError::AccessDenied), ExtendedError::SharingViolation, false},
      {ETXTBSY, Request::OpenForWriting, false, refused(DosError::AccessDenied), ExtendedError::SharingViolation,
       false},
      {EMFILE, Request::Open, false, refused(DosError::TooManyOpenFiles), ExtendedError::None, false},
      {ENFILE, Request::Open, false, refused(DosError::TooManyOpenFiles), ExtendedError::None, false},
      {ENOMEM, Request::Open, false, refused(DosError::TooManyOpenFiles), ExtendedError::None, false},
      {ENOSPC, Request::Create, false, refused(DosError::AccessDenied), ExtendedError::CannotMakeDirectoryEntry,
       false},
      {EDQUOT, Request::Create, false, refused(DosError::AccessDenied), ExtendedError::CannotMakeDirectoryEntry,
       false},
      {ENOSPC, Request::Write, false, {}, ExtendedError::None, true},
      {EFBIG, Request::Write, false, {}, ExtendedError::None, true},
      {EROFS, Request::OpenForWriting, false, device_failed(DeviceError::WriteProtected, true), ExtendedError::None,
       false},
      {ENXIO, Request::Open, true, device_failed(DeviceError::UnknownUnit, false), ExtendedError::None, false},
      {ENODEV, Request::Open, false, device_failed(DeviceError::UnknownUnit, true), ExtendedError::None, false},
      {ENOMEDIUM, Request::Read, false, device_failed(DeviceError::NotReady, true), ExtendedError::None, false},
      {EMEDIUMTYPE, Request::Read, false, device_failed(DeviceError::UnknownMedia, true), ExtendedError::None,
       false},
      {EIO, Request::Read, false, device_failed(DeviceError::Other, true), ExtendedError::None, false},
      {EPROTO, Request::Read, true, device_failed(DeviceError::Other, false), ExtendedError::None, false},
  };
  for (const Row& row : rows) {
    const ErrnoAnswer answer = answer_for_errno(row.error, row.request, row.on_device);
    EXPECT_EQ(answer.status, row.status) << std::strerror(row.error);
    EXPECT_EQ(answer.extended, row.extended) << std::strerror(row.error);
    EXPECT_EQ(answer.short_write, row.short_write) << std::strerror(row.error);
  }
  // Stands apart from the table because its rows have no column for repeat.
  EXPECT_TRUE(answer_for_errno(EINTR, Request::Read, false).repeat);
}

// --- Finding shaped paths --------------------------------------------------------

class FindOnHostTest : public ::testing::Test {
 protected:
  // Names pass through shape_path first, so these tests cover shaping and searching together. The
  // host is made at each call, by which time the fixture's directory is current.
  std::string shaped(const std::string& name) {
    PosixHost host(0, nullptr);
    return shape_path(name, host);
  }
  ScopedWorkingDirectory cwd;
};

TEST_F(FindOnHostTest, SourcePathWithItsBlankFindsTheLowerCaseFile) {
  write_file(cwd.path() / "src.txt", "X");
  const HostPath found = find_on_host(shaped("SRC.TXT "));
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  // Compared as fs::path and not as text, so a doubled separator in the host path makes no
  // difference.
  EXPECT_EQ(fs::path(found.path), cwd.path() / "src.txt");
}

TEST_F(FindOnHostTest, TrailingBlankOfANameIsIgnored) {
  write_file(cwd.path() / "SRC", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC ")).path), cwd.path() / "SRC");
  write_file(cwd.path() / "src.c", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC.C ")).path), cwd.path() / "src.c");
}

// Needs a case-sensitive file system, where the three spellings are separate files. With no
// identical name, "Log.txt" beats "log.txt" because 'L' (0x4C) sorts before 'l' (0x6C).
TEST_F(FindOnHostTest, TiesGoToTheIdenticalNameElseTheFirstInByteOrder) {
  write_file(cwd.path() / "log.txt", "lower");
  write_file(cwd.path() / "Log.txt", "mixed");
  EXPECT_EQ(fs::path(find_on_host(shaped("LOG.TXT")).path), cwd.path() / "Log.txt");
  write_file(cwd.path() / "LOG.TXT", "upper");
  EXPECT_EQ(fs::path(find_on_host(shaped("LOG.TXT")).path), cwd.path() / "LOG.TXT");
}

TEST_F(FindOnHostTest, MissingFileAndMissingDirectory) {
  const HostPath file = find_on_host(shaped("NEW.TXT "));
  EXPECT_EQ(file.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(fs::path(file.path), cwd.path() / "NEW.TXT");  // the name a creation gives
  EXPECT_EQ(find_on_host(shaped("NODIR\\NEW.TXT")).kind, HostPath::Kind::PathMissing);
  // Given without shaping, to ask about another drive directly: it answers as a missing path, not
  // a missing file.
  EXPECT_EQ(find_on_host("Q:\\LOG.TXT").kind, HostPath::Kind::PathMissing);
}

// A device name counts even with an extension, so NUL.TXT is still the null device. The directory
// in front of it must exist all the same, as NOSUCH shows.
TEST_F(FindOnHostTest, DeviceNamesInAnyDirectory) {
  fs::create_directory(cwd.path() / "sub");
  EXPECT_EQ(find_on_host(shaped("NUL ")).path, "/dev/null");
  EXPECT_EQ(find_on_host(shaped("SUB\\NUL.TXT")).path, "/dev/null");
  EXPECT_EQ(find_on_host(shaped("CON")).path, "/dev/tty");
  EXPECT_EQ(find_on_host(shaped("NOSUCH\\NUL")).kind, HostPath::Kind::PathMissing);
}

// The directory names are long and hold blanks, lower case and several dots, so they do not fit
// the DOS 8.3 form. A file below them must still be reachable from a relative name.
TEST(LongWorkingDirectoryTest, IsFollowedByItsOwnNames) {
  ScopedWorkingDirectory cwd("A Long Directory.name.d");
  fs::create_directory(cwd.path() / "Inner Directory Too");
  fs::current_path(cwd.path() / "Inner Directory Too");
  write_file("log.txt", "X");
  PosixHost host(0, nullptr);
  const HostPath found = find_on_host(shape_path("LOG.TXT", host));
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), "X");
  fs::current_path(cwd.path());
}

TEST(WorkingDirectoryTest, RelativePathLandsInTheRealWorkingDirectory) {
  ScopedWorkingDirectory parent;
  fs::create_directory(parent.path() / "data");
  fs::create_directory(parent.path() / "DATA");
  write_file(parent.path() / "DATA" / "log.txt", "upper");
  write_file(parent.path() / "data" / "log.txt", "lower");
  fs::current_path(parent.path() / "data");
  PosixHost host(0, nullptr);
  // By byte order alone DATA would win over data, since 'D' sorts before 'd'. The answer "lower"
  // proves that the directory the process is really in takes precedence over the tie rule.
  EXPECT_EQ(read_file(find_on_host(shape_path("LOG.TXT", host)).path), "lower");
  fs::current_path(parent.path());
}

// --- The read-ahead ------------------------------------------------------------

TEST(ReadAheadTest, GrowsFromTheFirstRequestAndStartsAgainAfterAMove) {
  ReadAhead ahead;
  std::vector<std::size_t> sizes;
  // Each round follows the order room, filled, take, and takes everything, so the next room is a
  // true refill. Ten rounds double from 512 to 262144 (512 * 2^9), and the last two stay at
  // kLargest.
  for (int refill = 0; refill < 12; ++refill) {
    const std::span<std::uint8_t> room = ahead.room(512);
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room.data()) % 4096, 0U);
    // The padding after the room is the borrower's to read and write.
    std::memset(room.data() + room.size(), 0xAA, kLendPadding);
    ahead.filled(room.size());
    EXPECT_EQ(ahead.take(room.size()).size(), room.size());
    sizes.push_back(room.size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144,
                                             ReadAhead::kLargest, ReadAhead::kLargest}));
  // A smaller request does not shrink the room while reading goes on in sequence. Only drop, which
  // returns the count of bytes filled but not taken, starts the growth again, here from 128.
  EXPECT_EQ(ahead.room(128).size(), ReadAhead::kLargest);
  ahead.filled(100);
  EXPECT_EQ(ahead.drop(), 100U);
  EXPECT_EQ(ahead.room(128).size(), 128U);
}

TEST(ReadAheadTest, PaddingOfALoanIsTheBorrowersAndTheBytesItCoversComeBack) {
  ReadAhead ahead;
  const std::span<std::uint8_t> room = ahead.room(200);
  for (std::size_t i = 0; i < room.size(); ++i) room[i] = static_cast<std::uint8_t>('A' + i % 26);
  ahead.filled(room.size());
  const std::span<std::uint8_t> lent = ahead.lend(100);
  ASSERT_EQ(lent.size(), 100U);
  // These bytes lie just past the loan but inside the 200 held, so the borrower overwrites data
  // not yet handed out. The next take must give back the originals, beginning with 'W' (100 % 26 =
  // 22), and not '!'.
  std::memset(lent.data() + lent.size(), '!', kLendPadding);
  std::uint8_t rest[100];
  const std::span<std::uint8_t> taken = ahead.take(sizeof rest);
  ASSERT_EQ(taken.size(), 100U);
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], 'A' + (100 + i) % 26) << i;
}

TEST(ReadAheadTest, HandsOutTheBytesHeldInOrder) {
  ReadAhead ahead;
  const std::span<std::uint8_t> room = ahead.room(10);
  std::memcpy(room.data(), "ABCDEFGHIJ", 10);
  ahead.filled(10);
  EXPECT_EQ(ahead.take(3).size(), 3U);
  // Asking for more than is held is no error: seven bytes remain after the first three, and those
  // seven come back.
  const std::span<std::uint8_t> rest = ahead.take(100);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "DEFGHIJ");
  EXPECT_EQ(ahead.held(), 0U);
}

// --- Files on the host -------------------------------------------------------------

class HostFilesTest : public ::testing::Test {
 protected:
  ScopedWorkingDirectory cwd;
  // Declared after cwd and before files: the host starts in the temporary directory, and files,
  // built on the host, is destroyed before it. The directory is removed last.
  PosixHost host{0, nullptr};
  TextFiles files{host};

  /// The shaped path of a file in the working directory.
  std::string shaped(const std::string& name) { return "C:\\" + *host.current_directory('C') + "\\" + name; }
};

TEST_F(HostFilesTest, AppendAndOutputOnRealFiles) {
  // The closing 0x1A marks the end of the text. Append must write over it, or the new text would
  // sit behind the mark.
  write_file(cwd.path() / "a.txt", "OLD\r\n\x1A");
  files.open_file("A.TXT", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "a.txt"), "OLD\r\nNEW");

  write_file(cwd.path() / "b.txt", "A LONG OLD FILE");
  // Output has to cut the old contents; merely writing over them would leave "NEWONG OLD FILE".
  files.open_file("B.TXT", 1, FileMode::Output);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "b.txt"), "NEW");

  // Append creates a file that is missing, under the name without its trailing blank.
  files.open_file("MADE.TXT ", 1, FileMode::Append);
  files.write_text(1, "NEW");
  files.close_all();
  EXPECT_EQ(read_file(cwd.path() / "MADE.TXT"), "NEW");
}

TEST_F(HostFilesTest, ReadsALargeFileThroughTheReadAhead) {
  std::string bytes;
  // Makes about 1.19 million bytes, enough for many refills. The fields vary in length, so some
  // straddle the seams between them; a lost or split field would change the count.
  for (int i = 0; i < 100000; ++i) bytes += "FIELD" + std::to_string(i) + "\r\n";
  write_file(cwd.path() / "big.txt", bytes);
  files.open_file("BIG.TXT", 1, FileMode::Input);
  int count = 0;
  std::string last;
  while (!files.at_end(1)) {
    last = files.read_field(1);
    ++count;
  }
  EXPECT_EQ(count, 100000);
  EXPECT_EQ(last, "FIELD99999");
}

TEST_F(HostFilesTest, LendsARegularFileInPlaceThenReadsOnAfterIt) {
  std::string bytes;
  // A period of 23 shares no factor with 512 or 4096, so a block repeated or skipped by one shows
  // up in the final comparison.
  for (int i = 0; i < 600'000; ++i) bytes += static_cast<char>('A' + i % 23);
  write_file(cwd.path() / "big.txt", bytes);
  const Answer<Handle> opened = host.open(shaped("BIG.TXT"), Access::Read);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(host.can_lend(opened.value));
  std::uint8_t first[512];
  ASSERT_EQ(host.read(opened.value, first).value, 512U);
  std::string got(first, first + 512);
  // The last loan starts below 500,000 and adds at most 100,000, so at least one byte of the
  // 600,000 is left for the plain read that follows.
  while (got.size() < 500'000) {
    const Answer<std::span<std::uint8_t>> lent = host.lend(opened.value, 100'000);
    ASSERT_TRUE(lent.ok());
    ASSERT_FALSE(lent.value.empty());
    EXPECT_LE(lent.value.size(), 100'000U);
    got.append(lent.value.begin(), lent.value.end());
  }
  std::uint8_t more[512];
  const Answer<std::size_t> read = host.read(opened.value, more);
  ASSERT_TRUE(read.ok());
  got.append(more, more + read.value);
  for (;;) {
    // Asks for everything, yet a loan is capped at kLargest. An empty loan with an ok answer means
    // the end of the file, which is what ends this loop.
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
  EXPECT_EQ(host.lend(opened.value, 5000).value.size(), 5000U);
  const std::string tail = "CC";
  // The write must land at byte 5000, where the loan ended, however far the host has read ahead.
  // The file keeps its 10,000 bytes: 5000 A, two C, 4998 B.
  ASSERT_TRUE(host.write(opened.value, std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), 2)).ok());
  host.close(opened.value);
  EXPECT_EQ(read_file(cwd.path() / "f.txt"), std::string(5000, 'A') + "CC" + std::string(4998, 'B'));
}

TEST_F(HostFilesTest, DevicesAreNotLent) {
  const Answer<Handle> opened = host.open("C:\\NUL", Access::Read);
  ASSERT_TRUE(opened.ok());
  EXPECT_FALSE(host.can_lend(opened.value));
  // Refused outright, because an empty loan would be taken for the end of the file.
  EXPECT_FALSE(host.lend(opened.value, 512).ok());
  host.close(opened.value);
}

TEST_F(HostFilesTest, NullDeviceAndNamedPipeAreSystemDevices) {
  files.open_file("NUL ", 1, FileMode::Output);
  files.write_text(1, "GONE");
  files.close_all();
  ASSERT_EQ(::mkfifo((cwd.path() / "pipe").c_str(), 0600), 0);
  // The reading end is opened first and without blocking: a plain open would wait for a writer,
  // and the later open for output would have no reader. It also keeps the bytes in the pipe after
  // the writer closes.
  const int reader = ::open((cwd.path() / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  files.open_file("PIPE", 1, FileMode::Output);
  files.write_text(1, "THROUGH\x1A");
  files.close_all();
  char got[16] = {};
  // Eight bytes were written but seven arrive: the 0x1A is not sent to a device.
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got, 7), "THROUGH");
  ::close(reader);
}

// POSIX lets a directory be opened read-only and fails only the read with EISDIR, but here the
// failure must already come from open_file. FAIL returns from the test if nothing is raised.
TEST_F(HostFilesTest, DirectoryCannotBeOpenedAsAFile) {
  fs::create_directory(cwd.path() / "dir");
  try {
    files.open_file("DIR", 1, FileMode::Input);
    FAIL();
  } catch (const FailureRaised& raised) {
    EXPECT_EQ(raised.code, FailureCode::PathFileAccessError);
  }
}

}  // namespace
}  // namespace tolmar::host
