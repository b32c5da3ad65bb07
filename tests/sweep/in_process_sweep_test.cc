// Every system call that a run makes through the host's table, refused in
// turn, in this process: the real POSIX host runs the whole program with a
// test's functions in its table. This test is built once with the
// self-contained run-time and once with the shared module, so that both
// forms are swept, the static one included, which no preloaded shim can
// reach.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/posix/host.h"
#include "host/posix/system_calls.h"
#include "tests/support/sweep_cases.h"
#include "tests/support/sweep_run.h"

namespace {

using namespace sweep;

using tolmar::testing::case_name;
using tolmar::host::posix::real_system_calls;
using tolmar::host::posix::system_calls;

/// What the table's functions share during one run: the counts, the one
/// call to refuse, and what the run wrote to standard output.
struct TableState {
  std::map<std::string, int> counts;
  Fault fault;
  std::string output;
};

TableState state;

enum class Act { Pass, Fail, Shorten };

/// Counts a call of `kind` and says what becomes of it. Calls on the test's
/// standard handles are the run's output, not its files.
Act decide(const char* kind, int fd = -1) {
  if (fd >= 0 && fd <= 2) return Act::Pass;
  const int nth = ++state.counts[kind];
  if (state.fault.call != kind || state.fault.nth != nth) return Act::Pass;
  if (state.fault.error == "SHORT") return Act::Shorten;
  static const std::map<std::string, int> errors{{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                                                 {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"ENOLCK", ENOLCK},
                                                 {"EOPNOTSUPP", EOPNOTSUPP}};
  errno = errors.at(state.fault.error);
  return Act::Fail;
}

std::size_t half(std::size_t count) { return count >= 2 ? count / 2 : count; }

/// The table with every call counted and the one fault in place.
tolmar::host::posix::SystemCalls sweeping_table() {
  tolmar::host::posix::SystemCalls calls = real_system_calls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    return decide("open") == Act::Fail ? -1 : real_system_calls().open(path, flags, mode);
  };
  calls.close = [](int fd) {
    // A refused close still closes the descriptor, as Linux does.
    const Act act = decide("close", fd);
    const int result = real_system_calls().close(fd);
    return act == Act::Fail ? -1 : result;
  };
  calls.read = [](int fd, void* into, std::size_t count) -> ssize_t {
    switch (decide("read", fd)) {
      case Act::Fail: return -1;
      case Act::Shorten: return real_system_calls().read(fd, into, half(count));
      case Act::Pass: break;
    }
    return real_system_calls().read(fd, into, count);
  };
  calls.write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    if (fd == 1) {
      state.output.append(static_cast<const char*>(bytes), count);
      return static_cast<ssize_t>(count);
    }
    switch (decide("write", fd)) {
      case Act::Fail: return -1;
      case Act::Shorten: return real_system_calls().write(fd, bytes, half(count));
      case Act::Pass: break;
    }
    return real_system_calls().write(fd, bytes, count);
  };
  calls.lseek = [](int fd, off_t offset, int whence) {
    return decide("lseek", fd) == Act::Fail ? off_t{-1} : real_system_calls().lseek(fd, offset, whence);
  };
  calls.ftruncate = [](int fd, off_t length) {
    return decide("ftruncate", fd) == Act::Fail ? -1 : real_system_calls().ftruncate(fd, length);
  };
  calls.fstat = [](int fd, struct stat* info) {
    return decide("stat", fd) == Act::Fail ? -1 : real_system_calls().fstat(fd, info);
  };
  calls.stat = [](const char* path, struct stat* info) {
    return decide("stat") == Act::Fail ? -1 : real_system_calls().stat(path, info);
  };
  calls.lstat = [](const char* path, struct stat* info) {
    return decide("stat") == Act::Fail ? -1 : real_system_calls().lstat(path, info);
  };
  calls.fcntl = [](int fd, int command, int argument) {
    return decide("fcntl", fd) == Act::Fail ? -1 : real_system_calls().fcntl(fd, command, argument);
  };
  calls.dup3 = [](int fd, int to, int flags) {
    return decide("fcntl", fd) == Act::Fail ? -1 : real_system_calls().dup3(fd, to, flags);
  };
  calls.flock = [](int fd, int operation) {
    return decide("flock", fd) == Act::Fail ? -1 : real_system_calls().flock(fd, operation);
  };
  calls.fdatasync = [](int fd) { return decide("fsync", fd) == Act::Fail ? -1 : real_system_calls().fdatasync(fd); };
  calls.fsync = [](int fd) { return decide("fsync", fd) == Act::Fail ? -1 : real_system_calls().fsync(fd); };
  calls.unlink = [](const char* path) {
    return decide("unlink") == Act::Fail ? -1 : real_system_calls().unlink(path);
  };
  calls.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
    return decide("fsetxattr", fd) == Act::Fail ? -1 : real_system_calls().fsetxattr(fd, name, value, size, flags);
  };
  calls.fgetxattr = [](int fd, const char* name, void* value, std::size_t size) -> ssize_t {
    return decide("fgetxattr", fd) == Act::Fail ? -1 : real_system_calls().fgetxattr(fd, name, value, size);
  };
  calls.fremovexattr = [](int fd, const char* name) {
    return decide("fremovexattr", fd) == Act::Fail ? -1 : real_system_calls().fremovexattr(fd, name);
  };
  calls.getcwd = [](char* buffer, std::size_t size) -> char* {
    return decide("getcwd") == Act::Fail ? nullptr : real_system_calls().getcwd(buffer, size);
  };
  calls.opendir = [](const char* path) -> DIR* {
    return decide("opendir") == Act::Fail ? nullptr : real_system_calls().opendir(path);
  };
  calls.exit = [](int status) { throw Exited{status}; };
  return calls;
}

