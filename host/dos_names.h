#pragma once
// How names of the file service compare.

#include <string>

namespace tolmar::host {

/// The name a file name compares by, as in its blank-filled 8 + 3 form:
/// a to z as A to Z, the blanks that end its name part (before the last
/// dot) and its extension dropped, and the dot with an empty extension.
std::string comparison_name(const std::string& name);

}  // namespace tolmar::host
