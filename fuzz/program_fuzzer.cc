// The whole program on the fake host, with a fuzzed source file, a fuzzed
// log (or none) and a fuzzed fault: whatever happens, the log keeps its
// bytes or gains exactly one whole record, a run that adds no record says
// why in one report, and nothing is left behind, neither a file nor an
// open handle. Without a fault the outcome is known to the byte.
//
// Input, front to back: the case (which command tail), flags (bit 0: a log
// is there; bit 1: a fault is set; bit 2: the fault is a short write), the
// fault's request, occurrence (0 for every one), path filter, status and
// extended error, the short write's count, the source's length (two bytes,
// low first), the source's bytes, and the log's bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/failure.h"
#include "fuzz/fuzz_check.h"
#include "recorder/steps.h"
#include "tests/support/fake_host.h"
#include "tests/support/plain_field_rules.h"
#include "tests/support/run_program.h"

namespace tolmar::fuzz {
namespace {

using testing::Call;
using testing::FakeHost;
using testing::Fault;

constexpr std::string_view kSourceKey = "C:\\WORK\\SRC.TXT";

/// A command tail and what its log path comes to.
struct Case {
  std::string_view tail;
  std::string_view log;                    ///< the log's shaped path, where it can be a file
  std::optional<FailureCode> log_refused;  ///< how opening a log there fails, where it cannot
};

const std::array<Case, 10> kCases = {{
    {"SRC.TXT LOG.TXT", "C:\\WORK\\LOG.TXT", {}},
    {"src.txt c:\\work\\sub\\log.txt", "C:\\WORK\\SUB\\LOG.TXT", {}},
    {"SRC.TXT SRC.TXT", kSourceKey, {}},  // the source is the log
    {"SRC.TXT LOG", "C:\\WORK\\LOG", {}},
    {"SRC.TXT NOSUCH\\LOG.TXT", "", FailureCode::PathNotFound},
    {"SRC.TXT ", "", FailureCode::BadFileNameOrNumber},
    {"SRC.TXT LOG?.TXT", "", FailureCode::BadFileName},
    {"SRC.TXT E:LOG.TXT", "", FailureCode::DeviceUnavailable},
    {"SRC.TXT", "C:\\WORK\\LOG.TXT", {}},           // no blank
    {"NONE.TXT LOG.TXT", "C:\\WORK\\LOG.TXT", {}},  // no such source
}};

const std::array<host::Status, 24> kStatuses = {
    host::refused(host::DosError::FileNotFound),
    host::refused(host::DosError::FileExists),
    host::refused(host::DosError::InsufficientDiskSpace),
    host::refused(host::DosError::PathNotFound),
    host::refused(host::DosError::TooManyOpenFiles),
    host::refused(host::DosError::AccessDenied),
    host::refused(host::DosError::InvalidHandle),
    host::refused(host::DosError::InsufficientMemory),
    host::refused(host::DosError::InvalidAccess),
    host::refused(host::DosError::GeneralFailure),
    host::device_failed(host::DeviceError::WriteProtected, true),
    host::device_failed(host::DeviceError::WriteProtected, false),
    host::device_failed(host::DeviceError::UnknownUnit, true),
    host::device_failed(host::DeviceError::UnknownUnit, false),
    host::device_failed(host::DeviceError::NotReady, true),
    host::device_failed(host::DeviceError::NotReady, false),
    host::device_failed(host::DeviceError::UnknownMedia, true),
    host::device_failed(host::DeviceError::UnknownMedia, false),
    host::device_failed(host::DeviceError::OutOfPaper, true),
    host::device_failed(host::DeviceError::OutOfPaper, false),
    host::device_failed(host::DeviceError::WriteFault, true),
    host::device_failed(host::DeviceError::WriteFault, false),
    host::device_failed(host::DeviceError::Other, true),
    host::device_failed(host::DeviceError::Other, false),
};

const std::array<host::ExtendedError, 4> kExtended = {host::ExtendedError::None, host::ExtendedError::SharingViolation,
                                                      host::ExtendedError::LockViolation,
                                                      host::ExtendedError::CannotMakeDirectoryEntry};

const std::array<std::string_view, 3> kFilters = {"", "LOG", "SRC"};

/// The numbered failures, whose reports the output may hold.
constexpr std::array<FailureCode, 21> kNumbered = {
    FailureCode::IllegalFunctionCall, FailureCode::OutOfMemory,         FailureCode::OutOfStringSpace,
    FailureCode::DeviceTimeout,       FailureCode::DeviceFault,         FailureCode::OutOfPaper,
    FailureCode::BadFileNameOrNumber, FailureCode::FileNotFound,        FailureCode::BadFileMode,
    FailureCode::FileAlreadyOpen,     FailureCode::DeviceIOError,       FailureCode::DiskFull,
    FailureCode::InputPastEndOfFile,  FailureCode::BadFileName,         FailureCode::TooManyFiles,
    FailureCode::DeviceUnavailable,   FailureCode::PermissionDenied,    FailureCode::DiskNotReady,
    FailureCode::DiskMediaError,      FailureCode::PathFileAccessError, FailureCode::PathNotFound,
};

/// The point the closing after a report fails at, in the run-time's code.
constexpr std::string_view kClosingAfterReport = "1A4F:0312";

std::string point_text(FailurePoint point) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint16_t value : {point.area, point.place}) {
    if (!text.empty()) text += ':';
    for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
  }
  return text;
}

