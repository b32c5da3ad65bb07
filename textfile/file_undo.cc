// Putting a disk file back as its opening found it, where a handing over
// failed or the run gives its files up; the roll-back note that lets the
// next run do it for a run that died while its record went down.

#include "textfile/file_undo.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "failures/failure.h"
#include "textfile/file_service_answers.h"
#include "textfile/open_file.h"

namespace tolmar {
namespace {

/// Each step of putting a file back is tried twice: a passing refusal must
/// not leave a torn record.
template <class Step>
bool twice(const Step& step) {
  return step() || step();
}

/// Raises a refused request for a note, or a refused seek or read of the
/// file, as a refused read.
[[noreturn]] void raise_read_failure(const host::Status& status) {
  raise_failure(transfer_failure(status, /*on_device=*/false), status);
}

}  // namespace

host::Status FileUndo::write_at(host::Handle handle, std::uint64_t position, std::string_view bytes) {
  const host::Answer<std::uint64_t> placed =
      files_.seek(handle, static_cast<std::int64_t>(position), host::Origin::Start);
  if (!placed.ok()) return placed.status;
  const host::Answer<std::size_t> wrote = files_.write(handle, bytes_of(bytes));
  if (wrote.ok() && wrote.value < bytes.size()) return host::refused(host::DosError::InsufficientDiskSpace);
  return wrote.status;
}

host::Status FileUndo::cut_at(host::Handle handle, std::uint64_t position) {
  const host::Answer<std::uint64_t> placed =
      files_.seek(handle, static_cast<std::int64_t>(position), host::Origin::Start);
  if (!placed.ok()) return placed.status;
  return files_.cut(handle);
}

// --- This run's record and its note -------------------------------------

std::string_view FileUndo::hold(std::string record) {
  record_.emplace();
  record_->bytes = std::move(record);
  return record_->bytes;
}

void FileUndo::leave_note(std::uint64_t position, std::uint64_t size_before, std::string overwritten) {
  Record& record = *record_;
  record.position = position;
  record.size_before = size_before;
  record.overwritten = std::move(overwritten);
  const RollbackNote note = note_for(record.position, record.bytes, record.size_before, record.overwritten);
  record.noted = files_.set_note(handle_, note_text(note)).ok();
}

void FileUndo::wrote(std::size_t count) { record_->written = count; }

void FileUndo::appended(const host::Appended& appended) {
  record_->position = appended.position;
  record_->size_before = appended.position;
  record_->written = appended.count;
}

void FileUndo::take_note_away() {
  if (!noted()) return;
  // A note that stays describes a record that is whole: the next run takes
  // it away.
  if (files_.remove_note(handle_).ok()) record_->noted = false;
}

// --- Another run's note -------------------------------------------------

void FileUndo::settle_note() {
  const host::Answer<std::optional<std::string>> text = files_.read_note(handle_);
  // A note that cannot be read may tell of a torn record: the log is not
  // counted, and the note is met again by the next run.
  if (!text.ok()) raise_read_failure(text.status);
  if (!text.value) return;
  // A note that no run could have left changes nothing.
  if (const std::optional<RollbackNote> note = parse_note(*text.value)) {
    // A file that changes under the mending (a writer that takes no lock
    // added a line) is judged again, and so left as it is.
    constexpr int kJudgements = 3;
    for (int judgement = 0; judgement < kJudgements; ++judgement) {
      const JudgedFile judged = judge_file(*note);
      if (!needs_mending(judged.state)) break;
      // A torn record that cannot be put back is not counted, nor written
      // after: the log and its note stay as they are for a later run.
      const Restored mended = mend(*note, judged.size);
      if (!mended.status.ok()) raise_failure(write_failure(mended.status), mended.status);
      if (!mended.changed) break;
    }
  }
  // The count reads the file from its start.
  const host::Answer<std::uint64_t> start = files_.seek(handle_, 0, host::Origin::Start);
  if (!start.ok()) raise_read_failure(start.status);
  files_.remove_note(handle_);
}

FileUndo::JudgedFile FileUndo::judge_file(const RollbackNote& note) {
  // A file that cannot be read is not counted either: the failure is the
  // count's, and the note stays for the next run.
  const host::Answer<std::uint64_t> size = files_.seek(handle_, 0, host::Origin::End);
  if (!size.ok()) raise_read_failure(size.status);
  if (size.value < note.position) return {NoteState::Other, size.value};
  // The bytes from the record's place on, as far as it, the old bytes and
  // the file go.
  std::vector<std::uint8_t> found(static_cast<std::size_t>(std::min(note.reach(), size.value - note.position)));
  const host::Answer<std::uint64_t> placed =
      files_.seek(handle_, static_cast<std::int64_t>(note.position), host::Origin::Start);
  if (!placed.ok()) raise_read_failure(placed.status);
  std::size_t got = 0;
  while (got < found.size()) {
    const host::Answer<std::size_t> piece = files_.read(handle_, std::span(found).subspan(got));
    if (!piece.ok()) raise_read_failure(piece.status);
    if (piece.value == 0) break;  // the file grew shorter meanwhile
    got += piece.value;
  }
  found.resize(got);
  return {judge_note(note, size.value, found), size.value};
}

FileUndo::Restored FileUndo::mend(const RollbackNote& note, std::uint64_t judged_size) {
  // The log is open for reading here: the writing goes through a second
  // handle on the very same file, never through its name.
  const host::Answer<host::Handle> writer = files_.reopen(handle_);
  if (!writer.ok()) return {writer.status};
  const Restored mended = restore(writer.value, note.position, note.size_before, note.covered(), judged_size);
  if (!files_.close(writer.value).ok()) files_.close(writer.value);
  return mended;
}

// --- Putting back -------------------------------------------------------

FileUndo::Restored FileUndo::restore(host::Handle handle, std::uint64_t position, std::uint64_t size_before,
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
        const host::Answer<std::uint64_t> end = files_.seek(handle, 0, host::Origin::End);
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
    if (!step([&] { return cut_at(handle, size_before); })) return restored;
    // A disk may keep bytes written back in place before the cut that the
    // journal holds: the cut goes to the disk first. Where that flush is
    // refused, the bytes go back all the same, and the flush after them
    // tells whether they are on the disk.
    if (!backs.empty()) twice([&] { return files_.sync(handle).ok(); });
  }
  for (const WriteBack& back : backs) {
    if (!step([&] { return write_at(handle, back.position, back.bytes); })) return restored;
  }
  restored.bytes_back = true;
  step([&] { return files_.sync(handle); });
  return restored;
}

