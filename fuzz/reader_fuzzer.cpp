// Fuzz target for D88Reader: the input is an image; every operation runs
// over it, and each result is checked, byte for byte, against an
// independent reading of the same bytes (image_model.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "d88/d88_reader.h"
#include "image_model.h"
#include "memory_image.h"

namespace {

// Capacities, lengths, ranges and tracks come from the input's last bytes,
// so that the image itself still starts at byte 0.
struct Knobs {
  int32_t capacity;
  int32_t runLength;
  int32_t runStart;  // the record a second run starts at
  int32_t firstSector;
  int32_t lastSector;
  int32_t tracks[3];
};

constexpr int32_t kMaxRunLength = 16384;  // above the longest file of the set

// Half of the inputs take the set's sector range, so that runs go on from
// track to track; the others any range.
Knobs knobsFrom(const uint8_t* data, size_t size) {
  uint8_t tail[12] = {};
  const size_t take = size < sizeof tail ? size : sizeof tail;
  std::memcpy(tail + sizeof tail - take, data + size - take, take);
  Knobs knobs{};
  knobs.capacity = static_cast<int32_t>(tail[0] | (tail[1] << 8)) % 1100 - 8;  // a few negative
  knobs.runLength = static_cast<int32_t>(tail[2] | (tail[3] << 8)) % (kMaxRunLength + 1);
  const bool setRange = tail[4] % 2 == 0;
  knobs.firstSector = setRange ? 1 : static_cast<int32_t>(tail[5]) - 128;
  knobs.lastSector = setRange || tail[4] % 4 == 1 ? 16 : tail[6];
  knobs.tracks[0] = static_cast<int32_t>(tail[7]) - 40;  // -40 to 215
  knobs.tracks[1] = tail[8] % d88::kTrackCount;
  knobs.tracks[2] = tail[9] % d88::kTrackCount;
  knobs.runStart = static_cast<int32_t>(tail[10] | (tail[11] << 8));
  return knobs;
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Reads per input stop growing past this many record steps, so that a
// track of thousands of tiny records cannot make one input run for long.
constexpr uint64_t kStepBudget = 500000;

constexpr int32_t kLargestSector = 65535;  // the data size field's largest value
constexpr uint8_t kUntouched = 0xA5;

// Twice over: what the reader delivered and what the model expects, with
// room for a run of the largest length and for the largest sector.
uint8_t gActual[70000];
uint8_t gExpected[70000];
// Room for the IDs of every record that an input of 64 KiB can hold.
constexpr int32_t kWholeList = 65536 / d88::kSectorHeaderSize * 4;
static_assert(sizeof gActual >= size_t{kWholeList});
static_assert(sizeof gActual > size_t{kLargestSector} && sizeof gActual > size_t{kMaxRunLength});

// Bytes past what an operation should write that are checked to stay
// untouched; a guard rather than the whole capacity, which may be 64 KiB.
constexpr int32_t kGuard = 64;

// With the model's `expected` bytes in gExpected: marks the guard after
// them, within the capacity, and the same span of gActual. Returns the
// span to compare.
int32_t guarded(int32_t expected, int32_t capacity) {
  const int32_t limit = capacity < 0 ? 0 : capacity;
  const int32_t span = expected + kGuard < limit ? expected + kGuard : limit;
  std::memset(gExpected + expected, kUntouched, static_cast<size_t>(span - expected));
  std::memset(gActual, kUntouched, static_cast<size_t>(span));
  return span;
}

void clearBoth(int32_t count) {
  std::memset(gActual, kUntouched, static_cast<size_t>(count));
  std::memset(gExpected, kUntouched, static_cast<size_t>(count));
}

bool sameBytes(int32_t count) {
  return std::memcmp(gActual, gExpected, static_cast<size_t>(count)) == 0;
}

class TrackDriver {
 public:
  TrackDriver(d88::D88Reader& reader, d88fuzz::ImageModel& model, const Knobs& knobs)
      : reader_(reader), model_(model), knobs_(knobs) {}

  // Lists the track, reads each of its records alone (whole, capped, and
  // under IDs that differ by 256), and runs from its first record and from
  // one that the input picks.
  void drive(int32_t track) {
    checkList(track, knobs_.capacity);
    checkList(track, kWholeList);
    const size_t count = model_.records(track).size();
    // Room for half the IDs and part of one more.
    checkList(track, static_cast<int32_t>(count / 2 * 4 + 2));
    checkSector(track, 0, 0, 1, 1, kLargestSector);
    for (size_t i = 0; i < count && model_.steps() < kStepBudget; ++i) {
      const d88fuzz::ModelRecord record = model_.records(track)[i];
      checkSector(track, record.c, record.h, record.r, record.n, kLargestSector);
      checkSector(track, record.c, record.h, record.r, record.n, knobs_.capacity);
      const int32_t shifted = static_cast<int32_t>(i % 4);
      checkSector(track, record.c + (shifted == 0 ? 256 : 0), record.h - (shifted == 1 ? 256 : 0),
                  record.r + (shifted == 2 ? 256 : 0), record.n - (shifted == 3 ? 256 : 0),
                  kLargestSector);
      if (i == 0 || i == static_cast<size_t>(knobs_.runStart) % count) {
        checkRun(track, record.c, record.h, record.r, record.n, knobs_.runLength);
      }
    }
    // Size codes outside the contract read nothing.
    check(reader_.readSectors(track, 0, 0, 1, 24, gActual, 256) == 0);
    check(reader_.readSectors(track, 0, 0, 1, -1, gActual, 256) == 0);
  }

 private:
  void checkList(int32_t track, int32_t capacity) {
    const std::vector<d88fuzz::ModelRecord>& records = model_.records(track);
    const size_t fit = capacity < 4 ? 0 : static_cast<size_t>(capacity / 4);
    const size_t listed = records.size() < fit ? records.size() : fit;
    for (size_t i = 0; i < listed; ++i) {
      const d88fuzz::ModelRecord& record = records[i];
      const uint8_t id[4] = {static_cast<uint8_t>(record.c), static_cast<uint8_t>(record.h),
                             static_cast<uint8_t>(record.r), static_cast<uint8_t>(record.n)};
      std::memcpy(gExpected + i * 4, id, sizeof id);
    }
    const int32_t expected = static_cast<int32_t>(listed * 4);
    const int32_t span = guarded(expected, capacity);
    const int32_t actual = reader_.listSectorIds(track, gActual, capacity);
    check(actual == expected && sameBytes(span));
  }

  // The found record's data bytes, exactly: as many as the capacity and the
  // data size allow, and nothing written past them.
  void checkSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t capacity) {
    const int32_t expected = model_.readSector(track, c, h, r, n, gExpected, capacity);
    const int32_t span = guarded(expected, capacity);
    const int32_t actual = reader_.readSector(track, c, h, r, n, gActual, capacity);
    check(actual == expected && sameBytes(span));
  }

  // The run is the single sectors it steps over, by the sector range and
  // the head and cylinder rule, one after the other.
  void checkRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length) {
    clearBoth(length);
    const int32_t actual = reader_.readSectors(track, c, h, r, n, gActual, length);
    const int32_t expected = model_.readSectors(track, c, h, r, n, knobs_.firstSector,
                                                knobs_.lastSector, gExpected, length);
    check(actual == expected && sameBytes(length));
  }

