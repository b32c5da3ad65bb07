#include "textfile/path.h"

#include <gtest/gtest.h>

#include <cctype>

#include "failures/failure.h"
#include "host/dos_names.h"
#include "tests/support/failure_of.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

struct ShapeCase {
  const char* name;
  std::string path;
  std::string shaped;  // empty: fails with `failure`
  FailureCode failure = FailureCode::BadFileName;
};

class ShapePathTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapePathTest, Shapes) {
  const ShapeCase& c = GetParam();
  FakeHost host;
  host.current_directories = {{'C', "WORK\\SUB"}, {'D', ""}};
  if (c.shaped.empty()) {
    std::string shaped;
    EXPECT_EQ(failure_of([&] { shaped = shape_path(c.path, host).shaped; }), c.failure) << "shaped to " << shaped;
    return;
  }
  EXPECT_EQ(shape_path(c.path, host).shaped, c.shaped);
}

// Each component of a shaped path keeps its typed spelling, for the host
// to prefer the entry spelled so.
struct TypedCase {
  const char* name;
  std::string path;
  std::vector<std::string> typed;  // after the root; the current directory's as the host gives them
};

class TypedComponentsTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedComponentsTest, FollowTheShapedComponentsOneForOne) {
  const TypedCase& c = GetParam();
  FakeHost host;
  host.current_directories = {{'C', "WORK\\SUB"}, {'D', ""}};
  const host::ShapedPath shaped = shape_path(c.path, host);
  EXPECT_EQ(shaped.typed, c.typed) << shaped.shaped;
  // The current directory's own components lead, as far as no parent
  // climbed out of them.
  std::size_t own = 0;
  if (c.path.empty() || (c.path[0] != '\\' && c.path[0] != '/' && c.path.rfind("D:", 0) != 0)) {
    own = 2;
    for (std::size_t at = 0; c.path.compare(at, 3, "..\\") == 0; at += 3) --own;
  }
  EXPECT_EQ(shaped.from_current_directory, own) << shaped.shaped;
  EXPECT_EQ(host::components_of(host::ShapedPath{shaped.shaped, {}}).size(), shaped.typed.size()) << shaped.shaped;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TypedComponentsTest,
    ::testing::Values(
        TypedCase{"long_names", "nightly-build-b/Log.txt", {"WORK", "SUB", "nightly-build-b", "Log.txt"}},
        TypedCase{"a_source_path_without_its_blank", "src.txt ", {"WORK", "SUB", "src.txt"}},
        TypedCase{"a_name_beyond_its_shape", "abcdefghijkl", {"WORK", "SUB", "abcdefghijkl"}},
        TypedCase{"parent_takes_a_directory_of_the_current_one", "..\\Other\\x.log", {"WORK", "Other", "x.log"}},
        TypedCase{"parent_of_a_typed_one", "a\\..\\b", {"WORK", "SUB", "b"}},
        TypedCase{"dot", ".\\x", {"WORK", "SUB", "x"}}, TypedCase{"trailing_parent", "a\\..", {"WORK", "SUB", ""}},
        TypedCase{"trailing_separator", "a\\", {"WORK", "SUB", "a", ""}},
        TypedCase{"doubled_separator", "a\\\\b", {"WORK", "SUB", "a", "", "b"}},
        TypedCase{"from_the_root", "\\Data\\Log.txt", {"Data", "Log.txt"}}, TypedCase{"the_root", "\\", {""}},
        TypedCase{"a_drive_at_its_root", "D:log", {"log"}},
        TypedCase{"blanks_alone", "a\\   \\b", {"WORK", "SUB", "a", "   ", "b"}}),
    case_name);

// Thirteen directories of eight letters: "C:\\" and they make 120 bytes.
std::string deep_directories() {
  std::string path;
  for (int i = 0; i < 13; ++i) path += "ABCDEFGH\\";
  return path;
}
const std::string kDeep = deep_directories();

