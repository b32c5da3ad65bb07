#pragma once
// The host layer on Linux, a POSIX system; linux.h names what is Linux's own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/handle_table.h"
#include "host/host.h"
#include "host/posix/handles.h"
#include "host/posix/names.h"

namespace tolmar::host::posix {

/// The POSIX host; the requests on an open handle are its table's
/// (handle_table.h).
class PosixHost final : public HandleTable<PosixHandle, RegularFile> {
 public:
  PosixHost(int argc, char** argv);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  Version version() override { return Version{5, 0}; }
  bool floating_point_ready() override { return true; }
  bool memory_reaches_stack() override { return true; }
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  void take_device_errors() override;
  void give_back_device_errors() override;
  MemoryAnswer allocate_port_buffers() override { return MemoryAnswer::Granted; }

  std::string raw_command_tail() override { return command_tail_; }
  std::string program_name() override { return program_name_; }

  char current_drive() override { return 'C'; }
  std::optional<std::string> current_directory(char drive) override;

  Answer<Handle> open(const ShapedPath& path, Access access) override;
  Answer<Handle> create(const ShapedPath& path) override;
  Answer<DeviceInfo> device_info(Handle handle) override;
  Status remove_created(Handle handle) override;
  Answer<Handle> reopen(Handle handle) override;
  Answer<FileIdentity> identify(Handle handle) override;

  Status set_note(Handle handle, std::string_view note) override;
  Answer<std::optional<std::string>> read_note(Handle handle) override;
  Status remove_note(Handle handle) override;
  Status sync_note(Handle handle) override;

  Status lock(Handle handle) override;
  void release_locks() override;
  bool lock_time_left() override;

  void hold_signals() override;
  bool signal_held() override;
  void let_signals_in() override;

  Answer<Handle> open_port(Port port, const SerialSettings& settings) override;
  bool byte_waiting(Handle handle) override;

  Moment now() override;

  void console_output(std::string_view bytes) override;
  std::optional<std::uint8_t> flush_and_read_key() override;
  void error_output(std::string_view bytes) override;
  std::string reason_text(int host_reason) override;

 protected:
  void end_process(int status) override;

 private:
  /// Keeps `handle` under its descriptor.
  Answer<Handle> keep(std::unique_ptr<PosixHandle> handle);
  /// Keeps `fd`, opened at the host path `path`, as what the system says
  /// it reaches; a directory, where `directory_refused`, is closed and
  /// refused instead.
  Answer<Handle> adopt(int fd, const std::string& path, bool directory_refused = false);
  /// The note kept in the file beside `file`, where its file system keeps
  /// no attribute for it.
  Status set_note_beside(RegularFile& file, std::string_view note);
  Answer<std::optional<std::string>> read_note_beside(RegularFile& file);
  /// The shaped path found; where entries tied, `last_tie_` keeps their words.
  HostPath find(const ShapedPath& path);

  std::string command_tail_;
  std::string program_name_;
  /// Standard error was open at the start: else a file the run opens may
  /// have taken its descriptor.
  bool error_output_open_ = false;
  bool break_checking_ = false;
  bool holding_signals_ = false;  ///< the ending signals are held back
  std::vector<int> lock_fds_;
  /// How long the run waits in all for other runs to let go, in
  /// milliseconds, from its first `lock` on: the wait's end, once begun.
  std::uint64_t lock_wait_ms_;
  std::optional<std::chrono::steady_clock::time_point> lock_wait_end_;
  std::string last_tie_;  ///< the words of the last lookup whose entries tied
};

}  // namespace tolmar::host::posix
