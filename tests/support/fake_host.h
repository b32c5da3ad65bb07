#pragma once
// An in-memory host for tests: files, devices, a clock, a console and a
// keyboard, with faults as plain data and a log of the calls made.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace tolmar::testing {

/// Thrown by the fake's exit, so that a test sees how the program ended.
struct FakeExit {
  int status;
};

/// The requests a fault can be set on.
enum class Call : std::uint8_t {
  Open,
  Create,
  Close,
  Read,
  Write,
  Cut,
  Append,
  Seek,
  DeviceInfo,
  SetRaw,
  Sync,
  SyncDirectory,
  Remove,
  OpenPort,
  Lock,
  Reopen,
  SetNote,
  ReadNote,
  RemoveNote,
  SyncNote,
  Identify
};

/// Thrown when held signals are let in and one came meanwhile: the program
/// ends as the signal asks.
struct FakeSignalEnd {
  int signal_number;
};

/// The occurrence of a fault that stands for every request of its kind.
inline constexpr int kEveryCall = 0;

/// A fault: the `occurrence`-th request of `call`, counted over every path
/// (from 1; `kEveryCall` for every one), is answered with `status` when its
/// path holds `path`, or, for a write with `short_count`, takes only that
/// many bytes.
struct Fault {
  Call call = Call::Open;
  int occurrence = 0;
  std::string path;
  host::Status status;
  host::ExtendedError extended = host::ExtendedError::None;
  std::optional<std::size_t> short_count;
};

struct FakeFile {
  std::string bytes;
  std::uint64_t identity = 0;       ///< which file, as an inode would tell
  bool device = false;              ///< a character device: reads take `bytes` from the front
  bool console = false;             ///< the console, as the device information reports it
  std::optional<std::string> note;  ///< the roll-back note kept with the file
  bool unflushed = false;           ///< bytes changed since the last flush
};

/// A key press: typed before the program asked for a key, or after.
struct Key {
  std::uint8_t byte;
  bool typed_early = false;
};

class FakeHost final : public host::Host {
 public:
  FakeHost();

  // --- Set-up --------------------------------------------------------
  /// Puts a file at a path such as "C:\\WORK\\LOG.TXT", its names kept as
  /// given, as a host keeps them; its directories come into being. A file
  /// there already takes the new bytes, without a note, and stays the same
  /// file. Inspection may name a file in another case.
  void add_file(const std::string& path, std::string bytes);
  /// The roll-back note on a file, or none; and setting one.
  [[nodiscard]] std::optional<std::string> note_of(const std::string& path) const;
  void set_note_of(const std::string& path, std::optional<std::string> note);
  void add_device(const std::string& path, std::string input = {}, bool console = false);
  /// Adds bytes at the end of a file, as a writer that takes no lock would.
  void append_to_file(const std::string& path, const std::string& bytes);
  /// Removes a file's name, as another program would; handles open on it
  /// keep it.
  void remove_file(const std::string& path);
  void add_directory(const std::string& path);
  /// The bytes of a file, or none.
  [[nodiscard]] std::optional<std::string> file(const std::string& path) const;
  /// The files there are, by the names they compare by.
  [[nodiscard]] std::vector<std::string> file_names() const;

  host::Version version_value{5, 0};
  bool floating_point = true;
  bool memory = true;
  bool standard_input_console = false;
  bool standard_output_console = false;
  bool break_setting = true;
  host::MemoryAnswer port_memory = host::MemoryAnswer::Granted;
  std::string command_tail;
  std::string program = "tolmar";  ///< the name the program was started under
  char drive = 'C';
  std::map<char, std::string> current_directories{{'C', "WORK"}};
  int current_directory_refused_at = 0;  ///< the request (from 1) that finds none
  host::Date today{1994, 3, 7};
  host::Time time_of_day{14, 5, 9, 21};
  /// Readings of a clock that moves on: each reading takes the first; once
  /// none is left, `today` and `time_of_day` are read.
  std::deque<host::Moment> clock_readings;
  std::deque<Key> keys;
  std::vector<Fault> faults;
  /// A signal that comes while signals are held, at the request of this
  /// number in `calls` (counting from 1), or at once when 0.
  std::optional<int> signal_number;
  std::size_t signal_at_call = 0;
  /// A file that another program puts at a path when the program asks to
  /// create it, before the creation: the creation then finds it there.
  std::map<std::string, std::string> appears_on_create;
  /// The most bytes of a file that one `lend` gives (faults of `Call::Read`
  /// apply to it too); 0: files cannot be lent, and counting reads them 512
  /// bytes at a time.
  std::size_t lend_size = 65'536;
  /// What another program does just as a request begins, once it is logged
  /// in `calls` (its line is given): write to a file, remove or replace it.
  std::function<void(FakeHost&, const std::string& call)> before_request;
  /// How many more turns the run's one wait for locks allows.
  int lock_turns_left = 8;

  // --- What the program did ------------------------------------------
  std::string output;                       ///< bytes written to standard output
  std::vector<std::string> console_writes;  ///< the same, one entry a request
  std::size_t calls_before_output = 0;      ///< how many requests came before its first byte
  std::string error_output_text;            ///< bytes written to standard error
  std::vector<std::string> error_writes;    ///< the same, one entry a request
  /// For each entry of `error_writes`, how many of `console_writes` came before it.
  std::vector<std::size_t> console_writes_before_error;
  std::vector<std::string> calls;  ///< one line a request
  std::map<host::Port, std::string> port_output;
  std::map<host::Port, std::string> port_input;
  std::set<host::Port> missing_ports;  ///< ports that cannot be had
  std::optional<host::SerialSettings> serial_settings;
  bool device_errors_taken = false;
  bool signals_held = false;
  std::set<std::string> locked;     ///< keys of the files locked now
  int notes_removed_unflushed = 0;  ///< notes taken away from a file whose changes were not flushed
  int open_handles() const { return static_cast<int>(handles_.size()); }

