// SCP: the flux transitions of each revolution of each track, as a flux
// reader captured them. Each track's revolutions are read into intervals
// and decoded as any flux track is (flux_track.h).
#include <cstring>
#include <vector>

#include "formats/decoders.h"
#include "formats/flux_track.h"
#include "formats/format_layouts.h"
#include "formats/pll.h"

namespace d88fmt {

namespace {

// The layout recognition knows (format_layouts.h), and the fields only
// decoding reads.
constexpr size_t kSignatureSize = 3;
constexpr int kFlagsOffset = 0x08;
constexpr int kResolutionOffset = 0x0B;

constexpr uint8_t kFlag360Rpm = 0x04;  // read in a drive turning at 360 rpm
constexpr uint8_t kBothHeads = 0;
constexpr uint8_t kSide1Only = 2;

constexpr int kDurationOffset = 0;
constexpr int kCountOffset = 4;
constexpr int kDataOffsetOffset = 8;

// Far more flux than a revolution holds (about 40,000 entries at 250
// kbit/s), and few enough that its bytes fit in memory on a 32-bit host;
// the revolutions of a track are read while their entries together stay
// within it too (255 revolutions of a normal track do), the rest left out.
constexpr uint32_t kMaxRevolutionEntries = uint32_t{1} << 24;

constexpr double kBaseTickNs = 25.0;  // a tick at resolution 0

uint32_t le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

struct Revolution {
  uint32_t duration;  // ticks, index to index
  uint32_t count;     // flux entries
  int64_t position;   // of the entries in the file
};

class ScpDecoder {
 public:
  ScpDecoder(d88::ImageFile& file, DecodedDisk& disk) : file_(file), disk_(disk) {}

  DecodeResult decode() {
    disk_ = DecodedDisk{};
    disk_.kind = ImageKind::kScp;
    size_ = file_.size();
    if (size_ < 0) {
      return failureOf(file_);
    }
    uint8_t header[kScpHeaderSize];
    if (!file_.readExactAt(0, header, sizeof header)) {
      return failureOf(file_);
    }
    if (std::memcmp(header, kScpSignature, kSignatureSize) != 0) {
      return DecodeResult::kBroken;
    }
    const DecodeResult fields = takeHeader(header);
    if (fields != DecodeResult::kOk) {
      return fields;
    }
    for (int entry = first_; entry <= last_; ++entry) {
      const uint32_t offset =
          le32(header + kScpTrackTableOffset + static_cast<ptrdiff_t>(entry) * kScpTrackEntrySize);
      if (offset == 0) {
        continue;
      }
      const int track = heads_ == kBothHeads ? entry : 2 * entry + (heads_ == kSide1Only ? 1 : 0);
      const DecodeResult result = decodeTrack(entry, track, offset);
      if (result != DecodeResult::kOk) {
        return result;
      }
    }
    dropEmptyTrailingTracks(disk_);
    disk_.revolutions = revolutions_;
    if (revolutionsRead_ > 0) {
      disk_.rotationMs = rotationMsSum_ / static_cast<double>(revolutionsRead_);
    }
    const double cellNs = tracks_.meanCellNs();
    if (cellNs > 0.0) {
      // Two cells a data bit.
      disk_.kbitPerSecond = 1e6 / (2.0 * cellNs);
    }
    return DecodeResult::kOk;
  }

 private:
  DecodeResult takeHeader(const uint8_t* header) {
    revolutions_ = header[kScpRevolutionsOffset];
    first_ = header[kScpFirstTrackOffset];
    last_ = header[kScpLastTrackOffset];
    flags_ = header[kFlagsOffset];
    heads_ = header[kScpHeadsOffset];
    const uint8_t width = header[kScpFluxWidthOffset];
    entryBytes_ = width == 0 ? 2 : width / 8;
    tickNs_ = kBaseTickNs * (header[kResolutionOffset] + 1);
    const bool widthKnown = width == 0 || width == 8 || width == 16 || width == 32;
    if (revolutions_ == 0 || first_ > last_ || last_ >= kScpTrackCount || !widthKnown ||
        heads_ > kScpHeadsMax) {
      return DecodeResult::kBroken;
    }
    return DecodeResult::kOk;
  }

