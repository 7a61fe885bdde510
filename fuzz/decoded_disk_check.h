// What any disk a flux or bit-cell decoder gives must hold, whatever the
// input: the checks the SCP and HFE fuzz targets share, and how they decode.
#ifndef D88_FUZZ_DECODED_DISK_CHECK_H
#define D88_FUZZ_DECODED_DISK_CHECK_H

#include <cstdlib>
#include <vector>

#include "d88/image_file.h"
#include "formats/combine_reads.h"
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
  int32_t combined = 0;
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    for (const d88fmt::DecodedSector& sector : track.sectors) {
      ++sectors;
      check(sector.n <= d88fmt::kMaxDecodedSizeCode);
      check(sector.reads >= 1 && sector.reads <= disk.revolutions);
      check(sector.goodReads >= 0 && sector.goodReads <= sector.reads);
      check(sector.takenFromRevolution >= 0 && sector.takenFromRevolution < disk.revolutions);
      // Combined only where no read was good; soft reads kept only where
      // even that failed.
      check(sector.combinedReads >= 0 && sector.combinedReads <= disk.revolutions);
      combined += sector.combinedReads > 0 ? 1 : 0;
      check(sector.combinedReads == 0 ||
            (sector.status == d88fmt::kStatusGood && sector.goodReads == 0));
      check(sector.softReads.empty() || sector.status != d88fmt::kStatusGood);
      check(sector.softReads.size() <= static_cast<size_t>(disk.revolutions));
      const size_t size = static_cast<size_t>(d88::kBaseSectorSize) << sector.n;
      switch (sector.status) {
        case d88fmt::kStatusGood:
          check((sector.goodReads >= 1 || sector.combinedReads >= 1) && sector.data.size() == size);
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
  // records to stop reading, but for HxC MFM's list of tracks.
  int32_t previous = -1;
  for (const d88fmt::MissingTrack& missing : disk.losses.tracks) {
    check(missing.track > previous && missing.track < d88::kTrackCount && missing.at >= 0);
    check(static_cast<size_t>(missing.track) >= disk.tracks.size() ||
          disk.tracks[static_cast<size_t>(missing.track)].sectors.empty());
    previous = missing.track;
  }
  check(disk.losses.unreadFrom == -1 ||
        (disk.kind == d88fmt::ImageKind::kHxcMfm && disk.losses.unreadFrom >= 0));
  check(disk.combined == combined);
}

// The input read as soft reads of one sector (for each: C H R N, a 16-bit
// count, that many 16-bit intervals; as many as the bytes hold) and
// combined: a sector called good passed both CRCs, as they are checked
// here again from what the candidate stored, with one content among at
// most kMaxCombineCandidates.
inline void checkCombined(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 6;
  std::vector<d88fmt::SoftRead> reads;
  size_t at = 0;
  while (at + kHeader <= size) {
    d88fmt::SoftRead read{data[at], data[at + 1], data[at + 2], data[at + 3], {}};
    const size_t count = static_cast<size_t>(data[at + 4] << 8 | data[at + 5]);
    at += kHeader;
    for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) {
      read.intervals.push_back(static_cast<uint16_t>(data[at] << 8 | data[at + 1]));
    }
    reads.push_back(read);
  }
  const d88fmt::CombinedSector out = d88fmt::combineReads(reads.data(), reads.size());
  check(out.candidates >= 0 && out.candidates <= d88fmt::kMaxCombineCandidates);
  check(out.good == (out.passing == 1));
  if (!out.good) {
    check(out.data.empty());
    return;
  }
  const d88fmt::SoftRead& id = reads.front();
  check(id.n <= d88fmt::kMaxDecodedSizeCode &&
        out.data.size() == static_cast<size_t>(d88::kBaseSectorSize) << id.n);
  const uint8_t idField[] = {0xA1,
                             0xA1,
                             0xA1,
                             0xFE,
                             id.c,
                             id.h,
                             id.r,
                             id.n,
                             static_cast<uint8_t>(out.idCrc >> 8),
                             static_cast<uint8_t>(out.idCrc)};
  check(d88fmt::crc16(idField, sizeof idField) == 0);
  const uint8_t head[] = {0xA1, 0xA1, 0xA1, static_cast<uint8_t>(out.deleted ? 0xF8 : 0xFB)};
  uint16_t crc = d88fmt::crc16(head, sizeof head);
  crc = d88fmt::crc16(out.data.data(), out.data.size(), crc);
  const uint8_t stored[] = {static_cast<uint8_t>(out.dataCrc >> 8),
                            static_cast<uint8_t>(out.dataCrc)};
  check(d88fmt::crc16(stored, sizeof stored, crc) == 0);
}

}  // namespace d88fuzz

#endif  // D88_FUZZ_DECODED_DISK_CHECK_H
