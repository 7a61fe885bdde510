#include "bench_support.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace d88bench {

namespace {

using d88test::Bytes;

constexpr int k2dTracks = 80;  // 40 cylinders, 2 heads

const d88test::TempDir& scratch() {
  static const d88test::TempDir dir;
  return dir;
}

Bytes wholeSetDisk(unsigned signature, uint32_t seed, const char* name) {
  d88test::SampleDisk disk = d88test::sampleDisk(signature, seed, name);
  for (int track = 0; track < k2dTracks; ++track) {
    disk.tracks.insert(track);
  }
  return disk.build();
}

const Bytes& setDisks() {
  static const Bytes set = d88test::concat({
      wholeSetDisk(d88test::kProgramSignature, 1, "PROGRAM"),
      wholeSetDisk(d88test::kCampaignSignature, 2, "CAMPAIGN"),
      wholeSetDisk(d88test::kMapSignature, 3, "MAP COLLECTION"),
  });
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
    std::vector<Bytes> strangers;
    for (uint32_t seed = 0; seed < kStrangers; ++seed) {
      strangers.push_back(d88test::strangerDisk2hd(seed));
    }
    std::vector<Bytes> after = strangers;
    after.push_back(setDisks());
    std::vector<Bytes> before = std::move(strangers);
    before.insert(before.begin(), setDisks());
    return std::make_pair(writeImage("set-after-strangers.d88", d88test::concat(after)),
                          writeImage("set-before-strangers.d88", d88test::concat(before)));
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
  if (!counter.available()) {
    return;
  }
  state.counters["bytes_read"] =
      benchmark::Counter(static_cast<double>(counter.bytesRead()),
                         benchmark::Counter::kAvgIterations, benchmark::Counter::kIs1024);
  state.counters["image_size"] =
      benchmark::Counter(static_cast<double>(std::filesystem::file_size(image)),
                         benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

}  // namespace d88bench
