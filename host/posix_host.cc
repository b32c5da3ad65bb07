#include "host/posix_host.h"

#include "host/posix_names.h"
#include "host/posix_ports.h"
#include "host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

namespace tolmar::host {

// --- Open handles --------------------------------------------------------

struct PosixHost::OpenEntry {
  int fd = -1;
  bool regular = false;
  bool device = false;
  bool screen = false;         ///< a CR becomes CR LF
  int saved_terminal = -1;     ///< settings to put back at closing
  std::string path;            ///< the host path opened, for a created file
  bool created = false;        ///< `create` made the file
  bool written = false;        ///< bytes went to the file through this handle
  bool close_refused = false;  ///< the next close lets the handle go whatever it answers
  ReadAhead ahead;             ///< of a regular file
};

namespace {

/// Makes a system call again for as long as a signal interrupts it.
template <class SystemCall>
auto repeating(SystemCall call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

/// The extended attribute that holds a file's roll-back note.
constexpr const char* kNoteName = "user.tolmar.pending";

/// The longest note read back; a longer one is not the program's.
constexpr std::size_t kNoteRoom = 4096;

/// The waits between two tries of a lock that another run holds.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{10};

}  // namespace

std::uint64_t lock_wait_ms(const char* setting) {
  constexpr std::uint64_t kDefault = 30'000;
  if (setting == nullptr || *setting == '\0') return kDefault;
  std::uint64_t seconds = 0;
  for (const char* digit = setting; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return kDefault;
    // A wait too long to count is as good as one that never ends.
    seconds = std::min<std::uint64_t>(seconds * 10 + static_cast<std::uint64_t>(*digit - '0'), 1'000'000'000);
  }
  return seconds * 1000;
}

PosixHost::PosixHost(int argc, char** argv) : lock_wait_ms_(lock_wait_ms(std::getenv("TOLMAR_LOCK_WAIT"))) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_tail_ += ' ';
    command_tail_ += argv[i];
  }
  // The time zone is loaded now, before any lock is held: loading it may
  // wait (a zone file that is a FIFO), and nobody else must wait with it.
  ::tzset();
}

PosixHost::~PosixHost() {
  release_locks();
  restore_terminals();
}

void PosixHost::take_device_errors() {
  // A write past the file-size limit fails like a full disk, and a closed
  // pipe on standard output does not end the run early.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  restore_terminals_on_ending_signals();
}

void PosixHost::give_back_device_errors() { restore_terminals(); }

void PosixHost::end_process(int status) {
  release_locks();
  restore_terminals();
  std::exit(status);
}

std::optional<std::string> PosixHost::current_directory(char drive) {
  if (drive != 'C') return std::nullopt;
  return working_directory_name();
}

Status PosixHost::failed(int error, Request request, bool on_device) {
  const ErrnoAnswer answer = answer_for_errno(error, request, on_device);
  extended_error_ = answer.extended;
  if (answer.repeat) {
    // Calls that a signal interrupts are made again before they get here.
    return refused(DosError::GeneralFailure);
  }
  return answer.status;
}

PosixHost::OpenEntry* PosixHost::entry(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
  return open_[static_cast<std::size_t>(handle)].get();
}

Answer<Handle> PosixHost::adopt(int fd, std::string path) {
  // What the handle reaches decides how it is read, locked and noted, so a
  // handle whose file cannot be told is not kept.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const Status status = failed(errno, Request::Open, false);
    ::close(fd);
    return {-1, status};
  }
  const bool regular = S_ISREG(info.st_mode);
  return keep(fd, std::move(path), regular, !regular && !S_ISDIR(info.st_mode), false);
}

Answer<Handle> PosixHost::keep(int fd, std::string path, bool regular, bool device, bool screen) {
  auto open = std::make_unique<OpenEntry>();
  open->fd = fd;
  open->regular = regular;
  open->device = device;
  open->screen = screen;
  open->path = std::move(path);
  if (open_.size() <= static_cast<std::size_t>(fd)) open_.resize(static_cast<std::size_t>(fd) + 1);
  open_[static_cast<std::size_t>(fd)] = std::move(open);
  return Answer<Handle>{fd, {}};
}

