#pragma once
// The program's main line: the phases in their order.

#include "recorder/log_file.h"
#include "recorder/recorder_state.h"
#include "runtime/runtime.h"

namespace tolmar {

class Recorder {
 public:
  /// Runs the phases and ends the program.
  [[noreturn]] void main_line(Runtime& runtime);

 private:
  RecorderState state_;
  LogProgress log_progress_;
};

}  // namespace tolmar
