// What any disk a flux or bit-cell decoder gives must hold, whatever the
// input: the checks the SCP and HFE fuzz targets share, and how they decode.
#ifndef D88_FUZZ_DECODED_DISK_CHECK_H
#define D88_FUZZ_DECODED_DISK_CHECK_H

#include <cstdlib>

#include "d88/image_file.h"
#include "formats/decoders.h"
#include "formats/mfm.h"
#include "memory_image.h"

namespace d88fuzz {

inline void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

using Decoder = d88fmt::DecodeResult (*)(d88::ImageFile& file, d88fmt::DecodedDisk& disk);

// Decodes `data` through `decode` from a file, as the commands read one.
inline d88fmt::DecodeResult decodeAsFile(const uint8_t* data, size_t size, Decoder decode,
                                         d88fmt::DecodedDisk& disk) {
  static MemoryImage image;
  image.assign(data, size);
  d88::ImageFile file;
  check(file.open(image.path()));
  return decode(file, disk);
}

// A memory file never fails a read: the result is kOk or kBroken; a
// decoded disk has at most the D88 table's tracks, the last with a
// sector, each record's status, size and counts agree, and the tracks
// named missing are absent.
inline void checkDecoded(d88fmt::DecodeResult result, const d88fmt::DecodedDisk& disk,
                         int32_t revolutions) {
  check(result == d88fmt::DecodeResult::kOk || result == d88fmt::DecodeResult::kBroken);
  if (result != d88fmt::DecodeResult::kOk) {
    return;
  }
  check(disk.tracks.size() <= static_cast<size_t>(d88::kTrackCount));
  check(disk.tracks.empty() || !disk.tracks.back().sectors.empty());
  check(disk.revolutions == revolutions || revolutions < 0);
  int32_t sectors = 0;
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    for (const d88fmt::DecodedSector& sector : track.sectors) {
      ++sectors;
      check(sector.n <= d88fmt::kMaxDecodedSizeCode);
      check(sector.reads >= 1 && sector.reads <= disk.revolutions);
      check(sector.goodReads >= 0 && sector.goodReads <= sector.reads);
      check(sector.takenFromRevolution >= 0 && sector.takenFromRevolution < disk.revolutions);
      const size_t size = static_cast<size_t>(d88::kBaseSectorSize) << sector.n;
      switch (sector.status) {
        case d88fmt::kStatusGood:
          check(sector.goodReads >= 1 && sector.data.size() == size);
          break;
        case d88fmt::kStatusDataCrcError:
          check(sector.goodReads == 0 && sector.data.size() == size);
          break;
        case d88fmt::kStatusNoDataMark:
          check(sector.goodReads == 0 && sector.data.empty() && !sector.deleted);
          break;
        default:
          check(false);
      }
    }
  }
  check(disk.recoveredLater >= 0 && disk.recoveredLater <= sectors);
  // A track named missing is one of the D88 table's, named once, in
  // ascending order, and gives no sector; flux and bit-cell files have no
  // records to stop reading.
  int32_t previous = -1;
  for (const d88fmt::MissingTrack& missing : disk.losses.tracks) {
    check(missing.track > previous && missing.track < d88::kTrackCount && missing.at >= 0);
    check(static_cast<size_t>(missing.track) >= disk.tracks.size() ||
          disk.tracks[static_cast<size_t>(missing.track)].sectors.empty());
    previous = missing.track;
  }
  check(disk.losses.unreadFrom == -1);
}

}  // namespace d88fuzz

#endif  // D88_FUZZ_DECODED_DISK_CHECK_H
