#pragma once
// Terminals as the POSIX host changes them: raw input, the settings saved
// before and put back at closing, at the exit and when a signal ends the
// program, and the key read after the prompt.

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <optional>

namespace tolmar::host::posix {

/// The signals that end the program; each puts the saved terminals back
/// before the program ends as it asks.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// The ending signals as a set, to hold them back and let them in.
sigset_t ending_signal_set();

/// Installs the handler that puts the saved terminals back when an ending
/// signal comes, then ends the program by that signal.
void restore_terminals_on_ending_signals();

/// Switches the terminal `fd`, whose settings are `settings`, to raw input:
/// every byte as typed, one at a time, without echo and without any
/// translation. Gives the slot its old settings are kept in, or -1; none
/// where the terminal refused, which keeps its settings.
std::optional<int> enter_raw_input(int fd, const termios& settings);

/// Puts back the settings kept in `slot` as its handle closes; nothing for
/// -1.
void restore_terminal(int slot);

/// Puts back every terminal that was switched; one that refuses stays
/// kept, for the next way out to try again.
void restore_terminals();

/// Discards the keys typed so far on standard input, then waits for one key
/// and reads it without echo; none at the end of the input.
std::optional<std::uint8_t> flush_and_read_key_from_standard_input();

}  // namespace tolmar::host::posix