Answer<Handle> PosixHost::open(const std::string& shaped_path, Access access) {
  const HostPath path = find_on_host(shaped_path);
  if (path.kind == HostPath::Kind::PathMissing) return {-1, failed(ENOTDIR, Request::Open, false)};
  if (path.kind == HostPath::Kind::FileMissing) return {-1, failed(ENOENT, Request::Open, false)};
  if (is_directory(path.path)) return {-1, failed(EISDIR, Request::Open, false)};
  const int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  const Request request = access == Access::Read ? Request::Open : Request::OpenForWriting;
  const int fd = repeating([&] { return ::open(path.path.c_str(), flags | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return {-1, failed(errno, request, path.device_name)};
  return adopt(fd, path.path);
}

Answer<Handle> PosixHost::create(const std::string& shaped_path) {
  const HostPath path = find_on_host(shaped_path);
  if (path.kind == HostPath::Kind::PathMissing) return {-1, failed(ENOTDIR, Request::Create, false)};
  if (path.device_name) {
    // NUL and CON are there to be written, never made.
    const int fd = repeating([&] { return ::open(path.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return {-1, failed(errno, Request::OpenForWriting, true)};
    return adopt(fd, path.path);
  }
  // Exclusive, on the name as it is: a file that exists, or comes into
  // being meanwhile, is never opened here, so a creation can never cut what
  // another wrote; and a symbolic link in the last place is never followed,
  // so nobody who can plant one chooses which file the run creates.
  const int fd = repeating(
      [&] { return ::open(path.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) {
    const int error = errno;
    struct stat named {};
    struct stat target {};
    if (error == EEXIST && ::lstat(path.path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) &&
        ::stat(path.path.c_str(), &target) != 0) {
      return {-1, failed(EACCES, Request::Create, false)};  // a link that leads nowhere
    }
    return {-1, failed(error, Request::Create, false)};
  }
  // What the exclusive creation made is a regular file.
  Answer<Handle> handle = keep(fd, path.path, /*regular=*/true, /*device=*/false, /*screen=*/false);
  entry(fd)->created = true;
  return handle;
}

Status PosixHost::close(Handle handle) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return refused(DosError::InvalidHandle);
  restore_terminal(open->saved_terminal);
  const int fd = open->fd;
  // A file that was written keeps a spare handle on the same open file
  // until it is closed, so that a refused close still leaves a way to put
  // its bytes back.
  const int spare = open->written && !open->close_refused ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  // A close that a signal interrupts has let the handle go on this system;
  // asked again, it then answers "bad handle", which is no error of the file.
  bool interrupted = false;
  int error = 0;
  for (;;) {
    if (::close(fd) == 0) break;
    error = errno;
    if (error == EINTR) {
      interrupted = true;
      continue;
    }
    if (error == EBADF && interrupted) error = 0;
    break;
  }
  if (error == 0) {
    if (spare >= 0) ::close(spare);
    open_[static_cast<std::size_t>(handle)].reset();
    return {};
  }
  const Status status = failed(error, Request::Close, open->device);
  if (spare >= 0 && ::dup3(spare, fd, O_CLOEXEC) == fd) {
    ::close(spare);
    open->close_refused = true;
    return status;
  }
  if (spare >= 0) ::close(spare);
  open_[static_cast<std::size_t>(handle)].reset();
  return status;
}

Status PosixHost::refill(OpenEntry& open, std::span<std::uint8_t> room) {
  const ssize_t got = repeating([&] { return ::read(open.fd, room.data(), room.size()); });
  if (got < 0) return failed(errno, Request::Read, false);
  open.ahead.filled(static_cast<std::size_t>(got));
  return {};
}

Answer<std::size_t> PosixHost::read(Handle handle, std::span<std::uint8_t> into) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
  if (!open->regular) return read_as_asked(*open, into);
  if (open->ahead.held() == 0) {
    const std::span<std::uint8_t> room = open->ahead.room(into.size());
    if (room.empty()) return read_as_asked(*open, into);  // no memory for a read-ahead
    if (const Status status = refill(*open, room); !status.ok()) return {0, status};
  }
  const std::span<std::uint8_t> taken = open->ahead.take(into.size());
  std::memcpy(into.data(), taken.data(), taken.size());
  return {taken.size(), {}};
}

Answer<std::size_t> PosixHost::read_as_asked(OpenEntry& open, std::span<std::uint8_t> into) {
  const ssize_t got = repeating([&] { return ::read(open.fd, into.data(), into.size()); });
  if (got < 0) return {0, failed(errno, Request::Read, open.device)};
  return {static_cast<std::size_t>(got), {}};
}

bool PosixHost::can_lend(Handle handle) {
  const OpenEntry* open = entry(handle);
  return open != nullptr && open->regular;
}

Answer<std::span<std::uint8_t>> PosixHost::lend(Handle handle, std::size_t at_most) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
  if (!open->regular) return {{}, refused(DosError::InvalidAccess)};
  if (open->ahead.held() == 0) {
    const std::span<std::uint8_t> room = open->ahead.room(at_most);
    if (room.empty()) return {{}, refused(DosError::InsufficientMemory)};
    if (const Status status = refill(*open, room); !status.ok()) return {{}, status};
  }
  return {open->ahead.lend(at_most), {}};
}

Status PosixHost::drop_read_ahead(OpenEntry& open) {
  const std::size_t unread = open.ahead.drop();
  if (unread == 0) return {};
  if (repeating([&] { return ::lseek(open.fd, -static_cast<off_t>(unread), SEEK_CUR); }) < 0) {
    return failed(errno, Request::Seek, false);
  }
  return {};
}

Answer<std::size_t> PosixHost::write(Handle handle, std::span<const std::uint8_t> bytes) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
  if (open->regular) {
    if (const Status moved = drop_read_ahead(*open); !moved.ok()) return {0, moved};
  }
  if (bytes.empty()) {
    // An empty write cuts the file at its position.
    const off_t position = repeating([&] { return ::lseek(open->fd, 0, SEEK_CUR); });
    if (position < 0) return {0, failed(errno, Request::Seek, open->device)};
    if (repeating([&] { return ::ftruncate(open->fd, position); }) != 0) {
      return {0, failed(errno, Request::Cut, open->device)};
    }
    return {0, {}};
  }
  std::string translated;
  if (open->screen) {
    for (const std::uint8_t byte : bytes) {
      translated += static_cast<char>(byte);
      if (byte == '\r') translated += '\n';
    }
    bytes = std::span(reinterpret_cast<const std::uint8_t*>(translated.data()), translated.size());
  }
  open->written = true;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = repeating([&] { return ::write(open->fd, bytes.data() + written, bytes.size() - written); });
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) break;
    const ErrnoAnswer answer = answer_for_errno(errno, Request::Write, open->device);
    if (answer.short_write) break;  // the count tells
    extended_error_ = answer.extended;
    return {written, answer.status};
  }
  if (open->screen) written = written >= translated.size() ? bytes.size() : written;
  return {written, {}};
}

Answer<Appended> PosixHost::append(Handle handle, std::span<const std::uint8_t> bytes) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
  if (!open->regular) {
    const Answer<std::size_t> wrote = write(handle, bytes);
    return {{0, wrote.value}, wrote.status};
  }
  if (const Status moved = drop_read_ahead(*open); !moved.ok()) return {{}, moved};
  // Where the end is now: the bytes begin there unless another writer adds
  // to the file in between, which the position after the write tells.
  const off_t before = repeating([&] { return ::lseek(open->fd, 0, SEEK_END); });
  if (before < 0) return {{}, failed(errno, Request::Seek, false)};
  // In append mode the system puts the bytes at the end of the file in the
  // same step as it writes them, so no other writer's bytes are covered.
  const int flags = repeating([&] { return ::fcntl(open->fd, F_GETFL); });
  if (flags < 0 || repeating([&] { return ::fcntl(open->fd, F_SETFL, flags | O_APPEND); }) < 0) {
    return {{}, failed(errno, Request::Other, false)};
  }
  open->written = true;
  Answer<Appended> answer;
  const ssize_t put = repeating([&] { return ::write(open->fd, bytes.data(), bytes.size()); });
  const int write_error = errno;
  repeating([&] { return ::fcntl(open->fd, F_SETFL, flags); });
  answer.value.count = put > 0 ? static_cast<std::size_t>(put) : 0;
  answer.value.position = static_cast<std::uint64_t>(before);
  if (put < 0) {
    const ErrnoAnswer refusal = answer_for_errno(write_error, Request::Write, false);
    if (!refusal.short_write) {
      extended_error_ = refusal.extended;
      answer.status = refusal.status;
      return answer;
    }
  }
  const off_t after = repeating([&] { return ::lseek(open->fd, 0, SEEK_CUR); });
  if (after >= 0) answer.value.position = static_cast<std::uint64_t>(after) - answer.value.count;
  return answer;
}

Answer<std::uint64_t> PosixHost::seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
  if (open->regular) {
    if (const Status moved = drop_read_ahead(*open); !moved.ok()) return {0, moved};
  }
  const int whence = origin == Origin::Start ? SEEK_SET : SEEK_END;
  const off_t position = repeating([&] { return ::lseek(open->fd, offset, whence); });
  if (position < 0) return {0, failed(errno, Request::Seek, open->device)};
  return {static_cast<std::uint64_t>(position), {}};
}

