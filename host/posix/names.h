#pragma once
// Shaped paths found among the host's files.

#include <cstdint>
#include <optional>
#include <string>

#include "host/host.h"

namespace tolmar::host::posix {

/// A shaped path found on the host.
struct HostPath {
  enum class Kind : std::uint8_t { Found, FileMissing, PathMissing, Refused };
  Kind kind = Kind::PathMissing;
  std::string path;          ///< the host path: the entry found, or the one a creation makes
  bool device_name = false;  ///< NUL or CON, whatever the directory
  /// Where the component that was not found matched two or more entries
  /// alike: words that name them.
  std::string tie;
  /// Where a directory on the way could not be searched (`Refused`): the
  /// system's error.
  int error = 0;
};

/// Finds a shaped path (drive C:, backslashes, upper case, 8 + 3 names
/// that may end in blanks) among the host's files. Components on the way
/// to the working directory are its own. Each of the others is the entry
/// of its directory that `EntryChoice` takes: spelled as typed, else named
/// by the shaped component; none where entries tie. A last component that
/// matches nothing names the file a creation makes: the shaped component
/// less the blanks that end its name and extension, and less its dot where
/// no extension is left.
HostPath find_on_host(const ShapedPath& path);

/// The working directory as the file service gives the current directory
/// of C:: without its leading slash, `\` between components, a to z as A
/// to Z. None where the host cannot say.
std::optional<std::string> working_directory_name();

}  // namespace tolmar::host::posix
