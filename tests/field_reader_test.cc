// The field reader scans its buffer a vector at a time; these tests hold it
// to a plain byte-by-byte reading of the same rules, on hard cases and on
// many random inputs built from the bytes that matter.

#include <gtest/gtest.h>

#include <random>

#include "recorder/failure.h"
#include "tests/fake_host.h"
#include "tests/plain_field_rules.h"
#include "textfile/text_file.h"

namespace tolmar::testing {
namespace {

struct Reading {
  std::vector<std::string> fields;
  std::optional<FailureCode> failure;
  bool operator==(const Reading&) const = default;
};

Reading plain_reading(const std::string& bytes) {
  PlainReader reader(bytes);
  Reading reading;
  try {
    while (!reader.at_end()) reading.fields.push_back(reader.read_field());
  } catch (const FailureRaised& raised) {
    reading.failure = raised.code;
  }
  return reading;
}

/// How the reader under test takes the fields.
enum class Way : std::uint8_t { Read, Skip, Count };

Reading fast_reading(const std::string& bytes, Way way) {
  FakeHost host;
  host.add_file("C:\\WORK\\F.TXT", bytes);
  TextFiles files(host);
  files.open_file("F.TXT", 1, FileMode::Input);
  Reading reading;
  try {
    if (way == Way::Count) {
      // In one go, as the log is counted.
      reading.fields.resize(files.skip_fields_to_end(1));
      return reading;
    }
    while (!files.at_end(1)) {
      if (way == Way::Skip) {
        files.skip_field(1);
        reading.fields.emplace_back();
      } else {
        reading.fields.push_back(files.read_field(1));
      }
    }
  } catch (const FailureRaised& raised) {
    reading.failure = raised.code;
  }
  return reading;
}

void expect_agreement(const std::string& bytes) {
  const Reading plain = plain_reading(bytes);
  EXPECT_EQ(fast_reading(bytes, Way::Read), plain) << ::testing::PrintToString(bytes);
  const Reading skipped = fast_reading(bytes, Way::Skip);
  EXPECT_EQ(skipped.fields.size(), plain.fields.size()) << ::testing::PrintToString(bytes);
  EXPECT_EQ(skipped.failure, plain.failure) << ::testing::PrintToString(bytes);
  const Reading counted = fast_reading(bytes, Way::Count);
  EXPECT_EQ(counted.failure, plain.failure) << ::testing::PrintToString(bytes);
  if (!plain.failure) {
    EXPECT_EQ(counted.fields.size(), plain.fields.size()) << ::testing::PrintToString(bytes);
  }
}

TEST(FieldReaderAgreementTest, HardCases) {
  const std::string cases[] = {
      "",
      " ",
      "\r\n",
      "A,B,C",
      "\"A\"\"B\"",
      "\"A\" ,B",
      "\"A\"\r",
      "\"A\"\rB",
      "\"A\"\nB",
      std::string("\"\0\"", 3),
      "\n\r\n\r",
      "A\n\n\rB\r\n",
      "A\n\r\rB",
      " \t \"Q\" R,S",
      "\t\"OPEN,",
      "A\x1A,B",
      std::string(511, 'A') + "\r\n" + "B",
      std::string(510, ' ') + "\"X\"" + std::string(600, 'Y'),
      std::string(512, ',') + std::string(512, '\r'),
      std::string(32767, 'M') + ",N",
      std::string(32768, 'M'),
      "\"" + std::string(32768, 'M') + "\"",
      std::string(40000, '\n') + "A",
  };
  for (const std::string& bytes : cases) expect_agreement(bytes);
}

/// Random inputs of `alphabet`, the rarer bytes less often than letters and
/// blanks so that fields run long enough to cross buffers.
void expect_agreement_on_random_inputs(const std::string& alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 2000);
  std::uniform_int_distribution<int> plain_run(0, 60);
  for (int round = 0; round < 1500; ++round) {
    const auto size = static_cast<std::size_t>(length(random));
    std::string bytes;
    while (bytes.size() < size) {
      bytes.append(static_cast<std::size_t>(plain_run(random)) % 3 == 0 ? 0 : plain_run(random), 'A');
      bytes += alphabet[pick(random)];
    }
    expect_agreement(bytes);
  }
}

TEST(FieldReaderAgreementTest, RandomInputsOfTheBytesThatMatter) {
  expect_agreement_on_random_inputs(std::string(",\r\n\"\0\x1A \tAB", 10), 20261222);
}

TEST(FieldReaderAgreementTest, RandomInputsWithoutQuotesOrCtrlZ) {
  expect_agreement_on_random_inputs(std::string(",\r\n\0 \t\x01" "AB\r\n,", 13), 1994);
}

TEST(FieldReaderAgreementTest, RandomRecordsLikeALog) {
  expect_agreement_on_random_inputs(std::string(",\r\n    \r\n\r\n", 12), 7);
}

}  // namespace
}  // namespace tolmar::testing
