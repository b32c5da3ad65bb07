#pragma once
// The end-to-end tests that cannot run against the programs of a host, each
// with its reason: what the test needs that the host does not have, or where
// the host rightly gives other bytes. One table, so that what is left out
// where can be read in one place. The syscall sweep and the races (a
// preloaded shim, ptrace, flock) are POSIX by nature and run only there.

#include <algorithm>
#include <iterator>
#include <string_view>

namespace e2e {

/// The host that the programs under test are built for.
enum class Host { posix, windows };

struct HostGap {
  Host host;
  const char* test;   ///< the test's name, without its parameter
  const char* cases;  ///< only the cases whose parameter's name holds this; "" for every case
  const char* reason;
};

inline constexpr HostGap kHostGaps[] = {
    {Host::windows, "FullDiskWhileAppendingLeavesTheLogUnchanged", "",
     "fills the disk by a file-size limit (RLIMIT_FSIZE); a Windows process has no such limit"},
    {Host::windows, "FullDiskWhileCreatingLeavesNoLog", "",
     "fills the disk by a file-size limit (RLIMIT_FSIZE); a Windows process has no such limit"},
    {Host::windows, "RelativePathsNeedNoSearchOfTheDirectoriesAbove", "",
     "runs as another user (setuid) below a directory of mode 700; Windows has no such user change, and Wine "
     "runs every program as its caller"},
    {Host::windows, "AWorkingDirectoryThatMayNotBeSearchedIsAccessDeniedNotMissing", "",
     "runs as another user (setuid) who takes its own search right on the working directory (chmod 000); Windows "
     "has no such user change, and Wine runs every program as its caller"},
    {Host::windows, "InteractiveReportPromptsAndWaitsForAKeyTypedAfterIt", "",
     "types at a pseudo-terminal (forkpty) and watches /proc/PID/syscall; a Windows program reads a console"},
    {Host::windows, "TerminalSettingsComeBackWhenASignalEndsTheWait", "",
     "sends Ctrl-C through a pseudo-terminal's termios (SIGINT); Windows ends a program on Ctrl+C through its "
     "console"},
    {Host::windows, "AnInteractiveRunWaitingAtItsPromptKeepsNoOtherRunWaiting", "",
     "runs at a pseudo-terminal (forkpty) with a file-size limit (RLIMIT_FSIZE); Windows has neither"},
    {Host::windows, "OnlyStandardInputRedirectedGivesNoPrompt", "",
     "runs at a pseudo-terminal (forkpty); a Windows program's terminal is a console"},
    {Host::windows, "KeyboardSourceAndScreenLog", "",
     "types at a pseudo-terminal (forkpty) in its raw mode (termios); a Windows program's keyboard is a console"},
    {Host::windows, "EachFormLinksAsItShould", "",
     "lists the shared libraries with ldd, which reads only ELF files; "
     "EachWindowsFormImportsOnlyWhatItShould lists a Windows program's DLLs"},
    {Host::windows, "RelativeNamesReachTheirFiles", "400_bytes",
     "starts a program in a working directory of 400 bytes; a Windows process's current directory holds at most "
     "MAX_PATH (260) characters"},
    {Host::posix, "EachWindowsFormImportsOnlyWhatItShould", "",
     "lists the DLLs of a Windows program; EachFormLinksAsItShould checks the libraries of these"},
};

/// Why the test named `name` ("Test/case") cannot run against the programs
/// of `host`; null where it can.
inline const char* gap_of(Host host, std::string_view name) {
  const auto gap = std::find_if(std::begin(kHostGaps), std::end(kHostGaps), [&](const HostGap& each) {
    const std::string_view test = each.test;
    return each.host == host && name.starts_with(test) && (name.size() == test.size() || name[test.size()] == '/') &&
           name.substr(test.size()).find(each.cases) != std::string_view::npos;
  });
  return gap == std::end(kHostGaps) ? nullptr : gap->reason;
}

}  // namespace e2e
