#pragma once
// Sequential text files: the open-file set over channels 1 to 255, and
// opening, reading fields, the end test, writing and closing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "host/host.h"
#include "textfile/log_turn.h"
#include "textfile/path.h"

namespace tolmar {

enum class FileMode : std::uint8_t { Input, Output, Append };
enum class FileKind : std::uint8_t { DiskFile, SystemDevice, NamedDevice };

/// The longest field a byte string can hold.
inline constexpr std::size_t kMaxFieldLength = 32767;

/// Whether `bytes`, read as a disk file whose fields are counted, hold
/// only fields that a byte string can hold: no count of them fails with 5
/// "Illegal function call".
bool fields_fit(std::string_view bytes);

/// One open file; what it holds is for the units of textfile/ alone
/// (textfile/open_file.h).
struct TextFile;

/// The open-file set and the operations on it. Failures are raised with
/// `raise_failure`; the operation goes no further.
///
/// Two failures recur below. "A device error's failure" is the one that
/// failures/failure.h's table gives an error that a device or a disk
/// reported: 24 "Device timeout", 25 "Device fault", 27 "Out of paper",
/// 57 "Device I/O error", 68 "Device unavailable", 70 "Permission denied",
/// 71 "Disk not ready" or 72 "Disk-media error". "Access denied" is 70
/// "Permission denied" for a sharing or lock violation, else 75 "Path/File
/// access error".
class TextFiles {
 public:
  static constexpr int kMaxChannel = 255;

  /// An empty set, over `host`'s file service, with the signals that a
  /// turn at a shared log holds back and the console that "CONS:" writes to.
  TextFiles(host::FileService& host, host::Signals& signals, host::Console& console);
  /// The same over one host that is all three.
  explicit TextFiles(host::Host& host) : TextFiles(host, host, host) {}
  /// Forgets the files still open without a request to the host:
  /// `close_all` or `abandon_all` lets them go.
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  /// Opens `path` on `channel` in `mode`. A path that begins with a device's
  /// name and a colon ("KYBD:", "COM1:" and the like) opens that device; any
  /// other is shaped and opens a disk file or a system device, which
  /// `Output` and `Append` create where it is missing. `Output` empties a
  /// disk file when its bytes go down; `Append` writes from the first
  /// Ctrl-Z among its last 128 bytes while the file is as it was, else at
  /// its end.
  /// Failures:
  /// - 52 "Bad file name or number": an empty path; a channel outside 1 to 255.
  /// - 64 "Bad file name": a path that cannot be shaped; a printer's or a
  ///   serial port's options that do not read.
  /// - 68 "Device unavailable": a drive without a current directory; "PIPE:";
  ///   a named device that would not open.
  /// - 55 "File already open": a channel in use; a serial port open already;
  ///   for `Output` and `Append`, a file of the same path open already.
  /// - 54 "Bad file mode": a named device that does not take `mode`.
  /// - 7 "Out of memory", "DOS memory-arena error", "Far heap corrupt": the
  ///   answers to a serial port's buffers; 7 also where the file gets no memory.
  /// - 53 "File not found": for `Input`, a file that is not there (then
  ///   `last_open_found_no_file` is true) or refused otherwise; a new file
  ///   whose creation found no such file.
  /// - 76 "Path not found": a directory on the path that is not there.
  /// - 70 "Permission denied" or 75 "Path/File access error": access denied,
  ///   opening a file or reading an `Append` file's last bytes.
  /// - 75 "Path/File access error": for `Append`, a file that takes writing
  ///   alone, or refused otherwise, opening, creating or reading its last
  ///   bytes; a new file refused with access denied.
  /// - 67 "Too many files": for `Output`, refused otherwise; a new file for
  ///   which no directory entry can be made.
  /// - 57 "Device I/O error": a system device that will not take raw transfer.
  /// - A device error's failure, from any of the requests.
  void open_file(std::string_view path, int channel, FileMode mode);

  /// Takes the next field and gives its value: a quoted field's bytes
  /// between its quotes, an unquoted one's up to a comma or a line end,
  /// without the blanks about it.
  /// Failures:
  /// - 52 "Bad file name or number": no file open on `channel`.
  /// - 62 "Input past end of file": a file not open for `Input`; no field left.
  /// - 5 "Illegal function call": a field longer than `kMaxFieldLength`.
  /// - 14 "Out of string space": no memory for the value.
  /// - A refused read: a device error's failure; else 57 "Device I/O error"
  ///   on a device, and access denied or 75 "Path/File access error" on a disk.
  std::string read_field(int channel);

