// The Windows host, in two divisions: the process (start, end, the
// console's control events, device errors); names and the file service,
// over the handles of win32/handles.h. The named devices, the clock and the
// console are win32/devices.cc; turns on a shared file and its roll-back
// note are win32/shared_files.cc.

#include "host/win32/host.h"

#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "host/lock_wait.h"
#include "host/win32/console.h"
#include "host/win32/names.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// The number of the first handle that the host gives out, after the five
/// that a program of old found open.
constexpr std::size_t kFirstHandle = 5;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD access_mask(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

/// Ctrl+C, Ctrl+Break and the console's closing, against the records that
/// go down meanwhile. Windows runs the control handler on a thread of its
/// own, so the state changes only by exchange: a record begins only while
/// no event is ending the program, and an event ends the program at once
/// only while no record is going down.
enum class Turn : int { Idle, Holding, Ending };
std::atomic<Turn> turn{Turn::Idle};
std::atomic<bool> came{false};

BOOL WINAPI on_control_event(DWORD event) {
  came = true;
  Turn idle = Turn::Idle;
  if (turn.compare_exchange_strong(idle, Turn::Ending)) {
    // Windows' own handler ends the program, as on Ctrl+C.
    restore_console_modes();
    return FALSE;
  }
  // Held: the program ends once the record is down (let_signals_in). The
  // console's closing ends the process when this handler returns, so it
  // returns only then.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    while (turn == Turn::Holding) win32_calls().Sleep(1);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::string command_tail_of(const wchar_t* command_line) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return {};
  std::wstring tail;
  for (int i = 1; i < count; ++i) {
    if (i > 1) tail += L' ';
    tail += arguments[i];
  }
  ::LocalFree(arguments);
  return oem_from_wide(tail);
}

std::string program_name_of(const wchar_t* command_line) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return "tolmar";
  std::wstring invoked = count > 0 ? arguments[0] : L"";
  ::LocalFree(arguments);
  invoked.erase(0, invoked.find_last_of(L"\\/:") + 1);
  return invoked.empty() ? "tolmar" : oem_from_wide(invoked);
}

// --- The process ------------------------------------------------------------------

Win32Host::Win32Host(const wchar_t* command_line)
    : command_tail_(command_tail_of(command_line)),
      program_name_(program_name_of(command_line)),
      lock_wait_ms_(lock_wait_ms(std::getenv("TOLMAR_LOCK_WAIT"))) {}

Win32Host::~Win32Host() {
  release_locks();
  restore_console_modes();
}

// Refused, Ctrl+C ends the program as Windows' own handler does, held or not.
void Win32Host::take_device_errors() { win32_calls().SetConsoleCtrlHandler(on_control_event, TRUE); }

void Win32Host::give_back_device_errors() { restore_console_modes(); }

void Win32Host::end_process(int status) {
  release_locks();
  restore_console_modes();
  win32_calls().ExitProcess(static_cast<UINT>(status));
}

void Win32Host::hold_signals() {
  Turn idle = Turn::Idle;
  if (turn.compare_exchange_strong(idle, Turn::Holding) || idle == Turn::Holding) return;
  // An event is ending the program: no record begins.
  restore_console_modes();
  win32_calls().ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool Win32Host::signal_held() { return came; }

void Win32Host::let_signals_in() {
  Turn holding = Turn::Holding;
  turn.compare_exchange_strong(holding, Turn::Idle);
  if (!came) return;
  release_locks();
  restore_console_modes();
  win32_calls().ExitProcess(STATUS_CONTROL_C_EXIT);
}

// --- Names and the file service ---------------------------------------------------

char Win32Host::current_drive() { return current_windows_drive(); }

std::optional<std::string> Win32Host::current_directory(char drive) { return windows_directory_of(drive); }

Answer<Handle> Win32Host::keep(std::unique_ptr<Win32Handle> handle) {
  return keep_at(first_free(kFirstHandle), std::move(handle));
}

namespace {

/// The directory of a host path, with its closing backslash.
std::wstring directory_of(const std::wstring& path) {
  const std::size_t backslash = path.rfind(L'\\');
  return backslash == std::wstring::npos ? std::wstring() : path.substr(0, backslash + 1);
}

}  // namespace

Answer<Handle> Win32Host::adopt(HANDLE handle, Request request, const std::wstring& path) {
  // What the handle reaches decides how it is read, locked and noted, so a
  // handle whose file cannot be told is not kept.
  const DWORD type = win32_calls().GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
    const Status status = answer_for_win32_error(::GetLastError(), request, false);
    win32_calls().CloseHandle(handle);
    return {-1, status};
  }
  if (type == FILE_TYPE_DISK) return keep(std::make_unique<RegularFile>(handle, directory_of(path)));
  return keep(std::make_unique<CharacterDevice>(handle));
}

