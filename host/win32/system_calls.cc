/*
 * Keeps two copies of the table of system calls: a constant one with the system's own functions,
 * and a changeable one, begun as a copy of it, that the host calls through. The two ntdll entries
 * are wrappers that look up the real function when first called. The clock and the pause read the
 * changeable table at each call, so a replaced entry takes effect at once.
 */
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// The function `name` of ntdll, looked up once; none where ntdll lacks it.
template <class Function>
Function ntdll_function(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // A missing export comes back null and stays null through both casts, so callers must test the
  // result.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

NTSTATUS NTAPI nt_create_file(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                              PLARGE_INTEGER size, ULONG file_attributes, ULONG share, ULONG disposition, ULONG options,
                              PVOID extended, ULONG extended_length) {
  // The static keeps the first lookup's result, a null one too: it is not tried again.
  static const auto real = ntdll_function<decltype(&::NtCreateFile)>("NtCreateFile");
  // As a signed NTSTATUS this is negative, so a caller's test for `status >= 0` takes it as a
  // refusal.
  if (real == nullptr) return static_cast<NTSTATUS>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
  return real(handle, access, attributes, io, size, file_attributes, share, disposition, options, extended,
              extended_length);
}

ULONG NTAPI nt_status_to_dos_error(NTSTATUS status) {
  static const auto real = ntdll_function<decltype(&::RtlNtStatusToDosError)>("RtlNtStatusToDosError");
  // The same code that the real function gives for a status it has no match for.
  return real != nullptr ? real(status) : ERROR_MR_MID_NOT_FOUND;
}

}  // namespace

const Win32Calls& real_win32_calls() {
  // Designated initializers must follow the order of the struct's members; an entry left out would
  // be null.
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
      .GetFileInformationByHandleEx = ::GetFileInformationByHandleEx,
      .GetVolumeInformationByHandleW = ::GetVolumeInformationByHandleW,
      .NtCreateFile = nt_create_file,
      .RtlNtStatusToDosError = nt_status_to_dos_error,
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
      .SetConsoleCtrlHandler = ::SetConsoleCtrlHandler,
      .FormatMessageW = ::FormatMessageW,
      .GetLocalTime = ::GetLocalTime,
      .GetTickCount64 = ::GetTickCount64,
      .Sleep = ::Sleep,
      .ExitProcess = ::ExitProcess,
  };
  return calls;
}

Win32Calls& win32_calls() {
  // A copy, so that a changed entry leaves `real_win32_calls()` whole to restore from.
  static Win32Calls calls = real_win32_calls();
  return calls;
}

std::chrono::steady_clock::time_point steady_now() {
  // Milliseconds since the system started: compare these points only with each other, not with
  // `steady_clock::now()`.
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::milliseconds(win32_calls().GetTickCount64())));
}

void pause_for(std::chrono::steady_clock::duration pause) {
  // Rounded up, so 0.4 ms sleeps 1 ms, where Sleep(0) would return without a wait. `pause` must
  // not be negative: -1 ms would turn into 0xFFFFFFFF, which is INFINITE.
  win32_calls().Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(pause).count()));
}

}  // namespace tolmar::host::win32
