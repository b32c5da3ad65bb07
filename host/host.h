#pragma once
// The one seam between TOLMAR and the operating system.
//
// Every service the program asks of its system goes through `Host`: the
// system version, drives and directories, the file service, device
// information, the clock, the console and the keyboard, and the exit.
// The calls keep the shape of the disk-operating-system services the
// program was written for, so the layers above need no change; a host
// implementation turns its own errors into these answers in one place.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolmar::host {

/// A file-service handle.
using Handle = int;

/// Standard handles, as the program asks about them at start.
inline constexpr Handle kStandardInput = 0;
inline constexpr Handle kStandardOutput = 1;

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

/// Access asked of the open request.
enum class Access : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

/// Where a move of the file position counts from.
enum class Origin : std::uint8_t { Start = 0, End = 2 };

/// The file service's plain error codes.
enum class DosError : std::uint8_t {
  None = 0x00,
  FileNotFound = 0x02,
  PathNotFound = 0x03,
  TooManyOpenFiles = 0x04,
  AccessDenied = 0x05,
  InvalidHandle = 0x06,
  InsufficientMemory = 0x08,
  InvalidAccess = 0x0C,
  GeneralFailure = 0x1F,
  InsufficientDiskSpace = 0x27,
  FileExists = 0x50,
};

/// The extended error of the last refusal.
enum class ExtendedError : std::uint8_t {
  None = 0x00,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  CannotMakeDirectoryEntry = 0x52,
};

/// An error of a device or a disk met in the middle of a request: what
/// the critical-error path reports.
enum class DeviceError : std::uint8_t {
  None,
  WriteProtected,
  UnknownUnit,
  NotReady,
  UnknownMedia,
  OutOfPaper,
  WriteFault,
  Other,
};

/// How one request ended. A request succeeded when `ok()`.
struct Status {
  DosError error = DosError::None;
  DeviceError device_error = DeviceError::None;
  bool on_disk = false;                          ///< the device error came from a disk, not a character device
  ExtendedError extended = ExtendedError::None;  ///< what the extended error tells of a refusal
  /// The host's own error code behind the answer (an errno value, a
  /// GetLastError code, or `kTiedEntries`), 0 where none; for the words of
  /// a failure alone.
  int host_reason = 0;

  [[nodiscard]] bool ok() const { return error == DosError::None && device_error == DeviceError::None; }
  /// Answers are alike by what they mean, whatever host code gave them.
  friend bool operator==(const Status& a, const Status& b) {
    return a.error == b.error && a.device_error == b.device_error && a.on_disk == b.on_disk && a.extended == b.extended;
  }
};

/// The `host_reason` of a lookup that found two or more entries alike and
/// would not guess between them; `Console::reason_text` names them.
inline constexpr int kTiedEntries = -1;

inline Status refused(DosError error, ExtendedError extended = ExtendedError::None) {
  return Status{error, DeviceError::None, false, extended};
}
inline Status device_failed(DeviceError error, bool on_disk) {
  return Status{DosError::GeneralFailure, error, on_disk, ExtendedError::None};
}

/// A path in the file service's form ("C:\WORK\LOG.TXT"), with each of its
/// components after the drive's root as the user typed it ("work",
/// "log.txt"), so that the host can take the entry spelled so.
struct ShapedPath {
  std::string shaped;
  /// One for each component of `shaped` after "C:\"; where there are none,
  /// every component counts as typed as it is shaped.
  std::vector<std::string> typed;
  /// How many of the first components are the current directory's own, not
  /// typed: those the host takes as its working directory's.
  std::size_t from_current_directory = 0;
};

/// Bytes after those that `Host::lend` gives that belong to the caller too,
/// so that a scan may read whole blocks without testing for the end.
inline constexpr std::size_t kLendPadding = 64;

/// A result with the status of the request that gave it.
template <class T>
struct Answer {
  T value{};
  Status status;
  [[nodiscard]] bool ok() const { return status.ok(); }
};

/// Where appended bytes went: they begin at `position`, and `count` of
/// them were taken.
struct Appended {
  std::uint64_t position = 0;
  std::size_t count = 0;
};

/// Which file a handle has open, whatever names lead to it, and whether any
/// still does.
struct FileIdentity {
  std::uint64_t volume = 0;  ///< the device, or the volume's serial number
  std::uint64_t index = 0;   ///< the inode, or the file's index on its volume
  bool linked = true;        ///< a directory still holds it: not removed, no removal pending

