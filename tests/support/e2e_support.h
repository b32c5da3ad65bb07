#pragma once
// Running the built programs, both forms, in a temporary directory: how a
// run is started and how it ended, and the bytes that it leaves.
//
// Each test program defines TOLMAR_STATIC_PROGRAM and TOLMAR_SHARED_PROGRAM,
// the programs built beside it. The environment can name others, and a
// runner that starts them (tools/wine-run.sh for the Windows programs):
//   TOLMAR_TEST_STATIC_PROGRAM, TOLMAR_TEST_SHARED_PROGRAM  the programs
//   TOLMAR_TEST_RUNNER  started as RUNNER PROGRAM ARGUMENT... instead
// Programs named *.exe are Windows programs: the tests that need what
// Windows lacks skip there, each with its reason (tests/support/host_gaps.h).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/expected_record.h"
#include "tests/support/host_gaps.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tolmar::testing::DirectoryOptions;
using tolmar::testing::expected_record;
using tolmar::testing::is_record_of;
using tolmar::testing::names_in;
using tolmar::testing::read_file;
using tolmar::testing::record_pattern;
using tolmar::testing::report;
using tolmar::testing::reports_in;
using tolmar::testing::shell_quoted;
using tolmar::testing::source_with_tenth;
using tolmar::testing::TemporaryDirectory;
using tolmar::testing::write_file;

struct Form {
  const char* name;
  const char* program;
};

/// The absolute path that the environment variable `name` gives, else
/// `otherwise`. Runs start in directories of their own, so a relative path
/// is taken from here.
inline std::string path_setting(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return otherwise;
  return fs::absolute(value).string();
}

inline const std::string kStaticProgram = path_setting("TOLMAR_TEST_STATIC_PROGRAM", TOLMAR_STATIC_PROGRAM);
inline const std::string kSharedProgram = path_setting("TOLMAR_TEST_SHARED_PROGRAM", TOLMAR_SHARED_PROGRAM);
/// What starts each run, given the program and its arguments; empty: the
/// program is started itself.
inline const std::string kRunner = path_setting("TOLMAR_TEST_RUNNER", "");
/// The host that the programs are built for.
inline const Host kHost = kStaticProgram.ends_with(".exe") ? Host::windows : Host::posix;

inline const Form kForms[] = {{"self_contained", kStaticProgram.c_str()}, {"shared", kSharedProgram.c_str()}};
inline const Form kSharedForm = kForms[1];

inline void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

