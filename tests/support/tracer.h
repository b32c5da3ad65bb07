#pragma once
// Runs a program under ptrace and kills it inside its first write to a
// chosen file: either after letting only the first bytes of that write go
// down, as the kernel does when a kill lands between two pages of the
// write, or at a moment of the test's choosing while the write goes on.

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

/// The registers of a system call as this processor passes them; whether
/// the tracer can read and change them here.
struct SystemCall {
  long number = -1;
  unsigned long long arguments[3] = {};
};

#if defined(__x86_64__)
inline constexpr bool kCanTrace = true;
inline bool read_call(pid_t pid, SystemCall& call, user_regs_struct& registers) {
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return false;
  call.number = static_cast<long>(registers.orig_rax);
  call.arguments[0] = registers.rdi;
  call.arguments[1] = registers.rsi;
  call.arguments[2] = registers.rdx;
  return true;
}
inline bool set_count(pid_t pid, user_regs_struct& registers, unsigned long long count) {
  registers.rdx = count;
  return ::ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0;
}
#elif defined(__i386__)
inline constexpr bool kCanTrace = true;
inline bool read_call(pid_t pid, SystemCall& call, user_regs_struct& registers) {
  if (::ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return false;
  call.number = registers.orig_eax;
  call.arguments[0] = static_cast<unsigned long>(registers.ebx);
  call.arguments[1] = static_cast<unsigned long>(registers.ecx);
  call.arguments[2] = static_cast<unsigned long>(registers.edx);
  return true;
}
inline bool set_count(pid_t pid, user_regs_struct& registers, unsigned long long count) {
  registers.edx = static_cast<long>(count);
  return ::ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0;
}
#elif defined(__aarch64__)
inline constexpr bool kCanTrace = true;
using user_regs_struct = ::user_regs_struct;
inline bool read_call(pid_t pid, SystemCall& call, user_regs_struct& registers) {
  iovec vector{&registers, sizeof registers};
  if (::ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &vector) != 0) return false;
  call.number = static_cast<long>(registers.regs[8]);
  for (int i = 0; i < 3; ++i) call.arguments[i] = registers.regs[i];
  return true;
}
inline bool set_count(pid_t pid, user_regs_struct& registers, unsigned long long count) {
  registers.regs[2] = count;
  iovec vector{&registers, sizeof registers};
  return ::ptrace(PTRACE_SETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &vector) == 0;
}
#else
inline constexpr bool kCanTrace = false;
struct user_regs_struct {};
inline bool read_call(pid_t, SystemCall&, user_regs_struct&) { return false; }
inline bool set_count(pid_t, user_regs_struct&, unsigned long long) { return false; }
#endif

/// How the write is cut short.
struct KillInWrite {
  std::optional<std::size_t> only;    ///< let only this many bytes go down, then kill at the write's return
  std::chrono::nanoseconds delay{0};  ///< else: let the write go, and kill this long after it began
};

/// What the tracer saw.
enum class Traced : std::uint8_t {
  Killed,       ///< the write was met and the run killed in it
  NoWrite,      ///< the run ended without writing to the file
  CannotTrace,  ///< this system does not let the test trace the run
};

/// Starts `program` with `args` in `directory`, standard input, output and
/// error on /dev/null, to be traced from its first instruction: it stops at
/// its exec. The child's id, or -1.
inline pid_t start_traced(const std::string& program, std::vector<std::string> args,
                          const std::filesystem::path& directory) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string where = directory.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  return pid;
}

/// Where a traced run stopped: at the entry of a system call, at its end,
/// or out of the tracer's hands.
enum class CallStop : std::uint8_t { AtEntry, Ended, Lost };

