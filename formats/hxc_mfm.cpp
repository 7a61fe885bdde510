// HxC MFM bitstream files: the bit cells of each track, one revolution
// each, under a header and a list of tracks. The cells are read as HFE's
// are (mfm.h), but stored first cell in the most significant bit, as a
// CellTrack takes them.
#include <cstring>
#include <vector>

#include "d88/le_fields.h"
#include "formats/decoders.h"
#include "formats/format_layouts.h"
#include "formats/mfm.h"

namespace d88fmt {

namespace {

constexpr int kMaxSides = 2;
constexpr int kCellsPerByte = 8;
// Far more than a track holds (12,500 bytes at 250 kbit/s and 300 rpm):
// a larger size names no track, and is not read into memory.
constexpr int64_t kMaxTrackBytes = int64_t{1} << 20;

class HxcMfmDecoder {
 public:
  HxcMfmDecoder(d88::ImageFile& file, DecodedDisk& disk) : file_(file), disk_(disk) {}

  DecodeResult decode() {
    disk_ = DecodedDisk{};
    disk_.kind = ImageKind::kHxcMfm;
    size_ = file_.size();
    if (size_ < 0) {
      return failureOf(file_);
    }
    uint8_t header[kHxcMfmHeaderSize];
    if (!file_.readExactAt(0, header, sizeof header)) {
      return failureOf(file_);
    }
    const uint32_t tracks = d88::readLe16(header + kHxcMfmTrackCountOffset);
    const int sides = header[kHxcMfmSideCountOffset];
    bitRate_ = d88::readLe16(header + kHxcMfmBitRateOffset);
    const int64_t list = d88::readLe32(header + kHxcMfmTrackListOffset);
    const int64_t entries = int64_t{tracks} * sides;
    if (std::memcmp(header, kHxcMfmSignature, kHxcMfmSignatureSize) != 0 || tracks == 0 ||
        sides < 1 || sides > kMaxSides ||
        list + entries * static_cast<int64_t>(kHxcMfmEntrySize) > size_) {
      return DecodeResult::kBroken;
    }
    std::vector<uint8_t> table(static_cast<size_t>(entries) * kHxcMfmEntrySize);
    if (!file_.readExactAt(list, table.data(), table.size())) {
      return failureOf(file_);
    }
    for (int64_t i = 0; i < entries; ++i) {
      const DecodeResult result =
          decodeTrack(table.data() + static_cast<size_t>(i) * kHxcMfmEntrySize, sides);
      if (result != DecodeResult::kOk) {
        return result;
      }
    }
    dropEmptyTrailingTracks(disk_);
    disk_.revolutions = 1;
    if (tracksRead_ > 0 && bitRate_ > 0) {
      // Two cells a data bit.
      const double seconds = cellsRead_ / (2000.0 * bitRate_);
      disk_.rotationMs = seconds * 1000.0 / tracksRead_;
      disk_.kbitPerSecond = bitRate_;
    }
    return DecodeResult::kOk;
  }

 private:
  DecodeResult decodeTrack(const uint8_t* entry, int sides) {
    const int64_t cylinder = d88::readLe16(entry);
    const int side = entry[kHxcMfmEntrySideOffset];
    const int64_t bytes = d88::readLe32(entry + kHxcMfmEntrySizeOffset);
    const int64_t offset = d88::readLe32(entry + kHxcMfmEntryOffsetOffset);
    // Tracks read over the whole file stay within its size, so that
    // entries naming the same bytes cannot make the cost grow.
    cellBytes_ += bytes;
    if (side >= sides || bytes > kMaxTrackBytes || offset + bytes > size_ || cellBytes_ > size_) {
      return DecodeResult::kBroken;
    }
    const int64_t track = 2 * cylinder + side;
    if (bytes == 0 || track >= d88::kTrackCount) {
      return DecodeResult::kOk;
    }
    raw_.resize(static_cast<size_t>(bytes));
    if (!file_.readExactAt(offset, raw_.data(), raw_.size())) {
      return failureOf(file_);
    }
    cells_.clear();
    cells_.startRevolution();
    for (const uint8_t cells : raw_) {
      cells_.appendCells(cells, kCellsPerByte);
    }
    cells_.finish(true);
    cellsRead_ += static_cast<double>(cells_.cellCount());
    ++tracksRead_;
    addTrack(cells_, static_cast<size_t>(track), reads_, disk_);
    return DecodeResult::kOk;
  }

  d88::ImageFile& file_;
  DecodedDisk& disk_;
  int64_t size_ = 0;
  int64_t cellBytes_ = 0;
  uint16_t bitRate_ = 0;
  double cellsRead_ = 0.0;
  int tracksRead_ = 0;
  CellTrack cells_;
  TrackReads reads_;
  std::vector<uint8_t> raw_;
};

}  // namespace

DecodeResult decodeHxcMfm(d88::ImageFile& file, DecodedDisk& disk) {
  HxcMfmDecoder decoder(file, disk);
  return decoder.decode();
}

}  // namespace d88fmt
