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
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/host.h"
#include "host/win32/system_calls.h"
#include "tests/support/log_shapes.h"
#include "tests/support/sweep_judgement.h"
#include "tests/support/sweep_run.h"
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

/// The calls swept, by their names in the table.
const char* const kCallKinds[] = {
    "CreateFileW",     "ReOpenFile",         "ReadFile",          "WriteFile",
    "SetFilePointerEx", "SetEndOfFile",      "FlushFileBuffers",  "CloseHandle",
    "DuplicateHandle", "GetFileType",        "GetFileAttributesW", "GetFileInformationByHandle",
    "SetFileInformationByHandle", "GetFileInformationByHandleEx", "GetVolumeInformationByHandleW",
    "NtCreateFile",    "LockFileEx",      "UnlockFileEx",       "FindFirstFileW",    "FindNextFileW",
    "FindClose",       "GetCurrentDirectoryW", "GetFullPathNameW", "GetDriveTypeW",
};

const std::map<std::string, DWORD> kCodes{
    {"GEN_FAILURE", ERROR_GEN_FAILURE},         {"DISK_FULL", ERROR_DISK_FULL},
    {"ACCESS_DENIED", ERROR_ACCESS_DENIED},     {"FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
    {"SHARING_VIOLATION", ERROR_SHARING_VIOLATION}, {"LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
    {"NOT_SUPPORTED", ERROR_NOT_SUPPORTED},     {"TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES},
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

/// A run that must succeed as if nothing had happened: a short read is read
/// on, a lock held once more is tried again, and a file system that offers
/// no lock lets the run go on without it.
bool must_succeed(const Fault& fault) {
  return (fault.error == "SHORT" && fault.call == "ReadFile") ||
         (fault.call == "LockFileEx" && (fault.error == "LOCK_VIOLATION" || fault.error == "NOT_SUPPORTED"));
}

struct TableState {
  std::map<std::string, int> counts;
  Fault fault;
  std::string output;
  HANDLE standard[2] = {nullptr, nullptr};
};

TableState state;

enum class Act { Pass, Fail, Shorten };

/// Counts a call of `kind` and says what becomes of it. Calls on the
/// standard handles are the run's console, not its files.
Act decide(const char* kind, HANDLE handle = nullptr) {
  if (handle != nullptr && (handle == state.standard[0] || handle == state.standard[1])) return Act::Pass;
  const int nth = ++state.counts[kind];
  if (state.fault.call != kind || state.fault.nth != nth) return Act::Pass;
  if (state.fault.error == "SHORT") return Act::Shorten;
  ::SetLastError(kCodes.at(state.fault.error));
  return Act::Fail;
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
    const bool refused = decide("CreateFileW") == Act::Fail && !(note && state.fault.error == "FILE_NOT_FOUND");
    return refused ? INVALID_HANDLE_VALUE : real().CreateFileW(path, access, share, security, disposition, flags, model);
  };
  calls.ReOpenFile = [](HANDLE file, DWORD access, DWORD share, DWORD flags) {
    return decide("ReOpenFile", file) == Act::Fail ? INVALID_HANDLE_VALUE : real().ReOpenFile(file, access, share, flags);
  };
  calls.ReadFile = [](HANDLE file, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED at) -> BOOL {
    switch (decide("ReadFile", file)) {
      case Act::Fail: *got = 0; return FALSE;
      case Act::Shorten: return real().ReadFile(file, into, half(count), got, at);
      case Act::Pass: break;
    }
    return real().ReadFile(file, into, count, got, at);
  };
  calls.WriteFile = [](HANDLE file, LPCVOID bytes, DWORD count, LPDWORD put, LPOVERLAPPED at) -> BOOL {
    if (file == state.standard[1]) {
      state.output.append(static_cast<const char*>(bytes), count);
      *put = count;
      return TRUE;
    }
    switch (decide("WriteFile", file)) {
      case Act::Fail: *put = 0; return FALSE;
      case Act::Shorten: return real().WriteFile(file, bytes, half(count), put, at);
      case Act::Pass: break;
    }
    return real().WriteFile(file, bytes, count, put, at);
  };
  calls.SetFilePointerEx = [](HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    return decide("SetFilePointerEx", file) == Act::Fail ? FALSE : real().SetFilePointerEx(file, distance, position, method);
  };
  calls.SetEndOfFile = [](HANDLE file) { return decide("SetEndOfFile", file) == Act::Fail ? FALSE : real().SetEndOfFile(file); };
  calls.FlushFileBuffers = [](HANDLE file) {
    return decide("FlushFileBuffers", file) == Act::Fail ? FALSE : real().FlushFileBuffers(file);
  };
  calls.CloseHandle = [](HANDLE handle) {
    // A refused close still lets the handle go, as a failing close does.
    const Act act = decide("CloseHandle", handle);
    const BOOL closed = real().CloseHandle(handle);
    if (act == Act::Fail) {
      ::SetLastError(kCodes.at(state.fault.error));
      return FALSE;
    }
    return closed;
  };
  calls.DuplicateHandle = [](HANDLE from, HANDLE handle, HANDLE to, LPHANDLE copy, DWORD access, BOOL inherit, DWORD options) {
    return decide("DuplicateHandle", handle) == Act::Fail ? FALSE
                                                          : real().DuplicateHandle(from, handle, to, copy, access, inherit, options);
  };
  calls.GetFileType = [](HANDLE file) -> DWORD {
    return decide("GetFileType", file) == Act::Fail ? FILE_TYPE_UNKNOWN : real().GetFileType(file);
  };
  calls.GetFileAttributesW = [](LPCWSTR path) {
    return decide("GetFileAttributesW") == Act::Fail ? INVALID_FILE_ATTRIBUTES : real().GetFileAttributesW(path);
  };
  calls.GetFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    return decide("GetFileInformationByHandle", file) == Act::Fail ? FALSE : real().GetFileInformationByHandle(file, info);
  };
  calls.SetFileInformationByHandle = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    return decide("SetFileInformationByHandle", file) == Act::Fail ? FALSE
                                                                   : real().SetFileInformationByHandle(file, kind, info, size);
  };
  calls.GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    return decide("GetFileInformationByHandleEx", file) == Act::Fail
               ? FALSE
               : real().GetFileInformationByHandleEx(file, kind, info, size);
  };
  calls.NtCreateFile = [](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                          PLARGE_INTEGER size, ULONG file_attributes, ULONG share, ULONG disposition, ULONG options,
                          PVOID extended, ULONG extended_length) -> NTSTATUS {
    if (decide("NtCreateFile") == Act::Fail) return kStatuses.at(state.fault.error);
    return real().NtCreateFile(handle, access, attributes, io, size, file_attributes, share, disposition, options,
                               extended, extended_length);
  };
  calls.GetVolumeInformationByHandleW = [](HANDLE file, LPWSTR name, DWORD name_size, LPDWORD serial, LPDWORD length,
                                           LPDWORD flags, LPWSTR system, DWORD system_size) {
    return decide("GetVolumeInformationByHandleW", file) == Act::Fail
               ? FALSE
               : real().GetVolumeInformationByHandleW(file, name, name_size, serial, length, flags, system, system_size);
  };
  calls.LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    return decide("LockFileEx", file) == Act::Fail ? FALSE : real().LockFileEx(file, flags, reserved, low, high, at);
  };
  calls.UnlockFileEx = [](HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    return decide("UnlockFileEx", file) == Act::Fail ? FALSE : real().UnlockFileEx(file, reserved, low, high, at);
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
  calls.ExitProcess = [](UINT status) { throw Exited{static_cast<int>(status)}; };
  return calls;
}

