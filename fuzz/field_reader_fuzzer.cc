// The field reader against the plain rules of a field: the same sequence
// of reads, skips, end tests and skips to the end on a fuzzed file, fed
// through the fake host, gives the same values, counts and failures.
//
// Input: a byte of flags (bit 0: the file is a character device, which
// reads a byte at a time and takes a Ctrl-Z as a byte; bit 1: runs are
// expanded; bits 2 and 3: how the file is taken after the sequence; bits 4
// to 6: which build of the count it is counted with, of those the processor
// runs), a
// byte with the length of the sequence (up to 16), one byte for each of
// its steps, then the file's bytes. With runs expanded, FF and a byte n
// stand for 256 n more of the byte before, so that fields can run past the
// longest field and across many buffers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "failures/failure.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/fake_host.h"
#include "tests/support/plain_field_rules.h"
#include "textfile/field_scan_units.h"
#include "textfile/text_file.h"

namespace tolmar::fuzz {
namespace {

enum class Step : std::uint8_t { Read, Skip, AtEnd, SkipToEnd };

const char* step_name(Step step) {
  switch (step) {
    case Step::Read: return "read_field";
    case Step::Skip: return "skip_field";
    case Step::AtEnd: return "at_end";
    case Step::SkipToEnd: return "skip_fields_to_end";
  }
  return "?";
}

/// What a step gave: a value, an end test, a count, nothing, or a failure.
struct Outcome {
  std::variant<std::monostate, std::string, bool, std::uint64_t> result;
  std::optional<FailureCode> failure;
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& outcome) {
  if (outcome.failure) return "failure " + std::to_string(static_cast<int>(*outcome.failure));
  if (const auto* value = std::get_if<std::string>(&outcome.result)) return shown(*value, 80);
  if (const auto* end = std::get_if<bool>(&outcome.result)) return *end ? "true" : "false";
  if (const auto* count = std::get_if<std::uint64_t>(&outcome.result)) return std::to_string(*count);
  return "-";
}

template <class Action>
Outcome outcome_of(Action action) {
  Outcome outcome;
  try {
    outcome.result = action();
  } catch (const FailureRaised& raised) {
    outcome.failure = raised.code;
  }
  return outcome;
}

Outcome plain_step(testing::PlainReader& reader, Step step) {
  return outcome_of([&]() -> decltype(Outcome::result) {
    switch (step) {
      case Step::Read: return reader.read_field();
      case Step::Skip: reader.read_field(); return {};
      case Step::AtEnd: return reader.at_end();
      case Step::SkipToEnd: {
        std::uint64_t count = 0;
        for (; !reader.at_end(); ++count) reader.read_field();
        return count;
      }
    }
    return {};
  });
}

Outcome fast_step(TextFiles& files, Step step) {
  return outcome_of([&]() -> decltype(Outcome::result) {
    switch (step) {
      case Step::Read: return files.read_field(1);
      case Step::Skip: files.skip_field(1); return {};
      case Step::AtEnd: return files.at_end(1);
      case Step::SkipToEnd: return files.skip_fields_to_end(1);
    }
    return {};
  });
}

/// The most bytes that runs expand to: room for a field longer than the
/// longest and for many buffers, and still quick to read a byte at a time.
constexpr std::size_t kMaxExpanded = 100'000;

/// The most bytes a device gives.
constexpr std::size_t kMaxDeviceBytes = 2048;

std::string expanded(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == 0xFF && at + 1 < size) {
      const std::size_t run =
          std::min(std::size_t{256} * data[++at], kMaxExpanded - std::min(kMaxExpanded, bytes.size()));
      bytes.append(run, bytes.empty() ? 'A' : bytes.back());
    } else {
      bytes += static_cast<char>(data[at]);
    }
  }
  return bytes;
}

}  // namespace
}  // namespace tolmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolmar;
  using fuzz::Step;
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const bool device = (flags & 1) != 0;
  const std::size_t length = std::min<std::size_t>(data[1] % 17, size - 2);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < length; ++i) steps.push_back(static_cast<Step>(data[2 + i] % 4));
  const std::uint8_t* file = data + 2 + length;
  const std::size_t file_size = size - 2 - length;
  std::string bytes =
      (flags & 2) != 0 ? fuzz::expanded(file, file_size) : std::string(reinterpret_cast<const char*>(file), file_size);
  // The fake hands a device's bytes over one read at a time from the front
  // of a string: a long one would take most of the time.
  if (device && bytes.size() > fuzz::kMaxDeviceBytes) bytes.resize(fuzz::kMaxDeviceBytes);
  const Step finish = static_cast<Step>((flags >> 2) & 3);
  std::vector<const FieldScanUnit*> units;
  for (const FieldScanUnit& unit : field_scan_units()) {
    if (unit.usable()) units.push_back(&unit);
  }
  const FieldScanUnit* unit = units[static_cast<std::size_t>(flags >> 4 & 7) % units.size()];
  force_field_scan_unit(unit);

  testing::FakeHost host;
  if (device) {
    host.add_device("C:\\WORK\\F.TXT", bytes);
  } else {
    host.add_file("C:\\WORK\\F.TXT", bytes);
  }
  testing::PlainReader plain(bytes, /*ctrl_z_ends=*/!device);
  TextFiles files(host);
  files.open_file("F.TXT", 1, FileMode::Input);

  // The steps that agreed, for the message of a finding.
  std::vector<Step> agreed;
  const auto agree = [&](Step step) {
    const fuzz::Outcome expected = fuzz::plain_step(plain, step);
    const fuzz::Outcome got = fuzz::fast_step(files, step);
    fuzz::require(got == expected, "the field reader takes the file as the plain rules do", [&] {
      std::string text = std::string(device ? "a device" : "a disk file") + " of " + fuzz::shown(bytes) +
                         ", counted on " + unit->name + "\n" + std::to_string(agreed.size()) +
                         " steps agreed, the last of them:";
      for (std::size_t i = agreed.size() > 24 ? agreed.size() - 24 : 0; i < agreed.size(); ++i) {
        text += std::string(" ") + fuzz::step_name(agreed[i]);
      }
      return text + "\nthen " + fuzz::step_name(step) + ": plain " + fuzz::describe(expected) + ", reader " +
             fuzz::describe(got);
    });
    agreed.push_back(step);
    return !got.failure;
  };
  for (const Step step : steps) {
    if (!agree(step)) return 0;
  }
  // Then to the end of the file, in one of the ways the program takes it.
  if (finish == Step::SkipToEnd || finish == Step::AtEnd) {
    agree(Step::SkipToEnd);
  } else {
    // Each field takes a byte at least: the loop ends.
    while (agree(Step::AtEnd) && !plain.at_end() && agree(finish == Step::Read ? Step::Read : Step::Skip)) {
    }
  }
  files.close_all();
  force_field_scan_unit(nullptr);
  fuzz::require(host.open_handles() == 0, "closing leaves no handle open");
  return 0;
}
