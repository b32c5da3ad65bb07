#pragma once
// The program's main line: the phases in their order.

#include <string_view>

#include "recorder/log_file.h"
#include "recorder/recorder_state.h"
#include "runtime/runtime.h"

namespace tolmar {

/// What a failure at `step` says of the run, in the words of the
/// explanation line: what it was doing, on which file as typed, and a hint
/// where one helps; `program` is the name it was started under.
Explanation explain_step(const RecorderState& state, const Step& step, std::string_view program);

class Recorder {
 public:
  /// Runs the phases and ends the program.
  [[noreturn]] void main_line(Runtime& runtime);

 private:
  RecorderState state_;
  LogProgress log_progress_;
};

}  // namespace tolmar
