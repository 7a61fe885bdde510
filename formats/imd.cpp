// ImageDisk: a text header ended by 0x1A, then one record per track, each
// with its sector numbering map, optional cylinder and head maps, and a
// type byte and data for each sector.
//
// Decisions where the file leaves room:
// - A sector of type 0 (its data could not be read when the disk was
//   dumped) becomes a record with no data and status 0xF0, as a sector
//   whose data mark was not found: a read of it gives nothing, so no
//   caller takes bytes that were never on the file for the sector's.
// - A track record whose cylinder and head give a track index past the
//   D88 track table (2 x C + H of 164 and above) is read and checked, and
//   its sectors left out: a D88 disk has no place for them.
// - A second record of one track adds its sectors after the first's, in
//   file order, as further records of that track.
// - A record that does not hold, or that the end of the file cuts short,
//   ends the reading: the tracks before it are the disk's, its own track is
//   named missing, and the records after it cannot be found.
// - Records whose data and own memory come to more than kImdMaxHeldBytes
//   in all, or a track of more than kImdMaxRecordsPerTrack records, are
//   refused as broken (decoders.h): a fill byte stands for a whole sector
//   and a sector of no data costs two bytes of file, so a small file could
//   otherwise ask for far more memory than any floppy disk holds.
#include <cstddef>
#include <utility>
#include <vector>

#include "d88/d88_format.h"
#include "formats/decoders.h"
#include "formats/format_layouts.h"

namespace d88fmt {

namespace {

static_assert(sizeof(DecodedSector) + d88::kSectorHeaderSize <= kImdRecordCost,
              "a record held costs no more than it is counted");

// Sector types: 0 no data; 1 to 8 the data in full (odd) or as one fill
// byte (even), plainly (1, 2), deleted (3, 4), with a data error (5, 6),
// or deleted with a data error (7, 8).
constexpr uint8_t kTypeNoData = 0;

class ImdReader {
 public:
  ImdReader(d88::ImageFile& file, DecodedDisk& disk) : file_(file), disk_(disk) {}

  DecodeResult decode() {
    if (!skipHeader()) {
      return failureOf(file_);
    }
    const int64_t size = file_.size();
    if (size < 0) {
      return failureOf(file_);
    }
    while (position_ < size) {
      const int64_t recordAt = position_;
      track_ = -1;
      if (readTrack()) {
        continue;
      }
      if (file_.readFailed()) {
        return DecodeResult::kReadError;
      }
      if (overBound_) {
        return DecodeResult::kBroken;
      }
      // Each record's length follows from its fields, so none after one
      // that does not hold can be found: the tracks before it are read.
      const TrackLoss why = position_ > size ? TrackLoss::kCutShort : TrackLoss::kBroken;
      addMissingTrack(disk_, track_, why, why == TrackLoss::kCutShort ? size : recordAt);
      if (why == TrackLoss::kBroken || track_ < 0 || track_ >= d88::kTrackCount) {
        disk_.losses.unreadFrom = recordAt;
        disk_.losses.unreadWhy = why;
      }
      break;
    }
    return file_.readFailed() ? DecodeResult::kReadError : DecodeResult::kOk;
  }

 private:
  // A read past the end leaves the position there, so that the caller
  // tells a record cut short from one that does not hold.
  bool read(uint8_t* destination, size_t count) {
    if (!file_.readExactAt(position_, destination, count)) {
      position_ += static_cast<int64_t>(count);
      return false;
    }
    position_ += static_cast<int64_t>(count);
    return true;
  }

  // The signature, then any bytes up to and with the first 0x1A.
  bool skipHeader() {
    uint8_t signature[sizeof kImdSignature - 1];
    if (!read(signature, sizeof signature)) {
      return false;
    }
    for (size_t i = 0; i < sizeof signature; ++i) {
      if (signature[i] != static_cast<uint8_t>(kImdSignature[i])) {
        return false;
      }
    }
    uint8_t byte = 0;
    do {
      if (!read(&byte, 1)) {
        return false;
      }
    } while (byte != kImdHeaderEnd);
    return true;
  }