namespace {

/// NUL, or the console's input or output for CON.
const wchar_t* device_path(Win32Path::Device device, Access access) {
  if (device == Win32Path::Device::Nul) return L"\\\\.\\NUL";
  return access == Access::Read ? L"CONIN$" : L"CONOUT$";
}

/// The answer to a refused opening of NUL or CON. A process without a
/// console has no CON: a unit that is not there, as the terminal is for a
/// POSIX process without one.
Status device_refused(Win32Path::Device device, DWORD error, Request request) {
  if (device == Win32Path::Device::Con) return device_failed(DeviceError::UnknownUnit, false);
  return answer_for_win32_error(error, request, true);
}

}  // namespace

Win32Path Win32Host::find(const ShapedPath& shaped) {
  Win32Path path = find_on_windows(shaped);
  if (!path.tie.empty()) last_tie_ = path.tie;
  return path;
}

Status Win32Host::missing(const Win32Path& path, DWORD error, Request request) {
  Status status = answer_for_win32_error(error, request, false);
  if (!path.tie.empty()) status.host_reason = kTiedEntries;
  return status;
}

Answer<Handle> Win32Host::open(const ShapedPath& shaped, Access access) {
  const Win32Path path = find(shaped);
  if (path.lookup_error != 0) return {-1, answer_for_win32_error(path.lookup_error, Request::Open, false)};
  if (path.kind == Win32Path::Kind::PathMissing) return {-1, missing(path, ERROR_PATH_NOT_FOUND, Request::Open)};
  if (path.kind == Win32Path::Kind::FileMissing) return {-1, missing(path, ERROR_FILE_NOT_FOUND, Request::Open)};
  const Request request = access == Access::Read ? Request::Open : Request::OpenForWriting;
  const bool device = path.device != Win32Path::Device::None;
  if (!device && path.directory) return {-1, answer_for_win32_error(ERROR_ACCESS_DENIED, request, false)};
  const wchar_t* name = device ? device_path(path.device, access) : path.path.c_str();
  const HANDLE handle = win32_calls().CreateFileW(name, access_mask(access), kShareAll, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return {-1, device ? device_refused(path.device, error, request) : answer_for_win32_error(error, request, false)};
  }
  return adopt(handle, request, device ? std::wstring() : path.path);
}

