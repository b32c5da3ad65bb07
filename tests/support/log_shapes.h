#pragma once
// The logs that the sweeps of refused calls give a run, on every host: what
// each holds, what of it stays before the new record, and its number.

#include <optional>
#include <ostream>
#include <string>

#include "textfile/rollback_note.h"

namespace sweep {

/// A log as a run finds it, and what of it stays before the new record.
struct LogShape {
  const char* name;
  std::optional<std::string> old_log;  ///< none: there is no log
  std::string kept;
  int number;                       ///< the new record's number
  std::optional<std::string> note;  ///< the roll-back note of a run that died in its record
  /// The log once the note is settled, where that is neither the log as it
  /// was nor `kept`.
  std::optional<std::string> settled = std::nullopt;
};

/// A log that a run left when it was killed after the first page of its
/// record, with the note that it left.
inline const std::string kTornRecord = std::string(4090, 'T') + std::string(1000, 'U') + "\r\n";
/// The Ctrl-Z and the bytes after it that such a record wrote over.
inline const std::string kOldTail = "\x1A" + std::string(40, 't');

inline const LogShape kShapes[] = {
    {"no_log", std::nullopt, "", 1},
    {"empty", "", "", 1},
    {"records", "A\r\nB\r\nC\r\n", "A\r\nB\r\nC\r\n", 4},
    {"ctrl_z_at_end", "A\r\nB\r\n\x1A", "A\r\nB\r\n", 3},
    // The record is longer than the bytes from the Ctrl-Z on, and covers them.
    {"ctrl_z_then_bytes", "A\r\nB\r\n\x1AOLD TAIL", "A\r\nB\r\n", 3},
    {"last_line_open", "A\r\nB", "A\r\nB", 3},
    {"torn_record", "A\r\nB\r\n" + kTornRecord.substr(0, 4090), "A\r\nB\r\n", 3,
     tolmar::note_text(tolmar::note_for(6, kTornRecord, 6, ""))},
    // The same over a Ctrl-Z and the bytes after it; and once a mending has
    // cut it back and was stopped before the old bytes went back.
    {"torn_over_ctrl_z", "A\r\nB\r\n" + kTornRecord.substr(0, 4090), "A\r\nB\r\n", 3,
     tolmar::note_text(tolmar::note_for(6, kTornRecord, 47, kOldTail)), "A\r\nB\r\n" + kOldTail},
    {"half_mended", "A\r\nB\r\n" + kTornRecord.substr(0, 41), "A\r\nB\r\n", 3,
     tolmar::note_text(tolmar::note_for(6, kTornRecord, 47, kOldTail)), "A\r\nB\r\n" + kOldTail},
};

inline void PrintTo(const LogShape& shape, std::ostream* out) { *out << shape.name; }

inline const char* const kSource = "src.txt";
inline const char* const kLog = "log.txt";
inline const char* const kCreatedLog = "LOG.TXT";

}  // namespace sweep
