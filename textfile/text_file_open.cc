// Opening a text file: the set's channels, named devices, disk files found
// or created, and where an `Append` file is written. The failures that the
// file service's answers lead to are file_service_answers.h's tables.

#include <cstring>
#include <new>

#include "failures/failure.h"
#include "textfile/bytes.h"
#include "textfile/file_service_answers.h"
#include "textfile/named_device_options.h"
#include "textfile/open_file.h"
#include "textfile/scan/byte_scan.h"
#include "textfile/text_file.h"

namespace tolmar {

using host::Access;
using host::DosError;
using host::Handle;

namespace {

/// The bytes that the search for an `Append` position reads at most.
constexpr std::size_t kAppendSearch = 128;

Access access_for(FileMode mode) {
  switch (mode) {
    case FileMode::Input: return Access::Read;
    case FileMode::Output: return Access::Write;
    case FileMode::Append: return Access::ReadWrite;
  }
  return Access::Read;
}

bool takes_mode(NamedDevice device, FileMode mode) {
  switch (device) {
    case NamedDevice::Kybd: return mode == FileMode::Input;
    case NamedDevice::Com1:
    case NamedDevice::Com2: return true;
    default: return mode == FileMode::Output;
  }
}

}  // namespace

// --- The set and its channels -------------------------------------------

TextFiles::TextFiles(host::FileService& host, host::Signals& signals, host::Console& console)
    : host_(host), console_(console), turn_(host, signals) {}
TextFiles::~TextFiles() = default;

TextFile& TextFiles::open_channel(int channel) {
  if (channel < 1 || channel > kMaxChannel || !open_[channel]) raise_failure(FailureCode::BadFileNameOrNumber);
  return *open_[channel];
}

void TextFiles::check_free_channel(int channel) const {
  if (channel < 1 || channel > kMaxChannel) raise_failure(FailureCode::BadFileNameOrNumber);
  if (open_[channel]) raise_failure(FailureCode::FileAlreadyOpen);
}

void TextFiles::check_path_not_open(const std::string& shaped) const {
  for (const auto& other : open_) {
    if (other && other->kind != FileKind::NamedDevice && other->shaped_path == shaped) {
      raise_failure(FailureCode::FileAlreadyOpen);
    }
  }
}

// --- Opening --------------------------------------------------------------

void TextFiles::open_file(std::string_view path, int channel, FileMode mode) {
  last_open_found_no_file_ = false;
  if (path.empty()) raise_failure(FailureCode::BadFileNameOrNumber);
  const std::optional<NamedDevice> device = find_named_device(path);
  host::ShapedPath shaped = device ? host::ShapedPath{std::string(path), {}} : shape_path(path, host_);
  check_free_channel(channel);

  if (device) {
    auto file = std::make_unique<TextFile>();
    file->channel = channel;
    file->mode = mode;
    file->kind = FileKind::NamedDevice;
    file->shaped_path = std::move(shaped.shaped);
    file->device = device;
    open_named_device(*file, *device, path.substr(5));
    open_[channel] = std::move(file);
    return;
  }

  if (mode != FileMode::Input) check_path_not_open(shaped.shaped);

  bool created = false;
  const std::optional<Handle> handle = open_disk_file(shaped, mode, /*may_create=*/true, created);
  add_disk_file(channel, mode, std::move(shaped.shaped), *handle, created);
}

std::optional<host::ShapedPath> TextFiles::disk_path_to_write(std::string_view path, int channel, FileMode mode) {
  last_open_found_no_file_ = false;
  if (path.empty()) raise_failure(FailureCode::BadFileNameOrNumber);
  if (find_named_device(path)) {
    open_file(path, channel, mode);
    return std::nullopt;
  }
  host::ShapedPath shaped = shape_path(path, host_);
  check_free_channel(channel);
  check_path_not_open(shaped.shaped);
  return shaped;
}

bool TextFiles::open_counted_for_append(std::string_view path, int channel) {
  std::optional<host::ShapedPath> shaped = disk_path_to_write(path, channel, FileMode::Append);
  if (!shaped) return true;
  // A name that leads to no file leads to none that the run counted: it
  // is not created here.
  bool created = false;
  const std::optional<Handle> handle = open_disk_file(*shaped, FileMode::Append, /*may_create=*/false, created);
  if (!handle) return false;
  add_disk_file(channel, FileMode::Append, std::move(shaped->shaped), *handle, created);
  TextFile& file = *open_[channel];
  if (file.kind != FileKind::DiskFile) return true;
  const host::Answer<host::FileIdentity> identity = host_.identify(file.handle);
  if (!identity.ok()) {
    drop(file);
    raise_failure(opening_failure(FileMode::Append, identity.status), identity.status);
  }
  const std::optional<host::FileIdentity>& counted = turn_.counted();
  if (identity.value.linked && counted && counted->same_file(identity.value)) return true;
  drop(file);
  return false;
}

void TextFiles::add_disk_file(int channel, FileMode mode, std::string shaped, Handle handle, bool created) {
  const auto give_up = [&] {
    if (created) host_.remove_created(handle);
    host_.close(handle);
  };
  std::unique_ptr<TextFile> file;
  try {
    file = std::make_unique<TextFile>();
  } catch (const std::bad_alloc&) {
    give_up();
    raise_failure(FailureCode::OutOfMemory);
  }
  file->channel = channel;
  file->mode = mode;
  file->shaped_path = std::move(shaped);
  file->handle = handle;

  const host::Answer<host::DeviceInfo> info = host_.device_info(handle);
  const bool character_device = info.ok() && info.value.character_device;
  file->kind = character_device ? FileKind::SystemDevice : FileKind::DiskFile;
  if (!character_device) file->undo.emplace(host_, handle, created);
  file->capacity = character_device ? TextFile::kDeviceBuffer : TextFile::kDiskBuffer;
  try {
    file->buffer = std::make_unique<std::uint8_t[]>(file->capacity + kScanPadding);
  } catch (const std::bad_alloc&) {
    give_up();
    raise_failure(FailureCode::OutOfMemory);
  }

  if (character_device) {
    const host::Status raw = host_.set_raw(handle);
    if (!raw.ok()) {
      give_up();
      raise_failure(device_request_failure(raw), raw);
    }
    if (mode == FileMode::Append) file->mode = FileMode::Output;
  } else if (mode == FileMode::Output && !created) {
    // The old contents stay until the bytes go down; a new file has none.
    file->cut_pending = true;
    file->dirty = true;
  } else if (mode == FileMode::Append && !created) {
    set_append_position(*file);
  }
  open_[channel] = std::move(file);
}

bool TextFiles::create_file(std::string_view path, int channel) {
  std::optional<host::ShapedPath> shaped = disk_path_to_write(path, channel, FileMode::Output);
  if (!shaped) return true;
  const std::optional<Handle> made = create_disk_file(*shaped, FileMode::Output);
  if (!made) return false;
  add_disk_file(channel, FileMode::Output, std::move(shaped->shaped), *made, /*created=*/true);
  TextFile& file = *open_[channel];
  if (file.kind != FileKind::DiskFile) return true;
  if (const host::Status locked = turn_.take(file.handle); !locked.ok()) {
    const FailureCode failure = lock_failure(locked);
    // A wait that ran out means that another run holds the new file by now
    // and may be writing to it, so it is left as it is. Any other refusal
    // leaves no log, as the run found none.
    if (locked.extended != host::ExtendedError::LockViolation && !host_.remove_created(file.handle).ok()) {
      host_.remove_created(file.handle);  // once more: a passing refusal must not leave an empty log
    }
    drop(file);
    raise_failure(failure, locked);
  }
  // Another run may have found the new file and written to it before this
  // one held the lock: then it is that run's file, not a new one.
  host::Answer<std::uint64_t> end = host_.seek(file.handle, 0, host::Origin::End);
  if (!end.ok()) end = host_.seek(file.handle, 0, host::Origin::End);
  if (!end.ok()) {
    // What the file holds cannot be told, so it is not removed: it may be
    // another run's by now.
    const FailureCode failure = write_failure(end.status);
    drop(file);
    raise_failure(failure, end.status);
  }
  if (end.value == 0) return true;
  drop(file);
  turn_.let_go();
  return false;
}

std::optional<Handle> TextFiles::open_disk_file(const host::ShapedPath& shaped, FileMode mode, bool may_create,
                                                bool& created) {
  // A file that vanishes after the first attempt and is back when the
  // creation is tried is opened the first way once more.
  for (int attempt = 0;; ++attempt) {
    const host::Answer<Handle> first = host_.open(shaped, access_for(mode));
    if (first.ok()) return first.value;
    raise_on_device_error(first.status);

    host::Status refusal = first.status;
    if (mode == FileMode::Append && refusal.error == DosError::AccessDenied) {
      // The file may take writing alone: then it is there but cannot be
      // read back, which `Append` needs.
      const host::Answer<Handle> second = host_.open(shaped, Access::Write);
      if (second.ok()) {
        host_.close(second.value);
        raise_failure(kWriteOnlyForAppend, refusal);
      }
      raise_on_device_error(second.status);
      refusal = second.status;
    }

    if (refusal.error == DosError::FileNotFound) {
      if (mode == FileMode::Input) {
        last_open_found_no_file_ = true;
      } else if (!may_create) {
        return std::nullopt;
      } else if (const std::optional<Handle> made = create_disk_file(shaped, mode)) {
        created = true;
        return *made;
      } else if (attempt == 0) {
        continue;
      }
    }
    raise_failure(opening_failure(mode, refusal), refusal);
  }
}

std::optional<Handle> TextFiles::create_disk_file(const host::ShapedPath& shaped, FileMode mode) {
  // The new file is written through the handle that made it: a name that
  // could be opened again might by then lead to another file.
  const host::Answer<Handle> made = host_.create(shaped);
  if (made.ok()) return made.value;
  raise_on_device_error(made.status);
  if (made.status.error == DosError::FileExists) return std::nullopt;
  raise_failure(creation_failure(mode, made.status), made.status);
}

void TextFiles::give_up_append_search(TextFile& file, const host::Status& status) {
  host_.close(file.handle);
  raise_failure(transfer_failure(status, /*on_device=*/false), status);
}

void TextFiles::set_append_position(TextFile& file) {
  const host::Answer<std::uint64_t> end = host_.seek(file.handle, 0, host::Origin::End);
  if (!end.ok()) give_up_append_search(file, end.status);
  file.size_at_open = end.value;
  if (end.value == 0) return;

  const std::uint64_t start = end.value > kAppendSearch ? end.value - kAppendSearch : 0;
  const host::Answer<std::uint64_t> moved =
      host_.seek(file.handle, static_cast<std::int64_t>(start), host::Origin::Start);
  if (!moved.ok()) give_up_append_search(file, moved.status);
  std::uint8_t tail[kAppendSearch];
  const auto wanted = static_cast<std::size_t>(end.value - start);
  std::size_t got = 0;
  while (got < wanted) {
    const host::Answer<std::size_t> read = host_.read(file.handle, std::span(tail + got, wanted - got));
    if (!read.ok()) give_up_append_search(file, read.status);
    if (read.value == 0) break;
    got += read.value;
  }
  // Writing begins at the first Ctrl-Z among the last bytes, else at the end
  // of the file as it is when the bytes go down.
  if (const auto* ctrl_z = static_cast<const std::uint8_t*>(std::memchr(tail, kCtrlZ, got))) {
    const auto offset = static_cast<std::size_t>(ctrl_z - tail);
    file.ctrl_z_at = start + offset;
    file.bytes_from_ctrl_z.assign(reinterpret_cast<const char*>(tail) + offset, got - offset);
  }
}

bool TextFiles::named_port_open(NamedDevice device) const {
  for (const auto& other : open_) {
    if (other && other->device == device) return true;
  }
  return false;
}

void TextFiles::open_named_device(TextFile& file, NamedDevice device, std::string_view options) {
  if (device == NamedDevice::Pipe) raise_failure(FailureCode::DeviceUnavailable);
  if (!takes_mode(device, file.mode)) raise_failure(FailureCode::BadFileMode);

  host::Port port = host::Port::Keyboard;
  host::SerialSettings settings;
  switch (device) {
    case NamedDevice::Cons: return;  // written through the console output, nothing to open
    case NamedDevice::Kybd: port = host::Port::Keyboard; break;
    case NamedDevice::Scrn: port = host::Port::Screen; break;
    case NamedDevice::Lpt1:
    case NamedDevice::Lpt2:
    case NamedDevice::Lpt3:
      if (!printer_options_valid(options)) raise_failure(FailureCode::BadFileName);
      port = device == NamedDevice::Lpt1   ? host::Port::Lpt1
             : device == NamedDevice::Lpt2 ? host::Port::Lpt2
                                           : host::Port::Lpt3;
      break;
    case NamedDevice::Com1:
    case NamedDevice::Com2: {
      const std::optional<host::SerialSettings> parsed = parse_serial_options(options);
      if (!parsed) raise_failure(FailureCode::BadFileName);
      settings = *parsed;
      if (named_port_open(device)) raise_failure(FailureCode::FileAlreadyOpen);
      if (const std::optional<FailureCode> refused = port_buffers_failure(host_.allocate_port_buffers())) {
        raise_failure(*refused);
      }
      port = device == NamedDevice::Com1 ? host::Port::Com1 : host::Port::Com2;
      break;
    }
    case NamedDevice::Pipe: break;
  }
  const host::Answer<Handle> opened = host_.open_port(port, settings);
  if (!opened.ok()) raise_failure(port_opening_failure(opened.status), opened.status);
  file.handle = opened.value;
  file.capacity = TextFile::kDeviceBuffer;
  file.buffer = std::make_unique<std::uint8_t[]>(file.capacity + kScanPadding);
}

}  // namespace tolmar