  d88::D88Reader& reader_;
  d88fuzz::ImageModel& model_;
  const Knobs& knobs_;
};

// A path that no file can have: a name below a regular file.
constexpr char kAbsentPath[] = "/proc/self/exe/absent";

void checkNoImage(d88::D88Reader& reader) {
  check(reader.diskCount() == 0 && !reader.selectDisk(0));
  check(reader.readSector(0, 0, 0, 1, 1, gActual, 256) == 0);
  check(reader.listSectorIds(0, gActual, 16) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static d88fuzz::MemoryImage image;
  static d88::D88Reader reader;
  // A failed open leaves no image, whatever the previous input left open.
  check(!reader.open(kAbsentPath));
  checkNoImage(reader);

  image.assign(data, size);
  const Knobs knobs = knobsFrom(data, size);
  reader.setSectorRange(knobs.firstSector, knobs.lastSector);
  check(reader.open(image.path()));
  d88fuzz::ImageModel model(data, size);
  const int32_t count = reader.diskCount();
  check(count == model.diskCount());
  TrackDriver driver(reader, model, knobs);
  for (int32_t disk = -1; disk <= count; ++disk) {
    const bool selected = reader.selectDisk(disk);
    model.selectDisk(disk);
    check(selected == (disk >= 0 && disk < count));
    check(reader.diskName() == model.diskName() && reader.mediaType() == model.mediaType());
    for (int32_t track :
         {0, 14, 51, knobs.tracks[0], knobs.tracks[1], knobs.tracks[2], d88::kTrackCount, -1}) {
      driver.drive(track);
    }
  }
  check(reader.open(nullptr));
  checkNoImage(reader);
  return 0;
}
