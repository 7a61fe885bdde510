// The reader's operations one by one, on the images the pass benchmarks
// read. Repeated on one track, a walk is served from the blocks the stream
// keeps, so the sector timings are the walk itself; bytes_read shows what
// reached the file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "d88/d88_reader.h"
#include "set/disk_set.h"
#include "set/work_buffer.h"

namespace {

using d88set::CutEntry;

constexpr int32_t kSectorSize = 256;
constexpr int32_t kSizeCode = 1;
constexpr int32_t kSectorsPerTrack = 16;

// Opens `image` and makes disk `disk` current, with the set's sector range.
bool prepare(benchmark::State& state, d88::D88Reader& reader, const std::string& image,
             int32_t disk) {
  if (!reader.open(image.c_str()) || !reader.selectDisk(disk)) {
    state.SkipWithError("cannot open the image");
    return false;
  }
  reader.setSectorRange(1, kSectorsPerTrack);
  return true;
}

// Track 0 of the program disk holds R1 to R16 in that order: R1 is its first
// record, R16 its last, after fifteen headers.
void BM_ReadSector(benchmark::State& state, int32_t r) {
  d88::D88Reader reader;
  if (!prepare(state, reader, d88bench::setImage(), 0)) {
    return;
  }
  uint8_t ids[kSectorsPerTrack * 4];
  if (reader.listSectorIds(0, ids, sizeof ids) != sizeof ids || ids[2] != 1 ||
      ids[sizeof ids - 2] != kSectorsPerTrack) {
    state.SkipWithError("track 0 is not laid out as R1 to R16");
    return;
  }
  uint8_t sector[kSectorSize];
  const d88test::ReadCounter counter;
  for (auto _ : state) {
    if (reader.readSector(0, 0, 0, r, kSizeCode, sector, kSectorSize) != kSectorSize) {
      state.SkipWithError("sector not read");
      break;
    }
    benchmark::DoNotOptimize(sector);
  }
  d88bench::reportReads(state, counter, d88bench::setImage());
}
BENCHMARK_CAPTURE(BM_ReadSector, first_record, 1);
BENCHMARK_CAPTURE(BM_ReadSector, last_record, kSectorsPerTrack);

// The runs of the five files, each on its own disk of the set.
void BM_ReadSectors(benchmark::State& state, int32_t disk, const CutEntry& entry) {
  d88::D88Reader reader;
  if (!prepare(state, reader, d88bench::setImage(), disk)) {
    return;
  }
  std::vector<uint8_t> run(d88set::WorkBuffer::kSize);
  const int32_t length = entry.skip + entry.length;
  const d88test::ReadCounter counter;
  for (auto _ : state) {
    if (reader.readSectors(entry.track, entry.c, entry.h, entry.r, entry.n, run.data(), length) !=
        length) {
      state.SkipWithError("run not read in full");
      break;
    }
    benchmark::DoNotOptimize(run.data());
  }
  d88bench::reportReads(state, counter, d88bench::setImage());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK_CAPTURE(BM_ReadSectors, DRIVER, 0, d88set::kSetFiles[0]);
BENCHMARK_CAPTURE(BM_ReadSectors, MUS00, 0, d88set::kSetFiles[1]);
BENCHMARK_CAPTURE(BM_ReadSectors, MUS01, 0, d88set::kSetFiles[2]);
BENCHMARK_CAPTURE(BM_ReadSectors, MUS02, 1, d88set::kSetFiles[3]);
BENCHMARK_CAPTURE(BM_ReadSectors, MUS03, 2, d88set::kSetFiles[4]);

// Opening indexes every disk header of the file: 64 disks, about 80 MB.
void BM_Open64Disks(benchmark::State& state) {
  const std::string& image = d88bench::setAfterStrangers();
  d88::D88Reader reader;
  const d88test::ReadCounter counter;
  for (auto _ : state) {
    if (!reader.open(image.c_str()) || reader.diskCount() != 64) {
      state.SkipWithError("the image did not open as 64 disks");
      break;
    }
  }
  d88bench::reportReads(state, counter, image);
}
BENCHMARK(BM_Open64Disks)->Unit(benchmark::kMicrosecond);

// Each selection reads a disk header from the file again; going round all
// 64 disks keeps the stream's cached blocks from serving it.
void BM_SelectDisk(benchmark::State& state) {
  const std::string& image = d88bench::setAfterStrangers();
  d88::D88Reader reader;
  if (!prepare(state, reader, image, 0)) {
    return;
  }
  int32_t disk = 0;
  const d88test::ReadCounter counter;
  for (auto _ : state) {
    disk = (disk + 1) % reader.diskCount();
    if (!reader.selectDisk(disk)) {
      state.SkipWithError("disk not selected");
      break;
    }
  }
  d88bench::reportReads(state, counter, image);
}
BENCHMARK(BM_SelectDisk);

}  // namespace
