#include "host/posix_host.h"

#include "host/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tolmar::host {

// --- Terminals put back on every way out --------------------------------

namespace {

/// Terminal settings that the host changed, to be put back at closing, at
/// the exit and when a signal ends the program. Kept in a fixed table so
/// that a signal handler can walk it.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  termios settings{};
};
constexpr int kSavedTerminals = 4;
SavedTerminal saved_terminals[kSavedTerminals];

void restore_terminals() {
  for (SavedTerminal& saved : saved_terminals) {
    if (saved.active) {
      tcsetattr(saved.fd, TCSANOW, &saved.settings);
      saved.active = 0;
    }
  }
}

int save_terminal(int fd, const termios& settings) {
  for (int slot = 0; slot < kSavedTerminals; ++slot) {
    if (!saved_terminals[slot].active) {
      saved_terminals[slot].fd = fd;
      saved_terminals[slot].settings = settings;
      saved_terminals[slot].active = 1;
      return slot;
    }
  }
  return -1;
}

void restore_terminal(int slot) {
  if (slot < 0 || !saved_terminals[slot].active) return;
  tcsetattr(saved_terminals[slot].fd, TCSANOW, &saved_terminals[slot].settings);
  saved_terminals[slot].active = 0;
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_ending_signal(int signal_number) {
  restore_terminals();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

/// Raw input from a terminal: every byte as typed, one at a time, no echo.
termios raw_input(termios settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

// --- Paths ---------------------------------------------------------------

bool is_separator(char byte) { return byte == '\\' || byte == '/'; }

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char byte : path) {
    if (is_separator(byte)) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += byte;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

std::string upper(std::string text) {
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 0x20);
  }
  return text;
}

std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// The entry of `directory` that the shaped component `name` means.
std::optional<std::string> match_entry(const std::string& directory, const std::string& name) {
  // The byte-identical entry wins outright.
  struct stat info {};
  if (::lstat(join(directory, name).c_str(), &info) == 0) return name;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return std::nullopt;
  const std::string wanted = comparison_name(name);
  std::optional<std::string> best;
  while (const dirent* item = ::readdir(listing)) {
    const std::string candidate = item->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (comparison_name(candidate) != wanted) continue;
    if (!best || candidate < *best) best = candidate;
  }
  ::closedir(listing);
  return best;
}

/// The working directory, as its components.
std::optional<std::vector<std::string>> working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  std::vector<std::string> parts;
  for (std::string& part : split_components(buffer)) {
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

bool is_device_name(const std::string& name, std::string_view device) {
  const std::string compared = comparison_name(name);
  const std::string name_part = compared.substr(0, compared.find('.'));
  return name_part == device;
}

}  // namespace

HostPath find_on_host(const std::string& shaped_path) {
  HostPath found;
  if (shaped_path.size() < 3 || shaped_path[0] != 'C' || shaped_path[1] != ':' || !is_separator(shaped_path[2])) {
    return found;  // no other drive has files: path not found
  }
  std::vector<std::string> components = split_components(std::string_view(shaped_path).substr(3));
  const std::string last = components.back();
  components.pop_back();

  // The way down to the working directory is the working directory's own,
  // whatever its names are like.
  const std::optional<std::vector<std::string>> cwd = working_directory();
  std::string directory = "/";
  std::size_t index = 0;
  if (cwd) {
    while (index < components.size() && index < cwd->size() && upper((*cwd)[index]) == components[index]) {
      directory = join(directory, (*cwd)[index]);
      ++index;
    }
  }
  for (; index < components.size(); ++index) {
    const std::optional<std::string> entry =
        components[index].empty() ? std::nullopt : match_entry(directory, components[index]);
    if (!entry || !is_directory(join(directory, *entry))) return found;
    directory = join(directory, *entry);
  }

  if (last.empty()) {
    found.kind = HostPath::Kind::Found;
    found.path = directory;
    return found;
  }
  if (is_device_name(last, "NUL") || is_device_name(last, "CON")) {
    found.kind = HostPath::Kind::Found;
    found.path = is_device_name(last, "NUL") ? "/dev/null" : "/dev/tty";
    found.device_name = true;
    return found;
  }
  if (const std::optional<std::string> entry = match_entry(directory, last)) {
    found.kind = HostPath::Kind::Found;
    found.path = join(directory, *entry);
    return found;
  }
  found.kind = HostPath::Kind::FileMissing;
  found.path = join(directory, comparison_name(last));
  return found;
}

// --- Open handles --------------------------------------------------------

struct PosixHost::OpenEntry {
  int fd = -1;
  bool regular = false;
  bool device = false;
  bool screen = false;         ///< a CR becomes CR LF
  int saved_terminal = -1;     ///< settings to put back at closing
  ReadAhead ahead;             ///< of a regular file
};

PosixHost::PosixHost(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_tail_ += ' ';
    command_tail_ += argv[i];
  }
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
  for (const int signal_number : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void PosixHost::give_back_device_errors() { restore_terminals(); }

void PosixHost::end_process(int status) {
  release_locks();
  restore_terminals();
  std::exit(status);
}

std::optional<std::string> PosixHost::current_directory(char drive) {
  if (drive != 'C') return std::nullopt;
  const std::optional<std::vector<std::string>> cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string text;
  for (const std::string& part : *cwd) {
    if (!text.empty()) text += '\\';
    text += upper(part);
  }
  return text;
}

Status PosixHost::failed(int error, Request request, bool on_device) {
  const ErrnoAnswer answer = answer_for_errno(error, request, on_device);
  extended_error_ = answer.extended;
  return answer.status;
}

PosixHost::OpenEntry* PosixHost::entry(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
  return open_[static_cast<std::size_t>(handle)].get();
}

Answer<Handle> PosixHost::adopt(int fd, bool screen) {
  auto open = std::make_unique<OpenEntry>();
  open->fd = fd;
  open->screen = screen;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    open->regular = S_ISREG(info.st_mode);
    open->device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  }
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
  for (;;) {
    const int fd = ::open(path.path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return adopt(fd);
    const int error = errno;
    if (error == EINTR) continue;
    return {-1, failed(error, request, path.device_name)};
  }
}

Answer<Handle> PosixHost::create(const std::string& shaped_path) {
  const HostPath path = find_on_host(shaped_path);
  if (path.kind == HostPath::Kind::PathMissing) return {-1, failed(ENOTDIR, Request::Create, false)};
  for (;;) {
    const int fd = ::open(path.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return adopt(fd);
    const int error = errno;
    if (error == EINTR) continue;
    return {-1, failed(error, Request::Create, path.device_name)};
  }
}

Status PosixHost::close(Handle handle) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return refused(DosError::InvalidHandle);
  restore_terminal(open->saved_terminal);
  const int result = ::close(open->fd);
  const int error = errno;
  const bool on_device = open->device;
  open_[static_cast<std::size_t>(handle)].reset();
  // The handle is gone whatever close said; only a real error is reported.
  if (result != 0 && error != EINTR) return failed(error, Request::Close, on_device);
  return {};
}

Status PosixHost::refill(OpenEntry& open, std::span<std::uint8_t> room) {
  for (;;) {
    const ssize_t got = ::read(open.fd, room.data(), room.size());
    if (got >= 0) {
      open.ahead.filled(static_cast<std::size_t>(got));
      return {};
    }
    const int error = errno;
    if (error != EINTR) return failed(error, Request::Read, false);
  }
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
  for (;;) {
    const ssize_t got = ::read(open.fd, into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    const int error = errno;
    if (error != EINTR) return {0, failed(error, Request::Read, open.device)};
  }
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
  if (::lseek(open.fd, -static_cast<off_t>(unread), SEEK_CUR) < 0) return failed(errno, Request::Other, false);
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
    const off_t position = ::lseek(open->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(open->fd, position) != 0) return {0, failed(errno, Request::Write, open->device)};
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
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(open->fd, bytes.data() + written, bytes.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) break;
    const ErrnoAnswer answer = answer_for_errno(errno, Request::Write, open->device);
    if (answer.repeat) continue;
    if (answer.short_write) break;
    extended_error_ = answer.extended;
    return {written, answer.status};
  }
  if (open->screen) written = written >= translated.size() ? bytes.size() : written;
  return {written, {}};
}

Answer<std::uint64_t> PosixHost::seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenEntry* open = entry(handle);
  if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
  if (open->regular) {
    if (const Status moved = drop_read_ahead(*open); !moved.ok()) return {0, moved};
  }
  const off_t position = ::lseek(open->fd, offset, origin == Origin::Start ? SEEK_SET : SEEK_END);
  if (position < 0) return {0, failed(errno, Request::Other, open->device)};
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

Status PosixHost::remove(const std::string& shaped_path) {
  const HostPath path = find_on_host(shaped_path);
  if (path.kind == HostPath::Kind::PathMissing) return failed(ENOTDIR, Request::Other, false);
  if (path.kind == HostPath::Kind::FileMissing) return failed(ENOENT, Request::Open, false);
  if (::unlink(path.path.c_str()) != 0) return failed(errno, Request::Other, false);
  return {};
}

void PosixHost::lock_directory_of(const std::string& shaped_path) {
  const HostPath path = find_on_host(shaped_path);
  if (path.kind == HostPath::Kind::PathMissing || path.device_name) return;
  struct stat info {};
  if (path.kind == HostPath::Kind::Found && ::stat(path.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return;  // a device takes no lock
  }
  const std::string directory = path.path.substr(0, std::max<std::size_t>(path.path.rfind('/'), 1));
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  lock_fds_.push_back(fd);
}

void PosixHost::release_locks() {
  for (const int fd : lock_fds_) ::close(fd);
  lock_fds_.clear();
}

namespace {

speed_t speed_constant(unsigned speed) {
  switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

void apply_serial_settings(termios& port, const SerialSettings& settings) {
  cfmakeraw(&port);
  port.c_cflag |= CLOCAL | CREAD;
  if (settings.speed) {
    cfsetispeed(&port, speed_constant(*settings.speed));
    cfsetospeed(&port, speed_constant(*settings.speed));
  }
  if (settings.parity) {
    port.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (*settings.parity) {
      case 'E': port.c_cflag |= PARENB; break;
      case 'O': port.c_cflag |= PARENB | PARODD; break;
      case 'M': port.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 'S': port.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
  }
  if (settings.data_bits) {
    port.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    port.c_cflag |= *settings.data_bits == 5 ? CS5 : *settings.data_bits == 6 ? CS6 : *settings.data_bits == 7 ? CS7 : CS8;
  }
  if (settings.stop_bits) {
    if (*settings.stop_bits == 2) {
      port.c_cflag |= CSTOPB;
    } else {
      port.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
  }
}

}  // namespace

Answer<Handle> PosixHost::open_port(Port port, const SerialSettings& settings) {
  const char* device = "/dev/tty";
  int flags = O_WRONLY;
  switch (port) {
    case Port::Keyboard: flags = O_RDONLY; break;
    case Port::Screen: break;
    case Port::Com1: device = "/dev/ttyS0"; flags = O_RDWR; break;
    case Port::Com2: device = "/dev/ttyS1"; flags = O_RDWR; break;
    case Port::Lpt1: device = "/dev/lp0"; break;
    case Port::Lpt2: device = "/dev/lp1"; break;
    case Port::Lpt3: device = "/dev/lp2"; break;
  }
  const int fd = ::open(device, flags | O_CLOEXEC | O_NOCTTY);
  // A device that cannot be had is unavailable, whatever the reason.
  if (fd < 0) return {-1, device_failed(DeviceError::UnknownUnit, false)};
  const bool serial = port == Port::Com1 || port == Port::Com2;
  termios terminal{};
  if ((port == Port::Keyboard || serial) && ::tcgetattr(fd, &terminal) != 0) {
    ::close(fd);
    return {-1, device_failed(DeviceError::UnknownUnit, false)};
  }
  Answer<Handle> handle = adopt(fd, port == Port::Screen);
  OpenEntry& open = *entry(fd);
  open.device = true;
  open.regular = false;
  if (port == Port::Keyboard) {
    open.saved_terminal = save_terminal(fd, terminal);
    const termios raw = raw_input(terminal);
    ::tcsetattr(fd, TCSANOW, &raw);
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

void PosixHost::console_output(std::uint8_t byte) {
  while (::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

std::optional<std::uint8_t> PosixHost::flush_and_read_key() {
  termios terminal{};
  const bool is_terminal = ::tcgetattr(STDIN_FILENO, &terminal) == 0;
  int slot = -1;
  if (is_terminal) {
    slot = save_terminal(STDIN_FILENO, terminal);
    const termios raw = raw_input(terminal);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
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

}  // namespace tolmar::host
