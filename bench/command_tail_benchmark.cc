// Splitting a long command tail: a megabyte whose first blank is byte
// 128,001, so that the split makes 128,001 passes.

#include <benchmark/benchmark.h>

#include <string>

#include "recorder/command_tail.h"
#include "recorder/recorder_state.h"

namespace {

void BM_SplitMegabyteTail(benchmark::State& state) {
  std::string tail(1'000'000, 'P');
  tail[128'000] = ' ';
  for (auto _ : state) {
    tolmar::RecorderState recorder;
    recorder.command_tail = tail;
    tolmar::split_command_tail(recorder);
    benchmark::DoNotOptimize(recorder.log_path.data());
  }
}

BENCHMARK(BM_SplitMegabyteTail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
