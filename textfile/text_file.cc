#include "textfile/text_file.h"

#include <cstring>
#include <new>

#include "recorder/failure.h"
#include "textfile/byte_scan.h"
#include "textfile/file_service_answers.h"
#include "textfile/named_device_options.h"
#include "textfile/plain_fields.h"

namespace tolmar {

using host::Access;
using host::DosError;
using host::Handle;

namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kComma = 0x2C;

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

/// A field's value, built as the bytes are taken.
class KeptField {
 public:
  explicit KeptField(std::string& value) : value_(value) {}
  void append(const std::uint8_t* from, const std::uint8_t* to) {
    const auto length = static_cast<std::size_t>(to - from);
    if (value_.size() + length > kMaxFieldLength) raise_failure(FailureCode::IllegalFunctionCall);
    try {
      value_.append(reinterpret_cast<const char*>(from), length);
    } catch (const std::bad_alloc&) {
      raise_failure(FailureCode::OutOfStringSpace);
    }
  }

 private:
  std::string& value_;
};

/// A field that is taken only to be thrown away: its length still counts.
class SkippedField {
 public:
  explicit SkippedField(std::size_t taken = 0) : length_(taken) {}
  void append(const std::uint8_t* from, const std::uint8_t* to) {
    length_ += static_cast<std::size_t>(to - from);
    if (length_ > kMaxFieldLength) raise_failure(FailureCode::IllegalFunctionCall);
  }

 private:
  std::size_t length_ = 0;
};

/// The value of an unquoted field from the bytes it took: blanks and tabs
/// at its start and blanks at its end go, and a field that then begins
/// with a double quote keeps only what the quotes hold.
void trim_unquoted(std::string& value) {
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
  if (start < value.size() && value[start] == '"') {
    const std::size_t close = value.find('"', start + 1);
    const std::size_t end = close == std::string::npos ? value.size() : close;
    value = value.substr(start + 1, end - start - 1);
    return;
  }
  std::size_t end = value.size();
  while (end > start && value[end - 1] == ' ') --end;
  value = value.substr(start, end - start);
}

}  // namespace

TextFiles::TextFiles(host::Host& host) : host_(host) {}
TextFiles::~TextFiles() = default;

// --- Opening ----------------------------------------------------------

void TextFiles::open_file(std::string_view path, int channel, FileMode mode) {
  last_open_found_no_file_ = false;
  if (path.empty()) raise_failure(FailureCode::BadFileNameOrNumber);
  const std::optional<NamedDevice> device = find_named_device(path);
  std::string shaped = device ? std::string(path) : shape_path(path, host_);
  if (channel < 1 || channel > kMaxChannel) raise_failure(FailureCode::BadFileNameOrNumber);
  if (open_[channel]) raise_failure(FailureCode::FileAlreadyOpen);

  if (device) {
    auto file = std::make_unique<TextFile>();
    file->channel = channel;
    file->mode = mode;
    file->kind = FileKind::NamedDevice;
    file->shaped_path = std::move(shaped);
    file->device = device;
    open_named_device(*file, *device, path.substr(5));
    open_[channel] = std::move(file);
    return;
  }

  if (mode != FileMode::Input) {
    for (const auto& other : open_) {
      if (other && other->kind != FileKind::NamedDevice && other->shaped_path == shaped) {
        raise_failure(FailureCode::FileAlreadyOpen);
      }
    }
  }

  bool created = false;
  const Handle handle = open_disk_file(shaped, mode, created);

  std::unique_ptr<TextFile> file;
  try {
    file = std::make_unique<TextFile>();
  } catch (const std::bad_alloc&) {
    host_.close(handle);
    raise_failure(FailureCode::OutOfMemory);
  }
  file->channel = channel;
  file->mode = mode;
  file->shaped_path = std::move(shaped);
  file->handle = handle;
  file->created = created;

  const host::Answer<host::DeviceInfo> info = host_.device_info(handle);
  const bool character_device = info.ok() && info.value.character_device;
  file->kind = character_device ? FileKind::SystemDevice : FileKind::DiskFile;
  file->capacity = character_device ? TextFile::kDeviceBuffer : TextFile::kDiskBuffer;
  try {
    file->buffer = std::make_unique<std::uint8_t[]>(file->capacity + kScanPadding);
  } catch (const std::bad_alloc&) {
    host_.close(handle);
    raise_failure(FailureCode::OutOfMemory);
  }

  if (character_device) {
    const host::Status raw = host_.set_raw(handle);
    if (!raw.ok()) {
      host_.close(handle);
      raise_on_device_error(raw, host_);
      raise_failure(FailureCode::DeviceIOError);
    }
    if (mode == FileMode::Append) file->mode = FileMode::Output;
  } else if (mode == FileMode::Output) {
    file->cut_pending = true;
  } else if (mode == FileMode::Append) {
    set_append_position(*file);
  }
  open_[channel] = std::move(file);
}

