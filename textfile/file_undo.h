#pragma once
// Putting a disk file back as this run's opening found it, where a handing
// over failed or the run gives its files up; the roll-back note that lets
// the next run do it for a run that died while its record went down, and
// the settling of a note that such a run left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textfile/rollback_note.h"

namespace tolmar {

/// The undo of one open disk file, over the file service and the file's
/// handle: where this run's record went and what it covers, the note that
/// describes it, and the note that a run which died left on the file.
class FileUndo {
 public:
  /// Guards the disk file open on `handle`; `created`: its opening made it.
  FileUndo(host::FileService& files, host::Handle handle, bool created)
      : files_(files), handle_(handle), created_(created) {}

  [[nodiscard]] bool created() const { return created_; }

  // --- This run's record ------------------------------------------------
  /// Holds `record`, the bytes about to go down, in place of any held
  /// before; gives them, for the write.
  std::string_view hold(std::string record);
  /// Leaves the note for the record held, going down at `position` into a
  /// file of `size_before` bytes over `overwritten`. A file system that
  /// keeps no notes lets the record go down without one.
  void leave_note(std::uint64_t position, std::uint64_t size_before, std::string overwritten);
  /// Whether a note on the file describes the record held.
  [[nodiscard]] bool noted() const { return record_ && record_->noted; }
  /// `count` bytes of the record went down where the note says.
  void wrote(std::size_t count);
  /// The record went down at the end of the file as it was then.
  void appended(const host::Appended& appended);
  /// Takes this run's note away, where it left one.
  void take_note_away();
  /// Puts the file back as its opening found it; false where it could not.
  /// A file that somebody else wrote to since is left as it is.
  bool put_back();

  // --- Another run's record ---------------------------------------------
  /// Settles the note that a run which died while its record went down
  /// left on the file, as `TextFiles::settle_note` says; failures included.
  void settle_note();

 private:
  /// Where the bytes went, and what they cover: enough to put the file back
  /// as it was, or to write them whole once more.
  struct Record {
    // A constructor of its own, so that std::optional<Record> sees it as
    // constructible inside FileUndo, before FileUndo is complete.
    Record() {}                     // NOLINT(modernize-use-equals-default)
    std::string bytes;              ///< the bytes this run meant to write
    std::uint64_t position = 0;     ///< where they begin
    std::size_t written = 0;        ///< how many went down
    std::uint64_t size_before = 0;  ///< the file's size just before
    std::string overwritten;        ///< the old bytes that they cover
    bool noted = false;             ///< a roll-back note on the file describes them
  };
  /// What a file shows of the record a note describes, and its size then.
  struct JudgedFile {
    NoteState state = NoteState::Other;
    std::uint64_t size = 0;
  };
  /// How putting a file back went: refused as `status` says, or not tried
  /// because the file is no longer as it was judged (`changed`).
  struct Restored {
    host::Status status;
    bool changed = false;
    bool bytes_back = false;  ///< cut and written back, whether or not flushed
  };

  /// Writes `bytes` at `position`; a write that takes fewer bytes is
  /// refused as a full disk.
  host::Status write_at(host::Handle handle, std::uint64_t position, std::string_view bytes);
  /// Cuts the file at `position`.
  host::Status cut_at(host::Handle handle, std::uint64_t position);
  JudgedFile judge_file(const RollbackNote& note);
  /// Mends the torn record that `note` describes, in a file judged to be
  /// `judged_size` bytes, through a second handle on it.
  Restored mend(const RollbackNote& note, std::uint64_t judged_size);
  /// Puts a file of `expected_size` bytes back as it was before bytes went
  /// down at `position`: cut to `size_before`, `covered` written back, and
  /// flushed.
  Restored restore(host::Handle handle, std::uint64_t position, std::uint64_t size_before, std::string_view covered,
                   std::uint64_t expected_size);
  /// Where a file cannot be put back, writes this run's record whole once
  /// more, so that it is not left torn.
  void make_whole();

  host::FileService& files_;
  host::Handle handle_;
  bool created_;
  std::optional<Record> record_;  ///< from the handing over of bytes on
};

}  // namespace tolmar
