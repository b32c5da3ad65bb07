// Every request of a clean run on the fake host is refused in turn, in every
// way the host can refuse it, on every kind of log; no run may damage the log.

#include <gtest/gtest.h>

#include <cstdio>

#include "failures/failure.h"
#include "tests/support/expected_record.h"
#include "tests/support/run_program.h"
#include "textfile/rollback_note.h"

namespace tolmar::testing {
namespace {

using tolmar::testing::case_name;
using tolmar::testing::PrintTo;

using host::DeviceError;
using host::DosError;
using host::ExtendedError;

constexpr const char* kSource = "C:\\WORK\\SRC.TXT";
constexpr const char* kLog = "C:\\WORK\\LOG.TXT";

/// A record of a run that died in it, and the old bytes that it covered.
const std::string kDeadRecord = std::string(9038, 'D') + "\r\n";
const std::string kOldTail = "\x1A" + std::string(40, 't');

struct LogShape {
  const char* name;
  std::optional<std::string> bytes;  // none: no log
  bool device = false;
  std::optional<std::string> note;     // the roll-back note a dead run left
  std::optional<std::string> settled;  // the log once the note is settled, where that changes it
};

const LogShape kShapes[] = {
    {"no_log", std::nullopt},
    {"empty", ""},
    {"records", expected_record(1, "X", "03-07-1994", "14:05:09") + " 2            Y\r\n"},
    {"ctrl_z", "OLD\r\n\x1A"},
    {"ctrl_z_and_bytes", "OLD\r\n\x1A"
                         "AFTER"},
    {"no_line_end", "OLD"},
    {"device", "", true},
    // A run died with its record torn after its first piece, and one after
    // its record was down whole.
    {"torn_record", "OLD\r\n" + std::string(4091, 'T'), false,
     note_text(note_for(5, std::string(4091, 'T') + std::string(109, 'U') + "\r\n", 5, "")), "OLD\r\n"},
    {"whole_record", "OLD\r\n" + std::string(50, 'W') + "\r\n", false,
     note_text(note_for(5, std::string(50, 'W') + "\r\n", 5, ""))},
    // A long record over a Ctrl-Z and the bytes after it, killed after its
    // first page; and the same once a mending has cut it back and was
    // stopped before the old bytes went back.
    {"torn_over_ctrl_z", "OLD\r\n" + kDeadRecord.substr(0, 4091), false,
     note_text(note_for(5, kDeadRecord, 46, kOldTail)), "OLD\r\n" + kOldTail},
    {"half_mended", "OLD\r\n" + kDeadRecord.substr(0, 41), false, note_text(note_for(5, kDeadRecord, 46, kOldTail)),
     "OLD\r\n" + kOldTail},
    // A stale note, restored with the file's attributes after another run
    // wrote its record over the same Ctrl-Z: the record stays.
    {"stale_note", "OLD\r\n" + std::string(50, 'B') + "\r\n" + std::string(49, 't'), false,
     note_text(note_for(5, std::string(50, 'D') + "\r\n", 106, "\x1A" + std::string(100, 't')))},
};

/// One way a request can be answered other than with success.
struct Answer {
  const char* name;
  host::Status status;
  ExtendedError extended = ExtendedError::None;
  std::optional<std::size_t> short_count;
};

/// A device error of a disk: also the answer that refuses the second
/// request of a run in two faults.
const Answer kDeviceError{"device_error", host::device_failed(DeviceError::Other, true)};

const Answer kAnswers[] = {
    {"denied", host::refused(DosError::AccessDenied)},
    {"sharing", host::refused(DosError::AccessDenied), ExtendedError::SharingViolation},
    {"not_found", host::refused(DosError::FileNotFound)},
    {"no_path", host::refused(DosError::PathNotFound)},
    {"no_handles", host::refused(DosError::TooManyOpenFiles)},
    {"disk_full", host::refused(DosError::InsufficientDiskSpace)},
    {"exists", host::refused(DosError::FileExists)},
    {"write_protected", host::device_failed(DeviceError::WriteProtected, true)},
    {"not_ready", host::device_failed(DeviceError::NotReady, true)},
    kDeviceError,
    {"nothing_taken", {}, ExtendedError::None, 0},
    {"one_byte_taken", {}, ExtendedError::None, 1},
};

/// The request kind that a line of the fake's call log stands for.
std::optional<Call> call_of(const std::string& line) {
  const std::pair<const char*, Call> verbs[] = {
      {"open ", Call::Open},
      {"create ", Call::Create},
      {"close ", Call::Close},
      {"read ", Call::Read},
      {"write ", Call::Write},
      {"cut ", Call::Cut},
      {"append ", Call::Append},
      {"seek ", Call::Seek},
      {"info ", Call::DeviceInfo},
      {"raw ", Call::SetRaw},
      {"sync directory ", Call::SyncDirectory},
      {"sync note ", Call::SyncNote},
      {"sync ", Call::Sync},
      {"remove note ", Call::RemoveNote},
      {"remove ", Call::Remove},
      {"lock ", Call::Lock},
      {"reopen ", Call::Reopen},
      {"set note ", Call::SetNote},
      {"read note ", Call::ReadNote},
      {"identify ", Call::Identify},
  };
  for (const auto& [verb, call] : verbs) {
    if (line.rfind(verb, 0) == 0) return call;
  }
  return std::nullopt;
}

bool takes_short_counts(Call call) { return call == Call::Write || call == Call::Append; }

struct Outcome {
  int status = -1;
  std::string output;
  std::optional<std::string> log;
  std::vector<std::string> files;
  int open_handles = 0;
  int notes_removed_unflushed = 0;
  std::optional<std::string> note;
  std::vector<std::string> calls;
};

Outcome run_with(const LogShape& shape, const std::vector<Fault>& faults) {
  FakeHost host;
  host.command_tail = "SRC.TXT LOG.TXT";
  host.add_file(kSource, source_with_tenth("ALPHA BETA"));
  if (shape.device) {
    host.add_device(kLog);
  } else if (shape.bytes) {
    host.add_file(kLog, *shape.bytes);
  }
  if (shape.note) host.set_note_of(kLog, *shape.note);
  host.faults = faults;
  Outcome outcome;
  outcome.status = run_program(host);
  outcome.output = host.output;
  outcome.log = host.file(kLog);
  outcome.files = host.file_names();
  outcome.open_handles = host.open_handles();
  outcome.notes_removed_unflushed = host.notes_removed_unflushed;
  outcome.note = outcome.log ? host.note_of(kLog) : std::nullopt;
  outcome.calls = host.calls;
  return outcome;
}

/// The faults that refuse the `occurrence`-th request of `call` as `answer` says.
Fault fault(Call call, int occurrence, const Answer& answer) {
  return Fault{call, occurrence, "", answer.status, answer.extended, answer.short_count};
}

/// What the fake's call log says about each request: its kind and how many
/// of that kind came before it.
std::vector<std::pair<Call, int>> requests_of(const std::vector<std::string>& calls) {
  std::vector<std::pair<Call, int>> requests;
  std::map<Call, int> seen;
  for (const std::string& line : calls) {
    if (const std::optional<Call> call = call_of(line)) requests.emplace_back(*call, ++seen[*call]);
  }
  return requests;
}

class RequestSweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(RequestSweepTest, EveryRefusalLeavesTheLogWholeOrOneRecordLonger) {
  const LogShape& shape = GetParam();
  const Outcome clean = run_with(shape, {});
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.output, "");
  const std::vector<std::pair<Call, int>> requests = requests_of(clean.calls);
  const std::vector<std::string> original_files =
      shape.bytes || shape.device ? std::vector<std::string>{kLog, kSource} : std::vector<std::string>{kSource};