Handle TextFiles::open_disk_file(const std::string& shaped, FileMode mode, bool& created) {
  const host::Answer<Handle> first = host_.open(shaped, access_for(mode));
  if (first.ok()) return first.value;
  raise_on_device_error(first.status, host_);

  DosError error = first.status.error;
  if (mode == FileMode::Append && error == DosError::AccessDenied) {
    // The file may take writing alone: then it is there but cannot be
    // read back, which `Append` needs.
    const host::Answer<Handle> second = host_.open(shaped, Access::Write);
    if (second.ok()) {
      host_.close(second.value);
      raise_failure(FailureCode::PathFileAccessError);
    }
    raise_on_device_error(second.status, host_);
    error = second.status.error;
  }

  switch (error) {
    case DosError::PathNotFound: raise_failure(FailureCode::PathNotFound);
    case DosError::AccessDenied: raise_failure(access_denied_failure(host_));
    case DosError::FileNotFound:
      if (mode == FileMode::Input) {
        last_open_found_no_file_ = true;
        raise_failure(FailureCode::FileNotFound);
      }
      created = true;
      return create_and_reopen(shaped, mode);
    default:
      break;
  }
  switch (mode) {
    case FileMode::Input: raise_failure(FailureCode::FileNotFound);
    case FileMode::Output: raise_failure(FailureCode::TooManyFiles);
    case FileMode::Append: raise_failure(FailureCode::PathFileAccessError);
  }
  raise_failure(FailureCode::PathFileAccessError);
}

Handle TextFiles::create_and_reopen(const std::string& shaped, FileMode mode) {
  const FailureCode other_refusal =
      mode == FileMode::Output ? FailureCode::TooManyFiles : FailureCode::PathFileAccessError;
  const host::Answer<Handle> made = host_.create(shaped);
  if (!made.ok()) {
    raise_on_device_error(made.status, host_);
    if (made.status.error == DosError::AccessDenied) {
      raise_failure(host_.extended_error() == host::ExtendedError::CannotMakeDirectoryEntry
                        ? FailureCode::TooManyFiles
                        : FailureCode::PathFileAccessError);
    }
    raise_failure(made.status.error == DosError::FileNotFound ? FailureCode::FileNotFound : other_refusal);
  }
  host_.close(made.value);
  const host::Answer<Handle> again = host_.open(shaped, access_for(mode));
  if (again.ok()) return again.value;
  raise_on_device_error(again.status, host_);
  if (again.status.error == DosError::AccessDenied) raise_failure(access_denied_failure(host_));
  raise_failure(again.status.error == DosError::FileNotFound ? FailureCode::FileNotFound : other_refusal);
}