/// Runs the whole program in `directory` with the sweeping table, the
/// fault `fault` in it; gives how it ended and the counts of its calls.
Outcome run_in_process(const fs::path& directory, const Fault& fault, std::map<std::string, int>* counts = nullptr) {
  state = TableState{};
  state.fault = fault;
  system_calls() = sweeping_table();
  Outcome outcome;
  outcome.status = run_sweeps_command_line<tolmar::host::posix::PosixHost>(directory);
  system_calls() = real_system_calls();
  outcome.output = state.output;
  if (counts != nullptr) *counts = state.counts;
  return outcome;
}

class InProcessSweepTest : public ::testing::TestWithParam<LogShape> {};

TEST_P(InProcessSweepTest, EveryRefusedCallLeavesTheLogWholeAndSaysSo) {
  const LogShape& shape = GetParam();
  TemporaryDirectory directory;
  std::map<std::string, int> counts;
  const ino_t inode = prepare(directory.path(), shape);
  const Outcome clean = run_in_process(directory.path(), Fault{}, &counts);
  const Verdict clean_verdict = judge(shape, directory.path(), inode, clean, /*succeed=*/true);
  ASSERT_FALSE(clean_verdict.damage || clean_verdict.not_carried_on) << clean_verdict.what;

  std::map<std::string, Tally> tallies;
  int left_to_mend = 0;
  for (const Fault& fault : faults_for(shape, counts)) {
    const ino_t old_inode = prepare(directory.path(), shape);
    const Outcome result = run_in_process(directory.path(), fault);
    Verdict verdict = judge(shape, directory.path(), old_inode, result, must_succeed(fault));
    // A mending stopped half way leaves the log with its note, and the next
    // run finishes it: that run adds its record to the log as it was kept.
    if (verdict.damage && !result.output.empty() && holds_a_note(directory.path())) {
      const Outcome next = run_in_process(directory.path(), Fault{});
      const Verdict after = judge(shape, directory.path(), old_inode, next, /*succeed=*/true);
      if (!after.damage && !after.not_carried_on) {
        verdict = Verdict{};
        ++left_to_mend;
      }
    }
    tally_verdict(tallies[fault.call], fault, verdict);
  }

  std::ostringstream summary;
  const Tally total =
      print_tallies(std::string("log shape ") + shape.name + " (in process, " TOLMAR_FORM_NAME ")", tallies, counts, summary);
  std::cout << summary.str() << "  " << left_to_mend << " runs left a mending for the next run to finish\n";
  EXPECT_GT(total.runs, 0);
  EXPECT_EQ(total.damage, 0) << "see the summary above";
  EXPECT_EQ(total.not_carried_on, 0) << "see the summary above";
}

INSTANTIATE_TEST_SUITE_P(LogShapes, InProcessSweepTest, ::testing::ValuesIn(kShapes),
                         case_name);

}  // namespace
