#pragma once
// Runs the whole program on the fake host.

#include "recorder/frame.h"
#include "runtime/runtime.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_support.h"

namespace tolmar::testing {

/// Runs the program from its start on `host`; gives the exit status.
inline int run_program(FakeHost& host) {
  Recorder recorder;
  try {
    start_program(host, [&](Runtime& runtime) { recorder.main_line(runtime); });
  } catch (const FakeExit& exit) {
    return exit.status;
  }
  return -1;
}

}  // namespace tolmar::testing
