#include "archive/archive_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "archive/unpacker.h"
#include "archive/zip_layout.h"
#include "d88/le_fields.h"

namespace d88arc {

namespace {

// RAR 4: after the 7-byte marker, the main header's CRC (2 bytes), type
// (0x73) and flags, whose lowest bit marks a volume of a set.
constexpr size_t kRarMarkerSize = 7;
constexpr uint8_t kRar4MainType = 0x73;
constexpr uint16_t kRar4VolumeFlag = 0x0001;
constexpr size_t kRar4MainTypeOffset = kRarMarkerSize + 2;
constexpr size_t kRar4MainFlagsOffset = kRarMarkerSize + 3;

std::string mebibytes(int64_t bytes) {
  return std::to_string(bytes / (int64_t{1024} * 1024)) + " MiB";
}

// The ZIP's end record: the last one in the file's final 64 KiB and its
// header, where a comment may follow it.
bool findZipEnd(d88::ImageFile& file, uint8_t (&end)[kZipEndSize]) {
  const int64_t size = file.size();
  if (size < static_cast<int64_t>(kZipEndSize)) {
    return false;
  }
  const int64_t span = size < static_cast<int64_t>(kZipEndSize + kZipMaxComment)
                           ? size
                           : static_cast<int64_t>(kZipEndSize + kZipMaxComment);
  std::vector<uint8_t> tail(static_cast<size_t>(span));
  if (!file.readExactAt(size - span, tail.data(), tail.size())) {
    return false;
  }
  for (int64_t at = span - static_cast<int64_t>(kZipEndSize); at >= 0; --at) {
    const uint8_t* record = tail.data() + at;
    if (d88::readLe32(record) == kZipEndSignature &&
        at + static_cast<int64_t>(kZipEndSize) +
                d88::readLe16(record + kZipEndCommentLengthOffset) <=
            span) {
      std::copy(record, record + kZipEndSize, end);
      return true;
    }
  }
  return false;
}

// A split ZIP starts with its marker, or ends with a directory on a disk
// other than the first; a RAR 4 volume says so in its main header. A
// read that fails here is left for the unpacker to meet again.
bool splitArchive(d88::ImageFile& file) {
  uint8_t head[kRar4MainFlagsOffset + 2] = {};
  const size_t got = file.readAt(0, head, sizeof head);
  if (got >= 4 &&
      (d88::readLe32(head) == kZipSplitMarker || d88::readLe32(head) == kZipSplitMarkerSingle)) {
    return true;
  }
  if (got == sizeof head && head[0] == 'R' && head[1] == 'a' && head[2] == 'r' && head[3] == '!' &&
      head[6] == 0x00 && head[kRar4MainTypeOffset] == kRar4MainType) {
    return (d88::readLe16(head + kRar4MainFlagsOffset) & kRar4VolumeFlag) != 0;
  }
  if (got >= 4 && d88::readLe32(head) == kZipLocalSignature) {
    uint8_t end[kZipEndSize];
    return findZipEnd(file, end) && (d88::readLe16(end + kZipEndDiskOffset) != 0 ||
                                     d88::readLe16(end + kZipEndDirectoryDiskOffset) != 0);
  }
  return false;
}

}  // namespace

std::string failureText(Failure failure, const Limits& limits) {
  switch (failure) {
    case Failure::kNone:
      return "";
    case Failure::kReadError:
      return "read error";
    case Failure::kDamaged:
      return "damaged: its structure or packed data do not hold";
    case Failure::kEncrypted:
      return "encrypted: unpack it with its password first";
    case Failure::kMultiVolume:
      return "one part of an archive split over several files: join the parts first";
    case Failure::kTooLarge:
      return "unpacks to more than " + mebibytes(limits.heldPerEntry) +
             ", more than any disk image";
    case Failure::kBomb:
      return "unpacks to more than " + std::to_string(limits.bombRatio) +
             " times its packed size past " + mebibytes(limits.bombFloor) +
             ", as no disk image does: refused as an archive bomb";
    case Failure::kWrongCrc:
      return "damaged: its CRC-32 does not match its bytes";
    case Failure::kWrongSize:
      return "damaged: it unpacks to another size than the archive states";
    case Failure::kNotRead:
      return "packed in a way these tools do not unpack";
    case Failure::kEmpty:
      return "holds no file";
  }
  return "";
}

ArchiveReader::ArchiveReader() = default;
ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::open(d88::ImageFile& file, const std::string& name, const Limits& limits) {
  limits_ = limits;
  failure_ = Failure::kNone;
  failedEntry_.clear();
  readError_ = 0;
  anyEntry_ = false;
  ended_ = false;
  unpacker_.reset();
  if (splitArchive(file)) {
    return fail(Failure::kMultiVolume, "");
  }
  if (file.readFailed()) {
    return fail(Failure::kReadError, "", file.readError());
  }
  unpacker_ = std::make_unique<Unpacker>(*this, file, name);
  return unpacker_->start();
}

bool ArchiveReader::next(Entry& entry) {
  entry = Entry{};
  if (failure_ != Failure::kNone || !unpacker_ || ended_) {
    return false;
  }
  if (unpacker_->next(entry)) {
    anyEntry_ = true;
    return true;
  }
  ended_ = true;
  // An archive whose signature stands but that gives nothing is no set of
  // images: told as such, not as an archive read to its end.
  if (!anyEntry_) {
    (void)fail(Failure::kEmpty, "");
  }
  return false;
}

bool ArchiveReader::fail(Failure failure, const std::string& entry, int error) {
  if (failure_ == Failure::kNone) {
    failure_ = failure;
    failedEntry_ = entry;
    readError_ = error;
  }
  return false;
}

bool ArchiveReader::withinLimits(int64_t held, int64_t packed, const std::string& entry) {
  if (held > limits_.heldPerEntry) {
    return fail(Failure::kTooLarge, entry);
  }
  // Wider arithmetic: packed * ratio of a large file stays in range.
  const int64_t allowed =
      packed > INT64_MAX / limits_.bombRatio ? INT64_MAX : packed * limits_.bombRatio;
  if (held > limits_.bombFloor && held > allowed) {
    return fail(Failure::kBomb, entry);
  }
  return true;
}

std::string streamEntryName(const std::string& archiveName) {
  const size_t slash = archiveName.find_last_of("/\\");
  std::string base = slash == std::string::npos ? archiveName : archiveName.substr(slash + 1);
  for (const char* suffix : {".gz", ".GZ", ".xz", ".XZ", ".bz2", ".BZ2"}) {
    const std::string end = suffix;
    if (base.size() > end.size() && base.compare(base.size() - end.size(), end.size(), end) == 0) {
      return base.substr(0, base.size() - end.size());
    }
  }
  return base;
}

}  // namespace d88arc