/// Lets the traced run `pid` go on to the entry of its next system call,
/// over the stop at the return of the call it is in (where `in_call`, which
/// it keeps: false at the run's exec), and passes on every other signal it
/// meets.
inline CallStop to_next_call(pid_t pid, bool& in_call) {
  int pass_on = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on))) != 0) {
      return CallStop::Lost;
    }
    pass_on = 0;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return CallStop::Lost;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return CallStop::Ended;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    // Stops alternate between a call's entry and its return.
    in_call = !in_call;
    if (in_call) return CallStop::AtEntry;
  }
}

/// Runs `program` with `args` in `directory` under the tracer, standard
/// input and output on /dev/null, and kills it in its first write to
/// `target` as `how` says.
inline Traced kill_in_write(const std::string& program, std::vector<std::string> args,
                            const std::filesystem::path& directory, const std::filesystem::path& target,
                            const KillInWrite& how) {
  if (!kCanTrace) return Traced::CannotTrace;
  const pid_t pid = start_traced(program, std::move(args), directory);
  const auto end = [&](Traced traced) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return traced;
  };
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 125 ? Traced::CannotTrace : end(Traced::NoWrite);
  }
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    return end(Traced::CannotTrace);
  }
  std::error_code ignored;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(target, ignored);
  bool in_call = false;
  for (;;) {
    const CallStop stop = to_next_call(pid, in_call);
    if (stop == CallStop::Lost) return end(Traced::NoWrite);
    if (stop == CallStop::Ended) return Traced::NoWrite;
    SystemCall call;
    user_regs_struct registers{};
    if (!read_call(pid, call, registers)) return end(Traced::CannotTrace);
    if (call.number != SYS_write) continue;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.arguments[0]);
    if (std::filesystem::read_symlink(link, ignored) != wanted) continue;
    if (how.only) {
      if (!set_count(pid, registers, std::min<unsigned long long>(*how.only, call.arguments[2]))) {
        return end(Traced::CannotTrace);
      }
      // To the write's return, then the kill.
      if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return end(Traced::NoWrite);
      ::waitpid(pid, &status, 0);
      return end(Traced::Killed);
    }
    const auto started = std::chrono::steady_clock::now();
    if (::ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return end(Traced::NoWrite);
    while (std::chrono::steady_clock::now() - started < how.delay) {
    }
    return end(Traced::Killed);
  }
}

/// How a run that was to be killed at one of its system calls ended.
enum class AtCall : std::uint8_t {
  Killed,       ///< killed as it entered the call
  Ended,        ///< it ended before it made that many calls
  CannotTrace,  ///< this system does not let the test trace the run
};

struct KilledAtCall {
  AtCall how = AtCall::Ended;
  int calls = 0;     ///< the calls that the run entered, the one it was killed at included
  long number = -1;  ///< the call it was killed at
};

/// Runs `program` with `args` in `directory` under the tracer, standard
/// input and output on /dev/null, and kills it (SIGKILL) as it enters its
/// `nth` system call after the exec, before that call does anything. A run
/// that ends first tells how many calls it made.
inline KilledAtCall kill_at_call(const std::string& program, std::vector<std::string> args,
                                 const std::filesystem::path& directory, int nth) {
  KilledAtCall result;
  if (!kCanTrace) {
    result.how = AtCall::CannotTrace;
    return result;
  }
  const pid_t pid = start_traced(program, std::move(args), directory);
  const auto end = [&](AtCall how) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.how = how;
    return result;
  };
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    result.how = WIFEXITED(status) && WEXITSTATUS(status) == 125 ? AtCall::CannotTrace : AtCall::Ended;
    return result;
  }
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    return end(AtCall::CannotTrace);
  }
  bool in_call = false;
  for (;;) {
    const CallStop stop = to_next_call(pid, in_call);
    if (stop == CallStop::Lost) return end(AtCall::Ended);
    if (stop == CallStop::Ended) {
      result.how = AtCall::Ended;
      return result;
    }
    if (++result.calls < nth) continue;
    SystemCall call;
    user_regs_struct registers{};
    if (read_call(pid, call, registers)) result.number = call.number;
    return end(AtCall::Killed);
  }
}

}  // namespace e2e
