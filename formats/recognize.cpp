#include "formats/recognize.h"

#include <cstddef>
#include <cstring>

#include "d88/d88_format.h"
#include "d88/le_fields.h"
#include "formats/format_layouts.h"
#include "formats/raw_geometry.h"

namespace d88fmt {

namespace {

// Bytes looked at first: a D88 disk header, which also holds an SCP
// header with its track table and every other signature.
constexpr size_t kHeadSize = d88::kDiskHeaderSize;

struct Head {
  uint8_t bytes[kHeadSize];
  size_t length;  // bytes the file holds of them
  int64_t fileSize;
};

bool startsWith(const Head& head, size_t offset, const uint8_t* signature, size_t length) {
  return head.length >= offset + length && std::memcmp(head.bytes + offset, signature, length) == 0;
}

template <size_t N>
bool startsWith(const Head& head, size_t offset, const char (&text)[N]) {
  return startsWith(head, offset, reinterpret_cast<const uint8_t*>(text), N - 1);
}

enum class SizeField { kWithinFile, kAnywhere };

// A D88 disk header that a D88 writer could have written: its size field
// within the file (or, for a D88 cut short, anywhere) and each track entry
// inside the disk. An older writer's table of 160 entries, whose first
// track starts right after it, has the first record's bytes where the last
// four entries stand.
bool plausibleD88(const Head& head, SizeField sizeField) {
  if (head.length < kHeadSize) {
    return false;
  }
  const int32_t diskSize = d88::readLe32Signed(head.bytes + d88::kDiskSizeOffset);
  if (diskSize < d88::kShortDiskHeaderSize ||
      (sizeField == SizeField::kWithinFile && diskSize > head.fileSize)) {
    return false;
  }
  int32_t lowest = 0;
  bool inside = true;
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    const int32_t entry = d88::readLe32Signed(head.bytes + d88::kTrackTableOffset +
                                              static_cast<size_t>(track) * d88::kTrackEntrySize);
    const bool entryInside = entry >= 0 && entry <= diskSize;
    if (track < d88::kShortTrackCount) {
      if (!entryInside) {
        return false;
      }
      if (entry > 0 && (lowest == 0 || entry < lowest)) {
        lowest = entry;
      }
    } else {
      inside = inside && entryInside;
    }
  }
  return inside || lowest == d88::kShortDiskHeaderSize;
}

// SCP: a revolution count, a track range and a head field in range, and
// the first track the table names starting with its own track header, or
// lying past the end of a file cut short, unless `cutD88` (the header is a
// D88's cut short, whose size field an entry may be). The tracks after it
// are the decoder's to check: an SCP cut short is still an SCP, and a
// broken one.
bool scpHolds(d88::ImageFile& file, const Head& head, bool cutD88) {
  if (!startsWith(head, 0, kScpSignature) || head.length < kScpHeaderSize) {
    return false;
  }
  const uint8_t revolutions = head.bytes[kScpRevolutionsOffset];
  const uint8_t first = head.bytes[kScpFirstTrackOffset];
  const uint8_t last = head.bytes[kScpLastTrackOffset];
  const uint8_t width = head.bytes[kScpFluxWidthOffset];
  if (revolutions == 0 || first > last || last >= kScpTrackCount ||
      (width != 0 && width != kScpFluxWidth16) || head.bytes[kScpHeadsOffset] > kScpHeadsMax) {
    return false;
  }
  const int64_t trackHeaderSize =
      static_cast<int64_t>(kScpTrackHeaderFixed) + int64_t{revolutions} * kScpRevolutionEntrySize;
  for (int32_t track = first; track <= last; ++track) {
    const uint32_t offset = d88::readLe32(head.bytes + kScpTrackTableOffset +
                                          static_cast<size_t>(track) * kScpTrackEntrySize);
    if (offset == 0) {
      continue;
    }
    if (offset < static_cast<uint32_t>(kScpHeaderSize)) {
      return false;
    }
    if (int64_t{offset} + trackHeaderSize > head.fileSize) {
      return !cutD88;  // cut short before its first track
    }
    uint8_t trackHead[kScpTrackHeaderFixed];
    return file.readExactAt(offset, trackHead, sizeof trackHead) &&
           std::memcmp(trackHead, kScpTrackSignature, sizeof kScpTrackSignature - 1) == 0 &&
           trackHead[kScpTrackNumberOffset] == track;
  }
  return false;
}

// HFE: a revision of 0, a track and side count in range, and a track table
// inside the file whose first track's data lies inside it too. The tracks
// after it are the decoder's to check: an HFE cut short is still an HFE,
// and a broken one.
bool hfeHolds(d88::ImageFile& file, const Head& head, bool version3) {
  if (!startsWith(head, 0, version3 ? kHfeV3Signature : kHfeV1Signature) ||
      head.length < kHfeHeaderFieldsSize) {
    return false;
  }
  const uint8_t tracks = head.bytes[kHfeTrackCountOffset];
  const uint8_t sides = head.bytes[kHfeSideCountOffset];
  const uint16_t tableBlock = d88::readLe16(head.bytes + kHfeTrackTableBlockOffset);
  if (head.bytes[kHfeRevisionOffset] != 0 || tracks == 0 || sides < 1 || sides > 2 ||
      tableBlock == 0) {
    return false;
  }
  const int64_t tableAt = int64_t{tableBlock} * kHfeBlockSize;
  const size_t tableSize = size_t{tracks} * kHfeTrackEntrySize;
  if (tableAt + static_cast<int64_t>(tableSize) > head.fileSize) {
    return false;
  }
  uint8_t table[256 * kHfeTrackEntrySize];
  if (!file.readExactAt(tableAt, table, tableSize)) {
    return false;
  }
  const uint16_t block = d88::readLe16(table);
  const uint16_t length = d88::readLe16(table + 2);
  return block != 0 && length != 0 && int64_t{block} * kHfeBlockSize + length <= head.fileSize;
}

// ImageDisk: the signature, a header of text ended by 0x1A, and track
// records that hold up to the end of the file: each mode, head, size code
// and sector type in range, the last record whole or cut short by the
// end. Only the headers, maps and type bytes are read, at most a step
// per byte of the file.
class ImdWalk {
 public:
  explicit ImdWalk(d88::ImageFile& file) : file_(file) {}

