#pragma once
// The system calls of the POSIX host, through one table.
//
// Every call that the host makes to the system goes through
// `system_calls()`: on files, directories and names, on terminals and
// ports, on the signals, the clock, and the end of the process. So a test
// can put its own function in place of any of them, refuse it, count it or
// shorten it, in process and in both forms of the program, with the real
// host around it. Left to the C library are only the calls that it makes by
// itself: reading the time zone (`tzset`, `localtime_r`), its memory, and
// the streams that print --help and --version.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include "host/call_table.h"

namespace tolmar::host::posix {

struct SystemCalls {
  // --- Files, directories and names --------------------------------------
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* into, std::size_t count);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fcntl)(int fd, int command, int argument);
  int (*dup3)(int fd, int to, int flags);  ///< Linux's, as are fdatasync and the attributes (linux.h)
  int (*flock)(int fd, int operation);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);
  int (*unlink)(const char* path);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fremovexattr)(int fd, const char* name);
  char* (*getcwd)(char* buffer, std::size_t size);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  /// The user the run acts as; never refused.
  uid_t (*geteuid)();

  // --- Terminals and ports -------------------------------------------------
  /// Also tells a terminal from other devices, as isatty(3) does.
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
  int (*tcflush)(int fd, int queue);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);

  // --- Signals, the clock and the end ------------------------------------
  int (*sigaction)(int signal_number, const struct sigaction* action, struct sigaction* before);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* before);
  int (*sigpending)(sigset_t* pending);
  /// Sends a signal to the process itself; called from a signal handler.
  int (*raise)(int signal_number);
  int (*clock_gettime)(clockid_t clock, timespec* now);
  int (*nanosleep)(const timespec* pause, timespec* left);
  /// Ends the process; a test's own may end the run some other way, but it
  /// must not return.
  void (*exit)(int status);
};

/// Every entry of the table by name, in its order, as `X(name)`: whatever
/// walks the table (a test's sweep of refused calls) walks it all.
// clang-format off
#define TOLMAR_SYSTEM_CALLS(X)                                                                      \
  X(open) X(close) X(read) X(write) X(lseek) X(ftruncate) X(fstat) X(stat) X(lstat) X(fcntl)        \
  X(dup3) X(flock) X(fdatasync) X(fsync) X(unlink) X(fsetxattr) X(fgetxattr) X(fremovexattr)        \
  X(getcwd) X(opendir) X(readdir) X(closedir) X(geteuid) X(tcgetattr) X(tcsetattr) X(tcflush)       \
  X(poll) X(sigaction) X(sigprocmask) X(sigpending) X(raise) X(clock_gettime) X(nanosleep) X(exit)
// clang-format on

TOLMAR_NAME_CALLS(SystemCalls, TOLMAR_SYSTEM_CALLS, kSystemCallNames);

/// The system's own calls.
const SystemCalls& real_system_calls();

/// The table that the host calls through; the system's own unless a test
/// has put others in.
SystemCalls& system_calls();

/// The monotonic clock, through the table; none where it is refused.
std::optional<std::chrono::steady_clock::time_point> steady_now();

/// Sleeps for `pause` through the table; an interrupted or refused sleep
/// ends early.
void pause_for(std::chrono::nanoseconds pause);

}  // namespace tolmar::host::posix
