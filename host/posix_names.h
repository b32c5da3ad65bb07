#pragma once
// Shaped paths found among the host's files.

#include <cstdint>
#include <optional>
#include <string>

namespace tolmar::host {

/// A shaped path found on the host.
struct HostPath {
  enum class Kind : std::uint8_t { Found, FileMissing, PathMissing };
  Kind kind = Kind::PathMissing;
  std::string path;        ///< the host path: the entry found, or the one a creation makes
  bool device_name = false;  ///< NUL or CON, whatever the directory
};

/// Finds a shaped path (drive C:, backslashes, upper case, 8 + 3 names
/// that may end in blanks) among the host's files. Components on the way
/// to the working directory are its own. The others match a directory
/// entry: the byte-identical one; else one equal without regard to case or
/// to the blanks that end a name or an extension; else one whose own name
/// shapes to an equal 8 + 3 name ("nightly-runs" as NIGHTLY-.RUN). Among
/// entries of one rank, the first in byte order. A last component that
/// matches nothing names the file a creation makes: the component less
/// those blanks, and less its dot where no extension is left.
HostPath find_on_host(const std::string& shaped_path);

/// The working directory as the file service gives the current directory
/// of C:: without its leading slash, `\` between components, a to z as A
/// to Z. None where the host cannot say.
std::optional<std::string> working_directory_name();

}  // namespace tolmar::host
