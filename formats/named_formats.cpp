#include "formats/named_formats.h"

#include <cstring>

#include "d88/le_fields.h"

namespace d88fmt {

namespace {

struct Signature {
  const char* bytes;
  size_t length;
  ImageKind kind;
};

// The formats told by their first bytes alone. A row a signature: a
// format spelled several ways has a row for each.
constexpr Signature kSignatures[] = {
    {"EXTENDED CPC DSK File", 21, ImageKind::kExtendedDsk},
    {"MV - CPC", 8, ImageKind::kCpcDsk},
    {"WOZ1\xFF\x0A\x0D\x0A", 8, ImageKind::kWoz},
    {"WOZ2\xFF\x0A\x0D\x0A", 8, ImageKind::kWoz},
    {"A2R2\xFF\x0A\x0D\x0A", 8, ImageKind::kA2r},
    {"A2R3\xFF\x0A\x0D\x0A", 8, ImageKind::kA2r},
    {"CAPS", 4, ImageKind::kIpf},
    {"86BF", 4, ImageKind::k86f},
    {"MAMEFLOP", 8, ImageKind::kMfi},
    {"MESSFLOPPYIMAGE", 15, ImageKind::kMfi},
    {"T98FDDIMAGE.R0", 14, ImageKind::kNfd},
    {"T98FDDIMAGE.R1", 14, ImageKind::kNfd},
};

// Teledisk: "TD" (or "td" when its data is compressed), a volume
// sequence byte and a check byte, then the version, 1.0 to 2.1 as 10
// to 21.
constexpr size_t kTelediskSignatureSize = 2;
constexpr size_t kTelediskVersionOffset = 4;
constexpr uint8_t kTelediskOldest = 10;
constexpr uint8_t kTelediskNewest = 21;

bool teledisk(const uint8_t* head, size_t length) {
  return length > kTelediskVersionOffset &&
         (std::memcmp(head, "TD", kTelediskSignatureSize) == 0 ||
          std::memcmp(head, "td", kTelediskSignatureSize) == 0) &&
         head[kTelediskVersionOffset] >= kTelediskOldest &&
         head[kTelediskVersionOffset] <= kTelediskNewest;
}

// DMK: no signature, a 16-byte header: write protection (0 or FF), the
// tracks, the length of each track (its 128-byte table of ID pointers
// and its bytes), flags, 7 reserved bytes of 0 and a native-mode word of
// 0 or 12345678h. The file holds at least the header and one track, and
// no more than the tracks it names.
constexpr size_t kDmkHeaderSize = 16;
constexpr size_t kDmkProtectOffset = 0;
constexpr size_t kDmkTracksOffset = 1;
constexpr size_t kDmkTrackLengthOffset = 2;
constexpr size_t kDmkFlagsOffset = 4;
constexpr size_t kDmkReservedOffset = 5;
constexpr size_t kDmkReservedSize = 7;
constexpr size_t kDmkNativeOffset = 12;
constexpr uint32_t kDmkNative = 0x12345678;
constexpr uint8_t kDmkSingleSided = 0x10;
constexpr uint8_t kDmkKnownFlags = 0xD0;  // single sided, single density, density ignored
constexpr uint16_t kDmkIdTableSize = 128;
constexpr uint16_t kDmkLongestTrack = 0x4000;

bool dmk(const uint8_t* head, size_t length, int64_t fileSize) {
  if (length < kDmkHeaderSize) {
    return false;
  }
  const uint8_t protect = head[kDmkProtectOffset];
  const uint8_t tracks = head[kDmkTracksOffset];
  const uint16_t trackLength = d88::readLe16(head + kDmkTrackLengthOffset);
  const uint8_t flags = head[kDmkFlagsOffset];
  const uint32_t native = d88::readLe32(head + kDmkNativeOffset);
  for (size_t i = 0; i < kDmkReservedSize; ++i) {
    if (head[kDmkReservedOffset + i] != 0) {
      return false;
    }
  }
  if ((protect != 0 && protect != 0xFF) || tracks == 0 || trackLength <= kDmkIdTableSize ||
      trackLength > kDmkLongestTrack || (flags & ~kDmkKnownFlags) != 0 ||
      (native != 0 && native != kDmkNative)) {
    return false;
  }
  const int64_t sides = (flags & kDmkSingleSided) != 0 ? 1 : 2;
  const int64_t whole =
      static_cast<int64_t>(kDmkHeaderSize) + int64_t{tracks} * sides * trackLength;
  return fileSize >= static_cast<int64_t>(kDmkHeaderSize) + trackLength && fileSize <= whole;
}

// PC-98 FDI: a 32-byte header of 32-bit fields (0, the drive type, the
// header's size of 4,096, the data's size, the sector size, sectors a
// track, sides, cylinders), the data's size their product.
constexpr size_t kFdiHeaderFields = 32;
constexpr size_t kFdiZeroOffset = 0;
constexpr size_t kFdiHeaderSizeOffset = 8;
constexpr size_t kFdiDataSizeOffset = 12;
constexpr size_t kFdiSectorSizeOffset = 16;
constexpr size_t kFdiSectorsOffset = 20;
constexpr size_t kFdiSidesOffset = 24;
constexpr size_t kFdiCylindersOffset = 28;
constexpr uint32_t kFdiHeaderSize = 4096;
constexpr uint32_t kFdiMostSectors = 255;
constexpr uint32_t kFdiMostCylinders = 255;

bool fdi(const uint8_t* head, size_t length) {
  if (length < kFdiHeaderFields || d88::readLe32(head + kFdiZeroOffset) != 0 ||
      d88::readLe32(head + kFdiHeaderSizeOffset) != kFdiHeaderSize) {
    return false;
  }
  const uint32_t sectorSize = d88::readLe32(head + kFdiSectorSizeOffset);
  const uint32_t sectors = d88::readLe32(head + kFdiSectorsOffset);
  const uint32_t sides = d88::readLe32(head + kFdiSidesOffset);
  const uint32_t cylinders = d88::readLe32(head + kFdiCylindersOffset);
  const bool sizeKnown = sectorSize == 128 || sectorSize == 256 || sectorSize == 512 ||
                         sectorSize == 1024 || sectorSize == 2048;
  if (!sizeKnown || sectors == 0 || sectors > kFdiMostSectors || sides < 1 || sides > 2 ||
      cylinders == 0 || cylinders > kFdiMostCylinders) {
    return false;
  }
  return d88::readLe32(head + kFdiDataSizeOffset) ==
         uint64_t{sectorSize} * sectors * sides * cylinders;
}

// PC-98 HDM: the sectors of a 2HD disk alone (77 cylinders, 2 sides, 8
// sectors of 1,024 bytes), known by that size.
constexpr int64_t kHdmSize = int64_t{77} * 2 * 8 * 1024;  // 1,261,568

// PC-98 DIM: a 256-byte header whose first byte is the media type, then
// the sectors of that media, the file's size the header's and theirs.
constexpr int64_t kDimHeaderSize = 256;
struct DimMedia {
  uint8_t type;
  int64_t dataSize;
};
constexpr DimMedia kDimMedia[] = {
    {0x00, int64_t{80} * 2 * 9 * 1024},  // 2HS
    {0x01, kHdmSize},                    // 2HD
    {0x02, int64_t{80} * 2 * 15 * 512},  // 2HC
    {0x03, int64_t{80} * 2 * 9 * 1024},  // 2HDE
    {0x09, int64_t{80} * 2 * 18 * 512},  // 2HQ
};

bool dim(const uint8_t* head, size_t length, int64_t fileSize) {
  if (length == 0) {
    return false;
  }
  for (const DimMedia& media : kDimMedia) {
    if (head[0] == media.type && fileSize == kDimHeaderSize + media.dataSize) {
      return true;
    }
  }
  return false;
}

}  // namespace

ImageKind namedFormat(const uint8_t* head, size_t length, int64_t fileSize) {
  for (const Signature& signature : kSignatures) {
    if (length >= signature.length && std::memcmp(head, signature.bytes, signature.length) == 0) {
      return signature.kind;
    }
  }
  if (teledisk(head, length)) {
    return ImageKind::kTeledisk;
  }
  if (fdi(head, length)) {
    return ImageKind::kFdi;
  }
  if (dmk(head, length, fileSize)) {
    return ImageKind::kDmk;
  }
  if (dim(head, length, fileSize)) {
    return ImageKind::kDim;
  }
  return length > 0 && fileSize == kHdmSize ? ImageKind::kHdm : ImageKind::kD88;
}

}  // namespace d88fmt
