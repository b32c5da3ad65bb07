#pragma once
// One open file of the open-file set: what the units of textfile/ that
// open, read, write, close and put back files share. Not for use outside
// this folder; the interface is textfile/text_file.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/file_undo.h"
#include "textfile/path.h"
#include "textfile/text_file.h"

namespace tolmar {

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

  // Writing a disk file: every byte written since the opening, held until
  // the file is closed and then handed over in one request.
  std::string pending;
  bool dirty = false;  ///< bytes or a cut wait to go down

  // What the opening found of an `Append` file's end, where its bytes go.
  std::uint64_t size_at_open = 0;
  std::optional<std::uint64_t> ctrl_z_at;  ///< where an `Append` file's Ctrl-Z lay
  std::string bytes_from_ctrl_z;           ///< the bytes from there to the end

  /// A disk file's: what puts it back as its opening found it, and its note.
  std::optional<FileUndo> undo;

  /// A disk file open for `Output` or `Append`: its bytes are held, handed
  /// over, and put back where that fails.
  [[nodiscard]] bool disk_output() const { return kind == FileKind::DiskFile && mode != FileMode::Input; }
};

/// The bytes of `text` as the host takes them.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tolmar
