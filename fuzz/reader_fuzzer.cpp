// Fuzz target for D88Reader: the input is an image; every operation runs
// over it, and what the results promise is checked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "d88/d88_reader.h"
#include "memory_image.h"

namespace {

// Capacities, lengths and ranges come from the input's last bytes, so that
// the image itself still starts at byte 0.
struct Knobs {
  int32_t capacity;
  int32_t runLength;
  int32_t firstSector;
  int32_t lastSector;
  int32_t extraTrack;
};

Knobs knobsFrom(const uint8_t* data, size_t size) {
  uint8_t tail[8] = {};
  const size_t take = size < sizeof tail ? size : sizeof tail;
  std::memcpy(tail + sizeof tail - take, data + size - take, take);
  Knobs knobs;
  knobs.capacity = static_cast<int32_t>(tail[0] | (tail[1] << 8)) % 1100 - 8;  // a few negative
  knobs.runLength = static_cast<int32_t>(tail[2] | (tail[3] << 8)) % 6000;
  knobs.firstSector = static_cast<int32_t>(tail[4]) - 128;
  knobs.lastSector = tail[5] % 2 == 0 ? 16 : tail[6];
  knobs.extraTrack = static_cast<int32_t>(tail[7]) - 40;  // -40 to 215
  return knobs;
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

uint8_t gBuffer[70000];  // one sector of the largest data size, and every run
uint8_t gIds[1100];

// Lists the track, reads its first sectors alone and as runs, and checks
// what each result promises. Bounded work per track keeps the rate high.
void driveTrack(d88::D88Reader& reader, int32_t track, const Knobs& knobs) {
  const int32_t capacityLimit = knobs.capacity < 0 ? 0 : knobs.capacity;
  const int32_t listed = reader.listSectorIds(track, gIds, knobs.capacity);
  check(listed >= 0 && listed % 4 == 0 && listed <= capacityLimit);
  for (int32_t i = 0; i < listed && i < 2 * 4; i += 4) {
    const int32_t c = gIds[i], h = gIds[i + 1], r = gIds[i + 2], n = gIds[i + 3];
    const int32_t whole = reader.readSector(track, c, h, r, n, gBuffer, 65535);
    check(whole >= 0 && whole <= 65535);
    const int32_t capped = reader.readSector(track, c, h, r, n, gBuffer, knobs.capacity);
    check(capped >= 0 && capped <= capacityLimit && capped <= whole);
    if (i == 0 && n <= d88::kMaxSizeCode) {
      const int32_t step = d88::kBaseSectorSize << n;
      const int32_t run = reader.readSectors(track, c, h, r, n, gBuffer, knobs.runLength);
      check(run == knobs.runLength || (run >= 0 && run < knobs.runLength && run % step == 0));
    }
  }
  // Size codes outside the contract read nothing.
  check(reader.readSectors(track, 0, 0, 1, 24, gBuffer, 256) == 0);
  check(reader.readSectors(track, 0, 0, 1, -1, gBuffer, 256) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static d88fuzz::MemoryImage image;
  static d88::D88Reader reader;
  image.assign(data, size);
  const Knobs knobs = knobsFrom(data, size);
  reader.setSectorRange(knobs.firstSector, knobs.lastSector);
  check(reader.open(image.path()));
  const int32_t count = reader.diskCount();
  check(count >= 0 && count <= d88::kMaxDisks);
  for (int32_t disk = -1; disk <= count; ++disk) {
    const bool selected = reader.selectDisk(disk);
    check(selected == (disk >= 0 && disk < count));
    check(std::strlen(reader.diskName()) <= 16);
    check(reader.mediaType() >= -1 && reader.mediaType() <= 255);
    check(selected || (reader.mediaType() == -1 && reader.diskName()[0] == '\0'));
    for (int32_t track : {0, 14, 51, knobs.extraTrack, 164}) {
      driveTrack(reader, track, knobs);
    }
  }
  check(reader.open(nullptr));
  check(reader.diskCount() == 0 && !reader.selectDisk(0));
  return 0;
}
