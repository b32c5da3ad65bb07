#pragma once
// What the POSIX host takes from Linux alone, named in one place: where a
// port to a BSD or to macOS begins. The names and numbers are here; the
// calls that a BSD or macOS lacks or spells otherwise are entries of the
// system-call table (system_calls.h), which a port fills with its own:
//
//   dup3        a refused close puts its spare descriptor back (handles.cc)
//   fdatasync   a record's flush, and a note file's (handles.cc,
//               shared_files.cc)
//   fsetxattr, fgetxattr, fremovexattr
//               the roll-back note as an extended attribute (shared_files.cc);
//               macOS's take more arguments, FreeBSD's are extattr_*_fd
//
// Outside the host, glibc's reading of the processor's features and
// getauxval tell which vector unit the scan may take (textfile/field_scan.cc).

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <string>

namespace tolmar::host::posix::on_linux {

/// The flags with which open(2) makes a file, and so takes a mode
/// (system_calls.cc): O_TMPFILE is Linux's.
inline constexpr int kMakesFile = O_CREAT | O_TMPFILE;

/// A path that opens the very file that descriptor `fd` has open, whatever
/// has become of its name (host.cc, reopen): Linux's /proc.
inline std::string path_through_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// The extended attribute that holds a file's roll-back note, in Linux's
/// namespace of the user's own attributes (shared_files.cc).
inline constexpr const char* kNoteAttribute = "user.tolmar.pending";

/// What the attribute calls answer for an attribute that is not there
/// (shared_files.cc); ENOATTR on the BSDs and macOS.
inline constexpr int kNoAttribute = ENODATA;

/// A drive without its medium, or with one it cannot read: errors that only
/// Linux tells apart (errors.cc).
inline constexpr int kNoMedium = ENOMEDIUM;
inline constexpr int kWrongMedium = EMEDIUMTYPE;

/// The devices that COM1: and COM2:, and LPT1: to LPT3:, are (devices.cc).
inline constexpr const char* kSerialPorts[] = {"/dev/ttyS0", "/dev/ttyS1"};
inline constexpr const char* kPrinters[] = {"/dev/lp0", "/dev/lp1", "/dev/lp2"};

/// The termios flag that makes parity a mark or a space (devices.cc).
inline constexpr tcflag_t kStickParity = CMSPAR;

}  // namespace tolmar::host::posix::on_linux