void TextFiles::set_append_position(TextFile& file) {
  const auto fail = [&](const host::Status& status) {
    host_.close(file.handle);
    raise_failure(transfer_failure(status, host_, /*on_device=*/false));
  };
  const host::Answer<std::uint64_t> end = host_.seek(file.handle, 0, host::Origin::End);
  if (!end.ok()) fail(end.status);
  file.size_at_open = end.value;
  file.write_position = 0;
  if (end.value == 0) return;

  const std::uint64_t start = end.value > kAppendSearch ? end.value - kAppendSearch : 0;
  const host::Answer<std::uint64_t> moved = host_.seek(file.handle, static_cast<std::int64_t>(start), host::Origin::Start);
  if (!moved.ok()) fail(moved.status);
  std::uint8_t tail[kAppendSearch];
  const auto wanted = static_cast<std::size_t>(end.value - start);
  std::size_t got = 0;
  while (got < wanted) {
    const host::Answer<std::size_t> read = host_.read(file.handle, std::span(tail + got, wanted - got));
    if (!read.ok()) fail(read.status);
    if (read.value == 0) break;
    got += read.value;
  }
  const auto* ctrl_z = static_cast<const std::uint8_t*>(std::memchr(tail, kCtrlZ, got));
  const std::size_t offset = ctrl_z ? static_cast<std::size_t>(ctrl_z - tail) : got;
  file.write_position = start + offset;
  file.bytes_after_write_position.assign(reinterpret_cast<const char*>(tail) + offset, got - offset);
  const host::Answer<std::uint64_t> placed =
      host_.seek(file.handle, static_cast<std::int64_t>(file.write_position), host::Origin::Start);
  if (!placed.ok()) fail(placed.status);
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
    case NamedDevice::Cons:
      return;  // written through the console output, nothing to open
    case NamedDevice::Kybd: port = host::Port::Keyboard; break;
    case NamedDevice::Scrn: port = host::Port::Screen; break;
    case NamedDevice::Lpt1:
    case NamedDevice::Lpt2:
    case NamedDevice::Lpt3:
      if (!printer_options_valid(options)) raise_failure(FailureCode::BadFileName);
      port = device == NamedDevice::Lpt1 ? host::Port::Lpt1
             : device == NamedDevice::Lpt2 ? host::Port::Lpt2 : host::Port::Lpt3;
      break;
    case NamedDevice::Com1:
    case NamedDevice::Com2: {
      const std::optional<host::SerialSettings> parsed = parse_serial_options(options);
      if (!parsed) raise_failure(FailureCode::BadFileName);
      settings = *parsed;
      if (named_port_open(device)) raise_failure(FailureCode::FileAlreadyOpen);
      switch (host_.allocate_port_buffers()) {
        case host::MemoryAnswer::Granted: break;
        case host::MemoryAnswer::Exhausted: raise_failure(FailureCode::OutOfMemory);
        case host::MemoryAnswer::ArenaDamaged: raise_failure(FailureCode::DOSMemoryArenaError);
        case host::MemoryAnswer::Refused: raise_failure(FailureCode::FarHeapCorrupt);
      }
      port = device == NamedDevice::Com1 ? host::Port::Com1 : host::Port::Com2;
      break;
    }
    case NamedDevice::Pipe: break;
  }
  const host::Answer<Handle> opened = host_.open_port(port, settings);
  if (!opened.ok()) {
    raise_on_device_error(opened.status, host_);
    raise_failure(FailureCode::DeviceUnavailable);
  }
  file.handle = opened.value;
  file.capacity = TextFile::kDeviceBuffer;
  file.buffer = std::make_unique<std::uint8_t[]>(file.capacity + kScanPadding);
}

// --- Reading ----------------------------------------------------------

TextFile& TextFiles::open_channel(int channel) {
  if (channel < 1 || channel > kMaxChannel || !open_[channel]) raise_failure(FailureCode::BadFileNameOrNumber);
  return *open_[channel];
}

TextFile& TextFiles::readable(int channel) {
  TextFile& file = open_channel(channel);
  if (file.mode != FileMode::Input) raise_failure(FailureCode::InputPastEndOfFile);
  return file;
}

void TextFiles::cut_at_ctrl_z(TextFile& file) {
  // A Ctrl-Z ends a disk file: the bytes after it are never taken.
  if (file.kind != FileKind::DiskFile || file.end_after_buffer) return;
  const std::uint8_t* from = file.buffer.get() + file.next;
  if (const void* ctrl_z = std::memchr(from, kCtrlZ, file.count - file.next)) {
    file.count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - file.buffer.get());
    file.buffer[file.count] = 0;
    file.end_after_buffer = true;
  }
}

