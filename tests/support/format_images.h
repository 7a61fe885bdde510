// Small images of the formats other than D88, for tests and seed corpora:
// ImageDisk files of any sector types and maps, and the least SCP and HFE
// files whose headers hold.
#ifndef D88_TESTS_FORMAT_IMAGES_H
#define D88_TESTS_FORMAT_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace d88test {

struct ImdSector {
  uint8_t r;
  uint8_t type;      // 0 to 8
  uint8_t fill = 0;  // the fill byte of an even type, and the data's seed otherwise
  int c = -1;        // from the cylinder map when set
  int h = -1;        // from the head map when set
};

struct ImdTrack {
  uint8_t mode;
  uint8_t cylinder;
  uint8_t head;
  uint8_t sizeCode;
  std::vector<ImdSector> sectors;
};

// The header every ImageDisk file here starts with, its 0x1A included.
extern const std::string kImdHeader;

// The bytes of a sector of an odd type.
Bytes imdSectorData(const ImdSector& sector, size_t size);

// The file, and in `ends` the offset where the header and each track
// record end.
Bytes imdFile(const std::vector<ImdTrack>& tracks, std::vector<size_t>* ends = nullptr);

// An SCP of one revolution per track, `tracks` tracks from `first`, each
// with four flux entries; `ends` gets where each track header ends.
Bytes scpFile(uint8_t first, uint8_t tracks, std::vector<size_t>* ends = nullptr);

// An HFE of `tracks` tracks of one 512-byte block each, its track table
// at block 1; `signature` is the 8 bytes of its version.
Bytes hfeFile(const char* signature, uint8_t tracks);

}  // namespace d88test

#endif  // D88_TESTS_FORMAT_IMAGES_H
