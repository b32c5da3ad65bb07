/*
 * Checks how a typed 8 + 3 name is matched to a file that exists on a POSIX host. Nearly all typed
 * names go through shape_path first, and its result goes to find_on_host, which returns a kind
 * (Found, FileMissing or PathMissing) and a host path. The tests create real files and directories
 * in a scoped working directory, so they need a file system that tells upper from lower case.
 * Single cases use FindOnHostTest, a table of directory entries drives EntryMatchTest, and the
 * last two tests move the working directory themselves.
 */
#include "host/posix_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/posix_host.h"
#include "textfile/path.h"
#include "tests/test_support.h"

namespace tolmar::host {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;
using tolmar::testing::read_file;
using tolmar::testing::ScopedWorkingDirectory;
using tolmar::testing::write_file;

namespace fs = std::filesystem;

class FindOnHostTest : public ::testing::Test {
 protected:
  std::string shaped(const std::string& name) {
    PosixHost host(0, nullptr);
    return shape_path(name, host);
  }
  // Built anew for each test with the fixture, so files made by one test cannot become rival
  // matches in another.
  ScopedWorkingDirectory cwd;
};

TEST_F(FindOnHostTest, SourcePathWithItsBlankFindsTheLowerCaseFile) {
  write_file(cwd.path() / "src.txt", "X");
  const HostPath found = find_on_host(shaped("SRC.TXT "));
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  // Compared as fs::path values, that is component by component, so a repeated separator would not
  // matter.
  EXPECT_EQ(fs::path(found.path), fs::path(".") / "src.txt");
}

TEST_F(FindOnHostTest, TrailingBlankOfANameIsIgnored) {
  write_file(cwd.path() / "SRC", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC ")).path), fs::path(".") / "SRC");
  write_file(cwd.path() / "src.c", "X");
  EXPECT_EQ(fs::path(find_on_host(shaped("SRC.C ")).path), fs::path(".") / "src.c");
}

TEST_F(FindOnHostTest, TiesGoToTheIdenticalNameElseTheFirstInByteOrder) {
  write_file(cwd.path() / "log.txt", "lower");
  write_file(cwd.path() / "Log.txt", "mixed");
  EXPECT_EQ(fs::path(find_on_host(shaped("LOG.TXT")).path), fs::path(".") / "Log.txt");
  write_file(cwd.path() / "LOG.TXT", "upper");
  EXPECT_EQ(fs::path(find_on_host(shaped("LOG.TXT")).path), fs::path(".") / "LOG.TXT");
}

TEST_F(FindOnHostTest, MissingFileAndMissingDirectory) {
  const HostPath file = find_on_host(shaped("NEW.TXT "));
  EXPECT_EQ(file.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(fs::path(file.path), fs::path(".") / "NEW.TXT");  // the name a creation gives
  // A missing directory on the way is told apart from a missing last component.
  EXPECT_EQ(find_on_host(shaped("NODIR\\NEW.TXT")).kind, HostPath::Kind::PathMissing);
  // Passed without shaping, since it already carries a drive; a drive that is not there counts as
  // a missing path.
  EXPECT_EQ(find_on_host("Q:\\LOG.TXT").kind, HostPath::Kind::PathMissing);
}

TEST_F(FindOnHostTest, DeviceNamesInAnyDirectory) {
  fs::create_directory(cwd.path() / "sub");
  EXPECT_EQ(find_on_host(shaped("NUL ")).path, "/dev/null");
  // An extension does not stop NUL from being the device, but the directory before it must exist,
  // as the NOSUCH case shows.
  EXPECT_EQ(find_on_host(shaped("SUB\\NUL.TXT")).path, "/dev/null");
  EXPECT_EQ(find_on_host(shaped("CON")).path, "/dev/tty");
  EXPECT_EQ(find_on_host(shaped("NOSUCH\\NUL")).kind, HostPath::Kind::PathMissing);
}

// Which entry a typed component reaches, among the entries of a directory.
struct EntryCase {
  const char* name;
  std::vector<std::string> entries;
  std::string typed;
  std::string found;  // empty: none is found
};

// Runs each EntryCase twice, with the entries once as directories on the way and once as files at
// the end, so both lookups must rank entries alike.
class EntryMatchTest : public ::testing::TestWithParam<EntryCase> {
 protected:
  static HostPath find(const std::string& typed) {
    PosixHost host(0, nullptr);
    return find_on_host(shape_path(typed, host));
  }
  ScopedWorkingDirectory cwd;
};

// Each entry as a directory holding a log, on the way to the log.
TEST_P(EntryMatchTest, AsADirectory) {
  const EntryCase& c = GetParam();
  for (const std::string& entry : c.entries) {
    fs::create_directory(cwd.path() / entry);
    // The content is the entry's own name, so reading the file that was found tells which of
    // several similar directories was entered.
    write_file(cwd.path() / entry / "log.txt", entry);
  }
  const HostPath found = find(c.typed + "\\LOG.TXT");
  if (c.found.empty()) {
    EXPECT_EQ(found.kind, HostPath::Kind::PathMissing) << found.path;
    return;
  }
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), c.found);
}

// Each entry as a file, the last component.
TEST_P(EntryMatchTest, AsAFile) {
  const EntryCase& c = GetParam();
  for (const std::string& entry : c.entries) write_file(cwd.path() / entry, entry);
  const HostPath found = find(c.typed);
  if (c.found.empty()) {
    EXPECT_EQ(found.kind, HostPath::Kind::FileMissing) << found.path;
    return;
  }
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), c.found);
}

