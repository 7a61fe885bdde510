#include "image_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "d88/le_fields.h"

namespace d88fuzz {

namespace {

const std::vector<ModelRecord> kNoRecords;

}  // namespace

ImageModel::ImageModel(const uint8_t* data, size_t size) : data_(data), size_(size) {
  indexDisks();
}

// Headers follow one another by their size fields; a size of 0 or less, a
// header cut short, the disk limit or a position past the signed 32-bit
// range ends the sequence.
void ImageModel::indexDisks() {
  int64_t position = 0;
  while (static_cast<int32_t>(diskOffsets_.size()) < d88::kMaxDisks &&
         holds(position, d88::kDiskHeaderSize)) {
    diskOffsets_.push_back(position);
    const int32_t diskSize = d88::readLe32Signed(data_ + position + d88::kDiskSizeOffset);
    position += diskSize;
    if (diskSize <= 0 || position > std::numeric_limits<int32_t>::max()) {
      return;
    }
  }
}

void ImageModel::selectDisk(int32_t index) {
  header_ = nullptr;
  name_.clear();
  mediaType_ = -1;
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    tracks_[track].clear();
    walked_[track] = false;
  }
  if (index < 0 || index >= diskCount()) {
    return;
  }
  diskOffset_ = diskOffsets_[static_cast<size_t>(index)];
  header_ = data_ + diskOffset_;
  const char* name = reinterpret_cast<const char*>(header_ + d88::kDiskNameOffset);
  name_.assign(name, strnlen(name, d88::kDiskNameMaxLength));
  mediaType_ = header_[d88::kMediaTypeOffset];
}

std::vector<ModelRecord> ImageModel::walk(int32_t track) const {
  std::vector<ModelRecord> out;
  const int32_t diskSize = d88::readLe32Signed(header_ + d88::kDiskSizeOffset);
  const int32_t entry = d88::readLe32Signed(header_ + d88::kTrackTableOffset +
                                            static_cast<ptrdiff_t>(track) * d88::kTrackEntrySize);
  if (entry <= 0 || entry > diskSize) {
    return out;
  }
  int64_t position = diskOffset_ + entry;
  // Records past the disk's end are another disk's: no header that starts
  // after it is read, and only a track's first starts right at it (as an
  // entry may equal the disk size). Every record moves the position on by
  // at least a header, so the walk ends there at the latest.
  const int64_t diskEnd = diskOffset_ + diskSize;
  for (int64_t index = 0; (index == 0 ? position <= diskEnd : position < diskEnd) &&
                          holds(position, d88::kSectorHeaderSize);
       ++index) {
    const uint8_t* header = data_ + position;
    const int32_t count = d88::readLe16(header + d88::kRecordCountOffset);
    if (count == 0) {
      break;
    }
    ModelRecord record{};
    record.c = header[d88::kSectorCOffset];
    record.h = header[d88::kSectorHOffset];
    record.r = header[d88::kSectorROffset];
    record.n = header[d88::kSectorNOffset];
    record.dataPosition = position + d88::kSectorHeaderSize;
    record.dataSize = d88::readLe16(header + d88::kSectorDataSizeOffset);
    record.deleted = header[d88::kDeletedMarkOffset];
    record.status = header[d88::kStatusOffset];
    out.push_back(record);
    position = record.dataPosition + record.dataSize;
    if (index == count - 1) {
      break;
    }
  }
  return out;
}

const std::vector<ModelRecord>& ImageModel::records(int32_t track) {
  if (header_ == nullptr || track < 0 || track >= d88::kTrackCount) {
    return kNoRecords;
  }
  if (!walked_[track]) {
    tracks_[track] = walk(track);
    walked_[track] = true;
  }
  return tracks_[track];
}

int32_t ImageModel::readSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                               uint8_t* destination, int32_t capacity) {
  const std::vector<ModelRecord>& list = records(track);
  for (const ModelRecord& record : list) {
    ++steps_;
    if (record.c != c || record.h != h || record.r != r || record.n != n) {
      continue;
    }
    const int64_t available = static_cast<int64_t>(size_) - record.dataPosition;
    const int64_t count = std::min<int64_t>({record.dataSize, capacity, available});
    if (count <= 0) {
      return 0;
    }
    std::memcpy(destination, data_ + record.dataPosition, static_cast<size_t>(count));
    return static_cast<int32_t>(count);
  }
  steps_ += 1;  // the header that ended the walk
  return 0;
}

int32_t ImageModel::readSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                                int32_t first, int32_t last, uint8_t* destination, int32_t length) {
  if (n < 0 || n > d88::kMaxSizeCode) {
    return 0;
  }
  const int64_t step = int64_t{d88::kBaseSectorSize} << n;
  int64_t done = 0;
  while (done < length) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(step, length - done));
    if (readSector(track, c, h, r, n, destination + done, piece) < piece) {
      break;
    }
    done += piece;
    stepRun(first, last, track, c, h, r);
  }
  return static_cast<int32_t>(done);
}

void ImageModel::stepRun(int32_t first, int32_t last, int32_t& track, int32_t& c, int32_t& h,
                         int32_t& r) {
  // Found, so every part of the address lies in 0 to 255 here.
  if (r == last) {
    track += 1;
    c += h == 0 ? 0 : 1;
    h = h == 0 ? 1 : 0;
    r = first;
  } else {
    r += 1;
  }
}

}  // namespace d88fuzz