  DecodeResult decodeTrack(int entry, int track, uint32_t offset) {
    // A track that does not hold is left out, and named: the others are
    // read.
    const int64_t headerBytes =
        static_cast<int64_t>(kScpTrackHeaderFixed) + revolutions_ * kScpRevolutionEntrySize;
    if (static_cast<int64_t>(offset) + headerBytes > size_) {
      return lose(track, TrackLoss::kCutShort, size_);
    }
    uint8_t header[kScpTrackHeaderFixed + 255 * kScpRevolutionEntrySize];
    if (!file_.readExactAt(offset, header, static_cast<size_t>(headerBytes))) {
      return failureOf(file_);
    }
    if (offset < kScpHeaderSize ||
        std::memcmp(header, kScpTrackSignature, kScpTrackNumberOffset) != 0 ||
        header[kScpTrackNumberOffset] != entry) {
      return lose(track, TrackLoss::kBroken, offset);
    }
    revolutionList_.clear();
    double durationMs = 0.0;
    int64_t trackBytes = 0;
    for (int i = 0; i < revolutions_; ++i) {
      const uint8_t* at =
          header + kScpTrackHeaderFixed + static_cast<ptrdiff_t>(i) * kScpRevolutionEntrySize;
      const Revolution revolution{le32(at + kDurationOffset), le32(at + kCountOffset),
                                  static_cast<int64_t>(offset) + le32(at + kDataOffsetOffset)};
      const int64_t bytes = static_cast<int64_t>(revolution.count) * entryBytes_;
      if (revolution.count > kMaxRevolutionEntries) {
        return lose(track, TrackLoss::kBroken, offset);
      }
      if (revolution.position + bytes > size_) {
        return lose(track, TrackLoss::kCutShort, size_);
      }
      trackBytes += bytes;
      revolutionList_.push_back(revolution);
      durationMs += static_cast<double>(revolution.duration) * tickNs_ / 1e6;
    }
    // Flux read over the whole file stays within its size: entries that
    // many revolutions claim at once cannot make the cost grow.
    fluxBytes_ += trackBytes;
    if (fluxBytes_ > size_) {
      return lose(track, TrackLoss::kBroken, offset);
    }
    if (track >= d88::kTrackCount) {
      return DecodeResult::kOk;  // beyond what a D88 disk holds
    }
    const double meanMs = durationMs / revolutions_;
    // A revolution's length names such a drive when the flags do not.
    const bool fastDrive = (flags_ & kFlag360Rpm) != 0 || fastDriveRevolution(meanMs);
    intervals_.clear();
    spans_.clear();
    uint64_t entries = 0;
    for (const Revolution& revolution : revolutionList_) {
      entries += revolution.count;
      if (entries > kMaxRevolutionEntries) {
        break;
      }
      const DecodeResult result = readRevolution(revolution);
      if (result != DecodeResult::kOk) {
        return result;
      }
    }
    // Pointers taken once every revolution is read: the vector no longer grows.
    fluxRevolutions_.clear();
    for (const Span& span : spans_) {
      fluxRevolutions_.push_back(FluxRevolution{intervals_.data() + span.first, span.count});
    }
    FluxTrackInput input;
    input.revolutions = fluxRevolutions_.data();
    input.revolutionCount = fluxRevolutions_.size();
    input.tickNs = tickNs_;
    input.fastDrive = fastDrive;
    input.track = static_cast<size_t>(track);
    tracks_.decode(input, disk_);
    rotationMsSum_ += durationMs;
    revolutionsRead_ += revolutions_;
    return DecodeResult::kOk;
  }

  DecodeResult lose(int track, TrackLoss why, int64_t at) {
    addMissingTrack(disk_, track, why, at);
    return DecodeResult::kOk;
  }

  // The revolution's entries as intervals in ticks, appended to the
  // track's: an entry of 0 adds the entry's range to the next.
  DecodeResult readRevolution(const Revolution& revolution) {
    const size_t bytes = static_cast<size_t>(revolution.count) * static_cast<size_t>(entryBytes_);
    raw_.resize(bytes);
    if (bytes > 0 && !file_.readExactAt(revolution.position, raw_.data(), bytes)) {
      return failureOf(file_);
    }
    const size_t first = intervals_.size();
    intervals_.resize(first + revolution.count);
    uint32_t* out = intervals_.data() + first;
    size_t taken = 0;
    const uint64_t range = uint64_t{1} << (8 * entryBytes_);
    uint64_t carry = 0;
    const uint8_t* at = raw_.data();
    for (uint32_t i = 0; i < revolution.count; ++i, at += entryBytes_) {
      uint64_t value = at[0];
      if (entryBytes_ == 2) {
        value = value << 8 | at[1];
      } else if (entryBytes_ == 4) {
        value = value << 24 | static_cast<uint64_t>(at[1]) << 16 |
                static_cast<uint64_t>(at[2]) << 8 | at[3];
      }
      if (value == 0) {
        carry += range;
        continue;
      }
      const uint64_t ticks = carry + value;
      carry = 0;
      out[taken++] =
          ticks < FluxPll::kMaxInterval ? static_cast<uint32_t>(ticks) : FluxPll::kMaxInterval;
    }
    intervals_.resize(first + taken);
    spans_.push_back(Span{first, taken});
    return DecodeResult::kOk;
  }

  d88::ImageFile& file_;
  DecodedDisk& disk_;
  int64_t size_ = 0;
  int revolutions_ = 0;
  int first_ = 0;
  int last_ = 0;
  uint8_t flags_ = 0;
  uint8_t heads_ = 0;
  int entryBytes_ = 2;
  double tickNs_ = kBaseTickNs;
  int64_t fluxBytes_ = 0;
  double rotationMsSum_ = 0.0;
  int32_t revolutionsRead_ = 0;
  FluxTrackDecoder tracks_;
  std::vector<Revolution> revolutionList_;
  std::vector<uint8_t> raw_;
  // Every revolution of the track: where each begins in intervals_.
  struct Span {
    size_t first;
    size_t count;
  };
  std::vector<uint32_t> intervals_;
  std::vector<Span> spans_;
  std::vector<FluxRevolution> fluxRevolutions_;
};

}  // namespace

DecodeResult decodeScp(d88::ImageFile& file, DecodedDisk& disk) {
  ScpDecoder decoder(file, disk);
  return decoder.decode();
}

}  // namespace d88fmt