bool TextFiles::fill(TextFile& file, bool cut) {
  if (file.next < file.count) return true;
  if (!file.more_data) return false;
  if (file.end_after_buffer) {
    file.more_data = false;
    return false;
  }
  file.next = 0;
  file.count = 0;
  const host::Answer<std::size_t> got = host_.read(file.handle, std::span(file.buffer.get(), file.capacity));
  if (!got.ok()) raise_failure(transfer_failure(got.status, host_, file.kind != FileKind::DiskFile));
  file.count = got.value;
  file.buffer[file.count] = 0;  // stops every scan at the end of what is held
  if (cut) cut_at_ctrl_z(file);
  if (file.count == 0) {
    file.more_data = false;
    return false;
  }
  return true;
}

void TextFiles::take_line_end_after_cr(TextFile& file) {
  // The keyboard and the serial ports give a CR alone: the next byte is
  // the next field's.
  if (file.kind == FileKind::NamedDevice) return;
  if (fill(file) && file.buffer[file.next] == kLf) ++file.next;
}

template <class Sink>
bool TextFiles::take_field(TextFile& file, Sink& sink) {
  // Blanks before the field.
  for (;;) {
    if (!fill(file)) raise_failure(FailureCode::InputPastEndOfFile);
    const std::uint8_t* p = file.buffer.get() + file.next;
    const std::uint8_t* end = file.buffer.get() + file.count;
    while (p < end && *p == kBlank) ++p;
    file.next = static_cast<std::size_t>(p - file.buffer.get());
    if (p < end) break;
  }
  if (file.buffer[file.next] == kQuote) {
    ++file.next;
    take_quoted(file, sink);
    return true;
  }
  take_unquoted(file, sink);
  return false;
}

template <class Sink>
void TextFiles::take_quoted(TextFile& file, Sink& sink) {
  for (;;) {
    if (!fill(file)) return;
    const std::uint8_t* p = file.buffer.get() + file.next;
    const std::uint8_t* end = file.buffer.get() + file.count;
    const std::uint8_t* stop = find_low_or<kNul, kQuote>(p, end);
    sink.append(p, stop);
    file.next = static_cast<std::size_t>(stop - file.buffer.get());
    if (stop == end) continue;
    ++file.next;
    if (*stop == kQuote) break;
  }
  for (;;) {
    if (!fill(file)) return;
    if (file.buffer[file.next] != kBlank) break;
    ++file.next;
  }
  const std::uint8_t after = file.buffer[file.next];
  if (after == kComma) {
    ++file.next;
  } else if (after == kCr) {
    ++file.next;
    take_line_end_after_cr(file);
  }
}

template <class Sink>
void TextFiles::take_unquoted(TextFile& file, Sink& sink) {
  bool after_lf = false;  // a CR right after LFs inside a field is dropped
  for (;;) {
    if (!fill(file)) return;
    const std::uint8_t* p = file.buffer.get() + file.next;
    const std::uint8_t* end = file.buffer.get() + file.count;
    // Stops at every byte up to CR, and at a comma; the few control bytes
    // among them that mean nothing here are kept as they are.
    const std::uint8_t* stop = find_low_or<kCr, kComma>(p, end);
    if (stop != p) {
      sink.append(p, stop);
      after_lf = false;
    }
    file.next = static_cast<std::size_t>(stop - file.buffer.get());
    if (stop == end) continue;
    ++file.next;
    switch (*stop) {
      case kComma: return;
      case kLf: after_lf = true; break;
      case kNul: after_lf = false; break;
      case kCr:
        if (after_lf) {
          after_lf = false;
          break;
        }
        take_line_end_after_cr(file);
        return;
      default:
        sink.append(stop, stop + 1);
        after_lf = false;
        break;
    }
  }
}

std::string TextFiles::read_field(int channel) {
  TextFile& file = readable(channel);
  std::string value;
  KeptField sink(value);
  if (!take_field(file, sink)) trim_unquoted(value);
  return value;
}

