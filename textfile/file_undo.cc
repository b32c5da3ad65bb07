// Putting a disk file back as its opening found it, where a handing over
// failed or the run gives its files up.

#include "textfile/file_undo.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "textfile/open_file.h"
#include "textfile/text_file.h"

namespace tolmar {

bool TextFiles::put_back(TextFile& file) {
  if (!file.disk_output()) return true;
  // Each step is tried twice: a passing refusal must not leave a torn record.
  const auto twice = [](const auto& step) { return step() || step(); };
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
    return twice([&] { return host_.remove_created(file.handle).ok(); });
  }
  if (!file.undo || file.undo->written == 0) return true;
  const FileUndo& undo = *file.undo;
  const std::uint64_t ours_end = undo.position + undo.written;
  if (!holds(std::max(undo.size_before, ours_end))) return false;
  const auto write_at = [&](std::uint64_t position, std::string_view bytes) {
    return twice([&] {
      if (!host_.seek(file.handle, static_cast<std::int64_t>(position), host::Origin::Start).ok()) return false;
      const host::Answer<std::size_t> wrote = host_.write(file.handle, bytes_of(bytes));
      return wrote.ok() && wrote.value == bytes.size();
    });
  };
  const std::string_view overwritten =
      std::string_view(undo.overwritten).substr(0, std::min<std::size_t>(undo.overwritten.size(), undo.written));
  if (!overwritten.empty() && !write_at(undo.position, overwritten)) return false;
  if (ours_end > undo.size_before && !write_at(undo.size_before, {})) return false;  // the cut
  file.undo.reset();
  return twice([&] { return host_.sync(file.handle).ok(); });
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
