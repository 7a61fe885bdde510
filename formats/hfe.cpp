// HFE: the bit cells of each track as a drive emulator replays them, one
// revolution a track, in 512-byte blocks that carry the two sides 256
// bytes each. Version 3 adds opcodes to the cell stream.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "formats/decoders.h"
#include "formats/format_layouts.h"
#include "formats/mfm.h"

namespace d88fmt {

namespace {

// The layout recognition knows (format_layouts.h), and the fields only
// decoding reads.
constexpr size_t kSignatureSize = 8;
constexpr int kBitRateOffset = 0x0C;  // kbit/s; cells run at twice the rate
constexpr int64_t kBlockSize = kHfeBlockSize;
constexpr int64_t kSideChunk = 256;  // bytes of one side in each block
// Block number and length of both sides in bytes, 2 bytes each.
constexpr int kTrackEntrySize = static_cast<int>(kHfeTrackEntrySize);

constexpr uint8_t kOpcodeMask = 0xF0;
constexpr uint8_t kNop = 0xF0;
constexpr uint8_t kIndex = 0xF1;
constexpr uint8_t kBitRate = 0xF2;
constexpr uint8_t kSkipBits = 0xF3;
constexpr uint8_t kWeakByte = 0xF4;
constexpr double kOpcodeClockHz = 36e6;  // F2's byte b: 36 MHz / (2 b) bits a second

uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

constexpr uint8_t reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    out = static_cast<uint8_t>(out << 1 | ((byte >> bit) & 1));
  }
  return out;
}

struct ReverseTable {
  uint8_t bytes[256];
  constexpr ReverseTable() : bytes() {
    for (int i = 0; i < 256; ++i) {
      bytes[i] = reversed(static_cast<uint8_t>(i));
    }
  }
};

constexpr ReverseTable kReverse;

constexpr int kMaxCylinders = 255;  // the count is one byte

// The blocks [first, end) that a cylinder's entry names; empty (first ==
// end) for a cylinder of no bytes.
struct BlockSpan {
  int64_t first = 0;
  int64_t end = 0;
};

BlockSpan blocksOf(uint16_t block, uint16_t length) {
  const int64_t sideBytes = length / 2;
  if (sideBytes == 0) {
    return {block, block};
  }
  return {block, block + (sideBytes - 1) / kSideChunk + 1};
}

// The file offset of a cylinder's last byte of data: that of side 1, or of
// side 0 when there is one side.
int64_t lastByteOf(uint16_t block, uint16_t length, int sides) {
  const int64_t start = static_cast<int64_t>(block) * kBlockSize;
  const int64_t sideBytes = length / 2;
  const int64_t lastChunk = (sideBytes - 1) / kSideChunk;
  return start + lastChunk * kBlockSize + (sides - 1) * kSideChunk + (sideBytes - 1) % kSideChunk;
}

// Whether two cylinders that the file holds whole name a block in common.
// Each block of the file is then decoded for one cylinder at most, so that
// the cost of a file is bounded by its size, however its entries point:
// refused as broken, since a drive's tracks never share cells. A cylinder
// that runs past the end of the file is not decoded, only named cut short.
bool cylindersOverlap(const uint8_t* entries, int cylinders, int sides, int64_t size) {
  BlockSpan spans[kMaxCylinders];
  int count = 0;
  for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
    const uint8_t* entry = entries + static_cast<ptrdiff_t>(cylinder) * kTrackEntrySize;
    const BlockSpan span = blocksOf(le16(entry), le16(entry + 2));
    if (span.end > span.first && lastByteOf(le16(entry), le16(entry + 2), sides) < size) {
      spans[count++] = span;
    }
  }
  std::sort(spans, spans + count,
            [](const BlockSpan& a, const BlockSpan& b) { return a.first < b.first; });
  for (int i = 1; i < count; ++i) {
    if (spans[i].first < spans[i - 1].end) {
      return true;
    }
  }
  return false;
}

class HfeDecoder {
 public:
  HfeDecoder(d88::ImageFile& file, DecodedDisk& disk) : file_(file), disk_(disk) {}

