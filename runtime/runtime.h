#pragma once
// The start of the program and its ways out: the start-up and its
// refusals, the one failure handler, the failure report and the ends.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "host/host.h"
#include "textfile/text_file.h"

namespace tolmar {

/// Why the program would not start.
enum class StartupRefusal : std::uint8_t { FloatingPointNotLoaded, RequiresDOS210OrLater, OutOfMemoryAtStart };

/// What is written for a refusal, and the exit status it ends with.
std::string_view startup_refusal_message(StartupRefusal refusal);
int startup_refusal_status(StartupRefusal refusal);

/// The exit status of a run that ends with the report of `code`: its
/// failure number, or 1 for a failure that carries none.
int failure_exit_status(FailureCode code);

/// The failure state of the run.
struct FailureState {
  std::optional<FailureCode> current_failure;
  std::optional<FailurePoint> failure_point;
  Step failure_step;    ///< the step it was raised at, with its words
  int host_reason = 0;  ///< the host's own error code behind it, 0 where none
  std::function<void()> handler;
  bool handling = false;
  bool interactive_console = false;
  bool saved_break_setting = false;
};

/// The module name that every failure report gives.
inline constexpr std::string_view kModuleName = "$4TOLMAR";

/// The report line of a failure, between its two line ends.
std::string failure_report(FailureCode code, FailurePoint point);

/// What a failure's step says of the run, for the explanation line: the
/// words after the failure's text (what the run was doing, on which file),
/// and a hint that follows the host's reason, with its own lead.
struct Explanation {
  std::string words;
  std::string hint;
};
using Explainer = std::function<Explanation(const Step&)>;

/// The explanation line of a failure on standard error: the program's name,
/// the failure's text, `said`'s words, the host's `reason` and the hint.
std::string explanation_line(std::string_view program, FailureCode code, const Explanation& said,
                             std::string_view reason);

/// What the program's code has of its run-time for one run: the clock and
/// the process of the host, the open files and the failure state, with the
/// operations that end the run.
class Runtime {
 public:
  Runtime(host::Host& host, bool interactive_console, bool saved_break_setting);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  host::Clock& clock() { return host_; }
  host::Process& process() { return host_; }
  TextFiles& files() { return files_; }
  const FailureState& failure_state() const { return state_; }

  /// Marks the step of the program's code about to run: a failure raised
  /// from it carries its point and its words. Gives the file operations for
  /// the step.
  TextFiles& at(const Step& step);

  /// How the program's steps are put in words after a failure; by default,
  /// the step's own words.
  void explain_with(Explainer explainer) { explainer_ = std::move(explainer); }

  /// Arms the one failure handler; it ends the program itself.
  void arm_handler(std::function<void()> handler);

  /// The normal end: every file closed, exit status 0, nothing written.
  [[noreturn]] void end_program();

  /// Reports an unhandled failure and ends the program.
  [[noreturn]] void report_failure(FailureCode code);

  /// Runs `main_line`, taking every failure it raises to the handler or
  /// to the report. Never returns.
  [[noreturn]] void run(const std::function<void()>& main_line);

 private:
  /// How the program ends; its three ends differ only in these.
  struct Ending {
    std::optional<FailureCode> report;  ///< the failure reported first, if any
    FailurePoint point;                 ///< where it was raised
    bool prompt = false;                ///< the prompt and the wait, at an interactive console
    bool restores_break_setting = false;
  };
  [[noreturn]] void end(const Ending& ending);
  /// Closes every file, reporting each failure of the closing; gives the
  /// last failure reported, `reported` when the closing reported none.
  FailureCode close_files_reporting_failures(FailureCode reported);
  void note(const FailureRaised& raised);
  /// Writes the explanation line of the failure noted last, `code`, to
  /// standard error.
  void explain(FailureCode code);

  host::Host& host_;
  TextFiles files_;
  FailureState state_;
  Step step_;  ///< the step marked last
  Explainer explainer_;
};

/// Writes bytes to standard output, unbuffered and in one piece, as the
/// report is written.
void write_to_console(host::Console& console, std::string_view bytes);

/// Starts the program, or refuses to, and runs `main_line` with the
/// run-time. Never returns.
[[noreturn]] void start_program(host::Host& host, const std::function<void(Runtime&)>& main_line);

}  // namespace tolmar