  /// Takes the next field as `read_field` does, failures included but for
  /// 14, without keeping its value.
  void skip_field(int channel);

  /// Whether no byte is left to read: for a file open for `Input`, whether
  /// the next read finds none (a disk file ends at a Ctrl-Z); for a serial
  /// port, whether no byte waits.
  /// Failures:
  /// - 52 "Bad file name or number": no file open on `channel`.
  /// - 54 "Bad file mode": "CONS:"; a disk file or a system device not open
  ///   for `Input`.
  /// - 5 "Illegal function call": "KYBD:", "SCRN:" and the printers.
  /// - A refused read, as with `read_field`.
  bool at_end(int channel);

  /// Skips fields while the end test is false, as a loop of `at_end` and
  /// `skip_field` would, failures included; gives how many it skipped.
  std::uint64_t skip_fields_to_end(int channel);

  /// Writes `bytes`: a disk file holds them until they are handed over; a
  /// system device takes them a byte at a time, Ctrl-Z left out; "CONS:"
  /// writes them to the console, 0xFF left out; another named device takes
  /// them in one request.
  /// Failures:
  /// - 52 "Bad file name or number": no file open on `channel`.
  /// - 54 "Bad file mode": a file open for `Input`.
  /// - 7 "Out of memory": no room to hold a disk file's bytes.
  /// - A device's refused write: a device error's failure, else 57 "Device
  ///   I/O error".
  /// - 57 "Device I/O error": a device that took fewer bytes; a system
  ///   device that took none is closed first.
  void write_text(int channel, std::string_view bytes);

  /// Ends a line: CR alone on the screen and the serial ports, else CR LF;
  /// failures as with `write_text`.
  void write_line_end(int channel);

  /// Closes every open file in the order of the channels, handing a disk
  /// file's bytes over first as `commit_all` does. At a failure the files on
  /// later channels stay open.
  /// Failures:
  /// - Those of `commit_all`, for the file whose bytes fail to go down.
  /// - A refused close: a device error's failure; else 61 "Disk full" for a
  ///   full disk, or access denied or 75 "Path/File access error". A disk
  ///   file written to is put back first, as `commit_all` does.
  void close_all();

  /// The turn at the log that this run shares with others.
  LogTurn& turn() { return turn_; }

  /// Whether the last failed opening failed because the file service found
  /// no such file.
  [[nodiscard]] bool last_open_found_no_file() const { return last_open_found_no_file_; }

  /// Creates `path` on `channel` for `Output`, holding the lock on the new
  /// file. False, with nothing opened, where a file of that name exists
  /// already, or where another run took the lock first and wrote to it.
  /// A named device opens for `Output` as it would with `open_file`.
  /// Failures:
  /// - 52, 64, 68 and 55 as with `open_file` for `Output`.
  /// - A refused creation, as with `open_file` for `Output`: 76 "Path not
  ///   found", 75 "Path/File access error", 67 "Too many files", 53 "File
  ///   not found", or a device error's failure.
  /// - 7 "Out of memory" and 57 "Device I/O error" as with `open_file`.
  /// - A refused lock, as with `lock`: where the wait ran out, the new file
  ///   is closed and left as it is, for another run holds it by then; else
  ///   it is removed.
  /// - Where the new file's size cannot be told once locked: 61 "Disk full",
  ///   access denied, 75 "Path/File access error" or a device error's
  ///   failure; the file is closed and left as it is.
  /// A name that is a symbolic link leading nowhere is refused as access
  /// denied (75): a creation never follows a link.
  bool create_file(std::string_view path, int channel);

  /// Holds the lock that lets one run at a time update the disk file open
  /// on `channel`, whatever path reaches it; nothing for a device, or where
  /// the file system offers no locks. Waits a bounded time for another run
  /// to let go. False, with the lock let go, where no directory holds the
  /// file any more once the lock is held (its creator failed and removed
  /// it, or a rotation deleted it): it is no log to count.
  /// Failures:
  /// - 52 "Bad file name or number": no file open on `channel`.
  /// - 70 "Permission denied": the wait ran out.
  /// - 67 "Too many files": no handle could be had for the lock.
  /// - Any other refusal of the lock, or of the file's identity, as a
  ///   refused `Input` opening.
  bool lock(int channel);

  /// Opens `path` on `channel` for `Append` as `open_file` does, failures
  /// included, where it leads to the very file that the run locked and
  /// counted, still linked. False, with nothing opened and nothing created,
  /// where it leads to no file or to another; also raises a refusal of the
  /// file's identity as a refused `Append` opening.
  bool open_counted_for_append(std::string_view path, int channel);