  int runs = 0;
  int damaged = 0;
  int left_empty = 0;
  int left_half_mended = 0;
  const auto check = [&](const std::vector<Fault>& faults, const std::string& what) {
    ++runs;
    const Outcome outcome = run_with(shape, faults);
    // A note goes only once every change of the log before it is flushed:
    // one that goes first leaves what no later run can put right.
    bool sound = outcome.open_handles == 0 && outcome.notes_removed_unflushed == 0;
    if (outcome.output.empty()) {
      sound = sound && outcome.status == 0 && outcome.log == clean.log && outcome.files == clean.files;
    } else {
      // A failure is reported once (and a second refusal while the files
      // are closed after the report on a line of its own), and the log is
      // as it was, or, where the refusal came after the record was on the
      // disk, one record longer.
      const std::optional<std::vector<int>> reports = reports_in(outcome.output);
      sound = sound && reports && !reports->empty() && reports->size() <= (faults.size() == 1 ? 1U : 2U);
      if (!shape.device) {
        // The torn record of a dead run may have been put right first.
        const bool as_it_was = outcome.log == shape.bytes || (shape.settled && outcome.log == shape.settled);
        const bool one_longer = outcome.log == clean.log && outcome.files == clean.files;
        // A mending stopped half way leaves its note, and the next run
        // finishes it: that run then does what the clean run did.
        const bool left_to_mend = !as_it_was && !one_longer && outcome.note && outcome.log &&
                                  run_with(LogShape{shape.name, outcome.log, false, outcome.note}, {}).log == clean.log;
        if (left_to_mend) ++left_half_mended;
        sound = sound && (as_it_was || one_longer || left_to_mend);
        if (as_it_was) sound = sound && outcome.files == original_files;
        // A new log whose size cannot be told, asked twice, stays as it is
        // (empty): it may hold another run's record by then.
        const bool size_unknown = !shape.bytes && faults.size() == 2 && faults[0].call == Call::Seek &&
                                  faults[1].call == Call::Seek && outcome.log == std::string();
        if (size_unknown) {
          ++left_empty;
          sound = outcome.open_handles == 0 && reports && !reports->empty();
        }
      }
    }
    if (!sound) {
      ++damaged;
      ADD_FAILURE() << shape.name << ": " << what << "\noutput: " << outcome.output
                    << "\nlog: " << outcome.log.value_or("(none)") << "\nstatus: " << outcome.status
                    << "\nopen handles: " << outcome.open_handles << ", files: " << outcome.files.size()
                    << (outcome.notes_removed_unflushed == 0 ? "" : "\nthe note went before a flush");
    }
  };