  DecodeResult decode() {
    disk_ = DecodedDisk{};
    disk_.kind = ImageKind::kHfe;
    size_ = file_.size();
    if (size_ < 0) {
      return failureOf(file_);
    }
    uint8_t header[kHfeHeaderFieldsSize];
    if (!file_.readExactAt(0, header, sizeof header)) {
      return failureOf(file_);
    }
    if (std::memcmp(header, kHfeV3Signature, kSignatureSize) == 0) {
      disk_.kind = ImageKind::kHfeV3;
      v3_ = true;
    } else if (std::memcmp(header, kHfeV1Signature, kSignatureSize) != 0) {
      return DecodeResult::kBroken;
    }
    const int cylinders = header[kHfeTrackCountOffset];
    sides_ = header[kHfeSideCountOffset];
    bitRate_ = le16(header + kBitRateOffset);
    const int64_t table =
        static_cast<int64_t>(le16(header + kHfeTrackTableBlockOffset)) * kBlockSize;
    if (cylinders == 0 || sides_ < 1 || sides_ > 2 || table < kBlockSize ||
        table + static_cast<int64_t>(cylinders) * kTrackEntrySize > size_) {
      return DecodeResult::kBroken;
    }
    uint8_t entries[kMaxCylinders * kTrackEntrySize];
    if (!file_.readExactAt(table, entries, static_cast<size_t>(cylinders) * kTrackEntrySize)) {
      return failureOf(file_);
    }
    if (cylindersOverlap(entries, cylinders, sides_, size_)) {
      return DecodeResult::kBroken;
    }
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
      const uint8_t* entry = entries + static_cast<ptrdiff_t>(cylinder) * kTrackEntrySize;
      const DecodeResult result = decodeCylinder(cylinder, le16(entry), le16(entry + 2),
                                                 table + int64_t{cylinder} * kTrackEntrySize);
      if (result != DecodeResult::kOk) {
        return result;
      }
    }
    dropEmptyTrailingTracks(disk_);
    disk_.revolutions = 1;
    if (tracksRead_ > 0 && secondsRead_ > 0.0) {
      disk_.rotationMs = secondsRead_ * 1000.0 / tracksRead_;
      disk_.kbitPerSecond = cellsRead_ / secondsRead_ / 2.0 / 1000.0;
    }
    return DecodeResult::kOk;
  }

 private:
  // A cylinder whose data does not hold is left out, and its tracks
  // named: the others are read. A writer gives every cylinder its bytes,
  // so one of no bytes is broken too.
  DecodeResult decodeCylinder(int cylinder, uint16_t block, uint16_t length, int64_t entryAt) {
    const int64_t start = static_cast<int64_t>(block) * kBlockSize;
    const int64_t sideBytes = length / 2;
    if (sideBytes == 0 || start < kBlockSize) {
      return lose(cylinder, TrackLoss::kBroken, entryAt);
    }
    // The last byte of side 1 (or side 0 when there is one side) lies
    // inside the file.
    const int64_t lastByte = lastByteOf(block, length, sides_);
    if (lastByte >= size_) {
      return lose(cylinder, TrackLoss::kCutShort, size_);
    }
    const int64_t span = lastByte + 1 - start;
    raw_.resize(static_cast<size_t>(span));
    if (!file_.readExactAt(start, raw_.data(), raw_.size())) {
      return failureOf(file_);
    }
    for (int side = 0; side < sides_; ++side) {
      const int track = 2 * cylinder + side;
      if (track >= d88::kTrackCount) {
        break;
      }
      cells_.clear();
      cells_.startRevolution();
      seconds_ = 0.0;
      cellSeconds_ = bitRate_ == 0 ? 0.0 : 1.0 / (2000.0 * bitRate_);
      weakState_ = static_cast<uint32_t>(track) * 2654435761U + 1;
      sideCells(side, sideBytes);
      cells_.finish(true);
      cellsRead_ += static_cast<double>(cells_.cellCount());
      secondsRead_ += seconds_;
      ++tracksRead_;
      addTrack(cells_, static_cast<size_t>(track), reads_, disk_);
    }
    return DecodeResult::kOk;
  }

  DecodeResult lose(int cylinder, TrackLoss why, int64_t at) {
    for (int side = 0; side < sides_; ++side) {
      addMissingTrack(disk_, 2 * cylinder + side, why, at);
    }
    return DecodeResult::kOk;
  }

  uint8_t sideByte(int side, int64_t index) const {
    return raw_[static_cast<size_t>(index / kSideChunk * kBlockSize + side * kSideChunk +
                                    index % kSideChunk)];
  }

  void put(uint8_t cells, int count) {
    cells_.appendCells(cells, count);
    seconds_ += cellSeconds_ * count;
  }

  // The side's cells, each byte's first cell in bit 0; version 3 opcodes
  // taken on the way.
  void sideCells(int side, int64_t bytes) {
    for (int64_t i = 0; i < bytes; ++i) {
      const uint8_t cells = kReverse.bytes[sideByte(side, i)];
      if (!v3_ || (cells & kOpcodeMask) != kOpcodeMask) {
        put(cells, 8);
        continue;
      }
      // Operands are stored bit-reversed like every other byte.
      switch (cells) {
        case kBitRate:
          if (i + 1 < bytes) {
            const uint8_t divisor = kReverse.bytes[sideByte(side, ++i)];
            if (divisor != 0) {
              cellSeconds_ = static_cast<double>(divisor) / kOpcodeClockHz;
            }
          }
          break;
        case kSkipBits:
          if (i + 2 < bytes) {
            const int skip = kReverse.bytes[sideByte(side, i + 1)] & 7;
            const uint8_t next = kReverse.bytes[sideByte(side, i + 2)];
            i += 2;
            put(static_cast<uint8_t>(next << skip), 8 - skip);
          }
          break;
        case kWeakByte:
          // Cells that read differently each time: a pseudo-random byte
          // here, which breaks the field it stands in.
          weakState_ = weakState_ * 1664525U + 1013904223U;
          put(static_cast<uint8_t>(weakState_ >> 24), 8);
          break;
        case kNop:
        case kIndex:
        default:
          break;  // no cells: the track starts at the index anyway
      }
    }
  }

  d88::ImageFile& file_;
  DecodedDisk& disk_;
  int64_t size_ = 0;
  bool v3_ = false;
  int sides_ = 0;
  uint16_t bitRate_ = 0;
  double cellSeconds_ = 0.0;
  double seconds_ = 0.0;
  double cellsRead_ = 0.0;
  double secondsRead_ = 0.0;
  int tracksRead_ = 0;
  uint32_t weakState_ = 0;
  CellTrack cells_;
  TrackReads reads_;
  std::vector<uint8_t> raw_;
};

}  // namespace

DecodeResult decodeHfe(d88::ImageFile& file, DecodedDisk& disk) {
  HfeDecoder decoder(file, disk);
  return decoder.decode();
}

}  // namespace d88fmt
