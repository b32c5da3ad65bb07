#pragma once
// The command tail: read from the platform and split at its first blank
// into the source path and the log path.

#include <string>

#include "host/host.h"
#include "recorder/recorder_state.h"

namespace tolmar {

/// The command tail in the program's form: leading blanks skipped, ended
/// at the first CR or NUL, a to z taken as A to Z.
std::string normalise_command_tail(std::string_view raw);
/// The same bytes in the case they were typed in.
std::string typed_command_tail(std::string_view raw);
std::string read_command_tail(host::Process& process);

/// Splits `state.command_tail` into `source_path` (up to and with its
/// first blank) and `log_path`. Raises IllegalFunctionCall when the tail
/// holds no blank.
void split_command_tail(RecorderState& state);

/// The source path (with the blank that ends it) and the log path of a split
/// tail in the case they were typed in (`state.typed_tail`): the same bytes
/// save for case, so they shape alike, and the host can prefer the entries
/// spelled so.
std::string typed_source_path(const RecorderState& state);
std::string typed_log_path(const RecorderState& state);

/// The first or last `count` bytes of `text`; a negative count raises
/// IllegalFunctionCall.
std::string first_bytes(const std::string& text, long count);
std::string last_bytes(const std::string& text, long count);

}  // namespace tolmar