void TextFiles::skip_field(int channel) {
  TextFile& file = readable(channel);
  SkippedField sink;
  take_field(file, sink);
}

std::uint64_t TextFiles::skip_fields_to_end(int channel) {
  std::uint64_t taken = 0;
  TextFile& file = open_channel(channel);
  if (file.kind == FileKind::NamedDevice || file.mode != FileMode::Input) {
    while (!at_end(channel)) {
      skip_field(channel);
      ++taken;
    }
    return taken;
  }
  // The end test of a file open for input is whether a byte is left. Most
  // fields need no more than a scan for their end; the others, and the
  // bytes that give a field another meaning, take the full rules. The scan
  // stops at a Ctrl-Z too, so that buffers are cut at one only before the
  // full rules take over.
  std::size_t begun = 0;  // bytes taken of a field still open
  for (;;) {
    const PlainFields plain = skip_plain_fields(file.buffer.get(), file.next, file.count, begun);
    taken += plain.count;
    file.next = plain.next;
    begun = plain.begun;
    if (begun > kMaxFieldLength) raise_failure(FailureCode::IllegalFunctionCall);
    if (file.next < file.count) {
      cut_at_ctrl_z(file);
      if (file.next == file.count) continue;  // the file ended at the Ctrl-Z
      SkippedField sink(begun);
      if (begun != 0) {
        take_unquoted(file, sink);
      } else {
        take_field(file, sink);
      }
      ++taken;
      begun = 0;
      continue;
    }
    if (!fill(file, /*cut=*/false)) return taken + (begun != 0 ? 1 : 0);  // the end ends an open field
  }
}

bool TextFiles::at_end(int channel) {
  TextFile& file = open_channel(channel);
  if (file.kind == FileKind::NamedDevice) {
    switch (*file.device) {
      case NamedDevice::Cons: raise_failure(FailureCode::BadFileMode);
      case NamedDevice::Com1:
      case NamedDevice::Com2: return !host_.byte_waiting(file.handle);
      default: raise_failure(FailureCode::IllegalFunctionCall);
    }
  }
  if (file.mode != FileMode::Input) raise_failure(FailureCode::BadFileMode);
  return !fill(file);
}

// --- Writing ----------------------------------------------------------

void TextFiles::write_text(int channel, std::string_view bytes) {
  TextFile& file = open_channel(channel);
  if (file.mode == FileMode::Input) raise_failure(FailureCode::BadFileMode);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

  if (file.kind == FileKind::NamedDevice) {
    if (file.device == NamedDevice::Cons) {
      for (const std::uint8_t byte : std::span(data, bytes.size())) {
        if (byte != 0xFF) host_.console_output(byte);
      }
      return;
    }
    if (bytes.empty()) return;
    const host::Answer<std::size_t> wrote = host_.write(file.handle, std::span(data, bytes.size()));
    if (!wrote.ok()) raise_failure(transfer_failure(wrote.status, host_, /*on_device=*/true));
    if (wrote.value < bytes.size()) raise_failure(FailureCode::DeviceIOError);
    return;
  }

  for (std::size_t taken = 0; taken < bytes.size();) {
    if (file.kind == FileKind::SystemDevice && data[taken] == kCtrlZ) {
      ++taken;  // never written to a device
      continue;
    }
    if (file.count == file.capacity) transfer(file, /*closing=*/false);
    std::size_t length = std::min(file.capacity - file.count, bytes.size() - taken);
    if (file.kind == FileKind::SystemDevice) length = 1;
    std::memcpy(file.buffer.get() + file.count, data + taken, length);
    file.count += length;
    taken += length;
  }
  if (file.kind == FileKind::SystemDevice && file.count != 0) transfer(file, /*closing=*/false);
}

void TextFiles::write_line_end(int channel) {
  TextFile& file = open_channel(channel);
  const bool cr_alone = file.device == NamedDevice::Scrn || file.device == NamedDevice::Com1 ||
                        file.device == NamedDevice::Com2;
  write_text(channel, cr_alone ? std::string_view("\r") : std::string_view("\r\n"));
}