Answer<DeviceInfo> PosixHost::device_info(Handle handle) {
  DeviceInfo device;
  const OpenEntry* open = entry(handle);
  const int fd = open != nullptr ? open->fd : handle;
  if (open != nullptr) {
    device.character_device = open->device;  // as found when the file was opened
  } else {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {{}, failed(errno, Request::Other, false)};
    device.character_device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  }
  const bool terminal = ::isatty(fd) == 1;
  device.console_input = terminal && handle != kStandardOutput;
  device.console_output = terminal && handle != kStandardInput;
  return {device, {}};
}

Status PosixHost::set_raw(Handle handle) {
  // The host passes a device's bytes untouched already.
  return entry(handle) != nullptr ? Status{} : refused(DosError::InvalidHandle);
}

Status PosixHost::sync(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr) return refused(DosError::InvalidHandle);
  if (!open->regular) return {};
  if (repeating([&] { return ::fdatasync(open->fd); }) != 0) return failed(errno, Request::Sync, false);
  return {};
}

Status PosixHost::sync_directory(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr) return refused(DosError::InvalidHandle);
  if (!open->created) return {};
  const std::string directory = open->path.substr(0, std::max<std::size_t>(open->path.rfind('/'), 1));
  const int fd = repeating([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return {};  // a directory that cannot be read cannot be flushed either
  const int synced = repeating([&] { return ::fsync(fd); });
  const int error = errno;
  ::close(fd);
  // Some file systems have nothing to flush for a directory.
  if (synced != 0 && error != EINVAL && error != EROFS) return failed(error, Request::Sync, false);
  return {};
}

Status PosixHost::remove_created(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr) return refused(DosError::InvalidHandle);
  if (!open->created) return {};
  struct stat made {};
  struct stat named {};
  if (::fstat(open->fd, &made) != 0) return failed(errno, Request::Other, false);
  if (::lstat(open->path.c_str(), &named) != 0) return {};  // the name is gone already
  if (named.st_dev != made.st_dev || named.st_ino != made.st_ino) return {};  // no longer ours
  if (::unlink(open->path.c_str()) != 0 && errno != ENOENT) return failed(errno, Request::Other, false);
  return {};
}

