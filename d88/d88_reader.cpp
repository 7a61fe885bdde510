#include "d88/d88_reader.h"

#include <algorithm>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "d88/le_fields.h"

namespace d88 {

namespace {

constexpr int64_t kMaxDiskOffset = std::numeric_limits<int32_t>::max();

int32_t saturatedIncrement(int32_t value) {
  return value < std::numeric_limits<int32_t>::max() ? value + 1 : value;
}

}  // namespace

void D88Reader::forgetImage() {
  imageFile_.close();
  // What a caller knew was of the earlier file's disks.
  useKnownSectors(nullptr, 0);
  diskCount_ = 0;
  indexStop_ = IndexStop::kEndOfFile;
  indexStopPosition_ = 0;
  openError_ = 0;
  firstBytesLength_ = 0;
  // The current disk belonged to the earlier file; its track offsets would
  // point into the next one.
  forgetDisk();
}

bool D88Reader::open(const char* path) {
  forgetImage();
  if (path == nullptr) {
    return true;
  }
  errno = 0;
  if (!imageFile_.open(path)) {
    openError_ = imageFile_.notRegularFile() || imageFile_.sizeNotAsRead() ? 0
                 : errno != 0                                              ? errno
                                                                           : EIO;
    return false;
  }
  indexDisks();
  return true;
}

bool D88Reader::openBytes(const uint8_t* bytes, int64_t size) {
  forgetImage();
  errno = 0;
  if (!imageFile_.openBytes(bytes, size)) {
    openError_ = errno != 0 ? errno : EINVAL;
    return false;
  }
  indexDisks();
  return true;
}

void D88Reader::indexDisks() {
  uint8_t header[kDiskHeaderSize];
  int64_t position = 0;
  while (diskCount_ < kMaxDisks) {
    // The first disk is the first selected: its header's block is kept,
    // and the others' looks are made beside it.
    const size_t got = diskCount_ == 0 ? imageFile_.readAt(position, header, sizeof header)
                                       : imageFile_.readAside(position, header, sizeof header);
    if (diskCount_ == 0) {
      std::memcpy(firstBytes_, header, got);
      firstBytesLength_ = static_cast<int32_t>(got);
    }
    if (got < sizeof header) {
      stopIndexing(got == 0 ? IndexStop::kEndOfFile : IndexStop::kHeaderCutShort, position);
      return;
    }
    diskOffsets_[diskCount_] = static_cast<int32_t>(position);
    ++diskCount_;
    const int32_t diskSize = readLe32Signed(header + kDiskSizeOffset);
    // A size of 0 or less would send the next look back to this header or
    // before it; such a disk can hold no sector anyway.
    if (diskSize <= 0) {
      stopIndexing(IndexStop::kSizeNotPositive, position);
      return;
    }
    position += diskSize;
    if (position > kMaxDiskOffset) {
      stopIndexing(IndexStop::kPastOffsetLimit, position);
      return;
    }
  }
  stopIndexing(IndexStop::kDiskLimit, position);
}

void D88Reader::stopIndexing(IndexStop why, int64_t position) {
  indexStop_ = why;
  indexStopPosition_ = position;
}

void D88Reader::forgetDisk() {
  currentDisk_ = -1;
  sectorMemo_.valid = false;
  diskOffset_ = -1;
  mediaType_ = -1;
  diskSize_ = 0;
  writeProtected_ = false;
  std::memset(trackOffsets_, 0, sizeof trackOffsets_);
  std::memset(diskName_, 0, sizeof diskName_);
}

bool D88Reader::selectDisk(int32_t index) {
  if (!imageFile_.isOpen()) {
    return false;
  }
  // The current disk selected again keeps its header as it was read: a
  // caller that looked at a disk before a pass makes it current hands the
  // pass a disk whose header the stream need not read once more.
  if (index >= 0 && index == currentDisk_ && !imageFile_.readFailed()) {
    sectorMemo_.valid = false;
    return true;
  }
  forgetDisk();
  if (index < 0 || index >= diskCount_) {
    return false;
  }
  uint8_t header[kDiskHeaderSize];
  // A look aside: a scan of the disks, one after the other, goes on in
  // large blocks across the looks at their headers.
  if (imageFile_.readAside(diskOffsets_[index], header, sizeof header) != sizeof header) {
    return false;
  }
  diskOffset_ = diskOffsets_[index];
  currentDisk_ = index;
  for (int32_t track = 0; track < kTrackCount; ++track) {
    const uint8_t* entry =
        header + kTrackTableOffset + static_cast<ptrdiff_t>(track) * kTrackEntrySize;
    trackOffsets_[track] = readLe32Signed(entry);
  }
  mediaType_ = header[kMediaTypeOffset];
  writeProtected_ = header[kWriteProtectOffset] != 0;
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
const uint8_t* D88Reader::headerBytes(TrackWalk& walk, uint8_t* gathered) {
  if (walk.done || pastEnd(walk)) {
    walk.done = true;
    return nullptr;
  }
  // Most headers lie whole in a block and are taken in place; one that
  // straddles two blocks is gathered from both.
  const uint8_t* bytes = imageFile_.view(walk.position, kSectorHeaderSize);
  if (bytes == nullptr) {
    if (!imageFile_.readExactAt(walk.position, gathered, kSectorHeaderSize)) {
      walk.done = true;
      return nullptr;
    }
    bytes = gathered;
  }
  return bytes;
}

bool D88Reader::step(TrackWalk& walk, SectorRecord& record) {
  uint8_t gathered[kSectorHeaderSize];
  const uint8_t* bytes = headerBytes(walk, gathered);
  if (bytes == nullptr) {
    return false;
  }
  record = RecordHeader(bytes, walk.position, walk.index).record();
  return advance(bytes, walk);
}

bool D88Reader::nextRecord(TrackWalk& walk, SectorRecord& record) { return step(walk, record); }

int32_t D88Reader::nextRecords(TrackWalk& walk, SectorRecord* records, int32_t capacity,
                               int64_t before) {
  int32_t count = 0;
  if (capacity <= 0) {
    return count;
  }
  visitRecords(walk, before, [records, capacity, &count](const RecordHeader& header) {
    records[count++] = header.record();
    return count < capacity;
  });
  return count;
}

int32_t D88Reader::readSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                              uint8_t* destination, int32_t capacity) {
  int64_t position = 0;
  int32_t dataSize = 0;
  if (capacity < 0 || !findSector(track, c, h, r, n, position, dataSize)) {
    return 0;
  }
  const int32_t wanted = dataSize < capacity ? dataSize : capacity;
  return static_cast<int32_t>(
      imageFile_.readAt(position + kSectorHeaderSize, destination, static_cast<size_t>(wanted)));
}

bool D88Reader::findSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                           int64_t& position, int32_t& dataSize) {
  // A header holds each ID field in one byte: no record has another value.
  for (const int32_t field : {c, h, r, n}) {
    if (field < 0 || field >= kIdValues) {
      return false;
    }
  }
  int64_t start = 0;
  if (!findTrack(track, start)) {
    return false;
  }
  if (const KnownSector* known = knownSector(track, c, h, r, n)) {
    position = known->position;
    dataSize = known->dataSize;
    return known->found;
  }
  SectorMemo& memo = sectorMemo_;
  if (!memo.valid || memo.start != start || memo.c != c || memo.h != h || memo.n != n) {
    memo.valid = true;
    memo.start = start;
    memo.c = c;
    memo.h = h;
    memo.n = n;
    memo.walk = beginWalk(track);
    for (int64_t& known : memo.positions) {
      known = -1;
    }
  }
  SectorRecord record{};
  while (memo.positions[r] < 0 && nextRecord(memo.walk, record)) {
    // Only the first record of an ID counts, as for a walk that stops there.
    if (record.c == c && record.h == h && record.n == n && memo.positions[record.r] < 0) {
      memo.positions[record.r] = record.position;
      memo.dataSizes[record.r] = record.dataSize;
    }
  }
  if (memo.positions[r] < 0) {
    return false;
  }
  position = memo.positions[r];
  dataSize = memo.dataSizes[r];
  return true;
}

