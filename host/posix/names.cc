#include "host/posix/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/dos_names.h"
#include "host/posix/system_calls.h"

namespace tolmar::host::posix {
namespace {

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char byte : path) {
    if (is_separator(byte)) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += byte;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

/// The entry of `directory` that `component` means, as `EntryChoice` takes
/// it; none where none does, and then `tie` names entries that tied, or
/// `refusal` is the error of a directory that may not be searched or listed.
std::optional<std::string> match_entry(const std::string& directory, const PathComponent& component, std::string& tie,
                                       int& refusal) {
  // The entry spelled as typed needs no listing, so a directory that may be
  // searched but not read still leads to it; nothing is more alike.
  struct stat info {};
  if (component.typed.empty()) return std::nullopt;
  if (system_calls().lstat(join(directory, component.typed).c_str(), &info) == 0) return component.typed;
  if (errno == EACCES || errno == EPERM) {
    // No name in it can be reached: the refusal, not "not found", is the
    // answer.
    refusal = errno;
    return std::nullopt;
  }
  DIR* listing = system_calls().opendir(directory.c_str());
  if (listing == nullptr) {
    // Unlisted, the shaped spelling is the one other that can be asked for.
    if (system_calls().lstat(join(directory, component.shaped).c_str(), &info) == 0) return component.shaped;
    return std::nullopt;
  }
  EntryChoice choice(component);
  std::string chosen;
  for (;;) {
    errno = 0;
    const dirent* item = system_calls().readdir(listing);
    if (item == nullptr) break;
    const std::string candidate = item->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (choice.weigh(candidate)) chosen = candidate;
  }
  // A listing cut short could hide the entry that was meant, or one that
  // ties with it: the refusal is the answer, not a guess.
  const int listing_error = errno;
  system_calls().closedir(listing);
  if (listing_error != 0) {
    refusal = listing_error;
    return std::nullopt;
  }
  if (choice.chosen()) return chosen;
  if (choice.tied()) tie = choice.tie_words();
  return std::nullopt;
}

/// The working directory, as its components.
std::optional<std::vector<std::string>> working_directory() {
  // Most working directories' names are short; a longer one is asked for
  // again with room to spare.
  std::string buffer(256, '\0');
  while (system_calls().getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  std::vector<std::string> parts;
  for (std::string& part : split_components(buffer)) {
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

bool is_device_name(const std::string& name, std::string_view device) {
  const std::string compared = comparison_name(name);
  const std::string name_part = compared.substr(0, compared.find('.'));
  return name_part == device;
}

/// `path` is a directory, or a symbolic link to one.
bool is_directory(const std::string& path) {
  struct stat info {};
  return system_calls().stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

HostPath find_on_host(const ShapedPath& path) {
  HostPath found;
  const std::string& shaped = path.shaped;
  if (shaped.size() < 3 || shaped[0] != 'C' || shaped[1] != ':' || !is_separator(shaped[2])) {
    return found;  // no other drive has files: path not found
  }
  std::vector<PathComponent> components = components_of(path);
  const PathComponent last = components.back();
  components.pop_back();

  // The way down to the working directory is the working directory's own,
  // whatever its names are like, and what lies below it is looked up from
  // the working directory itself: a directory above it that cannot be
  // searched does not keep a run from the files it can reach from there.
  // A path that leaves the working directory's own way is looked up from
  // the root.
  const std::optional<std::vector<std::string>> cwd = working_directory();
  std::string directory = "/";
  std::size_t index = 0;
  if (cwd) {
    // A component typed by the user, not the current directory's own,
    // stays on that way only where it is spelled as the directory is.
    const auto on_the_way = [&](std::size_t at) {
      return upper_text((*cwd)[at]) == components[at].shaped &&
             (path.typed.empty() || at < path.from_current_directory || components[at].typed == (*cwd)[at]);
    };
    while (index < components.size() && index < cwd->size() && on_the_way(index)) ++index;
    if (index == cwd->size()) {
      directory.assign(1, '.');  // the working directory itself
    } else {
      for (std::size_t way = 0; way < index; ++way) directory = join(directory, (*cwd)[way]);
    }
  }
  const auto refused = [&] {
    found.kind = HostPath::Kind::Refused;
    return found;
  };
  for (; index < components.size(); ++index) {
    const std::optional<std::string> entry = components[index].shaped.empty()
                                                 ? std::nullopt
                                                 : match_entry(directory, components[index], found.tie, found.error);
    if (found.error != 0) return refused();
    if (!entry || !is_directory(join(directory, *entry))) return found;
    directory = join(directory, *entry);
  }

  if (last.shaped.empty()) {
    found.kind = HostPath::Kind::Found;
    found.path = directory;
    return found;
  }
  if (is_device_name(last.shaped, "NUL") || is_device_name(last.shaped, "CON")) {
    found.kind = HostPath::Kind::Found;
    found.path = is_device_name(last.shaped, "NUL") ? "/dev/null" : "/dev/tty";
    found.device_name = true;
    return found;
  }
  if (const std::optional<std::string> entry = match_entry(directory, last, found.tie, found.error)) {
    found.kind = HostPath::Kind::Found;
    found.path = join(directory, *entry);
    return found;
  }
  if (found.error != 0) return refused();
  found.kind = HostPath::Kind::FileMissing;
  found.path = join(directory, comparison_name(last.shaped));
  return found;
}

std::optional<std::string> working_directory_name() {
  const std::optional<std::vector<std::string>> cwd = working_directory();
  if (!cwd) return std::nullopt;
  std::string text;
  for (const std::string& part : *cwd) {
    if (!text.empty()) text += '\\';
    text += upper_text(part);
  }
  return text;
}

}  // namespace tolmar::host::posix
