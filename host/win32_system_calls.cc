/*
 * Fills one constant table with the system's own functions and hands the host a separate,
 * changeable copy of it, both built on first use and kept until the process ends.
 */
#include "host/win32_system_calls.h"

namespace tolmar::host {

const Win32Calls& real_win32_calls() {
  // The initialisers must stand in the order in which the struct declares its members, and an
  // entry left out would be a null pointer that fails only when called.
  static const Win32Calls calls{
      .CreateFileW = ::CreateFileW,
      .ReOpenFile = ::ReOpenFile,
      .ReadFile = ::ReadFile,
      .WriteFile = ::WriteFile,
      .SetFilePointerEx = ::SetFilePointerEx,
      .SetEndOfFile = ::SetEndOfFile,
      .FlushFileBuffers = ::FlushFileBuffers,
      .CloseHandle = ::CloseHandle,
      .DuplicateHandle = ::DuplicateHandle,
      .GetFileType = ::GetFileType,
      .GetFileAttributesW = ::GetFileAttributesW,
      .GetFileInformationByHandle = ::GetFileInformationByHandle,
      .SetFileInformationByHandle = ::SetFileInformationByHandle,
      .GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW,
      .GetVolumeInformationByHandleW = ::GetVolumeInformationByHandleW,
      .LockFileEx = ::LockFileEx,
      .UnlockFileEx = ::UnlockFileEx,
      .FindFirstFileW = ::FindFirstFileW,
      .FindNextFileW = ::FindNextFileW,
      .FindClose = ::FindClose,
      .GetCurrentDirectoryW = ::GetCurrentDirectoryW,
      .GetFullPathNameW = ::GetFullPathNameW,
      .GetDriveTypeW = ::GetDriveTypeW,
      .GetStdHandle = ::GetStdHandle,
      .GetConsoleMode = ::GetConsoleMode,
      .SetConsoleMode = ::SetConsoleMode,
      .ReadConsoleInputW = ::ReadConsoleInputW,
      .FlushConsoleInputBuffer = ::FlushConsoleInputBuffer,
      .GetCommState = ::GetCommState,
      .SetCommState = ::SetCommState,
      .ClearCommError = ::ClearCommError,
      .ExitProcess = ::ExitProcess,
  };
  return calls;
}

Win32Calls& win32_calls() {
  // A copy, not a reference: a replaced entry stays replaced for every later caller, while the
  // constant table still holds the original to forward to or put back.
  static Win32Calls calls = real_win32_calls();
  return calls;
}

}  // namespace tolmar::host
