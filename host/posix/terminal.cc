#include "host/posix/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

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
  restore_terminals();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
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
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

int enter_raw_input(int fd, const termios& settings) {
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
  ::tcsetattr(fd, TCSANOW, &raw);
  return slot;
}

void restore_terminal(int slot) {
  if (slot < 0 || !saved_terminals[slot].active) return;
  ::tcsetattr(saved_terminals[slot].fd, TCSANOW, &saved_terminals[slot].settings);
  saved_terminals[slot].active = 0;
}

void restore_terminals() {
  for (int slot = 0; slot < kSavedTerminals; ++slot) restore_terminal(slot);
}

std::optional<std::uint8_t> flush_and_read_key_from_standard_input() {
  termios terminal{};
  int slot = -1;
  if (::tcgetattr(STDIN_FILENO, &terminal) == 0) {
    slot = enter_raw_input(STDIN_FILENO, terminal);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  std::optional<std::uint8_t> key;
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) key = byte;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  restore_terminal(slot);
  return key;
}

}  // namespace tolmar::host::posix
