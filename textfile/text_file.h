#pragma once
// Sequential text files: the open-file set over channels 1 to 255, and
// opening, reading fields, the end test, writing and closing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/path.h"

namespace tolmar {

enum class FileMode : std::uint8_t { Input, Output, Append };
enum class FileKind : std::uint8_t { DiskFile, SystemDevice, NamedDevice };

/// The longest field a byte string can hold.
inline constexpr std::size_t kMaxFieldLength = 32767;

/// One open file.
struct TextFile {
  static constexpr std::size_t kDiskBuffer = 512;
  static constexpr std::size_t kDeviceBuffer = 1;

  int channel = 0;
  FileMode mode = FileMode::Input;
  FileKind kind = FileKind::DiskFile;
  std::string shaped_path;  ///< for a named device, the path as opened
  host::Handle handle = -1;
  std::optional<NamedDevice> device;

  // The transfer buffer: `count` bytes held, `next` the next one to take;
  // a NUL follows the bytes held, and padding follows that for the scans.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::size_t count = 0;
  std::size_t next = 0;

  bool more_data = true;
  bool cut_pending = false;
  bool end_after_buffer = false;  ///< the buffer holds the last bytes before a Ctrl-Z

  // What the opening found, so that the file can be put back as it was.
  bool created = false;
  std::uint64_t size_at_open = 0;
  std::uint64_t write_position = 0;
  std::string bytes_after_write_position;
};

/// What it takes to put a disk file back as it was when it was opened for
/// writing: removed when the opening created it, else cut back to its old
/// size with the bytes that writing went over restored.
struct FileUndo {
  std::string shaped_path;
  bool created = false;
  std::uint64_t size = 0;
  std::uint64_t write_position = 0;
  std::string overwritten;
};

/// The open-file set and the operations on it. Failures are raised with
/// `raise_failure`; the operation goes no further.
class TextFiles {
 public:
  static constexpr int kMaxChannel = 255;

  explicit TextFiles(host::Host& host);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  void open_file(std::string_view path, int channel, FileMode mode);
  /// The value of the next field.
  std::string read_field(int channel);
  /// Takes the next field as `read_field` does, failures included, without
  /// keeping its value.
  void skip_field(int channel);
  bool at_end(int channel);
  /// Skips fields while the end test is false, as a loop of `at_end` and
  /// `skip_field` would, failures included; gives how many it skipped.
  std::uint64_t skip_fields_to_end(int channel);
  void write_text(int channel, std::string_view bytes);
  /// Ends a line: CR alone on the screen and the serial ports, else CR LF.
  void write_line_end(int channel);
  void close_all();

  /// Whether the last failed opening failed because the file service found
  /// no such file.
  [[nodiscard]] bool last_open_found_no_file() const { return last_open_found_no_file_; }

  /// How to put back the disk file open for writing on `channel`; none for
  /// a device or a file whose old contents are gone.
  [[nodiscard]] std::optional<FileUndo> undo_record(int channel) const;
  /// Puts a file back as `undo` says. Open files are not touched.
  void undo(const FileUndo& undo);
  /// Closes every open file at once, dropping the bytes still buffered.
  void release_all();

  /// Takes the lock that lets one run at a time update the file at `path`
  /// (nothing for a device or a path that cannot be shaped).
  void lock_for_update(std::string_view path);

 private:
  TextFile& open_channel(int channel);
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

  host::Handle open_disk_file(const std::string& shaped, FileMode mode, bool& created);
  host::Handle create_and_reopen(const std::string& shaped, FileMode mode);
  void open_named_device(TextFile& file, NamedDevice device, std::string_view options);
  void set_append_position(TextFile& file);
  void transfer(TextFile& file, bool closing);
  void close_one(TextFile& file);
  void drop(TextFile& file);
  bool named_port_open(NamedDevice device) const;

  host::Host& host_;
  std::array<std::unique_ptr<TextFile>, kMaxChannel + 1> open_{};
  bool last_open_found_no_file_ = false;
};

}  // namespace tolmar