// A path from the root whose directories make the shaped path, with its
// "C:", `bytes` long (3 bytes or more, but not 4).
std::string from_root_to(std::size_t bytes) {
  std::string path = "\\";
  std::size_t left = bytes - 3;
  while (left > 0) {
    // Components of 2 to 9 bytes with their backslash; never leave 1.
    const std::size_t take = left <= 9 ? left : left == 10 ? 8 : 9;
    path += std::string(take - 1, 'D') + "\\";
    left -= take;
  }
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShapePathTest,
    ::testing::Values(
        ShapeCase{"source_path_blank_dropped", "SRC.TXT ", "C:\\WORK\\SUB\\SRC.TXT"},
        ShapeCase{"name_keeps_its_blank", "SRC ", "C:\\WORK\\SUB\\SRC "},
        ShapeCase{"extension_keeps_its_blank", "SRC.C ", "C:\\WORK\\SUB\\SRC.C "},
        ShapeCase{"lower_case", "log.txt", "C:\\WORK\\SUB\\LOG.TXT"},
        ShapeCase{"twelve_letters", "ABCDEFGHIJKL", "C:\\WORK\\SUB\\ABCDEFGH.IJK"},
        ShapeCase{"twelve_letters_and_extension", "ABCDEFGHIJKL.TXT", ""},
        ShapeCase{"long_extension_cut", "A.TEXT", "C:\\WORK\\SUB\\A.TEX"}, ShapeCase{"comma", "A,B", ""},
        ShapeCase{"colon_after_second_byte", "AB:C", ""}, ShapeCase{"asterisk_in_name", "*.TXT", ""},
        ShapeCase{"question_mark_in_name", "LOG?.TXT", ""},
        ShapeCase{"pattern_in_directory_forgotten", "A*\\B", "C:\\WORK\\SUB\\A*\\B"},
        ShapeCase{"leading_dot_name", ".PROFILE", ""}, ShapeCase{"dot_directory", ".\\X", "C:\\WORK\\SUB\\X"},
        ShapeCase{"parent_directory", "..\\X", "C:\\WORK\\X"}, ShapeCase{"two_parents", "..\\..\\X", "C:\\X"},
        ShapeCase{"parent_at_root", "\\..\\", ""}, ShapeCase{"three_dots", "...\\X", ""},
        ShapeCase{"two_dots_in_a_name", "A.B.C", ""}, ShapeCase{"trailing_parent", "A\\..", "C:\\WORK\\SUB\\"},
        ShapeCase{"root", "\\LOG.TXT", "C:\\LOG.TXT"}, ShapeCase{"slash_root", "/LOG.TXT", "C:/LOG.TXT"},
        ShapeCase{"drive_and_name", "D:LOG", "D:\\LOG"}, ShapeCase{"lower_drive", "c:log", "C:\\WORK\\SUB\\LOG"},
        ShapeCase{"drive_without_directory", "Q:LOG", "", FailureCode::DeviceUnavailable},
        ShapeCase{"other_drive_at_root", "Q:\\LOG", "Q:\\LOG"},
        ShapeCase{"leading_blanks_kept", "  LOG", "C:\\WORK\\SUB\\  LOG"}, ShapeCase{"control_byte", "A\tB", ""},
        ShapeCase{"bracket", "A[B", ""}, ShapeCase{"high_bytes", "\xe4\xf6", "C:\\WORK\\SUB\\\xe4\xf6"},
        ShapeCase{"exactly_129_bytes", "\\" + kDeep + "ABCDE.TXT", "C:\\" + kDeep + "ABCDE.TXT"},
        ShapeCase{"over_129_bytes", "\\" + kDeep + "ABCDEF.TXT", ""},
        // The longest path at its end: a name of eight bytes, and one whose
        // ninth byte has a dot put before it, which counts as a byte too.
        ShapeCase{"name_to_128_bytes", from_root_to(120) + "ABCDEFGH", "C:" + from_root_to(120) + "ABCDEFGH"},
        ShapeCase{"name_to_129_bytes", from_root_to(121) + "ABCDEFGH", "C:" + from_root_to(121) + "ABCDEFGH"},
        ShapeCase{"name_to_130_bytes", from_root_to(122) + "ABCDEFGH", ""},
        ShapeCase{"ninth_byte_to_128_bytes", from_root_to(118) + "ABCDEFGHI", "C:" + from_root_to(118) + "ABCDEFGH.I"},
        ShapeCase{"ninth_byte_to_129_bytes", from_root_to(119) + "ABCDEFGHI", "C:" + from_root_to(119) + "ABCDEFGH.I"},
        ShapeCase{"ninth_byte_to_130_bytes", from_root_to(120) + "ABCDEFGHI", ""},
        ShapeCase{"ninth_byte_blank_to_129_bytes", from_root_to(119) + "ABCDEFGH ",
                  "C:" + from_root_to(119) + "ABCDEFGH. "},
        ShapeCase{"ninth_byte_blank_to_130_bytes", from_root_to(120) + "ABCDEFGH ", ""},
        ShapeCase{"byte_after_inserted_dot_to_130_bytes", from_root_to(119) + "ABCDEFGHIJ", ""},
        // A byte is counted before it is dropped.
        ShapeCase{"dropped_byte_at_129_bytes", from_root_to(120) + "ABCD.TXTX", "C:" + from_root_to(120) + "ABCD.TXT"},
        ShapeCase{"dropped_byte_at_130_bytes", from_root_to(121) + "ABCD.TXTX", ""}),
    case_name);

