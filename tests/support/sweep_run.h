#pragma once
// The whole program run in this process, as the sweeps of refused calls run
// it: on a real host whose table of calls the test has filled, in a
// directory of the test's, ended by the table's own end of the process.

#include <filesystem>
#include <utility>

#include "recorder/frame.h"
#include "runtime/runtime.h"

namespace sweep {

/// Thrown by a sweep's table in place of the end of the process, so that a
/// run ends there and not the test.
struct Exited {
  int status;
};

/// Runs the whole program in `directory`, on a `Host` made from
/// `arguments`; gives the status its end gave, or -1 where it never ended.
template <class Host, class... Arguments>
int run_whole_program(const std::filesystem::path& directory, Arguments&&... arguments) {
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  int status = -1;
  {
    Host host(std::forward<Arguments>(arguments)...);
    tolmar::Recorder recorder;
    try {
      tolmar::start_program(host, [&](tolmar::Runtime& runtime) { recorder.main_line(runtime); });
    } catch (const Exited& exited) {
      status = exited.status;
    }
  }
  std::filesystem::current_path(back);
  return status;
}

/// Runs the whole program as `tolmar src.txt log.txt` in `directory`, on a
/// `Host` made from that command line (`argc`, `argv`).
template <class Host>
int run_sweeps_command_line(const std::filesystem::path& directory) {
  char program[] = "tolmar";
  char source[] = "src.txt";
  char log[] = "log.txt";
  char* argv[] = {program, source, log, nullptr};
  return run_whole_program<Host>(directory, 3, argv);
}

}  // namespace sweep
