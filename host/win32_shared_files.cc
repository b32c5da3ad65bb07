// The Windows host's turns on a shared file (the lock and its bounded wait)
// and the roll-back note kept with a file, in an alternate data stream.

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "host/win32_host.h"
#include "host/win32_system_calls.h"

namespace tolmar::host {
namespace {

/// The stream of a file that holds its roll-back note: LOG.TXT:tolmar.pending.
constexpr std::wstring_view kNoteStream = L":tolmar.pending";

/// The longest note read back; a longer one is not the program's.
constexpr DWORD kNoteRoom = 4096;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

}  // namespace

Answer<std::optional<std::wstring>> Win32Host::note_stream(const RegularFile& file) {
  DWORD flags = 0;
  if (win32_calls().GetVolumeInformationByHandleW(file.handle(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0) {
    return {std::nullopt, answer_for_win32_error(::GetLastError(), Request::Note, false)};
  }
  if ((flags & FILE_NAMED_STREAMS) == 0) return {std::nullopt, {}};
  // The stream is reached by the file's name as it is now, which the
  // handle tells, never by the name the run was given.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = win32_calls().GetFinalPathNameByHandleW(file.handle(), path.data(), static_cast<DWORD>(path.size()),
                                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {std::nullopt, answer_for_win32_error(::GetLastError(), Request::Note, false)};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  return {path.append(kNoteStream), {}};
}

Status Win32Host::set_note(Handle handle, std::string_view note) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  const Answer<std::optional<std::wstring>> stream = note_stream(*file);
  if (!stream.ok()) return stream.status;
  if (!stream.value) return answer_for_win32_error(ERROR_NOT_SUPPORTED, Request::Note, false);
  // The stream is reached by name, so the name must still lead to this
  // very file, before the stream is made and after: a log renamed away
  // meanwhile goes without its note (the run can go without one), and the
  // note of the file that took the name stays as it was.
  const HANDLE named = win32_calls().CreateFileW(stream.value->substr(0, stream.value->size() - kNoteStream.size()).c_str(), 0,
                                                 kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return answer_for_win32_error(::GetLastError(), Request::Note, false);
  const bool still_named = same_file(named, file->handle());
  win32_calls().CloseHandle(named);
  if (!still_named) return answer_for_win32_error(ERROR_NOT_SUPPORTED, Request::Note, false);
  const HANDLE written = win32_calls().CreateFileW(stream.value->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (written == INVALID_HANDLE_VALUE) return answer_for_win32_error(::GetLastError(), Request::Note, false);
  if (!same_file(written, file->handle())) {
    win32_calls().CloseHandle(written);
    return answer_for_win32_error(ERROR_NOT_SUPPORTED, Request::Note, false);
  }
  DWORD put = 0;
  const bool whole = win32_calls().WriteFile(written, note.data(), static_cast<DWORD>(note.size()), &put, nullptr) != 0 &&
                     put == note.size();
  const DWORD error = ::GetLastError();
  win32_calls().CloseHandle(written);
  if (!whole) return answer_for_win32_error(error == NO_ERROR ? ERROR_DISK_FULL : error, Request::Note, false);
  return {};
}

Answer<std::optional<std::string>> Win32Host::read_note(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return {std::nullopt, refused(DosError::InvalidHandle)};
  // A file system that keeps no streams holds no note; one that cannot say
  // may hide one.
  const Answer<std::optional<std::wstring>> stream = note_stream(*file);
  if (!stream.ok() || !stream.value) return {std::nullopt, stream.status};
  const HANDLE noted = win32_calls().CreateFileW(stream.value->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (noted == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {std::nullopt, {}};
    return {std::nullopt, answer_for_win32_error(error, Request::Note, false)};
  }
  // A note of another file that has taken the name is none of this one's.
  if (!same_file(noted, file->handle())) {
    win32_calls().CloseHandle(noted);
    return {std::nullopt, {}};
  }
  std::string note(kNoteRoom + 1, '\0');
  DWORD got = 0;
  const bool read = win32_calls().ReadFile(noted, note.data(), kNoteRoom + 1, &got, nullptr) != 0;
  const DWORD error = ::GetLastError();
  win32_calls().CloseHandle(noted);
  if (!read) return {std::nullopt, answer_for_win32_error(error, Request::Note, false)};
  // A note too long to be the program's reads as one that it cannot use.
  if (got > kNoteRoom) return {std::string("?"), {}};
  note.resize(got);
  return {std::move(note), {}};
}

Status Win32Host::remove_note(Handle handle) {
  const RegularFile* file = file_of(handle);
  if (file == nullptr) return refused(DosError::InvalidHandle);
  const Answer<std::optional<std::wstring>> stream = note_stream(*file);
  if (!stream.ok() || !stream.value) return stream.status;
  // The stream goes through its own handle, as a created file does.
  const HANDLE noted = win32_calls().CreateFileW(stream.value->c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (noted == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Status{} : answer_for_win32_error(error, Request::Note, false);
  }
  // Never the note of another file that has taken the name.
  if (!same_file(noted, file->handle())) {
    win32_calls().CloseHandle(noted);
    return {};
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool removed =
      win32_calls().SetFileInformationByHandle(noted, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  const DWORD error = ::GetLastError();
  win32_calls().CloseHandle(noted);
  return removed ? Status{} : answer_for_win32_error(error, Request::Note, false);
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
  // wait ends when its time is up, whatever the holder does.
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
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
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up_at) {
      win32_calls().CloseHandle(locked);
      return refused(DosError::AccessDenied, ExtendedError::LockViolation);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, give_up_at - now));
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

void Win32Host::release_locks() {
  for (const HANDLE locked : lock_handles_) {
    OVERLAPPED place = lock_place();
    win32_calls().UnlockFileEx(locked, 0, 1, 0, &place);
    win32_calls().CloseHandle(locked);
  }
  lock_handles_.clear();
}

}  // namespace tolmar::host
