#pragma once
// The roll-back note: what a run leaves with a log file while a record goes
// down, so that the next run can tell a record that a killed run left whole
// from one it tore, and put a torn one back.
//
// The note is one line of ASCII, its fields between single blanks:
//   3 OFFSET LENGTH SIZE-BEFORE OVERWRITTEN CRC...
// the format; where the record begins, its length and the file's size just
// before it (decimal); the bytes from the offset to the size before, which
// the record overwrites, in hex (at most 128; "-" for none); then the
// CRC-32C of each of the record's pieces in eight hex digits. A piece is
// the part of the record that lies in one 4 KiB page of the file and on one
// side of the size before; below the size before, where the record goes
// over bytes that are there, also in one 512-byte sector. A write that the
// system breaks off stops between pages, and a disk that loses its power
// keeps or loses bytes written in place sector by sector, so each piece is
// the record's or still what it was; and a cut to the size before keeps
// whole the pieces below it. Format 2, which cut pieces at pages alone, is
// still read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolmar {

/// The pages by which a record is cut into pieces, and the sectors by which
/// its bytes in place are.
inline constexpr std::uint64_t kNotePage = 4096;
inline constexpr std::uint64_t kNoteSector = 512;

/// The formats of a note that a run reads: 3, which it writes, and 2.
enum class NoteFormat : std::uint8_t { PagesOnly = 2, SectorsInPlace = 3 };

/// The most bytes a record overwrites: a Ctrl-Z among the file's last 128
/// and the bytes after it.
inline constexpr std::uint64_t kMostOverwritten = 128;

/// The longest record a note describes; a longer one is none of ours.
inline constexpr std::uint64_t kLongestNotedRecord = 1 << 20;

/// The CRC-32C (Castagnoli) of `bytes`.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

/// One piece of a record: `length` bytes from `offset` in the record.
struct NotePiece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  [[nodiscard]] std::uint64_t end() const { return offset + length; }
  friend bool operator==(const NotePiece&, const NotePiece&) = default;
};

/// The pieces of a record of `length` bytes that begins at `position` in a
/// file of `size_before` bytes, in order: cut at each page of the file and
/// at the size before, and in format 3 at each sector below it.
std::vector<NotePiece> note_pieces(std::uint64_t position, std::uint64_t length, std::uint64_t size_before,
                                   NoteFormat format = NoteFormat::SectorsInPlace);

struct RollbackNote {
  std::uint64_t position = 0;       ///< where the record begins in the file
  std::uint64_t length = 0;         ///< the record's length
  std::uint64_t size_before = 0;    ///< the file's size just before it
  std::string overwritten;          ///< the old bytes from `position` to `size_before`
  std::vector<std::uint32_t> crcs;  ///< one for each piece
  NoteFormat format = NoteFormat::SectorsInPlace;

  /// How far from `position` the record and the old bytes reach.
  [[nodiscard]] std::uint64_t reach() const { return length > overwritten.size() ? length : overwritten.size(); }
  /// The old bytes that the record itself covers: all that a mending
  /// writes back.
  [[nodiscard]] std::string_view covered() const {
    return std::string_view(overwritten).substr(0, length < overwritten.size() ? length : overwritten.size());
  }
  friend bool operator==(const RollbackNote&, const RollbackNote&) = default;
};

/// The note for `record`, written at `position` into a file of
/// `size_before` bytes whose bytes from `position` on are `overwritten`.
RollbackNote note_for(std::uint64_t position, std::string_view record, std::uint64_t size_before,
                      std::string_view overwritten);

/// The note's text.
std::string note_text(const RollbackNote& note);

/// The note that `text` holds; none where it is not one that a run could
/// have left: another format (an earlier one included), an offset past the
/// size before or more than 128 bytes before it, overwritten bytes other
/// than those from the offset to the size before, or a CRC too many or too
/// few for the pieces.
std::optional<RollbackNote> parse_note(std::string_view text);

/// What a file shows of the record that a good note describes. A run's
/// writes, and the stops that a kill or a refusal can make in them, lead
/// only from state to state of this list; every state is told apart from
/// the file's size and bytes alone:
///
///   state        size                bytes from the offset on
///   Untouched    the size before     the old bytes
///   Torn         end of the pieces   first pieces, the old bytes below the size before
///   HalfMended   the size before     first pieces, then the old bytes
///   Whole        any                 every piece
///   Other        anything else: another writer's bytes, a file that grew
///
///   the record going down      Untouched -> Torn or HalfMended -> Whole
///   a mending or a put-back    Torn -> (cut) HalfMended -> (old bytes back,
///                              last page first) HalfMended -> Untouched
///
/// Untouched and Whole take the note away; Torn and HalfMended are mended,
/// then take it away; Other takes it away and leaves the file as it is, so
/// that a stale note never changes a record that is whole.
enum class NoteState : std::uint8_t { Untouched, Whole, Torn, HalfMended, Other };

/// Whether a file in `state` is mended before the note goes.
inline bool needs_mending(NoteState state) { return state == NoteState::Torn || state == NoteState::HalfMended; }

/// Judges the file from its size and the bytes it holds from the record's
/// position on (`found`: as far as `note.reach()`, fewer where the file ends
/// first).
NoteState judge_note(const RollbackNote& note, std::uint64_t file_size, std::span<const std::uint8_t> found);

/// A run of old bytes to write back at `position` in the file, within one
/// page.
struct WriteBack {
  std::uint64_t position = 0;
  std::string_view bytes;
};

/// The old bytes `covered`, written back from `position` on, page by page
/// and the last page first: a stop between two of them leaves first pieces
/// followed by old bytes, which a mending finishes.
std::vector<WriteBack> write_backs(std::uint64_t position, std::string_view covered);

}  // namespace tolmar
