// Benchmarks of the whole d88cut pass. The run reads disk headers and the
// sectors it needs, nothing more, so the set among large stranger disks
// should cost about what the set alone costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d88cut.h"
#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;

// A stranger disk of about `bytes` bytes: 2DD-like tracks of nine 512-byte
// sectors, no signature.
Bytes largeStranger(uint32_t seed, size_t bytes) {
  d88test::DiskBuilder disk;
  const size_t perTrack = size_t{9} * (16 + 512);
  for (int track = 0; track < 160 && static_cast<size_t>(track) * perTrack < bytes; ++track) {
    for (uint8_t r = 1; r <= 9; ++r) {
      d88test::SectorRecord record;
      record.c = static_cast<uint8_t>(track / 2);
      record.h = static_cast<uint8_t>(track % 2);
      record.r = r;
      record.n = 2;
      record.data = d88test::pattern(seed * 1000 + static_cast<uint32_t>(track * 9 + r), 512);
      disk.sector(track, record);
    }
  }
  return disk.build();
}

class PassFixture {
 public:
  PassFixture() : sink_(std::fopen("/dev/null", "w")) {
    std::filesystem::current_path(dir_.path());
  }
  ~PassFixture() { (void)std::fclose(sink_); }
  PassFixture(const PassFixture&) = delete;
  PassFixture& operator=(const PassFixture&) = delete;

  std::string write(const std::string& name, const Bytes& image) const {
    std::string path = dir_.file(name);
    d88test::writeFile(path, image);
    return path;
  }
  int run(const std::string& path) const {
    const char* argv[] = {"d88cut", path.c_str(), nullptr};
    return d88cut::runD88cut(2, argv, sink_, sink_);
  }

 private:
  d88test::TempDir dir_;
  std::FILE* sink_;
};

PassFixture& fixture() {
  static PassFixture instance;
  return instance;
}

void runPass(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture().run(path));
  }
}

void BM_SetAlone(benchmark::State& state) {
  static const std::string path = fixture().write("set.d88", d88test::sampleSetImage());
  runPass(state, path);
}
BENCHMARK(BM_SetAlone);

// 61 strangers of 1 MiB each, then the set: 64 disks, about 64 MiB.
void BM_SetAfterLargeStrangers(benchmark::State& state) {
  static const std::string path = [] {
    std::vector<Bytes> disks;
    disks.reserve(64);
    for (uint32_t i = 0; i < 61; ++i) {
      disks.push_back(largeStranger(i, 1 << 20));
    }
    disks.push_back(d88test::sampleSetImage());
    return fixture().write("large.d88", d88test::concat(disks));
  }();
  runPass(state, path);
}
BENCHMARK(BM_SetAfterLargeStrangers);

}  // namespace

BENCHMARK_MAIN();
