/*
 * Fills a table of function pointers with the C library's calls, and builds a clock reading and a
 * sleep on it. The constant table and the changeable one are separate objects, each made on first
 * use; the changeable one is shared by the whole process. The clock and the sleep go through the
 * changeable one, so an entry replaced there governs them too.
 */
#include "host/posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/posix/linux.h"

namespace tolmar::host::posix {

const SystemCalls& real_system_calls() {
  // Designated initializers must follow the order in which SystemCalls declares its members; an
  // entry left out would be a null pointer.
  static const SystemCalls calls{
      // A mode only where the call makes a file, as open(2) takes it.
      .open =
          [](const char* path, int flags, mode_t mode) {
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
      .geteuid = ::geteuid,
      .tcgetattr = ::tcgetattr,
      .tcsetattr = ::tcsetattr,
      .tcflush = ::tcflush,
      .poll = ::poll,
      .sigaction = ::sigaction,
      .sigprocmask = ::sigprocmask,
      .sigpending = ::sigpending,
      .raise = std::raise,
      .clock_gettime = ::clock_gettime,
      .nanosleep = ::nanosleep,
      .exit = std::exit,
  };
  return calls;
}

SystemCalls& system_calls() {
  // A copy, so that replacing an entry here leaves real_system_calls() with the original to put
  // back.
  static SystemCalls calls = real_system_calls();
  return calls;
}

std::optional<std::chrono::steady_clock::time_point> steady_now() {
  // The steady clock is the monotonic one, as the C++ library reads it.
  timespec now{};
  // Once a lock's wait has begun, lock and lock_time_left take no reading as time run out.
  if (system_calls().clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

void pause_for(std::chrono::nanoseconds pause) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  // nanosleep takes a nanosecond part of 0 to 999,999,999 only, hence the split: a pause of 1,500
  // ms becomes 1 s and 500,000,000 ns.
  const timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>((pause - seconds).count())};
  system_calls().nanosleep(&wait, nullptr);
}

}  // namespace tolmar::host::posix
