/*
 * Takes the run through its phases over one shared state: the tail is split, the source field
 * read, the log updated. Steps are marked through `Runtime::at` before their work, so a failure
 * carries its step. The explainer turns that step into words and a file name.
 */
#include "recorder/frame.h"

#include "host/dos_names.h"
#include "recorder/command_tail.h"
#include "recorder/source_field.h"
#include "recorder/steps.h"

namespace tolmar {

Explanation explain_step(const RecorderState& state, const Step& step, std::string_view program) {
  Explanation said{std::string(step.doing), {}};
  const auto quoted = [](const std::string& path) { return " '" + path + "'"; };
  switch (step.file) {
    case StepFile::None: break;
    case StepFile::CommandLine:
      said.hint = " (usage: " + std::string(program) + " SOURCE LOG; see " + std::string(program) + " --help)";
      break;
    case StepFile::Source:
      said.words += quoted(std::string(host::without_trailing_blanks(typed_source_path(state))));
      // More than two words: a path that held a blank, cut at it.
      if (state.log_path.find(' ') != std::string::npos) {
        said.hint =
            "; the source ends at the first blank: a source path holds no blank, so name it from its own folder "
            "or by a path without one";
      }
      break;
    case StepFile::Log: said.words += quoted(typed_log_path(state)); break;
  }
  return said;
}

void Recorder::main_line(Runtime& runtime) {
  // Set before the first step, so that a failed split is explained too.
  runtime.explain_with(
      [this, &runtime](const Step& step) { return explain_step(state_, step, runtime.process().program_name()); });
  runtime.at(steps::kSplitTail);
  const std::string raw_tail = runtime.process().raw_command_tail();
  state_.command_tail = normalise_command_tail(raw_tail);
  state_.typed_tail = typed_command_tail(raw_tail);
  split_command_tail(state_);

  take_source_field(state_, runtime);

  // The count adds to this start: three entries make the next record 4, and a newly created log
  // begins at 1.
  state_.sequence_number = 1.0F;
  // Armed only after the source phase: any earlier, a missing source could pass for a missing log
  // and create one.
  runtime.arm_handler([this, &runtime] { recover_log(state_, runtime, log_progress_); });

  update_log(state_, runtime, log_progress_);

  runtime.at(steps::kEnd);
  runtime.end_program();
}

}  // namespace tolmar
