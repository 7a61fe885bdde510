#include "formats/recognize.h"

#include <cstddef>
#include <cstring>

#include "d88/d88_format.h"
#include "d88/le_fields.h"
#include "formats/format_layouts.h"
#include "formats/named_formats.h"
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

// The first track an SCP table names starts with its own track header.
bool firstScpTrackHolds(d88::ImageFile& file, const Head& head) {
  if (head.length < kScpHeaderSize) {
    return false;
  }
  const uint8_t revolutions = head.bytes[kScpRevolutionsOffset];
  const int64_t trackHeaderSize =
      static_cast<int64_t>(kScpTrackHeaderFixed) + int64_t{revolutions} * kScpRevolutionEntrySize;
  for (int32_t track = head.bytes[kScpFirstTrackOffset]; track <= head.bytes[kScpLastTrackOffset];
       ++track) {
    const uint32_t offset = d88::readLe32(head.bytes + kScpTrackTableOffset +
                                          static_cast<size_t>(track) * kScpTrackEntrySize);
    if (offset == 0) {
      continue;
    }
    if (offset < static_cast<uint32_t>(kScpHeaderSize) ||
        int64_t{offset} + trackHeaderSize > head.fileSize) {
      return false;
    }
    uint8_t trackHead[kScpTrackHeaderFixed];
    return file.readExactAt(offset, trackHead, sizeof trackHead) &&
           std::memcmp(trackHead, kScpTrackSignature, sizeof kScpTrackSignature - 1) == 0 &&
           trackHead[kScpTrackNumberOffset] == track;
  }
  return false;
}

// A field of the header, when the file holds it: a header cut short is
// judged by the fields it has.
bool fieldIn(const Head& head, size_t offset, uint8_t least, uint8_t most) {
  return head.length <= offset || (head.bytes[offset] >= least && head.bytes[offset] <= most);
}

// SCP: the signature, and a revolution count, a track range, a flux width
// and a head field in range, as far as the file holds them. The tracks are
// the decoder's to check: an SCP cut short, or with a broken track, is
// still an SCP. Only where the header is also a D88's cut short (`cutD88`,
// whose size field or track entries an SCP table entry may be) must the
// first track the table names start with its own track header.
bool scpHolds(d88::ImageFile& file, const Head& head, bool cutD88) {
  if (!startsWith(head, 0, kScpSignature) || !fieldIn(head, kScpRevolutionsOffset, 1, 0xFF) ||
      !fieldIn(head, kScpLastTrackOffset, 0, kScpTrackCount - 1) ||
      !fieldIn(head, kScpHeadsOffset, 0, kScpHeadsMax)) {
    return false;
  }
  if (head.length > kScpFluxWidthOffset) {
    const uint8_t width = head.bytes[kScpFluxWidthOffset];
    if (width != 0 && width != kScpFluxWidth16) {
      return false;
    }
  }
  if (head.length > kScpLastTrackOffset &&
      head.bytes[kScpFirstTrackOffset] > head.bytes[kScpLastTrackOffset]) {
    return false;
  }
  return !cutD88 || firstScpTrackHolds(file, head);
}

// HFE: the signature, a revision of 0, a track and side count in range
// and a track table block, as far as the file holds them. The track
// table and the tracks are the decoder's to check: an HFE cut short, or
// with a broken track, is still an HFE. Its header is padded with FF
// bytes, which make no D88 size field: a header that is also a D88's cut
// short (`cutD88`) is that D88.
bool hfeHolds(const Head& head, bool version3, bool cutD88) {
  if (cutD88 || !startsWith(head, 0, version3 ? kHfeV3Signature : kHfeV1Signature) ||
      !fieldIn(head, kHfeRevisionOffset, 0, 0) || !fieldIn(head, kHfeTrackCountOffset, 1, 0xFF) ||
      !fieldIn(head, kHfeSideCountOffset, 1, 2)) {
    return false;
  }
  return head.length < kHfeTrackTableBlockOffset + 2 ||
         d88::readLe16(head.bytes + kHfeTrackTableBlockOffset) != 0;
}

