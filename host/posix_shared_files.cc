// The POSIX host's turns on a shared file (the lock and its bounded wait)
// and the roll-back note kept with a file.

#include <sys/file.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <thread>

#include "host/posix_host.h"
#include "host/posix_system_calls.h"

namespace tolmar::host {
namespace {

/// The extended attribute that holds a file's roll-back note.
constexpr const char* kNoteName = "user.tolmar.pending";

/// The longest note read back; a longer one is not the program's.
constexpr std::size_t kNoteRoom = 4096;

/// The waits between two tries of a lock that another run holds.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{10};

}  // namespace

Status PosixHost::set_note(Handle handle, std::string_view note) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (repeating([&] { return system_calls().fsetxattr(file->fd(), kNoteName, note.data(), note.size(), 0); }) != 0) {
    return answer_for_errno(errno, Request::Note, false);
  }
  return {};
}

Answer<std::optional<std::string>> PosixHost::read_note(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {std::nullopt, refused(DosError::InvalidHandle)};
  std::string note(kNoteRoom, '\0');
  const ssize_t length =
      repeating([&] { return system_calls().fgetxattr(file->fd(), kNoteName, note.data(), note.size()); });
  if (length >= 0) {
    note.resize(static_cast<std::size_t>(length));
    return {std::move(note), {}};
  }
  // No note, or a file system that keeps none; any other refusal may hide
  // a note.
  if (errno == ENODATA || errno == ENOTSUP) return {std::nullopt, {}};
  // A note too long to be the program's reads as one that it cannot use.
  if (errno == ERANGE) return {std::string("?"), {}};
  return {std::nullopt, answer_for_errno(errno, Request::Note, false)};
}

Status PosixHost::remove_note(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (repeating([&] { return system_calls().fremovexattr(file->fd(), kNoteName); }) != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return answer_for_errno(errno, Request::Note, false);
  }
  return {};
}

Status PosixHost::lock(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {};  // a device takes no lock
  // The lock belongs to a handle of its own on the same open file, so that
  // it outlasts the handle it was taken through.
  const int fd = repeating([&] { return system_calls().fcntl(file->fd(), F_DUPFD_CLOEXEC, 0); });
  if (fd < 0) return answer_for_errno(errno, Request::Lock, false);
  // Tried again and again rather than waited for in the kernel, so that the
  // wait ends when its time is up, whatever the holder does.
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  std::chrono::milliseconds pause = kFirstLockPause;
  for (;;) {
    if (system_calls().flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fds_.push_back(fd);
      return {};
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      system_calls().close(fd);
      // A file system that offers no locks lets the run go on without one.
      if (error == EOPNOTSUPP || error == ENOLCK || error == EINVAL) return {};
      return answer_for_errno(error, Request::Lock, false);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up_at) {
      system_calls().close(fd);
      return refused(DosError::AccessDenied, ExtendedError::LockViolation);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, give_up_at - now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

void PosixHost::release_locks() {
  for (const int fd : lock_fds_) {
    system_calls().flock(fd, LOCK_UN);
    system_calls().close(fd);
  }
  lock_fds_.clear();
}

}  // namespace tolmar::host
