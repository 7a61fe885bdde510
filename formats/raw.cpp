/*
 * Reads a headerless image of one fixed size straight through, cylinder by cylinder with head 0
 * before head 1, and makes up each sector's ID from its place in the file.
 */
#include <cstddef>

#include "formats/decoders.h"
#include "formats/raw_geometry.h"

namespace d88fmt {

DecodeResult decodeRaw(d88::ImageFile& file, DecodedDisk& disk) {
  if (file.size() != kRawImageSize) {
    return failureOf(file);
  }
  disk.kind = ImageKind::kRaw;
  // Every track exists before the first read, so a failed read leaves the disk partly filled: only
  // the result tells.
  disk.tracks.assign(static_cast<size_t>(kRawTracks), DecodedTrack{});
  int64_t position = 0;
  for (int32_t track = 0; track < kRawTracks; ++track) {
    std::vector<DecodedSector>& sectors = disk.tracks[static_cast<size_t>(track)].sectors;
    sectors.resize(static_cast<size_t>(kRawSectorsPerTrack));
    for (int32_t index = 0; index < kRawSectorsPerTrack; ++index) {
      DecodedSector& sector = sectors[static_cast<size_t>(index)];
      // Track 5 is cylinder 2, head 1.
      sector.c = static_cast<uint8_t>(track / kRawHeads);
      sector.h = static_cast<uint8_t>(track % kRawHeads);
      sector.r = static_cast<uint8_t>(index + 1);
      sector.n = kRawSizeCode;
      sector.data.resize(static_cast<size_t>(kRawSectorSize));
      if (!file.readExactAt(position, sector.data.data(), sector.data.size())) {
        // The size was checked: only a failed read or a file cut meanwhile
        // leaves bytes missing.
        return failureOf(file);
      }
      position += kRawSectorSize;
    }
  }
  return DecodeResult::kOk;
}

}  // namespace d88fmt
