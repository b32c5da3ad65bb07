#pragma once
// The POSIX host's table of calls as the in-process sweep fills it: every
// entry counted by its name and refused where the sweep says, generated
// from the table's own list of entries, so that a new entry is swept as
// soon as it is made. What the run takes for its standard handles, its
// terminal and its steady clock is the table's too: the run never touches
// the test's own handles, and it waits without waiting.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/posix/host.h"
#include "host/posix/system_calls.h"
#include "tests/support/fault_injection.h"
#include "tests/support/posix_calls.h"
#include "tests/support/sweep_judgement.h"
#include "tests/support/sweep_run.h"
#include "tests/support/terminal_judgement.h"

namespace sweep {

using e2e::Fault;
using tolmar::host::posix::real_system_calls;
using tolmar::host::posix::SystemCalls;

/// A terminal as the table keeps it: a socket whose other end the typist
/// holds, and the settings that it was set to.
struct Terminal {
  int device = -1;  ///< the run's end: what it opens, and its standard handles where told
  int typist = -1;  ///< the test's end: it types there, and reads what was shown
  ino_t inode = 0;
  termios settings{};
  Typist typist_keys;
};

/// What the table's functions share during one run.
struct TableState {
  std::map<std::string, int> counts;
  std::vector<Fault> faults;  ///< the calls refused, each once
  StandardOutputs seen;
  int input = -1;    ///< what stands for standard input
  int outputs = -1;  ///< what stands for standard output and standard error
  std::optional<Terminal> terminal;
  bool no_attributes = false;                              ///< the file system keeps no extended attributes
  std::chrono::nanoseconds steady{std::chrono::hours(1)};  ///< the steady clock, which only sleeps move
};

inline TableState state;

/// The wall clock's one moment: 2026-07-01, midday or so wherever the run is.
constexpr time_t kRealTime = 1'782'907'200;

enum class Act { Pass, Fail, Shorten };

inline int errno_named(const std::string& name) {
  static const std::map<std::string, int> errors{
      {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},         {"ENOENT", ENOENT}, {"EINTR", EINTR},
      {"ENOLCK", ENOLCK}, {"ENOTTY", ENOTTY}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL}, {"EPERM", EPERM}};
  return errors.at(name);
}

/// Counts a call of `kind` and says what becomes of it.
inline Act decide(const char* kind) {
  const int nth = ++state.counts[kind];
  for (const Fault& fault : state.faults) {
    if (fault.call != kind || fault.nth != nth) continue;
    if (fault.error == "SHORT") return Act::Shorten;
    errno = errno_named(fault.error);
    return Act::Fail;
  }
  return Act::Pass;
}

/// What a refused call of the kind that returns `R` answers.
template <class R>
R refusal() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

/// An entry that is counted and refused, and otherwise the system's own.
template <class Function, Function SystemCalls::*Entry>
struct Swept;

template <class R, class... A, R (*SystemCalls::*Entry)(A...)>
struct Swept<R (*)(A...), Entry> {
  static inline const char* kind = "";
  static R call(A... arguments) {
    if constexpr (!std::is_void_v<R>) {
      if (decide(kind) == Act::Fail) return refusal<R>();
    }
    return (real_system_calls().*Entry)(arguments...);
  }
};

/// The descriptor that stands for `fd` where it is a standard handle.
inline int standard(int fd) {
  if (fd == STDIN_FILENO) return state.input;
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) return state.outputs;
  return fd;
}

/// Whether `fd` (a standard handle already stood for) is the terminal.
inline bool on_terminal(int fd) {
  struct stat info {};
  return state.terminal && real_system_calls().fstat(fd, &info) == 0 && info.st_ino == state.terminal->inode;
}

/// Whether a key waits on the terminal's `fd`, once the typist has typed
/// what it types when the run first waits.
inline bool key_waits(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  if (real_system_calls().poll(&waiting, 1, 0) == 1) return true;
  const std::optional<std::string> keys = state.terminal->typist_keys.keys_to_type();
  return keys && ::write(state.terminal->typist, keys->data(), keys->size()) == static_cast<ssize_t>(keys->size());
}

inline bool names_a_terminal(const char* path) {
  const std::string name = path;
  return name == "/dev/tty" || name == "/dev/ttyS0" || name == "/dev/ttyS1";
}

/// Whether a refusal is of a note beside a log as not found: the sweep
/// never says so of one that is there, which is no note.
inline bool note_there_not_found(const char* path) {
  return errno == ENOENT && std::string_view(path).find("/.tolmar-note.") != std::string_view::npos;
}