  bool holds() {
    if (!skipHeader()) {
      return false;
    }
    for (;;) {
      uint8_t track[kImdTrackHeaderSize];
      const size_t got = file_.readAt(position_, track, sizeof track);
      if (got < sizeof track) {
        return !file_.readFailed();  // the end, or a record cut short
      }
      position_ += static_cast<int64_t>(sizeof track);
      const uint8_t flags = track[kImdHeadOffset];
      if (track[kImdModeOffset] > kImdMaxMode || (flags & kImdHeadNumberMask) > 1 ||
          track[kImdSizeCodeOffset] > kImdMaxSizeCode) {
        return false;
      }
      const int64_t count = track[kImdCountOffset];
      const int maps = 1 + ((flags & kImdCylinderMapFlag) != 0 ? 1 : 0) +
                       ((flags & kImdHeadMapFlag) != 0 ? 1 : 0);
      position_ += count * maps;
      const int64_t sectorSize = int64_t{128} << track[kImdSizeCodeOffset];
      for (int64_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        if (file_.readAt(position_, &type, 1) == 0) {
          return !file_.readFailed();
        }
        if (type > kImdMaxSectorType) {
          return false;
        }
        position_ += 1 + (type == 0 ? 0 : type % 2 == 1 ? sectorSize : 1);
      }
    }
  }

 private:
  static bool headerByte(uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\r' || byte == '\n' || byte == '\t';
  }

  bool skipHeader() {
    uint8_t byte = 0;
    for (;;) {
      if (!file_.readExactAt(position_, &byte, 1)) {
        return false;
      }
      ++position_;
      if (position_ <= static_cast<int64_t>(sizeof kImdSignature - 1)) {
        if (byte != static_cast<uint8_t>(kImdSignature[position_ - 1])) {
          return false;
        }
      } else if (byte == kImdHeaderEnd) {
        return true;
      } else if (!headerByte(byte)) {
        return false;
      }
    }
  }

