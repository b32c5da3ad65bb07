// The command tail on any bytes: normalised as the platform's bytes are,
// then split at its first blank, against a plain reading of both passes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "failures/failure.h"
#include "fuzz/fuzz_check.h"
#include "recorder/command_tail.h"
#include "tests/support/fake_host.h"

namespace tolmar::fuzz {
namespace {

/// Leading blanks skipped, ended at the first CR or NUL, a to z as A to Z.
std::string plain_normalised(const std::string& raw) {
  std::size_t at = 0;
  while (at < raw.size() && raw[at] == ' ') ++at;
  std::string tail;
  for (; at < raw.size() && raw[at] != '\r' && raw[at] != '\0'; ++at) {
    const char byte = raw[at];
    tail += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
  }
  return tail;
}

/// Splits `tail` as the program does and holds the halves to the rules.
void check_split(const std::string& tail) {
  RecorderState state;
  state.command_tail = tail;
  std::optional<FailureCode> failure;
  try {
    split_command_tail(state);
  } catch (const FailureRaised& raised) {
    failure = raised.code;
  }
  const std::size_t blank = tail.find(' ');
  const std::string details =
      "tail " + shown(tail) + "\nsource path " + shown(state.source_path) + "\nlog path " + shown(state.log_path);
  if (blank == std::string::npos) {
    require(failure == FailureCode::IllegalFunctionCall, "a tail without a blank raises failure 5", details);
    return;
  }
  require(!failure, "a tail with a blank splits without a failure", details);
  require(state.source_path + state.log_path == tail, "source path + log path is the tail", details);
  require(!state.source_path.empty() && state.source_path.back() == ' ', "the source path ends with a blank", details);
  require(state.source_path.find(' ') == state.source_path.size() - 1, "the source path holds one blank only", details);
  require(state.source_path == tail.substr(0, blank + 1), "the source path ends at the first blank", details);
}

}  // namespace
}  // namespace tolmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolmar;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  testing::FakeHost host;
  host.command_tail = raw;
  const std::string tail = read_command_tail(host);
  fuzz::require(tail == fuzz::plain_normalised(raw), "the normalised tail is the plain one",
                "raw " + fuzz::shown(raw) + "\nnormalised " + fuzz::shown(tail));
  fuzz::check_split(tail);
  // The split takes any string, the tail's own normalising aside.
  fuzz::check_split(raw);
  return 0;
}
