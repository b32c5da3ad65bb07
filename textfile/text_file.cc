/*
 * Carries written bytes from a channel to a file or device, and closes files or puts them back.
 * Bytes for a disk file gather in its buffer until it is full or the file closes, and then go down
 * through transfer; device bytes leave within the call that wrote them. Failures leave as
 * exceptions, and some of them destroy the open file first, so a reference to it must not be used
 * after one. An undo record has to be taken while its channel is still open, since closing empties
 * the slot.
 */
#include "textfile/text_file.h"

#include <algorithm>
#include <cstring>

#include "recorder/failure.h"
#include "textfile/bytes.h"
#include "textfile/file_service_answers.h"

namespace tolmar {

using host::Access;
using host::DosError;
using host::Handle;

TextFiles::TextFiles(host::Host& host) : host_(host) {}
TextFiles::~TextFiles() = default;

TextFile& TextFiles::open_channel(int channel) {
  // The range test comes first, so that a bad channel number does not index the array.
  if (channel < 1 || channel > kMaxChannel || !open_[channel]) raise_failure(FailureCode::BadFileNameOrNumber);
  return *open_[channel];
}

// --- Writing ----------------------------------------------------------

void TextFiles::write_text(int channel, std::string_view bytes) {
  TextFile& file = open_channel(channel);
  if (file.mode == FileMode::Input) raise_failure(FailureCode::BadFileMode);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

  if (file.kind == FileKind::NamedDevice) {
    if (file.device == NamedDevice::Cons) {
      for (const std::uint8_t byte : std::span(data, bytes.size())) {
        if (byte != 0xFF) host_.console_output(byte);
      }
      return;
    }
    if (bytes.empty()) return;
    const host::Answer<std::size_t> wrote = host_.write(file.handle, std::span(data, bytes.size()));
    if (!wrote.ok()) raise_failure(transfer_failure(wrote.status, host_, /*on_device=*/true));
    if (wrote.value < bytes.size()) raise_failure(FailureCode::DeviceIOError);
    return;
  }

  for (std::size_t taken = 0; taken < bytes.size();) {
    if (file.kind == FileKind::SystemDevice && data[taken] == kCtrlZ) {
      ++taken;  // never written to a device
      continue;
    }
    // A buffer just filled waits here until another byte comes, so the last full one may go down
    // only at closing.
    if (file.count == file.capacity) transfer(file, /*closing=*/false);
    // With a capacity of 512 and 500 bytes held, 30 new bytes go in as 12, then a transfer, then
    // 18.
    std::size_t length = std::min(file.capacity - file.count, bytes.size() - taken);
    // One byte a pass, so that each is tested for Ctrl-Z above.
    if (file.kind == FileKind::SystemDevice) length = 1;
    std::memcpy(file.buffer.get() + file.count, data + taken, length);
    file.count += length;
    taken += length;
  }
  if (file.kind == FileKind::SystemDevice && file.count != 0) transfer(file, /*closing=*/false);
}

void TextFiles::write_line_end(int channel) {
  TextFile& file = open_channel(channel);
  const bool cr_alone = file.device == NamedDevice::Scrn || file.device == NamedDevice::Com1 ||
                        file.device == NamedDevice::Com2;
  write_text(channel, cr_alone ? std::string_view("\r") : std::string_view("\r\n"));
}

void TextFiles::transfer(TextFile& file, bool closing) {
  const bool on_device = file.kind != FileKind::DiskFile;
  const auto refused = [&](const host::Status& status) {
    const FailureCode failure = transfer_failure(status, host_, on_device);
    file.count = 0;  // the bytes of this transfer are lost
    if (closing) drop(file);
    raise_failure(failure);
  };
  // A write of no bytes cuts the file at its current position. This comes before the test for an
  // empty buffer, so a file closed with nothing written is still cut.
  if (file.cut_pending) {
    file.cut_pending = false;
    const host::Answer<std::size_t> cut = host_.write(file.handle, {});
    if (!cut.ok()) refused(cut.status);
  }
  if (file.count == 0) return;
  const host::Answer<std::size_t> wrote = host_.write(file.handle, std::span(file.buffer.get(), file.count));
  if (!wrote.ok()) refused(wrote.status);
  // A short write closes the file even when the caller was not closing it, whereas a refused write
  // does so only at closing.
  if (wrote.value < file.count) {
    drop(file);
    raise_failure(on_device ? FailureCode::DeviceIOError : FailureCode::DiskFull);
  }
  file.count = 0;
}

// --- Closing ----------------------------------------------------------

void TextFiles::drop(TextFile& file) {
  // The channel is copied because the reset destroys the file that holds it.
  const int channel = file.channel;
  if (file.handle >= 0) host_.close(file.handle);
  open_[channel].reset();
}

void TextFiles::close_one(TextFile& file) {
  // If this transfer fails, it has already dropped the file and raised, so the close below is not
  // reached.
  if (file.kind == FileKind::DiskFile && file.mode != FileMode::Input) transfer(file, /*closing=*/true);
  if (file.kind == FileKind::NamedDevice) {
    drop(file);  // given back to its device
    return;
  }
  const host::Status closed = host_.close(file.handle);
  // The slot is emptied before the answer is looked at, so a refused close still frees the
  // channel.
  open_[file.channel].reset();
  if (closed.ok()) return;
  raise_on_device_error(closed, host_);
  raise_failure(transfer_failure(closed, host_, /*on_device=*/false));
}

void TextFiles::close_all() {
  for (auto& slot : open_) {
    if (slot) close_one(*slot);
  }
}

// Unlike close_all, this loses the bytes still held and leaves a pending cut unmade.
void TextFiles::release_all() {
  for (auto& slot : open_) {
    if (slot) drop(*slot);
  }
}

// --- Putting a file back ------------------------------------------------

std::optional<FileUndo> TextFiles::undo_record(int channel) const {
  if (channel < 1 || channel > kMaxChannel || !open_[channel]) return std::nullopt;
  const TextFile& file = *open_[channel];
  if (file.kind != FileKind::DiskFile || file.mode == FileMode::Input) return std::nullopt;
  // An existing file opened for Output gets no record, so its old contents cannot be brought back
  // this way.
  if (file.mode == FileMode::Output && !file.created) return std::nullopt;
  return FileUndo{file.shaped_path, file.created, file.size_at_open, file.write_position,
                  file.bytes_after_write_position};
}

void TextFiles::undo(const FileUndo& undo) {
  if (undo.created) {
    const host::Status removed = host_.remove(undo.shaped_path);
    // A file already gone counts as undone.
    if (!removed.ok() && removed.error != DosError::FileNotFound) {
      raise_failure(transfer_failure(removed, host_, /*on_device=*/false));
    }
    return;
  }
  const host::Answer<Handle> opened = host_.open(undo.shaped_path, Access::Write);
  if (!opened.ok()) raise_failure(transfer_failure(opened.status, host_, /*on_device=*/false));
  const Handle handle = opened.value;
  // Closes the handle before raising, since nothing else here owns it.
  const auto check = [&](const host::Status& status) {
    if (status.ok()) return;
    host_.close(handle);
    raise_failure(transfer_failure(status, host_, /*on_device=*/false));
  };
  check(host_.seek(handle, static_cast<std::int64_t>(undo.write_position), host::Origin::Start).status);
  if (!undo.overwritten.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(undo.overwritten.data());
    const host::Answer<std::size_t> wrote = host_.write(handle, std::span(bytes, undo.overwritten.size()));
    check(wrote.status);
    if (wrote.value < undo.overwritten.size()) {
      host_.close(handle);
      raise_failure(FailureCode::DiskFull);
    }
  }
  // The cut falls where the last write ended: with a write position of 1000 and 24 bytes put back,
  // at 1024. With nothing to put back, it falls at the write position itself.
  check(host_.write(handle, {}).status);  // cut at the old size
  check(host_.close(handle));
}

void TextFiles::lock_for_update(std::string_view path) {
  if (path.empty() || find_named_device(path)) return;
  std::string shaped;
  try {
    shaped = shape_path(path, host_);
  } catch (const FailureRaised&) {
    return;  // the opening will raise the failure itself
  }
  host_.lock_directory_of(shaped);
}

}  // namespace tolmar
