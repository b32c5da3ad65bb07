#pragma once
// The log phase: counting the log's entries, appending the numbered,
// dated and timed record, and creating the log when it does not exist.

#include <cstdint>
#include <optional>
#include <string>

#include "recorder/recorder_state.h"
#include "runtime/runtime.h"
#include "textfile/text_file.h"

namespace tolmar {

/// How far the log phase got, for its failure handler.
struct LogProgress {
  bool first_opening_done = false;
};

/// Counts the log's entries into `state.sequence_number`, appends the
/// record and closes every file.
void update_log(RecorderState& state, Runtime& runtime, LogProgress& progress);

/// The failure handler of the log phase. A first opening that failed
/// because there is no log to open creates it (`create_log`); any other
/// failure puts the log back as it was and is reported.
[[noreturn]] void recover_log(RecorderState& state, Runtime& runtime, LogProgress& progress);

/// Creates the log with the record as its first line and ends the program.
/// Where a log of that name exists by then, it is counted and appended to
/// as usual instead: a creation never cuts a file.
[[noreturn]] void create_log(RecorderState& state, Runtime& runtime, LogProgress& progress);

/// `start` after one single-precision addition of 1 for each of `entries`,
/// for a whole-number `start`.
float count_on(float start, std::uint64_t entries);

/// Whether the record, read back on its own as the count reads fields,
/// would hold only fields that a byte string can hold.
bool record_countable(float sequence_number, const std::string& source_field);

/// Writes one record on channel 1, freshly opened for writing; `first_step`
/// is the failure point of its first item, the others follow it.
void write_log_record(Runtime& runtime, float sequence_number, const std::string& source_field, const Step& first_step);

}  // namespace tolmar
