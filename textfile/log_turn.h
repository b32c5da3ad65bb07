#pragma once
// A run's turn at a log that runs share.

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
  /// Lets every lock taken go.
  void let_go() { files_.release_locks(); }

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
};

}  // namespace tolmar
