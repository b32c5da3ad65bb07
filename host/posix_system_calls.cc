/*
 * Gathers the C library's file calls in one table of function pointers, so that callers such as
 * the lock and note code reach the system through a changeable copy of it. The entries add no
 * retry: a call cut short by EINTR comes back as such, with errno for the caller to read.
 */
#include "host/posix_system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

namespace tolmar::host {

const SystemCalls& real_system_calls() {
  // open and fcntl are variadic in C, so a lambda gives each a fixed argument list that a plain
  // function pointer can hold.
  static const SystemCalls calls{
      .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      .close = ::close,
      .read = ::read,
      .write = ::write,
      .lseek = ::lseek,
      .ftruncate = ::ftruncate,
      .fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); },
      .stat = [](const char* path, struct stat* info) { return ::stat(path, info); },
      .lstat = [](const char* path, struct stat* info) { return ::lstat(path, info); },
      .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
      .dup3 = ::dup3,
      .flock = ::flock,
      .fdatasync = ::fdatasync,
      .fsync = ::fsync,
      .unlink = ::unlink,
      .fsetxattr = ::fsetxattr,
      .fgetxattr = ::fgetxattr,
      .fremovexattr = ::fremovexattr,
      .getcwd = ::getcwd,
      .opendir = ::opendir,
      .readdir = ::readdir,
      .closedir = ::closedir,
      .exit = std::exit,
  };
  return calls;
}

SystemCalls& system_calls() {
  // Copied from the real table on the first call only; an entry replaced through the reference
  // stays replaced for later callers, and nothing here synchronizes such a change between threads.
  static SystemCalls calls = real_system_calls();
  return calls;
}

}  // namespace tolmar::host
