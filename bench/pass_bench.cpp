// The whole d88cut pass: five files cut from the set, alone and beside 61
// large disks of other sets. The pass reads disk headers, identification
// sectors and the runs it cuts, so the large images should cost little
// more than the set alone; bytes_read shows it apart from the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "d88cut.h"

namespace {

void runPass(benchmark::State& state, const std::string& image) {
  d88bench::enterScratchDirectory();
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  const d88test::ReadCounter counter;
  for (auto _ : state) {
    if (d88cut::runD88cut(2, argv, sink, sink) != 0) {
      state.SkipWithError("the pass failed");
      break;
    }
  }
  d88bench::reportReads(state, counter, image);
  (void)std::fclose(sink);
}

void BM_Pass_SetAlone(benchmark::State& state) { runPass(state, d88bench::setImage()); }
BENCHMARK(BM_Pass_SetAlone)->Unit(benchmark::kMicrosecond);

void BM_Pass_SetAfterStrangers(benchmark::State& state) {
  runPass(state, d88bench::setAfterStrangers());
}
BENCHMARK(BM_Pass_SetAfterStrangers)->Unit(benchmark::kMicrosecond);

void BM_Pass_SetBeforeStrangers(benchmark::State& state) {
  runPass(state, d88bench::setBeforeStrangers());
}
BENCHMARK(BM_Pass_SetBeforeStrangers)->Unit(benchmark::kMicrosecond);

}  // namespace