std::string report(FailureCode code, std::string_view point) {
  return "\r\n" + std::string(failure_text(code)) + " in line No line number in module $4TOLMAR at address " +
         std::string(point) + "\r\n";
}
std::string report(FailureCode code, FailurePoint point) { return report(code, point_text(point)); }

struct Report {
  FailureCode code;
  std::string point;
};

/// The reports that make up `output`, or none when it is anything else.
std::optional<std::vector<Report>> reports_of(std::string_view output) {
  std::vector<Report> reports;
  while (!output.empty()) {
    bool matched = false;
    for (const FailureCode code : kNumbered) {
      const std::string head =
          "\r\n" + std::string(failure_text(code)) + " in line No line number in module $4TOLMAR at address ";
      if (output.substr(0, head.size()) != head || output.size() < head.size() + 11) continue;
      const std::string_view point = output.substr(head.size(), 9);
      bool hex = point[4] == ':';
      for (std::size_t i = 0; i < 9; ++i) {
        if (i != 4) hex = hex && std::string_view("0123456789ABCDEF").find(point[i]) != std::string_view::npos;
      }
      if (!hex || output.substr(head.size() + 9, 2) != "\r\n") continue;
      reports.push_back(Report{code, std::string(point)});
      output.remove_prefix(head.size() + 11);
      matched = true;
      break;
    }
    if (!matched) return std::nullopt;
  }
  return reports;
}

/// The record the program writes, by the rules of a record: items in
/// zones of 14 columns, the column count following every byte.
std::string plain_record(std::uint64_t number, const std::string& field) {
  std::string record;
  std::uint8_t column = 0;
  const auto item = [&](const std::string& bytes) {
    record += bytes;
    for (const char byte : bytes) {
      if (byte == '\r') {
        column = 0;
      } else if (static_cast<unsigned char>(byte) >= 0x20) {
        ++column;
      }
    }
  };
  const auto fill = [&] { item(std::string(14 - column % 14, ' ')); };
  item(" " + std::to_string(number) + " ");  // the counts here stay far below 10,000,000
  fill();
  item(field);
  fill();
  item("03-07-1994");  // the fake's date and time
  fill();
  item("14:05:09");
  return record + "\r\n";
}

/// `old` with `record` written at its append position: the first Ctrl-Z
/// of its last 128 bytes, or its end; the bytes after the record stay.
std::string appended(const std::string& old, const std::string& record) {
  const std::size_t search = old.size() > 128 ? old.size() - 128 : 0;
  std::size_t position = old.find('\x1A', search);
  if (position == std::string::npos) position = old.size();
  std::string log = old.substr(0, position) + record;
  if (position + record.size() < old.size()) log += old.substr(position + record.size());
  return log;
}

/// The plain rules' reading of a whole file: the tenth field, the number
/// of fields, and the failure that ends either.
struct PlainFile {
  std::optional<std::string> tenth;
  std::optional<std::uint64_t> fields;
  std::optional<FailureCode> tenth_failure;
  std::optional<FailureCode> count_failure;
};