  d88::ImageFile& file_;
  int64_t position_ = 0;
};

bool imageDiskHolds(d88::ImageFile& file, const Head& head) {
  return startsWith(head, 0, kImdSignature) && ImdWalk(file).holds();
}

// HxC MFM: the signature with its 0 byte, a track and side count in range,
// and a track list inside the file. The tracks are the decoder's to check.
bool hxcMfmHolds(const Head& head) {
  if (!startsWith(head, 0, reinterpret_cast<const uint8_t*>(kHxcMfmSignature),
                  kHxcMfmSignatureSize) ||
      head.length < kHxcMfmHeaderSize) {
    return false;
  }
  const uint16_t tracks = d88::readLe16(head.bytes + kHxcMfmTrackCountOffset);
  const uint8_t sides = head.bytes[kHxcMfmSideCountOffset];
  const int64_t list = d88::readLe32(head.bytes + kHxcMfmTrackListOffset);
  return tracks != 0 && sides >= 1 && sides <= 2 &&
         list + int64_t{tracks} * sides * static_cast<int64_t>(kHxcMfmEntrySize) <= head.fileSize;
}

// A KryoFlux stream file: it opens with an out-of-band block of the kinds
// a stream starts with (stream info, index, stream end or info text)
// whose payload lies inside the file.
bool kryoFluxHolds(const Head& head) {
  constexpr uint8_t kFirstType = 0x01;
  constexpr uint8_t kLastType = 0x04;
  constexpr size_t kTypeOffset = 1;
  constexpr size_t kSizeOffset = 2;
  if (head.length < kKryoFluxOobHeaderSize || head.bytes[0] != kKryoFluxOob) {
    return false;
  }
  const uint8_t type = head.bytes[kTypeOffset];
  const int64_t size = d88::readLe16(head.bytes + kSizeOffset);
  return type >= kFirstType && type <= kLastType &&
         static_cast<int64_t>(kKryoFluxOobHeaderSize) + size <= head.fileSize;
}

struct Archive {
  size_t offset;
  const char* signature;
  size_t length;
  ImageKind kind;
};

constexpr Archive kArchives[] = {
    {0, "PK\x03\x04", 4, ImageKind::kZip},
    {0, "PK\x05\x06", 4, ImageKind::kZip},
    {0, "PK\x07\x08", 4, ImageKind::kZip},
    {0, "\x1F\x8B\x08", 3, ImageKind::kGzip},
    {0, "\x37\x7A\xBC\xAF\x27\x1C", 6, ImageKind::k7z},
    {0, "Rar!\x1A\x07\x00", 7, ImageKind::kRar},
    {0, "Rar!\x1A\x07\x01\x00", 8, ImageKind::kRar},
};

// LZH: a method name "-lh?-" or "-lz?-" at offset 2 of its first header.
bool lzh(const Head& head) {
  constexpr size_t kMethodOffset = 2;
  constexpr size_t kMethodLength = 5;
  if (head.length < kMethodOffset + kMethodLength) {
    return false;
  }
  const uint8_t* method = head.bytes + kMethodOffset;
  return method[0] == '-' && method[1] == 'l' && (method[2] == 'h' || method[2] == 'z') &&
         method[4] == '-';
}

ImageKind archiveKind(const Head& head) {
  for (const Archive& archive : kArchives) {
    if (startsWith(head, archive.offset, reinterpret_cast<const uint8_t*>(archive.signature),
                   archive.length)) {
      return archive.kind;
    }
  }
  return lzh(head) ? ImageKind::kLzh : ImageKind::kD88;
}

}  // namespace

ImageKind recognizeImage(d88::ImageFile& file) {
  uint8_t first[kHeadSize];
  const size_t length = file.readAt(0, first, sizeof first);
  return recognizeImage(file, first, length);
}

ImageKind recognizeImage(d88::ImageFile& file, const uint8_t* first, size_t length) {
  Head head{};
  head.length = length < kHeadSize ? length : kHeadSize;
  if (head.length > 0) {
    std::memcpy(head.bytes, first, head.length);
  }
  head.fileSize = file.size();
  if (file.readFailed() || head.fileSize < 0 || head.length == 0) {
    return ImageKind::kD88;
  }
  // A D88 header that holds outweighs a signature in its disk name.
  const bool d88Header = plausibleD88(head, SizeField::kWithinFile);
  if (!d88Header && scpHolds(file, head, plausibleD88(head, SizeField::kAnywhere))) {
    return ImageKind::kScp;
  }
  if (!d88Header && hfeHolds(file, head, false)) {
    return ImageKind::kHfe;
  }
  if (!d88Header && hfeHolds(file, head, true)) {
    return ImageKind::kHfeV3;
  }
  if (!d88Header && hxcMfmHolds(head)) {
    return ImageKind::kHxcMfm;
  }
  if (!d88Header && kryoFluxHolds(head)) {
    return ImageKind::kKryoFlux;
  }
  // Records of zeros make a valid ImageDisk: a D88 disk named with the
  // signature and the header's end stays a D88 when its header holds. An
  // ImageDisk's header text, or its first records, make no D88 header
  // that holds.
  if (!d88Header && imageDiskHolds(file, head)) {
    return ImageKind::kImageDisk;
  }
  // Archives and raw images have no structure to check here: a plausible
  // D88 header outweighs a signature or a size.
  if (file.readFailed() || d88Header) {
    return ImageKind::kD88;
  }
  const ImageKind archive = archiveKind(head);
  if (archive != ImageKind::kD88) {
    return archive;
  }
  return head.fileSize == kRawImageSize ? ImageKind::kRaw : ImageKind::kD88;
}

}  // namespace d88fmt
