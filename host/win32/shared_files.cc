// The Windows host's turns on a shared file (the lock and its bounded wait)
// and the roll-back note kept with a file: in an alternate data stream of
// the file, else in a file beside it.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <string_view>

#include "host/win32/host.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// The stream of a file that holds its roll-back note, named relative to
/// the file's own handle: LOG.TXT:tolmar.pending.
constexpr wchar_t kNoteStream[] = L":tolmar.pending";

/// The longest note read back; a longer one is not the program's.
constexpr DWORD kNoteRoom = 4096;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// What NtCreateFile answers for a stream that is not there.
constexpr NTSTATUS kNoSuchStream = static_cast<NTSTATUS>(0xC0000034);  // STATUS_OBJECT_NAME_NOT_FOUND

/// The one byte locked for a turn: far beyond any data, so that the lock
/// keeps no reader or writer from the file's bytes (Windows' locks are
/// mandatory for the bytes they cover).
constexpr std::uint64_t kLockOffset = (std::uint64_t{1} << 63) - 2;

OVERLAPPED lock_place() {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
  place.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return place;
}

/// The waits between two tries of a lock that another run holds.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{10};

/// A file system that offers no locks answers one of these.
bool no_locks_here(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER;
}

/// A file system that says it keeps streams and yet takes none for this
/// file answers one of these: the note goes beside the file.
bool no_stream_here(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_NAME;
}

Status note_refused(DWORD error) { return answer_for_win32_error(error, Request::Note, false); }

/// Whether the volume of `file` keeps named streams.
Answer<bool> keeps_streams(HANDLE file) {
  DWORD flags = 0;
  if (win32_calls().GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0) {
    return {false, note_refused(::GetLastError())};
  }
  return {(flags & FILE_NAMED_STREAMS) != 0, {}};
}

/// A handle on a note; else none there, or the GetLastError code of the
/// refusal.
struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool none = false;
  DWORD error = NO_ERROR;
};

/// Opens the note's stream of the file open on `file`. The stream is named
/// relative to the file's handle, never by the file's name, so it is this
/// very file's whatever became of its name.
Opened open_stream(HANDLE file, ACCESS_MASK access, ULONG disposition) {
  UNICODE_STRING name{};
  name.Buffer = const_cast<PWSTR>(kNoteStream);
  name.Length = static_cast<USHORT>((std::size(kNoteStream) - 1) * sizeof(wchar_t));
  name.MaximumLength = static_cast<USHORT>(std::size(kNoteStream) * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, file, nullptr);
  IO_STATUS_BLOCK io{};
  Opened stream;
  const NTSTATUS status = win32_calls().NtCreateFile(
      &stream.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
      FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status >= 0) return stream;
  stream.handle = INVALID_HANDLE_VALUE;
  if (status == kNoSuchStream) {
    stream.none = true;
  } else {
    stream.error = win32_calls().RtlNtStatusToDosError(status);
  }
  return stream;
}

/// Writes the whole note to `handle`; the GetLastError code of a refusal.
DWORD write_note(HANDLE handle, std::string_view note) {
  std::size_t put = 0;
  while (put < note.size()) {
    DWORD wrote = 0;
    const auto size = static_cast<DWORD>(note.size() - put);
    if (win32_calls().WriteFile(handle, note.data() + put, size, &wrote, nullptr) == 0) return ::GetLastError();
    if (wrote == 0) return ERROR_DISK_FULL;
    put += wrote;
  }
  return NO_ERROR;
}

/// Reads what a note holds, at most `kNoteRoom` bytes; a longer one reads
/// as one that the program cannot use.
Answer<std::optional<std::string>> read_note_from(HANDLE handle) {
  std::string note(kNoteRoom + 1, '\0');
  std::size_t got = 0;
  while (got < note.size()) {
    DWORD read = 0;
    if (win32_calls().ReadFile(handle, note.data() + got, static_cast<DWORD>(note.size() - got), &read, nullptr) == 0) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return {std::nullopt, note_refused(error)};
    }
    if (read == 0) break;
    got += read;
  }
  if (got > kNoteRoom) return {std::string("?"), {}};
  note.resize(got);
  return {std::move(note), {}};
}

/// Marks the file open on `handle` for removal; the GetLastError code of a
/// refusal.
DWORD remove_through(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return win32_calls().SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0
             ? NO_ERROR
             : ::GetLastError();
}