  /// Settles the roll-back note that a run which died while its record went
  /// down left on the disk file open for `Input` on `channel`, if it left
  /// one: a record that went down whole stays; a torn one is cut away and
  /// what it overwrote is put back, through a second handle on the file;
  /// anything else is left as it is. The note is then taken away. The file
  /// is read from its start afterwards. Nothing for a device.
  /// Failures, each with the file and its note left as they are:
  /// - 52 "Bad file name or number": no file open on `channel`.
  /// - A refused request for the note, or a refused seek or read of the
  ///   file, as with `read_field`.
  /// - A torn record that cannot be put back: 61 "Disk full", access
  ///   denied, 75 "Path/File access error" or a device error's failure.
  void settle_note(int channel);

  /// Hands the bytes written to each open disk file over in one request and
  /// puts them on the disk; a file that fails is put back as its opening
  /// found it, closed, and the failure raised, and the files on later
  /// channels keep their bytes held.
  /// Failures:
  /// - 61 "Disk full": a full disk; a write that took fewer bytes.
  /// - A refused write, cut, seek or flush: access denied or 75 "Path/File
  ///   access error", or a device error's failure.
  void commit_all();

  /// Closes every open file at once without its last transfer, putting each
  /// disk file written since its opening back as it was: a file that the
  /// opening created is removed, bytes written are cut away, and bytes
  /// written over are restored, unless the file has changed meanwhile.
  /// Raises no failure.
  void abandon_all();

 private:
  // The set's channels and opening: text_file_open.cc.
  /// The file open on `channel`; 52 where none is.
  TextFile& open_channel(int channel);
  /// Raises 52 for a channel outside 1 to 255, 55 for one in use.
  void check_free_channel(int channel) const;
  /// Raises 55 where a disk file or a system device of the path is open.
  void check_path_not_open(const std::string& shaped) const;
  /// The shaped path of the disk file or system device that `path` names,
  /// checked as `open_file` checks one to write in `mode`; none where it
  /// names a device, which is then open on `channel`.
  std::optional<host::ShapedPath> disk_path_to_write(std::string_view path, int channel, FileMode mode);
  /// The handle of a disk file opened in `mode`; where it is missing, a new
  /// file's (`created`) where `may_create`, else none.
  std::optional<host::Handle> open_disk_file(const host::ShapedPath& shaped, FileMode mode, bool may_create,
                                             bool& created);
  /// A new file's handle; none where a file of that name exists.
  std::optional<host::Handle> create_disk_file(const host::ShapedPath& shaped, FileMode mode);
  void add_disk_file(int channel, FileMode mode, std::string shaped, host::Handle handle, bool created);
  void open_named_device(TextFile& file, NamedDevice device, std::string_view options);
  void set_append_position(TextFile& file);
  /// Closes a file whose `Append` position could not be found, and raises
  /// the failure of the refused request.
  [[noreturn]] void give_up_append_search(TextFile& file, const host::Status& status);
  bool named_port_open(NamedDevice device) const;

  // Reading: text_file_read.cc.
  TextFile& readable(int channel);
  /// Makes sure a byte is held, reading when the buffer is used up; false
  /// at the end. A disk file's buffer is cut at a Ctrl-Z unless `cut` is false.
  bool fill(TextFile& file, bool cut = true);
  void cut_at_ctrl_z(TextFile& file);
  /// Takes one field into `sink`; true when it was quoted.
  template <class Sink>
  bool take_field(TextFile& file, Sink& sink);
  void take_line_end_after_cr(TextFile& file);
  template <class Sink>
  void take_quoted(TextFile& file, Sink& sink);
  template <class Sink>
  void take_unquoted(TextFile& file, Sink& sink);

  // Writing, handing over and closing: text_file_write.cc.
  void transfer(TextFile& file, bool closing);
  void commit(TextFile& file);
  /// Puts the file back and raises `failure`, for the host's `refusal`.
  [[noreturn]] void fail_commit(TextFile& file, FailureCode failure, const host::Status& refusal = {});
  void close_one(TextFile& file);
  void drop(TextFile& file);

  // Putting a file back: text_file_write.cc, through each disk file's
  // `FileUndo`.
  /// Puts the file back where it can and closes it without its last transfer.
  void abandon(TextFile& file);

  host::FileService& host_;
  host::Console& console_;
  LogTurn turn_;
  std::array<std::unique_ptr<TextFile>, kMaxChannel + 1> open_;  ///< each empty until opened
  bool last_open_found_no_file_ = false;
};

}  // namespace tolmar
