// The field reader scans its buffer a vector at a time; these tests hold it
// to a plain byte-by-byte reading of the same rules, on hard cases and on
// many random inputs built from the bytes that matter.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <random>

#include "failures/failure.h"
#include "tests/support/emulated_units.h"
#include "tests/support/fake_host.h"
#include "tests/support/plain_field_rules.h"
#include "textfile/field_scan_units.h"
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

/// The pieces the host lends a file in while it is counted; 0: it cannot
/// lend, and counting reads the file 512 bytes at a time.
constexpr std::size_t kLendSizes[] = {0, 1, 7, 512, 65'536};

Reading fast_reading(const std::string& bytes, Way way, std::size_t lend_size = 0) {
  FakeHost host;
  host.lend_size = lend_size;
  host.add_file("C:\\WORK\\F.TXT", bytes);
  TextFiles files(host);
  files.open_file("F.TXT", 1, FileMode::Input);
  Reading reading;
  try {
    if (way == Way::Count) {
      // In one go, as the log is counted.
      reading.fields.resize(static_cast<std::size_t>(files.skip_fields_to_end(1)));
      EXPECT_TRUE(files.at_end(1));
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

std::string shown(const std::string& bytes) {
  if (bytes.size() <= 200) return ::testing::PrintToString(bytes);
  return std::to_string(bytes.size()) + " bytes: " + ::testing::PrintToString(bytes.substr(0, 80)) + "...";
}

/// The count agrees with the plain rules when the file is lent in each of
/// `lend_sizes`.
template <class LendSizes>
void expect_count_agreement(const std::string& bytes, const Reading& plain, const LendSizes& lend_sizes) {
  for (const std::size_t lend_size : lend_sizes) {
    const Reading counted = fast_reading(bytes, Way::Count, lend_size);
    EXPECT_EQ(counted.failure, plain.failure) << shown(bytes) << " lent in pieces of " << lend_size;
    if (!plain.failure) {
      EXPECT_EQ(counted.fields.size(), plain.fields.size()) << shown(bytes) << " lent in pieces of " << lend_size;
    }
  }
}

void expect_agreement(const std::string& bytes) {
  const Reading plain = plain_reading(bytes);
  EXPECT_EQ(fast_reading(bytes, Way::Read), plain) << shown(bytes);
  const Reading skipped = fast_reading(bytes, Way::Skip);
  EXPECT_EQ(skipped.fields.size(), plain.fields.size()) << shown(bytes);
  EXPECT_EQ(skipped.failure, plain.failure) << shown(bytes);
  expect_count_agreement(bytes, plain, kLendSizes);
}

/// Each case runs once for each build of the count for the target's
/// instruction sets, forced in turn, and for each emulated one; one the
/// processor cannot run is skipped, and says so.
class FieldReaderAgreementTest : public ::testing::TestWithParam<const FieldScanUnit*> {
 protected:
  void SetUp() override {
    if (!GetParam()->usable()) GTEST_SKIP() << "this processor has no " << GetParam()->name;
    force_field_scan_unit(GetParam());
  }
  void TearDown() override { force_field_scan_unit(nullptr); }
};

std::vector<const FieldScanUnit*> every_unit() {
  std::vector<const FieldScanUnit*> units;
  for (const FieldScanUnit& unit : field_scan_units()) units.push_back(&unit);
  for (const FieldScanUnit& unit : emulated_units()) units.push_back(&unit);
  return units;
}

INSTANTIATE_TEST_SUITE_P(EveryUnit, FieldReaderAgreementTest, ::testing::ValuesIn(every_unit()),
                         [](const ::testing::TestParamInfo<const FieldScanUnit*>& unit) {
                           std::string name;
                           for (const char* c = unit.param->name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

TEST_P(FieldReaderAgreementTest, HardCases) {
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

/// The bytes that mean something to a field, and a tab, which does only at
/// a field's start.
const std::string kSignificant(",\r\n\" \t\0\x1A", 8);

/// Every sequence of up to `length` significant bytes.
std::vector<std::string> significant_sequences(std::size_t length) {
  std::vector<std::string> sequences = {""};
  std::vector<std::string> all;
  for (std::size_t size = 1; size <= length; ++size) {
    std::vector<std::string> longer;
    for (const std::string& sequence : sequences) {
      for (const char byte : kSignificant) longer.push_back(sequence + byte);
    }
    sequences = longer;
    all.insert(all.end(), sequences.begin(), sequences.end());
  }
  return all;
}

TEST_P(FieldReaderAgreementTest, SignificantBytesAtEveryOffsetOfTwoBlocks) {
  // Each sequence after a field's bytes or after blanks at a field's start,
  // at every offset of two 64-byte blocks and around the end of a 512-byte
  // buffer, with a field and a line end after it.
  std::vector<std::size_t> offsets;
  for (std::size_t offset = 0; offset <= 130; ++offset) offsets.push_back(offset);
  for (std::size_t offset = 505; offset <= 515; ++offset) offsets.push_back(offset);
  for (const std::string& sequence : significant_sequences(2)) {
    for (const std::size_t offset : offsets) {
      for (const char before : {'X', ' '}) {
        const std::string bytes = std::string(offset, before) + sequence + "Y\"Z \r\nW";
        expect_count_agreement(bytes, plain_reading(bytes), kLendSizes);
      }
    }
  }
}

TEST_P(FieldReaderAgreementTest, ThreeSignificantBytesAcrossABlockEnd) {
  for (const std::string& sequence : significant_sequences(3)) {
    for (std::size_t offset = 60; offset <= 65; ++offset) {
      for (const char before : {'X', ' ', ','}) {
        const std::string bytes = std::string(offset, before) + sequence + "Y" + sequence;
        expect_agreement(bytes);
      }
    }
  }
}

TEST_P(FieldReaderAgreementTest, FieldsAtTheLongestAFieldMayBe) {
  // Fields of 32,766 to 32,769 bytes, as they are kept, beginning at every
  // offset of a block, unquoted or after blanks that are not kept; then,
  // at the longest and one byte longer, at a third of the offsets: after
  // NUL bytes that are not kept, quoted, after a quoted field and blanks,
  // and with LF and NUL bytes in them that are not kept either. Each begins
  // in the first block, or in the second after a comma that is the only
  // byte of its kind there. Pieces of 512 bytes or more keep the blocks
  // whole; pieces of 7 and 1 bytes cut every block, and are tried less.
  constexpr std::size_t kWholeBlocks[] = {0, 512, 65'536};
  const auto expect_at = [&](const std::string& field, std::size_t offset) {
    const std::string befores[] = {offset == 0 ? "" : std::string(offset - 1, 'A') + ",",
                                   std::string(63 + offset, 'A') + ","};
    for (const std::string& before : befores) {
      const std::string bytes = before + field + "\r\nB,C\r\n";
      const Reading plain = plain_reading(bytes);
      expect_count_agreement(bytes, plain, kWholeBlocks);
      if (offset % 8 == 0) expect_count_agreement(bytes, plain, std::array<std::size_t, 1>{7});
      if (offset % 32 == 0) expect_count_agreement(bytes, plain, std::array<std::size_t, 1>{1});
    }
  };
  for (std::size_t length = kMaxFieldLength - 1; length <= kMaxFieldLength + 2; ++length) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      expect_at(std::string(length, 'M'), offset);
      expect_at("   " + std::string(length, 'M'), offset);
    }
  }
  for (std::size_t length = kMaxFieldLength; length <= kMaxFieldLength + 1; ++length) {
    std::string dropped_inside(length, 'M');
    for (std::size_t at = 1000; at < length; at += 5001)
      dropped_inside.insert(at, at % 2 == 0 ? "\n" : std::string(1, '\0'));
    const std::string fields[] = {
        std::string(3, '\0') + std::string(length, 'M'),
        "\"" + std::string(length - 3, 'M') + ",\r\n\"",
        "  \"" + std::string(length, 'M') + "\"",
        "\"Q\"   " + std::string(length, 'M'),
        dropped_inside,
    };
    for (std::size_t offset = 0; offset < 64; offset += 3) {
      for (const std::string& field : fields) expect_at(field, offset);
    }
  }
}

TEST_P(FieldReaderAgreementTest, LongFieldWithAQuoteInItAfterABlockWithQuotes) {
  // The field begins in a block with a quoted field in it and goes on into
  // a block with a quote but no field end.
  constexpr std::size_t kSomeLendSizes[] = {0, 512, 65'536};
  for (std::size_t length = kMaxFieldLength; length <= kMaxFieldLength + 1; ++length) {
    for (std::size_t offset = 0; offset <= 60; ++offset) {
      for (const char* before_field : {"", "  "}) {
        const std::string bytes = std::string(64, 'A') + "\"Q\"" + std::string(offset, 'A') + "," + before_field +
                                  std::string(70, 'M') + "\"" + std::string(length - 71, 'M') + "\r\nB";
        expect_count_agreement(bytes, plain_reading(bytes), kSomeLendSizes);
      }
    }
  }
}

TEST_P(FieldReaderAgreementTest, FieldStartsCarriedAcrossBlocksOfQuotes) {
  // Lines with quotes that open no field, or that all open or close one,
  // right after a comma or after blanks, and among them blanks after an end
  // or a closing quote that run over a block's end, before a quote or
  // another byte. Moved along byte by byte, a closing quote and the comma
  // or the blanks after it fall on each side of a block's end.
  const std::string lines[] = {"A\"B,C\r\n",    "AB,\"C\"\r\n",   "\"AB\",C \r\n",       "\"A\"\"B\" X\r\n",
                               "A,\"B\",C\r\n", "A,\"B\"  C\r\n", "X,\"Y\"   12:00\r\n", "Q,\"A\"\"B,\"C,D\r\n"};
  const std::string probes[] = {",   \"Q,\"", "\"Q\"   ,", "\"Q\"    X", "\r\n  \"Q\"", ",  X\"Y\"", "\"Q\"  \"R\""};
  constexpr std::size_t kSomeLendSizes[] = {512, 65'536};
  for (const std::string& line : lines) {
    std::string background;
    while (background.size() < 300) background += line;
    for (const std::string& probe : probes) {
      for (std::size_t at = 100; at < 200; ++at) {
        const std::string bytes = background.substr(0, at) + probe + background;
        expect_count_agreement(bytes, plain_reading(bytes), kSomeLendSizes);
      }
    }
  }
}

TEST_P(FieldReaderAgreementTest, BlanksBeforeTheEndAtEveryLength) {
  // Records, then blanks up to the end of the file, which ends at every
  // offset of three blocks: the last read fails with 62 wherever it ends.
  for (std::size_t size = 1; size <= 200; ++size) {
    for (std::size_t blanks = 0; blanks <= 3 && blanks < size; ++blanks) {
      std::string bytes;
      while (bytes.size() + blanks < size) bytes += bytes.size() % 9 == 7 ? "\r\n" : "R";
      bytes.resize(size - blanks);
      bytes.append(blanks, ' ');
      expect_count_agreement(bytes, plain_reading(bytes), kLendSizes);
    }
  }
}

TEST_P(FieldReaderAgreementTest, RandomInputsOfTheBytesThatMatter) {
  expect_agreement_on_random_inputs(std::string(",\r\n\"\0\x1A \tAB", 10), 20261222);
}

TEST_P(FieldReaderAgreementTest, RandomInputsWithoutQuotesOrCtrlZ) {
  expect_agreement_on_random_inputs(std::string(",\r\n\0 \t\x01"
                                                "AB\r\n,",
                                                13),
                                    1994);
}

TEST_P(FieldReaderAgreementTest, RandomQuotedFieldsOnLinesThatEndInCrLf) {
  // Quotes among commas, blanks and line ends, with no LF but after a CR.
  std::mt19937 random(3);
  const std::string pieces[] = {",", "\r\n", "\"", " ", "  ", "\r", "A", "BC"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 3000);
  for (int round = 0; round < 1500; ++round) {
    const auto size = static_cast<std::size_t>(length(random));
    std::string bytes;
    while (bytes.size() < size) bytes += pieces[pick(random)];
    expect_agreement(bytes);
  }
}

TEST_P(FieldReaderAgreementTest, RandomRecordsLikeALog) {
  expect_agreement_on_random_inputs(std::string(",\r\n    \r\n\r\n", 12), 7);
}

}  // namespace
}  // namespace tolmar::testing
