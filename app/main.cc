// tolmar: keeps a numbered log of its runs.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/platform.h"
#include "recorder/frame.h"
#include "runtime/runtime.h"

namespace {

using tolmar::host::platform_facts;

/// The text of --help.
std::string usage(const std::string& name) {
  return "Usage: " + name +
         " SOURCE LOG\n"
         "  or:  " +
         name +
         " --help | --version\n"
         "\n"
         "Each run takes the tenth field of the file SOURCE and adds one record to LOG:\n"
         "a sequence number, that field, the date and the time, in zones of 14 columns.\n"
         "The number is one more than the number of fields LOG holds; a missing LOG is\n"
         "created.\n"
         "\n"
         "Fields end at a comma or a CR; LF does not end a line (it is dropped).\n"
         "Names have 8 + 3 characters, in any case: a longer name is cut, but one with a\n"
         "dot after its eighth character fails (64 Bad file name); " +
         std::string(platform_facts().drives) +
         ".\n"
         "A name finds the entry spelled as typed first, then one that shapes alike;\n"
         "where several shape alike and none is spelled so, none is taken.\n"
         "SOURCE ends at the first blank: name it by a path without one.\n"
         "Devices: NUL, CON, KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1: to LPT3:, PIPE:.\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "A failure is reported on standard output and explained in one line on\n"
         "standard error.\n"
         "\n"
         "Exit status:\n"
         "  0    the record was added (a new LOG included), or --help or --version\n"
         "  N    a failure was reported: its number (53 File not found, 61 Disk full)\n"
         "  1    a failure without a number, or the program would not start\n"
         "  255  floating point could not be set up\n"
         "\n"
         "Full documentation: " +
         std::string(platform_facts().manual) + "\n";
}

/// The text of --version.
std::string version(const std::string& name) {
  return name + " " TOLMAR_VERSION "\n"
                "Copyright (C) 2026 The TOLMAR developers\n"
                "License MIT: <https://opensource.org/licenses/MIT>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n";
}

/// The name the program was started under, without its directory and
/// without the suffix (".exe" on Windows) that a user need not type.
std::string invoked_name(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  std::string name = path.substr(path.find_last_of(platform_facts().path_separators) + 1);
  const std::string_view suffix = platform_facts().program_suffix;
  if (!suffix.empty() && name.size() > suffix.size()) {
    std::string end = name.substr(name.size() - suffix.size());
    for (char& byte : end) byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
    if (end == suffix) name.resize(name.size() - suffix.size());
  }
  return name.empty() ? "tolmar" : name;
}

/// Prints the text of --help or --version. A text that could not be
/// written all (a full disk, a closed standard output) is said on standard
/// error, as GNU programs say it, and ends the program with status 1.
int print(const std::string& text, const std::string& name) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (written && std::ferror(stdout) == 0) return 0;
  const int error = errno;
  if (error != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", name.c_str(), std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: write error\n", name.c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A single --help or --version could never be a working command tail:
  // it holds no blank.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    const std::string name = invoked_name(argv[0]);
    return print(usage(name), name);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const std::string name = invoked_name(argv[0]);
    return print(version(name), name);
  }
  const std::unique_ptr<tolmar::host::Host> host = tolmar::host::make_host(argc, argv);
  tolmar::Recorder recorder;
  tolmar::start_program(*host, [&](tolmar::Runtime& runtime) { recorder.main_line(runtime); });
}