struct Outcome {
  int status = -1;
  std::string output;
};

/// Runs the whole program in `directory` with the sweeping table, the
/// fault `fault` in it; gives how it ended and the counts of its calls.
Outcome run_in_process(const fs::path& directory, const Fault& fault, std::map<std::string, int>* counts = nullptr) {
  state = TableState{};
  state.fault = fault;
  state.standard[0] = ::GetStdHandle(STD_INPUT_HANDLE);
  state.standard[1] = ::GetStdHandle(STD_OUTPUT_HANDLE);
  win32_calls() = sweeping_table();
  Outcome outcome;
  outcome.status = run_whole_program<tolmar::host::win32::Win32Host>(directory, L"tolmar.exe src.txt log.txt");
  win32_calls() = real_win32_calls();
  outcome.output = state.output;
  if (counts != nullptr) *counts = state.counts;
  return outcome;
}

// --- The judgement ------------------------------------------------------------------------


Verdict judge(const LogShape& shape, const fs::path& directory, std::uint64_t old_id, const Outcome& result, bool succeed) {
  return sweep::judge(shape, directory, old_id, file_id, Ending{result.status, 0, result.output}, succeed);
}

class Win32SweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(Win32SweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const LogShape& shape = GetParam();
  TemporaryDirectory directory;
  std::map<std::string, int> counts;
  const std::uint64_t id = prepare(directory.path(), shape);
  const Outcome clean = run_in_process(directory.path(), Fault{}, &counts);
  EXPECT_FALSE(forget_note_beside(directory.path())) << "a run that went through left its note";
  const Verdict clean_verdict = judge(shape, directory.path(), id, clean, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  for (const char* kind : kCallKinds) {
    const int calls = counts.count(kind) != 0 ? counts.at(kind) : 0;
    for (int nth = 1; nth <= calls; ++nth) {
      for (const std::string& error : errors_for(kind)) {
        const Fault fault{kind, nth, error};
        const std::uint64_t old_id = prepare(directory.path(), shape);
        const Outcome outcome = run_in_process(directory.path(), fault);
        forget_note_beside(directory.path());
        tally_verdict(tallies[kind], fault, judge(shape, directory.path(), old_id, outcome, must_succeed(fault)));
      }
    }
  }
  std::ostringstream summary;
  const Tally total =
      print_tallies(std::string("log shape ") + shape.name + " (in process, " TOLMAR_FORM_NAME ")", tallies, counts, summary);
  std::cout << summary.str();
  EXPECT_GT(total.runs, 0);
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(LogShapes, Win32SweepTest, ::testing::ValuesIn(kShapes), tolmar::testing::case_name);

}  // namespace