/// The file beside a log that holds its note, named by the log's volume
/// and file index, which no shaped path can name; none where the directory
/// is unknown, a refusal where the file cannot be told.
Answer<std::optional<std::wstring>> beside_path(const RegularFile& file) {
  if (file.directory().empty()) return {std::nullopt, {}};
  BY_HANDLE_FILE_INFORMATION info{};
  if (win32_calls().GetFileInformationByHandle(file.handle(), &info) == 0) {
    return {std::nullopt, note_refused(::GetLastError())};
  }
  const FileIdentity identity = identity_in(info);
  return {
      file.directory() + L".tolmar-note." + std::to_wstring(identity.volume) + L'.' + std::to_wstring(identity.index),
      {}};
}

/// Opens the note file at `path` with `access`, never through a reparse
/// point; none, and closed again, where it is no regular file.
Opened open_beside(const std::wstring& path, DWORD access) {
  Opened opened;
  opened.handle =
      win32_calls().CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened.handle == INVALID_HANDLE_VALUE) {
    opened.error = ::GetLastError();
    // A directory on the way that has gone holds no note either.
    opened.none = opened.error == ERROR_FILE_NOT_FOUND || opened.error == ERROR_PATH_NOT_FOUND;
    return opened;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (win32_calls().GetFileInformationByHandle(opened.handle, &info) == 0) {
    opened.error = ::GetLastError();
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    // A directory or a link in the note's place is none of the program's.
    opened.none = true;
  } else {
    return opened;
  }
  win32_calls().CloseHandle(opened.handle);
  opened.handle = INVALID_HANDLE_VALUE;
  return opened;
}

}  // namespace

Status Win32Host::set_note(Handle handle, std::string_view note) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (!file->note_beside()) {
    const Answer<bool> streams = keeps_streams(file->handle());
    if (!streams.ok()) return streams.status;
    if (streams.value) {
      // In place of any other note: the stream is cut as it is opened.
      const Opened stream = open_stream(file->handle(), FILE_GENERIC_WRITE, FILE_OVERWRITE_IF);
      if (stream.handle != INVALID_HANDLE_VALUE) {
        const DWORD error = write_note(stream.handle, note);
        win32_calls().CloseHandle(stream.handle);
        return error == NO_ERROR ? Status{} : note_refused(error);
      }
      if (!no_stream_here(stream.error)) return note_refused(stream.none ? ERROR_FILE_NOT_FOUND : stream.error);
    }
  }
  return set_note_beside(*file, note);
}

Status Win32Host::set_note_beside(RegularFile& file, std::string_view note) {
  const Answer<std::optional<std::wstring>> path = beside_path(file);
  if (!path.ok()) return path.status;
  if (!path.value) return note_refused(ERROR_NOT_SUPPORTED);
  // In place of this run's own note; one that anybody else left is never
  // opened: the creation is exclusive and follows no reparse point.
  if (file.note_beside()) {
    const Opened own = open_beside(*path.value, DELETE);
    if (own.handle != INVALID_HANDLE_VALUE) {
      const DWORD error = remove_through(own.handle);
      win32_calls().CloseHandle(own.handle);
      if (error != NO_ERROR) return note_refused(error);
    } else if (!own.none) {
      return note_refused(own.error);
    }
  }
  file.set_note_beside(false);
  const HANDLE written =
      win32_calls().CreateFileW(path.value->c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (written == INVALID_HANDLE_VALUE) return note_refused(::GetLastError());
  DWORD error = write_note(written, note);
  // On the disk before the record that it describes.
  if (error == NO_ERROR && win32_calls().FlushFileBuffers(written) == 0) error = ::GetLastError();
  if (error != NO_ERROR) remove_through(written);
  if (win32_calls().CloseHandle(written) == 0 && error == NO_ERROR) error = ::GetLastError();
  if (error != NO_ERROR) return note_refused(error);
  file.set_note_beside(true);
  return {};
}

Answer<std::optional<std::string>> Win32Host::read_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return {std::nullopt, refused(DosError::InvalidHandle)};
  if (!file->note_beside()) {
    // A volume that cannot say whether it keeps streams may hide a note.
    const Answer<bool> streams = keeps_streams(file->handle());
    if (!streams.ok()) return {std::nullopt, streams.status};
    if (streams.value) {
      const Opened stream = open_stream(file->handle(), FILE_GENERIC_READ, FILE_OPEN);
      if (stream.handle != INVALID_HANDLE_VALUE) {
        Answer<std::optional<std::string>> note = read_note_from(stream.handle);
        win32_calls().CloseHandle(stream.handle);
        return note;
      }
      if (!stream.none && !no_stream_here(stream.error)) {
        return {std::nullopt, note_refused(stream.error)};
      }
    }
  }
  // Where the file carries none, a note may have been left beside it.
  return read_note_beside(*file);
}

