#pragma once
// The system calls of the POSIX host's file service, through one table.
//
// Every call that the host makes on files, directories and names, the
// console's writes and the end of the process go through `system_calls()`,
// so that a test can put its own function in place of any of them, refuse
// it, count it or shorten it, in process and in both forms of the program,
// with the real host around it. The terminal, the ports, the clock and the
// signals call the system directly.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace tolmar::host::posix {

struct SystemCalls {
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
  /// Ends the process; a test's own may end the run some other way, but it
  /// must not return.
  void (*exit)(int status);
};

/// The system's own calls.
const SystemCalls& real_system_calls();

/// The table that the host calls through; the system's own unless a test
/// has put others in.
SystemCalls& system_calls();

}  // namespace tolmar::host::posix
