#include "recorder/log_file.h"

#include <algorithm>

#include "recorder/command_tail.h"
#include "recorder/record_format.h"
#include "recorder/steps.h"

namespace tolmar {
namespace {

constexpr int kChannel = 1;
constexpr unsigned kZone = 14;

/// Lays out the items of one record into `Out`, following the column count.
template <class Out>
class RecordLayout {
 public:
  explicit RecordLayout(Out& out) : out_(out) {}

  void item(const std::string& bytes) {
    out_.item(bytes);
    follow(bytes);
  }

  void fill() { item(std::string(kZone - column_ % kZone, ' ')); }

  void line_end() {
    out_.line_end();
    column_ = 0;
  }

 private:
  void follow(const std::string& bytes) {
    for (const char byte : bytes) {
      const auto value = static_cast<unsigned char>(byte);
      if (value == 0x0D) {
        column_ = 0;
      } else if (value >= 0x20) {
        ++column_;  // counts modulo 256
      }
    }
  }

  Out& out_;
  std::uint8_t column_ = 0;
};

/// The items of a record, the date and the time each taken once, when
/// their turn comes.
template <class Out, class DateText, class TimeText>
void lay_out_record(Out& out, float sequence_number, const std::string& source_field, const DateText& date,
                    const TimeText& time) {
  RecordLayout<Out> record(out);
  std::string number(1, ' ');
  number += sequence_number_text(sequence_number);
  number += ' ';
  record.item(number);
  record.fill();
  record.item(source_field);
  record.fill();
  record.item(date());
  record.fill();
  record.item(time());
  record.line_end();
}

/// Writes each item on channel 1 as a step of its own.
class FileItems {
 public:
  FileItems(Runtime& runtime, const Step& first_step) : runtime_(runtime), step_(first_step) {}
  void item(const std::string& bytes) { files().write_text(kChannel, bytes); }
  void line_end() { files().write_line_end(kChannel); }

 private:
  TextFiles& files() {
    TextFiles& files = runtime_.at(step_);
    ++step_.point.place;
    return files;
  }

