#pragma once
// Counting the fields of a text file a block of 64 bytes at a time, from bit
// masks of the bytes that matter, exactly as reading the fields one by one
// would take them: the same fields, the same end, the same failures.

#include <cstddef>
#include <cstdint>

namespace tolmar {

/// What the bytes taken so far leave for the next ones.
struct FieldScanState {
  std::uint64_t fields = 0;     ///< fields taken whole
  std::uint32_t begun = 0;      ///< bytes kept so far of the field still open
  bool in_quotes = false;       ///< inside a quoted field
  bool after_quotes = false;    ///< a quoted field has closed, and nothing but blanks came after it
  bool at_start = true;         ///< no byte of the next field has come yet, blanks aside
  bool blanks_skipped = false;  ///< and blanks were skipped before it
  // The last byte, outside quotes: a CR, an LF, and whether it ended a field
  // (a CR) or was taken with the CR that did (an LF). A CR right after an LF
  // that was not taken is dropped, and an LF after a CR that was is taken.
  bool after_cr = false;
  bool after_lf = false;
  bool line_end = false;
};

/// The field count of one file, fed its bytes in pieces as they come.
class FieldScan {
 public:
  enum class Step : std::uint8_t {
    Going,    ///< all the bytes were taken
    Ended,    ///< a Ctrl-Z ended the file: the bytes from it on were not taken
    TooLong,  ///< a field grew past the longest a byte string holds
  };

  /// `ctrl_z_ends`: a Ctrl-Z ends the file, as it ends a disk file.
  explicit FieldScan(bool ctrl_z_ends) : ctrl_z_ends_(ctrl_z_ends) {}

  /// Takes the next `size` bytes of the file. `kScanPadding` bytes after
  /// them must be readable; what they hold does not matter.
  Step take(const std::uint8_t* bytes, std::size_t size);

  /// The end of the file has come. False when it came while blanks were
  /// skipped before a field: the last read then fails with "Input past end
  /// of file".
  bool finish();

  /// The fields taken.
  [[nodiscard]] std::uint64_t fields() const { return state_.fields; }

 private:
  FieldScanState state_;
  bool ctrl_z_ends_;
};

}  // namespace tolmar
