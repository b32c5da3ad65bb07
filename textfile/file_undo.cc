// Putting a disk file back as its opening found it, where a handing over
// failed or the run gives its files up; the roll-back note that lets the
// next run do it for a run that died while its record went down.

#include "textfile/file_undo.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "failures/failure.h"
#include "textfile/file_service_answers.h"
#include "textfile/open_file.h"
#include "textfile/rollback_note.h"
#include "textfile/text_file.h"

namespace tolmar {
namespace {

/// Each step of putting a file back is tried twice: a passing refusal must
/// not leave a torn record.
template <class Step>
bool twice(const Step& step) {
  return step() || step();
}

}  // namespace

host::Status TextFiles::write_at(host::Handle handle, std::uint64_t position, std::string_view bytes) {
  const host::Answer<std::uint64_t> placed = host_.seek(handle, static_cast<std::int64_t>(position), host::Origin::Start);
  if (!placed.ok()) return placed.status;
  const host::Answer<std::size_t> wrote = host_.write(handle, bytes_of(bytes));
  if (wrote.ok() && wrote.value < bytes.size()) return host::refused(host::DosError::InsufficientDiskSpace);
  return wrote.status;
}

// --- The note ---------------------------------------------------------------

void TextFiles::leave_note(TextFile& file) {
  FileUndo& undo = *file.undo;
  const RollbackNote note = note_for(undo.position, undo.record, undo.size_before, undo.overwritten);
  // A file system that keeps no notes lets the record go down without one.
  undo.noted = host_.set_note(file.handle, note_text(note)).ok();
}

void TextFiles::take_note_away(TextFile& file) {
  if (!file.undo || !file.undo->noted) return;
  // A note that stays describes a record that is whole: the next run takes
  // it away.
  if (host_.remove_note(file.handle).ok()) file.undo->noted = false;
}

void TextFiles::settle_note(int channel) {
  const TextFile& file = open_channel(channel);
  if (file.kind != FileKind::DiskFile) return;
  const host::Answer<std::optional<std::string>> text = host_.read_note(file.handle);
  // A note that cannot be read may tell of a torn record: the log is not
  // counted, and the note is met again by the next run.
  if (!text.ok()) raise_failure(transfer_failure(text.status, /*on_device=*/false));
  if (!text.value) return;
  const std::optional<RollbackNote> note = parse_note(*text.value);
  const NoteVerdict verdict = note ? judge_file(file.handle, *note) : NoteVerdict::Foreign;
  // The count reads the file from its start.
  const host::Answer<std::uint64_t> start = host_.seek(file.handle, 0, host::Origin::Start);
  if (!start.ok()) raise_failure(transfer_failure(start.status, /*on_device=*/false));
  if (verdict == NoteVerdict::Torn) {
    // A torn record that cannot be put back is not counted, nor written
    // after: the log and its note stay as they are for a later run.
    if (const host::Status put = put_torn_record_back(file.handle, *note); !put.ok()) {
      raise_failure(write_failure(put));
    }
  }
  host_.remove_note(file.handle);
}

NoteVerdict TextFiles::judge_file(host::Handle handle, const RollbackNote& note) {
  // A file that cannot be read is not counted either: the failure is the
  // count's, and the note stays for the next run.
  const host::Answer<std::uint64_t> size = host_.seek(handle, 0, host::Origin::End);
  if (!size.ok()) raise_failure(transfer_failure(size.status, /*on_device=*/false));
  if (size.value < note.position) return NoteVerdict::Foreign;
  // The bytes from the record's place on, as far as it and the file go.
  std::vector<std::uint8_t> found(static_cast<std::size_t>(std::min(note.length, size.value - note.position)));
  const host::Answer<std::uint64_t> placed = host_.seek(handle, static_cast<std::int64_t>(note.position), host::Origin::Start);
  if (!placed.ok()) raise_failure(transfer_failure(placed.status, /*on_device=*/false));
  std::size_t got = 0;
  while (got < found.size()) {
    const host::Answer<std::size_t> piece = host_.read(handle, std::span(found).subspan(got));
    if (!piece.ok()) raise_failure(transfer_failure(piece.status, /*on_device=*/false));
    if (piece.value == 0) break;  // the file grew shorter meanwhile
    got += piece.value;
  }
  found.resize(got);
  return judge_note(note, size.value, found);
}

host::Status TextFiles::put_torn_record_back(host::Handle handle, const RollbackNote& note) {
  // The log is open for reading here: the writing goes through a second
  // handle on the very same file, never through its name.
  const host::Answer<host::Handle> writer = host_.reopen(handle);
  if (!writer.ok()) return writer.status;
  host::Status status;
  const auto step = [&](const auto& request) {
    return twice([&] {
      status = request();
      return status.ok();
    });
  };
  // The bytes it overwrote go back, then the file is cut to its old size.
  const bool put_back =
      (note.overwritten.empty() || step([&] { return write_at(writer.value, note.position, note.overwritten); })) &&
      step([&] { return write_at(writer.value, note.size_before, {}); }) &&
      step([&] { return host_.sync(writer.value); });
  if (!host_.close(writer.value).ok()) host_.close(writer.value);
  return put_back ? host::Status{} : status;
}

// --- Putting back -----------------------------------------------------------

bool TextFiles::put_back(TextFile& file) {
  if (!file.disk_output()) return true;
  // The file is put back only while it is as this run left it: its size
  // tells whether anybody else has written to it since.
  const auto holds = [&](std::uint64_t expected_size) {
    std::uint64_t size = 0;
    const bool told = twice([&] {
      const host::Answer<std::uint64_t> end = host_.seek(file.handle, 0, host::Origin::End);
      size = end.value;
      return end.ok();
    });
    return told && size == expected_size;
  };
  if (file.created) {
    if (!holds(file.undo ? file.undo->written : 0)) return false;
    // The note goes with the file.
    if (twice([&] { return host_.remove_created(file.handle).ok(); })) return true;
    make_whole(file);
    return false;
  }
  if (!file.undo || file.undo->written == 0) {
    take_note_away(file);
    return true;
  }
  const FileUndo& undo = *file.undo;
  const std::uint64_t ours_end = undo.position + undo.written;
  if (!holds(std::max(undo.size_before, ours_end))) return false;
  const auto write_at = [&](std::uint64_t position, std::string_view bytes) {
    return twice([&] { return this->write_at(file.handle, position, bytes).ok(); });
  };
  const std::string_view overwritten =
      std::string_view(undo.overwritten).substr(0, std::min<std::size_t>(undo.overwritten.size(), undo.written));
  const bool cut_needed = ours_end > undo.size_before;
  if ((!overwritten.empty() && !write_at(undo.position, overwritten)) ||
      (cut_needed && !write_at(undo.size_before, {}))) {
    make_whole(file);
    return false;
  }
  // The bytes are back; where their flush is refused, the note stays, and
  // the next run finds nothing of the record and settles it.
  if (!twice([&] { return host_.sync(file.handle).ok(); })) return false;
  take_note_away(file);
  file.undo.reset();
  return true;
}

void TextFiles::make_whole(TextFile& file) {
  // A record that cannot be taken back is better whole than torn: the log
  // then holds one record more, which every later run counts as it should.
  // A record that went down whole is left as it is.
  if (!file.undo || file.undo->written >= file.undo->record.size()) return;
  const FileUndo& undo = *file.undo;
  const bool whole = twice([&] { return write_at(file.handle, undo.position, undo.record).ok(); }) &&
                     twice([&] { return host_.sync(file.handle).ok(); });
  // Where even that fails, the note stays for the next run.
  if (whole) take_note_away(file);
}

void TextFiles::abandon(TextFile& file) {
  put_back(file);
  drop(file);
}

void TextFiles::abandon_all() {
  for (auto& slot : open_) {
    if (slot) abandon(*slot);
  }
}

}  // namespace tolmar
