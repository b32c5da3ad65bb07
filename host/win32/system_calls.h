#pragma once
// The Win32 calls of the Windows host, through one table.
//
// Every call that the host makes to the system goes through `win32_calls()`:
// on files, directories, names, locks, notes, the console and its control
// handler, the ports, the clocks, the words of an error and the end of the
// process. So a test can put its own function in place of any of them,
// refuse it, count it or shorten it, in process and in both forms of the
// program, with the real host around it. Left out are the calls that only
// compute (the command line's words, the code page's conversions) and the
// process's own pseudo-handle.

#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstddef>

#include "host/call_table.h"

namespace tolmar::host::win32 {

struct Win32Calls {
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::ReOpenFile) ReOpenFile;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::DuplicateHandle) DuplicateHandle;
  decltype(&::GetFileType) GetFileType;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
  decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
  decltype(&::GetVolumeInformationByHandleW) GetVolumeInformationByHandleW;
  /// Opens a file's stream relative to the file's own handle, which no
  /// Win32 call does; ntdll's, found when first called.
  decltype(&::NtCreateFile) NtCreateFile;
  /// What an NTSTATUS is as a GetLastError code; ntdll's, found when first
  /// called.
  decltype(&::RtlNtStatusToDosError) RtlNtStatusToDosError;
  decltype(&::LockFileEx) LockFileEx;
  decltype(&::UnlockFileEx) UnlockFileEx;
  decltype(&::FindFirstFileW) FindFirstFileW;
  decltype(&::FindNextFileW) FindNextFileW;
  decltype(&::FindClose) FindClose;
  decltype(&::GetCurrentDirectoryW) GetCurrentDirectoryW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetDriveTypeW) GetDriveTypeW;
  decltype(&::GetStdHandle) GetStdHandle;
  decltype(&::GetConsoleMode) GetConsoleMode;
  decltype(&::SetConsoleMode) SetConsoleMode;
  decltype(&::ReadConsoleInputW) ReadConsoleInputW;
  decltype(&::FlushConsoleInputBuffer) FlushConsoleInputBuffer;
  decltype(&::GetCommState) GetCommState;
  decltype(&::SetCommState) SetCommState;
  decltype(&::ClearCommError) ClearCommError;
  /// Ctrl+C, Ctrl+Break and the console's closing, as the host takes them.
  decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
  /// The system's words for an error code.
  decltype(&::FormatMessageW) FormatMessageW;
  /// The clock; it never fails.
  decltype(&::GetLocalTime) GetLocalTime;
  /// The steady clock of the wait for a lock, and its pauses; they never
  /// fail.
  decltype(&::GetTickCount64) GetTickCount64;
  decltype(&::Sleep) Sleep;
  /// Ends the process; a test's own may end the run some other way, but it
  /// must not return.
  void(WINAPI* ExitProcess)(UINT status);
};

/// Every entry of the table by name, in its order, as `X(name)`: whatever
/// walks the table (a test's sweep of refused calls) walks it all.
// clang-format off
#define TOLMAR_WIN32_CALLS(X)                                                                        \
  X(CreateFileW) X(ReOpenFile) X(ReadFile) X(WriteFile) X(SetFilePointerEx) X(SetEndOfFile)          \
  X(FlushFileBuffers) X(CloseHandle) X(DuplicateHandle) X(GetFileType) X(GetFileAttributesW)         \
  X(GetFileInformationByHandle) X(SetFileInformationByHandle) X(GetFileInformationByHandleEx)        \
  X(GetVolumeInformationByHandleW) X(NtCreateFile) X(RtlNtStatusToDosError) X(LockFileEx)            \
  X(UnlockFileEx) X(FindFirstFileW) X(FindNextFileW) X(FindClose) X(GetCurrentDirectoryW)            \
  X(GetFullPathNameW) X(GetDriveTypeW) X(GetStdHandle) X(GetConsoleMode) X(SetConsoleMode)           \
  X(ReadConsoleInputW) X(FlushConsoleInputBuffer) X(GetCommState) X(SetCommState) X(ClearCommError)  \
  X(SetConsoleCtrlHandler) X(FormatMessageW) X(GetLocalTime) X(GetTickCount64) X(Sleep)              \
  X(ExitProcess)
// clang-format on

TOLMAR_NAME_CALLS(Win32Calls, TOLMAR_WIN32_CALLS, kWin32CallNames);

/// The system's own calls.
const Win32Calls& real_win32_calls();

/// The table that the host calls through; the system's own unless a test
/// has put others in.
Win32Calls& win32_calls();

/// The steady clock, through the table.
std::chrono::steady_clock::time_point steady_now();

/// Sleeps for `pause` through the table, to the next millisecond.
void pause_for(std::chrono::steady_clock::duration pause);

}  // namespace tolmar::host::win32