/// Whether every user may run `program` where it lies: every folder above
/// it may be searched by all, and it may be run by all.
inline bool runnable_by_all(const fs::path& program) {
  struct stat status {};
  if (::stat(program.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
  for (fs::path folder = program.parent_path();; folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path()) return true;
  }
}

/// `form` where every user can run it: as it lies where it can be (installed
/// programs, whose module lies elsewhere), else copied, with the module, into
/// a directory that every user can reach, as a checkout or a build tree of
/// mode 700 keeps another user from the programs themselves.
inline Form reachable(const Form& form) {
  static const bool in_place = runnable_by_all(kStaticProgram) && runnable_by_all(kSharedProgram);
  if (in_place) return form;
  static const TemporaryDirectory copies(DirectoryOptions{.leaf = "tolmar-programs-", .reachable = true});
  static const bool copied = [] {
    const fs::path module_directory = fs::path(kSharedProgram).parent_path();
    std::vector<fs::path> files{kStaticProgram, kSharedProgram};
    for (const auto& item : fs::directory_iterator(module_directory)) {
      const std::string name = item.path().filename().string();
      if (name.rfind("libtolmar-rt.so", 0) == 0 || name == "tolmar-rt.dll") files.push_back(item.path());
    }
    for (const fs::path& file : files) {
      // Written through handles that no run started meanwhile inherits: a
      // program still open for writing anywhere cannot be run.
      const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const int to = ::open((copies.path() / file.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
      char chunk[1 << 16];
      ssize_t got = 0;
      while (from >= 0 && to >= 0 && (got = ::read(from, chunk, sizeof chunk)) > 0) {
        if (::write(to, chunk, static_cast<std::size_t>(got)) != got) break;
      }
      ::close(from);
      ::close(to);
      fs::permissions(copies.path() / file.filename(), fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
    }
    return true;
  }();
  (void)copied;
  static const std::string static_copy = (copies.path() / fs::path(kStaticProgram).filename()).string();
  static const std::string shared_copy = (copies.path() / fs::path(kSharedProgram).filename()).string();
  return Form{form.name, form.program == kStaticProgram ? static_copy.c_str() : shared_copy.c_str()};
}

struct Outcome {
  int status = -1;  ///< the exit status; -1 when a signal ended the run
  int signal = 0;   ///< the signal that ended the run, if one did
  std::string output;
};

struct RunOptions {
  std::optional<rlim_t> file_size_limit;
  std::optional<rlim_t> open_files_limit;
  std::vector<std::string> environment;  ///< NAME=value, set for the run
  std::optional<uid_t> user;             ///< run as this user and group (the test must be root)
  std::optional<mode_t> umask;
  int output = -1;           ///< standard output: this descriptor instead of a pipe that the test reads
  int error = -1;            ///< standard error: this descriptor instead of the test's own
  bool new_session = false;  ///< a session of its own: no controlling terminal
};

/// The unprivileged user that tests run as where they need modes to count.
constexpr uid_t kNobody = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

inline std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

/// What is executed to run `program` with `args`: the program itself, or
/// the runner with the program and its arguments.
inline std::vector<std::string> command_of(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> command;
  if (!kRunner.empty()) command.push_back(kRunner);
  command.push_back(program);
  command.insert(command.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return command;
}

/// `command` as the argument vector of an exec; it points into `command`.
inline std::vector<char*> argv_of(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& each : command) argv.push_back(each.data());
  argv.push_back(nullptr);
  return argv;
}

/// The test's own environment with `settings` (NAME=value) put in.
inline std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    const bool replaced = std::any_of(settings.begin(), settings.end(),
                                      [&](const std::string& setting) { return setting.rfind(name, 0) == 0; });
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), settings.begin(), settings.end());
  return entries;
}

inline Outcome outcome_of(int wait_status, std::string output) {
  Outcome result;
  result.output = std::move(output);
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

/// What a child process runs, made before the fork (nothing is allocated
/// after it): the command as an argument vector, the environment, and the
/// folder it starts in. The vectors point into the strings, so it stays
/// where it is made.
struct ChildCommand {
  ChildCommand(std::vector<std::string> command_line, const RunOptions& options, const fs::path& directory)
      : command(std::move(command_line)),
        argv(argv_of(command)),
        environment(environment_with(options.environment)),
        where(directory.string()) {
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  std::vector<std::string> command;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
  std::string where;
};

/// In the child: standard input from /dev/null, standard output (and error)
/// where given, no core file, the limits and the user of `options`; then,
/// where `before_exec` is given, that (a tracer's request), and the exec.
/// Only async-signal-safe calls.
[[noreturn]] inline void exec_child(const ChildCommand& child, int output, const RunOptions& options,
                                    void (*before_exec)() = nullptr) {
  if (::chdir(child.where.c_str()) != 0) ::_exit(126);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(output, 1);
  if (options.error >= 0) ::dup2(options.error, 2);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.open_files_limit) {
    // The run has its standard handles and no more, whatever the test
    // inherited.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.new_session) ::setsid();
  if (options.umask) ::umask(*options.umask);
  if (options.user && (::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)) ::_exit(126);
  if (before_exec != nullptr) before_exec();
  ::execve(child.argv[0], child.argv.data(), child.envp.data());
  ::_exit(127);
}

/// A run started and not yet waited for: standard input from /dev/null,
/// standard output into a pipe (unless the options give one).
class Started {
 public:
  Started(const std::string& program, std::vector<std::string> args, const fs::path& directory,
          const RunOptions& options = {}) {
    int out[2] = {-1, -1};
    if (options.output < 0 && ::pipe2(out, O_CLOEXEC) != 0) return;
    const int output = options.output >= 0 ? options.output : out[1];
    const ChildCommand child(command_of(program, std::move(args)), options, directory);
    pid_ = ::fork();
    if (pid_ == 0) exec_child(child, output, options);
    if (out[1] >= 0) ::close(out[1]);
    output_ = out[0];
  }
  ~Started() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  /// Reads the output to its end and waits for the run to end.
  Outcome finish() {
    std::string output = output_ >= 0 ? read_all(output_) : std::string();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return outcome_of(status, std::move(output));
  }

  /// Waits up to `limit` for the run to end, without reading its output.
  bool ends_within(std::chrono::milliseconds limit) { return ends_by(std::chrono::steady_clock::now() + limit); }

  /// Waits until `end` at most for the run to end, without reading its output.
  bool ends_by(std::chrono::steady_clock::time_point end) {
    if (waited_) return true;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        waited_ = true;
        ended_ = outcome_of(status, output_ >= 0 ? read_all(output_) : std::string());
        return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  /// How a run ended that `ends_within` saw end.
  const Outcome& ended() const { return ended_; }

  /// Waits up to `limit` for the run to stop itself (SIGSTOP).
  bool stops_within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (done == pid_ && WIFSTOPPED(status)) return true;
      if (done == pid_) {
        waited_ = true;
        ended_ = outcome_of(status, output_ >= 0 ? read_all(output_) : std::string());
        return false;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool waited_ = false;
  Outcome ended_;
};

/// Runs `program` in `directory` to its end.
inline Outcome run(const std::string& program, std::vector<std::string> args, const fs::path& directory,
                   const RunOptions& options = {}) {
  Started started(program, std::move(args), directory, options);
  return started.finish();
}

/// A test with a parameter, in a directory of its own; skipped, with its
/// reason, where the programs' host lacks what it needs (tests/support/host_gaps.h).
template <class Param>
class InDirectoryTest : public ::testing::TestWithParam<Param> {
 protected:
  explicit InDirectoryTest(const DirectoryOptions& options = {}) : temporary_(options) {}
  void SetUp() override {
    if (const char* reason = gap_of(kHost, ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
      GTEST_SKIP() << reason;
    }
  }
  fs::path at(const std::string& name) const { return directory_ / name; }

  TemporaryDirectory temporary_;
  const fs::path& directory_ = temporary_.path();
};

/// A test of one form of the program, in a directory of its own.
class FormTest : public InDirectoryTest<Form> {
 protected:
  using InDirectoryTest::InDirectoryTest;

  /// Runs this test's form in its directory.
  Outcome tolmar(std::vector<std::string> args, const RunOptions& options = {}) {
    return tolmar(std::move(args), directory_, options);
  }
  /// Runs this test's form in `where`.
  Outcome tolmar(std::vector<std::string> args, const fs::path& where, const RunOptions& options = {}) {
    return run(GetParam().program, std::move(args), where, options);
  }
};

/// Both forms against each case of a table, in a directory of their own.
template <class Case>
class EveryFormTest : public InDirectoryTest<std::tuple<Form, Case>> {};

/// Names a test of EveryFormTest by its form and its case.
inline constexpr auto form_and_case = [](const auto& test) {
  return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
};

/// The record of a field of at most 13 bytes, with any number up to
/// 9,999,999, any date and time, without its line end.
inline const std::regex& any_short_record_line() {
  static const std::regex line(R"( (\d{1,7}) +\S.{0,12} +\d\d-\d\d-\d\d\d\d    [0-2]\d:[0-5]\d:[0-5]\d)");
  return line;
}

}  // namespace e2e