  // --- Host ----------------------------------------------------------
  host::Version version() override;
  bool floating_point_ready() override { return floating_point; }
  bool memory_reaches_stack() override { return memory; }
  bool break_checking() override { return break_setting; }
  void set_break_checking(bool on) override;
  void take_device_errors() override;
  void give_back_device_errors() override;
  host::MemoryAnswer allocate_port_buffers() override { return port_memory; }
  std::string raw_command_tail() override { return command_tail; }
  std::string program_name() override { return program; }
  char current_drive() override { return drive; }
  std::optional<std::string> current_directory(char drive_letter) override;
  host::Answer<host::Handle> open(const host::ShapedPath& path, host::Access access) override;
  host::Answer<host::Handle> create(const host::ShapedPath& path) override;
  host::Status close(host::Handle handle) override;
  host::Answer<std::size_t> read(host::Handle handle, std::span<std::uint8_t> into) override;
  bool can_lend(host::Handle handle) override;
  host::Answer<std::span<std::uint8_t>> lend(host::Handle handle, std::size_t at_most) override;
  host::Answer<std::size_t> write(host::Handle handle, std::span<const std::uint8_t> bytes) override;
  host::Status cut(host::Handle handle) override;
  host::Answer<host::Appended> append(host::Handle handle, std::span<const std::uint8_t> bytes) override;
  host::Answer<std::uint64_t> seek(host::Handle handle, std::int64_t offset, host::Origin origin) override;
  host::Answer<host::DeviceInfo> device_info(host::Handle handle) override;
  host::Status set_raw(host::Handle handle) override;
  host::Status sync(host::Handle handle) override;
  host::Status sync_directory(host::Handle handle) override;
  host::Status remove_created(host::Handle handle) override;
  host::Answer<host::Handle> reopen(host::Handle handle) override;
  host::Answer<host::FileIdentity> identify(host::Handle handle) override;
  host::Status set_note(host::Handle handle, std::string_view note) override;
  host::Answer<std::optional<std::string>> read_note(host::Handle handle) override;
  host::Status remove_note(host::Handle handle) override;
  host::Status sync_note(host::Handle handle) override;
  host::Status lock(host::Handle handle) override;
  void release_locks() override;
  bool lock_time_left() override;
  void hold_signals() override;
  bool signal_held() override;
  void let_signals_in() override;
  host::Answer<host::Handle> open_port(host::Port port, const host::SerialSettings& settings) override;
  bool byte_waiting(host::Handle handle) override;
  host::Moment now() override;
  void console_output(std::string_view bytes) override;
  std::optional<std::uint8_t> flush_and_read_key() override;
  void error_output(std::string_view bytes) override;
  /// "fake reason N", or the words of the last lookup whose entries tied.
  std::string reason_text(int host_reason) override {
    return host_reason == host::kTiedEntries ? last_tie_ : "fake reason " + std::to_string(host_reason);
  }

 protected:
  void end_process(int status) override;

 private:
  struct OpenHandle {
    std::string key;  ///< the file's key, empty for a port
    std::optional<host::Port> port;
    std::size_t position = 0;
    bool created = false;
    bool written = false;
    bool close_refused = false;
    std::uint64_t identity = 0;  ///< which file, as an inode would tell
  };

  /// Where a shaped path leads, found as a host finds it.
  struct Lookup {
    enum class Kind : std::uint8_t { Found, FileMissing, PathMissing };
    Kind kind = Kind::PathMissing;
    std::string key;  ///< the entry found, or the file a creation makes
    std::string tie;  ///< words that name the entries that tied, if any did
  };

  /// Logs a request; a signal set to come at it comes.
  void note(std::string call);
  /// A path as the key of a file or a directory: its names as they are.
  static std::string key_of(const std::string& path);
  /// The key of the file a test names: its own, else the one file of an
  /// equal name in another case.
  [[nodiscard]] std::string set_up_key(const std::string& path) const;
  /// The names in a directory.
  [[nodiscard]] std::vector<std::string> entries_of(const std::string& directory) const;
  Lookup look_up(const host::ShapedPath& path);
  static host::Status missing(const Lookup& lookup);
  static std::string directory_of(const std::string& key);
  /// The fault set for this request, if any; counts the request.
  const Fault* fault_for(Call call, const std::string& path);
  host::Status fail(const Fault& fault);
  OpenHandle* handle(host::Handle number);
  /// The file a handle has open, by its name or, once removed, by itself.
  FakeFile& file_of(const OpenHandle& open);
  /// A request on an open handle that does nothing here but can be refused;
  /// logged as `verb` and the file's key.
  host::Status request_on(host::Handle number, Call call, const std::string& verb);

  host::Answer<std::size_t> put(OpenHandle& open, std::span<const std::uint8_t> bytes, std::size_t count);

  std::map<std::string, FakeFile> files_;
  std::map<std::uint64_t, FakeFile> removed_;  ///< files removed while open, by identity
  std::set<std::string> directories_;
  std::map<host::Handle, OpenHandle> handles_;
  std::map<Call, int> call_counts_;
  std::vector<std::uint8_t> lent_;  ///< the bytes last lent, and padding
  host::Handle next_handle_ = 5;
  std::uint64_t next_identity_ = 1;
  bool signal_came_ = false;
  int current_directory_requests_ = 0;
  std::string last_tie_;
};

}  // namespace tolmar::testing
