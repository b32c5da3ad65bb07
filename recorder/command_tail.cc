#include "recorder/command_tail.h"

#include <algorithm>
#include <cmath>

#include "failures/failure.h"

namespace tolmar {

namespace {

std::string tail_of(std::string_view raw, bool upper_case) {
  std::size_t start = 0;
  while (start < raw.size() && raw[start] == ' ') ++start;
  std::string tail;
  for (std::size_t i = start; i < raw.size(); ++i) {
    const char byte = raw[i];
    if (byte == '\r' || byte == '\0') break;
    tail += upper_case && byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : byte;
  }
  return tail;
}

}  // namespace

std::string normalise_command_tail(std::string_view raw) { return tail_of(raw, /*upper_case=*/true); }

std::string typed_command_tail(std::string_view raw) { return tail_of(raw, /*upper_case=*/false); }

namespace {

/// The bytes of `part`, which begins `from` bytes into the normalised tail,
/// in the case they were typed in; `part` itself where the typed tail is
/// not the normalised one's twin.
std::string as_typed(const RecorderState& state, const std::string& part, std::size_t from) {
  // The case is all that normalising changes: the bytes stand where they did.
  if (state.typed_tail.size() != state.command_tail.size() || from + part.size() > state.typed_tail.size()) return part;
  return state.typed_tail.substr(from, part.size());
}

}  // namespace

std::string typed_source_path(const RecorderState& state) { return as_typed(state, state.source_path, 0); }

std::string typed_log_path(const RecorderState& state) {
  const std::size_t from = state.command_tail.size() >= state.log_path.size()
                               ? state.command_tail.size() - state.log_path.size()
                               : state.command_tail.size();
  return as_typed(state, state.log_path, from);
}

std::string read_command_tail(host::Process& process) { return normalise_command_tail(process.raw_command_tail()); }

std::string first_bytes(const std::string& text, long count) {
  if (count < 0) raise_failure(FailureCode::IllegalFunctionCall);
  return text.substr(0, static_cast<std::size_t>(count));
}

std::string last_bytes(const std::string& text, long count) {
  if (count < 0) raise_failure(FailureCode::IllegalFunctionCall);
  const auto size = static_cast<long>(text.size());
  return count >= size ? text : text.substr(static_cast<std::size_t>(size - count));
}

void split_command_tail(RecorderState& state) {
  // The passes as they are written, with `rest` held as where it begins in
  // the tail: each pass would copy the rest of the tail again, which makes
  // a long tail cost the square of its length. It is copied out once, at
  // the end or where the split fails.
  const std::string& tail = state.command_tail;
  const long length = static_cast<long>(tail.size());
  state.tail_length = static_cast<float>(tail.size());
  std::size_t rest_from = 0;  // the rest is the whole tail at first
  while (state.current_char != " ") {
    state.position = state.position + 1.0F;
    // The first byte of the rest, or nothing when the rest is empty.
    state.current_char = rest_from < tail.size() ? tail.substr(rest_from, 1) : std::string();
    const long count = std::lround(state.tail_length - state.position);
    if (count < 0) {
      state.rest = tail.substr(rest_from);
      raise_failure(FailureCode::IllegalFunctionCall);
    }
    rest_from = count >= length ? 0 : static_cast<std::size_t>(length - count);
    state.source_path += state.current_char;
  }
  state.rest = tail.substr(rest_from);
  state.log_path = state.rest;
}

}  // namespace tolmar
