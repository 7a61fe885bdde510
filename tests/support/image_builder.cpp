/*
 * Assembles D88 disks from chained calls that just record what is wanted, then lays out the bytes
 * in one pass, so tracks may be added in any order. Values set by hand replace the computed fields
 * and leave the stored data as it is. The free functions supply seeded filler, range-checked
 * little-endian access and whole-file reading and writing, with exceptions for the failures they
 * detect.
 */
#include "image_builder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "d88/d88_format.h"

namespace d88test {

namespace {

// Does not check the range, unlike putLe32 below: the field must already lie inside `bytes`.
void putLe(Bytes& bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void appendRecord(Bytes& out, const SectorRecord& record, size_t recordsInTrack) {
  Bytes header(d88::kSectorHeaderSize, 0);
  header[d88::kSectorCOffset] = record.c;
  header[d88::kSectorHOffset] = record.h;
  header[d88::kSectorROffset] = record.r;
  header[d88::kSectorNOffset] = record.n;
  header[d88::kDeletedMarkOffset] = record.deleted;
  header[d88::kStatusOffset] = record.status;
  // The stored count and size may disagree with the data, which is appended whole either way. The
  // defaults are cut to 16 bits, so 65,536 bytes of data would store a size of 0.
  putLe(header, d88::kRecordCountOffset,
        record.recordCount.value_or(static_cast<uint16_t>(recordsInTrack)), 2);
  putLe(header, d88::kSectorDataSizeOffset,
        record.dataSize.value_or(static_cast<uint16_t>(record.data.size())), 2);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), record.data.begin(), record.data.end());
}

}  // namespace

DiskBuilder& DiskBuilder::name(std::string text) {
  name_ = std::move(text);
  return *this;
}

DiskBuilder& DiskBuilder::mediaType(uint8_t type) {
  mediaType_ = type;
  return *this;
}

DiskBuilder& DiskBuilder::sector(int track, SectorRecord record) {
  tracks_[track].push_back(std::move(record));
  return *this;
}

// `n` and `size` are independent: the data need not be 128 << n bytes long.
DiskBuilder& DiskBuilder::sector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n, size_t size,
                                 uint8_t fill) {
  SectorRecord record;
  record.c = c;
  record.h = h;
  record.r = r;
  record.n = n;
  record.data.assign(size, fill);
  return sector(track, std::move(record));
}

DiskBuilder& DiskBuilder::trackEntry(int track, uint32_t value) {
  trackEntries_[track] = value;
  return *this;
}

DiskBuilder& DiskBuilder::sizeField(uint32_t value) {
  sizeField_ = value;
  return *this;
}

Bytes DiskBuilder::build() const {
  Bytes disk(d88::kDiskHeaderSize, 0);
  for (size_t i = 0; i < name_.size() && i < static_cast<size_t>(d88::kDiskNameFieldSize); ++i) {
    disk[d88::kDiskNameOffset + i] = static_cast<uint8_t>(name_[i]);
  }
  disk[d88::kMediaTypeOffset] = mediaType_;
  // The map iterates by index, so tracks are laid out in ascending order. A track without records
  // keeps the zero entry of the cleared header.
  for (const auto& [track, records] : tracks_) {
    if (track < 0 || track >= d88::kTrackCount) {
      throw std::out_of_range("track index outside the track table");
    }
    putLe(disk, d88::kTrackTableOffset + track * d88::kTrackEntrySize,
          static_cast<uint32_t>(disk.size()), 4);
    for (const SectorRecord& record : records) {
      appendRecord(disk, record, records.size());
    }
  }
  // Runs after the computed offsets are in place, or they would overwrite these values. It also
  // reaches tracks that hold no records.
  for (const auto& [track, value] : trackEntries_) {
    putLe(disk, d88::kTrackTableOffset + track * d88::kTrackEntrySize, value, 4);
  }
  putLe(disk, d88::kDiskSizeOffset, sizeField_.value_or(static_cast<uint32_t>(disk.size())), 4);
  return disk;
}

Bytes concat(const std::vector<Bytes>& disks) {
  Bytes out;
  for (const Bytes& disk : disks) {
    out.insert(out.end(), disk.begin(), disk.end());
  }
  return out;
}

Bytes pattern(uint32_t seed, size_t size) {
  // xorshift32; the seed is mixed so that neighbouring seeds differ at once.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  // Xorshift maps 0 to 0, so a zero state would give nothing but zero bytes.
  if (state == 0) {
    state = 1;
  }
  Bytes out(size);
  for (uint8_t& byte : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed too, so this one check covers both opening and writing.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

void putLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    // Stored byte by byte, so a field that straddles the end has its first bytes changed before
    // at() throws.
    bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint32_t le32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(le16(bytes, at)) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

uint16_t le16(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace d88test
