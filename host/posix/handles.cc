#include "host/posix/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/posix/system_calls.h"
#include "host/posix/terminal.h"

namespace tolmar::host::posix {
namespace {

int whence_of(Origin origin) { return origin == Origin::Start ? SEEK_SET : SEEK_END; }

}  // namespace

// --- Every handle -------------------------------------------------------------

Answer<std::size_t> PosixHandle::read(std::span<std::uint8_t> into) {
  const ssize_t got = repeating([&] { return system_calls().read(fd_, into.data(), into.size()); });
  if (got < 0) return {0, failed(errno, Request::Read)};
  return {static_cast<std::size_t>(got), {}};
}

Answer<std::size_t> PosixHandle::write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put =
        repeating([&] { return system_calls().write(fd_, bytes.data() + written, bytes.size() - written); });
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) break;
    const Status refusal = failed(errno, Request::Write);
    if (fewer_bytes_taken(refusal)) break;  // the count tells
    return {written, refusal};
  }
  return {written, {}};
}

Answer<std::uint64_t> PosixHandle::seek(std::int64_t offset, Origin origin) {
  const off_t position = repeating([&] { return system_calls().lseek(fd_, offset, whence_of(origin)); });
  if (position < 0) return {0, failed(errno, Request::Seek)};
  return {static_cast<std::uint64_t>(position), {}};
}

Status PosixHandle::step_back(std::size_t bytes) {
  if (repeating([&] { return system_calls().lseek(fd_, -static_cast<off_t>(bytes), SEEK_CUR); }) < 0) {
    return failed(errno, Request::Seek);
  }
  return {};
}

int PosixHandle::close_descriptor() const {
  // A close that a signal interrupts has let the handle go on this system;
  // asked again, it then answers "bad handle", which is no error of the file.
  bool interrupted = false;
  for (;;) {
    if (system_calls().close(fd_) == 0) return 0;
    const int error = errno;
    if (error == EINTR) {
      interrupted = true;
      continue;
    }
    return error == EBADF && interrupted ? 0 : error;
  }
}

Closed PosixHandle::close() {
  const int error = close_descriptor();
  return {error == 0 ? Status{} : failed(error, Request::Close), false};
}

// --- Disk files ---------------------------------------------------------------

Answer<std::size_t> RegularFile::write(std::span<const std::uint8_t> bytes) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {0, moved};
  written_ = true;
  return PosixHandle::write(bytes);
}

Status RegularFile::cut() {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return moved;
  const off_t position = repeating([&] { return system_calls().lseek(fd_, 0, SEEK_CUR); });
  if (position < 0) return failed(errno, Request::Seek);
  written_ = true;
  if (repeating([&] { return system_calls().ftruncate(fd_, position); }) != 0) return failed(errno, Request::Cut);
  return {};
}

Answer<Appended> RegularFile::append(std::span<const std::uint8_t> bytes) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {{}, moved};
  // Where the end is now: the bytes begin there unless another writer adds
  // to the file in between, which the position after the write tells.
  const off_t before = repeating([&] { return system_calls().lseek(fd_, 0, SEEK_END); });
  if (before < 0) return {{}, failed(errno, Request::Seek)};
  // In append mode the system puts the bytes at the end of the file in the
  // same step as it writes them, so no other writer's bytes are covered.
  const int flags = repeating([&] { return system_calls().fcntl(fd_, F_GETFL, 0); });
  if (flags < 0 || repeating([&] { return system_calls().fcntl(fd_, F_SETFL, flags | O_APPEND); }) < 0) {
    return {{}, failed(errno, Request::Other)};
  }
  written_ = true;
  Answer<Appended> answer;
  const ssize_t put = repeating([&] { return system_calls().write(fd_, bytes.data(), bytes.size()); });
  const int write_error = errno;
  repeating([&] { return system_calls().fcntl(fd_, F_SETFL, flags); });
  answer.value.count = put > 0 ? static_cast<std::size_t>(put) : 0;
  answer.value.position = static_cast<std::uint64_t>(before);
  if (put < 0) {
    const Status refusal = failed(write_error, Request::Write);
    if (!fewer_bytes_taken(refusal)) {
      answer.status = refusal;
      return answer;
    }
  }
  const off_t after = repeating([&] { return system_calls().lseek(fd_, 0, SEEK_CUR); });
  if (after >= 0) answer.value.position = static_cast<std::uint64_t>(after) - answer.value.count;
  return answer;
}

Answer<std::uint64_t> RegularFile::seek(std::int64_t offset, Origin origin) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {0, moved};
  return PosixHandle::seek(offset, origin);
}

Status RegularFile::sync() {
  if (repeating([&] { return system_calls().fdatasync(fd_); }) != 0) return failed(errno, Request::Sync);
  return {};
}

Closed RegularFile::close() {
  // A file that was written keeps a spare handle on the same open file
  // until it is closed, so that a refused close still leaves a way to put
  // its bytes back.
  const int spare = written_ && !close_refused_ ? system_calls().fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
  const int error = close_descriptor();
  if (error == 0) {
    if (spare >= 0) system_calls().close(spare);
    return {};
  }
  const Status status = failed(error, Request::Close);
  const bool kept = spare >= 0 && repeating([&] { return system_calls().dup3(spare, fd_, O_CLOEXEC); }) == fd_;
  if (spare >= 0) system_calls().close(spare);
  close_refused_ = kept;
  return {status, kept};
}

Status CreatedFile::sync_directory() {
  return sync_directory_at(path_.substr(0, std::max<std::size_t>(path_.rfind('/'), 1)));
}

Status sync_directory_at(const std::string& directory) {
  const int fd =
      repeating([&] { return system_calls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return {};  // a directory that cannot be read cannot be flushed either
  const int synced = repeating([&] { return system_calls().fsync(fd); });
  const int error = errno;
  system_calls().close(fd);
  // Some file systems have nothing to flush for a directory.
  if (synced != 0 && error != EINVAL && error != EROFS) return answer_for_errno(error, Request::Sync, false);
  return {};
}

Status CreatedFile::remove_created() {
  struct stat made {};
  struct stat named {};
  if (system_calls().fstat(fd_, &made) != 0) return failed(errno, Request::Other);
  if (system_calls().lstat(path_.c_str(), &named) != 0) return {};            // the name is gone already
  if (named.st_dev != made.st_dev || named.st_ino != made.st_ino) return {};  // no longer ours
  if (system_calls().unlink(path_.c_str()) != 0 && errno != ENOENT) return failed(errno, Request::Other);
  return {};
}

// --- Devices --------------------------------------------------------------------

Closed Keyboard::close() {
  restore_terminal(saved_terminal_);
  return CharacterDevice::close();
}

}  // namespace tolmar::host::posix
