#include "d88/d88_reader.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "d88/le_fields.h"

namespace d88 {

namespace {

constexpr int64_t kMaxDiskOffset = std::numeric_limits<int32_t>::max();

}  // namespace

bool D88Reader::open(const char* path) {
  imageFile_.close();
  diskCount_ = 0;
  if (path == nullptr) {
    mediaType_ = -1;
    return true;
  }
  // The current disk belonged to the earlier file; its track offsets would
  // point into this one.
  forgetDisk();
  if (!imageFile_.open(path)) {
    return false;
  }
  indexDisks();
  return true;
}

void D88Reader::indexDisks() {
  uint8_t header[kDiskHeaderSize];
  int64_t position = 0;
  while (diskCount_ < kMaxDisks) {
    if (!imageFile_.readExactAt(position, header, sizeof header)) {
      return;
    }
    diskOffsets_[diskCount_] = static_cast<int32_t>(position);
    ++diskCount_;
    const int32_t diskSize = readLe32Signed(header + kDiskSizeOffset);
    // A size of 0 or less would send the next look back to this header or
    // before it; such a disk can hold no sector anyway.
    if (diskSize <= 0) {
      return;
    }
    position += diskSize;
    if (position > kMaxDiskOffset) {
      return;
    }
  }
}

void D88Reader::forgetDisk() {
  diskOffset_ = -1;
  mediaType_ = -1;
  diskSize_ = 0;
  diskName_[0] = '\0';
}

bool D88Reader::selectDisk(int32_t index) {
  if (!imageFile_.isOpen()) {
    return false;
  }
  forgetDisk();
  if (index < 0 || index >= diskCount_) {
    return false;
  }
  uint8_t header[kDiskHeaderSize];
  if (!imageFile_.readExactAt(diskOffsets_[index], header, sizeof header)) {
    return false;
  }
  diskOffset_ = diskOffsets_[index];
  for (int32_t track = 0; track < kTrackCount; ++track) {
    const uint8_t* entry =
        header + kTrackTableOffset + static_cast<ptrdiff_t>(track) * kTrackEntrySize;
    trackOffsets_[track] = readLe32Signed(entry);
  }
  mediaType_ = header[kMediaTypeOffset];
  diskSize_ = readLe32Signed(header + kDiskSizeOffset);
  const uint8_t* name = header + kDiskNameOffset;
  int32_t length = 0;
  while (length < kDiskNameMaxLength && name[length] != 0) {
    ++length;
  }
  std::memcpy(diskName_, name, static_cast<size_t>(length));
  std::memset(diskName_ + length, 0, static_cast<size_t>(kDiskNameMaxLength - length));
  return true;
}

// Position of the first record of `track` on the current disk. An entry of
// 0, a negative one, or one beyond the disk size means the track is absent.
bool D88Reader::findTrack(int32_t track, int64_t& position) const {
  if (!imageFile_.isOpen() || track < 0 || track >= kTrackCount) {
    return false;
  }
  const int32_t entry = trackOffsets_[track];
  if (entry <= 0 || entry > diskSize_) {
    return false;
  }
  position = static_cast<int64_t>(diskOffset_) + entry;
  return true;
}

bool D88Reader::readSectorHeader(int64_t position, SectorHeader& header) {
  uint8_t bytes[kSectorHeaderSize];
  if (!imageFile_.readExactAt(position, bytes, sizeof bytes)) {
    return false;
  }
  header.c = bytes[kSectorCOffset];
  header.h = bytes[kSectorHOffset];
  header.r = bytes[kSectorROffset];
  header.n = bytes[kSectorNOffset];
  header.recordCount = readLe16(bytes + kRecordCountOffset);
  header.dataSize = readLe16(bytes + kSectorDataSizeOffset);
  return true;
}

// The walk takes the record count from each header in turn and stops only
// on equality with the record's position, so a header whose count is not
// above its position does not end it. It still ends on any file: every step
// moves at least one header forward, and a header past the end of the file
// cannot be read.
int32_t D88Reader::readSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                              uint8_t* destination, int32_t capacity) {
  int64_t position = 0;
  if (capacity < 0 || !findTrack(track, position)) {
    return 0;
  }
  for (int64_t record = 0;; ++record) {
    SectorHeader header{};
    if (!readSectorHeader(position, header) || header.recordCount == 0) {
      return 0;
    }
    position += kSectorHeaderSize;
    if (header.c == c && header.h == h && header.r == r && header.n == n) {
      const int32_t wanted = header.dataSize < capacity ? header.dataSize : capacity;
      return static_cast<int32_t>(
          imageFile_.readAt(position, destination, static_cast<size_t>(wanted)));
    }
    position += header.dataSize;
    if (record == header.recordCount - 1) {
      return 0;
    }
  }
}

int32_t D88Reader::readSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                               uint8_t* destination, int32_t length) {
  if (n < 0 || n > kMaxSizeCode || length <= 0) {
    return 0;
  }
  const int32_t step = kBaseSectorSize << n;
  int32_t done = 0;
  while (done < length) {
    const int32_t piece = length - done < step ? length - done : step;
    if (readSector(track, c, h, r, n, destination + done, piece) < piece) {
      return done;
    }
    done += piece;
    // A sector was found, so track, c, h and r all lie in 0 to 255 here and
    // none of the increments below can overflow.
    if (r == lastSector_) {
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector_;
    } else {
      ++r;
    }
  }
  return done;
}

int32_t D88Reader::listSectorIds(int32_t track, uint8_t* destination, int32_t capacity) {
  int64_t position = 0;
  if (capacity < 0 || !findTrack(track, position)) {
    return 0;
  }
  constexpr int32_t kIdSize = 4;
  int32_t written = 0;
  for (int64_t record = 0; capacity - written >= kIdSize; ++record) {
    SectorHeader header{};
    if (!readSectorHeader(position, header) || header.recordCount == 0) {
      break;
    }
    uint8_t* id = destination + written;
    id[0] = static_cast<uint8_t>(header.c);
    id[1] = static_cast<uint8_t>(header.h);
    id[2] = static_cast<uint8_t>(header.r);
    id[3] = static_cast<uint8_t>(header.n);
    written += kIdSize;
    position += kSectorHeaderSize + header.dataSize;
    if (record == header.recordCount - 1) {
      break;
    }
  }
  return written;
}

}  // namespace d88
