// Whole runs of tolmar over large logs, timed side by side with `wc -l` and
// with the floor program (256 KiB reads and a vector count of line feeds) on
// the same files; whole runs of both forms on a small log against a program
// that only appends a record and flushes it (and against that program as the
// dynamic loader starts it, to show what loading costs); and the peak
// resident memory of a run.
//
//   log_benchmark TOLMAR WORK_DIRECTORY [ROUNDS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/log_shapes.h"

namespace {

namespace fs = std::filesystem;

/// Runs a command in the working directory with its output thrown away;
/// gives its wall time in seconds. Spawned without copying this process.
double run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", command[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

/// The peak resident memory of `command`, run from the small helper.
long peak_kib(const std::vector<std::string>& command) {
  std::vector<std::string> measured = {PEAK_MEMORY_PROGRAM};
  measured.insert(measured.end(), command.begin(), command.end());
  const std::string listing = "peak.txt";
  std::string line;
  for (const std::string& part : measured) line += "'" + part + "' ";
  line += "> " + listing;
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "the memory probe failed\n");
    std::exit(1);
  }
  std::ifstream in(listing);
  long kib = 0;
  in >> kib;
  return kib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void write_file(const fs::path& path, const std::string& bytes, int copies = 1) {  // NOLINT
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < copies; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Writes `bytes` as the whole of `path` and flushes them to the disk.
void write_durable_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

/// A copy of `program` in `folder`, written in one piece as an installer
/// writes it, and the path of the copy. The programs are timed as such
/// copies: the linker writes its output in small pieces, and the kernel
/// then keeps the file in small pages of its cache, which makes each start
/// of the same bytes about a tenth slower than that of an installed copy.
std::string installed_copy(const std::string& program, const fs::path& folder, const std::string& name = "") {
  std::ifstream in(program, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path copy = folder / (name.empty() ? fs::path(program).filename() : fs::path(name));
  fs::remove(copy);
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (bytes.empty() || fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::close(fd) != 0) {
    std::fprintf(stderr, "cannot copy %s into %s\n", program.c_str(), folder.c_str());
    std::exit(1);
  }
  return copy.string();
}

struct Shape {
  const char* name;
  std::string (*make)();
  double wc_limit;     // the most the run may take, in times `wc -l`
  double floor_limit;  // and in times the floor program
};

constexpr long kRecords = 2'000'000;

std::string usual() { return tolmar::bench::usual_log(kRecords, "ALPHA BETA"); }
std::string with_commas() { return tolmar::bench::usual_log(kRecords, "ALPHA,BETA"); }
std::string quoted() { return tolmar::bench::usual_log(kRecords, "\"ALPHA, BETA\""); }
std::string field_start_quotes() { return tolmar::bench::usual_log(kRecords, "X,\"Y\""); }
std::string commas() { return std::string(12'345'677, ','); }
std::string nul_heavy() { return tolmar::bench::nul_heavy_log(kRecords / 2); }
std::string long_fields() { return tolmar::bench::long_field_log(100'000'000); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TOLMAR WORK_DIRECTORY [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  const fs::path programs = work / "programs";
  fs::create_directories(programs);
  const std::string tolmar = installed_copy(fs::absolute(argv[1]).string(), programs);
  // The shared form, with its module beside it, where its run path finds it.
  const std::string tolmar_shared = installed_copy(SHARED_PROGRAM, programs);
  installed_copy(SHARED_MODULE, programs, SHARED_MODULE_NAME);
  const std::string floor_program = installed_copy(FLOOR_PROGRAM, programs);
  const std::string append_floor_program = installed_copy(APPEND_FLOOR_PROGRAM, programs);
  // The append floor as the loader starts it, with its empty module beside it.
  const struct {
    const char* name;
    std::string program;
  } loaded_floors[] = {
      {"started by the dynamic loader", installed_copy(APPEND_FLOOR_DYNAMIC, programs)},
      {"loading an empty module", installed_copy(APPEND_FLOOR_WITH_MODULE, programs)},
      {"and GCC's unwinder", installed_copy(APPEND_FLOOR_WITH_MODULE_AND_UNWINDER, programs)},
  };
  installed_copy(APPEND_FLOOR_MODULE, programs, APPEND_FLOOR_MODULE_NAME);
  fs::current_path(work);
  std::string source;
  for (int line = 1; line <= 9; ++line) source += "LINE\r\n";
  write_file("src.txt", source + "ALPHA BETA\r\n");

  const Shape shapes[] = {
      {"usual records", usual, 0.85, 1.5},
      {"a comma in every field", with_commas, 1.2, 1.5},
      {"a quoted field in every record", quoted, 1.2, 2.0},
      {"X,\"Y\": a quote begins a field", field_start_quotes, 1.2, 2.0},
      {"12,345,677 commas", commas, 1.2, 1.5},
      {"half NUL bytes among records", nul_heavy, 1.2, 1.5},
      {"fields of up to 32,767 bytes", long_fields, 1.2, 1.5},
  };
  // The three commands of a round, each round in another order.
  const std::vector<std::string> commands[] = {
      {tolmar, "src.txt", "log.txt"},
      {"/usr/bin/wc", "-l", "log.txt"},
      {floor_program, "log.txt"},
  };
  constexpr int kCommands = 3;

  std::printf("%d rounds each, interleaved; median wall time of tolmar, wc -l and the floor program\n\n", rounds);
  std::printf("%-34s %7s %9s %9s %9s %7s %6s %7s %6s\n", "log", "MB", "tolmar", "wc -l", "floor", "/wc", "limit",
              "/floor", "limit");
  bool within = true;
  for (const Shape& shape : shapes) {
    write_file("log.txt", shape.make());
    ::sync();                                           // no write-back of the new log during the timing
    for (const auto& command : commands) run(command);  // warm the page cache and the programs
    std::vector<double> times[kCommands];
    for (int round = 0; round < rounds; ++round) {
      for (int i = 0; i < kCommands; ++i) {
        const int which = (round + i) % kCommands;
        times[which].push_back(run(commands[which]));
      }
    }
    const double ours_ms = median(times[0]) * 1000;
    const double wc_ms = median(times[1]) * 1000;
    const double floor_ms = median(times[2]) * 1000;
    const double to_wc = ours_ms / wc_ms;
    const double to_floor = ours_ms / floor_ms;
    const bool ok = to_wc <= shape.wc_limit && to_floor <= shape.floor_limit;
    within = within && ok;
    std::printf("%-34s %7.1f %9.2f %9.2f %9.2f %7.2f %6.2f %7.2f %6.2f%s\n", shape.name,
                static_cast<double>(fs::file_size("log.txt")) / 1e6, ours_ms, wc_ms, floor_ms, to_wc, shape.wc_limit,
                to_floor, shape.floor_limit, ok ? "" : "  OVER");
  }
  std::printf("(times in ms)\n");

  // A whole small run: a log of about 1 KB, put back before each run, so
  // that each appends to the same bytes; both forms against the append
  // floor on a copy of the same log, interleaved. The log is named as the
  // program names a log it makes (SMALL.TXT); the run names it so once,
  // which a lookup finds at once, and once in lower case, as a user types
  // it, which each of the run's two lookups of it finds only by listing the
  // directory (an entry spelled so in another case could be there too).
  // Each run is timed from a log already on the disk, as a log is that an
  // earlier run appended to: what the benchmark itself wrote, the large
  // logs above and each put-back copy, is flushed before the clock starts,
  // so that no run's flush pays for it.
  ::sync();
  constexpr int kSmallRounds = 101;
  struct Form {
    const char* name;
    const std::string& program;
    double limit;  // the most a run may take, in times the append floor
  };
  const Form forms[] = {{"tolmar", tolmar, 1.3}, {"tolmar-shared", tolmar_shared, 1.6}};
  const int kForms = static_cast<int>(std::size(forms));
  const std::string small_log = tolmar::bench::usual_log(20, "ALPHA BETA");
  std::printf("\nwhole runs on a %zu-byte log, %d rounds, both forms interleaved with the append floor\n",
              small_log.size(), kSmallRounds);
  for (const char* const name : {"SMALL.TXT", "small.txt"}) {
    const bool as_made = name[0] == 'S';
    std::vector<std::vector<std::string>> small_commands;
    for (const Form& form : forms) small_commands.push_back({form.program, "src.txt", name});
    small_commands.push_back({append_floor_program, "SMALL.TXT"});
    for (const auto& loaded : loaded_floors) small_commands.push_back({loaded.program, "SMALL.TXT"});
    const int count = static_cast<int>(small_commands.size());
    std::vector<std::vector<double>> small_times(count);
    for (int round = 0; round < kSmallRounds; ++round) {
      for (int i = 0; i < count; ++i) {
        const int which = (round + i) % count;
        write_durable_file("SMALL.TXT", small_log);
        small_times[which].push_back(run(small_commands[which]));
      }
    }
    const double floor_ms = median(small_times[kForms]) * 1000;
    std::printf("  %-9s append floor %.3f ms%s\n", name, floor_ms, as_made ? "" : " (found by listing the directory)");
    for (int i = 0; i < kForms; ++i) {
      const double ours_ms = median(small_times[i]) * 1000;
      const bool ok = !as_made || ours_ms / floor_ms <= forms[i].limit;
      within = within && ok;
      std::printf("    %-13s %.3f ms: %.2fx", forms[i].name, ours_ms, ours_ms / floor_ms);
      if (as_made) std::printf(" (limit %.1f)", forms[i].limit);
      std::printf("%s\n", ok ? "" : "  OVER");
    }
    // What the loading alone costs: the shared form pays the last of these
    // before any code of its own, then what tolmar pays over the floor.
    std::printf("    the append floor");
    for (int i = 0; i < static_cast<int>(std::size(loaded_floors)); ++i) {
      std::printf("%s %s: %.2fx", i == 0 ? "" : ";", loaded_floors[i].name,
                  median(small_times[kForms + 1 + i]) * 1000 / floor_ms);
    }
    std::printf("\n");
  }
  fs::remove("SMALL.TXT");

  // Peak memory: an empty log, the usual 100 MB log, and ten of it, 1 GB.
  write_file("log.txt", "");
  const long empty_kib = peak_kib(commands[0]);
  const std::string log = usual();
  write_file("log.txt", log);
  const long usual_kib = peak_kib(commands[0]);
  const double usual_mb = static_cast<double>(fs::file_size("log.txt")) / 1e6;
  write_file("log.txt", log, 10);
  const long large_kib = peak_kib(commands[0]);
  const double large_mb = static_cast<double>(fs::file_size("log.txt")) / 1e6;
  fs::remove("log.txt");
  std::printf("\npeak resident memory of a run\n");
  std::printf("  empty log          %6ld KiB\n", empty_kib);
  std::printf("  %6.1f MB log      %6ld KiB\n", usual_mb, usual_kib);
  std::printf("  %6.1f MB log      %6ld KiB (%+ld KiB over the empty log; limit +1024)\n", large_mb, large_kib,
              large_kib - empty_kib);
  within = within && large_kib - empty_kib <= 1024;
  fs::remove_all(programs);
  std::printf("\n%s\n", within ? "all within their limits" : "OVER A LIMIT");
  return within ? 0 : 1;
}
