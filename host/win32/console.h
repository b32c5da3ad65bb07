#pragma once
// The console as the Windows host changes it: raw input, the modes saved
// before and put back at closing, at the exit and when Ctrl+C or the
// console's closing ends the program, and the key read after the prompt.

#include <windows.h>

#include <cstdint>
#include <optional>

namespace tolmar::host::win32 {

/// Switches the console input `console` to raw input: every key as typed,
/// one at a time, without echo, without line editing, Ctrl+C a key like
/// another. Gives the slot its old mode is kept in, or -1 where none is
/// free (the mode then stays); none where it is no console or refuses.
std::optional<int> enter_raw_console_input(HANDLE console);

/// Puts back the mode kept in `slot` as its handle closes; nothing for -1.
void restore_console_mode(int slot);

/// Puts back every console mode that was switched; one that refuses stays
/// kept, for the next way out to try again.
void restore_console_modes();

/// Whether `handle` is a console's input or output.
bool is_console(HANDLE handle);

/// Discards the keys typed so far on standard input, then waits for one key
/// press and reads it with echo and line input off; none at the end of the
/// input.
std::optional<std::uint8_t> flush_and_read_console_key();

}  // namespace tolmar::host::win32