Answer<std::optional<std::string>> Win32Host::read_note_beside(RegularFile& file) {
  const Answer<std::optional<std::wstring>> path = beside_path(file);
  if (!path.ok() || !path.value) return {std::nullopt, path.status};
  const Opened beside = open_beside(*path.value, GENERIC_READ);
  if (beside.handle == INVALID_HANDLE_VALUE) {
    if (beside.none) return {std::nullopt, {}};
    return {std::nullopt, note_refused(beside.error)};
  }
  Answer<std::optional<std::string>> note = read_note_from(beside.handle);
  win32_calls().CloseHandle(beside.handle);
  if (note.ok()) file.set_note_beside(true);
  return note;
}

Status Win32Host::sync_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  // A note beside the file went to the disk as it was written.
  if (file->note_beside()) return {};
  const Opened stream = open_stream(file->handle(), FILE_GENERIC_WRITE, FILE_OPEN);
  if (stream.handle == INVALID_HANDLE_VALUE) return note_refused(stream.none ? ERROR_FILE_NOT_FOUND : stream.error);
  const DWORD error = win32_calls().FlushFileBuffers(stream.handle) != 0 ? NO_ERROR : ::GetLastError();
  win32_calls().CloseHandle(stream.handle);
  return error == NO_ERROR ? Status{} : note_refused(error);
}

Status Win32Host::remove_note(Handle handle) {
  RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  if (!file->note_beside()) {
    const Answer<bool> streams = keeps_streams(file->handle());
    if (!streams.ok()) return streams.status;
    if (!streams.value) return {};
    // The stream goes through its own handle, as a created file does.
    const Opened stream = open_stream(file->handle(), DELETE, FILE_OPEN);
    if (stream.handle == INVALID_HANDLE_VALUE) {
      return stream.none || no_stream_here(stream.error) ? Status{} : note_refused(stream.error);
    }
    const DWORD error = remove_through(stream.handle);
    win32_calls().CloseHandle(stream.handle);
    return error == NO_ERROR ? Status{} : note_refused(error);
  }
  const Answer<std::optional<std::wstring>> path = beside_path(*file);
  if (!path.ok()) return path.status;
  if (path.value) {
    const Opened beside = open_beside(*path.value, DELETE);
    if (beside.handle != INVALID_HANDLE_VALUE) {
      const DWORD error = remove_through(beside.handle);
      win32_calls().CloseHandle(beside.handle);
      if (error != NO_ERROR) return note_refused(error);
    } else if (!beside.none) {
      return note_refused(beside.error);
    }
  }
  file->set_note_beside(false);
  return {};
}

Status Win32Host::lock(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {};  // a device takes no lock
  // The lock belongs to a handle of its own on the same open file, so that
  // it outlasts the handle it was taken through.
  const HANDLE process = ::GetCurrentProcess();
  HANDLE locked = nullptr;
  if (win32_calls().DuplicateHandle(process, file->handle(), process, &locked, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return answer_for_win32_error(::GetLastError(), Request::Lock, false);
  }
  // Tried again and again rather than waited for in the system, so that the
  // wait ends when its time is up, whatever the holder does. The run has
  // one wait, however many turns it takes.
  if (!lock_wait_end_) lock_wait_end_ = steady_now() + std::chrono::milliseconds(lock_wait_ms_);
  const auto give_up_at = *lock_wait_end_;
  std::chrono::milliseconds pause = kFirstLockPause;
  for (;;) {
    OVERLAPPED place = lock_place();
    if (win32_calls().LockFileEx(locked, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0) {
      lock_handles_.push_back(locked);
      return {};
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      win32_calls().CloseHandle(locked);
      // A file system that offers no locks lets the run go on without one.
      if (no_locks_here(error)) return {};
      return answer_for_win32_error(error, Request::Lock, false);
    }
    const auto now = steady_now();
    if (now >= give_up_at) {
      win32_calls().CloseHandle(locked);
      return refused(DosError::AccessDenied, ExtendedError::LockViolation);
    }
    pause_for(std::min<std::chrono::steady_clock::duration>(pause, give_up_at - now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

bool Win32Host::lock_time_left() { return !lock_wait_end_ || steady_now() < *lock_wait_end_; }

void Win32Host::release_locks() {
  for (const HANDLE locked : lock_handles_) {
    OVERLAPPED place = lock_place();
    win32_calls().UnlockFileEx(locked, 0, 1, 0, &place);
    win32_calls().CloseHandle(locked);
  }
  lock_handles_.clear();
}

}  // namespace tolmar::host::win32
