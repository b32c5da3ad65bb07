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
  if (bytes.empty()) return host_.cut(handle);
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
  if (!text.ok()) raise_failure(transfer_failure(text.status, /*on_device=*/false), text.status);
  if (!text.value) return;
  // A note that no run could have left changes nothing.
  if (const std::optional<RollbackNote> note = parse_note(*text.value)) {
    // A file that changes under the mending (a writer that takes no lock
    // added a line) is judged again, and so left as it is.
    constexpr int kJudgements = 3;
    for (int judgement = 0; judgement < kJudgements; ++judgement) {
      const JudgedFile judged = judge_file(file.handle, *note);
      if (!needs_mending(judged.state)) break;
      // A torn record that cannot be put back is not counted, nor written
      // after: the log and its note stay as they are for a later run.
      const Restored mended = mend(file.handle, *note, judged.size);
      if (!mended.status.ok()) raise_failure(write_failure(mended.status), mended.status);
      if (!mended.changed) break;
    }
  }
  // The count reads the file from its start.
  const host::Answer<std::uint64_t> start = host_.seek(file.handle, 0, host::Origin::Start);
  if (!start.ok()) raise_failure(transfer_failure(start.status, /*on_device=*/false), start.status);
  host_.remove_note(file.handle);
}

TextFiles::JudgedFile TextFiles::judge_file(host::Handle handle, const RollbackNote& note) {
  // A file that cannot be read is not counted either: the failure is the
  // count's, and the note stays for the next run.
  const host::Answer<std::uint64_t> size = host_.seek(handle, 0, host::Origin::End);
  if (!size.ok()) raise_failure(transfer_failure(size.status, /*on_device=*/false), size.status);
  if (size.value < note.position) return {NoteState::Other, size.value};
  // The bytes from the record's place on, as far as it, the old bytes and
  // the file go.
  std::vector<std::uint8_t> found(static_cast<std::size_t>(std::min(note.reach(), size.value - note.position)));
  const host::Answer<std::uint64_t> placed = host_.seek(handle, static_cast<std::int64_t>(note.position), host::Origin::Start);
  if (!placed.ok()) raise_failure(transfer_failure(placed.status, /*on_device=*/false), placed.status);
  std::size_t got = 0;
  while (got < found.size()) {
    const host::Answer<std::size_t> piece = host_.read(handle, std::span(found).subspan(got));
    if (!piece.ok()) raise_failure(transfer_failure(piece.status, /*on_device=*/false), piece.status);
    if (piece.value == 0) break;  // the file grew shorter meanwhile
    got += piece.value;
  }
  found.resize(got);
  return {judge_note(note, size.value, found), size.value};
}

TextFiles::Restored TextFiles::mend(host::Handle handle, const RollbackNote& note, std::uint64_t judged_size) {
  // The log is open for reading here: the writing goes through a second
  // handle on the very same file, never through its name.
  const host::Answer<host::Handle> writer = host_.reopen(handle);
  if (!writer.ok()) return {writer.status};
  const Restored mended = restore(writer.value, note.position, note.size_before, note.covered(), judged_size);
  if (!host_.close(writer.value).ok()) host_.close(writer.value);
  return mended;
}

TextFiles::Restored TextFiles::restore(host::Handle handle, std::uint64_t position, std::uint64_t size_before,
                                       std::string_view covered, std::uint64_t expected_size) {
  Restored restored;
  const auto step = [&](const auto& request) {
    return twice([&] {
      restored.status = request();
      return restored.status.ok();
    });
  };
  // Each step leaves a state that the next run mends further (see
  // rollback_note.h): the size is asked again just before the cut, for a
  // file that grew meanwhile holds somebody else's bytes and is left alone;
  // then the cut, the old bytes back, last page first, and the flush.
  std::uint64_t size = 0;
  if (!step([&] {
        const host::Answer<std::uint64_t> end = host_.seek(handle, 0, host::Origin::End);
        size = end.value;
        return end.status;
      })) {
    return restored;
  }
  if (size != expected_size) {
    restored.changed = true;
    return restored;
  }
  const std::vector<WriteBack> backs = write_backs(position, covered);
  if (size > size_before) {
    if (!step([&] { return write_at(handle, size_before, {}); })) return restored;
    // A disk may keep bytes written back in place before the cut that the
    // journal holds: the cut goes to the disk first. Where that flush is
    // refused, the bytes go back all the same, and the flush after them
    // tells whether they are on the disk.
    if (!backs.empty()) twice([&] { return host_.sync(handle).ok(); });
  }
  for (const WriteBack& back : backs) {
    if (!step([&] { return write_at(handle, back.position, back.bytes); })) return restored;
  }
  restored.bytes_back = true;
  step([&] { return host_.sync(handle); });
  return restored;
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
  const std::string_view covered =
      std::string_view(undo.overwritten).substr(0, std::min<std::size_t>(undo.overwritten.size(), undo.written));
  const Restored restored = restore(file.handle, undo.position, undo.size_before, covered,
                                    std::max(undo.size_before, ours_end));
  // A file that somebody else wrote to is left as it is; its note, which
  // no longer fits it, is taken away by the next run.
  if (restored.changed) return false;
  if (!restored.status.ok()) {
    // Bytes that are back but not flushed leave the note for the next run;
    // a file that could not be cut or written back is better made whole.
    if (!restored.bytes_back) make_whole(file);
    return false;
  }
  // The bytes are back and on the disk: only now does the note go.
  take_note_away(file);
  file.undo.reset();
  return true;
}

void TextFiles::make_whole(TextFile& file) {
  // A record that cannot be taken back is better whole than torn: the log
  // then holds one record more, which every later run counts as it should.
  if (!file.undo) return;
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
