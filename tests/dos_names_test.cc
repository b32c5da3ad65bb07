/*
 * Checks two functions on names against fixed expectations: shape_name, which brings a host name
 * into upper-case 8 + 3 form or gives none, and comparison_name, which gives the form without
 * closing blanks. The first runs over a table, one test for each row; the second is checked in a
 * single test.
 */
#include "host/dos_names.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace tolmar::host {
namespace {

using tolmar::testing::PrintTo;
using tolmar::testing::case_name;

struct ShapeNameCase {
  const char* name;
  std::string host_name;
  std::optional<std::string> shaped;  // none: cannot be shaped
};

class ShapeNameTest : public ::testing::TestWithParam<ShapeNameCase> {};

TEST_P(ShapeNameTest, ShapesAsATypedComponent) {
  // Both sides are optionals, so a refused name matches only a row that holds none, not an empty
  // string.
  EXPECT_EQ(shape_name(GetParam().host_name), GetParam().shaped);
}

// Without a dot, the ninth byte starts the extension: "nightly-runs" splits into "NIGHTLY-" and
// "RUN", and the last "s" is dropped. A dropped byte can still refuse the name, as in "a.txt?".
INSTANTIATE_TEST_SUITE_P(
    HostNames, ShapeNameTest,
    ::testing::Values(
        ShapeNameCase{"short_name", "log.txt", "LOG.TXT"},
        ShapeNameCase{"ninth_byte_begins_extension", "nightly-runs", "NIGHTLY-.RUN"},
        ShapeNameCase{"ninth_byte_alone", "Documents", "DOCUMENT.S"},
        ShapeNameCase{"extension_cut_after_ninth", "projects-2026", "PROJECTS.-20"},
        ShapeNameCase{"long_extension_cut", "notes.text", "NOTES.TEX"},
        ShapeNameCase{"blanks_kept", "my file", "MY FILE"},
        ShapeNameCase{"blank_as_ninth_byte", "abcdefgh ", "ABCDEFGH. "},
        ShapeNameCase{"high_bytes_as_they_are", "\xe4x", "\xe4X"},
        ShapeNameCase{"two_dots", "a.b.c", std::nullopt},
        ShapeNameCase{"long_name_and_extension", "abcdefghijkl.txt", std::nullopt},
        ShapeNameCase{"leading_dot", ".profile", std::nullopt},
        ShapeNameCase{"single_dot", ".", std::nullopt},
        ShapeNameCase{"two_dots_alone", "..", std::nullopt},
        ShapeNameCase{"three_dots", "...", std::nullopt},
        ShapeNameCase{"forbidden_byte", "a;b", std::nullopt},
        ShapeNameCase{"control_byte", "a\tb", std::nullopt},
        ShapeNameCase{"pattern", "log*", std::nullopt},
        ShapeNameCase{"pattern_in_dropped_byte", "a.txt?", std::nullopt},
        ShapeNameCase{"backslash", "a\\b", std::nullopt}),
    case_name);

TEST(ComparisonNameTest, DropsTheBlanksThatEndNameAndExtension) {
  EXPECT_EQ(comparison_name("src.txt"), "SRC.TXT");
  EXPECT_EQ(comparison_name("SRC "), "SRC");
  EXPECT_EQ(comparison_name("SRC .C "), "SRC.C");
  // With no extension left, the dot goes too.
  EXPECT_EQ(comparison_name("SRC."), "SRC");
  EXPECT_EQ(comparison_name(" LOG"), " LOG");
  // The escape ends before "x", which is no hex digit, so the name has two bytes.
  EXPECT_EQ(comparison_name("\xe4x"), "\xe4X");
}

}  // namespace
}  // namespace tolmar::host