inline std::size_t half(std::size_t count) { return count >= 2 ? count / 2 : count; }

/// The settings of a terminal that nobody has changed.
inline termios cooked_settings() {
  termios settings{};
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VINTR] = 3;
  return settings;
}

inline bool same_settings(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
         one.c_lflag == other.c_lflag && std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

/// The table with every call counted and the faults in place.
inline SystemCalls sweeping_table() {
  SystemCalls calls = real_system_calls();
#define TOLMAR_SWEEP_ENTRY(name)                                        \
  Swept<decltype(SystemCalls::name), &SystemCalls::name>::kind = #name; \
  calls.name = Swept<decltype(SystemCalls::name), &SystemCalls::name>::call;
  TOLMAR_SYSTEM_CALLS(TOLMAR_SWEEP_ENTRY)
#undef TOLMAR_SWEEP_ENTRY
  const auto& real = real_system_calls;

  // The calls that the table answers itself, or that do more when refused.
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (decide("open") == Act::Fail && !note_there_not_found(path)) return -1;
    // Each opening of the terminal is a handle of its own on it.
    if (state.terminal && names_a_terminal(path)) return real().fcntl(state.terminal->device, F_DUPFD_CLOEXEC, 3);
    return real().open(path, flags, mode);
  };
  calls.lstat = [](const char* path, struct stat* info) {
    return decide("lstat") == Act::Fail && !note_there_not_found(path) ? -1 : real().lstat(path, info);
  };
  calls.close = [](int fd) {
    // A refused close still closes the descriptor, as Linux does.
    const Act act = decide("close");
    const int result = real().close(fd);
    return act == Act::Fail ? -1 : result;
  };
  calls.closedir = [](DIR* listing) {
    const Act act = decide("closedir");
    const int result = real().closedir(listing);
    return act == Act::Fail ? -1 : result;
  };
  calls.read = [](int fd, void* into, std::size_t count) -> ssize_t {
    const Act act = decide("read");
    if (act == Act::Fail) return -1;
    fd = standard(fd);
    // The typist types nothing more: the end of the input.
    if (on_terminal(fd) && !key_waits(fd)) return 0;
    return real().read(fd, into, act == Act::Shorten ? half(count) : count);
  };
  calls.write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    const Act act = decide("write");
    // A report refused is missing from the output; an explanation refused,
    // or cut short, from the errors.
    state.seen.output_refused = state.seen.output_refused || (act == Act::Fail && fd == STDOUT_FILENO);
    state.seen.errors_refused = state.seen.errors_refused || (act != Act::Pass && fd == STDERR_FILENO);
    if (act == Act::Fail) return -1;
    if (act == Act::Shorten) count = half(count);
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
      (fd == STDOUT_FILENO ? state.seen.output : state.seen.errors).append(static_cast<const char*>(bytes), count);
      return static_cast<ssize_t>(count);
    }
    return real().write(fd, bytes, count);
  };
  calls.fstat = [](int fd, struct stat* info) {
    return decide("fstat") == Act::Fail ? -1 : real().fstat(standard(fd), info);
  };
  calls.fcntl = [](int fd, int command, int argument) {
    if (decide("fcntl") == Act::Fail) {
      state.seen.errors_refused = state.seen.errors_refused || fd == STDERR_FILENO;
      return -1;
    }
    return real().fcntl(standard(fd), command, argument);
  };
  calls.tcgetattr = [](int fd, termios* settings) {
    if (decide("tcgetattr") == Act::Fail) return -1;
    fd = standard(fd);
    if (!on_terminal(fd)) return real().tcgetattr(fd, settings);
    *settings = state.terminal->settings;
    return 0;
  };
  calls.tcsetattr = [](int fd, int when, const termios* settings) {
    const Act act = decide("tcsetattr");
    fd = standard(fd);
    if (!on_terminal(fd)) return act == Act::Fail ? -1 : real().tcsetattr(fd, when, settings);
    state.terminal->typist_keys.restore_refused = act == Act::Fail && same_settings(*settings, cooked_settings());
    if (act == Act::Fail) return -1;
    state.terminal->settings = *settings;
    return 0;
  };
  calls.tcflush = [](int fd, int queue) {
    if (decide("tcflush") == Act::Fail) return -1;
    fd = standard(fd);
    if (!on_terminal(fd)) return real().tcflush(fd, queue);
    char typed[256];
    while (::recv(fd, typed, sizeof typed, MSG_DONTWAIT) > 0) {
    }
    return 0;
  };
  calls.clock_gettime = [](clockid_t clock, timespec* now) {
    if (decide("clock_gettime") == Act::Fail) return -1;
    if (clock != CLOCK_MONOTONIC) {
      // One moment for every run, so that two runs on the same log write
      // the same bytes.
      now->tv_sec = kRealTime;
      now->tv_nsec = 250'000'000;
      return 0;
    }
    now->tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(state.steady).count());
    now->tv_nsec = static_cast<long>(state.steady.count() % 1'000'000'000);
    return 0;
  };
  calls.nanosleep = [](const timespec* pause, timespec*) {
    if (decide("nanosleep") == Act::Fail) return -1;
    state.steady += std::chrono::seconds(pause->tv_sec) + std::chrono::nanoseconds(pause->tv_nsec);
    return 0;
  };
  // A file system that keeps no attributes refuses them all, whatever the
  // sweep refuses besides.
  calls.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (state.no_attributes) return tolmar::testing::refused_with(ENOTSUP);
    return decide("fsetxattr") == Act::Fail ? -1 : real().fsetxattr(fd, name, value, size, flags);
  };
  calls.fgetxattr = [](int fd, const char* name, void* value, std::size_t size) -> ssize_t {
    if (state.no_attributes) return ssize_t{tolmar::testing::refused_with(ENOTSUP)};
    return decide("fgetxattr") == Act::Fail ? -1 : real().fgetxattr(fd, name, value, size);
  };
  calls.fremovexattr = [](int fd, const char* name) {
    if (state.no_attributes) return tolmar::testing::refused_with(ENOTSUP);
    return decide("fremovexattr") == Act::Fail ? -1 : real().fremovexattr(fd, name);
  };
  calls.exit = [](int status) { throw Exited{status}; };
  return calls;
}