PlainFile plain_file(const std::string& bytes) {
  PlainFile file;
  try {
    testing::PlainReader reader(bytes);
    std::string field;
    for (int taken = 0; taken < 10; ++taken) field = reader.read_field();
    file.tenth = field;
  } catch (const FailureRaised& raised) {
    file.tenth_failure = raised.code;
  }
  try {
    testing::PlainReader reader(bytes);
    std::uint64_t count = 0;
    for (; !reader.at_end(); ++count) reader.read_field();
    file.fields = count;
  } catch (const FailureRaised& raised) {
    file.count_failure = raised.code;
  }
  return file;
}

struct Input {
  const Case* run = nullptr;
  bool log_there = false;
  std::optional<Fault> fault;
  std::string source;
  std::string log;
};

std::optional<Input> parse(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 10;
  if (size < kHeader) return std::nullopt;
  Input input;
  input.run = &kCases[data[0] % kCases.size()];
  const std::uint8_t flags = data[1];
  input.log_there = (flags & 1) != 0;
  if ((flags & 2) != 0) {
    Fault fault;
    fault.call = static_cast<Call>(data[2] % (static_cast<int>(Call::OpenPort) + 1));
    fault.occurrence = data[3] % 17;
    fault.path = std::string(kFilters[data[4] % kFilters.size()]);
    fault.status = kStatuses[data[5] % kStatuses.size()];
    fault.extended = kExtended[data[6] % kExtended.size()];
    if ((flags & 4) != 0) {
      fault.call = (flags & 8) != 0 ? Call::Append : Call::Write;
      fault.short_count = data[7];
      // Writes cut short every time can leave no way to put the bytes back.
      if (fault.occurrence == 0) fault.occurrence = 1;
    }
    input.fault = fault;
  }
  const std::size_t source_size = std::min<std::size_t>(data[8] | std::size_t{data[9]} << 8, size - kHeader);
  input.source.assign(reinterpret_cast<const char*>(data) + kHeader, source_size);
  input.log.assign(reinterpret_cast<const char*>(data) + kHeader + source_size, size - kHeader - source_size);
  return input;
}

std::string describe(const Input& input) {
  std::string text = "command tail " + shown(input.run->tail) + "\n";
  if (input.fault) {
    const Fault& fault = *input.fault;
    text += "fault: request " + std::to_string(static_cast<int>(fault.call)) + ", occurrence " +
            std::to_string(fault.occurrence) + ", path " + shown(fault.path) + ", error " +
            std::to_string(static_cast<int>(fault.status.error)) + ", device error " +
            std::to_string(static_cast<int>(fault.status.device_error)) + (fault.status.on_disk ? " on a disk" : "") +
            ", extended " + std::to_string(static_cast<int>(fault.extended)) +
            (fault.short_count ? ", writes " + std::to_string(*fault.short_count) + " bytes" : "") + "\n";
  } else {
    text += "no fault\n";
  }
  text += "source " + shown(input.source) + "\n";
  text += input.log_there ? "log " + shown(input.log) + "\n" : "no log\n";
  return text;
}

