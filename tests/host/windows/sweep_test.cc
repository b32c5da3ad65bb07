// Every Win32 call that a run makes through the host's table, refused in
// turn with every answer it can get, in this process: the real Windows host
// runs the whole program with the test's functions in its table. Built once
// with the self-contained run-time and once with tolmar-rt.dll, so that both
// forms are swept. A run adds exactly one whole record to the log or leaves
// the log byte for byte as it found it, and it says which by its output.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/host.h"
#include "host/win32/system_calls.h"
#include "tests/support/log_shapes.h"
#include "tests/support/sweep_judgement.h"
#include "tests/support/sweep_run.h"
#include "tests/support/terminal_judgement.h"
#include "tests/support/test_support.h"
#include "textfile/rollback_note.h"

namespace {

namespace fs = std::filesystem;
using tolmar::host::win32::real_win32_calls;
using tolmar::host::win32::win32_calls;
using tolmar::testing::source_with_tenth;
using tolmar::testing::TemporaryDirectory;
using tolmar::testing::write_file;

// --- The logs a run finds ------------------------------------------------------------

using sweep::Ending;
using sweep::Exited;
using sweep::kLog;
using sweep::kShapes;
using sweep::kSource;
using sweep::kTornRecord;
using sweep::LogShape;
using sweep::print_tallies;
using sweep::run_whole_program;
using sweep::Tally;
using sweep::tally_verdict;
using sweep::Verdict;

/// Whether the file system under `directory` keeps alternate data streams.
bool has_streams(const fs::path& directory) {
  const std::wstring root = directory.root_path().wstring();
  DWORD flags = 0;
  return ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

/// The volume and index of a file: what tells one file from another; none
/// where the file cannot be opened.
std::optional<std::uint64_t> file_id(const fs::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  return (std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) ^ info.dwVolumeSerialNumber;
}

/// How the file beside a log that holds its note is named.
constexpr std::wstring_view kNoteFile = L".tolmar-note.";

/// The file beside the log at `log` that holds its note where the file
/// system keeps no streams.
fs::path note_beside(const fs::path& log) {
  const HANDLE file = ::CreateFileW(log.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  return log.parent_path() / (std::wstring(kNoteFile) + std::to_wstring(info.dwVolumeSerialNumber) + L"." +
                              std::to_wstring(std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow));
}

/// The directory as the run is to find it; gives the log's identity.
std::uint64_t prepare(const fs::path& directory, const LogShape& shape) {
  for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
  write_file(directory / kSource, source_with_tenth("X"));
  if (!shape.old_log) return 0;
  write_file(directory / kLog, *shape.old_log);
  if (shape.note) {
    if (has_streams(directory)) {
      write_file((directory / kLog).wstring() + L":tolmar.pending", *shape.note);
    } else {
      write_file(note_beside(directory / kLog), *shape.note);
    }
  }
  return file_id(directory / kLog).value_or(0);
}

/// Takes away a note that a run left beside the log, as one in a stream
/// is out of sight: a note that stays after a failed run is the next run's
/// to settle. Whether there was one.
bool forget_note_beside(const fs::path& directory) {
  bool found = false;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().wstring().starts_with(kNoteFile)) found = fs::remove(item.path()) || found;
  }
  return found;
}

// --- The table of calls, refusing one ------------------------------------------------------

/// The entries that no sweep refuses, and why.
struct NotRefused {
  const char* entry;
  const char* reason;
};
constexpr NotRefused kNotRefused[] = {
    {"RtlNtStatusToDosError", "it looks an answer up in a table and never fails"},
    {"GetLocalTime", "it never fails"},
    {"GetTickCount64", "it never fails"},
    {"Sleep", "it never fails"},
    {"ExitProcess", "it ends the run: the sweep's own ends it by an exception"},
};

bool refused_by_no_sweep(std::string_view entry) {
  return std::any_of(std::begin(kNotRefused), std::end(kNotRefused),
                     [&](const NotRefused& each) { return entry == each.entry; });
}

/// The entries that only a refusal of another call leads to, so that the
/// sweep refuses them after it.
constexpr const char* kMadeOnlyAfterARefusal[] = {
    "GetFileAttributesW",  // a name asked for where its directory cannot be listed
};

/// The calls swept: every entry of the table but those above.
std::vector<const char*> swept_kinds() {
  std::vector<const char*> kinds;
  for (const char* entry : tolmar::host::win32::kWin32CallNames) {
    if (!refused_by_no_sweep(entry)) kinds.push_back(entry);
  }
  return kinds;
}

const std::map<std::string, DWORD> kCodes{
    {"GEN_FAILURE", ERROR_GEN_FAILURE},
    {"DISK_FULL", ERROR_DISK_FULL},
    {"ACCESS_DENIED", ERROR_ACCESS_DENIED},
    {"FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
    {"SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
    {"LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
    {"NOT_SUPPORTED", ERROR_NOT_SUPPORTED},
    {"TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES},
};

/// The same refusals as NTSTATUS codes, for the calls that answer so. A
/// stream that is not found is no note, which the sweep never says of one
/// that is there: NtCreateFile is not refused with FILE_NOT_FOUND.
const std::map<std::string, NTSTATUS> kStatuses{
    {"GEN_FAILURE", static_cast<NTSTATUS>(0xC0000001)},
    {"DISK_FULL", static_cast<NTSTATUS>(0xC000007F)},
    {"ACCESS_DENIED", static_cast<NTSTATUS>(0xC0000022)},
    {"SHARING_VIOLATION", static_cast<NTSTATUS>(0xC0000043)},
};

/// The answers each kind of call is refused with.
std::vector<std::string> errors_for(const std::string& kind) {
  if (kind == "NtCreateFile") return {"GEN_FAILURE", "DISK_FULL", "ACCESS_DENIED", "SHARING_VIOLATION"};
  std::vector<std::string> errors{"GEN_FAILURE", "DISK_FULL", "ACCESS_DENIED", "FILE_NOT_FOUND"};
  if (kind == "ReadFile" || kind == "WriteFile") errors.emplace_back("SHORT");
  if (kind == "CreateFileW" || kind == "ReOpenFile") errors.emplace_back("SHARING_VIOLATION");
  if (kind == "CreateFileW" || kind == "DuplicateHandle") errors.emplace_back("TOO_MANY_OPEN_FILES");
  if (kind == "LockFileEx") errors.insert(errors.end(), {"LOCK_VIOLATION", "NOT_SUPPORTED"});
  if (kind == "GetVolumeInformationByHandleW") errors.emplace_back("NOT_SUPPORTED");
  return errors;
}

struct Fault {
  std::string call;
  int nth = 0;
  std::string error;
};

/// The faults of a sweep: each call of each kind that a clean run made
/// (`counts`), refused in turn with each of its answers.
std::vector<Fault> faults_for(const std::map<std::string, int>& counts) {
  std::vector<Fault> faults;
  for (const char* kind : swept_kinds()) {
    const auto found = counts.find(kind);
    for (int nth = 1; found != counts.end() && nth <= found->second; ++nth) {
      for (const std::string& error : errors_for(kind)) faults.push_back(Fault{kind, nth, error});
    }
  }
  return faults;
}

/// A run that must succeed as if nothing had happened: a short read is read
/// on, a lock held once more is tried again, and a file system that offers
/// no lock lets the run go on without it.
bool must_succeed(const Fault& fault) {
  return (fault.error == "SHORT" && fault.call == "ReadFile") ||
         (fault.call == "LockFileEx" && (fault.error == "LOCK_VIOLATION" || fault.error == "NOT_SUPPORTED"));
}

/// A console's mode that nobody has changed.
constexpr DWORD kCookedMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

/// The console and the port of a run, as the table keeps them: pipes whose
/// other ends the test holds. The keys typed go through one; what the
/// screen or the port shows, through the other.
struct Terminal {
  HANDLE keys = nullptr;      ///< the run's end of what is typed
  HANDLE typist = nullptr;    ///< the test's end of it
  HANDLE screen = nullptr;    ///< the run's end of what is shown
  HANDLE shown = nullptr;     ///< the test's end of it
  std::set<HANDLE> consoles;  ///< the run's handles on the console
  std::set<HANDLE> ports;     ///< and on the port
  DWORD mode = kCookedMode;
  DCB port{};
  sweep::Typist typist_keys;
};

struct TableState {
  std::map<std::string, int> counts;
  std::vector<Fault> faults;  ///< the calls refused, each once
  Fault refused;              ///< the last of them that was
  sweep::StandardOutputs seen;
  HANDLE standard[3] = {nullptr, nullptr, nullptr};  ///< input, output, error
  Terminal terminal;
};

TableState state;

/// A handle of the run's own on what `handle` reaches.
HANDLE copy_of(HANDLE handle) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

bool on_console(HANDLE handle) { return state.terminal.consoles.count(handle) != 0; }
bool on_port(HANDLE handle) { return state.terminal.ports.count(handle) != 0; }

/// Whether a key waits on the console's `keys`, once the typist has typed
/// what it types when the run first waits.
bool key_waits(HANDLE keys) {
  DWORD waiting = 0;
  if (::PeekNamedPipe(keys, nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting > 0) return true;
  const std::optional<std::string> typed = state.terminal.typist_keys.keys_to_type();
  DWORD put = 0;
  return typed &&
         ::WriteFile(state.terminal.typist, typed->data(), static_cast<DWORD>(typed->size()), &put, nullptr) != 0;
}

/// The next key pressed on the console's `keys`, as ReadConsoleInputW
/// gives it; none once the typist has typed all.
BOOL key_pressed(HANDLE keys, PINPUT_RECORD records, DWORD count, LPDWORD got) {
  *got = 0;
  char key = 0;
  DWORD taken = 0;
  if (count == 0 || !key_waits(keys) || ::ReadFile(keys, &key, 1, &taken, nullptr) == 0 || taken != 1) return TRUE;
  records[0] = INPUT_RECORD{};
  records[0].EventType = KEY_EVENT;
  records[0].Event.KeyEvent.bKeyDown = TRUE;
  records[0].Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(static_cast<unsigned char>(key));
  *got = 1;
  return TRUE;
}

/// Takes what waits in the pipe `from`.
std::string drain(HANDLE from) {
  std::string bytes;
  DWORD waiting = 0;
  while (::PeekNamedPipe(from, nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting > 0) {
    std::string part(waiting, '\0');
    DWORD got = 0;
    if (::ReadFile(from, part.data(), waiting, &got, nullptr) == 0) break;
    bytes.append(part, 0, got);
  }
  return bytes;
}

enum class Act { Pass, Fail, Shorten };

/// Counts a call of `kind` and says what becomes of it.
Act decide(const char* kind) {
  const int nth = ++state.counts[kind];
  for (const Fault& fault : state.faults) {
    if (fault.call != kind || fault.nth != nth) continue;
    state.refused = fault;
    if (fault.error == "SHORT") return Act::Shorten;
    ::SetLastError(kCodes.at(fault.error));
    return Act::Fail;
  }
  return Act::Pass;
}

/// A call that the table answers itself (`own`) where the handle is
/// `ours`, and the system otherwise; refused where the sweep says, either
/// way.
template <class Own, class System>
BOOL answered(const char* kind, bool ours, Own own, System system) {
  if (decide(kind) == Act::Fail) return FALSE;
  return ours ? own() : system();
}

DWORD half(DWORD count) { return count >= 2 ? count / 2 : count; }

const auto& real = real_win32_calls;

tolmar::host::win32::Win32Calls sweeping_table() {
  tolmar::host::win32::Win32Calls calls = real_win32_calls();
  calls.CreateFileW = [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
    // A note beside the log that is not found is no note: the sweep never
    // says so of one that is there.
    const bool note = std::wstring_view(path).find(kNoteFile) != std::wstring_view::npos;
    const bool refused = decide("CreateFileW") == Act::Fail && !(note && state.refused.error == "FILE_NOT_FOUND");
    if (refused) return INVALID_HANDLE_VALUE;
    // The console and the ports are the table's own.
    const std::wstring_view name = path;
    if (name == L"CONIN$" || name == L"CONOUT$") {
      const HANDLE console = copy_of(name == L"CONIN$" ? state.terminal.keys : state.terminal.screen);
      state.terminal.consoles.insert(console);
      return console;
    }
    if (name == L"\\\\.\\COM1" || name == L"\\\\.\\COM2") {
      const HANDLE port = copy_of(state.terminal.screen);
      state.terminal.ports.insert(port);
      return port;
    }
    return real().CreateFileW(path, access, share, security, disposition, flags, model);
  };
  calls.ReOpenFile = [](HANDLE file, DWORD access, DWORD share, DWORD flags) {
    return decide("ReOpenFile") == Act::Fail ? INVALID_HANDLE_VALUE : real().ReOpenFile(file, access, share, flags);
  };
  calls.ReadFile = [](HANDLE file, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED at) -> BOOL {
    const Act act = decide("ReadFile");
    if (act == Act::Fail) {
      *got = 0;
      return FALSE;
    }
    // The typist types nothing more: the end of the input.
    if (on_console(file) && !key_waits(file)) {
      *got = 0;
      return TRUE;
    }
    return real().ReadFile(file, into, act == Act::Shorten ? half(count) : count, got, at);
  };
  calls.WriteFile = [](HANDLE file, LPCVOID bytes, DWORD count, LPDWORD put, LPOVERLAPPED at) -> BOOL {
    if (file == state.standard[1] || file == state.standard[2]) {
      (file == state.standard[1] ? state.seen.output : state.seen.errors)
          .append(static_cast<const char*>(bytes), count);
      *put = count;
      return TRUE;
    }
    switch (decide("WriteFile")) {
      case Act::Fail: *put = 0; return FALSE;
      case Act::Shorten: return real().WriteFile(file, bytes, half(count), put, at);
      case Act::Pass: break;
    }
    return real().WriteFile(file, bytes, count, put, at);
  };
  calls.SetFilePointerEx = [](HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    return decide("SetFilePointerEx") == Act::Fail ? FALSE : real().SetFilePointerEx(file, distance, position, method);
  };
  calls.SetEndOfFile = [](HANDLE file) {
    return decide("SetEndOfFile") == Act::Fail ? FALSE : real().SetEndOfFile(file);
  };
  calls.FlushFileBuffers = [](HANDLE file) {
    return decide("FlushFileBuffers") == Act::Fail ? FALSE : real().FlushFileBuffers(file);
  };
  calls.CloseHandle = [](HANDLE handle) {
    // A refused close still lets the handle go, as a failing close does.
    const Act act = decide("CloseHandle");
    state.terminal.consoles.erase(handle);
    state.terminal.ports.erase(handle);
    const BOOL closed = real().CloseHandle(handle);
    if (act == Act::Fail) {
      ::SetLastError(kCodes.at(state.refused.error));
      return FALSE;
    }
    return closed;
  };
  calls.DuplicateHandle = [](HANDLE from, HANDLE handle, HANDLE to, LPHANDLE copy, DWORD access, BOOL inherit,
                             DWORD options) {
    return decide("DuplicateHandle") == Act::Fail
               ? FALSE
               : real().DuplicateHandle(from, handle, to, copy, access, inherit, options);
  };
  calls.GetFileType = [](HANDLE file) -> DWORD {
    return decide("GetFileType") == Act::Fail ? FILE_TYPE_UNKNOWN : real().GetFileType(file);
  };
  calls.GetFileAttributesW = [](LPCWSTR path) {
    return decide("GetFileAttributesW") == Act::Fail ? INVALID_FILE_ATTRIBUTES : real().GetFileAttributesW(path);
  };
  calls.GetFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    return decide("GetFileInformationByHandle") == Act::Fail ? FALSE : real().GetFileInformationByHandle(file, info);
  };
  calls.SetFileInformationByHandle = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    return decide("SetFileInformationByHandle") == Act::Fail
               ? FALSE
               : real().SetFileInformationByHandle(file, kind, info, size);
  };
  calls.GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    return decide("GetFileInformationByHandleEx") == Act::Fail
               ? FALSE
               : real().GetFileInformationByHandleEx(file, kind, info, size);
  };
  calls.NtCreateFile = [](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                          PLARGE_INTEGER size, ULONG file_attributes, ULONG share, ULONG disposition, ULONG options,
                          PVOID extended, ULONG extended_length) -> NTSTATUS {
    if (decide("NtCreateFile") == Act::Fail) return kStatuses.at(state.refused.error);
    return real().NtCreateFile(handle, access, attributes, io, size, file_attributes, share, disposition, options,
                               extended, extended_length);
  };
  calls.GetVolumeInformationByHandleW = [](HANDLE file, LPWSTR name, DWORD name_size, LPDWORD serial, LPDWORD length,
                                           LPDWORD flags, LPWSTR system, DWORD system_size) {
    return decide("GetVolumeInformationByHandleW") == Act::Fail
               ? FALSE
               : real().GetVolumeInformationByHandleW(file, name, name_size, serial, length, flags, system,
                                                      system_size);
  };
  calls.LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    return decide("LockFileEx") == Act::Fail ? FALSE : real().LockFileEx(file, flags, reserved, low, high, at);
  };
  calls.UnlockFileEx = [](HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    return decide("UnlockFileEx") == Act::Fail ? FALSE : real().UnlockFileEx(file, reserved, low, high, at);
  };
  calls.FindFirstFileW = [](LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    return decide("FindFirstFileW") == Act::Fail ? INVALID_HANDLE_VALUE : real().FindFirstFileW(pattern, found);
  };
  calls.FindNextFileW = [](HANDLE listing, LPWIN32_FIND_DATAW found) {
    return decide("FindNextFileW") == Act::Fail ? FALSE : real().FindNextFileW(listing, found);
  };
  calls.FindClose = [](HANDLE listing) {
    const Act act = decide("FindClose");
    const BOOL closed = real().FindClose(listing);
    return act == Act::Fail ? FALSE : closed;
  };
  calls.GetCurrentDirectoryW = [](DWORD size, LPWSTR into) -> DWORD {
    return decide("GetCurrentDirectoryW") == Act::Fail ? 0 : real().GetCurrentDirectoryW(size, into);
  };
  calls.GetFullPathNameW = [](LPCWSTR path, DWORD size, LPWSTR into, LPWSTR* part) -> DWORD {
    return decide("GetFullPathNameW") == Act::Fail ? 0 : real().GetFullPathNameW(path, size, into, part);
  };
  calls.GetDriveTypeW = [](LPCWSTR root) -> UINT {
    return decide("GetDriveTypeW") == Act::Fail ? DRIVE_NO_ROOT_DIR : real().GetDriveTypeW(root);
  };
  calls.GetStdHandle = [](DWORD which) {
    if (decide("GetStdHandle") != Act::Fail) {
      // At the terminal, standard input is the console's keys.
      if (which == STD_INPUT_HANDLE && on_console(state.standard[0])) return state.standard[0];
      return real().GetStdHandle(which);
    }
    // A report that finds no standard output goes nowhere, an explanation
    // that finds no standard error too.
    state.seen.output_refused = state.seen.output_refused || which == STD_OUTPUT_HANDLE;
    state.seen.errors_refused = state.seen.errors_refused || which == STD_ERROR_HANDLE;
    return INVALID_HANDLE_VALUE;
  };
  calls.GetConsoleMode = [](HANDLE console, LPDWORD mode) {
    return answered(
        "GetConsoleMode", on_console(console),
        [&] {
          *mode = state.terminal.mode;
          return TRUE;
        },
        [&] { return real().GetConsoleMode(console, mode); });
  };
  calls.SetConsoleMode = [](HANDLE console, DWORD mode) {
    const Act act = decide("SetConsoleMode");
    if (!on_console(console)) return act == Act::Fail ? FALSE : real().SetConsoleMode(console, mode);
    state.terminal.typist_keys.restore_refused = act == Act::Fail && mode == kCookedMode;
    if (act == Act::Fail) return FALSE;
    state.terminal.mode = mode;
    return TRUE;
  };
  calls.ReadConsoleInputW = [](HANDLE console, PINPUT_RECORD records, DWORD count, LPDWORD got) {
    return answered(
        "ReadConsoleInputW", on_console(console), [&] { return key_pressed(console, records, count, got); },
        [&] { return real().ReadConsoleInputW(console, records, count, got); });
  };
  calls.FlushConsoleInputBuffer = [](HANDLE console) {
    return answered(
        "FlushConsoleInputBuffer", on_console(console),
        [&] {
          drain(console);
          return TRUE;
        },
        [&] { return real().FlushConsoleInputBuffer(console); });
  };
  calls.GetCommState = [](HANDLE port, LPDCB settings) {
    return answered(
        "GetCommState", on_port(port),
        [&] {
          *settings = state.terminal.port;
          return TRUE;
        },
        [&] { return real().GetCommState(port, settings); });
  };
  calls.SetCommState = [](HANDLE port, LPDCB settings) {
    return answered(
        "SetCommState", on_port(port),
        [&] {
          state.terminal.port = *settings;
          return TRUE;
        },
        [&] { return real().SetCommState(port, settings); });
  };
  calls.ClearCommError = [](HANDLE port, LPDWORD errors, LPCOMSTAT status) {
    // Nothing waits on the port.
    return answered(
        "ClearCommError", on_port(port),
        [&] {
          *errors = 0;
          *status = COMSTAT{};
          return TRUE;
        },
        [&] { return real().ClearCommError(port, errors, status); });
  };
  calls.SetConsoleCtrlHandler = [](PHANDLER_ROUTINE handler, BOOL add) {
    return decide("SetConsoleCtrlHandler") == Act::Fail ? FALSE : real().SetConsoleCtrlHandler(handler, add);
  };
  calls.FormatMessageW = [](DWORD flags, LPCVOID source, DWORD message, DWORD language, LPWSTR into, DWORD size,
                            va_list* arguments) -> DWORD {
    return decide("FormatMessageW") == Act::Fail
               ? 0
               : real().FormatMessageW(flags, source, message, language, into, size, arguments);
  };
  calls.ExitProcess = [](UINT status) { throw Exited{static_cast<int>(status)}; };
  return calls;
}

struct Outcome {
  int status = -1;
  sweep::StandardOutputs seen;
  std::string shown;             ///< what the console's screen or the port showed
  bool mode_as_before = true;    ///< the console's mode is back
  bool restore_refused = false;  ///< its last putting back was refused
};

/// Runs the whole program in `directory` with the sweeping table, the
/// fault `fault` in it; gives how it ended and the counts of its calls.
Outcome run_in_process(const fs::path& directory, const std::vector<Fault>& faults,
                       std::map<std::string, int>* counts = nullptr, const sweep::TerminalCase* at = nullptr) {
  state = TableState{};
  state.faults = faults;
  Terminal& terminal = state.terminal;
  ::CreatePipe(&terminal.keys, &terminal.typist, nullptr, 0);
  ::CreatePipe(&terminal.shown, &terminal.screen, nullptr, 0);
  state.standard[0] = ::GetStdHandle(STD_INPUT_HANDLE);
  state.standard[1] = ::GetStdHandle(STD_OUTPUT_HANDLE);
  state.standard[2] = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command_line = L"tolmar.exe src.txt log.txt";
  if (at != nullptr) {
    terminal.typist_keys.typed = at->typed;
    command_line = L"tolmar.exe";
    for (const std::string& word : at->arguments) command_line += L" " + std::wstring(word.begin(), word.end());
    if (at->at_terminal) {
      // Standard input and output are the console; what goes to the output
      // is the run's report all the same.
      state.standard[0] = copy_of(terminal.keys);
      terminal.consoles.insert(state.standard[0]);
      terminal.consoles.insert(state.standard[1]);
    }
  }
  win32_calls() = sweeping_table();
  Outcome outcome;
  outcome.status = run_whole_program<tolmar::host::win32::Win32Host>(directory, command_line.c_str());
  win32_calls() = real_win32_calls();
  outcome.shown = drain(terminal.shown);
  outcome.mode_as_before = terminal.mode == kCookedMode;
  outcome.restore_refused = terminal.typist_keys.restore_refused;
  if (at != nullptr && at->at_terminal) ::CloseHandle(state.standard[0]);
  for (const HANDLE end : {terminal.keys, terminal.typist, terminal.screen, terminal.shown}) ::CloseHandle(end);
  outcome.seen = state.seen;
  if (counts != nullptr) *counts = state.counts;
  return outcome;
}

// --- The judgement ------------------------------------------------------------------------

Verdict judge(const LogShape& shape, const fs::path& directory, std::uint64_t old_id, const Outcome& result,
              bool succeed) {
  return sweep::judge(shape, directory, old_id, file_id, sweep::ending_of(result.status, result.seen), succeed);
}

class Win32SweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(Win32SweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const LogShape& shape = GetParam();
  TemporaryDirectory directory;
  std::map<std::string, int> counts;
  const std::uint64_t id = prepare(directory.path(), shape);
  const Outcome clean = run_in_process(directory.path(), {}, &counts);
  EXPECT_FALSE(forget_note_beside(directory.path())) << "a run that went through left its note";
  const Verdict clean_verdict = judge(shape, directory.path(), id, clean, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  const auto sweep_one = [&](const std::vector<Fault>& faults, bool succeed, std::map<std::string, int>* faulted) {
    const std::uint64_t old_id = prepare(directory.path(), shape);
    const Outcome outcome = run_in_process(directory.path(), faults, faulted);
    forget_note_beside(directory.path());
    tally_verdict(tallies[faults.back().call], faults.back(), judge(shape, directory.path(), old_id, outcome, succeed));
  };
  for (const Fault& fault : faults_for(counts)) {
    std::map<std::string, int> faulted;
    sweep_one({fault}, must_succeed(fault), &faulted);
    // A call that only a refusal leads to is refused in its turn after it.
    for (const char* after : kMadeOnlyAfterARefusal) {
      const int made = faulted.count(after) != 0 ? faulted.at(after) : 0;
      counts[after] = std::max(counts[after], made);
      for (int then = 1; then <= made; ++then) {
        for (const std::string& second : errors_for(after))
          sweep_one({fault, Fault{after, then, second}}, false, nullptr);
      }
    }
  }
  std::ostringstream summary;
  const Tally total = print_tallies(std::string("log shape ") + shape.name + " (in process, " TOLMAR_FORM_NAME ")",
                                    tallies, counts, summary);
  std::cout << summary.str();
  EXPECT_GT(total.runs, 0);
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(LogShapes, Win32SweepTest, ::testing::ValuesIn(kShapes), tolmar::testing::case_name);

// --- A console and a port -----------------------------------------------------------------

class Win32TerminalSweepTest : public ::testing::TestWithParam<sweep::TerminalCase> {};

TEST_P(Win32TerminalSweepTest, EveryRefusedCallEndsAsDesignedAndPutsTheConsoleBack) {
  const sweep::TerminalCase& each = GetParam();
  TemporaryDirectory directory;
  write_file(directory.path() / kSource, source_with_tenth("X"));
  const auto at_terminal = [](const Outcome& result) {
    return sweep::AtTerminal{sweep::ending_of(result.status, result.seen), result.shown, result.mode_as_before,
                             result.restore_refused};
  };
  std::map<std::string, int> counts;
  const Outcome clean = run_in_process(directory.path(), {}, &counts, &each);
  const Verdict clean_verdict =
      sweep::judge_at_terminal(each, directory.path(), at_terminal(clean), clean.shown, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  for (const Fault& fault : faults_for(counts)) {
    const Outcome result = run_in_process(directory.path(), {fault}, nullptr, &each);
    tally_verdict(
        tallies[fault.call], fault,
        sweep::judge_at_terminal(each, directory.path(), at_terminal(result), clean.shown, must_succeed(fault)));
  }
  std::ostringstream summary;
  const Tally total = print_tallies(std::string("terminal case ") + each.name + " (in process, " TOLMAR_FORM_NAME ")",
                                    tallies, counts, summary);
  std::cout << summary.str();
  EXPECT_GT(total.runs, 0);
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(Terminals, Win32TerminalSweepTest, ::testing::ValuesIn(sweep::kTerminalCases),
                         tolmar::testing::case_name);

// --- The table itself -------------------------------------------------------------------

TEST(SweepingTableTest, EveryEntryIsRefusedInSomeSweepOrSaysWhyNot) {
  std::set<std::string> made;
  TemporaryDirectory directory;
  for (const LogShape& shape : kShapes) {
    prepare(directory.path(), shape);
    std::map<std::string, int> counts;
    run_in_process(directory.path(), {}, &counts);
    forget_note_beside(directory.path());
    for (const auto& [kind, count] : counts) made.insert(kind);
  }
  for (const sweep::TerminalCase& each : sweep::kTerminalCases) {
    prepare(directory.path(), kShapes[0]);
    std::map<std::string, int> counts;
    run_in_process(directory.path(), {}, &counts, &each);
    for (const auto& [kind, count] : counts) made.insert(kind);
  }
  for (const char* kind : kMadeOnlyAfterARefusal) {
    EXPECT_EQ(made.count(kind), 0U) << kind << " is made by a run that goes through: it is swept as any other";
  }
  // A call that only a refusal leads to is made after some refusal of a
  // run on a log with records.
  const LogShape& records = kShapes[2];
  prepare(directory.path(), records);
  std::map<std::string, int> clean;
  run_in_process(directory.path(), {}, &clean);
  for (const auto& [kind, calls] : clean) {
    for (int nth = 1; nth <= calls; ++nth) {
      prepare(directory.path(), records);
      std::map<std::string, int> counts;
      run_in_process(directory.path(), {Fault{kind, nth, errors_for(kind).front()}}, &counts);
      forget_note_beside(directory.path());
      for (const char* after : kMadeOnlyAfterARefusal) {
        if (counts.count(after) != 0) made.insert(after);
      }
    }
  }
  // A note goes into a stream only where the volume keeps streams.
  if (!has_streams(directory.path())) made.insert("NtCreateFile");
  for (const char* kind : swept_kinds()) {
    EXPECT_EQ(made.count(kind), 1U) << kind << ": no sweep makes this call; add a run that does, or say why not";
  }
}

TEST(SweepingTableTest, ReplacesEveryEntryButThoseNoSweepRefuses) {
  const tolmar::host::win32::Win32Calls swept = sweeping_table();
  const tolmar::host::win32::Win32Calls& system = real_win32_calls();
#define TOLMAR_EXPECT_REPLACED(name)                                                                            \
  EXPECT_EQ(swept.name != system.name, !refused_by_no_sweep(#name) || std::string_view(#name) == "ExitProcess") \
      << #name;
  TOLMAR_WIN32_CALLS(TOLMAR_EXPECT_REPLACED)
#undef TOLMAR_EXPECT_REPLACED
}

}  // namespace