// ImageDisk: the signature, then a header of text up to its end (0x1A) or
// the end of the file. The track records are the decoder's to check: an
// ImageDisk with a broken or cut-short record is still an ImageDisk. A
// header that is also a D88's cut short (`cutD88`) is an ImageDisk only
// when its text runs past the D88 name and reserved bytes to the write
// protection byte, as every real header's date does; a D88 named "IMD "
// with the header's end in its name stays a D88. At most kHeadSize bytes
// of text are looked at: a header of text past them, or cut short by the
// end of the file, holds.
bool imageDiskHolds(const Head& head, bool cutD88) {
  if (!startsWith(head, 0, kImdSignature)) {
    return false;
  }
  for (size_t at = sizeof kImdSignature - 1; at < head.length; ++at) {
    const uint8_t byte = head.bytes[at];
    if (byte == kImdHeaderEnd) {
      return !cutD88 || at >= static_cast<size_t>(d88::kWriteProtectOffset);
    }
    if (!((byte >= 0x20 && byte <= 0x7E) || byte == '\r' || byte == '\n' || byte == '\t')) {
      return false;
    }
  }
  // Text to the end of the file, or past the whole D88 header.
  return true;
}

// HxC MFM: the signature with its 0 byte, the header inside the file and
// a track and side count in range. The track list and the tracks are the
// decoder's to check: an HxC MFM file cut short, or with a broken entry,
// is still one.
bool hxcMfmHolds(const Head& head) {
  if (!startsWith(head, 0, reinterpret_cast<const uint8_t*>(kHxcMfmSignature),
                  kHxcMfmSignatureSize) ||
      head.length < kHxcMfmHeaderSize) {
    return false;
  }
  const uint16_t tracks = d88::readLe16(head.bytes + kHxcMfmTrackCountOffset);
  const uint8_t sides = head.bytes[kHxcMfmSideCountOffset];
  return tracks != 0 && sides >= 1 && sides <= 2;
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
    {0,
     "\xFD"
     "7zXZ\x00",
     6, ImageKind::kXz},
    // POSIX tar (ustar and GNU): the magic in the first header.
    {257, "ustar", 5, ImageKind::kTar},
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

// bzip2: "BZh", a block size digit, then a block's magic or the end of an
// empty stream.
bool bzip2(const Head& head) {
  constexpr size_t kDigitOffset = 3;
  constexpr size_t kMagicOffset = 4;
  constexpr uint8_t kBlockMagic[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  constexpr uint8_t kEndMagic[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (!startsWith(head, 0, "BZh") || head.length < kMagicOffset + sizeof kBlockMagic ||
      head.bytes[kDigitOffset] < '1' || head.bytes[kDigitOffset] > '9') {
    return false;
  }
  return startsWith(head, kMagicOffset, kBlockMagic, sizeof kBlockMagic) ||
         startsWith(head, kMagicOffset, kEndMagic, sizeof kEndMagic);
}

ImageKind archiveKind(const Head& head) {
  for (const Archive& archive : kArchives) {
    if (startsWith(head, archive.offset, reinterpret_cast<const uint8_t*>(archive.signature),
                   archive.length)) {
      return archive.kind;
    }
  }
  if (bzip2(head)) {
    return ImageKind::kBzip2;
  }
  return lzh(head) ? ImageKind::kLzh : ImageKind::kD88;
}

}  // namespace

bool startsAsD88(const uint8_t* first, size_t length, int64_t fileSize) {
  Head head{};
  head.length = length < kHeadSize ? length : kHeadSize;
  if (head.length > 0) {
    std::memcpy(head.bytes, first, head.length);
  }
  head.fileSize = fileSize;
  return plausibleD88(head, SizeField::kAnywhere);
}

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
  // A D88 header that holds outweighs every signature and size: a D88
  // file is never taken for another format. An ImageDisk's header text
  // makes no D88 header that holds.
  if (plausibleD88(head, SizeField::kWithinFile)) {
    return ImageKind::kD88;
  }
  const bool cutD88 = plausibleD88(head, SizeField::kAnywhere);
  if (scpHolds(file, head, cutD88)) {
    return ImageKind::kScp;
  }
  if (file.readFailed()) {
    return ImageKind::kD88;
  }
  if (hfeHolds(head, false, cutD88)) {
    return ImageKind::kHfe;
  }
  if (hfeHolds(head, true, cutD88)) {
    return ImageKind::kHfeV3;
  }
  if (hxcMfmHolds(head)) {
    return ImageKind::kHxcMfm;
  }
  if (kryoFluxHolds(head)) {
    return ImageKind::kKryoFlux;
  }
  if (imageDiskHolds(head, cutD88)) {
    return ImageKind::kImageDisk;
  }
  const ImageKind named = namedFormat(head.bytes, head.length, head.fileSize);
  if (named != ImageKind::kD88) {
    return named;
  }
  const ImageKind archive = archiveKind(head);
  if (archive != ImageKind::kD88) {
    return archive;
  }
  return head.fileSize == kRawImageSize ? ImageKind::kRaw : ImageKind::kD88;
}

}  // namespace d88fmt
