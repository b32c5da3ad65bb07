#pragma once
// What the tests that change the POSIX host's table of calls share: the
// system's own calls put back however a test ends, and a refusal.

#include <cerrno>

#include "host/posix/system_calls.h"

namespace tolmar::testing {

/// Puts the system's own calls back however the test ends.
struct CallsPutBack {
  CallsPutBack() = default;
  ~CallsPutBack() { host::posix::system_calls() = host::posix::real_system_calls(); }
  CallsPutBack(const CallsPutBack&) = delete;
  CallsPutBack& operator=(const CallsPutBack&) = delete;
};

/// A call refused with `error`, as the system refuses one.
inline int refused_with(int error) {
  errno = error;
  return -1;
}

}  // namespace tolmar::testing
