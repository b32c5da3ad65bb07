#pragma once
// Catching a raised failure in a test.

#include <optional>

#include "failures/failure.h"

namespace tolmar::testing {

/// The failure that `action` raises, or none.
template <class Action>
std::optional<FailureCode> failure_of(Action&& action) {
  try {
    action();
  } catch (const FailureRaised& raised) {
    return raised.code;
  }
  return std::nullopt;
}

}  // namespace tolmar::testing
