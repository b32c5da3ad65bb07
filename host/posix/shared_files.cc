// The POSIX host's turns on a shared file (the lock and its bounded wait)
// and the roll-back note kept with a file.

#include <sys/file.h>
#include <sys/xattr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/host.h"
#include "host/posix/linux.h"
#include "host/posix/system_calls.h"

namespace tolmar::host::posix {
namespace {

/// The extended attribute that holds a file's roll-back note.
constexpr const char* kNoteName = on_linux::kNoteAttribute;
/// What the attribute calls answer where a file has no note.
constexpr int kNoNote = on_linux::kNoAttribute;

/// The longest note read back; a longer one is not the program's.
constexpr std::size_t kNoteRoom = 4096;

/// The waits between two tries of a lock that another run holds.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{10};

}  // namespace

namespace {

/// A file system that keeps no attribute for the file, or no room for one
/// more: the note goes beside the file.
bool no_attribute_here(int error) { return error == ENOTSUP || error == ENOSPC || error == E2BIG || error == EDQUOT; }

/// The file beside a log that holds its note, named by the log's device and
/// inode, which no shaped path can name; none where the directory or the
/// file cannot be told.
std::optional<std::string> beside_path(const RegularFile& file, FilePlace& place) {
  if (place.directory.empty()) return std::nullopt;
  if (!place.identified) {
    struct stat info {};
    if (system_calls().fstat(file.fd(), &info) != 0) return std::nullopt;
    place.identified = true;
    place.device = static_cast<std::uint64_t>(info.st_dev);
    place.inode = static_cast<std::uint64_t>(info.st_ino);
    place.owner = static_cast<std::uint32_t>(info.st_uid);
    place.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  }
  std::string path = place.directory;
  if (path.back() != '/') path += '/';
  return path + ".tolmar-note." + std::to_string(place.device) + '.' + std::to_string(place.inode);
}

/// Reads what a note file holds, at most `kNoteRoom` bytes; a longer one
/// reads as one that the program cannot use.
Answer<std::optional<std::string>> read_note_file(int fd) {
  std::string note(kNoteRoom + 1, '\0');
  std::size_t got = 0;
  while (got < note.size()) {
    const ssize_t read = repeating([&] { return system_calls().read(fd, note.data() + got, note.size() - got); });
    if (read < 0) return {std::nullopt, answer_for_errno(errno, Request::Note, false)};
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got > kNoteRoom) return {std::string("?"), {}};
  note.resize(got);
  return {std::move(note), {}};
}

}  // namespace

Status PosixHost::set_note(Handle handle, std::string_view note) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (!file->note_beside()) {
    if (repeating([&] { return system_calls().fsetxattr(file->fd(), kNoteName, note.data(), note.size(), 0); }) == 0) {
      return {};
    }
    if (!no_attribute_here(errno)) return answer_for_errno(errno, Request::Note, false);
  }
  return set_note_beside(*file, note);
}

Status PosixHost::set_note_beside(RegularFile& file, std::string_view note) {
  FilePlace place = file.place();
  const std::optional<std::string> path = beside_path(file, place);
  if (!path) return answer_for_errno(ENOTSUP, Request::Note, false);
  // In place of this run's own note; one that anybody else left is never
  // opened: the creation is exclusive and follows no link.
  if (file.note_beside() && system_calls().unlink(path->c_str()) != 0 && errno != ENOENT) {
    return answer_for_errno(errno, Request::Note, false);
  }
  file.set_note_beside(false);
  // A new log's name goes to the disk before the note's: a disk that kept
  // the note and lost the log would leave a note that names no file.
  if (const Status named = file.sync_directory(); !named.ok()) return named;
  const int fd = repeating([&] {
    return system_calls().open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                               static_cast<mode_t>(place.permissions & 0666));
  });
  if (fd < 0) return answer_for_errno(errno, Request::Note, false);
  std::size_t put = 0;
  int error = 0;
  while (put < note.size() && error == 0) {
    const ssize_t wrote = repeating([&] { return system_calls().write(fd, note.data() + put, note.size() - put); });
    if (wrote <= 0) error = wrote < 0 ? errno : ENOSPC;
    put += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
  }
  // On the disk before the record that it describes, its name too.
  if (error == 0 && repeating([&] { return system_calls().fdatasync(fd); }) != 0) error = errno;
  if (system_calls().close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  const Status refusal =
      error != 0 ? answer_for_errno(error, Request::Note, false) : sync_directory_at(place.directory);
  if (!refusal.ok()) {
    system_calls().unlink(path->c_str());
    return refusal;
  }
  file.set_note_beside(true);
  return {};
}