void check_run(const Input& input) {
  const Case& run = *input.run;
  FakeHost host;
  host.command_tail = std::string(run.tail);
  host.add_directory("C:\\WORK\\SUB");
  host.add_file(std::string(kSourceKey), input.source);
  const bool log_is_source = run.log == kSourceKey;
  if (input.log_there && !run.log.empty() && !log_is_source) host.add_file(std::string(run.log), input.log);
  if (input.fault) host.faults.push_back(*input.fault);

  const std::optional<std::string> old_log = run.log.empty() ? std::nullopt : host.file(std::string(run.log));
  const std::vector<std::string> old_names = host.file_names();

  const int status = testing::run_program(host);

  const std::optional<std::string> new_log = run.log.empty() ? std::nullopt : host.file(std::string(run.log));
  const auto details = [&] {
    std::string text = describe(input) + "output " + shown(host.output) + "\nlog after " +
                       (new_log ? shown(*new_log) : "none") + "\ncalls:";
    for (const std::string& call : host.calls) text += " [" + call + "]";
    return text;
  };
  const auto more = [&](std::string text) { return [&details, text] { return details() + "\n" + text; }; };

  require(host.open_handles() == 0, "no handle is left open at the end", details);

  // What the plain rules make of the files.
  const PlainFile source = plain_file(input.source);
  const bool splits = run.tail.find(' ') != std::string_view::npos;
  const bool source_there = run.tail.substr(0, 8) == "SRC.TXT " || run.tail.substr(0, 8) == "src.txt ";
  std::optional<std::string> record_of_one;
  std::optional<std::string> record_appended;
  if (splits && source_there && source.tenth && !run.log_refused) {
    record_of_one = plain_record(1, *source.tenth);
    if (old_log) {
      const PlainFile log = plain_file(*old_log);
      if (log.fields) record_appended = appended(*old_log, plain_record(*log.fields + 1, *source.tenth));
    }
  }

  // No file comes into being but a new log with its first record. A new log
  // whose size cannot be told once this run holds its lock is left as it is
  // (empty), since it may hold another run's record by then.
  const bool fresh = !old_log && new_log && new_log == record_of_one;
  const bool size_unknown = !old_log && new_log == std::string() && input.fault && input.fault->call == Call::Seek;
  for (const std::string& name : host.file_names()) {
    const bool was_there = std::find(old_names.begin(), old_names.end(), name) != old_names.end();
    require(was_there || ((fresh || size_unknown) && name == run.log), "no file is left behind that was not there",
            more("new file " + shown(name)));
  }

  // The log: as it was, or one record more.
  const bool changed = new_log != old_log && !size_unknown;
  if (changed) {
    require(new_log.has_value(), "the log is never removed", details);
    const bool added = record_appended && new_log == record_appended;
    require(fresh || added, "a changed log holds exactly one whole record more",
            more("expected " + (record_appended ? shown(*record_appended)
                                : record_of_one ? shown(*record_of_one)
                                                : std::string("no change"))));
  }

  // The output: nothing for a record, else one report, and a second one
  // only for a closing after it that failed.
  require(host.output.empty() == changed, "the output is empty exactly when a record was added", details);
  if (changed) require(status == 0, "a run that adds its record ends with exit status 0", details);
  if (!changed) {
    const std::optional<std::vector<Report>> reports = reports_of(host.output);
    require(reports && !reports->empty() && reports->size() <= 2, "the output is one report, or two", details);
    const std::optional<std::uint8_t> number = failure_number(reports->back().code);
    require(status == (number ? int{*number} : 1), "a reported run ends with the number of its last report", details);
    if (reports->size() == 2) {
      require((*reports)[1].point == kClosingAfterReport, "a second report is of the closing after the first", details);
      require(input.fault && input.fault->call == Call::Close, "only a failed closing makes a second report", details);
    }
  }

  if (input.fault) return;
  // Without a fault, the outcome to the byte.
  std::string expected_output;
  std::optional<std::string> expected_log = old_log;
  if (!splits) {
    expected_output = report(FailureCode::IllegalFunctionCall, steps::kSplitTail.point);
  } else if (!source_there) {
    expected_output = report(FailureCode::FileNotFound, steps::kOpenSource.point);
  } else if (source.tenth_failure) {
    expected_output = report(*source.tenth_failure, steps::kReadSource.point);
  } else if (run.log_refused) {
    expected_output = report(*run.log_refused, steps::kCreateLog.point);
  } else if (!old_log) {
    expected_log = record_of_one;
  } else if (record_appended) {
    expected_log = record_appended;
  } else {
    expected_output = report(*plain_file(*old_log).count_failure, steps::kCountLogEntries.point);
  }
  require(host.output == expected_output, "without a fault, the output is the one expected",
          more("expected output " + shown(expected_output)));
  require(new_log == expected_log, "without a fault, the log is the one expected",
          more("expected log " + (expected_log ? shown(*expected_log) : std::string("none"))));
}

}  // namespace
}  // namespace tolmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::optional<tolmar::fuzz::Input> input = tolmar::fuzz::parse(data, size)) tolmar::fuzz::check_run(*input);
  return 0;
}
