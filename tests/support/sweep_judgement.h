#pragma once
// The judgement of what a run of a sweep of refused calls left, and the
// tallies of a sweep, on every host. A run adds exactly one whole record to
// the log or leaves the log byte for byte as it found it, and it says which
// by its output and its exit status.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/expected_record.h"
#include "tests/support/log_shapes.h"
#include "tests/support/test_support.h"

namespace sweep {

struct Verdict {
  bool damage = false;          ///< the promise is broken
  bool not_carried_on = false;  ///< a call that had to be repeated or read on failed the run
  bool second_report = false;   ///< a second report, from the closing after the first
  std::string what;
};

/// How a run ended.
struct Ending {
  int status = -1;
  int signal = 0;  ///< the signal that ended it, or none
  std::string output;
  /// What it wrote to standard error, where the sweep sees that.
  std::optional<std::string> errors = std::nullopt;
  /// A write to standard output was refused: a report may be missing.
  bool output_refused = false;
  /// A call on standard error was refused: an explanation may be missing.
  bool errors_refused = false;
};

/// What a run in process wrote to its standard output and standard error,
/// as a sweep's table of calls takes it, and whether a call on either was
/// refused.
struct StandardOutputs {
  std::string output;
  std::string errors;
  bool output_refused = false;  ///< a report may be missing
  bool errors_refused = false;  ///< an explanation may be missing
};

/// How a run in process that ended with `status` ended.
inline Ending ending_of(int status, const StandardOutputs& seen) {
  return Ending{status, 0, seen.output, seen.errors, seen.output_refused, seen.errors_refused};
}

/// Whether `errors` holds one explanation line for each failure of
/// `reports`, in order: the program's name, then the failure's text.
inline bool explains(const std::string& errors, const std::vector<int>& reports) {
  std::size_t at = 0;
  for (const int number : reports) {
    const std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = errors.substr(at, end - at);
    const auto name = std::find_if(std::begin(tolmar::testing::kFailureNames), std::end(tolmar::testing::kFailureNames),
                                   [&](const auto& each) { return each.number == number; });
    const std::size_t colon = line.find(": ");
    if (name == std::end(tolmar::testing::kFailureNames) || colon == std::string::npos ||
        line.compare(colon + 2, std::strlen(name->text), name->text) != 0) {
      return false;
    }
    at = end + 1;
  }
  return at == errors.size();
}

/// What tells a file from one that has taken its name since: its inode, or
/// its volume and index; none where that cannot be had.
using FileIdentity = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

/// Judges what a run left in `directory`, prepared with `shape`, whose log
/// was the file `old_id` before the run. `succeed`: the run had to end as
/// if nothing had been refused.
inline Verdict judge(const LogShape& shape, const std::filesystem::path& directory, std::uint64_t old_id,
                     const FileIdentity& identity, const Ending& result, bool succeed) {
  using tolmar::testing::visible;
  Verdict verdict;
  const auto damaged = [&](const std::string& what) {
    verdict.damage = true;
    if (!verdict.what.empty()) verdict.what += "; ";
    verdict.what += what;
  };
  const std::string log_name = shape.old_log ? kLog : kCreatedLog;
  const std::regex record(tolmar::testing::record_pattern(shape.number, "X"));

  // What the directory holds, and whether the log has its record.
  const std::vector<std::string> names = tolmar::testing::names_in(directory);
  const bool log_there = std::find(names.begin(), names.end(), log_name) != names.end();
  const std::vector<std::string> expected =
      log_there ? std::vector<std::string>{log_name, kSource} : std::vector<std::string>{kSource};
  if (names != expected) {
    std::string listing;
    for (const std::string& name : names) listing += " " + name;
    damaged("the directory holds" + listing);
  }
  if (shape.old_log && !log_there) damaged("the log is gone");

  bool added = false;
  if (log_there) {
    const std::string log = tolmar::testing::read_file(directory / log_name);
    if (shape.old_log && log == *shape.old_log) {
      added = false;
    } else if (shape.note && (log == shape.kept || log == shape.settled)) {
      added = false;  // the torn record was put back, then the run failed
    } else if (log.compare(0, shape.kept.size(), shape.kept) == 0 &&
               std::regex_match(log.substr(std::min(log.size(), shape.kept.size())), record)) {
      added = true;
    } else {
      damaged("the log holds \"" + visible(log) + "\"");
    }
    if (shape.old_log) {
      const std::optional<std::uint64_t> now = identity(directory / log_name);
      if (now && *now != old_id) damaged("the log was replaced by another file");
    }
  }

  if (result.signal != 0) damaged("ended by signal " + std::to_string(result.signal));
  const std::optional<std::vector<int>> reports = tolmar::testing::reports_in(result.output);
  if (added) {
    if (!result.output.empty()) damaged("a record and the output \"" + visible(result.output) + "\"");
    if (result.status != 0) damaged("a record and exit status " + std::to_string(result.status));
    if (result.errors && !result.errors->empty())
      damaged("a record and the errors \"" + visible(*result.errors) + "\"");
  } else if (!verdict.damage) {
    if (result.output_refused && reports && result.status != 0) {
      // The report went nowhere, but the status and the explanation still tell.
      if (result.errors && !result.errors_refused && result.errors->empty()) damaged("no report and no explanation");
    } else if (!reports || reports->empty()) {
      damaged("no record and the output \"" + visible(result.output) + "\"");
    } else {
      if (result.errors && !result.errors_refused && !explains(*result.errors, *reports)) {
        damaged("the reports \"" + visible(result.output) + "\" explained as \"" + visible(*result.errors) + "\"");
      }
      verdict.second_report = reports->size() > 1;
      // The exit status is 0, or the number of a failure reported.
      const bool status_fits =
          result.status == 0 || std::find(reports->begin(), reports->end(), result.status) != reports->end();
      if (!status_fits)
        damaged("exit status " + std::to_string(result.status) + " after \"" + visible(result.output) + "\"");
    }
  }
  if (succeed && !added && !verdict.damage) {
    verdict.not_carried_on = true;
    verdict.what = "failed: \"" + visible(result.output) + "\"";
  }
  return verdict;
}

struct Tally {
  int runs = 0;
  int damage = 0;
  int not_carried_on = 0;
  int second_report = 0;
  std::vector<std::string> examples;
};

/// Prints the tallies of a sweep by call, and gives them summed.
inline Tally print_tallies(const std::string& heading, const std::map<std::string, Tally>& tallies,
                           const std::map<std::string, int>& counts, std::ostream& out) {
  Tally total;
  out << heading << ": runs, damaged, not carried on, with a second report, by call\n";
  for (const auto& [kind, tally] : tallies) {
    out << "  " << kind << " (" << counts.at(kind) << " calls): " << tally.runs << " runs, " << tally.damage
        << " damaged, " << tally.not_carried_on << " not carried on, " << tally.second_report << " second reports\n";
    for (const std::string& example : tally.examples) out << "      " << example << "\n";
    total.runs += tally.runs;
    total.damage += tally.damage;
    total.not_carried_on += tally.not_carried_on;
    total.second_report += tally.second_report;
  }
  out << "  all: " << total.runs << " runs, " << total.damage << " damaged, " << total.not_carried_on
      << " not carried on, " << total.second_report << " second reports\n";
  return total;
}

/// Counts one run's verdict into the tally of its call; `fault` names the
/// call, which of its kind it was, and the refusal.
template <typename Fault>
void tally_verdict(Tally& tally, const Fault& fault, const Verdict& verdict) {
  ++tally.runs;
  tally.damage += verdict.damage;
  tally.not_carried_on += verdict.not_carried_on;
  tally.second_report += verdict.second_report;
  if ((verdict.damage || verdict.not_carried_on) && tally.examples.size() < 4) {
    tally.examples.push_back(fault.call + " #" + std::to_string(fault.nth) + " " + fault.error + ": " + verdict.what);
  }
}

}  // namespace sweep
