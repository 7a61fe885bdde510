/*
 * Builds a disk in the caller's vector by appending, then goes back to patch what is known only
 * later. beginDisk lays down a zeroed header, and addRecord appends each sector and enters a new
 * track's offset in the table. Record counts stay zero until closeTrack walks the track, which the
 * next track's first record or finishDisk sets off, so finishDisk has to end each disk.
 */
#include "d88/d88_writer.h"

#include <cstring>
#include <limits>

#include "d88/le_fields.h"

namespace d88 {

namespace {

constexpr uint8_t kWriteProtectedFlag = 0x10;
constexpr size_t kMaxDiskBytes = std::numeric_limits<int32_t>::max();
constexpr int32_t kMaxTrackRecords = 0xFFFF;  // the record count field's largest value

void putLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value) {
  // putLe16 drops the upper half itself: 0x12345678 is stored as 78 56 34 12.
  putLe16(at, value);
  putLe16(at + 2, value >> 16);
}

}  // namespace

void D88Writer::beginDisk(const char* name, uint8_t mediaType, bool writeProtected) {
  diskStart_ = out_.size();
  currentTrack_ = -1;
  trackStart_ = 0;
  trackRecords_ = 0;
  out_.resize(diskStart_ + kDiskHeaderSize, 0);
  uint8_t* header = out_.data() + diskStart_;
  size_t length = 0;
  while (name != nullptr && length < static_cast<size_t>(kDiskNameMaxLength) &&
         name[length] != '\0') {
    ++length;
  }
  if (length > 0) {
    std::memcpy(header + kDiskNameOffset, name, length);
  }
  header[kWriteProtectOffset] = writeProtected ? kWriteProtectedFlag : 0x00;
  header[kMediaTypeOffset] = mediaType;
  putLe32(header + kDiskSizeOffset, kDiskHeaderSize);
}

bool D88Writer::addRecord(const RecordToWrite& record) {
  if (record.track < 0 || record.track >= kTrackCount || record.track < currentTrack_) {
    return false;
  }
  const bool newTrack = record.track != currentTrack_;
  // A new track is exempt, as trackRecords_ still counts the track before it.
  if (!newTrack && trackRecords_ >= kMaxTrackRecords) {
    return false;
  }
  const size_t recordBytes = static_cast<size_t>(kSectorHeaderSize) + record.dataSize;
  const size_t diskBytes = out_.size() - diskStart_;
  // Subtracting on the limit's side keeps the sum from wrapping where size_t is 32 bits.
  if (diskBytes > kMaxDiskBytes - recordBytes) {
    return false;
  }
  if (newTrack) {
    // Must come before trackStart_ and trackRecords_ change, since it walks the old track by them.
    closeTrack();
    currentTrack_ = record.track;
    trackStart_ = out_.size();
    trackRecords_ = 0;
    // Offsets count from the disk's start, not the vector's; skipped tracks keep their zero entry.
    putLe32(out_.data() + diskStart_ + kTrackTableOffset +
                static_cast<size_t>(record.track) * kTrackEntrySize,
            static_cast<uint32_t>(diskBytes));
  }
  const size_t at = out_.size();
  out_.resize(at + recordBytes, 0);
  // Taken after the resize, which may move the bytes.
  uint8_t* header = out_.data() + at;
  header[kSectorCOffset] = record.c;
  header[kSectorHOffset] = record.h;
  header[kSectorROffset] = record.r;
  header[kSectorNOffset] = record.n;
  header[kDensityOffset] = record.density;
  header[kDeletedMarkOffset] = record.deleted;
  header[kStatusOffset] = record.status;
  putLe16(header + kSectorDataSizeOffset, record.dataSize);
  if (record.dataSize > 0 && record.data != nullptr) {
    std::memcpy(header + kSectorHeaderSize, record.data, record.dataSize);
  }
  ++trackRecords_;
  return true;
}

void D88Writer::closeTrack() {
  // Every header of a track states how many records the track holds.
  size_t at = trackStart_;
  for (int32_t i = 0; i < trackRecords_; ++i) {
    uint8_t* header = out_.data() + at;
    putLe16(header + kRecordCountOffset, static_cast<uint32_t>(trackRecords_));
    // A record with 256 data bytes puts the next header kSectorHeaderSize + 256 further on.
    at += static_cast<size_t>(kSectorHeaderSize) + readLe16(header + kSectorDataSizeOffset);
  }
  trackRecords_ = 0;
}

void D88Writer::finishDisk() {
  closeTrack();
  currentTrack_ = -1;
  // Fits 32 bits because addRecord refuses growth past kMaxDiskBytes.
  putLe32(out_.data() + diskStart_ + kDiskSizeOffset,
          static_cast<uint32_t>(out_.size() - diskStart_));
}

}  // namespace d88
