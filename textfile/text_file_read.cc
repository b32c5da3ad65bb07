// Reading a text file: its bytes, its fields and its end.

#include <cstring>
#include <new>

#include "failures/failure.h"
#include "textfile/bytes.h"
#include "textfile/field_scan.h"
#include "textfile/file_service_answers.h"
#include "textfile/open_file.h"
#include "textfile/scan/byte_scan.h"
#include "textfile/text_file.h"

namespace tolmar {

namespace {

/// The most bytes that counting borrows from the host at a time.
constexpr std::size_t kLendAtMost = std::size_t{1} << 30;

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

bool fields_fit(std::string_view bytes) {
  std::string padded(bytes);
  padded.append(kScanPadding, '\0');
  FieldScan scan(/*ctrl_z_ends=*/true);
  return scan.take(reinterpret_cast<const std::uint8_t*>(padded.data()), bytes.size()) != FieldScan::Step::TooLong;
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
  if (!got.ok()) raise_failure(transfer_failure(got.status, file.kind != FileKind::DiskFile), got.status);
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
  // The end test of a file open for input is whether a byte is left, so the
  // loop of end tests and reads takes every field up to the end of the
  // file. The bytes go to the count as they come: first those held, then
  // the file's own, lent in place where the host can, else read into the
  // buffer.
  FieldScan scan(file.kind == FileKind::DiskFile);
  const auto take = [&](const std::uint8_t* bytes, std::size_t size) {
    const FieldScan::Step step = scan.take(bytes, size);
    if (step == FieldScan::Step::TooLong) raise_failure(FailureCode::IllegalFunctionCall);
    return step == FieldScan::Step::Ended;
  };
  bool ended = !file.more_data;
  if (!ended && file.next < file.count) {
    ended = take(file.buffer.get() + file.next, file.count - file.next);
    file.next = file.count;
  }
  ended = ended || file.end_after_buffer;  // the buffer ends at a Ctrl-Z
  const bool lent = !ended && file.kind == FileKind::DiskFile && host_.can_lend(file.handle);
  while (!ended) {
    if (lent) {
      const host::Answer<std::span<std::uint8_t>> bytes = host_.lend(file.handle, kLendAtMost);
      if (!bytes.ok()) raise_failure(transfer_failure(bytes.status, /*on_device=*/false), bytes.status);
      ended = bytes.value.empty() || take(bytes.value.data(), bytes.value.size());
    } else {
      ended = !fill(file, /*cut=*/false) || take(file.buffer.get() + file.next, file.count - file.next);
      file.next = file.count;
    }
  }
  file.more_data = false;
  file.next = file.count;
  if (!scan.finish()) raise_failure(FailureCode::InputPastEndOfFile);
  return scan.fields();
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

}  // namespace tolmar
