// A tiny D88 image builder for tests, seed corpora and the demo.
//
// It writes the fields exactly as told, so a test can state a well-formed
// disk in a few lines and then break any single field: a record count that
// lies, a data size field that differs from the bytes stored, a track entry
// or disk size of any value, a file cut short.
#ifndef D88_TESTS_IMAGE_BUILDER_H
#define D88_TESTS_IMAGE_BUILDER_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<uint8_t>;

struct SectorRecord {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 1;
  uint8_t n = 1;
  uint8_t deleted = 0;  // the deleted-data flag
  uint8_t status = 0;   // the drive's result code
  Bytes data;
  // Stored in place of the true values when set.
  std::optional<uint16_t> recordCount;  // default: records in the track
  std::optional<uint16_t> dataSize;     // default: data.size()
};

class DiskBuilder {
 public:
  DiskBuilder& name(std::string text);
  DiskBuilder& mediaType(uint8_t type);
  // Appends a record to `track`; records keep the order they are added in.
  DiskBuilder& sector(int track, SectorRecord record);
  // Shorthand: a sector of `size` bytes filled with `fill`.
  DiskBuilder& sector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n, size_t size,
                      uint8_t fill);
  // Stores `value` as the track table entry instead of the track's offset.
  DiskBuilder& trackEntry(int track, uint32_t value);
  // Stores `value` as the disk size field instead of the true size.
  DiskBuilder& sizeField(uint32_t value);

  Bytes build() const;

 private:
  std::string name_;
  uint8_t mediaType_ = 0;
  std::map<int, std::vector<SectorRecord>> tracks_;
  std::map<int, uint32_t> trackEntries_;
  std::optional<uint32_t> sizeField_;
};

// Disks back to back.
Bytes concat(const std::vector<Bytes>& disks);

// Deterministic pseudo-random bytes, different for every seed.
Bytes pattern(uint32_t seed, size_t size);

// Little-endian fields of bytes a test builds or reads; a field that lies
// past the end throws.
void putLe32(Bytes& bytes, size_t at, uint32_t value);
uint32_t le32(const Bytes& bytes, size_t at);
uint16_t le16(const Bytes& bytes, size_t at);

// Paths are UTF-8, as the reader takes them on every system.
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

}  // namespace d88test

#endif  // D88_TESTS_IMAGE_BUILDER_H
