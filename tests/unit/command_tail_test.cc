/*
 * Checks the split of a command tail at its first blank into a source path, which keeps that
 * blank, and a log path. A table fixes the results for short tails, normalised first; the later
 * tests put the tail straight into the state and skip that step. For random and long tails a slow
 * reference that walks byte by byte runs beside the real split, and the two states are compared.
 * The substring functions the reference calls are tested last, for their counts.
 */
#include "recorder/command_tail.h"
#include "tests/support/failure_of.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "failures/failure.h"
#include "tests/support/test_support.h"

namespace tolmar {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

// `raw` goes through normalise_command_tail before the split, so the expected paths are in upper
// case and lack the blanks the tail began with. Where `source_path` is none, the test returns
// early and `log_path` is not compared.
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
    EXPECT_EQ(testing::failure_of([&] { split_command_tail(state); }), FailureCode::IllegalFunctionCall);
    return;
  }
  split_command_tail(state);
  EXPECT_EQ(state.source_path, *c.source_path);
  EXPECT_EQ(state.log_path, c.log_path);
  // Nothing may be lost between the halves: "A   B" must give "A " and "  B", which join to the
  // tail again.
  EXPECT_EQ(state.source_path + state.log_path, state.command_tail);
}

// The NUL row states its length of 4, since a string built from the bare literal would end at the
// NUL. A tab is no blank: it neither separates the paths nor is dropped from the front.
INSTANTIATE_TEST_SUITE_P(
    Tails, SplitTest,
    ::testing::Values(TailCase{"plain", "src.txt log.txt", "SRC.TXT ", "LOG.TXT"},
                      TailCase{"leading_blanks", "   A B", "A ", "B"}, TailCase{"several_blanks", "A   B", "A ", "  B"},
                      TailCase{"further_blanks", "A B C", "A ", "B C"},
                      TailCase{"trailing_blanks", "A B  ", "A ", "B  "}, TailCase{"empty_log_path", "A ", "A ", ""},
                      TailCase{"leading_tab", "\tA B", "\tA ", "B"}, TailCase{"inner_tab", "A\tB C", "A\tB ", "C"},
                      TailCase{"nul_ends_tail", std::string("A\0 B", 4), std::nullopt, ""},
                      TailCase{"cr_ends_tail", "A\r B", std::nullopt, ""},
                      TailCase{"no_blank", "ABC", std::nullopt, ""}, TailCase{"empty", "", std::nullopt, ""},
                      TailCase{"blanks_alone", "   ", std::nullopt, ""},
                      TailCase{"high_bytes_unchanged", "\xe4\xff x\xe9", "\xe4\xff ", "X\xe9"}),
    case_name);

TEST(SplitTest, PassesCountTheTailByteByByte) {
  RecorderState state;
  state.command_tail = "AB CD";
  split_command_tail(state);
  // The third pass takes the blank, so position ends at 3 and the rest is the last 5 - 3 = 2
  // bytes.
  EXPECT_EQ(state.tail_length, 5.0F);
  EXPECT_EQ(state.position, 3.0F);
  EXPECT_EQ(state.current_char, " ");
  EXPECT_EQ(state.rest, "CD");
}

/// The passes of the split exactly as they are written, copying the rest of
/// the tail in every pass.
RecorderState split_by_the_passes(const std::string& tail, bool& failed) {
  RecorderState state;
  state.command_tail = tail;
  failed = false;
  try {
    state.tail_length = static_cast<float>(state.command_tail.size());
    state.rest = state.command_tail;
    while (state.current_char != " ") {
      state.position = state.position + 1.0F;
      state.current_char = first_bytes(state.rest, 1);
      // Without a blank this call ends the loop by raising. For "ABC" the fourth pass takes
      // nothing from the empty rest and asks for the last 3 - 4 = -1 bytes; source_path keeps
      // "ABC", and log_path is not set.
      state.rest = last_bytes(state.command_tail, std::lround(state.tail_length - state.position));
      state.source_path += state.current_char;
    }
    state.log_path = state.rest;
  } catch (const FailureRaised& raised) {
    EXPECT_EQ(raised.code, FailureCode::IllegalFunctionCall);
    failed = true;
  }
  return state;
}

void expect_same_split(const std::string& tail) {
  bool expected_failure = false;
  const RecorderState expected = split_by_the_passes(tail, expected_failure);
  RecorderState state;
  state.command_tail = tail;
  const std::optional<FailureCode> failure = testing::failure_of([&] { split_command_tail(state); });
  if (failure) {
    EXPECT_EQ(*failure, FailureCode::IllegalFunctionCall);
  }
  const bool failed = failure.has_value();
  const std::string shown = tail.size() < 100 ? ::testing::PrintToString(tail) : std::to_string(tail.size()) + " bytes";
  EXPECT_EQ(failed, expected_failure) << shown;
  // The fields are compared after a failure too: the real split has to leave what the passes had
  // set by then.
  EXPECT_EQ(state.tail_length, expected.tail_length) << shown;
  EXPECT_EQ(state.rest, expected.rest) << shown;
  EXPECT_EQ(state.current_char, expected.current_char) << shown;
  EXPECT_EQ(state.position, expected.position) << shown;
  EXPECT_EQ(state.source_path, expected.source_path) << shown;
  EXPECT_EQ(state.log_path, expected.log_path) << shown;
}

TEST(SplitTest, LeavesTheStateThePassesLeaveWithOrWithoutABlank) {
  std::mt19937 random(1127);
  const std::string bytes = "AB \t.";
  for (int round = 0; round < 2000; ++round) {
    std::string tail(static_cast<std::size_t>(random() % 24), 'A');
    // Normalising is skipped here, so tails that are empty or begin with a blank reach the split
    // as well.
    for (char& byte : tail) byte = bytes[random() % bytes.size()];
    expect_same_split(tail);
  }
}

TEST(SplitTest, LongTailsAsThePassesSplitThem) {
  std::string tail(50'000, 'P');
  tail[10'000] = ' ';
  tail[20'000] = ' ';
  expect_same_split(tail);
  expect_same_split(std::string(20'000, 'P'));  // no blank: failure 5
}

TEST(SplitTest, MegabyteTailWithALateBlank) {
  // The passes themselves would copy some 128 GB here.
  std::string tail(1'000'000, 'P');
  tail[128'000] = ' ';
  RecorderState state;
  state.command_tail = tail;
  split_command_tail(state);
  // Positions count from one, so the blank at index 128,000 is byte 128,001. A float holds whole
  // numbers exactly up to 16,777,216, well above this tail's length.
  EXPECT_EQ(state.position, 128'001.0F);
  EXPECT_EQ(state.current_char, " ");
  EXPECT_EQ(state.source_path, tail.substr(0, 128'001));
  EXPECT_EQ(state.rest, tail.substr(128'001));
  EXPECT_EQ(state.log_path, state.rest);
}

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
