// The POSIX host, in two divisions: the process (start, end, signals,
// device errors); names and the file service, over the handles of
// posix/handles.h. The named devices, the clock and the console are
// posix/devices.cc; turns on a shared file and its roll-back note are
// posix/shared_files.cc.

#include "host/posix/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "host/lock_wait.h"
#include "host/posix/linux.h"
#include "host/posix/names.h"
#include "host/posix/system_calls.h"
#include "host/posix/terminal.h"

namespace tolmar::host::posix {
namespace {

/// A directory on the way that is not there: "path not found", for the
/// reason that the system itself gives such a path.
Status directory_missing(Request request, const HostPath& path) {
  Status status = answer_for_errno(ENOTDIR, request, false);
  status.host_reason = path.tie.empty() ? ENOENT : kTiedEntries;
  return status;
}

/// A file that is not there: "file not found", or the entries that tied.
Status file_missing(const HostPath& path) {
  Status status = answer_for_errno(ENOENT, Request::Open, false);
  if (!path.tie.empty()) status.host_reason = kTiedEntries;
  return status;
}

}  // namespace

// --- The process ------------------------------------------------------------------

PosixHost::PosixHost(int argc, char** argv) : lock_wait_ms_(lock_wait_ms(std::getenv("TOLMAR_LOCK_WAIT"))) {
  const std::string invoked = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  program_name_ = invoked.substr(invoked.rfind('/') + 1);
  if (program_name_.empty()) program_name_ = "tolmar";
  error_output_open_ = system_calls().fcntl(STDERR_FILENO, F_GETFD, 0) != -1;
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
  // pipe on standard output does not end the run early; where the system
  // refuses, the run goes on without.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  for (const int signal_number : {SIGXFSZ, SIGPIPE}) system_calls().sigaction(signal_number, &ignored, nullptr);
  restore_terminals_on_ending_signals();
}

void PosixHost::give_back_device_errors() { restore_terminals(); }

void PosixHost::end_process(int status) {
  release_locks();
  restore_terminals();
  system_calls().exit(status);
}

void PosixHost::hold_signals() {
  // Where the mask is refused, the run goes on unheld: a signal that ends it
  // within its record leaves the note by which the next run mends the log.
  const sigset_t set = ending_signal_set();
  if (system_calls().sigprocmask(SIG_BLOCK, &set, nullptr) == 0) holding_signals_ = true;
}

bool PosixHost::signal_held() {
  sigset_t pending;
  sigemptyset(&pending);
  if (system_calls().sigpending(&pending) != 0) return false;
  for (const int signal_number : kEndingSignals) {
    if (sigismember(&pending, signal_number) == 1) return true;
  }
  return false;
}

void PosixHost::let_signals_in() {
  if (!holding_signals_) return;  // nothing held back since they were let in
  const sigset_t set = ending_signal_set();
  system_calls().sigprocmask(SIG_UNBLOCK, &set, nullptr);
  holding_signals_ = false;
}

// --- Names and the file service ---------------------------------------------------

std::optional<std::string> PosixHost::current_directory(char drive) {
  if (drive != 'C') return std::nullopt;
  return working_directory_name();
}

Answer<Handle> PosixHost::keep(std::unique_ptr<PosixHandle> handle) {
  const auto fd = static_cast<std::size_t>(handle->fd());
  return keep_at(fd, std::move(handle));
}

namespace {

/// The directory of a host path.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

FilePlace place_of(const struct stat& info, std::string directory) {
  return FilePlace{std::move(directory),
                   true,
                   static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint32_t>(info.st_uid),
                   static_cast<std::uint32_t>(info.st_mode & 07777)};
}

}  // namespace

Answer<Handle> PosixHost::adopt(int fd, const std::string& path, bool directory_refused) {
  // What the handle reaches decides how it is read, locked and noted, so a
  // handle whose file cannot be told is not kept.
  struct stat info {};
  if (system_calls().fstat(fd, &info) != 0) {
    const Status status = answer_for_errno(errno, Request::Open, false);
    system_calls().close(fd);
    return {-1, status};
  }
  if (directory_refused && S_ISDIR(info.st_mode)) {
    system_calls().close(fd);
    return {-1, answer_for_errno(EISDIR, Request::Open, false)};
  }
  if (S_ISREG(info.st_mode)) {
    return keep(std::make_unique<RegularFile>(fd, static_cast<std::uint64_t>(info.st_size),
                                              place_of(info, directory_of(path))));
  }
  return keep(std::make_unique<CharacterDevice>(fd));
}

HostPath PosixHost::find(const ShapedPath& shaped) {
  HostPath path = find_on_host(shaped);
  if (!path.tie.empty()) last_tie_ = path.tie;
  return path;
}

Answer<Handle> PosixHost::open(const ShapedPath& shaped, Access access) {
  const HostPath path = find(shaped);
  if (path.kind == HostPath::Kind::Refused) return {-1, answer_for_errno(path.error, Request::Open, false)};
  if (path.kind == HostPath::Kind::PathMissing) return {-1, directory_missing(Request::Open, path)};
  if (path.kind == HostPath::Kind::FileMissing) return {-1, file_missing(path)};
  const int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  const Request request = access == Access::Read ? Request::Open : Request::OpenForWriting;
  // A directory is no file to open: the system refuses to write one by
  // itself, and one opened to be read is told by the handle's own stat.
  const int fd = repeating([&] { return system_calls().open(path.path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0); });
  if (fd < 0) return {-1, answer_for_errno(errno, request, path.device_name)};
  return adopt(fd, path.path, /*directory_refused=*/true);
}

Answer<Handle> PosixHost::create(const ShapedPath& shaped) {
  const HostPath path = find(shaped);
  if (path.kind == HostPath::Kind::Refused) return {-1, answer_for_errno(path.error, Request::Create, false)};
  if (path.kind == HostPath::Kind::PathMissing) return {-1, directory_missing(Request::Create, path)};
  if (path.device_name) {
    // NUL and CON are there to be written, never made.
    const int fd =
        repeating([&] { return system_calls().open(path.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0); });
    if (fd < 0) return {-1, answer_for_errno(errno, Request::OpenForWriting, true)};
    return adopt(fd, path.path);
  }
  // Exclusive, on the name as it is: a file that exists, or comes into
  // being meanwhile, is never opened here, so a creation can never cut what
  // another wrote; and a symbolic link in the last place is never followed,
  // so nobody who can plant one chooses which file the run creates.
  const int fd = repeating(
      [&] { return system_calls().open(path.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) {
    const int error = errno;
    struct stat named {};
    struct stat target {};
    if (error == EEXIST && system_calls().lstat(path.path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) &&
        system_calls().stat(path.path.c_str(), &target) != 0) {
      return {-1, answer_for_errno(EACCES, Request::Create, false)};  // a link that leads nowhere
    }
    return {-1, answer_for_errno(error, Request::Create, false)};
  }
  // What an exclusive creation makes is a regular file; which one is asked
  // only where a note must be kept beside it.
  return keep(std::make_unique<CreatedFile>(fd, path.path, FilePlace{directory_of(path.path)}));
}

Answer<DeviceInfo> PosixHost::device_info(Handle handle) {
  DeviceInfo device;
  const PosixHandle* open = handle_of(handle);
  if (open != nullptr) {
    device.character_device = open->character_device();  // as found when the file was opened
  } else {
    struct stat info {};
    if (system_calls().fstat(handle, &info) != 0) return {{}, answer_for_errno(errno, Request::Other, false)};
    device.character_device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  }
  // A terminal is a character device: files and directories are never asked.
  termios settings{};
  const bool terminal = device.character_device && system_calls().tcgetattr(handle, &settings) == 0;
  device.console_input = terminal && handle != kStandardOutput;
  device.console_output = terminal && handle != kStandardInput;
  return {device, {}};
}

Status PosixHost::remove_created(Handle handle) {
  const Status removed = HandleTable::remove_created(handle);
  // A note beside the file goes with it, as its attribute would; one that
  // stays names a file that is no more, and is never taken for its note.
  RegularFile* file = file_of(handle);
  if (removed.ok() && file != nullptr && file->note_beside()) remove_note(handle);
  return removed;
}

Answer<Handle> PosixHost::reopen(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {-1, refused(DosError::InvalidHandle)};
  struct stat had {};
  if (system_calls().fstat(file->fd(), &had) != 0) return {-1, answer_for_errno(errno, Request::Other, false)};
  // Through the handle itself, never by the file's name.
  const std::string through = on_linux::path_through_descriptor(file->fd());
  const int fd = repeating([&] { return system_calls().open(through.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0); });
  if (fd < 0) return {-1, answer_for_errno(errno, Request::OpenForWriting, false)};
  struct stat got {};
  if (system_calls().fstat(fd, &got) != 0 || got.st_dev != had.st_dev || got.st_ino != had.st_ino) {
    system_calls().close(fd);
    return {-1, refused(DosError::AccessDenied)};
  }
  return keep(std::make_unique<RegularFile>(fd, static_cast<std::uint64_t>(got.st_size), file->place()));
}

Answer<FileIdentity> PosixHost::identify(Handle handle) {
  const PosixHandle* open = handle_of(handle);
  if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
  struct stat info {};
  if (system_calls().fstat(open->fd(), &info) != 0) return {{}, answer_for_errno(errno, Request::Other, false)};
  return {{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), info.st_nlink > 0}, {}};
}

}  // namespace tolmar::host::posix
