#pragma once
// The roll-back note: what a run leaves on a log file, beside its bytes,
// while a record goes down, so that the next run can tell a record that a
// killed run left whole from one it tore, and put a torn one back.
//
// The note is one line of ASCII, its fields between single blanks:
//   1 OFFSET LENGTH SIZE-BEFORE OVERWRITTEN CRC...
// the format; where the record begins, its length and the file's size just
// before it (decimal); the bytes it overwrites in hex, or "-" for none; then
// the CRC-32C of each of its pieces in eight hex digits, where a piece is
// the part of the record that lies in one 4 KiB page of the file. A write
// that the system breaks off stops between pages, so a torn record is
// always some first pieces.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolmar {

/// The pages by which a record is cut into pieces.
inline constexpr std::uint64_t kNotePage = 4096;

/// The longest record a note describes; a longer one is none of ours.
inline constexpr std::uint64_t kLongestNotedRecord = 1 << 20;

/// The CRC-32C (Castagnoli) of `bytes`.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

/// One piece of a record: `length` bytes from `offset` in the record.
struct NotePiece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const NotePiece&, const NotePiece&) = default;
};

/// The pieces of a record of `length` bytes that begins at `position` in
/// the file, in order.
std::vector<NotePiece> note_pieces(std::uint64_t position, std::uint64_t length);

struct RollbackNote {
  std::uint64_t position = 0;     ///< where the record begins in the file
  std::uint64_t length = 0;       ///< the record's length
  std::uint64_t size_before = 0;  ///< the file's size just before it
  std::string overwritten;        ///< the old bytes it covers
  std::vector<std::uint32_t> crcs;  ///< one for each piece
  friend bool operator==(const RollbackNote&, const RollbackNote&) = default;
};

/// The note for `record`, written at `position` over `overwritten`, into a
/// file of `size_before` bytes.
RollbackNote note_for(std::uint64_t position, std::string_view record, std::uint64_t size_before,
                      std::string_view overwritten);

/// The note's text.
std::string note_text(const RollbackNote& note);

/// The note that `text` holds; none where it is not a note of this format
/// that could describe a record (pieces, lengths and sizes that agree).
std::optional<RollbackNote> parse_note(std::string_view text);

/// What the file shows of the record that a note describes.
enum class NoteVerdict : std::uint8_t {
  Whole,    ///< every piece is there: the record stands
  Torn,     ///< only first pieces, and nothing after them: put the file back
  Foreign,  ///< anything else: the file stays as it is
};

/// Judges the record from the file's size and the bytes it holds from the
/// record's position on (`found`, at most the record's length; fewer where
/// the file ends first).
NoteVerdict judge_note(const RollbackNote& note, std::uint64_t file_size, std::span<const std::uint8_t> found);

}  // namespace tolmar
