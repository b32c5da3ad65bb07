// tolmar: keeps a numbered log of its runs.

#include <cstdio>
#include <cstring>

#include "host/posix_host.h"
#include "recorder/frame.h"
#include "recorder/termination.h"

#ifndef TOLMAR_VERSION
#define TOLMAR_VERSION "0.0.0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: tolmar SOURCE LOG\n"
    "Adds one record to the log file LOG: a sequence number, the tenth field\n"
    "of the file SOURCE, the date and the time. A missing LOG is created.\n";

}  // namespace

int main(int argc, char** argv) {
  // A single --help or --version could never be a working command tail:
  // it holds no blank.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("tolmar " TOLMAR_VERSION "\n", stdout);
    return 0;
  }
  tolmar::host::PosixHost host(argc, argv);
  tolmar::Recorder recorder;
  tolmar::start_program(host, [&](tolmar::Runtime& runtime) { recorder.main_line(runtime); });
}