/// Where the run is: its command line, and whether its standard handles
/// are the terminal.
struct Scene {
  std::vector<std::string> arguments{"src.txt", "log.txt"};
  bool at_terminal = false;    ///< standard input and output are the terminal
  std::string typed;           ///< what the typist types when the run first waits
  bool no_attributes = false;  ///< the file system keeps no extended attributes
};

/// How a run in process ended.
struct InProcessOutcome {
  int status = -1;
  StandardOutputs seen;
  std::map<std::string, int> counts;
  std::string shown;             ///< what the terminal showed
  termios settings{};            ///< the terminal's settings after the run
  bool restore_refused = false;  ///< and the putting back of its settings was refused last
};

/// Runs the whole program in `directory` as `scene` says, with the
/// sweeping table and `faults` in it.
inline InProcessOutcome run_in_process(const std::filesystem::path& directory, const std::vector<Fault>& faults,
                                       const Scene& scene = {}) {
  state = TableState{};
  state.faults = faults;
  state.no_attributes = scene.no_attributes;
  int ends[2] = {-1, -1};
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
  struct stat info {};
  ::fstat(ends[0], &info);
  state.terminal = Terminal{ends[0], ends[1], info.st_ino, cooked_settings(), Typist{scene.typed}};
  int pipe_ends[2] = {-1, -1};
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for standard output");
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  state.input = scene.at_terminal ? ends[0] : null_device;
  state.outputs = scene.at_terminal ? ends[0] : pipe_ends[1];

  std::vector<std::string> words{"tolmar"};
  words.insert(words.end(), scene.arguments.begin(), scene.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  tolmar::host::posix::system_calls() = sweeping_table();
  InProcessOutcome outcome;
  outcome.status =
      run_whole_program<tolmar::host::posix::PosixHost>(directory, static_cast<int>(words.size()), argv.data());
  tolmar::host::posix::system_calls() = real_system_calls();

  char shown[4096];
  for (ssize_t got = 0; (got = ::recv(ends[1], shown, sizeof shown, MSG_DONTWAIT)) > 0;)
    outcome.shown.append(shown, got);
  outcome.settings = state.terminal->settings;
  outcome.restore_refused = state.terminal->typist_keys.restore_refused;
  for (const int fd : {ends[0], ends[1], pipe_ends[0], pipe_ends[1], null_device}) ::close(fd);
  outcome.seen = state.seen;
  outcome.counts = state.counts;
  return outcome;
}

/// The ending of a run in process, as the judgement takes it.
inline Ending ending_of(const InProcessOutcome& outcome) { return ending_of(outcome.status, outcome.seen); }

}  // namespace sweep
