#pragma once
// The source phase: the tenth field of the source file.

#include <string>

#include "recorder/recorder_state.h"
#include "runtime/runtime.h"

namespace tolmar {

/// Reads ten fields of the file at `state.source_path` on channel 1 and
/// keeps the tenth in `state.source_field`; closes every file.
const std::string& take_source_field(RecorderState& state, Runtime& runtime);

}  // namespace tolmar
