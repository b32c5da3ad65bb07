// Throughput of the field reader alone: counting the fields of a log held in
// memory, as the log phase counts them.

#include <benchmark/benchmark.h>

#include "bench/log_shapes.h"
#include "bench/memory_host.h"
#include "textfile/text_file.h"

namespace {

void count_fields(benchmark::State& state, const std::string& log, bool keep_values) {
  tolmar::bench::MemoryHost host(log);
  for (auto _ : state) {
    tolmar::TextFiles files(host);
    files.open_file("LOG.TXT", 1, tolmar::FileMode::Input);
    std::uint64_t fields = 0;
    if (keep_values) {
      while (!files.at_end(1)) {
        benchmark::DoNotOptimize(files.read_field(1));
        ++fields;
      }
    } else {
      fields = files.skip_fields_to_end(1);
    }
    benchmark::DoNotOptimize(fields);
    files.close_all();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}

const std::string& usual() {
  static const std::string log = tolmar::bench::usual_log(400'000, "ALPHA BETA");
  return log;
}
const std::string& with_commas() {
  static const std::string log = tolmar::bench::usual_log(400'000, "ALPHA,BETA");
  return log;
}
const std::string& quoted() {
  static const std::string log = tolmar::bench::usual_log(400'000, "\"ALPHA, BETA\"");
  return log;
}
const std::string& commas() {
  static const std::string log(12'345'677, ',');
  return log;
}

void BM_CountUsual(benchmark::State& state) { count_fields(state, usual(), false); }
void BM_CountWithCommas(benchmark::State& state) { count_fields(state, with_commas(), false); }
void BM_CountQuoted(benchmark::State& state) { count_fields(state, quoted(), false); }
void BM_CountCommas(benchmark::State& state) { count_fields(state, commas(), false); }
void BM_ReadUsualValues(benchmark::State& state) { count_fields(state, usual(), true); }

BENCHMARK(BM_CountUsual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountWithCommas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountQuoted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountCommas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUsualValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
