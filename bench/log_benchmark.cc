// Whole runs of tolmar over large logs, timed side by side with `wc -l` on
// the same files, and the peak resident memory of a run.
//
//   log_benchmark TOLMAR WORK_DIRECTORY [ROUNDS]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/log_shapes.h"

namespace {

namespace fs = std::filesystem;

/// Runs a command in `directory` with its output thrown away; gives its
/// wall time in seconds.
double run(const std::vector<std::string>& command, const fs::path& directory) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", command[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

/// The peak resident memory of `command`, run from the small helper.
long peak_kib(const std::vector<std::string>& command, const fs::path& directory) {
  std::vector<std::string> measured = {PEAK_MEMORY_PROGRAM};
  measured.insert(measured.end(), command.begin(), command.end());
  const std::string listing = (directory / "peak.txt").string();
  std::string line;
  for (const std::string& part : measured) line += "'" + part + "' ";
  line = "cd '" + directory.string() + "' && " + line + "> '" + listing + "'";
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

void write_file(const fs::path& path, const std::string& bytes, int copies = 1) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < copies; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Shape {
  const char* name;
  std::string bytes;
  double limit;  // the most the run may take, in times `wc -l`
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TOLMAR WORK_DIRECTORY [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string tolmar = fs::absolute(argv[1]).string();
  const fs::path work = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  fs::create_directories(work);
  std::string source;
  for (int line = 1; line <= 9; ++line) source += "LINE\r\n";
  write_file(work / "src.txt", source + "ALPHA BETA\r\n");

  constexpr long kRecords = 2'000'000;
  std::vector<Shape> shapes;
  shapes.push_back({"usual records", tolmar::bench::usual_log(kRecords, "ALPHA BETA"), 2.0});
  shapes.push_back({"a comma in every field", tolmar::bench::usual_log(kRecords, "ALPHA,BETA"), 3.0});
  shapes.push_back({"a quoted field in every record", tolmar::bench::usual_log(kRecords, "\"ALPHA, BETA\""), 3.0});
  shapes.push_back({"12,345,677 commas", std::string(12'345'677, ','), 3.0});

  std::printf("%d rounds each, median wall time, tolmar and wc -l side by side\n\n", rounds);
  std::printf("%-32s %9s %11s %11s %7s %7s\n", "log", "MB", "tolmar ms", "wc -l ms", "ratio", "limit");
  bool within = true;
  for (const Shape& shape : shapes) {
    const fs::path log = work / "log.txt";
    write_file(log, shape.bytes);
    const std::vector<std::string> ours = {tolmar, "src.txt", "log.txt"};
    const std::vector<std::string> theirs = {"/usr/bin/wc", "-l", log.string()};
    run(ours, work);  // warm the page cache and the program
    run(theirs, work);
    std::vector<double> our_times;
    std::vector<double> their_times;
    for (int round = 0; round < rounds; ++round) {
      our_times.push_back(run(ours, work));
      their_times.push_back(run(theirs, work));
    }
    const double ours_ms = median(our_times) * 1000;
    const double theirs_ms = median(their_times) * 1000;
    const double ratio = ours_ms / theirs_ms;
    within = within && ratio <= shape.limit;
    std::printf("%-32s %9.1f %11.2f %11.2f %7.2f %7.1f\n", shape.name, static_cast<double>(shape.bytes.size()) / 1e6,
                ours_ms, theirs_ms, ratio, shape.limit);
  }

  // Peak memory: an empty log, the usual 100 MB log, and ten of it, 1 GB.
  const fs::path log = work / "log.txt";
  const std::vector<std::string> ours = {tolmar, "src.txt", "log.txt"};
  write_file(log, "");
  const long empty_kib = peak_kib(ours, work);
  write_file(log, shapes.front().bytes);
  const long usual_kib = peak_kib(ours, work);
  write_file(log, shapes.front().bytes, 10);
  const long large_kib = peak_kib(ours, work);
  const double large_mb = static_cast<double>(fs::file_size(log)) / 1e6;
  fs::remove(log);
  std::printf("\npeak resident memory of a run\n");
  std::printf("  empty log          %6ld KiB\n", empty_kib);
  std::printf("  %6.1f MB log      %6ld KiB\n", static_cast<double>(shapes.front().bytes.size()) / 1e6, usual_kib);
  std::printf("  %6.1f MB log      %6ld KiB (%+ld KiB over the empty log; limit +1024)\n", large_mb, large_kib,
              large_kib - empty_kib);
  within = within && large_kib - empty_kib <= 1024;
  std::printf("\n%s\n", within ? "all within their limits" : "OVER A LIMIT");
  return within ? 0 : 1;
}
