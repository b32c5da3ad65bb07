/*
 * Runs the split, the source read and the log update in turn over one shared state.
 */
#include "recorder/frame.h"

#include "recorder/command_tail.h"
#include "recorder/source_field.h"
#include "recorder/steps.h"

namespace tolmar {

void Recorder::main_line(Runtime& runtime) {
  runtime.at(steps::kSplitTail);
  state_.command_tail = read_command_tail(runtime.host());
  split_command_tail(state_);

  take_source_field(state_, runtime);

  state_.sequence_number = 1.0F;
  // Armed only here, so a numbered failure in the split or the source read is reported and creates
  // no log.
  runtime.arm_handler([this, &runtime] { recover_log(state_, runtime, log_progress_); });

  update_log(state_, runtime, log_progress_);

  runtime.at(steps::kEnd);
  runtime.end_program();
}

}  // namespace tolmar
