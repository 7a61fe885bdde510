// What the benchmarks share: the images they read, built with the tests'
// image builder and written once into a scratch directory, and a counter of
// the bytes each iteration read from its image.
#ifndef D88_BENCH_BENCH_SUPPORT_H
#define D88_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <string>

#include "support/read_counter.h"

namespace d88bench {

// Disks of other sets that stand beside the set in the large images.
inline constexpr int kStrangers = 61;

// The set's three disks, each a whole 2D disk (80 tracks of sixteen
// 256-byte sectors): program, campaign, map collection.
const std::string& setImage();
// 61 stranger disks of the 2HD size (about 1.2 MB each), then the set.
const std::string& setAfterStrangers();
// The set, then the same 61 stranger disks.
const std::string& setBeforeStrangers();

// Makes the scratch directory current, so that the pass leaves its output
// files there.
void enterScratchDirectory();

// Reports, per iteration, the bytes read since `counter` started, and the
// size of `image`, where the system counts reads at all.
void reportReads(benchmark::State& state, const d88test::ReadCounter& counter,
                 const std::string& image);

}  // namespace d88bench

#endif  // D88_BENCH_BENCH_SUPPORT_H