Answer<Handle> PosixHost::reopen(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr || !open->regular) return {-1, refused(DosError::InvalidHandle)};
  struct stat had {};
  if (::fstat(open->fd, &had) != 0) return {-1, failed(errno, Request::Other, false)};
  // The handle's own entry in /proc leads to the open file itself, whatever
  // has become of its name meanwhile.
  const std::string through = "/proc/self/fd/" + std::to_string(open->fd);
  const int fd = repeating([&] { return ::open(through.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return {-1, failed(errno, Request::OpenForWriting, false)};
  struct stat got {};
  if (::fstat(fd, &got) != 0 || got.st_dev != had.st_dev || got.st_ino != had.st_ino) {
    ::close(fd);
    return {-1, refused(DosError::AccessDenied)};
  }
  return adopt(fd, open->path);
}

Status PosixHost::set_note(Handle handle, std::string_view note) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr || !open->regular) return refused(DosError::InvalidHandle);
  if (repeating([&] { return ::fsetxattr(open->fd, kNoteName, note.data(), note.size(), 0); }) != 0) {
    return failed(errno, Request::Note, false);
  }
  return {};
}

Answer<std::optional<std::string>> PosixHost::read_note(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr || !open->regular) return {std::nullopt, refused(DosError::InvalidHandle)};
  std::string note(kNoteRoom, '\0');
  const ssize_t length = repeating([&] { return ::fgetxattr(open->fd, kNoteName, note.data(), note.size()); });
  if (length >= 0) {
    note.resize(static_cast<std::size_t>(length));
    return {std::move(note), {}};
  }
  // No note, or a file system that keeps none; any other refusal may hide
  // a note.
  if (errno == ENODATA || errno == ENOTSUP) return {std::nullopt, {}};
  // A note too long to be the program's reads as one that it cannot use.
  if (errno == ERANGE) return {std::string("?"), {}};
  return {std::nullopt, failed(errno, Request::Note, false)};
}