void TextFiles::transfer(TextFile& file, bool closing) {
  const bool on_device = file.kind != FileKind::DiskFile;
  const auto refused = [&](const host::Status& status) {
    const FailureCode failure = transfer_failure(status, host_, on_device);
    file.count = 0;  // the bytes of this transfer are lost
    if (closing) drop(file);
    raise_failure(failure);
  };
  if (file.cut_pending) {
    file.cut_pending = false;
    const host::Answer<std::size_t> cut = host_.write(file.handle, {});
    if (!cut.ok()) refused(cut.status);
  }
  if (file.count == 0) return;
  const host::Answer<std::size_t> wrote = host_.write(file.handle, std::span(file.buffer.get(), file.count));
  if (!wrote.ok()) refused(wrote.status);
  if (wrote.value < file.count) {
    drop(file);
    raise_failure(on_device ? FailureCode::DeviceIOError : FailureCode::DiskFull);
  }
  file.count = 0;
}

// --- Closing ----------------------------------------------------------

void TextFiles::drop(TextFile& file) {
  const int channel = file.channel;
  if (file.handle >= 0) host_.close(file.handle);
  open_[channel].reset();
}

void TextFiles::close_one(TextFile& file) {
  if (file.kind == FileKind::DiskFile && file.mode != FileMode::Input) transfer(file, /*closing=*/true);
  if (file.kind == FileKind::NamedDevice) {
    drop(file);  // given back to its device
    return;
  }
  const host::Status closed = host_.close(file.handle);
  open_[file.channel].reset();
  if (closed.ok()) return;
  raise_on_device_error(closed, host_);
  raise_failure(transfer_failure(closed, host_, /*on_device=*/false));
}

void TextFiles::close_all() {
  for (auto& slot : open_) {
    if (slot) close_one(*slot);
  }
}

void TextFiles::release_all() {
  for (auto& slot : open_) {
    if (slot) drop(*slot);
  }
}

// --- Putting a file back ------------------------------------------------

std::optional<FileUndo> TextFiles::undo_record(int channel) const {
  if (channel < 1 || channel > kMaxChannel || !open_[channel]) return std::nullopt;
  const TextFile& file = *open_[channel];
  if (file.kind != FileKind::DiskFile || file.mode == FileMode::Input) return std::nullopt;
  if (file.mode == FileMode::Output && !file.created) return std::nullopt;
  return FileUndo{file.shaped_path, file.created, file.size_at_open, file.write_position,
                  file.bytes_after_write_position};
}

void TextFiles::undo(const FileUndo& undo) {
  if (undo.created) {
    const host::Status removed = host_.remove(undo.shaped_path);
    if (!removed.ok() && removed.error != DosError::FileNotFound) {
      raise_failure(transfer_failure(removed, host_, /*on_device=*/false));
    }
    return;
  }
  const host::Answer<Handle> opened = host_.open(undo.shaped_path, Access::Write);
  if (!opened.ok()) raise_failure(transfer_failure(opened.status, host_, /*on_device=*/false));
  const Handle handle = opened.value;
  const auto check = [&](const host::Status& status) {
    if (status.ok()) return;
    host_.close(handle);
    raise_failure(transfer_failure(status, host_, /*on_device=*/false));
  };
  check(host_.seek(handle, static_cast<std::int64_t>(undo.write_position), host::Origin::Start).status);
  if (!undo.overwritten.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(undo.overwritten.data());
    const host::Answer<std::size_t> wrote = host_.write(handle, std::span(bytes, undo.overwritten.size()));
    check(wrote.status);
    if (wrote.value < undo.overwritten.size()) {
      host_.close(handle);
      raise_failure(FailureCode::DiskFull);
    }
  }
  check(host_.write(handle, {}).status);  // cut at the old size
  check(host_.close(handle));
}

void TextFiles::lock_for_update(std::string_view path) {
  if (path.empty() || find_named_device(path)) return;
  std::string shaped;
  try {
    shaped = shape_path(path, host_);
  } catch (const FailureRaised&) {
    return;  // the opening will raise the failure itself
  }
  host_.lock_directory_of(shaped);
}

}  // namespace tolmar
