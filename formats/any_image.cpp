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

}  // namespace

const char* kindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::kD88:
      return "D88";
    case ImageKind::kScp:
      return "SCP";
    case ImageKind::kHfe:
      return "HFE";
    case ImageKind::kHfeV3:
      return "HFE v3";
    case ImageKind::kImageDisk:
      return "ImageDisk";
    case ImageKind::kRaw:
      return "raw";
    case ImageKind::kZip:
      return "ZIP";
    case ImageKind::kGzip:
      return "gzip";
    case ImageKind::kLzh:
      return "LZH";
    case ImageKind::k7z:
      return "7z";
    case ImageKind::kRar:
      return "RAR";
    case ImageKind::kXz:
      return "xz";
    case ImageKind::kBzip2:
      return "bzip2";
    case ImageKind::kTar:
      return "tar";
  }
  return "D88";
}

bool isArchive(ImageKind kind) {
  switch (kind) {
    case ImageKind::kZip:
    case ImageKind::kGzip:
    case ImageKind::kLzh:
    case ImageKind::k7z:
    case ImageKind::kRar:
    case ImageKind::kXz:
    case ImageKind::kBzip2:
    case ImageKind::kTar:
      return true;
    default:
      return false;
  }
}

OpenResult AnyImage::failedRead(d88::D88Reader& reader) {
  readError_ = reader.readError() != 0 ? reader.readError() : EIO;
  (void)reader.open(nullptr);
  std::vector<uint8_t>().swap(d88Bytes_);
  std::vector<uint8_t>().swap(held_);
  return OpenResult::kReadError;
}

void AnyImage::forget() {
  kind_ = ImageKind::kD88;
  readError_ = 0;
  facts_ = DecodedDisk{};
  std::vector<uint8_t>().swap(d88Bytes_);
  std::vector<uint8_t>().swap(held_);
  fileSize_ = -1;
}

OpenResult AnyImage::open(d88::D88Reader& reader, const char* path) {
  forget();
  if (!reader.open(path)) {
    return OpenResult::kCannotOpen;
  }
  fileSize_ = reader.fileSize();
  if (path == nullptr) {
    return OpenResult::kOpened;
  }
  return openedIn(reader);
}

OpenResult AnyImage::openBytes(d88::D88Reader& reader, std::vector<uint8_t>&& bytes) {
  forget();
  held_ = std::move(bytes);
  if (!reader.openBytes(held_.data(), static_cast<int64_t>(held_.size()))) {
    std::vector<uint8_t>().swap(held_);
    return OpenResult::kCannotOpen;
  }
  fileSize_ = reader.fileSize();
  return openedIn(reader);
}

OpenResult AnyImage::openedIn(d88::D88Reader& reader) {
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
  DecodedDisk disk;
  disk.kind = kind_;
  const DecodeResult decoded = decode(kind_, reader.imageFile(), disk);
  if (decoded == DecodeResult::kReadError || reader.readFailed()) {
    return failedRead(reader);
  }
  if (decoded != DecodeResult::kOk || !toD88(disk, d88Bytes_)) {
    (void)reader.open(nullptr);
    std::vector<uint8_t>().swap(d88Bytes_);
    std::vector<uint8_t>().swap(held_);
    return OpenResult::kBroken;
  }
  disk.kind = kind_;
  dropSectorBytes(disk);
  facts_ = std::move(disk);
  const bool opened = reader.openBytes(d88Bytes_.data(), static_cast<int64_t>(d88Bytes_.size()));
  std::vector<uint8_t>().swap(held_);  // decoded: the reader reads the D88 form
  if (!opened) {
    return OpenResult::kBroken;
  }
  return OpenResult::kOpened;
}

}  // namespace d88fmt
