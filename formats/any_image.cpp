#include "formats/any_image.h"

#include <cerrno>
#include <utility>

#include "formats/decoders.h"
#include "formats/recognize.h"
#include "formats/to_d88.h"

namespace d88fmt {

namespace {

DecodeResult decode(ImageKind kind, d88::ImageFile& file, DecodedDisk& disk) {
  switch (kind) {
    case ImageKind::kScp:
      return decodeScp(file, disk);
    case ImageKind::kHfe:
    case ImageKind::kHfeV3:
      return decodeHfe(file, disk);
    case ImageKind::kImageDisk:
      return decodeImageDisk(file, disk);
    case ImageKind::kRaw:
      return decodeRaw(file, disk);
    default:
      return DecodeResult::kBroken;
  }
}

// The facts kept for the report: every sector's ID and reads, no bytes.
void dropSectorBytes(DecodedDisk& disk) {
  for (DecodedTrack& track : disk.tracks) {
    for (DecodedSector& sector : track.sectors) {
      std::vector<uint8_t>().swap(sector.data);
    }
  }
}

bool anySector(const DecodedDisk& disk) {
  for (const DecodedTrack& track : disk.tracks) {
    if (!track.sectors.empty()) {
      return true;
    }
  }
  return false;
}

// One row a kind; a kind added to ImageKind gets its row here.
constexpr KindFacts kKindFacts[] = {
    {ImageKind::kD88, "D88", KindRole::kRead, "disk images, one or more disks a file"},
    {ImageKind::kScp, "SCP", KindRole::kRead, "flux transitions of each revolution"},
    {ImageKind::kHfe, "HFE", KindRole::kRead, "bit cells of each track, version 1"},
    {ImageKind::kHfeV3, "HFE v3", KindRole::kRead, "bit cells of each track, with opcodes"},
    {ImageKind::kImageDisk, "ImageDisk", KindRole::kRead, "sector records of each track"},
    {ImageKind::kRaw, "raw", KindRole::kRead, "sectors alone, 327,680 bytes (40 x 2 x 16 x 256)"},
    {ImageKind::kExtendedDsk, "Extended CPC DSK", KindRole::kNamed, "sector images"},
    {ImageKind::kCpcDsk, "CPC DSK", KindRole::kNamed, "sector images"},
    {ImageKind::kTeledisk, "Teledisk", KindRole::kNamed, "sector images, often compressed"},
    {ImageKind::kDmk, "DMK", KindRole::kNamed, "track bytes"},
    {ImageKind::kWoz, "WOZ", KindRole::kNamed, "bit streams"},
    {ImageKind::kA2r, "A2R", KindRole::kNamed, "flux"},
    {ImageKind::kIpf, "IPF", KindRole::kNamed, "track descriptions"},
    {ImageKind::k86f, "86F", KindRole::kNamed, "bit cells"},
    {ImageKind::kMfi, "MFI", KindRole::kNamed, "flux"},
    {ImageKind::kFdi, "FDI", KindRole::kNamed, "PC-98 sectors after a 4,096-byte header"},
    {ImageKind::kHdm, "HDM", KindRole::kNamed, "PC-98 2HD sectors alone, 1,261,568 bytes"},
    {ImageKind::kNfd, "NFD", KindRole::kNamed, "PC-98 sector images"},
    {ImageKind::kDim, "DIM", KindRole::kNamed, "PC-98 sectors after a 256-byte header"},
    {ImageKind::kZip, "ZIP", KindRole::kArchive, "archive"},
    {ImageKind::kGzip, "gzip", KindRole::kArchive, "archive"},
    {ImageKind::kLzh, "LZH", KindRole::kArchive, "archive"},
    {ImageKind::k7z, "7z", KindRole::kArchive, "archive"},
    {ImageKind::kRar, "RAR", KindRole::kArchive, "archive"},
};

const KindFacts& factsOf(ImageKind kind) {
  for (const KindFacts& facts : kKindFacts) {
    if (facts.kind == kind) {
      return facts;
    }
  }
  return kKindFacts[0];
}

}  // namespace

const KindFacts* kindFacts(size_t& count) {
  count = sizeof kKindFacts / sizeof kKindFacts[0];
  return kKindFacts;
}

const char* kindName(ImageKind kind) { return factsOf(kind).name; }

bool isArchive(ImageKind kind) { return factsOf(kind).role == KindRole::kArchive; }

bool isNamedOnly(ImageKind kind) { return factsOf(kind).role == KindRole::kNamed; }

OpenResult AnyImage::failedRead(d88::D88Reader& reader) {
  readError_ = reader.readError() != 0 ? reader.readError() : EIO;
  (void)reader.open(nullptr);
  std::vector<uint8_t>().swap(d88Bytes_);
  return OpenResult::kReadError;
}

OpenResult AnyImage::open(d88::D88Reader& reader, const char* path) {
  kind_ = ImageKind::kD88;
  readError_ = 0;
  facts_ = DecodedDisk{};
  std::vector<uint8_t>().swap(d88Bytes_);
  fileSize_ = -1;
  if (!reader.open(path)) {
    return OpenResult::kCannotOpen;
  }
  fileSize_ = reader.fileSize();
  if (path == nullptr) {
    return OpenResult::kOpened;
  }
  // A read that failed while the reader indexed the file leaves it as a
  // D88 opened with the disks found before the failure, as ever.
  const bool failedBefore = reader.readFailed();
  kind_ = recognizeImage(reader.imageFile(), reader.firstBytes(),
                         static_cast<size_t>(reader.firstBytesLength()));
  if (!failedBefore && reader.readFailed()) {
    // recognizeImage names no format once a read failed.
    return failedRead(reader);
  }
  if (kind_ == ImageKind::kD88 || isArchive(kind_)) {
    return OpenResult::kOpened;
  }
  if (isNamedOnly(kind_)) {
    (void)reader.open(nullptr);
    return OpenResult::kNotRead;
  }
  DecodedDisk disk;
  disk.kind = kind_;
  const DecodeResult decoded = decode(kind_, reader.imageFile(), disk);
  if (decoded == DecodeResult::kReadError || reader.readFailed()) {
    return failedRead(reader);
  }
  // A damaged file with no whole track gives nothing to read.
  const bool nothingWhole = disk.losses.any() && !anySector(disk);
  if (decoded != DecodeResult::kOk || nothingWhole || !toD88(disk, d88Bytes_)) {
    (void)reader.open(nullptr);
    std::vector<uint8_t>().swap(d88Bytes_);
    return OpenResult::kBroken;
  }
  disk.kind = kind_;
  dropSectorBytes(disk);
  facts_ = std::move(disk);
  if (!reader.openBytes(d88Bytes_.data(), static_cast<int64_t>(d88Bytes_.size()))) {
    return OpenResult::kBroken;
  }
  return OpenResult::kOpened;
}

}  // namespace d88fmt