  bool readTrack() {
    uint8_t header[kImdTrackHeaderSize];
    if (!read(header, sizeof header)) {
      return false;
    }
    const uint8_t mode = header[kImdModeOffset];
    const uint8_t cylinder = header[kImdCylinderOffset];
    const uint8_t headFlags = header[kImdHeadOffset];
    const uint8_t head = headFlags & kImdHeadNumberMask;
    const uint8_t count = header[kImdCountOffset];
    const uint8_t sizeCode = header[kImdSizeCodeOffset];
    if (head <= 1) {
      track_ = 2 * int32_t{cylinder} + head;
    }
    if (mode > kImdMaxMode || head > 1 || sizeCode > kImdMaxSizeCode) {
      return false;
    }
    uint8_t numbers[256];
    uint8_t cylinders[256];
    uint8_t heads[256];
    if (!read(numbers, count) ||
        ((headFlags & kImdCylinderMapFlag) != 0 && !read(cylinders, count)) ||
        ((headFlags & kImdHeadMapFlag) != 0 && !read(heads, count))) {
      return false;
    }
    const int32_t track = track_;
    const bool kept = track < d88::kTrackCount;
    if (kept && !makeRoom(static_cast<size_t>(track), count)) {
      overBound_ = true;
      return false;
    }
    const size_t sectorSize = size_t{128} << sizeCode;
    // The record's sectors join the disk once it is whole.
    record_.clear();
    for (size_t i = 0; i < count; ++i) {
      DecodedSector sector;
      sector.c = (headFlags & kImdCylinderMapFlag) != 0 ? cylinders[i] : cylinder;
      sector.h = (headFlags & kImdHeadMapFlag) != 0 ? heads[i] : head;
      sector.r = numbers[i];
      sector.n = sizeCode;
      sector.goodReads = 1;
      if (!readSector(sector, sectorSize)) {
        return false;
      }
      if (kept) {
        heldBytes_ += kImdRecordCost + static_cast<int64_t>(sector.data.size());
        if (heldBytes_ > kImdMaxHeldBytes) {
          overBound_ = true;
          return false;
        }
        record_.push_back(std::move(sector));
      }
    }
    if (kept && !record_.empty()) {
      std::vector<DecodedSector>& sectors = disk_.tracks[static_cast<size_t>(track)].sectors;
      for (DecodedSector& sector : record_) {
        sectors.push_back(std::move(sector));
      }
    }
    return true;
  }

  // The track for `count` more records, refused before any of them is
  // read where the track would hold more than a D88 track can count.
  bool makeRoom(size_t track, size_t count) {
    if (count == 0) {
      return true;  // a track with no sector stays absent
    }
    if (disk_.tracks.size() <= track) {
      disk_.tracks.resize(track + 1);
    }
    return disk_.tracks[track].sectors.size() + count <= kImdMaxRecordsPerTrack;
  }

  bool readSector(DecodedSector& sector, size_t sectorSize) {
    uint8_t type = 0;
    if (!read(&type, 1) || type > kImdMaxSectorType) {
      return false;
    }
    if (type == kTypeNoData) {
      sector.status = kStatusNoDataMark;
      sector.goodReads = 0;
      return true;
    }
    const int kind = (type - 1) / 2;  // 0 plain, 1 deleted, 2 error, 3 deleted and error
    const bool filled = (type - 1) % 2 == 1;
    sector.deleted = kind == 1 || kind == 3;
    if (kind >= 2) {
      sector.status = kStatusDataCrcError;
      sector.goodReads = 0;
    }
    if (filled) {
      uint8_t fill = 0;
      if (!read(&fill, 1)) {
        return false;
      }
      sector.data.assign(sectorSize, fill);
      return true;
    }
    sector.data.resize(sectorSize);
    return read(sector.data.data(), sectorSize);
  }

  d88::ImageFile& file_;
  DecodedDisk& disk_;
  int64_t position_ = 0;
  int64_t heldBytes_ = 0;   // counted as kImdMaxHeldBytes says
  bool overBound_ = false;  // a record went past either bound
  int32_t track_ = -1;      // of the record being read, once its header names one
  std::vector<DecodedSector> record_;
};

}  // namespace

DecodeResult decodeImageDisk(d88::ImageFile& file, DecodedDisk& disk) {
  disk.kind = ImageKind::kImageDisk;
  return ImdReader(file, disk).decode();
}

}  // namespace d88fmt
