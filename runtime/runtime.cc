#include "runtime/runtime.h"

namespace tolmar {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

/// The run-time's own code area, where its closing of the files after a
/// report raises.
constexpr Step kClosingAfterReport{FailurePoint{0x1A4F, 0x0312}, "closing the files after the report"};
constexpr std::string_view kPrompt = "Hit any key to return to system";

/// The pause before the wait for a key: a count, not a measured time.
constexpr unsigned kPauseOuter = 200;
constexpr unsigned kPauseInner = 1000;

char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

void append_hex4(std::string& out, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digit(static_cast<unsigned>(value >> shift));
}

void pause() {
  volatile unsigned steps = 0;
  for (unsigned outer = 0; outer < kPauseOuter; ++outer) {
    for (unsigned inner = 0; inner < kPauseInner; ++inner) steps = steps + 1;
  }
}

}  // namespace

std::string_view startup_refusal_message(StartupRefusal refusal) {
  switch (refusal) {
    case StartupRefusal::FloatingPointNotLoaded: return "\r\nrun-time error R6002\r\n- floating point not loaded\r\n";
    case StartupRefusal::RequiresDOS210OrLater: return "\r\nRequires DOS 2.10 or later\r\n";
    case StartupRefusal::OutOfMemoryAtStart: return "\r\nOut of memory\r\n";
  }
  return "";
}

int startup_refusal_status(StartupRefusal refusal) {
  return refusal == StartupRefusal::FloatingPointNotLoaded ? 255 : 1;
}

int failure_exit_status(FailureCode code) {
  const std::optional<std::uint8_t> number = failure_number(code);
  return number ? int{*number} : 1;
}

std::string failure_report(FailureCode code, FailurePoint point) {
  std::string line(kLineEnd);
  line += failure_text(code);
  if (failure_number(code)) {
    line += " in line No line number in module ";
    line += kModuleName;
    line += " at address ";
    append_hex4(line, point.area);
    line += ':';
    append_hex4(line, point.place);
  }
  line += kLineEnd;
  return line;
}

std::string explanation_line(std::string_view program, FailureCode code, const Explanation& said,
                             std::string_view reason) {
  std::string line(program);
  line += ": ";
  line += failure_text(code);
  if (!said.words.empty()) line += ": " + said.words;
  if (!reason.empty()) {
    line += ": ";
    line += reason;
  }
  line += said.hint;
  line += '\n';
  return line;
}

Runtime::Runtime(host::Host& host, bool interactive_console, bool saved_break_setting)
    : host_(host), files_(host, host, host) {
  state_.interactive_console = interactive_console;
  state_.saved_break_setting = saved_break_setting;
}

void write_to_console(host::Console& console, std::string_view bytes) { console.console_output(bytes); }

void Runtime::arm_handler(std::function<void()> handler) { state_.handler = std::move(handler); }

TextFiles& Runtime::at(const Step& step) {
  mark_step(step.point);
  step_ = step;
  return files_;
}

void Runtime::note(const FailureRaised& raised) {
  state_.current_failure = raised.code;
  state_.failure_point = raised.point;
  // A failure raised at a point of no step marked has no words.
  state_.failure_step = raised.point == step_.point ? step_ : Step{raised.point, {}};
  state_.host_reason = raised.host_reason;
}

void Runtime::explain(FailureCode code) {
  const Step& step = state_.failure_step;
  const Explanation said = explainer_ ? explainer_(step) : Explanation{std::string(step.doing), {}};
  const std::string reason = state_.host_reason != 0 ? host_.reason_text(state_.host_reason) : std::string();
  host_.error_output(explanation_line(host_.program_name(), code, said, reason));
}

FailureCode Runtime::close_files_reporting_failures(FailureCode reported) {
  // A failure while the files are closed is reported on a line of its own;
  // the file that failed has left the set, and the others are closed after.
  for (;;) {
    try {
      files_.close_all();
      return reported;
    } catch (const FailureRaised& again) {
      note(again);
      write_to_console(host_, failure_report(again.code, again.point));
      explain(again.code);
      reported = again.code;
    }
  }
}

void Runtime::end(const Ending& ending) {
  int status = 0;
  if (ending.report) {
    // Nothing that can wait on a reader happens while another run waits for
    // the log, and a signal held back can end the program now.
    files_.turn().end();
    write_to_console(host_, failure_report(*ending.report, ending.point));
    // What went wrong, in words, on standard error; the report stays as it is.
    explain(*ending.report);
    state_.handling = true;
    // Where the closing reports a failure of its own, the run ends with the
    // status of the last failure reported: the one a reader sees last.
    at(kClosingAfterReport);
    status = failure_exit_status(close_files_reporting_failures(*ending.report));
  } else {
    state_.current_failure.reset();
    state_.handling = true;
    files_.close_all();
  }
  files_.turn().end();
  if (ending.prompt && state_.interactive_console) {
    std::string prompt(kLineEnd);
    prompt += kPrompt;
    write_to_console(host_, prompt);
    pause();
    host_.flush_and_read_key();
    write_to_console(host_, kLineEnd);
  }
  if (ending.restores_break_setting) host_.set_break_checking(state_.saved_break_setting);
  host_.give_back_device_errors();
  host_.exit(status);
}

void Runtime::end_program() {
  end(Ending{.report = std::nullopt, .point = {}, .prompt = false, .restores_break_setting = true});
}

void Runtime::report_failure(FailureCode code) {
  end(Ending{.report = code,
             .point = state_.failure_point.value_or(FailurePoint{}),
             .prompt = true,
             .restores_break_setting = true});
}

void Runtime::run(const std::function<void()>& main_line) {
  std::function<void()> next = main_line;
  for (;;) {
    try {
      next();
      end_program();
    } catch (const FailureRaised& raised) {
      note(raised);
      // A failure without a number ends the program in the start-up form:
      // no location, no prompt, and break checking left as start-up set it.
      if (!failure_number(raised.code)) {
        end(Ending{.report = raised.code, .point = {}, .prompt = false, .restores_break_setting = false});
      }
      if (state_.handler && !state_.handling) {
        state_.handling = true;
        next = state_.handler;
        continue;
      }
      report_failure(raised.code);
    }
  }
}

void start_program(host::Host& host, const std::function<void(Runtime&)>& main_line) {
  const host::Version version = host.version();
  if (version.major < 2) host.exit(0);

  const auto refuse = [&](StartupRefusal refusal) {
    write_to_console(host, startup_refusal_message(refusal));
    host.exit(startup_refusal_status(refusal));
  };
  if (!host.floating_point_ready()) refuse(StartupRefusal::FloatingPointNotLoaded);
  if (version.major == 2 && version.minor < 10) refuse(StartupRefusal::RequiresDOS210OrLater);

  host.take_device_errors();
  if (!host.memory_reaches_stack()) {
    write_to_console(host, startup_refusal_message(StartupRefusal::OutOfMemoryAtStart));
    host.give_back_device_errors();
    host.exit(startup_refusal_status(StartupRefusal::OutOfMemoryAtStart));
  }

  const auto is_console = [&](host::Handle handle) {
    const host::Answer<host::DeviceInfo> info = host.device_info(handle);
    return info.ok() && info.value.is_console();
  };
  const bool output_is_console = is_console(host::kStandardOutput);
  const bool input_is_console = is_console(host::kStandardInput);

  const bool saved_break = host.break_checking();
  host.set_break_checking(false);

  Runtime runtime(host, output_is_console && input_is_console, saved_break);
  runtime.run([&] { main_line(runtime); });
}

}  // namespace tolmar
