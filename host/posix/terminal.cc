#include "host/posix/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/posix/system_calls.h"

namespace tolmar::host::posix {
namespace {

/// Terminal settings that the host changed. Kept in a fixed table so that
/// a signal handler can walk it.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios settings{};
};
constexpr int kSavedTerminals = 4;
SavedTerminal saved_terminals[kSavedTerminals];

void on_ending_signal(int signal_number) {
  // The signal's own action is back already (SA_RESETHAND): sent again, it
  // ends the program as it asks once this handler returns.
  restore_terminals();
  system_calls().raise(signal_number);
}

termios raw_input(termios settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

void restore_terminals_on_ending_signals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // Refused, the signal ends the program all the same, its terminals as
    // they were left.
    system_calls().sigaction(signal_number, &action, nullptr);
  }
}

std::optional<int> enter_raw_input(int fd, const termios& settings) {
  // Kept before they change, for a signal that comes meanwhile.
  int slot = -1;
  for (int free = 0; free < kSavedTerminals && slot < 0; ++free) {
    if (!saved_terminals[free].active) slot = free;
  }
  if (slot >= 0) {
    saved_terminals[slot].fd = fd;
    saved_terminals[slot].settings = settings;
    saved_terminals[slot].active = 1;
  }
  const termios raw = raw_input(settings);
  if (system_calls().tcsetattr(fd, TCSANOW, &raw) == 0) return slot;
  if (slot >= 0) saved_terminals[slot].active = 0;
  return std::nullopt;
}

namespace {

/// Puts back the settings kept in `slot`; where the terminal refuses, they
/// stay kept, and the next way out tries again.
void put_back(int slot) {
  if (slot < 0 || !saved_terminals[slot].active) return;
  if (system_calls().tcsetattr(saved_terminals[slot].fd, TCSANOW, &saved_terminals[slot].settings) == 0) {
    saved_terminals[slot].active = 0;
  }
}

}  // namespace

void restore_terminal(int slot) {
  put_back(slot);
  // The handle goes: there is nothing left to try again through.
  if (slot >= 0) saved_terminals[slot].active = 0;
}

void restore_terminals() {
  for (int slot = 0; slot < kSavedTerminals; ++slot) put_back(slot);
}

std::optional<std::uint8_t> flush_and_read_key_from_standard_input() {
  termios terminal{};
  int slot = -1;
  // A terminal that refuses is read as it is: the wait still ends at a key.
  if (system_calls().tcgetattr(STDIN_FILENO, &terminal) == 0) {
    slot = enter_raw_input(STDIN_FILENO, terminal).value_or(-1);
    system_calls().tcflush(STDIN_FILENO, TCIFLUSH);
  }
  std::optional<std::uint8_t> key;
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t got = system_calls().read(STDIN_FILENO, &byte, 1);
    if (got == 1) key = byte;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  // Standard input stays open: where it refuses now, the end tries again.
  put_back(slot);
  return key;
}

}  // namespace tolmar::host::posix
