/*
 * Turns a record about to be written into a one-line note, reads such a line back, and judges from
 * a file's size and bytes how far that record got. One way of cutting the record into pieces ties
 * this together: the CRCs are stored in piece order without offsets, so the writer, the parser and
 * the judge must cut alike for the same format. Parsing is strict because judging indexes the CRCs
 * and the old bytes without further checks. The last function splits old bytes into page-bounded
 * runs for putting a torn record back.
 */
#include "textfile/rollback_note.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tolmar {
namespace {

constexpr std::uint32_t kCastagnoli = 0x82F63B78;  // reflected

// Each entry is what eight single-bit steps make of one byte, so crc32c can take a byte with one
// lookup. The shifts go right because the polynomial is reflected, lowest bit first.
constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kCastagnoli : 0);
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = crc_table();

constexpr char kHex[] = "0123456789abcdef";

// Writes the highest digit first and keeps leading zeros, so the width is fixed: 10 in two digits
// gives "0a".
void put_hex(std::string& out, std::uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Capitals are refused, as put_hex writes small letters.
std::optional<unsigned> hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<unsigned>(digit - 'a' + 10);
  return std::nullopt;
}

/// Takes the next field of `text`, up to a single blank or the end.
std::optional<std::string_view> next_field(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const std::size_t blank = text.find(' ');
  const std::string_view field = text.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  // Two blanks in a row give nothing here, just as the end of the text does.
  if (field.empty()) return std::nullopt;
  return field;
}

std::optional<std::uint64_t> decimal(std::string_view field) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // A number past 64 bits or an empty field sets the error; a stray byte, as in "12x", leaves
  // `end` short of the field's end.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

}  // namespace

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF];
  return crc ^ 0xFFFFFFFF;
}

std::vector<NotePiece> note_pieces(std::uint64_t position, std::uint64_t length, std::uint64_t size_before,
                                   NoteFormat format) {
  std::vector<NotePiece> pieces;
  std::uint64_t taken = 0;
  while (taken < length) {
    const std::uint64_t at = position + taken;
    // The boundary lies strictly past `at`, even when `at` is on one, so no piece is empty and the
    // loop ends. With position 1000, length 100 and size before 1040, the sector ends at 1024,
    // then the size before cuts at 1040, then the record ends: pieces of 24, 16 and 60 bytes. By
    // pages alone they are 40 and 60.
    std::uint64_t piece_end = (at / kNotePage + 1) * kNotePage;
    if (at < size_before && format == NoteFormat::SectorsInPlace) {
      piece_end = std::min(piece_end, (at / kNoteSector + 1) * kNoteSector);
    }
    if (at < size_before && size_before < piece_end) piece_end = size_before;
    const std::uint64_t piece = std::min(piece_end - at, length - taken);
    pieces.push_back(NotePiece{taken, piece});
    taken += piece;
  }
  return pieces;
}

RollbackNote note_for(std::uint64_t position, std::string_view record, std::uint64_t size_before,
                      std::string_view overwritten) {
  RollbackNote note{position, record.size(), size_before, std::string(overwritten), {}};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  // Cuts by the default format, which is also the one the note is given above; the two must stay
  // the same.
  for (const NotePiece& piece : note_pieces(position, record.size(), size_before)) {
    note.crcs.push_back(crc32c(std::span(bytes + piece.offset, piece.length)));
  }
  return note;
}

std::string note_text(const RollbackNote& note) {
  std::string text = std::to_string(static_cast<int>(note.format)) + ' ' + std::to_string(note.position) + ' ' +
                     std::to_string(note.length) + ' ' + std::to_string(note.size_before) + ' ';
  // An empty field would be refused by next_field, so "-" stands in its place.
  if (note.overwritten.empty()) text += '-';
  for (const char byte : note.overwritten) put_hex(text, static_cast<unsigned char>(byte), 2);
  for (const std::uint32_t crc : note.crcs) {
    text += ' ';
    put_hex(text, crc, 8);
  }
  return text;
}

