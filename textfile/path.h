#pragma once
// Paths as the file service takes them, and the devices named by a path.

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tolmar {

/// The devices that a path names by a name and a colon.
enum class NamedDevice : std::uint8_t { Kybd, Scrn, Cons, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };

/// The named device that `path` begins with ("LPT1:" and the like), if
/// any. Looks only at the first five bytes; never fails.
std::optional<NamedDevice> find_named_device(std::string_view path);

/// The longest path the file service takes, counting a current directory
/// as no more than `kLongestCurrentDirectory` bytes: the path may be longer
/// by what a deeper one holds beyond them.
inline constexpr std::size_t kMaxShapedPath = 129;
inline constexpr std::size_t kLongestCurrentDirectory = 64;

/// The path in the file service's form: drive, colon, absolute directory
/// and an 8 + 3 name in upper case; with each component, after "." and ".."
/// are resolved, as typed. Raises BadFileName for a path that cannot be
/// shaped and DeviceUnavailable for a drive without a current directory.
host::ShapedPath shape_path(std::string_view path, host::FileService& host);

}  // namespace tolmar
