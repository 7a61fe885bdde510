/*
 * Copies a decoded disk into the caller's buffer through a D88Writer, sector by sector, between
 * one beginDisk and one finishDisk. A refusal inside the loops cuts the buffer back to its
 * starting length, so whatever it held before stays and no half-written disk is left behind it.
 */
#include "formats/to_d88.h"

#include <cstddef>

#include "d88/d88_writer.h"

namespace d88fmt {

namespace {

constexpr size_t kMaxDataSize = 0xFFFF;  // the record's data size field

}  // namespace

bool toD88(const DecodedDisk& disk, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  if (disk.tracks.size() > static_cast<size_t>(d88::kTrackCount)) {
    return false;
  }
  d88::D88Writer writer(out);
  writer.beginDisk(disk.name.c_str(), disk.mediaType, disk.writeProtected);
  for (size_t track = 0; track < disk.tracks.size(); ++track) {
    for (const DecodedSector& sector : disk.tracks[track].sectors) {
      // Must come before the cast to uint16_t below, which would turn 65,536 bytes into a size of
      // 0.
      if (sector.data.size() > kMaxDataSize) {
        out.resize(start);
        return false;
      }
      d88::RecordToWrite record{};
      record.track = static_cast<int32_t>(track);
      record.c = sector.c;
      record.h = sector.h;
      record.r = sector.r;
      record.n = sector.n;
      record.density = sector.density;
      record.deleted = sector.deleted ? d88::kDeletedDataMark : 0x00;
      record.status = sector.status;
      record.data = sector.data.data();
      record.dataSize = static_cast<uint16_t>(sector.data.size());
      if (!writer.addRecord(record)) {
        out.resize(start);
        return false;
      }
    }
  }
  writer.finishDisk();
  return true;
}

}  // namespace d88fmt
