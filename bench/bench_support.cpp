/*
 * Builds the benchmark images when they are first asked for and hands out their paths. Each
 * function-local static is filled once, so later calls reuse the same files in one scratch
 * directory. Both large files come from a single list of disks, joined twice in different order.
 * After a timed loop, reportReads puts the read counts beside the timing.
 */
#include "bench_support.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace d88bench {

namespace {

using d88test::Bytes;

const d88test::TempDir& scratch() {
  static const d88test::TempDir dir;
  return dir;
}

const Bytes& setDisks() {
  static const Bytes set = d88test::sampleSetImage(d88test::whole2dDiskTracks());
  return set;
}

std::string writeImage(const std::string& name, const Bytes& image) {
  std::string path = scratch().file(name);
  d88test::writeFile(path, image);
  return path;
}

// Both large images at once, so that the strangers are built only once.
const std::pair<std::string, std::string>& largeImages() {
  static const std::pair<std::string, std::string> paths = [] {
    std::vector<Bytes> disks;
    for (uint32_t seed = 0; seed < kStrangers; ++seed) {
      disks.push_back(d88test::strangerDisk2hd(seed));
    }
    disks.push_back(setDisks());
    std::string after = writeImage("set-after-strangers.d88", d88test::concat(disks));
    // Brings the last element, the set, to the front and keeps the strangers in order: s0 to s60,
    // set becomes set, s0 to s60. The other file has to be written before this.
    std::rotate(disks.begin(), disks.end() - 1, disks.end());
    std::string before = writeImage("set-before-strangers.d88", d88test::concat(disks));
    return std::make_pair(std::move(after), std::move(before));
  }();
  return paths;
}

}  // namespace

const std::string& setImage() {
  static const std::string path = writeImage("set.d88", setDisks());
  return path;
}

const std::string& setAfterStrangers() { return largeImages().first; }

const std::string& setBeforeStrangers() { return largeImages().second; }

void enterScratchDirectory() { std::filesystem::current_path(scratch().path()); }

void reportReads(benchmark::State& state, const d88test::ReadCounter& counter,
                 const std::string& image) {
  // Without read counts neither figure appears, rather than a zero that would look like a
  // measurement.
  if (!counter.available()) {
    return;
  }
  // The counter holds the total of the whole run; kAvgIterations divides it by the number of
  // iterations.
  state.counters["bytes_read"] =
      benchmark::Counter(static_cast<double>(counter.bytesRead()),
                         benchmark::Counter::kAvgIterations, benchmark::Counter::kIs1024);
  state.counters["image_size"] =
      benchmark::Counter(static_cast<double>(std::filesystem::file_size(image)),
                         benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

}  // namespace d88bench
