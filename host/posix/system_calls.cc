#include "host/posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "host/posix/linux.h"

namespace tolmar::host::posix {

const SystemCalls& real_system_calls() {
  static const SystemCalls calls{
      // A mode only where the call makes a file, as open(2) takes it.
      .open = [](const char* path, int flags, mode_t mode) {
        return (flags & on_linux::kMakesFile) != 0 ? ::open(path, flags, mode) : ::open(path, flags);
      },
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
  static SystemCalls calls = real_system_calls();
  return calls;
}

}  // namespace tolmar::host::posix
