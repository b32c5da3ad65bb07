/*
 * Reads ten fields into the same string, so the tenth is what remains, then closes channel 1,
 * which the log phase opens again.
 */
#include "recorder/source_field.h"

#include "recorder/command_tail.h"
#include "recorder/steps.h"

namespace tolmar {

const std::string& take_source_field(RecorderState& state, Runtime& runtime) {
  runtime.at(steps::kOpenSource).open_file(typed_source_path(state), 1, FileMode::Input);
  state.field_counter = 0.0F;
  // Whole steps of 1 are exact in a float, so the counter meets 10 exactly.
  while (state.field_counter != 10.0F) {
    state.source_field = runtime.at(steps::kReadSource).read_field(1);
    state.field_counter = state.field_counter + 1.0F;
  }
  runtime.at(steps::kCloseSource).close_all();
  return state.source_field;
}

}  // namespace tolmar
