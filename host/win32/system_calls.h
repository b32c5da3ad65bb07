#pragma once
// The Win32 calls of the Windows host, through one table.
//
// Every call that the host makes on files, directories, names, locks,
// notes, the console, the ports and the end of the process goes through
// `win32_calls()`, so that a test can put its own function in place of any
// of them, refuse it, count it or shorten it, in process and in both forms
// of the program, with the real host around it. The clock and the console's
// control handler call the system directly.

#include <windows.h>
#include <winternl.h>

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
  /// Ends the process; a test's own may end the run some other way, but it
  /// must not return.
  void(WINAPI* ExitProcess)(UINT status);
};

/// The system's own calls.
const Win32Calls& real_win32_calls();

/// The table that the host calls through; the system's own unless a test
/// has put others in.
Win32Calls& win32_calls();

}  // namespace tolmar::host::win32
