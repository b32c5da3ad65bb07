// Which file a path reaches where names shape alike: the lookup of the
// fake host over the one table of lookups, and whole runs over siblings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos_names.h"
#include "tests/support/lookup_cases.h"
#include "tests/support/run_program.h"
#include "textfile/path.h"

namespace tolmar::testing {
namespace {

using host::DosError;

class FakeLookupTest : public ::testing::TestWithParam<LookupCase> {
 protected:
  /// Opens `typed` below C:\WORK and reads it; `status` tells how it went.
  std::string open_and_read(const std::string& typed, host::Status& status) {
    // When the opening fails, the result is an empty string, just as for an empty file, so callers
    // have to look at `status` to tell the two apart.
    const host::Answer<host::Handle> opened = host.open(shape_path(typed, host), host::Access::Read);
    status = opened.status;
    if (!opened.ok()) return {};
    std::string text;
    std::uint8_t buffer[512];
    // A read that succeeds with zero bytes marks the end of the file.
    for (auto got = host.read(opened.value, buffer); got.ok() && got.value > 0; got = host.read(opened.value, buffer)) {
      text.append(reinterpret_cast<const char*>(buffer), got.value);
    }
    host.close(opened.value);
    return text;
  }
  void expect_missing(const host::Status& status, DosError error) {
    // A tie and a plain miss are refused with the same error; host_reason is what tells them
    // apart, so it is checked separately. For a tie, the reason must quote every entry that
    // matched.
    EXPECT_EQ(status, host::refused(error));
    if (GetParam().tied.empty()) {
      EXPECT_NE(status.host_reason, host::kTiedEntries);
      return;
    }
    EXPECT_EQ(status.host_reason, host::kTiedEntries);
    const std::string words = host.reason_text(host::kTiedEntries);
    for (const std::string& entry : GetParam().tied)
      EXPECT_NE(words.find("'" + entry + "'"), std::string::npos) << words;
  }

  FakeHost host;
};

TEST_P(FakeLookupTest, AsADirectory) {
  const LookupCase& c = GetParam();
  // Each entry holds its own name as its text, so the text read back shows which one the lookup
  // chose.
  for (const std::string& entry : c.entries) host.add_file("C:\\WORK\\" + entry + "\\log.txt", entry);
  host::Status status;
  const std::string found = open_and_read(c.typed + "\\log.txt", status);
  // An entry missing as a directory gives PathNotFound, while the same entry missing as the file
  // itself gives FileNotFound in the next test.
  if (c.found.empty()) return expect_missing(status, DosError::PathNotFound);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(found, c.found);
}

TEST_P(FakeLookupTest, AsAFile) {
  const LookupCase& c = GetParam();
  for (const std::string& entry : c.entries) host.add_file("C:\\WORK\\" + entry, entry);
  host::Status status;
  const std::string found = open_and_read(c.typed, status);
  if (c.found.empty()) return expect_missing(status, DosError::FileNotFound);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Entries, FakeLookupTest, ::testing::ValuesIn(lookup_cases()), case_name);

// Whole runs over two folders that shape alike.
class SiblingRunTest : public ::testing::Test {
 protected:
  // Each log has one entry with a different letter, which shows afterwards which folder a record
  // went to.
  SiblingRunTest() {
    host.add_file("C:\\WORK\\SRC.TXT", source_with_tenth("X"));
    host.add_file("C:\\WORK\\nightly-build-a\\LOG.TXT", "A\r\n");
    host.add_file("C:\\WORK\\nightly-build-b\\LOG.TXT", "B\r\n");
  }
  FakeHost host;
};

TEST_F(SiblingRunTest, TheRecordGoesToTheFolderTyped) {
  host.command_tail = "src.txt nightly-build-b\\log.txt";
  EXPECT_EQ(run_program(host), 0);
  EXPECT_EQ(host.file("C:\\WORK\\nightly-build-a\\LOG.TXT"), "A\r\n");
  // Six bytes are the three of "B\r\n" and the start of the new record, " 2 ", whose number
  // follows from the one entry already there.
  EXPECT_EQ(host.file("C:\\WORK\\nightly-build-b\\LOG.TXT")->substr(0, 6), "B\r\n 2 ");
}

// No folder is called nightly-build-c, and the name shapes like both of the others. The run must
// choose neither: it reports the DOS error on the output and names both folders on the error
// output.
TEST_F(SiblingRunTest, ATieWritesNothingAndNamesTheFolders) {
  host.command_tail = "src.txt nightly-build-c\\log.txt";
  const std::vector<std::string> before = host.file_names();
  EXPECT_EQ(run_program(host), 76);
  EXPECT_EQ(host.output, "\r\nPath not found in line No line number in module $4TOLMAR at address 0F2C:021A\r\n");
  EXPECT_EQ(host.error_output_text,
            "tolmar: Path not found: creating the log 'nightly-build-c\\log.txt': 'nightly-build-c' matches both "
            "'nightly-build-a' and 'nightly-build-b'; type the one you mean in full\n");
  // The same list of names before and after shows that no file was created under a third name
  // either.
  EXPECT_EQ(host.file_names(), before);
  EXPECT_EQ(host.file("C:\\WORK\\nightly-build-a\\LOG.TXT"), "A\r\n");
  EXPECT_EQ(host.file("C:\\WORK\\nightly-build-b\\LOG.TXT"), "B\r\n");
}

}  // namespace
}  // namespace tolmar::testing