Status PosixHost::remove_note(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr || !open->regular) return refused(DosError::InvalidHandle);
  if (repeating([&] { return ::fremovexattr(open->fd, kNoteName); }) != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return failed(errno, Request::Note, false);
  }
  return {};
}

Status PosixHost::lock(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr || !open->regular) return {};  // a device takes no lock
  // The lock belongs to a handle of its own on the same open file, so that
  // it outlasts the handle it was taken through.
  const int fd = repeating([&] { return ::fcntl(open->fd, F_DUPFD_CLOEXEC, 0); });
  if (fd < 0) return failed(errno, Request::Lock, false);
  // Tried again and again rather than waited for in the kernel, so that the
  // wait ends when its time is up, whatever the holder does.
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  std::chrono::milliseconds pause = kFirstLockPause;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fds_.push_back(fd);
      return {};
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd);
      // A file system that offers no locks lets the run go on without one.
      if (error == EOPNOTSUPP || error == ENOLCK || error == EINVAL) return {};
      return failed(error, Request::Lock, false);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up_at) {
      ::close(fd);
      extended_error_ = ExtendedError::LockViolation;
      return refused(DosError::AccessDenied);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, give_up_at - now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

void PosixHost::release_locks() {
  for (const int fd : lock_fds_) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  lock_fds_.clear();
}

void PosixHost::hold_signals() {
  const sigset_t set = ending_signal_set();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool PosixHost::signal_held() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  for (const int signal_number : kEndingSignals) {
    if (sigismember(&pending, signal_number) == 1) return true;
  }
  return false;
}

void PosixHost::let_signals_in() {
  const sigset_t set = ending_signal_set();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

Answer<Handle> PosixHost::open_port(Port port, const SerialSettings& settings) {
  const PortDevice device = port_device(port);
  const int fd = ::open(device.path, device.flags | O_CLOEXEC | O_NOCTTY);
  // A device that cannot be had is unavailable, whatever the reason.
  if (fd < 0) return {-1, device_failed(DeviceError::UnknownUnit, false)};
  const bool serial = port == Port::Com1 || port == Port::Com2;
  termios terminal{};
  if ((port == Port::Keyboard || serial) && ::tcgetattr(fd, &terminal) != 0) {
    ::close(fd);
    return {-1, device_failed(DeviceError::UnknownUnit, false)};
  }
  Answer<Handle> handle = keep(fd, device.path, /*regular=*/false, /*device=*/true, port == Port::Screen);
  OpenEntry& open = *entry(fd);
  if (port == Port::Keyboard) {
    open.saved_terminal = enter_raw_input(fd, terminal);
  } else if (serial) {
    apply_serial_settings(terminal, settings);
    ::tcsetattr(fd, TCSANOW, &terminal);
  }
  return handle;
}

bool PosixHost::byte_waiting(Handle handle) {
  const OpenEntry* open = entry(handle);
  if (open == nullptr) return false;
  pollfd waiting{open->fd, POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

namespace {

std::tm local_now(long& nanoseconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  nanoseconds = now.tv_nsec;
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return local;
}

}  // namespace

Date PosixHost::date() {
  long nanoseconds = 0;
  const std::tm local = local_now(nanoseconds);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Time PosixHost::time() {
  long nanoseconds = 0;
  const std::tm local = local_now(nanoseconds);
  return Time{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(nanoseconds / 10'000'000)};
}

void PosixHost::console_output(std::string_view bytes) {
  // A closed or full output takes what it can; the run goes on as it would.
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::optional<std::uint8_t> PosixHost::flush_and_read_key() { return flush_and_read_key_from_standard_input(); }

}  // namespace tolmar::host
