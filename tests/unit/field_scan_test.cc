// Every build of the field count for the target's instruction sets (the
// one a byte at a time takes every block by the full rules), held to the
// count the program uses, on bytes fed in pieces of every size with padding
// that looks like the file's own.

#include <gtest/gtest.h>

#include "tests/support/emulated_units.h"
#include "tests/support/test_support.h"
#include "textfile/field_scan_units.h"
#include "textfile/scan/byte_scan.h"
#include "textfile/text_file.h"

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tolmar {
namespace {

struct Count {
  std::uint64_t fields = 0;
  FieldScan::Step step = FieldScan::Step::Going;
  bool finished = true;
  bool operator==(const Count&) const = default;
};

using Take = FieldScan::Step (*)(FieldScanState&, const std::uint8_t*, std::size_t, bool);

/// The count of `bytes` in pieces of `piece` bytes, each in a buffer of its
/// own with padding of the bytes that matter most after it.
Count count_in_pieces(Take take, const std::string& bytes, std::size_t piece, bool ctrl_z_ends) {
  FieldScanState state;
  Count count;
  std::vector<std::uint8_t> buffer;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    buffer.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    for (std::size_t i = 0; i < kScanPadding; ++i) buffer.push_back(static_cast<std::uint8_t>(",\"\r\n\x1A "[i % 6]));
    count.step = take(state, buffer.data(), size, ctrl_z_ends);
    if (count.step != FieldScan::Step::Going) break;
  }
  if (count.step != FieldScan::Step::TooLong) {
    // The end, as FieldScan::finish takes it, from the state reached.
    count.finished = !(!state.in_quotes && !state.after_quotes && state.at_start && state.blanks_skipped);
    if (state.in_quotes || state.after_quotes || !state.at_start) ++state.fields;
  }
  count.fields = count.step == FieldScan::Step::TooLong ? 0 : state.fields;
  return count;
}

Count count_as_the_program_does(const std::string& bytes, bool ctrl_z_ends) {
  std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  buffer.resize(bytes.size() + kScanPadding);
  FieldScan scan(ctrl_z_ends);
  Count count;
  count.step = scan.take(buffer.data(), bytes.size());
  if (count.step != FieldScan::Step::TooLong) count.finished = scan.finish();
  count.fields = count.step == FieldScan::Step::TooLong ? 0 : scan.fields();
  return count;
}

/// The ways of counting that the processor runs: each unit it can run, and
/// each emulated one.
std::vector<FieldScanUnit> counts_to_hold() {
  std::vector<FieldScanUnit> counts;
  for (const FieldScanUnit& unit : field_scan_units()) {
    if (unit.usable()) counts.push_back(unit);
  }
  for (const FieldScanUnit& unit : testing::emulated_units()) counts.push_back(unit);
  return counts;
}

void expect_same_counts(const std::string& bytes) {
  static const std::vector<FieldScanUnit> counts = counts_to_hold();
  for (const bool ctrl_z_ends : {true, false}) {
    const Count expected = count_as_the_program_does(bytes, ctrl_z_ends);
    for (const FieldScanUnit& count : counts) {
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{200}, bytes.size() + 1}) {
        EXPECT_EQ(count_in_pieces(count.take, bytes, std::max<std::size_t>(piece, 1), ctrl_z_ends), expected)
            << ::testing::PrintToString(bytes.substr(0, 120)) << " in pieces of " << piece << ", " << count.name;
      }
    }
  }
}

TEST(FieldScanSetsTest, AgreeOnRandomInputs) {
  std::mt19937 random(64);
  const std::string pieces[] = {",",
                                "\r\n",
                                "\"",
                                " ",
                                "  ",
                                "\r",
                                "\n",
                                std::string(1, '\0'),
                                "\x1A",
                                "\t",
                                "A",
                                "BC",
                                std::string(70, 'L'),
                                std::string(70, ' ')};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 1500);
  for (int round = 0; round < 400; ++round) {
    const auto size = static_cast<std::size_t>(length(random));
    std::string bytes;
    while (bytes.size() < size) {
      // Mostly one kind of line, so that the quicker loops get runs of
      // blocks to take.
      bytes += round % 3 == 0   ? pieces[pick(random)]
               : round % 3 == 1 ? " 1   X,\"Y\"   12:00\r\n"
                                : " 1   \"A, B\"  12\r\n";
      if (random() % 8 == 0) bytes += pieces[pick(random)];
    }
    expect_same_counts(bytes);
  }
}

TEST(FieldScanSetsTest, AgreeOnFieldsAtTheLongest) {
  for (std::size_t length = kMaxFieldLength; length <= kMaxFieldLength + 1; ++length) {
    for (const std::string& before : {std::string(), std::string(90, 'A') + ",  ", std::string(100, 'A') + ",\""}) {
      expect_same_counts(before + std::string(length, 'M') + "\"\r\nB");
    }
  }
}

/// The build of the count that a run takes when glibc hides a feature of
/// the processor from it, as from a processor without it.
[[maybe_unused]] std::string unit_taken_without(const std::string& feature) {
#ifdef _WIN32
  return "(glibc only: " + feature + ")";
#else
  const std::string command =
      "GLIBC_TUNABLES=glibc.cpu.hwcaps=-" + feature + " " + tolmar::testing::shell_quoted(TOLMAR_SCAN_UNIT_TAKEN);
  FILE* output = ::popen(command.c_str(), "r");
  if (output == nullptr) return "(cannot run)";
  char name[64] = "";
  const bool got = std::fgets(name, sizeof name, output) != nullptr;
  ::pclose(output);
  std::string taken = got ? name : "(no output)";
  if (!taken.empty() && taken.back() == '\n') taken.pop_back();
  return taken;
#endif
}

struct HiddenFeatureCase {
  const char* feature;
  std::set<std::string> may_take;  // the units that need nothing hidden
};

TEST(FieldScanChoiceTest, NoUnitIsTakenWithoutEveryExtensionItIsBuiltFor) {
#if defined(_WIN32)
  GTEST_SKIP() << "only glibc hides processor features from a program";
#elif !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "glibc hides only x86 features";
#else
  // (glibc cannot hide BMI1 or PCLMULQDQ.)
  const HiddenFeatureCase cases[] = {
      {"LZCNT", {"SSE2"}},           {"BMI2", {"SSE2"}},
      {"POPCNT", {"SSE2"}},          {"AVX2", {"SSE2"}},
      {"AVX512F", {"AVX2", "SSE2"}}, {"AVX512BW", {"AVX2", "SSE2"}},
  };
  for (const HiddenFeatureCase& c : cases) {
    EXPECT_EQ(c.may_take.count(unit_taken_without(c.feature)), 1U)
        << c.feature << " hidden: took " << unit_taken_without(c.feature);
  }
#endif
}

}  // namespace
}  // namespace tolmar
