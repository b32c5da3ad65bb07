#pragma once
// The open handles of the POSIX host: one class for each kind of thing a
// handle reaches, each holding only its own state.
//
//   PosixHandle        what every handle does: reads and writes as asked
//   ├─ RegularFile     a disk file: a read-ahead that reads and lends
//   │  │               (read_ahead_file.h),
//   │  │               appends, cuts, flushes, a spare handle that
//   │  │               outlasts a refused close of a written file, and
//   │  │               where it lives, for the note kept beside it
//   │  └─ CreatedFile  a file this run made: its name, to flush its
//   │                  directory entry or to remove it
//   ├─ CharacterDevice a device, a FIFO, a socket: bytes as they come
//   │  ├─ Screen       the terminal written to: a CR becomes CR LF
//   │  └─ Keyboard     the terminal read raw, its settings put back at closing
//   (a serial port and a printer are plain character devices)
//
// Every system call goes through the host's table (posix/system_calls.h),
// and every errno becomes an answer through posix/errors.h.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/handle_table.h"
#include "host/host.h"
#include "host/posix/errors.h"
#include "host/read_ahead_file.h"
#include "host/screen_device.h"

namespace tolmar::host::posix {

/// Makes a system call again for as long as a signal interrupts it.
template <class SystemCall>
auto repeating(SystemCall call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

class RegularFile;

class PosixHandle {
 public:
  explicit PosixHandle(int fd) : fd_(fd) {}
  virtual ~PosixHandle() = default;
  PosixHandle(const PosixHandle&) = delete;
  PosixHandle& operator=(const PosixHandle&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  /// A disk file, or none.
  virtual RegularFile* regular_file() { return nullptr; }
  [[nodiscard]] virtual bool character_device() const = 0;

  /// One read of the system.
  virtual Answer<std::size_t> read(std::span<std::uint8_t> into);
  /// Writes every byte it can, a full disk ending the count short.
  virtual Answer<std::size_t> write(std::span<const std::uint8_t> bytes);
  virtual Answer<std::uint64_t> seek(std::int64_t offset, Origin origin);
  virtual Closed close();

 protected:
  /// The answer to `error` met by `request` on what this handle reaches.
  [[nodiscard]] Status failed(int error, Request request) const {
    return answer_for_errno(error, request, character_device());
  }
  /// Closes the descriptor; a close that a signal interrupts has let it go.
  [[nodiscard]] int close_descriptor() const;
  /// Moves the position back by `bytes`.
  Status step_back(std::size_t bytes);

  int fd_;
};

/// Where a disk file lives and whose it is, as its opening found it: what
/// the note kept beside it is named and checked by.
struct FilePlace {
  std::string directory;    ///< the host directory its name was found in; empty where unknown
  bool identified = false;  ///< the fields below are known; else they are asked of the handle
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;        ///< its owner's user id
  std::uint32_t permissions = 0;  ///< its permission bits
};

/// Puts the entries of `directory` on the disk; a directory that cannot be
/// opened, or has nothing to flush, has nothing to do.
Status sync_directory_at(const std::string& directory);

class RegularFile : public ReadAheadFile<PosixHandle> {
 public:
  /// A file of `size` bytes when it was opened, which sizes its first read.
  RegularFile(int fd, std::uint64_t size, FilePlace place) : ReadAheadFile(fd), place_(std::move(place)) {
    expect(size);
  }
  RegularFile* regular_file() override { return this; }
  [[nodiscard]] const FilePlace& place() const { return place_; }
  /// Whether the file's note is kept in the file beside it, where the run
  /// found it or left it.
  [[nodiscard]] bool note_beside() const { return note_beside_; }
  void set_note_beside(bool beside) { note_beside_ = beside; }
  [[nodiscard]] bool character_device() const override { return false; }

  Answer<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  /// Cuts the file at its position.
  Status cut();
  Answer<Appended> append(std::span<const std::uint8_t> bytes);
  Answer<std::uint64_t> seek(std::int64_t offset, Origin origin) override;
  Status sync();
  Closed close() override;

  /// Flushes the directory entry of a file this run made; removes it.
  virtual Status sync_directory() { return {}; }
  virtual Status remove_created() { return {}; }

 private:
  FilePlace place_;
  bool note_beside_ = false;
  bool written_ = false;        ///< bytes went to the file through this handle
  bool close_refused_ = false;  ///< the next close lets the handle go whatever it answers
};

class CreatedFile final : public RegularFile {
 public:
  CreatedFile(int fd, std::string path, FilePlace place)
      : RegularFile(fd, 0, std::move(place)), path_(std::move(path)) {}
  Status sync_directory() override;
  /// Removes the file where its name still leads to it; never a symbolic
  /// link or a file that has taken the name since.
  Status remove_created() override;

 private:
  std::string path_;  ///< the host path it was made at
};

class CharacterDevice : public PosixHandle {
 public:
  using PosixHandle::PosixHandle;
  [[nodiscard]] bool character_device() const override { return true; }
};

/// The terminal written to (screen_device.h).
using Screen = ScreenDevice<CharacterDevice>;

class Keyboard final : public CharacterDevice {
 public:
  Keyboard(int fd, int saved_terminal) : CharacterDevice(fd), saved_terminal_(saved_terminal) {}
  Closed close() override;

 private:
  int saved_terminal_;  ///< the settings to put back, kept by posix/terminal.cc
};

}  // namespace tolmar::host::posix