bool FileUndo::put_back() {
  // The file is put back only while it is as this run left it: its size
  // tells whether anybody else has written to it since.
  const auto holds = [&](std::uint64_t expected_size) {
    std::uint64_t size = 0;
    const bool told = twice([&] {
      const host::Answer<std::uint64_t> end = files_.seek(handle_, 0, host::Origin::End);
      size = end.value;
      return end.ok();
    });
    return told && size == expected_size;
  };
  if (created_) {
    if (!holds(record_ ? record_->written : 0)) return false;
    // The note goes with the file.
    if (twice([&] { return files_.remove_created(handle_).ok(); })) return true;
    make_whole();
    return false;
  }
  if (!record_ || record_->written == 0) {
    take_note_away();
    return true;
  }
  const Record& record = *record_;
  const std::uint64_t ours_end = record.position + record.written;
  const std::string_view covered =
      std::string_view(record.overwritten).substr(0, std::min<std::size_t>(record.overwritten.size(), record.written));
  const Restored restored =
      restore(handle_, record.position, record.size_before, covered, std::max(record.size_before, ours_end));
  // A file that somebody else wrote to is left as it is; its note, which
  // no longer fits it, is taken away by the next run.
  if (restored.changed) return false;
  if (!restored.status.ok()) {
    // Bytes that are back but not flushed leave the note for the next run;
    // a file that could not be cut or written back is better made whole.
    if (!restored.bytes_back) make_whole();
    return false;
  }
  // The bytes are back and on the disk: only now does the note go.
  take_note_away();
  record_.reset();
  return true;
}

void FileUndo::make_whole() {
  // A record that cannot be taken back is better whole than torn: the log
  // then holds one record more, which every later run counts as it should.
  if (!record_) return;
  const Record& record = *record_;
  const bool whole = twice([&] { return write_at(handle_, record.position, record.bytes).ok(); }) &&
                     twice([&] { return files_.sync(handle_).ok(); });
  // Where even that fails, the note stays for the next run.
  if (whole) take_note_away();
}

}  // namespace tolmar
