// HxC MFM bitstream files: the bit cells of each track, one revolution
// each, under a header and a list of tracks. The cells are read as HFE's
// are (mfm.h), but stored first cell in the most significant bit, as a
// CellTrack takes them. A track whose cells run past the end of the file
// is lost, cut short, and one whose entry does not hold, broken: both are
// named in the disk's losses, as are list entries the file does not hold.
#include <algorithm>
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
        sides < 1 || sides > kMaxSides) {
      return DecodeResult::kBroken;
    }
    // The entries the file holds whole are read; the first one cut by its
    // end, and those after it, are records not read.
    const int64_t entrySize = static_cast<int64_t>(kHxcMfmEntrySize);
    const int64_t held = list >= size_ ? 0 : std::min(entries, (size_ - list) / entrySize);
    if (held < entries) {
      disk_.losses.unreadFrom = list + held * entrySize;
      disk_.losses.unreadWhy = TrackLoss::kCutShort;
    }
    std::vector<uint8_t> table(static_cast<size_t>(held) * kHxcMfmEntrySize);
    if (!table.empty() && !file_.readExactAt(list, table.data(), table.size())) {
      return failureOf(file_);
    }
    for (int64_t i = 0; i < held; ++i) {
      const DecodeResult result = decodeTrack(
          table.data() + static_cast<size_t>(i) * kHxcMfmEntrySize, sides, list + i * entrySize);
      if (result != DecodeResult::kOk) {
        return result;
      }
      if (disk_.losses.unreadFrom >= 0 && disk_.losses.unreadWhy == TrackLoss::kBroken) {
        break;
      }
    }
    keepLossesOfEmptyTracks();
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
  // The track of the entry at `entryAt`: read when its cells are whole,
  // lost when they run past the end of the file or the entry does not
  // hold. An entry of a side past the count names no track: the list from
  // there on is not read.
  DecodeResult decodeTrack(const uint8_t* entry, int sides, int64_t entryAt) {
    const int64_t cylinder = d88::readLe16(entry);
    const int side = entry[kHxcMfmEntrySideOffset];
    const int64_t bytes = d88::readLe32(entry + kHxcMfmEntrySizeOffset);
    const int64_t offset = d88::readLe32(entry + kHxcMfmEntryOffsetOffset);
    if (side >= sides) {
      disk_.losses.unreadFrom = entryAt;
      disk_.losses.unreadWhy = TrackLoss::kBroken;
      return DecodeResult::kOk;
    }
    const int64_t track = 2 * cylinder + side;
    if (bytes > kMaxTrackBytes) {
      return lose(track, TrackLoss::kBroken, entryAt);
    }
    if (offset + bytes > size_) {
      return lose(track, TrackLoss::kCutShort, size_);
    }
    // Tracks read over the whole file stay within its size, so that
    // entries naming the same bytes cannot make the cost grow.
    cellBytes_ += bytes;
    if (cellBytes_ > size_) {
      return lose(track, TrackLoss::kBroken, entryAt);
    }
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

  DecodeResult lose(int64_t track, TrackLoss why, int64_t at) {
    if (track < d88::kTrackCount) {
      addMissingTrack(disk_, static_cast<int32_t>(track), why, at);
    }
    return DecodeResult::kOk;
  }

  // Two entries may name one track: where one of them is whole, the
  // track is read, not lost.
  void keepLossesOfEmptyTracks() {
    std::vector<MissingTrack>& missing = disk_.losses.tracks;
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [this](const MissingTrack& lost) {
                                   const size_t at = static_cast<size_t>(lost.track);
                                   return at < disk_.tracks.size() &&
                                          !disk_.tracks[at].sectors.empty();
                                 }),
                  missing.end());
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
