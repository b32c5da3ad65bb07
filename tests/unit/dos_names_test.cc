/*
 * Checks the shaping of host names into upper-case names of up to eight bytes with an extension of
 * up to three, and the choice of a directory entry for a typed component. The choice builds on the
 * shaping: a component holds the shaped and the typed spelling, and entries are weighed against it
 * one after another. The table of lookups is therefore run in every order of its entries, and
 * single weighings are compared with the full comparison. Splitting a shaped path into such
 * components comes last.
 */
#include "host/dos_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "tests/support/lookup_cases.h"

namespace tolmar::host {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

struct ShapeNameCase {
  const char* name;
  std::string host_name;
  std::optional<std::string> shaped;  // none: cannot be shaped
};

class ShapeNameTest : public ::testing::TestWithParam<ShapeNameCase> {};

TEST_P(ShapeNameTest, ShapesAsATypedComponent) { EXPECT_EQ(shape_name(GetParam().host_name), GetParam().shaped); }

// A name without a dot is cut by position: "nightly-runs" gives the eight bytes "NIGHTLY-", the
// three bytes "RUN" as the extension, and loses its last byte. A long name that has a dot as well,
// such as "abcdefghijkl.txt", is refused instead of cut. Bytes that the cut would drop still count
// as forbidden: the '?' in "a.txt?" is the fourth of its extension, yet the name cannot be shaped.
INSTANTIATE_TEST_SUITE_P(HostNames, ShapeNameTest,
                         ::testing::Values(ShapeNameCase{"short_name", "log.txt", "LOG.TXT"},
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

// Blanks are dropped from the end of both parts, as in "SRC .C ", and a dot with nothing after it
// goes too; a blank in front stays and tells " LOG" from "LOG".
TEST(ComparisonNameTest, DropsTheBlanksThatEndNameAndExtension) {
  EXPECT_EQ(comparison_name("src.txt"), "SRC.TXT");
  EXPECT_EQ(comparison_name("SRC "), "SRC");
  EXPECT_EQ(comparison_name("SRC .C "), "SRC.C");
  EXPECT_EQ(comparison_name("SRC."), "SRC");
  EXPECT_EQ(comparison_name(" LOG"), " LOG");
  EXPECT_EQ(comparison_name("\xe4x"), "\xe4X");
}

// --- Choosing an entry ---------------------------------------------------------

/// What `EntryChoice` makes of the entries, weighed in the order given.
struct Chosen {
  std::optional<std::string> entry;
  std::string tie;
};

Chosen choose(const std::vector<std::string>& entries, const std::string& typed) {
  const std::optional<std::string> shaped = shape_name(typed);
  // A name that cannot be shaped, such as one with two dots, is weighed under its upper-case
  // spelling instead.
  EntryChoice choice(PathComponent{shaped.value_or(upper_text(typed)), typed});
  std::string kept;
  for (const std::string& entry : entries) {
    // A true result from `weigh` makes this entry the one to keep, in place of an earlier one, so
    // the caller has to hold on to the name.
    if (choice.weigh(entry)) kept = entry;
  }
  Chosen chosen;
  if (choice.chosen()) chosen.entry = kept;
  if (choice.tied()) chosen.tie = choice.tie_words();
  return chosen;
}

class EntryChoiceTest : public ::testing::TestWithParam<tolmar::testing::LookupCase> {};

TEST_P(EntryChoiceTest, TakesTheMostAlikeInAnyOrderAndNeverGuessesBetweenEquals) {
  const tolmar::testing::LookupCase& c = GetParam();
  std::vector<std::string> entries = c.entries;
  // next_permutation steps upwards from the order it is given and stops after the last, so sorting
  // first makes the loop see every order: six for three different entries.
  std::sort(entries.begin(), entries.end());
  do {
    const Chosen chosen = choose(entries, c.typed);
    EXPECT_EQ(chosen.entry.value_or(""), c.found);
    for (const std::string& entry : c.tied)
      EXPECT_NE(chosen.tie.find("'" + entry + "'"), std::string::npos) << chosen.tie;
    EXPECT_EQ(chosen.tie.empty(), c.tied.empty()) << chosen.tie;
  } while (std::next_permutation(entries.begin(), entries.end()));
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryChoiceTest, ::testing::ValuesIn(tolmar::testing::lookup_cases()), case_name);

TEST(EntryChoiceTest, TheWordsNameTheTypedComponentAndAFewOfManyTies) {
  // The tied names are listed in byte order whatever order they came in: b is weighed before a
  // here, and upper case sorts before lower in the next check.
  EXPECT_EQ(choose({"runlog-2026-b", "runlog-2026-a"}, "runlog-2026-c").tie,
            "'runlog-2026-c' matches both 'runlog-2026-a' and 'runlog-2026-b'; type the one you mean in full");
  EXPECT_EQ(choose({"Log.txt", "log.txt", "LOG.txt"}, "LOG.TXT").tie,
            "'LOG.TXT' matches 'LOG.txt', 'Log.txt' and 'log.txt'; type the one you mean in full");
  std::vector<std::string> many;
  // Twelve entries, 'a' to 'l', that share the shaped name NIGHTLY-.BUI with the typed one: eight
  // are named and the other four counted.
  for (char last = 'a'; last <= 'l'; ++last) many.push_back(std::string("nightly-build-") + last);
  EXPECT_EQ(choose(many, "nightly-build-z").tie,
            "'nightly-build-z' matches 'nightly-build-a', 'nightly-build-b', 'nightly-build-c', 'nightly-build-d', "
            "'nightly-build-e', 'nightly-build-f', 'nightly-build-g', 'nightly-build-h' and 4 others; "
            "type the one you mean in full");
}

// The test of an entry's first byte only spares work: random names over a
// small alphabet, and names made from the typed one (another case, bytes or
// blanks added), are weighed as the full comparison weighs them.
TEST(EntryChoiceTest, TheQuickTestOfTheFirstByteNeverTurnsAnAlikeEntryAway) {
  std::mt19937 random(20270102);
  const std::string alphabet = "aAbB. -";
  const auto name = [&](std::size_t most) {
    std::string text(1 + random() % most, ' ');
    for (char& byte : text) byte = alphabet[random() % alphabet.size()];
    return text;
  };
  int alike = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string typed = name(12);
    const std::optional<std::string> shaped = shape_name(typed);
    if (!shaped) continue;
    const PathComponent component{*shaped, std::string(without_trailing_blanks(typed))};
    std::string entry = name(14);
    // Two names drawn independently are seldom alike, so about half of the entries are made from
    // the typed name.
    if (random() % 2 == 0) {
      entry = typed;
      for (char& byte : entry) byte = random() % 2 == 0 ? byte : static_cast<char>(std::tolower(byte));
      if (random() % 3 == 0) entry += name(4);
      if (random() % 3 == 0) entry.insert(random() % (entry.size() + 1), " ");
      // For an entry of blanks alone find_first_not_of gives npos, and erase then empties it.
      if (random() % 4 == 0) entry.erase(0, entry.find_first_not_of(' '));
    }
    // A fresh choice for each pair: with no earlier entry to compete with, `weigh` has to accept
    // the entry exactly when likeness_of finds some likeness.
    EntryChoice choice(component);
    const bool taken = choice.weigh(entry);
    const Likeness likeness = likeness_of(entry, component);
    EXPECT_EQ(taken, likeness != Likeness::Unlike) << "typed '" << typed << "', entry '" << entry << "'";
    alike += taken ? 1 : 0;
  }
  EXPECT_GT(alike, 2000);  // the alphabet makes alike pairs common enough to mean something
}

TEST(ComponentsOfTest, PairsEachShapedComponentWithItsTypedSpelling) {
  const std::vector<PathComponent> both =
      components_of(ShapedPath{"C:\\WORK\\NIGHTLY-.BUI\\LOG.TXT", {"WORK", "nightly-build-b", "log.txt"}});
  ASSERT_EQ(both.size(), 3U);
  EXPECT_EQ(both[1].shaped, "NIGHTLY-.BUI");
  EXPECT_EQ(both[1].typed, "nightly-build-b");
  // None typed: each counts as typed as it is shaped.
  const std::vector<PathComponent> shaped_only = components_of(ShapedPath{"C:\\WORK\\", {}});
  // The drive is no component, and the backslash at the end leaves an empty last one; a device
  // name such as LPT1: has none at all.
  ASSERT_EQ(shaped_only.size(), 2U);
  EXPECT_EQ(shaped_only[0].typed, "WORK");
  EXPECT_EQ(shaped_only[1].typed, "");
  EXPECT_TRUE(components_of(ShapedPath{"LPT1:", {}}).empty());
}

}  // namespace
}  // namespace tolmar::host