Answer<Handle> Win32Host::create(const ShapedPath& shaped) {
  const Win32Path path = find(shaped);
  if (path.lookup_error != 0) return {-1, answer_for_win32_error(path.lookup_error, Request::Create, false)};
  if (path.kind == Win32Path::Kind::PathMissing) return {-1, missing(path, ERROR_PATH_NOT_FOUND, Request::Create)};
  if (path.device != Win32Path::Device::None) {
    // NUL and CON are there to be written, never made.
    const HANDLE handle = win32_calls().CreateFileW(device_path(path.device, Access::Write), GENERIC_WRITE, kShareAll,
                                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return {-1, device_refused(path.device, ::GetLastError(), Request::OpenForWriting)};
    }
    return adopt(handle, Request::OpenForWriting);
  }
  // Exclusive, on the name as it is: a file that exists, or comes into
  // being meanwhile, is never opened here, so a creation can never cut what
  // another wrote; and a reparse point (a symbolic link) in the last place
  // is never followed, so nobody who can plant one chooses which file the
  // run creates. DELETE lets a failed creation remove the file through this
  // very handle.
  const HANDLE handle =
      win32_calls().CreateFileW(path.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      // A link that leads nowhere is refused as a kernel that protects
      // links refuses one.
      const DWORD attributes = win32_calls().GetFileAttributesW(path.path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const HANDLE target = win32_calls().CreateFileW(path.path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) {
          return {-1, answer_for_win32_error(ERROR_ACCESS_DENIED, Request::Create, false)};
        }
        win32_calls().CloseHandle(target);
      }
    }
    return {-1, answer_for_win32_error(error, Request::Create, false)};
  }
  return keep(std::make_unique<CreatedFile>(handle, directory_of(path.path)));
}

Answer<DeviceInfo> Win32Host::device_info(Handle handle) {
  DeviceInfo device;
  HANDLE system_handle = nullptr;
  if (const Win32Handle* open = handle_of(handle)) {
    device.character_device = open->character_device();  // as found when the file was opened
    system_handle = open->handle();
  } else if (handle == kStandardInput || handle == kStandardOutput) {
    system_handle = win32_calls().GetStdHandle(handle == kStandardInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    if (system_handle == nullptr || system_handle == INVALID_HANDLE_VALUE) {
      return {{}, answer_for_win32_error(ERROR_INVALID_HANDLE, Request::Other, false)};
    }
    const DWORD type = win32_calls().GetFileType(system_handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
      return {{}, answer_for_win32_error(::GetLastError(), Request::Other, false)};
    }
    device.character_device = type != FILE_TYPE_DISK;
  } else {
    return {{}, refused(DosError::InvalidHandle)};
  }
  const bool console = is_console(system_handle);
  device.console_input = console && handle != kStandardOutput;
  device.console_output = console && handle != kStandardInput;
  return {device, {}};
}

Status Win32Host::remove_created(Handle handle) {
  const Status removed = HandleTable::remove_created(handle);
  // A note beside the file goes with it, as its stream would; one that
  // stays names a file that is no more, and is never taken for its note.
  RegularFile* file = file_of(handle);
  if (removed.ok() && file != nullptr && file->note_beside()) remove_note(handle);
  return removed;
}

Answer<Handle> Win32Host::reopen(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {-1, refused(DosError::InvalidHandle)};
  // A second handle on the very file the first has open, whatever has
  // become of its name meanwhile, with a position of its own.
  BY_HANDLE_FILE_INFORMATION had{};
  if (win32_calls().GetFileInformationByHandle(file->handle(), &had) == 0) {
    return {-1, answer_for_win32_error(::GetLastError(), Request::Other, false)};
  }
  const HANDLE second = win32_calls().ReOpenFile(file->handle(), GENERIC_READ | GENERIC_WRITE, kShareAll, 0);
  if (second == INVALID_HANDLE_VALUE) {
    return {-1, answer_for_win32_error(::GetLastError(), Request::OpenForWriting, false)};
  }
  // Some systems (Wine) reopen by the name the file was opened with: what
  // that reaches is used only where it is the very same file.
  if (!same_file(second, file->handle())) {
    win32_calls().CloseHandle(second);
    return {-1, refused(DosError::AccessDenied)};
  }
  return keep(std::make_unique<RegularFile>(second, file->directory()));
}

Answer<FileIdentity> Win32Host::identify(Handle handle) {
  const Win32Handle* open = handle_of(handle);
  if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
  // A device is a file of its own, which no removal reaches.
  if (open->character_device()) return {FileIdentity{}, {}};
  return identity_of(open->handle());
}

}  // namespace tolmar::host::win32
