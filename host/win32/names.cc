#include "host/win32/names.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "host/dos_names.h"
#include "host/win32/system_calls.h"

namespace tolmar::host::win32 {
namespace {

/// A path as its components, split at both separators.
template <class Char>
std::vector<std::basic_string<Char>> split_components(std::basic_string_view<Char> path) {
  std::vector<std::basic_string<Char>> parts;
  std::basic_string<Char> part;
  for (const Char unit : path) {
    if (unit == Char('\\') || unit == Char('/')) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += unit;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

std::wstring join(const std::wstring& directory, const std::wstring& name) {
  return directory.back() == L'\\' ? directory + name : directory + L"\\" + name;
}

/// The path of a drive's root, and of the directories below it, with the
/// \\?\ prefix, so that Windows takes every name as it is: AUX or COM1 as
/// a file, a trailing dot or blank as part of a name.
std::wstring path_of(char drive, const std::vector<std::wstring>& directories) {
  std::wstring path = L"\\\\?\\";
  path += static_cast<wchar_t>(drive);
  path += L":\\";
  for (const std::wstring& each : directories) path = join(path, each);
  return path;
}

/// A directory entry: its own name, and that name in the program's bytes.
struct Entry {
  std::wstring wide;
  std::string bytes;
  bool directory = false;
};

/// The entry of `directory` that `component` means, as `EntryChoice` takes
/// it; none where none does, and then `tie` names entries that tied, or
/// `lookup_error` is the error that the directory answered.
std::optional<Entry> match_entry(const std::wstring& directory, const PathComponent& component, DWORD& lookup_error,
                                 std::string& tie) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = win32_calls().FindFirstFileW(join(directory, L"*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    // A device's error (19 to 31: no disk, not ready, ...) is the answer.
    const DWORD error = ::GetLastError();
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
      lookup_error = error;
      return std::nullopt;
    }
    // A directory that cannot be listed still leads to an entry spelled as
    // typed, or as shaped (less the blanks that end its parts, which a long
    // path would keep), where it exists.
    for (const std::string& name : {component.typed, comparison_name(component.shaped)}) {
      const std::wstring wide = wide_from_oem(name);
      const DWORD attributes = win32_calls().GetFileAttributesW(join(directory, wide).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) return Entry{wide, name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
      // Neither listed nor searched: the refusal, not "not found", is the
      // answer.
      if (::GetLastError() == ERROR_ACCESS_DENIED) {
        lookup_error = ERROR_ACCESS_DENIED;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  EntryChoice choice(component);
  std::optional<Entry> chosen;
  do {
    const std::wstring wide = found.cFileName;  // never cAlternateFileName, Windows' own ~1 name
    if (wide == L"." || wide == L"..") continue;
    Entry entry{wide, oem_from_wide(wide), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    if (choice.weigh(entry.bytes)) chosen = std::move(entry);
  } while (win32_calls().FindNextFileW(listing, &found));
  // A listing cut short could hide the entry that was meant, or one that
  // ties with it: the refusal is the answer, not a guess.
  const DWORD listing_error = ::GetLastError();
  win32_calls().FindClose(listing);
  if (listing_error != ERROR_NO_MORE_FILES) {
    lookup_error = listing_error;
    return std::nullopt;
  }
  if (choice.chosen()) return chosen;
  if (choice.tied()) tie = choice.tie_words();
  return std::nullopt;
}

/// The process's current directory: its drive and its components.
struct CurrentDirectory {
  char drive = 'C';
  std::vector<std::wstring> components;
};

std::optional<CurrentDirectory> current_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = win32_calls().GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  if (buffer.size() < 3 || buffer[1] != L':' || buffer[0] > 0x7F) return std::nullopt;  // a share, not a drive
  CurrentDirectory cwd;
  cwd.drive = upper_byte(static_cast<char>(buffer[0]));
  for (std::wstring& part : split_components(std::wstring_view(buffer).substr(3))) {
    if (!part.empty()) cwd.components.push_back(std::move(part));
  }
  return cwd;
}

bool is_device_name(const std::string& name, std::string_view device) {
  const std::string compared = comparison_name(name);
  return compared.substr(0, compared.find('.')) == device;
}

}  // namespace

std::wstring wide_from_oem(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring text(bytes.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), size);
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

namespace {

/// Whether `code_page` refuses a conversion that asks for no best fit and
/// for a default character: UTF-8 (which Windows' "Use Unicode UTF-8"
/// setting makes the OEM code page), UTF-7, GB 18030, the ISO 2022 pages,
/// ISCII and Symbol. Each of them writes every character there is.
bool takes_no_conversion_flags(UINT code_page) {
  return code_page == CP_UTF8 || code_page == CP_UTF7 || code_page == 54936 || code_page == 42 ||
         (code_page >= 50220 && code_page <= 50229) || (code_page >= 57002 && code_page <= 57011);
}

}  // namespace

std::string oem_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // No "best fit" (an accented letter as the plain one): a character that
  // the code page lacks becomes '?', so that a name that holds one can
  // never reach another file.
  const bool plain = takes_no_conversion_flags(::GetOEMCP());
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* unknown = plain ? nullptr : "?";
  const int length = ::WideCharToMultiByte(CP_OEMCP, flags, text.data(), size, nullptr, 0, unknown, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_OEMCP, flags, text.data(), size, bytes.data(), length, unknown, nullptr);
  return bytes;
}

Win32Path find_on_windows(const ShapedPath& path) {
  Win32Path found;
  const std::string& shaped_path = path.shaped;
  if (shaped_path.size() < 3 || shaped_path[1] != ':' || !is_separator(shaped_path[2])) return found;
  const char drive = upper_byte(shaped_path[0]);
  if (drive < 'A' || drive > 'Z') return found;
  // A drive that is not there has no files: path not found.
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  if (win32_calls().GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return found;
  std::vector<PathComponent> components = components_of(path);
  const PathComponent last = components.back();
  components.pop_back();

  // The way down to the current directory is the current directory's own,
  // whatever its names are like; what lies below it is matched entry by
  // entry.
  std::vector<std::wstring> directories;
  std::size_t index = 0;
  if (const std::optional<CurrentDirectory> cwd = current_directory(); cwd && cwd->drive == drive) {
    // A component typed by the user, not the current directory's own,
    // stays on that way only where it is spelled as the directory is.
    const auto on_the_way = [&](std::size_t at) {
      const std::string own = oem_from_wide(cwd->components[at]);
      return upper_text(own) == components[at].shaped &&
             (path.typed.empty() || at < path.from_current_directory || components[at].typed == own);
    };
    while (index < components.size() && index < cwd->components.size() && on_the_way(index)) {
      directories.push_back(cwd->components[index]);
      ++index;
    }
  }
  for (; index < components.size(); ++index) {
    const std::string& component = components[index].shaped;
    if (component.empty()) return found;
    if (component == ".") continue;
    if (component == "..") {
      // \\?\ paths take ".." as a name: the parent is found here, and the
      // root is its own parent.
      if (!directories.empty()) directories.pop_back();
      continue;
    }
    const std::optional<Entry> entry =
        match_entry(path_of(drive, directories), components[index], found.lookup_error, found.tie);
    if (!entry || !entry->directory) return found;
    directories.push_back(entry->wide);
  }

  const std::wstring directory = path_of(drive, directories);
  found.kind = Win32Path::Kind::Found;
  if (last.shaped.empty() || last.shaped == "." || last.shaped == "..") {
    found.path = directory;
    found.directory = true;
    return found;
  }
  if (is_device_name(last.shaped, "NUL") || is_device_name(last.shaped, "CON")) {
    found.device = is_device_name(last.shaped, "NUL") ? Win32Path::Device::Nul : Win32Path::Device::Con;
    return found;
  }
  if (const std::optional<Entry> entry = match_entry(directory, last, found.lookup_error, found.tie)) {
    found.path = join(directory, entry->wide);
    found.directory = entry->directory;
    return found;
  }
  if (found.lookup_error != 0) {
    found.kind = Win32Path::Kind::PathMissing;
    return found;
  }
  found.kind = Win32Path::Kind::FileMissing;
  found.path = join(directory, wide_from_oem(comparison_name(last.shaped)));
  return found;
}

char current_windows_drive() {
  const std::optional<CurrentDirectory> cwd = current_directory();
  return cwd ? cwd->drive : 'C';
}

std::optional<std::string> windows_directory_of(char drive) {
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  const UINT type = win32_calls().GetDriveTypeW(root);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return std::nullopt;
  // "X:" alone is the drive's current directory, as Windows keeps one for
  // each drive; the current drive's is the process's own.
  const wchar_t bare[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = win32_calls().GetFullPathNameW(bare, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.size() < 3 || full[1] != L':') return std::nullopt;
  std::string text;
  for (const std::wstring& part : split_components(std::wstring_view(full).substr(3))) {
    if (part.empty()) continue;
    if (!text.empty()) text += '\\';
    text += upper_text(oem_from_wide(part));
  }
  return text;
}

}  // namespace tolmar::host::win32
