#include "host/win32/handles.h"

#include <algorithm>
#include <limits>
#include <string>

#include "host/win32/console.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// One request's bytes: a single ReadFile or WriteFile takes at most a DWORD.
DWORD request_size(std::size_t count) {
  return static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max()));
}

/// The end of a pipe, or of a file read at its end, is no error.
bool at_end(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF; }

DWORD method_of(Origin origin) { return origin == Origin::Start ? FILE_BEGIN : FILE_END; }

}  // namespace

// --- Every handle -------------------------------------------------------------

Answer<std::size_t> Win32Handle::read(std::span<std::uint8_t> into) {
  DWORD got = 0;
  if (win32_calls().ReadFile(handle_, into.data(), request_size(into.size()), &got, nullptr) == 0) {
    if (at_end(::GetLastError())) return {0, {}};
    return {0, failed(Request::Read)};
  }
  return {got, {}};
}

Answer<std::size_t> Win32Handle::write(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD put = 0;
    if (win32_calls().WriteFile(handle_, bytes.data() + written, request_size(bytes.size() - written), &put, nullptr) ==
        0) {
      const Status refusal = failed(Request::Write);
      written += put;
      if (fewer_bytes_taken(refusal)) break;  // the count tells
      return {written, refusal};
    }
    if (put == 0) break;
    written += put;
  }
  return {written, {}};
}

Answer<std::uint64_t> Win32Handle::seek(std::int64_t offset, Origin origin) {
  return move_pointer(offset, method_of(origin));
}

Answer<std::uint64_t> Win32Handle::move_pointer(std::int64_t offset, DWORD method) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (win32_calls().SetFilePointerEx(handle_, distance, &position, method) == 0) return {0, failed(Request::Seek)};
  return {static_cast<std::uint64_t>(position.QuadPart), {}};
}

Closed Win32Handle::close() {
  if (win32_calls().CloseHandle(handle_) == 0) return {failed(Request::Close), false};
  return {};
}

// --- Disk files ---------------------------------------------------------------

FileIdentity identity_in(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
          info.nNumberOfLinks > 0};
}

Answer<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (win32_calls().GetFileInformationByHandle(file, &info) == 0) {
    return {{}, answer_for_win32_error(::GetLastError(), Request::Other, false)};
  }
  FileIdentity identity = identity_in(info);
  // A removal that is pending leaves the file its links until the last
  // handle on it goes: only the standard information tells of it. Where
  // the file system keeps none, the links alone tell.
  FILE_STANDARD_INFO standard{};
  if (win32_calls().GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) != 0) {
    identity.linked = identity.linked && standard.DeletePending == FALSE && standard.NumberOfLinks > 0;
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
    return {{}, answer_for_win32_error(error, Request::Other, false)};
  }
  return {identity, {}};
}

bool same_file(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return win32_calls().GetFileInformationByHandle(one, &first) != 0 &&
         win32_calls().GetFileInformationByHandle(other, &second) != 0 &&
         identity_in(first).same_file(identity_in(second));
}

Answer<std::size_t> RegularFile::write(std::span<const std::uint8_t> bytes) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {0, moved};
  written_ = true;
  return Win32Handle::write(bytes);
}

Status RegularFile::cut() {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return moved;
  written_ = true;
  if (win32_calls().SetEndOfFile(handle_) == 0) return failed(Request::Cut);
  return {};
}

Answer<Appended> RegularFile::append(std::span<const std::uint8_t> bytes) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {{}, moved};
  // Where the end is now: the bytes begin there unless another writer adds
  // to the file in between, which the position after the write tells.
  const Answer<std::uint64_t> before = move_pointer(0, FILE_END);
  if (!before.ok()) return {{}, before.status};
  written_ = true;
  // An offset of all ones asks Windows to put the bytes at the end of the
  // file in the same step as it writes them, so no other writer's bytes
  // are covered.
  OVERLAPPED at_the_end{};
  at_the_end.Offset = 0xFFFFFFFF;
  at_the_end.OffsetHigh = 0xFFFFFFFF;
  DWORD put = 0;
  Answer<Appended> answer;
  answer.value.position = before.value;
  if (win32_calls().WriteFile(handle_, bytes.data(), request_size(bytes.size()), &put, &at_the_end) == 0) {
    const Status refusal = failed(Request::Write);
    answer.value.count = put;
    if (!fewer_bytes_taken(refusal)) {
      answer.status = refusal;
      return answer;
    }
  }
  answer.value.count = put;
  const Answer<std::uint64_t> after = move_pointer(0, FILE_CURRENT);
  if (after.ok()) answer.value.position = after.value - put;
  return answer;
}

Answer<std::uint64_t> RegularFile::seek(std::int64_t offset, Origin origin) {
  if (const Status moved = drop_read_ahead(); !moved.ok()) return {0, moved};
  return Win32Handle::seek(offset, origin);
}

Status RegularFile::sync() {
  if (win32_calls().FlushFileBuffers(handle_) == 0) return failed(Request::Sync);
  return {};
}

Closed RegularFile::close() {
  // A file that was written keeps a spare handle on the same open file
  // until it is closed, so that a refused close still leaves a way to put
  // its bytes back.
  const HANDLE process = ::GetCurrentProcess();
  HANDLE spare = nullptr;
  if (written_ && !close_refused_ &&
      win32_calls().DuplicateHandle(process, handle_, process, &spare, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    spare = nullptr;
  }
  if (win32_calls().CloseHandle(handle_) != 0) {
    if (spare != nullptr) win32_calls().CloseHandle(spare);
    return {};
  }
  const Status status = failed(Request::Close);
  close_refused_ = spare != nullptr;
  if (spare != nullptr) handle_ = spare;
  return {status, close_refused_};
}

Status CreatedFile::remove_created() {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (win32_calls().SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition) == 0) {
    return failed(Request::Other);
  }
  return {};
}

// --- Devices --------------------------------------------------------------------

bool SerialPort::apply(const SerialSettings& settings) {
  DCB port{};
  port.DCBlength = sizeof port;
  if (win32_calls().GetCommState(handle_, &port) == 0) return false;
  port.fBinary = TRUE;
  if (settings.speed) port.BaudRate = *settings.speed;
  if (settings.parity) {
    switch (*settings.parity) {
      case 'E': port.Parity = EVENPARITY; break;
      case 'O': port.Parity = ODDPARITY; break;
      case 'M': port.Parity = MARKPARITY; break;
      case 'S': port.Parity = SPACEPARITY; break;
      default: port.Parity = NOPARITY; break;
    }
    port.fParity = port.Parity != NOPARITY;
  }
  if (settings.data_bits) port.ByteSize = static_cast<BYTE>(*settings.data_bits);
  if (settings.stop_bits) port.StopBits = *settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  return win32_calls().SetCommState(handle_, &port) != 0;
}

bool SerialPort::byte_waiting() {
  DWORD errors = 0;
  COMSTAT status{};
  return win32_calls().ClearCommError(handle_, &errors, &status) != 0 && status.cbInQue > 0;
}

Closed Keyboard::close() {
  restore_console_mode(saved_mode_);
  return CharacterDevice::close();
}

}  // namespace tolmar::host::win32