const KnownSector* D88Reader::knownSector(int32_t track, int32_t c, int32_t h, int32_t r,
                                          int32_t n) const {
  // A pass asks for a few dozen sectors of a disk: a linear look is enough.
  for (int32_t i = 0; i < knownCount_; ++i) {
    const KnownSector& known = knownSectors_[i];
    if (known.disk == currentDisk_ && known.track == track && known.c == c && known.h == h &&
        known.r == r && known.n == n) {
      return &known;
    }
  }
  return nullptr;
}

int32_t D88Reader::readSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                               uint8_t* destination, int32_t length) {
  if (n < 0 || n > kMaxSizeCode || length <= 0) {
    return 0;
  }
  const int32_t step = kBaseSectorSize << n;
  SectorAddress at{track, c, h, r, n};
  int32_t done = 0;
  while (done < length) {
    const int32_t piece = length - done < step ? length - done : step;
    if (readSector(at.track, at.c, at.h, at.r, at.n, destination + done, piece) < piece) {
      return done;
    }
    done += piece;
    at = nextInRun(at);
  }
  return done;
}

SectorAddress D88Reader::nextInRun(const SectorAddress& at) const {
  SectorAddress next = at;
  if (at.r != lastSector_) {
    next.r = saturatedIncrement(at.r);
    return next;
  }
  next.track = saturatedIncrement(at.track);
  if (at.h == 0) {
    next.h = 1;
  } else {
    // Any head but 0 counts as head 1 here.
    next.h = 0;
    next.c = saturatedIncrement(at.c);
  }
  next.r = firstSector_;
  return next;
}

int32_t D88Reader::listSectorIds(int32_t track, uint8_t* destination, int32_t capacity) {
  if (capacity < 0) {
    return 0;
  }
  constexpr int32_t kIdSize = 4;
  int32_t written = 0;
  TrackWalk walk = beginWalk(track);
  SectorRecord record{};
  while (capacity - written >= kIdSize && nextRecord(walk, record)) {
    uint8_t* id = destination + written;
    id[0] = static_cast<uint8_t>(record.c);
    id[1] = static_cast<uint8_t>(record.h);
    id[2] = static_cast<uint8_t>(record.r);
    id[3] = static_cast<uint8_t>(record.n);
    written += kIdSize;
  }
  return written;
}

}  // namespace d88
