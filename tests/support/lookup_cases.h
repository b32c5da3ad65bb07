#pragma once
// Which entry of a directory a typed component of a path reaches: one
// table for the fake host and for each real host.

#include <string>
#include <vector>

namespace tolmar::testing {

struct LookupCase {
  const char* name;
  std::vector<std::string> entries;
  std::string typed;
  std::string found;                // the entry reached; empty: none is
  std::vector<std::string> tied{};  // where none is, the entries named as tied (byte order)
  /// Entries that differ only in case, or end in blanks: a file system that
  /// folds case or drops such blanks cannot hold them as they are.
  bool needs_exact_names = false;
};

inline const std::vector<LookupCase>& lookup_cases() {
  static const std::vector<LookupCase> cases = {
      // The spelling typed wins over a sibling that shapes alike, whichever
      // sorts first; without it, the two tie and neither is taken.
      {"typed_over_a_sibling_that_sorts_first",
       {"nightly-build-a", "nightly-build-b"},
       "nightly-build-b",
       "nightly-build-b"},
      {"typed_over_a_sibling_that_sorts_after",
       {"nightly-build-a", "nightly-build-b"},
       "nightly-build-a",
       "nightly-build-a"},
      {"typed_in_another_case", {"nightly-build-a", "Nightly-Build-B"}, "NIGHTLY-BUILD-B", "Nightly-Build-B"},
      {"siblings_tie_without_the_typed_one",
       {"nightly-build-a", "nightly-build-b"},
       "nightly-build-c",
       "",
       {"nightly-build-a", "nightly-build-b"}},
      {"siblings_tie_by_their_shaped_form",
       {"nightly-runs", "nightly-rung"},
       "NIGHTLY-.RUN",
       "",
       {"nightly-rung", "nightly-runs"}},
      {"a_long_name_alone_by_its_shaped_form", {"nightly-runs"}, "NIGHTLY-.RUN", "nightly-runs"},
      {"a_long_name_as_typed", {"nightly-runs"}, "nightly-runs", "nightly-runs"},
      {"ninth_byte_alone", {"Documents"}, "documents", "Documents"},
      {"extension_cut_as_typed", {"projects-2026"}, "projects-2026", "projects-2026"},
      {"extension_cut_as_shaped", {"projects-2026"}, "PROJECTS.-20", "projects-2026"},
      {"another_long_name", {"nightly-rules"}, "nightly-runs", ""},
      // Case siblings: the one spelled exactly wins; typed in a third case,
      // they tie.
      {"lower_case_beside_upper", {"log.txt", "LOG.TXT"}, "log.txt", "log.txt", {}, true},
      {"upper_case_beside_lower", {"log.txt", "LOG.TXT"}, "LOG.TXT", "LOG.TXT", {}, true},
      {"case_siblings_tie", {"log.txt", "LOG.TXT"}, "Log.txt", "", {"LOG.TXT", "log.txt"}, true},
      {"long_case_siblings", {"documents", "Documents"}, "documents", "documents", {}, true},
      // The ranks below the typed spelling: identical to the shaped name,
      // then equal as 8 + 3 names, then by shaped form.
      {"identical_to_shaped_first",
       {"nightly-rung", "nightly-.run", "NIGHTLY-.RUN"},
       "nightly-runs",
       "NIGHTLY-.RUN",
       {},
       true},
      {"typed_in_any_case_before_shaped", {"NIGHTLY-RUNS", "nightly-.run"}, "nightly-runs", "NIGHTLY-RUNS"},
      {"eight_plus_three_before_shaped_form", {"Documents", "document.s  "}, "DOCUMENT.S", "document.s  ", {}, true},
      // Names that cannot be shaped are not found by a shortened form.
      {"two_dots", {"a.b.c"}, "a.b", ""},
      {"long_name_and_extension", {"abcdefghijkl.txt"}, "abcdefghijkl", ""},
      {"leading_dot", {".nightly-runs"}, "nightly-runs", ""},
  };
  return cases;
}

}  // namespace tolmar::testing
