#pragma once
// The runs at a terminal that the in-process sweeps of both hosts refuse
// calls of, and the judgement of what each left: the prompt after a
// failure, the keyboard and the screen, a port. The terminal is the
// sweep's own (its table answers for it), so nothing here waits on a
// person or needs a real terminal.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_record.h"
#include "tests/support/log_shapes.h"
#include "tests/support/sweep_judgement.h"
#include "tests/support/test_support.h"

namespace sweep {

struct TerminalCase {
  const char* name;
  std::vector<std::string> arguments;  ///< the command line after the program's name
  bool at_terminal = false;            ///< standard input and output are the terminal
  std::string typed;                   ///< what is typed when the run first waits for a key
  /// What the terminal shows of a run that went through (a pattern); none
  /// where the run fails, with the status `failure`.
  std::optional<std::string> shown = std::nullopt;
  int failure = 0;
  bool settings_come_back = true;  ///< a port keeps what it was set to
};

/// The typist at a sweep's terminal: the keys it types when the run first
/// waits for one, and whether the last putting back of the terminal's first
/// settings was refused.
struct Typist {
  std::string typed;
  bool typed_yet = false;
  bool restore_refused = false;

  /// The keys to type now that the run waits with none waiting: all of
  /// them the first time, none after.
  std::optional<std::string> keys_to_type() {
    if (typed_yet || typed.empty()) return std::nullopt;
    typed_yet = true;
    return typed;
  }
};

inline void PrintTo(const TerminalCase& each, std::ostream* out) { *out << each.name; }

/// A record's pattern without the LF after its CR.
inline std::string ends_at_its_cr(const std::string& pattern) { return pattern.substr(0, pattern.size() - 2); }

inline const TerminalCase kTerminalCases[] = {
    {"prompt_after_a_failure", {"missing.txt", "log.txt"}, true, "y", std::nullopt, 53},
    // A record on a device ends at its CR, which the screen shows as CR LF.
    {"keyboard_source_screen_log",
     {"kybd:", "scrn:"},
     false,
     "1\r2\r3\r4\r5\r6\r7\r8\r9\rTENTH KEY\r",
     tolmar::testing::record_pattern(1, "TENTH KEY")},
    {"port_log", {"src.txt", "com1:"}, false, "", ends_at_its_cr(tolmar::testing::record_pattern(1, "X")), 0, false},
};

/// What a run at the terminal left besides its directory.
struct AtTerminal {
  Ending ending;
  std::string shown;               ///< what the terminal showed
  bool settings_as_before = true;  ///< the terminal's settings are as they were
  bool restore_refused = false;    ///< the last putting back of them was refused
};

/// `text` with every digit a 0: a record whatever its date and time.
inline std::string without_digits(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char each) { return each >= '0' && each <= '9'; }, '0');
  return text;
}

/// Judges what a run at the terminal left: nothing in its directory but the
/// source, the terminal's settings as they were, and the record shown, or
/// a failure reported and explained. A device keeps what it was sent: a
/// failure may follow a part of the record that the run that went through
/// showed (`clean_shown`).
inline Verdict judge_at_terminal(const TerminalCase& each, const std::filesystem::path& directory,
                                 const AtTerminal& result, const std::string& clean_shown, bool succeed) {
  using tolmar::testing::visible;
  Verdict verdict;
  const auto damaged = [&](const std::string& what) {
    verdict.damage = true;
    verdict.what += (verdict.what.empty() ? "" : "; ") + what;
  };
  const Ending& ended = result.ending;
  const std::string errors = ended.errors.value_or("");
  if (tolmar::testing::names_in(directory) != std::vector<std::string>{kSource}) damaged("the directory changed");
  // A keyboard's handle is gone once its putting back is refused; standard
  // input stays, and the end tries again.
  const bool forgiven = result.restore_refused && !each.at_terminal;
  if (each.settings_come_back && !result.settings_as_before && !forgiven) {
    damaged("the terminal's settings stayed changed");
  }
  const bool whole = each.shown && std::regex_match(result.shown, std::regex(*each.shown));
  if ((ended.status == 0 && !whole && each.shown) ||
      (ended.status != 0 && without_digits(clean_shown).rfind(without_digits(result.shown), 0) != 0)) {
    damaged("the terminal shows \"" + visible(result.shown) + "\"");
  }
  // The prompt and the line end after the wait follow the reports.
  constexpr std::string_view kPrompt = "\r\nHit any key to return to system";
  std::string output = ended.output;
  if (const std::size_t prompt = output.find(kPrompt); prompt != std::string::npos)
    output.erase(prompt, kPrompt.size());
  std::optional<std::vector<int>> reports = tolmar::testing::reports_in(output);
  if (!reports && output.ends_with("\r\n")) reports = tolmar::testing::reports_in(output.substr(0, output.size() - 2));
  if (ended.status == 0) {
    if (!ended.output.empty() || !errors.empty()) damaged("status 0 with the output \"" + visible(ended.output) + "\"");
  } else if (!reports ||
             (!ended.output_refused && std::find(reports->begin(), reports->end(), ended.status) == reports->end())) {
    damaged("status " + std::to_string(ended.status) + " after \"" + visible(ended.output) + "\"");
  } else if (!ended.errors_refused && !ended.output_refused && !explains(errors, *reports)) {
    damaged("the reports explained as \"" + visible(errors) + "\"");
  }
  if (succeed && !verdict.damage && ended.status != each.failure) {
    verdict.not_carried_on = true;
    verdict.what = "ended with " + std::to_string(ended.status) + " \"" + visible(ended.output) + "\"";
  }
  return verdict;
}

}  // namespace sweep
