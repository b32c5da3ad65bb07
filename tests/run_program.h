#pragma once
// Runs the whole program on the fake host.

#include "recorder/frame.h"
#include "recorder/runtime.h"
#include "tests/fake_host.h"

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

/// A source file of ten lines whose tenth is `tenth`.
inline std::string source_with_tenth(const std::string& tenth) {
  std::string text;
  for (int line = 1; line <= 9; ++line) text += "LINE " + std::to_string(line) + "\r\n";
  return text + tenth + "\r\n";
}

/// The report of a numbered failure at a point "AAAA:PPPP".
inline std::string report(const std::string& text, const std::string& point) {
  return "\r\n" + text + " in line No line number in module $4TOLMAR at address " + point + "\r\n";
}

}  // namespace tolmar::testing