// Shaping a long name without a dot puts its first 8 bytes in the name and the next 3 in the
// extension, in upper case, and drops the rest. So nightly-runs and nightly-rung both become
// NIGHTLY-.RUN, and the second wins because 'g' sorts before 's'; documents becomes DOCUMENT.S.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryMatchTest,
    ::testing::Values(
        EntryCase{"long_name_by_its_shaped_form", {"nightly-runs"}, "NIGHTLY-.RUN", "nightly-runs"},
        EntryCase{"long_name_as_typed", {"nightly-runs"}, "nightly-runs", "nightly-runs"},
        EntryCase{"ninth_byte_alone", {"Documents"}, "documents", "Documents"},
        EntryCase{"extension_cut", {"projects-2026"}, "projects-2026", "projects-2026"},
        EntryCase{"extension_cut_as_shaped", {"projects-2026"}, "PROJECTS.-20", "projects-2026"},
        EntryCase{"other_long_name", {"nightly-rules"}, "nightly-runs", ""},
        // Names that shape alike: the first in byte order, also against the
        // one typed in full.
        EntryCase{"colliding_long_names", {"nightly-runs", "nightly-rung"}, "nightly-runs", "nightly-rung"},
        EntryCase{"case_siblings_long", {"documents", "Documents"}, "documents", "Documents"},
        EntryCase{"case_siblings_short", {"docs", "Docs"}, "docs", "Docs"},
        // The ranks: byte-identical, then equal as 8 + 3 names, then by shaped
        // form, whatever the byte order across ranks.
        EntryCase{"identical_first", {"nightly-rung", "nightly-.run", "NIGHTLY-.RUN"}, "nightly-runs", "NIGHTLY-.RUN"},
        EntryCase{"equal_before_shaped", {"NIGHTLY-RUNS", "nightly-.run"}, "nightly-runs", "nightly-.run"},
        EntryCase{"equal_with_blanks_before_shaped", {"Documents", "document.s  "}, "documents", "document.s  "},
        // Names that cannot be shaped are not found by a shortened form.
        EntryCase{"two_dots", {"a.b.c"}, "a.b", ""},
        EntryCase{"long_name_and_extension", {"abcdefghijkl.txt"}, "abcdefghijkl", ""},
        EntryCase{"leading_dot", {".nightly-runs"}, "nightly-runs", ""}),
    case_name);

// The existing directory keeps its host spelling in the result; only the new last component is
// shaped. An 8-byte name with a trailing blank gets neither a dot nor an extension.
TEST_F(FindOnHostTest, CreatedFileGetsTheShapedName) {
  fs::create_directory(cwd.path() / "nightly-runs");
  const HostPath made = find_on_host(shaped("nightly-runs\\projects-2026 "));
  EXPECT_EQ(made.kind, HostPath::Kind::FileMissing);
  EXPECT_EQ(fs::path(made.path), fs::path(".") / "nightly-runs" / "PROJECTS.-20");
  EXPECT_EQ(fs::path(find_on_host(shaped("nightly-runs\\abcdefgh ")).path), fs::path(".") / "nightly-runs" / "ABCDEFGH");
}

// The directory names hold blanks, and the outer one two dots, so they do not fit 8 + 3; a
// relative name must still be found inside them.
TEST(LongWorkingDirectoryTest, IsFollowedByItsOwnNames) {
  ScopedWorkingDirectory cwd("A Long Directory.name.d");
  fs::create_directory(cwd.path() / "Inner Directory Too");
  fs::current_path(cwd.path() / "Inner Directory Too");
  write_file("log.txt", "X");
  PosixHost host(0, nullptr);
  const HostPath found = find_on_host(shape_path("LOG.TXT", host));
  EXPECT_EQ(found.kind, HostPath::Kind::Found);
  EXPECT_EQ(read_file(found.path), "X");
  // Steps back out of the inner directory before the destructor of cwd runs.
  fs::current_path(cwd.path());
}

// Both directories shape to DATA, and by the tie rule the upper-case one would win. The run stands
// in data, so the answer must be "lower": the working directory is not looked up again by its
// shaped name.
TEST(WorkingDirectoryTest, RelativePathLandsInTheRealWorkingDirectory) {
  ScopedWorkingDirectory parent;
  fs::create_directory(parent.path() / "data");
  fs::create_directory(parent.path() / "DATA");
  write_file(parent.path() / "DATA" / "log.txt", "upper");
  write_file(parent.path() / "data" / "log.txt", "lower");
  fs::current_path(parent.path() / "data");
  PosixHost host(0, nullptr);
  EXPECT_EQ(read_file(find_on_host(shape_path("LOG.TXT", host)).path), "lower");
  fs::current_path(parent.path());
}


}  // namespace
}  // namespace tolmar::host
