#pragma once
// The host layer on Windows.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/handle_table.h"
#include "host/host.h"
#include "host/win32/handles.h"
#include "host/win32/names.h"

namespace tolmar::host::win32 {

/// The command tail from Windows' own command line: the arguments as
/// Windows' rules split it (CommandLineToArgvW), the program's name left
/// out, joined with one blank, in the OEM code page.
std::string command_tail_of(const wchar_t* command_line);

/// The program's name on `command_line` as it was typed, without its
/// directory, in the OEM code page.
std::string program_name_of(const wchar_t* command_line);

/// The Windows host; the requests on an open handle are its table's
/// (handle_table.h).
class Win32Host final : public HandleTable<Win32Handle, RegularFile> {
 public:
  /// A host whose command tail is that of `command_line` (the process's own
  /// unless a test gives another).
  explicit Win32Host(const wchar_t* command_line = ::GetCommandLineW());
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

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

  char current_drive() override;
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
  /// Keeps `handle` under the first free number.
  Answer<Handle> keep(std::unique_ptr<Win32Handle> handle);
  /// Keeps `handle`, opened at the host path `path` (none for a device),
  /// as what the system says it reaches.
  Answer<Handle> adopt(HANDLE handle, Request request, const std::wstring& path = {});
  /// The note kept in the file beside `file`, where its file system keeps
  /// no streams.
  Status set_note_beside(RegularFile& file, std::string_view note);
  Answer<std::optional<std::string>> read_note_beside(RegularFile& file);
  /// The shaped path found; where entries tied, `last_tie_` keeps their words.
  Win32Path find(const ShapedPath& path);
  /// The answer for a path not found, or a file not found, for `request`.
  Status missing(const Win32Path& path, DWORD error, Request request);

  std::string command_tail_;
  std::string program_name_;
  bool break_checking_ = false;
  std::vector<HANDLE> lock_handles_;
  /// How long the run waits in all for other runs to let go, in
  /// milliseconds, from its first `lock` on: the wait's end, once begun.
  std::uint64_t lock_wait_ms_;
  std::optional<std::chrono::steady_clock::time_point> lock_wait_end_;
  std::string last_tie_;  ///< the words of the last lookup whose entries tied
};

}  // namespace tolmar::host::win32