  Runtime& runtime_;
  Step step_;
};

/// Gathers the bytes of the items, as a disk file takes them.
struct GatheredItems {
  std::string bytes;
  void item(const std::string& more) { bytes += more; }
  void line_end() { bytes += "\r\n"; }
};

/// The first openings that fail because there is no log yet, or no log
/// that could be read: the handler creates the log for these.
bool calls_for_new_log(FailureCode code, bool no_such_file) {
  switch (code) {
    case FailureCode::FileNotFound: return no_such_file;
    case FailureCode::PathNotFound:
    case FailureCode::BadFileNameOrNumber:
    case FailureCode::BadFileName:
    case FailureCode::DeviceUnavailable:
    case FailureCode::BadFileMode: return true;
    default: return false;
  }
}

}  // namespace

float count_on(float start, std::uint64_t entries) {
  // Adding 1 in single precision is exact up to 2^24; there 2^24 + 1 rounds
  // back to 2^24 (to even), so the count stays.
  constexpr double kLast = 16'777'216.0;
  if (start >= kLast) return start;
  return static_cast<float>(std::min(static_cast<double>(start) + static_cast<double>(entries), kLast));
}

void write_log_record(Runtime& runtime, float sequence_number, const std::string& source_field,
                      const Step& first_step) {
  FileItems items(runtime, first_step);
  // The date and the time of one moment: two readings could straddle
  // midnight and date the record a day early.
  RecordMoment moment(runtime.clock());
  lay_out_record(
      items, sequence_number, source_field, [&] { return moment.date_text(); }, [&] { return moment.time_text(); });
}

bool record_countable(float sequence_number, const std::string& source_field) {
  // The date and the time are of fixed length and hold nothing that ends
  // or quotes a field, so any stand for those the record will have.
  GatheredItems record;
  lay_out_record(
      record, sequence_number, source_field, [] { return std::string("01-01-1980"); },
      [] { return std::string("00:00:00"); });
  return fields_fit(record.bytes);
}

namespace {

/// Puts back whatever the log phase wrote, then lets in a signal that came
/// meanwhile, which ends the program.
void put_log_back(Runtime& runtime) {
  runtime.files().abandon_all();
  runtime.files().turn().let_signals_in();
}

/// Refuses a record that a later run could not count: writing it would make
/// every run after it fail.
void check_record(RecorderState& state, Runtime& runtime, const Step& step) {
  runtime.at(step);
  if (!record_countable(state.sequence_number, state.source_field)) raise_failure(FailureCode::IllegalFunctionCall);
}

/// Writes the record on channel 1 and closes the log. The record goes down
/// with the signals that end the program held back; one that came
/// meanwhile puts the log back before it ends the program.
void finish_record(RecorderState& state, Runtime& runtime, const Step& record_step, const Step& close_step) {
  write_log_record(runtime, state.sequence_number, state.source_field, record_step);
  runtime.at(close_step).commit_all();
  if (runtime.files().turn().signal_came()) put_log_back(runtime);
  runtime.at(close_step).close_all();
  runtime.files().turn().let_signals_in();
}

}  // namespace

void update_log(RecorderState& state, Runtime& runtime, LogProgress& progress) {
  const float number_before = state.sequence_number;
  TextFiles& files = runtime.files();
  // The file counted must be the file appended to. Where it is not (it was
  // removed, rotated or replaced between the openings), the run lets go and
  // takes its turn again, as long as its one wait for the turn lasts; then
  // the opening that found the change fails as a refused share.
  const auto take_turn_again = [&] {
    files.turn().let_go();
    if (!files.turn().time_left()) raise_failure(FailureCode::PermissionDenied);
    // What was counted was another file: the count, or the creation of a
    // log that is gone, begins anew.
    state.sequence_number = number_before;
    progress.first_opening_done = false;
  };
  for (;;) {
    runtime.at(steps::kOpenLogToCount).open_file(typed_log_path(state), kChannel, FileMode::Input);
    progress.first_opening_done = true;
    // The log is counted and appended to under its own lock, so that runs
    // that share it take turns.
    if (!files.lock(kChannel)) {
      files.abandon_all();
      take_turn_again();
      continue;
    }
    // A record that a run left half written when it died is put right first.
    runtime.at(steps::kCountLogEntries).settle_note(kChannel);
    // Each entry counts once; its value is not kept.
    const std::uint64_t entries = runtime.at(steps::kCountLogEntries).skip_fields_to_end(kChannel);
    state.sequence_number = count_on(number_before, entries);
    runtime.at(steps::kCloseCountedLog).close_all();
    check_record(state, runtime, steps::kCheckRecordToAppend);
    files.turn().hold_signals();
    if (!runtime.at(steps::kOpenLogToAppend).open_counted_for_append(typed_log_path(state), kChannel)) {
      files.turn().let_signals_in();
      take_turn_again();
      continue;
    }
    finish_record(state, runtime, steps::kAppendRecord, steps::kCloseAppendedLog);
    return;
  }
}

void create_log(RecorderState& state, Runtime& runtime, LogProgress& progress) {
  runtime.at(steps::kRecoveryClose).close_all();
  check_record(state, runtime, steps::kCheckRecordToCreate);
  runtime.files().turn().hold_signals();
  try {
    if (runtime.at(steps::kCreateLog).create_file(typed_log_path(state), kChannel)) {
      finish_record(state, runtime, steps::kCreateRecord, steps::kCloseCreatedLog);
    } else {
      // The log is there after all (it came back, or another run made it
      // first): it is counted and appended to as usual.
      runtime.files().turn().let_signals_in();
      update_log(state, runtime, progress);
    }
  } catch (const FailureRaised&) {
    put_log_back(runtime);
    throw;
  }
  runtime.at(steps::kRecoveryEnd);
  runtime.end_program();
}

void recover_log(RecorderState& state, Runtime& runtime, LogProgress& progress) {
  const FailureCode failure = *runtime.failure_state().current_failure;
  if (!progress.first_opening_done && calls_for_new_log(failure, runtime.files().last_open_found_no_file())) {
    create_log(state, runtime, progress);
  }
  // Any other failure leaves the log as the run found it.
  put_log_back(runtime);
  runtime.report_failure(failure);
}

}  // namespace tolmar
