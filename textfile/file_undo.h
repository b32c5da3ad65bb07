#pragma once
// Putting a disk file back as this run's opening found it: what the bytes
// that went down cover. The work itself is `TextFiles::put_back` and
// `TextFiles::abandon_all`, in file_undo.cc.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolmar {

/// Where this run's bytes went in a disk file, and what they cover: enough
/// to put the file back as it was, or to write them whole once more.
struct FileUndo {
  std::uint64_t position = 0;      ///< where the bytes begin
  std::size_t written = 0;         ///< how many went down
  std::uint64_t size_before = 0;   ///< the file's size just before
  std::string overwritten;         ///< the old bytes that they cover
  std::string record;              ///< the bytes this run meant to write there
  bool noted = false;              ///< a roll-back note on the file describes them
};

}  // namespace tolmar
