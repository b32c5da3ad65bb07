#pragma once
// Shaped paths found among Windows' files, drives and current directories,
// and the conversions between the program's bytes (the OEM code page) and
// Windows' UTF-16.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tolmar::host::win32 {

/// The bytes of the OEM code page as UTF-16.
std::wstring wide_from_oem(std::string_view bytes);
/// UTF-16 in the OEM code page; a character that it lacks becomes '?',
/// which no valid name holds.
std::string oem_from_wide(std::wstring_view text);

/// A shaped path found on Windows.
struct Win32Path {
  enum class Kind : std::uint8_t { Found, FileMissing, PathMissing };
  enum class Device : std::uint8_t { None, Nul, Con };
  Kind kind = Kind::PathMissing;
  std::wstring path;             ///< \\?\ and the full path: the entry found, or the one a creation makes
  Device device = Device::None;  ///< NUL or CON, whatever the directory
  bool directory = false;        ///< the entry found is a directory
  /// The error that ended the lookup where a directory on the way was
  /// listed or searched (no disk in the drive, access denied); 0 where none
  /// did.
  unsigned long lookup_error = 0;
  /// Where the component that was not found matched two or more entries
  /// alike: words that name them.
  std::string tie;
};

/// Finds a shaped path (a drive, backslashes, upper case, 8 + 3 names that
/// may end in blanks) among Windows' files. Components on the way to the
/// current directory are its own. Each of the others is the entry of its
/// directory that `EntryChoice` takes, from a scan of the directory and
/// never by Windows' own short names: spelled as typed, else named by the
/// shaped component; none where entries tie. A last component that
/// matches nothing names the file a creation makes: the shaped component
/// less the blanks that end its name and extension, and less its dot where
/// no extension is left.
Win32Path find_on_windows(const ShapedPath& path);

/// The drive of the process's current directory; C where it has none (a
/// network share).
char current_windows_drive();

/// The current directory of `drive` as the file service gives it: without
/// drive and leading backslash, a to z as A to Z. None for a drive letter
/// that names no drive.
std::optional<std::string> windows_directory_of(char drive);

}  // namespace tolmar::host::win32
