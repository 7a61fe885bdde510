// One decoder per format, each turning one file into the disk it holds.
//
// A decoder is called once recognition (recognize.h) has taken the file
// for its format. It reads the file through `file`, checking every count,
// offset and length against the file before use, at a cost bounded by the
// file's size, and fills `disk`. A track whose data is broken or runs
// past the end of the file is left out and named in disk.losses; the
// others are read. kBroken: the header itself does not hold, so no track
// can be read; kReadError: the file could not be read.
#ifndef D88_FORMATS_DECODERS_H
#define D88_FORMATS_DECODERS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "d88/d88_format.h"
#include "d88/image_file.h"
#include "formats/decoded_disk.h"

namespace d88fmt {

enum class DecodeResult { kOk, kBroken, kReadError };

// What a read of `file` that gave less than it asked means: a read error,
// or a file that ends before its structure does.
inline DecodeResult failureOf(const d88::ImageFile& file) {
  return file.readFailed() ? DecodeResult::kReadError : DecodeResult::kBroken;
}

// What an ImageDisk file may make its disk hold: a fill byte stands for a
// whole sector and a sector of no data costs the file one byte, so a small
// file could otherwise ask for far more memory than any floppy disk holds.
// Each record held counts kImdRecordCost bytes (its record and its D88
// sector header) on top of its data, against kImdMaxHeldBytes in all; and
// a track holds no more records than a D88 track's count field can give.
inline constexpr int64_t kImdMaxHeldBytes = int64_t{16} << 20;
inline constexpr int64_t kImdRecordCost = 96;
inline constexpr size_t kImdMaxRecordsPerTrack = 0xFFFF;

// Names track `track` (2 x C + H) lost, once, in ascending order; a
// track past what a D88 disk holds is no loss of the disk's.
inline void addMissingTrack(DecodedDisk& disk, int32_t track, TrackLoss why, int64_t at) {
  if (track < 0 || track >= d88::kTrackCount) {
    return;
  }
  std::vector<MissingTrack>& tracks = disk.losses.tracks;
  const auto place = std::lower_bound(
      tracks.begin(), tracks.end(), track,
      [](const MissingTrack& missing, int32_t value) { return missing.track < value; });
  if (place == tracks.end() || place->track != track) {
    tracks.insert(place, MissingTrack{track, why, at});
  }
}

DecodeResult decodeScp(d88::ImageFile& file, DecodedDisk& disk);        // scp.cpp
DecodeResult decodeHfe(d88::ImageFile& file, DecodedDisk& disk);        // hfe.cpp, v1 and v3
DecodeResult decodeHxcMfm(d88::ImageFile& file, DecodedDisk& disk);     // hxc_mfm.cpp
DecodeResult decodeImageDisk(d88::ImageFile& file, DecodedDisk& disk);  // imd.cpp
DecodeResult decodeRaw(d88::ImageFile& file, DecodedDisk& disk);        // raw.cpp

}  // namespace d88fmt

#endif  // D88_FORMATS_DECODERS_H