// A working directory of any depth counts as 64 bytes at most: what fits
// from a short one fits from a deep one, and what is too long within what
// was typed is too long from any.
struct DeepDirectoryCase {
  const char* name;
  std::size_t directory_bytes;  ///< the current directory's length
  std::string path;
  bool fits;
};

/// A current directory of `bytes` bytes, in components of eight letters.
std::string directory_of_length(std::size_t bytes) {
  std::string directory;
  while (directory.size() + 9 <= bytes) directory += "DIRECTRY\\";
  directory += std::string(bytes - directory.size(), 'D');
  return directory;
}

class DeepDirectoryTest : public ::testing::TestWithParam<DeepDirectoryCase> {};

TEST_P(DeepDirectoryTest, CountsAsAtMost64Bytes) {
  const DeepDirectoryCase& c = GetParam();
  FakeHost host;
  const std::string directory = directory_of_length(c.directory_bytes);
  ASSERT_EQ(directory.size(), c.directory_bytes);
  host.current_directories = {{'C', directory}};
  if (!c.fits) {
    EXPECT_EQ(failure_of([&] { shape_path(c.path, host); }), FailureCode::BadFileName);
    return;
  }
  std::string expected = "C:\\" + directory + "\\";
  for (const char byte : c.path) expected += static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  EXPECT_EQ(shape_path(c.path, host).shaped, expected);
}

// From a directory of 64 bytes or more, "C:\", 64 bytes and a backslash
// leave 61 bytes for the typed path.
const std::string kTyped61 = std::string(7, 'T') + "\\" + from_root_to(48).substr(1) + "ABCD.TXT";
const std::string kTyped62 = std::string(8, 'T') + "\\" + from_root_to(48).substr(1) + "ABCD.TXT";

INSTANTIATE_TEST_SUITE_P(Directories, DeepDirectoryTest,
                         ::testing::Values(DeepDirectoryCase{"log_from_60", 60, "log.txt", true},
                                           DeepDirectoryCase{"log_from_130", 130, "log.txt", true},
                                           DeepDirectoryCase{"log_from_400", 400, "log.txt", true},
                                           DeepDirectoryCase{"61_typed_from_64", 64, kTyped61, true},
                                           DeepDirectoryCase{"61_typed_from_400", 400, kTyped61, true},
                                           DeepDirectoryCase{"62_typed_from_64", 64, kTyped62, false},
                                           DeepDirectoryCase{"62_typed_from_130", 130, kTyped62, false},
                                           DeepDirectoryCase{"62_typed_from_400", 400, kTyped62, false}),
                         case_name);

TEST(DeepDirectoryTest, AParentThatClimbsIntoTheDirectoryCountsWhatIsLeft) {
  FakeHost host;
  host.current_directories = {{'C', directory_of_length(400)}};
  // Out of all but four of its 45 components: 36 bytes are left, which
  // count as they stand, so 90 typed bytes fit after them and 91 do not.
  std::string climb;
  for (int i = 0; i < 41; ++i) climb += "..\\";
  EXPECT_EQ(shape_path(climb + "LOG.TXT", host).shaped, "C:\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\LOG.TXT");
  const std::string typed_90 = from_root_to(85).substr(1) + "ABCD.TXT";
  ASSERT_EQ(typed_90.size(), 90U);
  EXPECT_EQ(shape_path(climb + typed_90, host).shaped.size(), 129U);
  EXPECT_EQ(failure_of([&] { shape_path(climb + "X" + typed_90, host); }), FailureCode::BadFileName);
}

TEST(NamedDeviceTest, FirstFiveBytesName) {
  EXPECT_EQ(find_named_device("LPT1:"), NamedDevice::Lpt1);
  EXPECT_EQ(find_named_device("kybd: "), NamedDevice::Kybd);
  EXPECT_EQ(find_named_device("COM2:9600,N,8,1"), NamedDevice::Com2);
  EXPECT_EQ(find_named_device("PIPE:"), NamedDevice::Pipe);
  EXPECT_EQ(find_named_device("SCRN:"), NamedDevice::Scrn);
  EXPECT_EQ(find_named_device("CONS:"), NamedDevice::Cons);
  EXPECT_FALSE(find_named_device("LPT1"));
  EXPECT_FALSE(find_named_device("LPT4:"));
  EXPECT_FALSE(find_named_device(" LPT1:"));
  EXPECT_FALSE(find_named_device("CON:"));
}

}  // namespace
}  // namespace tolmar::testing
