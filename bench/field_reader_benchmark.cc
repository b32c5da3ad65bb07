// Throughput of the field reader alone: counting the fields of a log held in
// memory, as the log phase counts them. The logs are small enough to stay in
// the processor's second-level cache, where a read of the file service
// leaves the bytes it copies; the cost of that copy is the log benchmark's.

#include <benchmark/benchmark.h>

#include "bench/log_shapes.h"
#include "bench/memory_host.h"
#include "textfile/text_file.h"

namespace {

void count_fields(benchmark::State& state, const std::string& log, bool keep_values) {
  tolmar::bench::MemoryHost host(log);
  for (auto _ : state) {
    tolmar::TextFiles files(host, host, host);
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
  static const std::string log = tolmar::bench::usual_log(4'000, "ALPHA BETA");
  return log;
}
const std::string& with_commas() {
  static const std::string log = tolmar::bench::usual_log(4'000, "ALPHA,BETA");
  return log;
}
const std::string& quoted() {
  static const std::string log = tolmar::bench::usual_log(4'000, "\"ALPHA, BETA\"");
  return log;
}
const std::string& field_start_quotes() {
  static const std::string log = tolmar::bench::usual_log(4'000, "X,\"Y\"");
  return log;
}
const std::string& commas() {
  static const std::string log(200'000, ',');
  return log;
}
const std::string& nul_heavy() {
  static const std::string log = tolmar::bench::nul_heavy_log(2'000);
  return log;
}
const std::string& long_fields() {
  static const std::string log = tolmar::bench::long_field_log(200'000);
  return log;
}

void BM_CountUsual(benchmark::State& state) { count_fields(state, usual(), false); }
void BM_CountWithCommas(benchmark::State& state) { count_fields(state, with_commas(), false); }
void BM_CountQuoted(benchmark::State& state) { count_fields(state, quoted(), false); }
void BM_CountFieldStartQuotes(benchmark::State& state) { count_fields(state, field_start_quotes(), false); }
void BM_CountOnlyCommas(benchmark::State& state) { count_fields(state, commas(), false); }
void BM_CountNulHeavy(benchmark::State& state) { count_fields(state, nul_heavy(), false); }
void BM_CountLongFields(benchmark::State& state) { count_fields(state, long_fields(), false); }
void BM_ReadUsualValues(benchmark::State& state) { count_fields(state, usual(), true); }

BENCHMARK(BM_CountUsual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountWithCommas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountQuoted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountFieldStartQuotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountOnlyCommas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountNulHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLongFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUsualValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
