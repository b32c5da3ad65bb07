// Paths on any bytes: shaped against a fake host's current directories,
// held to the file service's form; and the named devices, found from the
// first five bytes alone.
//
// The first byte chooses the host: the current directory of drive C, the
// current drive, whether drive D has a current directory and whether C has
// one after all. The rest is the path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "fuzz/fuzz_check.h"
#include "host/dos_names.h"
#include "tests/support/fake_host.h"
#include "textfile/path.h"

namespace tolmar::fuzz {
namespace {

/// Current directories as a host gives them: shaped already.
constexpr std::array<std::string_view, 8> kDirectories = {
    "",
    "WORK",
    "WORK\\SUB",
    "WORK\\",
    "A\\B.C\\D1234567.XYZ",
    "LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME",
    "LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME"
    "\\LONGNAME\\LONG.EXT",
    "DIR.EXT\\NO.",
};

constexpr char upper(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte; }
constexpr bool is_separator(char byte) { return byte == '\\' || byte == '/'; }
bool is_forbidden(char byte) {
  return static_cast<unsigned char>(byte) < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(byte) != std::string_view::npos;
}

/// The device names, found as the path's first five bytes say.
std::optional<NamedDevice> plain_named_device(std::string_view path) {
  // The index becomes the NamedDevice value, so the order here must match the enumerators: LPT1
  // stands for value 5.
  static constexpr std::array<std::string_view, 9> kNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                             "LPT1", "LPT2", "LPT3", "PIPE"};
  // The size test comes first, so that path[4] and the four reads in the loop stay inside the
  // view.
  if (path.size() < 5 || path[4] != ':') return std::nullopt;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    bool same = true;
    for (std::size_t at = 0; at < 4; ++at) same = same && upper(path[at]) == kNames[i][at];
    if (same) return static_cast<NamedDevice>(i);
  }
  return std::nullopt;
}

void check_named_device(std::string_view path) {
  const std::optional<NamedDevice> found = find_named_device(path);
  const std::string details = "path " + shown(path);
  require(found == plain_named_device(path), "the named device is the one the five bytes name", details);
  const std::string_view first_five = path.substr(0, 5);
  require(found == find_named_device(first_five), "the named device depends on the first five bytes alone", details);
  require(found == find_named_device(std::string(first_five) + "X:\\Y"),
          "the named device does not depend on the bytes after the fifth", details);
}

/// Holds a shaped path to the file service's form; `beyond` is what the
/// current directory it was shaped from holds beyond the 64 bytes that it
/// counts as.
void check_shaped(const std::string& shaped, std::size_t beyond, const std::string& details) {
  require(shaped.size() <= kMaxShapedPath + beyond,
          "a shaped path holds at most 129 bytes, less what a deep current directory holds beyond 64", details);
  require(shaped.size() >= 3 && shaped[1] == ':' && is_separator(shaped[2]),
          "a shaped path begins with a drive, a colon and a separator", details);
  for (const char byte : shaped) require(byte < 'a' || byte > 'z', "a shaped path holds no a to z", details);
  std::size_t start = 3;
  for (;;) {
    std::size_t end = start;
    while (end < shaped.size() && !is_separator(shaped[end])) ++end;
    const std::string_view component = std::string_view(shaped).substr(start, end - start);
    const bool last = end == shaped.size();
    require(component != "." && component != "..", "no component of a shaped path is . or ..", details);
    for (const char byte : component)
      require(!is_forbidden(byte), "a shaped component holds no forbidden byte", details);
    const std::size_t dot = component.find('.');
    const std::string_view name = component.substr(0, dot);
    require(name.size() <= 8, "a shaped name part holds at most 8 bytes", details);
    if (dot != std::string_view::npos) {
      const std::string_view extension = component.substr(dot + 1);
      require(extension.find('.') == std::string_view::npos, "a shaped component holds one dot at most", details);
      require(extension.size() <= 3, "a shaped extension holds at most 3 bytes", details);
    }
    if (last) {
      require(component.find_first_of("*?") == std::string_view::npos, "the last component is no pattern", details);
      break;
    }
    start = end + 1;
  }
}

}  // namespace
}  // namespace tolmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolmar;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);

  testing::FakeHost host;
  host.current_directories = {{'C', std::string(fuzz::kDirectories[choice & 7])}};
  host.drive = (choice & 8) != 0 ? 'D' : 'C';
  if ((choice & 16) != 0) host.current_directories['D'] = "DATA";

  fuzz::check_named_device(path);

  std::string details = "path " + fuzz::shown(path) + "\ncurrent drive " + host.drive + ", directory of C " +
                        fuzz::shown(host.current_directories['C']) + (choice & 16 ? ", of D \"DATA\"" : ", none on D");
  if ((choice & 32) != 0) {
    host.current_directories.erase('C');
    details += ", none on C after all";
  }

  std::optional<std::string> shaped;
  std::optional<FailureCode> failure;
  std::size_t typed_components = 0;
  try {
    const host::ShapedPath both = shape_path(path, host);
    shaped = both.shaped;
    typed_components = both.typed.size();
  } catch (const FailureRaised& raised) {
    failure = raised.code;
  }

  // A relative path needs the drive's current directory, and only it does.
  const bool names_drive = path.size() >= 2 && path[1] == ':';
  const char drive = names_drive ? fuzz::upper(path[0]) : host.drive;
  const std::string_view rest = std::string_view(path).substr(names_drive ? 2 : 0);
  const bool relative = rest.empty() || !fuzz::is_separator(rest.front());
  const bool no_directory = relative && !host.current_directories.contains(drive);

  if (failure) {
    details += "\nfailure " + std::to_string(static_cast<int>(*failure));
    fuzz::require(*failure == FailureCode::BadFileName || *failure == FailureCode::DeviceUnavailable,
                  "shaping fails with 64 or 68 only", details);
    fuzz::require((*failure == FailureCode::DeviceUnavailable) == no_directory,
                  "shaping fails with 68 exactly for a relative path on a drive without a current directory", details);
    return 0;
  }
  details += "\nshaped " + fuzz::shown(*shaped);
  fuzz::require(!no_directory, "a relative path on a drive without a current directory is not shaped", details);
  fuzz::require((*shaped)[0] == drive, "the shaped path is on the path's drive", details);
  const std::size_t directory_bytes = relative ? host.current_directories[drive].size() : 0;
  const std::size_t beyond =
      directory_bytes > kLongestCurrentDirectory ? directory_bytes - kLongestCurrentDirectory : 0;
  fuzz::check_shaped(*shaped, beyond, details);
  // Each component after the root has its typed spelling, in order: a host
  // that took one for another would look up the wrong name.
  fuzz::require(host::components_of(host::ShapedPath{*shaped, {}}).size() == typed_components,
                "each component of the shaped path has its typed spelling", details);
  // A path shaped from a deep current directory may be too long to be typed
  // as it stands; any other shapes to itself.
  if (shaped->size() > kMaxShapedPath) return 0;
  std::optional<std::string> again;
  try {
    again = shape_path(*shaped, host).shaped;
  } catch (const FailureRaised&) {
  }
  fuzz::require(again == shaped, "a shaped path shapes to itself",
                details + "\nshaped again " + (again ? fuzz::shown(*again) : "a failure"));
  return 0;
}
