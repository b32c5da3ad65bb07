// The Windows host's named devices (the console's keyboard and screen, the
// serial ports and the printers), its clock and its console output.

#include <algorithm>
#include <string>
#include <string_view>

#include "host/win32/console.h"
#include "host/win32/host.h"
#include "host/win32/names.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {

// The handle is opened by name, checked, and then wrapped in the class for its kind and handed to
// `keep`. Win32Handle's destructor does not close the handle, so each refusal after CreateFileW
// has to close it first.
Answer<Handle> Win32Host::open_port(Port port, const SerialSettings& settings) {
  const wchar_t* name = L"";
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // No sharing unless a case below says otherwise: while a serial port or printer is held here,
  // another open of it fails. The console names are opened shared.
  DWORD share = 0;
  switch (port) {
    case Port::Keyboard:
      name = L"CONIN$";
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case Port::Screen:
      name = L"CONOUT$";
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case Port::Com1: name = L"\\\\.\\COM1"; break;
    case Port::Com2: name = L"\\\\.\\COM2"; break;
    case Port::Lpt1:
      name = L"\\\\.\\LPT1";
      access = GENERIC_WRITE;
      break;
    case Port::Lpt2:
      name = L"\\\\.\\LPT2";
      access = GENERIC_WRITE;
      break;
    case Port::Lpt3:
      name = L"\\\\.\\LPT3";
      access = GENERIC_WRITE;
      break;
  }
  // A device that cannot be had is unavailable, whatever the reason.
  const Answer<Handle> unavailable{-1, device_failed(DeviceError::UnknownUnit, false)};
  const HANDLE handle = win32_calls().CreateFileW(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return unavailable;
  const bool console = port == Port::Keyboard || port == Port::Screen;
  if (console && !is_console(handle)) {
    win32_calls().CloseHandle(handle);
    return unavailable;
  }
  switch (port) {
    case Port::Keyboard: {
      // A console that would echo and edit lines is no keyboard the program can use.
      const std::optional<int> slot = enter_raw_console_input(handle);
      // Only an empty answer refuses the port. A slot of -1 goes on into Keyboard, whose `close`
      // passes it to `restore_console_mode`, which ignores it.
      if (!slot) {
        win32_calls().CloseHandle(handle);
        return unavailable;
      }
      return keep(std::make_unique<Keyboard>(handle, *slot));
    }
    case Port::Screen: return keep(std::make_unique<Screen>(handle));
    case Port::Com1:
    case Port::Com2: {
      auto serial = std::make_unique<SerialPort>(handle);
      if (!serial->apply(settings)) {
        win32_calls().CloseHandle(handle);
        return unavailable;
      }
      return keep(std::move(serial));
    }
    // The printers need no setting up and are kept below as plain character devices.
    default: break;
  }
  return keep(std::make_unique<CharacterDevice>(handle));
}

bool Win32Host::byte_waiting(Handle handle) {
  // An unknown handle gives false, and so does a kind that keeps Win32Handle's default; SerialPort
  // asks its input queue.
  Win32Handle* open = handle_of(handle);
  return open != nullptr && open->byte_waiting();
}

Moment Win32Host::now() {
  SYSTEMTIME now{};
  win32_calls().GetLocalTime(&now);
  // Milliseconds become hundredths, rounded down: 987 gives 98.
  return Moment{Date{now.wYear, now.wMonth, now.wDay},
                Time{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10}};
}

void Win32Host::console_output(std::string_view bytes) {
  // A closed or full output takes what it can; the run goes on as it would.
  const HANDLE output = win32_calls().GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD put = 0;
    // The cap keeps the size within a DWORD, so 3 GiB go out in at least three requests.
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    // A success that took nothing must also end the loop, or it would ask for the same bytes
    // forever.
    if (win32_calls().WriteFile(output, bytes.data(), asked, &put, nullptr) == 0 || put == 0) return;
    bytes.remove_prefix(put);
  }
}

std::optional<std::uint8_t> Win32Host::flush_and_read_key() { return flush_and_read_console_key(); }

void Win32Host::error_output(std::string_view bytes) {
  // One request, whatever it takes: a line for people, not for the run.
  const HANDLE error = win32_calls().GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || bytes.empty()) return;
  DWORD put = 0;
  // The write may change the thread's last error, so it is put back for a caller that reports
  // first and reads its own error afterwards.
  const DWORD saved = ::GetLastError();
  win32_calls().WriteFile(error, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30)), &put,
                          nullptr);
  ::SetLastError(saved);
}

std::string Win32Host::reason_text(int host_reason) {
  // This reason has its own text in `last_tie_` and must not reach the system's message table.
  if (host_reason == kTiedEntries) return last_tie_;
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in `text`, hence the
  // cast, and LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 as they are, since
  // no arguments are given.
  const DWORD length = win32_calls().FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(host_reason), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  // Copied before the buffer is freed, then trimmed at the end: "Access is denied." with its line
  // break loses both the period and the break.
  std::wstring words(text, length);
  ::LocalFree(text);
  while (!words.empty() && std::wstring_view(L"\r\n. ").find(words.back()) != std::wstring_view::npos) words.pop_back();
  return oem_from_wide(words);
}

}  // namespace tolmar::host::win32
