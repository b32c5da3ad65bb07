#include "host/win32/console.h"

#include <atomic>
#include <string>

#include "host/win32/names.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// The consoles switched, with their modes before: few, and read by the
/// control handler's thread too, so kept in fixed slots.
struct SavedMode {
  std::atomic<HANDLE> console{nullptr};
  DWORD mode = 0;
};
constexpr int kSavedModes = 4;
SavedMode saved[kSavedModes];

int save_mode(HANDLE console, DWORD mode) {
  for (int slot = 0; slot < kSavedModes; ++slot) {
    if (saved[slot].console.load() == nullptr) {
      saved[slot].mode = mode;
      saved[slot].console.store(console);
      return slot;
    }
  }
  return -1;
}

/// Puts back the mode kept in `slot`; where the console refuses, it stays
/// kept, and the next way out tries again.
void put_back(int slot) {
  HANDLE console = saved[slot].console.load();
  if (console != nullptr && win32_calls().SetConsoleMode(console, saved[slot].mode) != 0) {
    saved[slot].console.compare_exchange_strong(console, nullptr);
  }
}

}  // namespace

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && win32_calls().GetConsoleMode(handle, &mode) != 0;
}

std::optional<int> enter_raw_console_input(HANDLE console) {
  DWORD mode = 0;
  if (win32_calls().GetConsoleMode(console, &mode) == 0) return std::nullopt;
  // A mode that could not be kept to be put back is not changed.
  const int slot = save_mode(console, mode);
  if (slot < 0) return slot;
  const DWORD raw = mode & ~DWORD{ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT};
  if (win32_calls().SetConsoleMode(console, raw) != 0) return slot;
  saved[slot].console.store(nullptr);
  return std::nullopt;
}

void restore_console_mode(int slot) {
  if (slot < 0 || slot >= kSavedModes) return;
  const HANDLE console = saved[slot].console.exchange(nullptr);
  if (console != nullptr) win32_calls().SetConsoleMode(console, saved[slot].mode);
}

void restore_console_modes() {
  for (int slot = 0; slot < kSavedModes; ++slot) put_back(slot);
}

std::optional<std::uint8_t> flush_and_read_console_key() {
  const HANDLE input = win32_calls().GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (win32_calls().GetConsoleMode(input, &mode) == 0) {
    // Not a console after all: one byte of what stands in its place.
    std::uint8_t byte = 0;
    DWORD got = 0;
    if (win32_calls().ReadFile(input, &byte, 1, &got, nullptr) == 0 || got != 1) return std::nullopt;
    return byte;
  }
  // Ctrl+C stays a signal here, as on the POSIX host's terminal.
  const int slot = save_mode(input, mode);
  win32_calls().SetConsoleMode(input, mode & ~DWORD{ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT});
  win32_calls().FlushConsoleInputBuffer(input);
  std::optional<std::uint8_t> key;
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (win32_calls().ReadConsoleInputW(input, &record, 1, &got) == 0 || got == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const wchar_t typed = record.Event.KeyEvent.uChar.UnicodeChar;
    if (typed == 0) continue;  // a shift or another key that types nothing
    key = static_cast<std::uint8_t>(oem_from_wide(std::wstring(1, typed)).front());
    break;
  }
  if (slot >= 0) {
    put_back(slot);  // standard input stays open: where it refuses now, the end tries again
  } else {
    win32_calls().SetConsoleMode(input, mode);
  }
  return key;
}

}  // namespace tolmar::host::win32
