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
#include "recorder/failure.h"
#include "textfile/path.h"

namespace tolmar {

enum class FileMode : std::uint8_t { Input, Output, Append };
enum class FileKind : std::uint8_t { DiskFile, SystemDevice, NamedDevice };

/// The longest field a byte string can hold.
inline constexpr std::size_t kMaxFieldLength = 32767;

/// One open file; what it holds is for the units of textfile/ alone
/// (textfile/open_file.h).
struct TextFile;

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

  /// Creates `path` on `channel` for `Output`, holding the lock on the new
  /// file. False, with nothing opened, where a file of that name exists
  /// already, or where another run took the lock first and wrote to it.
  /// A named device opens for `Output` as it would with `open_file`.
  bool create_file(std::string_view path, int channel);

  /// Holds the lock that lets one run at a time update the disk file open
  /// on `channel`, whatever path reaches it; nothing for a device.
  void lock(int channel);

  /// Hands the bytes written to each open disk file over in one request and
  /// puts them on the disk; a file that fails is put back as its opening
  /// found it, closed, and the failure raised.
  void commit_all();

  /// Closes every open file at once without its last transfer, putting each
  /// disk file written since its opening back as it was: a file that the
  /// opening created is removed, bytes written are cut away, and bytes
  /// written over are restored, unless the file has changed meanwhile.
  void abandon_all();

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
  /// A new file's handle; none where a file of that name exists.
  std::optional<host::Handle> create_disk_file(const std::string& shaped, FileMode mode);
  void add_disk_file(int channel, FileMode mode, std::string shaped, host::Handle handle, bool created);
  void open_named_device(TextFile& file, NamedDevice device, std::string_view options);
  void set_append_position(TextFile& file);
  void transfer(TextFile& file, bool closing);
  void commit(TextFile& file);
  [[noreturn]] void fail_commit(TextFile& file, FailureCode failure);
  /// Puts a disk file back as its opening found it; false where it could not.
  bool put_back(TextFile& file);
  void close_one(TextFile& file);
  void drop(TextFile& file);
  bool named_port_open(NamedDevice device) const;

  host::Host& host_;
  std::array<std::unique_ptr<TextFile>, kMaxChannel + 1> open_{};
  bool last_open_found_no_file_ = false;
};

}  // namespace tolmar
