/*
 * Checks how a command tail becomes two paths. Each table case passes its raw tail through
 * normalisation into a fresh state, then splits it there and compares the paths the split leaves
 * behind. Two further tests look at the split's working fields and at the substring helpers' count
 * limits.
 */
#include "recorder/command_tail.h"

#include <gtest/gtest.h>

#include "recorder/failure.h"

namespace tolmar {
namespace {

struct TailCase {
  const char* name;
  std::string raw;
  std::optional<std::string> source_path;  // none: the split fails with 5
  std::string log_path;
};

class SplitTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(SplitTest, SplitsAtTheFirstBlank) {
  const TailCase& c = GetParam();
  RecorderState state;
  state.command_tail = normalise_command_tail(c.raw);
  if (!c.source_path) {
    // Only FailureRaised is caught, so any other exception still fails the test.
    try {
      split_command_tail(state);
      FAIL() << "the split should fail";
    } catch (const FailureRaised& raised) {
      EXPECT_EQ(raised.code, FailureCode::IllegalFunctionCall);
    }
    // The source path is empty here, so the dereference below must not be reached.
    return;
  }
  split_command_tail(state);
  EXPECT_EQ(state.source_path, *c.source_path);
  EXPECT_EQ(state.log_path, c.log_path);
  // The blank stays with the source path, so joining the two gives back the whole tail: "A " and "
  // B" make "A   B".
  EXPECT_EQ(state.source_path + state.log_path, state.command_tail);
}

// Leading blanks go but a leading tab stays, and only ASCII letters change case. The NUL case
// passes its length, 4, because a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Tails, SplitTest,
    ::testing::Values(TailCase{"plain", "src.txt log.txt", "SRC.TXT ", "LOG.TXT"},
                      TailCase{"leading_blanks", "   A B", "A ", "B"},
                      TailCase{"several_blanks", "A   B", "A ", "  B"},
                      TailCase{"further_blanks", "A B C", "A ", "B C"},
                      TailCase{"trailing_blanks", "A B  ", "A ", "B  "},
                      TailCase{"empty_log_path", "A ", "A ", ""},
                      TailCase{"leading_tab", "\tA B", "\tA ", "B"},
                      TailCase{"inner_tab", "A\tB C", "A\tB ", "C"},
                      TailCase{"nul_ends_tail", std::string("A\0 B", 4), std::nullopt, ""},
                      TailCase{"cr_ends_tail", "A\r B", std::nullopt, ""},
                      TailCase{"no_blank", "ABC", std::nullopt, ""},
                      TailCase{"empty", "", std::nullopt, ""},
                      TailCase{"blanks_alone", "   ", std::nullopt, ""},
                      TailCase{"high_bytes_unchanged", "\xe4\xff x\xe9", "\xe4\xff ", "X\xe9"}),
    [](const auto& test) { return std::string(test.param.name); });

// In "AB CD" the blank is byte 3, counting from 1, so the scan stops there and the rest starts at
// byte 4.
TEST(SplitTest, PassesCountTheTailByteByByte) {
  RecorderState state;
  state.command_tail = "AB CD";
  split_command_tail(state);
  EXPECT_EQ(state.tail_length, 5.0F);
  EXPECT_EQ(state.position, 3.0F);
  EXPECT_EQ(state.current_char, " ");
  EXPECT_EQ(state.rest, "CD");
}

// A count beyond the length gives the whole string, while a negative one raises a failure.
TEST(SubstringTest, FollowsTheCountRules) {
  EXPECT_EQ(first_bytes("ABC", 0), "");
  EXPECT_EQ(first_bytes("ABC", 2), "AB");
  EXPECT_EQ(first_bytes("ABC", 9), "ABC");
  EXPECT_EQ(last_bytes("ABC", 0), "");
  EXPECT_EQ(last_bytes("ABC", 2), "BC");
  EXPECT_EQ(last_bytes("ABC", 3), "ABC");
  EXPECT_THROW(first_bytes("ABC", -1), FailureRaised);
  EXPECT_THROW(last_bytes("ABC", -1), FailureRaised);
}

}  // namespace
}  // namespace tolmar