  [[nodiscard]] bool same_file(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

/// The device-information word, as far as the program reads it.
struct DeviceInfo {
  bool character_device = false;
  bool console_input = false;   ///< the console's input device
  bool console_output = false;  ///< the console's output device
  [[nodiscard]] bool is_console() const { return character_device && (console_input || console_output); }
};

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// One reading of the clock: the date and the time of the same moment.
struct Moment {
  Date date;
  Time time;
};

/// The devices that the program reaches by name rather than by path.
enum class Port : std::uint8_t { Keyboard, Screen, Com1, Com2, Lpt1, Lpt2, Lpt3 };

/// Serial-port settings from an option text; a part left out keeps the
/// port's own setting.
struct SerialSettings {
  std::optional<unsigned> speed;
  std::optional<char> parity;  ///< N, E, O, M or S
  std::optional<unsigned> data_bits;
  std::optional<unsigned> stop_bits;
  friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

/// What the system's memory allocator answers when asked for buffers.
enum class MemoryAnswer : std::uint8_t { Granted, Exhausted, ArenaDamaged, Refused };

// The seam is cut by what its callers use: the text files take the file
// service and the signals, a record's date and time the clock, the report
// the console, the start and the end the process. The host of a run, and
// every implementation, is all of them (`Host`).

/// Drives, directories, files, devices and their locks and notes.
class FileService {
 public:
  virtual ~FileService() = default;

  // --- Drives and directories ---------------------------------------
  /// The current drive's letter, in upper case.
  virtual char current_drive() = 0;
  /// The current directory of `drive` (upper-case letter), without drive
  /// and leading backslash; none when the drive has none.
  virtual std::optional<std::string> current_directory(char drive) = 0;

  // --- The file service ---------------------------------------------
  /// Opens the file that the path leads to for `access`, at its start. Each
  /// component is the entry of its directory spelled as typed, else the one
  /// the shaped component names; where entries tie, none (`kTiedEntries`).
  /// A directory is no file to open (AccessDenied); NUL and CON, in any
  /// directory, open the device. Other refusals as the host's error table
  /// maps them: FileNotFound, PathNotFound, TooManyOpenFiles, a device error.
  virtual Answer<Handle> open(const ShapedPath& path, Access access) = 0;
  /// Creates the file with normal attributes, open for reading and writing,
  /// only where no file of that name exists (else FileExists). A name that
  /// is a symbolic link to nothing is refused (AccessDenied): a creation
  /// never follows a link. A name that the system keeps for a device
  /// opens that device for writing instead.
  virtual Answer<Handle> create(const ShapedPath& path) = 0;
  /// Lets the handle go. A refused close of a file that was written through
  /// it leaves the handle open, so that the bytes can still be put back
  /// through it; the next close lets it go whatever it answers.
  virtual Status close(Handle handle) = 0;
  /// Reads up to `into.size()` bytes; 0 bytes is the end.
  virtual Answer<std::size_t> read(Handle handle, std::span<std::uint8_t> into) = 0;
  /// Whether `lend` serves `handle`: a regular file read through a
  /// read-ahead. A device never is.
  virtual bool can_lend(Handle handle) = 0;
  /// Lends at most `at_most` of the next bytes of a file that `can_lend`,
  /// in place in the read-ahead, instead of copying them out; they count as
  /// read. The bytes, and `kLendPadding` bytes after them, are the caller's
  /// to read and overwrite until its next request on the handle. An empty
  /// span is the end of the file.
  virtual Answer<std::span<std::uint8_t>> lend(Handle handle, std::size_t at_most) = 0;
  /// Writes the bytes at the file position; gives how many went down, fewer
  /// where the disk is full.
  virtual Answer<std::size_t> write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  /// Cuts the file at its position: the bytes after it go. A device has
  /// nothing to cut.
  virtual Status cut(Handle handle) = 0;
  /// Writes the bytes in one request at the end of the file as it is at that
  /// moment, whatever else writes to it; gives where they went. On a refusal
  /// the count says how many went down all the same.
  virtual Answer<Appended> append(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  /// Moves the file position; gives the new position.
  virtual Answer<std::uint64_t> seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  /// What `handle` reaches: a character device (anything but a regular
  /// file or a directory, as found when it was opened) or a file, and
  /// whether it is the console's input or output. Standard input and output,
  /// which the program finds open, are asked so too.
  virtual Answer<DeviceInfo> device_info(Handle handle) = 0;
  /// Switches a character device to raw transfer.
  virtual Status set_raw(Handle handle) = 0;
  /// Puts the bytes written through `handle` on the disk.
  virtual Status sync(Handle handle) = 0;
  /// Puts the directory entry of the file that `handle` created on the disk.
  virtual Status sync_directory(Handle handle) = 0;
  /// Removes the file that `create` made for `handle`, where its name still
  /// leads to that very file; never a symbolic link or a file that has taken
  /// the name since.
  virtual Status remove_created(Handle handle) = 0;
  /// A second handle, for reading and writing, on the very file that
  /// `handle` has open, reached through the handle and never by its name.
  virtual Answer<Handle> reopen(Handle handle) = 0;
  /// Which file `handle` has open, as it is now; a device is a file of its
  /// own that stays linked.
  virtual Answer<FileIdentity> identify(Handle handle) = 0;

  // --- The roll-back note -----------------------------------------------
  // A short text kept with a file (not in its bytes) while a record goes
  // down, so that a run that dies meanwhile can be put right by the next:
  // with the file itself where its file system keeps such notes, else in a
  // file of its own beside it. Where neither can be had, a note is refused.
  /// Leaves `note` on the file that `handle` has open, in place of any other.
  virtual Status set_note(Handle handle, std::string_view note) = 0;
  /// The note on the file; none where it has none.
  virtual Answer<std::optional<std::string>> read_note(Handle handle) = 0;
  /// Takes the note away; no note is no refusal.
  virtual Status remove_note(Handle handle) = 0;
  /// Puts the note on the disk now, before any byte it covers: a disk may
  /// keep bytes written in place over others before a note that is not.
  virtual Status sync_note(Handle handle) = 0;

  // --- Runs that share a file -----------------------------------------
  /// Holds an exclusive lock on the file that `handle` has open, whatever
  /// path reaches it, until `release_locks`; waits while another run holds
  /// it, for what is left of the run's one bounded wait. A device, or a file system that offers no locks,
  /// goes on without one. Refusals: AccessDenied with a lock violation when
  /// the wait runs out; TooManyOpenFiles when the lock's handle is refused;
  /// another refusal of the lock as the file service maps it.
  virtual Status lock(Handle handle) = 0;
  virtual void release_locks() = 0;
  /// Whether the run's wait for locks, counted from its first `lock` and
  /// shared by every later one, has time left.
  virtual bool lock_time_left() = 0;

  // --- Named devices ------------------------------------------------
  /// Opens a device that the program names itself; the handle then takes
  /// `read`, `write` and `close`.
  virtual Answer<Handle> open_port(Port port, const SerialSettings& settings) = 0;
  /// Whether a byte waits to be read on a serial port.
  virtual bool byte_waiting(Handle handle) = 0;

  /// Asks the system for memory for a serial port's buffers.
  virtual MemoryAnswer allocate_port_buffers() = 0;
};

/// The signals that end the program, held back while a log changes.
class Signals {
 public:
  virtual ~Signals() = default;

  /// Holds back the signals that end the program, so that none falls inside
  /// an update of the log; `signal_held` tells whether one came meanwhile.
  virtual void hold_signals() = 0;
  virtual bool signal_held() = 0;
  /// Lets held signals in: one that came ends the program as it asks.
  virtual void let_signals_in() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  /// Local date and time, read at once.
  virtual Moment now() = 0;
};

/// Standard output and the keyboard.
class Console {
 public:
  virtual ~Console() = default;

  /// Writes the bytes to standard output, unbuffered, in one request, so
  /// that what other programs write to the same output never falls inside.
  virtual void console_output(std::string_view bytes) = 0;
  /// Discards the keys already typed, then waits for one key and reads it
  /// without echo; none at the end of input.
  virtual std::optional<std::uint8_t> flush_and_read_key() = 0;
  /// Writes the bytes to standard error in one request; a closed or
  /// refusing standard error takes nothing, and the run goes on.
  virtual void error_output(std::string_view bytes) { (void)bytes; }
  /// The host's own words for `host_reason` (a Status's), one line without
  /// a final period; empty where it has none.
  virtual std::string reason_text(int host_reason) {
    (void)host_reason;
    return {};
  }
};

/// The process: the system it runs on, its command tail, its start and its end.
class Process {
 public:
  virtual ~Process() = default;

  // --- The system ---------------------------------------------------
  /// The system version (major, minor; 2.10 is major 2, minor 10).
  virtual Version version() = 0;
  /// Whether floating-point arithmetic can be set up.
  virtual bool floating_point_ready() = 0;
  /// Whether the memory granted reaches the top of the program's stack.
  virtual bool memory_reaches_stack() = 0;
  /// The break-checking setting, and setting it.
  virtual bool break_checking() = 0;
  virtual void set_break_checking(bool on) = 0;
  /// Takes over the handling of device errors for the run, and gives it back.
  virtual void take_device_errors() = 0;
  virtual void give_back_device_errors() = 0;
  /// Ends the process with `status`.
  [[noreturn]] void exit(int status) {
    end_process(status);
    std::abort();  // an implementation's end never returns
  }

  // --- The command tail ---------------------------------------------
  /// The bytes that followed the program's name on its command line.
  virtual std::string raw_command_tail() = 0;
  /// The name the program was started under, without its directory.
  virtual std::string program_name() { return "tolmar"; }

 protected:
  /// Ends the process; must not return.
  virtual void end_process(int status) = 0;
};

/// Everything the program asks of its system.
class Host : public FileService, public Signals, public Clock, public Console, public Process {};

}  // namespace tolmar::host
