#pragma once
// A run's turn at a log that runs share.

#include <optional>

#include "host/host.h"

namespace tolmar {

/// The lock that other runs wait for, taken on the log's own handle, and
/// the signals that end the program, held back while the log changes. The
/// turn ends (the lock let go, held signals let in) before any report or
/// prompt, so that no run waits on another's reader, and before the process
/// ends: the end is called, not left to a destructor, because the exit
/// skips destructors.
class LogTurn {
 public:
  LogTurn(host::FileService& files, host::Signals& signals) : files_(files), signals_(signals) {}
  LogTurn(const LogTurn&) = delete;
  LogTurn& operator=(const LogTurn&) = delete;

  /// Takes the lock of the file open on `handle`, waiting a bounded time
  /// for another run to let go; the host's refusal, where there is one.
  host::Status take(host::Handle handle) { return files_.lock(handle); }
  /// Lets every lock taken go, and forgets the file counted.
  void let_go() {
    files_.release_locks();
    counted_.reset();
  }
  /// Whether the run's one wait for its turn has time left for another try.
  bool time_left() { return files_.lock_time_left(); }

  /// The file whose lock the run holds and that it counts.
  void count(const host::FileIdentity& file) { counted_ = file; }
  [[nodiscard]] const std::optional<host::FileIdentity>& counted() const { return counted_; }

  /// Holds back the signals that end the program while the log changes.
  void hold_signals() { signals_.hold_signals(); }
  /// Whether one of them came meanwhile.
  bool signal_came() { return signals_.signal_held(); }
  /// Lets held signals in: one that came ends the program as it asks.
  void let_signals_in() { signals_.let_signals_in(); }

  /// The end of the turn.
  void end() {
    let_go();
    let_signals_in();
  }

 private:
  host::FileService& files_;
  host::Signals& signals_;
  std::optional<host::FileIdentity> counted_;
};

}  // namespace tolmar