std::optional<RollbackNote> parse_note(std::string_view text) {
  // next_field would drop a blank at the end unnoticed, so it is caught here.
  if (text.empty() || text.back() == ' ') return std::nullopt;  // fields between single blanks
  const auto format = next_field(text);
  const auto position = next_field(text);
  const auto length = next_field(text);
  const auto size_before = next_field(text);
  const auto overwritten = next_field(text);
  if (!format || !position || !length || !size_before || !overwritten || (*format != "2" && *format != "3")) {
    return std::nullopt;
  }
  RollbackNote note;
  note.format = *format == "2" ? NoteFormat::PagesOnly : NoteFormat::SectorsInPlace;
  const auto position_value = decimal(*position);
  const auto length_value = decimal(*length);
  const auto size_value = decimal(*size_before);
  if (!position_value || !length_value || !size_value) return std::nullopt;
  note.position = *position_value;
  note.length = *length_value;
  note.size_before = *size_value;
  // A record begins at the end of the file, or at a Ctrl-Z among its last
  // bytes, which it then overwrites to the end.
  if (note.length == 0 || note.length > kLongestNotedRecord || note.position > note.size_before ||
      note.size_before - note.position > kMostOverwritten || note.position > UINT64_MAX - kLongestNotedRecord) {
    // The position is compared with the size before ahead of the subtraction, which therefore
    // cannot wrap; the last test keeps position plus length within 64 bits.
    return std::nullopt;
  }
  if (*overwritten != "-") {
    if (overwritten->size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < overwritten->size(); i += 2) {
      const auto high = hex_value((*overwritten)[i]);
      const auto low = hex_value((*overwritten)[i + 1]);
      if (!high || !low) return std::nullopt;
      note.overwritten += static_cast<char>(*high << 4 | *low);
    }
    if (note.overwritten.empty()) return std::nullopt;
  }
  // An offset in the record is thereby also an offset in the old bytes, which judge_note relies
  // on. "-" passes only when the record begins at the file's end.
  if (note.overwritten.size() != note.size_before - note.position) return std::nullopt;
  while (const auto crc = next_field(text)) {
    if (crc->size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char digit : *crc) {
      const auto nibble = hex_value(digit);
      if (!nibble) return std::nullopt;
      value = value << 4 | *nibble;
    }
    note.crcs.push_back(value);
  }
  // judge_note takes one CRC for each piece without a bounds check, so the counts must agree.
  if (note.crcs.size() != note_pieces(note.position, note.length, note.size_before, note.format).size()) {
    return std::nullopt;
  }
  return note;
}

NoteState judge_note(const RollbackNote& note, std::uint64_t file_size, std::span<const std::uint8_t> found) {
  // From the offset on: the size before, and the bytes there were up to it.
  const std::uint64_t old_end = note.overwritten.size();
  // `to` must not exceed the old bytes' length; only `found` is checked for being too short.
  const auto holds_old_bytes = [&](std::uint64_t from, std::uint64_t to) {
    return found.size() >= to && std::equal(found.begin() + static_cast<std::ptrdiff_t>(from),
                                            found.begin() + static_cast<std::ptrdiff_t>(to),
                                            note.overwritten.begin() + static_cast<std::ptrdiff_t>(from));
  };
  // Asked before any CRC, so a record whose bytes equal the old ones, at an unchanged size, counts
  // as untouched.
  if (file_size == note.size_before && holds_old_bytes(0, old_end)) return NoteState::Untouched;

  // Each piece is the record's (its CRC matches) or was never written: below
  // the size before it still holds the old bytes; past it, the file ends
  // before it or holds NUL bytes there, which a disk that lost its power
  // can leave where it kept a later page of the record and not this one.
  bool every_piece = true;
  bool some_piece = false;
  std::size_t index = 0;
  for (const NotePiece& piece : note_pieces(note.position, note.length, note.size_before, note.format)) {
    const std::uint32_t crc = note.crcs[index++];
    // A piece that the file's end cuts short is not the record's, whatever its first bytes are.
    if (piece.end() <= found.size() && crc32c(found.subspan(piece.offset, piece.length)) == crc) {
      some_piece = true;
      continue;
    }
    every_piece = false;
    if (piece.offset < old_end) {
      // The piece's end stays within the old bytes because note_pieces cuts at the size before.
      if (!holds_old_bytes(piece.offset, piece.end())) return NoteState::Other;
      continue;
    }
    const std::size_t there = std::min<std::size_t>(piece.end(), found.size());
    const auto nul = [](std::uint8_t byte) { return byte == 0; };
    if (piece.offset < there && !std::all_of(found.begin() + static_cast<std::ptrdiff_t>(piece.offset),
                                             found.begin() + static_cast<std::ptrdiff_t>(there), nul)) {
      return NoteState::Other;
    }
  }
  // The file size plays no part, so a whole record stays Whole after more has been appended.
  if (every_piece) return NoteState::Whole;
  // Below the size before and past the record, the old bytes; past both,
  // nothing.
  if (note.length < old_end && !holds_old_bytes(note.length, old_end)) return NoteState::Other;
  if (file_size < note.size_before || file_size > note.position + note.reach()) return NoteState::Other;
  // No matching piece is needed here: a file that grew by NUL bytes alone is Torn too.
  if (file_size > note.size_before) return NoteState::Torn;
  return some_piece ? NoteState::HalfMended : NoteState::Other;
}

std::vector<WriteBack> write_backs(std::uint64_t position, std::string_view covered) {
  std::vector<WriteBack> runs;
  while (!covered.empty()) {
    const std::uint64_t last = position + covered.size() - 1;
    // The run starts no earlier than `position`, so the offset cannot wrap. For 20 bytes from
    // 4090, the last is at 4109: first come 14 bytes at 4096, then 6 at 4090.
    const std::uint64_t page_start = std::max(position, last / kNotePage * kNotePage);
    const auto offset = static_cast<std::size_t>(page_start - position);
    // The run is a view into the caller's bytes, which must outlive the result.
    runs.push_back(WriteBack{page_start, covered.substr(offset)});
    covered = covered.substr(0, offset);
  }
  return runs;
}

}  // namespace tolmar
