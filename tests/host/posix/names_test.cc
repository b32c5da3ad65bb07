/*
 * Checks how a typed DOS-style path becomes a real path on a case-sensitive POSIX file system. A
 * lookup normally takes two steps: shape_path reduces the typed name with a PosixHost, then
 * find_on_host matches the result against directory entries and gives a kind, a path and, where
 * entries compete, a tie message. The tests write small files under a scoped working directory and
 * often read the found path back, so the contents show which entry was chosen. Two tests swap
 * calls in the global system_calls table to make listing fail, and have to restore it before they
 * end.
 */
#include "host/posix/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/posix/host.h"
#include "host/posix/system_calls.h"
#include "tests/support/lookup_cases.h"
#include "tests/support/test_support.h"
#include "textfile/path.h"

namespace tolmar::host::posix {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::LookupCase;
using tolmar::testing::PrintTo;
using tolmar::testing::read_file;
using tolmar::testing::ScopedWorkingDirectory;
using tolmar::testing::write_file;

namespace fs = std::filesystem;

class FindOnHostTest : public ::testing::Test {
 protected:
  // The host lives only for this call, so the tests use a ShapedPath after the host that shaped it
  // is gone.
  ShapedPath shaped(const std::string& name) {
    PosixHost host(0, nullptr);
    return shape_path(name, host);
  }
  ScopedWorkingDirectory cwd;
};

TEST_F(FindOnHostTest, SourcePathWithItsBlankFindsTheLowerCaseFile) {
  write_file(cwd.path() / "src.txt", "X");
  const HostPath found = find_on_host(shaped("SRC.TXT "));
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(fs::path(found.path), fs::path(".") / "src.txt");
}

TEST_F(FindOnHostTest, TrailingBlankOfANameIsIgnored) {
  write_file(cwd.path() / "SRC", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC ")).path), fs::path(".") / "SRC");
  write_file(cwd.path() / "src.c", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC.C ")).path), fs::path(".") / "src.c");
}

TEST_F(FindOnHostTest, TheSpellingTypedWinsElseTheShapedOneElseATieFindsNone) {
  write_file(cwd.path() / "log.txt", "lower");
  write_file(cwd.path() / "Log.txt", "mixed");
  EXPECT_EQ(read_file(find_on_host(shaped("log.txt")).path), "lower");
  EXPECT_EQ(read_file(find_on_host(shaped("Log.txt")).path), "mixed");
  // LOG.TXT is spelled like neither entry and both shape to it, so no choice is made: the kind is
  // FileMissing and the tie text names both candidates.
  const HostPath tied = find_on_host(shaped("LOG.TXT"));
  EXPECT_EQ(tied.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(tied.tie, "'LOG.TXT' matches both 'Log.txt' and 'log.txt'; type the one you mean in full");
  write_file(cwd.path() / "LOG.TXT", "upper");
  EXPECT_EQ(read_file(find_on_host(shaped("LOG.TXT")).path), "upper");
  EXPECT_EQ(find_on_host(shaped("lOG.TXT")).kind, HostPath::Kind::FileMissing);
}

TEST_F(FindOnHostTest, MissingFileAndMissingDirectory) {
  const HostPath file = find_on_host(shaped("NEW.TXT "));
  EXPECT_EQ(file.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(fs::path(file.path), fs::path(".") / "NEW.TXT");  // the name a creation gives
  EXPECT_EQ(find_on_host(shaped("NODIR\\NEW.TXT")).kind, HostPath::Kind::PathMissing);
  // Built by hand without shape_path, so the lookup itself has to answer for a drive letter; it
  // reports the path as missing rather than the file.
  EXPECT_EQ(find_on_host({"Q:\\LOG.TXT", {}}).kind, HostPath::Kind::PathMissing);
}

TEST_F(FindOnHostTest, DeviceNamesInAnyDirectory) {
  fs::create_directory(cwd.path() / "sub");
  EXPECT_EQ(find_on_host(shaped("NUL ")).path, "/dev/null");
  // The extension does not stop NUL.TXT from being the device, but the directory before it has to
  // exist: SUB matches sub here, while NOSUCH below gives PathMissing.
  EXPECT_EQ(find_on_host(shaped("SUB\\NUL.TXT")).path, "/dev/null");
  EXPECT_EQ(find_on_host(shaped("CON")).path, "/dev/tty");
  EXPECT_EQ(find_on_host(shaped("NOSUCH\\NUL")).kind, HostPath::Kind::PathMissing);
}

class EntryMatchTest : public ::testing::TestWithParam<LookupCase> {
 protected:
  static HostPath find(const std::string& typed) {
    PosixHost host(0, nullptr);
    return find_on_host(shape_path(typed, host));
  }
  static void expect_tie_named(const HostPath& found) {
    // The quotes keep a short entry from being counted as named when it is merely part of a longer
    // one. The check after the loop covers the other side: a miss without rivals must leave the
    // tie text empty.
    for (const std::string& entry : GetParam().tied) EXPECT_NE(found.tie.find("'" + entry + "'"), std::string::npos);
    EXPECT_EQ(found.tie.empty(), GetParam().tied.empty()) << found.tie;
  }
  ScopedWorkingDirectory cwd;
};

// Each entry as a directory holding a log, on the way to the log.
TEST_P(EntryMatchTest, AsADirectory) {
  const LookupCase& c = GetParam();
  for (const std::string& entry : c.entries) {
    fs::create_directory(cwd.path() / entry);
    // The log holds the name of its directory, so reading it back tells which of several similar
    // entries the lookup went through.
    write_file(cwd.path() / entry / "log.txt", entry);
  }
  const HostPath found = find(c.typed + "\\log.txt");
  if (c.found.empty()) {
    EXPECT_EQ(found.kind, HostPath::Kind::PathMissing) << found.path;
    expect_tie_named(found);
    return;
  }
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), c.found);
}

// Each entry as a file, the last component.
TEST_P(EntryMatchTest, AsAFile) {
  const LookupCase& c = GetParam();
  for (const std::string& entry : c.entries) write_file(cwd.path() / entry, entry);
  const HostPath found = find(c.typed);
  if (c.found.empty()) {
    EXPECT_EQ(found.kind, HostPath::Kind::FileMissing) << found.path;
    expect_tie_named(found);
    return;
  }
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), c.found);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryMatchTest, ::testing::ValuesIn(tolmar::testing::lookup_cases()), case_name);

TEST(EntryListingTest, ADirectoryThatCannotBeListedLeadsToTheTypedThenTheShapedSpelling) {
  ScopedWorkingDirectory cwd;
  write_file(cwd.path() / "log.txt", "typed");
  write_file(cwd.path() / "OTHER.TXT", "shaped");
  write_file(cwd.path() / "third.txt", "listed only");
  // With opendir failing, names can be tried only by their spelling: log.txt exists as typed,
  // other.txt as its shaped form OTHER.TXT, and THIRD.TXT matches third.txt in neither way.
  system_calls().opendir = [](const char*) -> DIR* {
    errno = EACCES;
    return nullptr;
  };
  PosixHost host(0, nullptr);
  const std::string log = find_on_host(shape_path("log.txt", host)).path;
  const std::string other = find_on_host(shape_path("other.txt", host)).path;
  const HostPath third = find_on_host(shape_path("THIRD.TXT", host));
  // The table is global, so it is put back before the expectations: read_file then runs with the
  // real calls, and later tests do not inherit the fault.
  system_calls() = real_system_calls();
  EXPECT_EQ(read_file(log), "typed");
  EXPECT_EQ(read_file(other), "shaped");
  EXPECT_EQ(third.kind, HostPath::Kind::FileMissing);
}

TEST(EntryListingTest, AListingCutShortIsARefusalNotAMissingFile) {
  // Where the listing stops early, the entry that shapes alike may be the
  // one not seen: the lookup never takes that for a file to create.
  ScopedWorkingDirectory cwd;
  write_file(cwd.path() / "Log.Txt", "shapes alike");
  // readdir returns null both at the end and on failure, and errno alone tells them apart; EIO
  // here must not pass for an empty directory.
  system_calls().readdir = [](DIR*) -> dirent* {
    errno = EIO;
    return nullptr;
  };
  PosixHost host(0, nullptr);
  const HostPath found = find_on_host(shape_path("log.txt", host));
  system_calls() = real_system_calls();
  EXPECT_EQ(found.kind, HostPath::Kind::Refused);
  EXPECT_EQ(found.error, EIO);
}

TEST_F(FindOnHostTest, CreatedFileGetsTheShapedName) {
  fs::create_directory(cwd.path() / "nightly-runs");
  // The first 8 characters give PROJECTS, the next 3 give the extension -20, and the remaining 26
  // and blank are dropped. The existing directory nightly-runs keeps its own spelling.
  const HostPath made = find_on_host(shaped("nightly-runs\\projects-2026 "));
  EXPECT_EQ(made.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(fs::path(made.path), fs::path(".") / "nightly-runs" / "PROJECTS.-20");
  EXPECT_EQ(fs::path(find_on_host(shaped("nightly-runs\\abcdefgh ")).path),
            fs::path(".") / "nightly-runs" / "ABCDEFGH");
}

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

// A relative path lands in the real working directory, whatever siblings
// differ from it only in case; a folder typed beside it is the one spelled so.
TEST(WorkingDirectoryTest, RelativePathLandsInTheRealWorkingDirectoryAndATypedFolderIsTheOneSpelledSo) {
  ScopedWorkingDirectory parent;
  fs::create_directory(parent.path() / "Work");
  fs::create_directory(parent.path() / "work");
  write_file(parent.path() / "Work" / "log.txt", "upper");
  write_file(parent.path() / "work" / "log.txt", "lower");
  fs::current_path(parent.path() / "Work");
  PosixHost host(0, nullptr);
  EXPECT_EQ(read_file(find_on_host(shape_path("log.txt", host)).path), "upper");
  EXPECT_EQ(read_file(find_on_host(shape_path("LOG.TXT", host)).path), "upper");
  EXPECT_EQ(read_file(find_on_host(shape_path("..\\work\\log.txt", host)).path), "lower");
  fs::current_path(parent.path() / "work");
  // Standing in work, the absolute path must still reach Work: the spelled component decides, not
  // the current directory.
  const std::string absolute = fs::canonical(parent.path()).string() + "/Work/log.txt";
  EXPECT_EQ(read_file(find_on_host(shape_path(absolute, host)).path), "upper");
  fs::current_path(parent.path());
}

TEST(WorkingDirectoryTest, AComponentOfBlanksAloneIsNoDirectory) {
  ScopedWorkingDirectory cwd;
  fs::create_directory(cwd.path() / "sub");
  write_file(cwd.path() / "sub" / "log.txt", "X");
  PosixHost host(0, nullptr);
  // Trailing blanks are ignored in a name, yet a component of three blanks must not vanish, or
  // this path would reach the existing sub/log.txt.
  EXPECT_EQ(find_on_host(shape_path("sub\\   \\log.txt", host)).kind, HostPath::Kind::PathMissing);
}

}  // namespace
}  // namespace tolmar::host::posix
