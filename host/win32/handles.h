#pragma once
// The open handles of the Windows host: one class for each kind of thing a
// handle reaches, each holding only its own state.
//
//   Win32Handle        what every handle does: reads and writes as asked
//   ├─ RegularFile     a disk file: a read-ahead that reads and lends
//   │  │               (read_ahead_file.h),
//   │  │               appends, cuts, flushes, a spare handle that
//   │  │               outlasts a refused close of a written file, and
//   │  │               the directory it was found in, for a note beside it
//   │  └─ CreatedFile  a file this run made, which it can remove through
//   │                  its own handle
//   ├─ CharacterDevice NUL, a pipe, a printer: bytes as they come
//   │  ├─ SerialPort   COM1 and COM2: set from the option text; tells
//   │  │               whether a byte waits
//   │  ├─ Screen       the console written to: a CR becomes CR LF
//   │  └─ Keyboard     the console read raw, its mode put back at closing
//
// Every Win32 call goes through the host's table (win32/system_calls.h),
// and every error becomes an answer through win32/errors.h.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "host/handle_table.h"
#include "host/host.h"
#include "host/read_ahead_file.h"
#include "host/screen_device.h"
#include "host/win32/errors.h"

namespace tolmar::host::win32 {

class RegularFile;

/// Which file `file` has open: its volume's serial number and its file
/// index, and whether a directory still holds it (no removal pending, a
/// link left).
Answer<FileIdentity> identity_of(HANDLE file);
/// The volume and file index in `info`; `linked` as far as its links tell.
FileIdentity identity_in(const BY_HANDLE_FILE_INFORMATION& info);

/// Whether two handles reach the very same file (volume and file index);
/// false where either cannot say.
bool same_file(HANDLE one, HANDLE other);

class Win32Handle {
 public:
  explicit Win32Handle(HANDLE handle) : handle_(handle) {}
  virtual ~Win32Handle() = default;
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

  [[nodiscard]] HANDLE handle() const { return handle_; }
  /// A disk file, or none.
  virtual RegularFile* regular_file() { return nullptr; }
  [[nodiscard]] virtual bool character_device() const = 0;
  /// Whether a byte waits to be read.
  virtual bool byte_waiting() { return false; }

  /// One read of the system.
  virtual Answer<std::size_t> read(std::span<std::uint8_t> into);
  /// Writes every byte it can, a full disk ending the count short.
  virtual Answer<std::size_t> write(std::span<const std::uint8_t> bytes);
  virtual Answer<std::uint64_t> seek(std::int64_t offset, Origin origin);
  virtual Closed close();

 protected:
  /// The answer to the last error met by `request` on what this handle reaches.
  [[nodiscard]] Status failed(Request request) const {
    return answer_for_win32_error(::GetLastError(), request, character_device());
  }
  /// Moves the file pointer by `offset` from where `method` says.
  Answer<std::uint64_t> move_pointer(std::int64_t offset, DWORD method);
  /// Moves the position back by `bytes`.
  Status step_back(std::size_t bytes) { return move_pointer(-static_cast<std::int64_t>(bytes), FILE_CURRENT).status; }

  HANDLE handle_;
};

class RegularFile : public ReadAheadFile<Win32Handle> {
 public:
  /// A file found in the host directory `directory` (with its closing
  /// backslash; empty where unknown).
  explicit RegularFile(HANDLE handle, std::wstring directory = {})
      : ReadAheadFile(handle), directory_(std::move(directory)) {}
  RegularFile* regular_file() override { return this; }
  [[nodiscard]] const std::wstring& directory() const { return directory_; }
  /// Whether the file's note is kept in the file beside it, where the run
  /// found it or left it.
  [[nodiscard]] bool note_beside() const { return note_beside_; }
  void set_note_beside(bool beside) { note_beside_ = beside; }
  [[nodiscard]] bool character_device() const override { return false; }

  Answer<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  /// Cuts the file at its position.
  Status cut();
  /// One WriteFile at the end of the file, wherever that is by then.
  Answer<Appended> append(std::span<const std::uint8_t> bytes);
  Answer<std::uint64_t> seek(std::int64_t offset, Origin origin) override;
  Status sync();
  Closed close() override;

  /// Windows has no directory to flush: its file systems keep their own
  /// entries safe.
  Status sync_directory() { return {}; }
  /// Removes the file this run made.
  virtual Status remove_created() { return {}; }

 private:
  std::wstring directory_;
  bool note_beside_ = false;
  bool written_ = false;        ///< bytes went to the file through this handle
  bool close_refused_ = false;  ///< the next close lets the handle go whatever it answers
};

class CreatedFile final : public RegularFile {
 public:
  using RegularFile::RegularFile;
  /// Marks the file for deletion through its own handle (it goes when the
  /// last handle on it is closed): never another file that has taken its
  /// name, whatever became of the name meanwhile.
  Status remove_created() override;
};

class CharacterDevice : public Win32Handle {
 public:
  using Win32Handle::Win32Handle;
  [[nodiscard]] bool character_device() const override { return true; }
};

class SerialPort final : public CharacterDevice {
 public:
  using CharacterDevice::CharacterDevice;
  /// Sets the port to what the option text asks; a part left out keeps the
  /// port's own setting.
  bool apply(const SerialSettings& settings);
  bool byte_waiting() override;
};

/// The console written to (screen_device.h).
using Screen = ScreenDevice<CharacterDevice>;

class Keyboard final : public CharacterDevice {
 public:
  Keyboard(HANDLE handle, int saved_mode) : CharacterDevice(handle), saved_mode_(saved_mode) {}
  Closed close() override;

 private:
  int saved_mode_;  ///< the console mode to put back, kept by win32/console.cc
};

}  // namespace tolmar::host::win32
