// Writing a text file, handing a disk file's bytes over, closing, putting
// files back and settling a note through their undo, and the lock that lets
// one run at a time update a file.

#include "textfile/text_file.h"

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "failures/failure.h"
#include "textfile/bytes.h"
#include "textfile/file_service_answers.h"
#include "textfile/open_file.h"

namespace tolmar {

// --- Writing ----------------------------------------------------------

void TextFiles::write_text(int channel, std::string_view bytes) {
  TextFile& file = open_channel(channel);
  if (file.mode == FileMode::Input) raise_failure(FailureCode::BadFileMode);
  if (file.kind == FileKind::NamedDevice) {
    if (file.device == NamedDevice::Cons) {
      // What one request writes goes out in one piece, less its FFh bytes.
      std::string shown(bytes);
      std::erase(shown, '\xFF');
      if (!shown.empty()) console_.console_output(shown);
      return;
    }
    if (bytes.empty()) return;
    const host::Answer<std::size_t> wrote = host_.write(file.handle, bytes_of(bytes));
    if (!wrote.ok()) raise_failure(transfer_failure(wrote.status, /*on_device=*/true), wrote.status);
    if (wrote.value < bytes.size()) raise_failure(short_write_failure(/*on_device=*/true));
    return;
  }

  if (file.kind == FileKind::DiskFile) {
    // Held until the file is closed, so that the bytes go down together.
    try {
      file.pending.append(bytes);
    } catch (const std::bad_alloc&) {
      raise_failure(FailureCode::OutOfMemory);
    }
    file.dirty = true;
    return;
  }
  for (const std::uint8_t byte : bytes_of(bytes)) {
    if (byte == kCtrlZ) continue;  // never written to a device
    file.buffer[0] = byte;
    file.count = 1;
    transfer(file, /*closing=*/false);
  }
}

void TextFiles::write_line_end(int channel) {
  TextFile& file = open_channel(channel);
  const bool cr_alone =
      file.device == NamedDevice::Scrn || file.device == NamedDevice::Com1 || file.device == NamedDevice::Com2;
  write_text(channel, cr_alone ? std::string_view("\r") : std::string_view("\r\n"));
}

void TextFiles::transfer(TextFile& file, bool closing) {
  // A system device takes each byte as it is written.
  if (file.count == 0) return;
  const host::Answer<std::size_t> wrote = host_.write(file.handle, std::span(file.buffer.get(), file.count));
  file.count = 0;
  if (!wrote.ok()) {
    const FailureCode failure = transfer_failure(wrote.status, /*on_device=*/true);
    if (closing) drop(file);
    raise_failure(failure, wrote.status);
  }
  if (wrote.value < 1) {
    drop(file);
    raise_failure(short_write_failure(/*on_device=*/true));
  }
}

// --- Handing a disk file's bytes over ---------------------------------

void TextFiles::fail_commit(TextFile& file, FailureCode failure, const host::Status& refusal) {
  abandon(file);
  raise_failure(failure, refusal);
}

void TextFiles::commit(TextFile& file) {
  if (!file.dirty) return;
  file.dirty = false;
  if (file.cut_pending) {
    file.cut_pending = false;
    if (const host::Status cut = host_.cut(file.handle); !cut.ok()) fail_commit(file, write_failure(cut), cut);
  }
  FileUndo& undo = *file.undo;
  if (!file.pending.empty()) {
    const std::span<const std::uint8_t> all = bytes_of(undo.hold(std::move(file.pending)));
    file.pending.clear();
    // Where the record goes: over the Ctrl-Z that the opening found, as long
    // as nothing has been added to the file since; else at the end of an
    // `Append` file; else into a file opened for `Output`, which has just
    // been cut or created, so is empty.
    std::uint64_t end = 0;
    if (file.mode == FileMode::Append) {
      const host::Answer<std::uint64_t> told = host_.seek(file.handle, 0, host::Origin::End);
      if (!told.ok()) fail_commit(file, write_failure(told.status), told.status);
      end = told.value;
    }
    const bool over_ctrl_z = file.ctrl_z_at && end == file.size_at_open;
    if (over_ctrl_z) {
      const host::Answer<std::uint64_t> placed =
          host_.seek(file.handle, static_cast<std::int64_t>(*file.ctrl_z_at), host::Origin::Start);
      if (!placed.ok()) fail_commit(file, write_failure(placed.status), placed.status);
      undo.leave_note(*file.ctrl_z_at, file.size_at_open, file.bytes_from_ctrl_z);
    } else {
      undo.leave_note(end, end, {});
    }
    // Bytes written over others may reach the disk before a note that is
    // not there yet; bytes appended never do, so only then is the note
    // flushed first.
    if (over_ctrl_z && undo.noted()) {
      if (const host::Status synced = host_.sync_note(file.handle); !synced.ok()) {
        fail_commit(file, write_failure(synced), synced);
      }
    }
    host::Status status;
    std::size_t written = 0;
    if (file.mode == FileMode::Append && !over_ctrl_z) {
      const host::Answer<host::Appended> appended = host_.append(file.handle, all);
      undo.appended(appended.value);
      written = appended.value.count;
      status = appended.status;
    } else {
      const host::Answer<std::size_t> wrote = host_.write(file.handle, all);
      undo.wrote(wrote.value);
      written = wrote.value;
      status = wrote.status;
    }
    if (!status.ok()) fail_commit(file, write_failure(status), status);
    if (written < all.size()) fail_commit(file, short_write_failure(/*on_device=*/false));
  }
  if (const host::Status synced = host_.sync(file.handle); !synced.ok()) {
    fail_commit(file, write_failure(synced), synced);
  }
  // A file that no directory holds any more (a rotation deleted it while
  // the record went down) keeps the record in no log: the flush counts as
  // refused.
  const host::Answer<host::FileIdentity> identity = host_.identify(file.handle);
  if (!identity.ok()) fail_commit(file, write_failure(identity.status), identity.status);
  if (!identity.value.linked) fail_commit(file, write_failure(host::refused(host::DosError::AccessDenied)));
  if (undo.created()) {
    if (const host::Status synced = host_.sync_directory(file.handle); !synced.ok()) {
      fail_commit(file, write_failure(synced), synced);
    }
  }
  // The record is on the disk: nothing is left to put right.
  undo.take_note_away();
}

void TextFiles::commit_all() {
  for (auto& slot : open_) {
    if (slot && slot->disk_output()) commit(*slot);
  }
}

// --- Closing ----------------------------------------------------------

void TextFiles::drop(TextFile& file) {
  const int channel = file.channel;
  // A refused close of a written file keeps its handle; the second lets it go.
  if (file.handle >= 0 && !host_.close(file.handle).ok()) host_.close(file.handle);
  open_[channel].reset();
}

void TextFiles::close_one(TextFile& file) {
  if (file.disk_output()) commit(file);
  if (file.kind == FileKind::NamedDevice) {
    drop(file);  // given back to its device
    return;
  }
  const host::Status closed = host_.close(file.handle);
  if (closed.ok()) {
    open_[file.channel].reset();
    return;
  }
  // The refusal is reported, so what the file took is taken back first,
  // through the handle that the host keeps open for it.
  const FailureCode failure = close_failure(closed);
  if (file.disk_output()) file.undo->put_back();
  host_.close(file.handle);  // lets the handle go, if it is still held
  open_[file.channel].reset();
  raise_failure(failure, closed);
}

void TextFiles::close_all() {
  for (auto& slot : open_) {
    if (slot) close_one(*slot);
  }
}

// --- Putting back, and settling a note -----------------------------------

void TextFiles::abandon(TextFile& file) {
  if (file.disk_output()) file.undo->put_back();
  drop(file);
}

void TextFiles::abandon_all() {
  for (auto& slot : open_) {
    if (slot) abandon(*slot);
  }
}

void TextFiles::settle_note(int channel) {
  TextFile& file = open_channel(channel);
  if (file.kind == FileKind::DiskFile) file.undo->settle_note();
}

// --- Taking turns ---------------------------------------------------------

bool TextFiles::lock(int channel) {
  const TextFile& file = open_channel(channel);
  if (file.kind != FileKind::DiskFile) return true;
  if (const host::Status locked = turn_.take(file.handle); !locked.ok()) raise_failure(lock_failure(locked), locked);
  // The lock may have come from a run that failed to make the file and
  // removed it, or the file may have been rotated away meanwhile.
  const host::Answer<host::FileIdentity> identity = host_.identify(file.handle);
  if (!identity.ok()) {
    turn_.let_go();
    raise_failure(lock_failure(identity.status), identity.status);
  }
  if (!identity.value.linked) {
    turn_.let_go();
    return false;
  }
  turn_.count(identity.value);
  return true;
}

}  // namespace tolmar