Answer<std::optional<std::string>> PosixHost::read_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return {std::nullopt, refused(DosError::InvalidHandle)};
  if (!file->note_beside()) {
    std::string note(kNoteRoom, '\0');
    const ssize_t length =
        repeating([&] { return system_calls().fgetxattr(file->fd(), kNoteName, note.data(), note.size()); });
    if (length >= 0) {
      note.resize(static_cast<std::size_t>(length));
      return {std::move(note), {}};
    }
    // A note too long to be the program's reads as one that it cannot use.
    if (errno == ERANGE) return {std::string("?"), {}};
    // Any refusal but no note, or a file system that keeps none, may hide a
    // note.
    if (errno != kNoNote && errno != ENOTSUP) return {std::nullopt, answer_for_errno(errno, Request::Note, false)};
  }
  // Where the file carries none, a note may have been left beside it.
  return read_note_beside(*file);
}

Answer<std::optional<std::string>> PosixHost::read_note_beside(RegularFile& file) {
  FilePlace place = file.place();
  const std::optional<std::string> path = beside_path(file, place);
  if (!path) return {std::nullopt, {}};
  // Asked by name first, which takes no handle: most runs find none.
  struct stat named {};
  if (system_calls().lstat(path->c_str(), &named) != 0) {
    if (errno == ENOENT) return {std::nullopt, {}};
    return {std::nullopt, answer_for_errno(errno, Request::Note, false)};
  }
  if (!S_ISREG(named.st_mode)) return {std::nullopt, {}};
  const int fd = repeating(
      [&] { return system_calls().open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0); });
  if (fd < 0) {
    // A link in the note's place is none of the program's.
    if (errno == ENOENT || errno == ELOOP) return {std::nullopt, {}};
    return {std::nullopt, answer_for_errno(errno, Request::Note, false)};
  }
  // Only a file of the run's own user or of the log's owner is a note: one
  // that somebody else put there is left alone.
  struct stat info {};
  if (system_calls().fstat(fd, &info) != 0) {
    const int error = errno;
    system_calls().close(fd);
    return {std::nullopt, answer_for_errno(error, Request::Note, false)};
  }
  if (!S_ISREG(info.st_mode) || (info.st_uid != system_calls().geteuid() && info.st_uid != place.owner)) {
    system_calls().close(fd);
    return {std::nullopt, {}};
  }
  Answer<std::optional<std::string>> note = read_note_file(fd);
  system_calls().close(fd);
  if (note.ok()) file.set_note_beside(true);
  return note;
}

Status PosixHost::sync_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  // A note beside the file went to the disk as it was written. An
  // attribute is no part of the file's data, which is all that fdatasync
  // puts down.
  if (file->note_beside()) return {};
  if (repeating([&] { return system_calls().fsync(file->fd()); }) != 0) {
    return answer_for_errno(errno, Request::Note, false);
  }
  return {};
}

Status PosixHost::remove_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (!file->note_beside()) {
    if (repeating([&] { return system_calls().fremovexattr(file->fd(), kNoteName); }) != 0 && errno != kNoNote &&
        errno != ENOTSUP) {
      return answer_for_errno(errno, Request::Note, false);
    }
    return {};
  }
  FilePlace place = file->place();
  const std::optional<std::string> path = beside_path(*file, place);
  if (path && system_calls().unlink(path->c_str()) != 0 && errno != ENOENT) {
    return answer_for_errno(errno, Request::Note, false);
  }
  file->set_note_beside(false);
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
  // wait ends when its time is up, whatever the holder does. The run has
  // one wait, however many turns it takes; a clock that cannot be read
  // leaves it one try.
  if (!lock_wait_end_) {
    const auto now = steady_now();
    lock_wait_end_ = now ? *now + std::chrono::milliseconds(lock_wait_ms_) : std::chrono::steady_clock::time_point{};
  }
  const auto give_up_at = *lock_wait_end_;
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
    const auto now = steady_now();
    if (!now || *now >= give_up_at) {
      system_calls().close(fd);
      return refused(DosError::AccessDenied, ExtendedError::LockViolation);
    }
    pause_for(std::min<std::chrono::steady_clock::duration>(pause, give_up_at - *now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

bool PosixHost::lock_time_left() {
  if (!lock_wait_end_) return true;
  const auto now = steady_now();
  return now && *now < *lock_wait_end_;
}

void PosixHost::release_locks() {
  for (const int fd : lock_fds_) {
    system_calls().flock(fd, LOCK_UN);
    system_calls().close(fd);
  }
  lock_fds_.clear();
}

}  // namespace tolmar::host::posix