  for (std::size_t k = 0; k < requests.size(); ++k) {
    const auto [call, occurrence] = requests[k];
    for (const Answer& answer : kAnswers) {
      if (answer.short_count && !takes_short_counts(call)) continue;
      const Fault first = fault(call, occurrence, answer);
      const std::string what = "request " + std::to_string(k) + " " + answer.name;
      check({first}, what);
      // A second refusal among the requests that follow the first: the
      // clean-up after a failure must hold too.
      const Outcome failed = run_with(shape, {first});
      const std::vector<std::pair<Call, int>> after = requests_of(failed.calls);
      for (std::size_t j = 0; j < after.size(); ++j) {
        if (j <= k) continue;
        const auto [second_call, second_occurrence] = after[j];
        check({first, fault(second_call, second_occurrence, kDeviceError)},
              what + ", then request " + std::to_string(j));
      }
    }
  }
  std::printf("[ sweep    ] %s: %zu requests, %d runs, %d damaged, %d new logs left empty, %d left for the next "
              "run to mend\n",
              shape.name, requests.size(), runs, damaged, left_empty, left_half_mended);
  EXPECT_EQ(damaged, 0);
}

INSTANTIATE_TEST_SUITE_P(Logs, RequestSweepTest, ::testing::ValuesIn(kShapes), case_name);

}  // namespace
}  // namespace tolmar::testing
