// Throughput of the field reader alone: counting the fields of a log held in
// memory, as the log phase counts them. The logs are small enough to stay in
// the processor's second-level cache, where a read of the file service
// leaves the bytes it copies; the cost of that copy is the log benchmark's.
// Each count runs on every build of the count that this processor runs
// (AVX-512BW, AVX2, SSE2, ...), side by side; the one the program chooses
// comes first.

#include <benchmark/benchmark.h>

#include "bench/log_shapes.h"
#include "bench/memory_host.h"
#include "textfile/field_scan_units.h"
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

void BM_ReadUsualValues(benchmark::State& state) { count_fields(state, usual(), true); }

BENCHMARK(BM_ReadUsualValues)->Unit(benchmark::kMillisecond);

struct Shape {
  const char* name;
  const std::string& (*log)();
};

constexpr Shape kShapes[] = {
    {"BM_CountUsual", usual},
    {"BM_CountWithCommas", with_commas},
    {"BM_CountQuoted", quoted},
    {"BM_CountFieldStartQuotes", field_start_quotes},
    {"BM_CountOnlyCommas", commas},
    {"BM_CountNulHeavy", nul_heavy},
    {"BM_CountLongFields", long_fields},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Shape& shape : kShapes) {
    for (const tolmar::FieldScanUnit& unit : tolmar::field_scan_units()) {
      if (!unit.usable()) continue;
      const std::string name = std::string(shape.name) + "/" + unit.name;
      benchmark::RegisterBenchmark(name.c_str(), [&shape, &unit](benchmark::State& state) {
        tolmar::force_field_scan_unit(&unit);
        count_fields(state, shape.log(), false);
        tolmar::force_field_scan_unit(nullptr);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
