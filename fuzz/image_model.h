// A second, independent reading of a D88 image held in memory, which the
// fuzz targets check the reader's results against. It is written from the
// format alone and shares nothing with D88Reader but the layout constants
// and the little-endian field readers; where the reader walks a stream, it
// walks the bytes, and it keeps each track's records as a list.
#ifndef D88_FUZZ_IMAGE_MODEL_H
#define D88_FUZZ_IMAGE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_format.h"

namespace d88fuzz {

// One record of a track as its header states it.
struct ModelRecord {
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
  int64_t dataPosition;  // file position of the record's first data byte
  int32_t dataSize;      // the header's data size field
  int32_t deleted;       // the deleted-data flag
  int32_t status;        // the status byte
};

class ImageModel {
 public:
  ImageModel(const uint8_t* data, size_t size);

  int32_t diskCount() const { return static_cast<int32_t>(diskOffsets_.size()); }

  // Makes disk `index` current; with an index outside the disks no disk is
  // current, and every track then holds nothing.
  void selectDisk(int32_t index);
  const std::string& diskName() const { return name_; }
  int32_t mediaType() const { return mediaType_; }

  // The records of `track` on the current disk, in track order, as far as
  // a walk goes (never past the disk's end); empty for an absent track.
  const std::vector<ModelRecord>& records(int32_t track);

  // What readSector must give: the first record of the track with this
  // ID, its data copied to `destination` up to the capacity and the file's
  // end; returns the bytes copied.
  int32_t readSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                     uint8_t* destination, int32_t capacity);

  // The sector a run of readSectors with the sector range (first, last)
  // reads after the one at (track, c, h, r), a sector that was found: the
  // next sector number, or after `last` the first of the next track index
  // on the other head.
  static void stepRun(int32_t first, int32_t last, int32_t& track, int32_t& c, int32_t& h,
                      int32_t& r);

  // What readSectors must give with the sector range (first, last): the
  // single sectors it steps over, one after the other, in `destination`,
  // including the bytes that a short last sector delivered; returns the
  // count the reader must return.
  int32_t readSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t first,
                      int32_t last, uint8_t* destination, int32_t length);

  // Records walked by the reader for the reads asked of the model so far:
  // the work they cost, so that a target can bound it.
  uint64_t steps() const { return steps_; }

 private:
  void indexDisks();
  std::vector<ModelRecord> walk(int32_t track) const;
  bool holds(int64_t position, int64_t count) const {
    return position >= 0 && count >= 0 && position <= static_cast<int64_t>(size_) - count;
  }

  const uint8_t* data_;
  size_t size_;
  std::vector<int64_t> diskOffsets_;
  const uint8_t* header_ = nullptr;  // the current disk's header; null when none
  int64_t diskOffset_ = 0;
  std::string name_;
  int32_t mediaType_ = -1;
  std::vector<ModelRecord> tracks_[d88::kTrackCount];
  bool walked_[d88::kTrackCount] = {};
  uint64_t steps_ = 0;
};

}  // namespace d88fuzz

#endif  // D88_FUZZ_IMAGE_MODEL_H
