#include "recorder/command_tail.h"

#include <cmath>

#include "recorder/failure.h"

namespace tolmar {

std::string normalise_command_tail(std::string_view raw) {
  std::size_t start = 0;
  while (start < raw.size() && raw[start] == ' ') ++start;
  std::string tail;
  for (std::size_t i = start; i < raw.size(); ++i) {
    const char byte = raw[i];
    if (byte == '\r' || byte == '\0') break;
    tail += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : byte;
  }
  return tail;
}

std::string read_command_tail(host::Host& host) { return normalise_command_tail(host.raw_command_tail()); }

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
  state.tail_length = static_cast<float>(state.command_tail.size());
  state.rest = state.command_tail;
  while (state.current_char != " ") {
    state.position = state.position + 1.0F;
    state.current_char = first_bytes(state.rest, 1);
    state.rest = last_bytes(state.command_tail, std::lround(state.tail_length - state.position));
    state.source_path += state.current_char;
  }
  state.log_path = state.rest;
}

}  // namespace tolmar
