// KryoFlux streams: the blocks of each track file, read into the flux of
// the revolutions between its index pulses, then decoded as any flux track
// is (flux_track.h).
#include "formats/kryoflux.h"

#include <algorithm>
#include <cstring>

#include "d88/d88_format.h"
#include "d88/image_file.h"
#include "d88/le_fields.h"
#include "formats/flux_track.h"
#include "formats/format_layouts.h"
#include "formats/mfm.h"
#include "formats/pll.h"

namespace d88fmt {

namespace {

// Block kinds by their first byte; a first byte past kOob is a Flux1.
constexpr uint8_t kFlux2Last = 0x07;
constexpr uint8_t kNop1 = 0x08;
constexpr uint8_t kNop2 = 0x09;
constexpr uint8_t kNop3 = 0x0A;
constexpr uint8_t kOvl16 = 0x0B;
constexpr uint8_t kFlux3 = 0x0C;
constexpr uint32_t kOverflow = 65536;  // what an Ovl16 adds

constexpr size_t kOobTypeOffset = 1;
constexpr size_t kOobSizeOffset = 2;
constexpr uint8_t kOobStreamInfo = 0x01;
constexpr uint8_t kOobIndex = 0x02;
constexpr uint8_t kOobStreamEnd = 0x03;
constexpr uint8_t kOobInfo = 0x04;
constexpr uint8_t kOobEndOfFile = 0x0D;
// Stream info and stream end: a stream position, then the transfer time
// or the result code. Index: the position, the sample ticks from the start
// of that interval to the pulse, and the index clock's counter.
constexpr size_t kPositionOffset = 0;
constexpr size_t kStreamInfoSize = 8;
constexpr size_t kResultOffset = 4;
constexpr size_t kStreamEndSize = 8;
constexpr size_t kIndexCounterOffset = 8;
constexpr size_t kIndexSize = 12;

// 18.432 MHz x 73 / 14 / 2, and an eighth of it.
constexpr double kDefaultSampleHz = 18432000.0 * 73.0 / 14.0 / 2.0;
constexpr double kIndexClockDivisor = 8.0;
// Clocks a sampler of flux can have: anything else in an info block is a
// damaged field, not a clock.
constexpr double kLowestClockHz = 1e3;
constexpr double kHighestClockHz = 1e10;

// A track file holds a few revolutions of flux (about 80 KB for two at 250
// kbit/s, a few MB for many of a high-density disk); far more than any is
// refused before it is read into memory, where it takes nine times its
// size with its intervals and their positions.
constexpr int64_t kMaxTrackFileSize = int64_t{16} * 1024 * 1024;
// The stored cylinders a dump may name: two digits.
constexpr int kCylinderDigits = 2;

// What a track file's stream gives: kOk and its flux, a loss (the stream
// cut short by the end of the file, or a block that does not hold, and
// where), or a read error.
struct StreamVerdict {
  DecodeResult result = DecodeResult::kOk;
  bool lost = false;
  TrackLoss why = TrackLoss::kCutShort;
  int64_t at = 0;  // the file's size when cut short; else the block's offset
};

struct IndexPulse {
  uint64_t position;  // stream position of the interval it came in
  uint32_t counter;   // the index clock's count
};

// "key=" at the start of the text or after ", ", and the number after it.
bool clockIn(const std::string& text, const char* key, double& hz) {
  const std::string wanted = key;
  size_t at = 0;
  while ((at = text.find(wanted, at)) != std::string::npos) {
    if (at == 0 || (at >= 2 && text.compare(at - 2, 2, ", ") == 0)) {
      break;
    }
    at += wanted.size();
  }
  if (at == std::string::npos) {
    return true;  // not given: the default holds
  }
  // Digits and a decimal fraction, read without the locale.
  double value = 0.0;
  double scale = 0.0;
  size_t digits = 0;
  for (size_t i = at + wanted.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && scale == 0.0) {
      scale = 1.0;
    } else if (c >= '0' && c <= '9') {
      if (scale == 0.0) {
        value = value * 10.0 + (c - '0');
      } else {
        scale /= 10.0;
        value += (c - '0') * scale;
      }
      ++digits;
    } else {
      break;
    }
  }
  if (digits == 0 || value < kLowestClockHz || value > kHighestClockHz) {
    return false;
  }
  hz = value;
  return true;
}

// The flux of one track file: every interval with the stream position it
// began at, the index pulses and the clocks.
class StreamParser {
 public:
  StreamVerdict parse(const uint8_t* bytes, size_t size) {
    intervals_.clear();
    positions_.clear();
    // At most an interval a byte: room made once, kept for the next file.
    intervals_.reserve(size);
    positions_.reserve(size);
    indexes_.clear();
    sampleHz_ = kDefaultSampleHz;
    indexHz_ = 0.0;
    position_ = 0;
    carry_ = 0;
    pending_ = false;
    ended_ = false;
    size_t at = 0;
    bool endOfFile = false;
    while (at < size && !endOfFile) {
      // Each block takes at least a byte: the loop ends within the size.
      const size_t blockStart = at;
      const Block block = bytes[at] == kKryoFluxOob
                              ? outOfBandBlock(bytes + at, size - at, at, endOfFile)
                              : fluxBlock(bytes + at, size - at, at);
      if (block == Block::kCut) {
        return lost(TrackLoss::kCutShort, static_cast<int64_t>(size));
      }
      if (block == Block::kBroken) {
        return lost(TrackLoss::kBroken, static_cast<int64_t>(blockStart));
      }
    }
    // A stream that never says it ended was cut short, unless the file's
    // own end block says the file is whole; an index can name no interval
    // past the end.
    if (!ended_) {
      return endOfFile ? lost(TrackLoss::kBroken, static_cast<int64_t>(at))
                       : lost(TrackLoss::kCutShort, static_cast<int64_t>(size));
    }
    if (!indexes_.empty() && indexes_.back().position > position_) {
      return lost(TrackLoss::kBroken, static_cast<int64_t>(lastIndexAt_));
    }
    return StreamVerdict{};
  }

  const std::vector<uint32_t>& intervals() const { return intervals_; }
  const std::vector<uint32_t>& positions() const { return positions_; }
  const std::vector<IndexPulse>& indexes() const { return indexes_; }
  double sampleHz() const { return sampleHz_; }
  double indexHz() const { return indexHz_ > 0.0 ? indexHz_ : sampleHz_ / kIndexClockDivisor; }

 private:
  // What one block was: read, cut by the end of the file, or not holding.
  enum class Block { kRead, kCut, kBroken };

  static StreamVerdict lost(TrackLoss why, int64_t at) {
    StreamVerdict verdict;
    verdict.lost = true;
    verdict.why = why;
    verdict.at = at;
    return verdict;
  }

  // A Flux, Nop or Ovl16 block at `block`, with `left` bytes from it.
  Block fluxBlock(const uint8_t* block, size_t left, size_t& at) {
    const uint8_t kind = block[0];
    const size_t length = kind <= kFlux2Last || kind == kNop2 ? 2
                          : kind == kNop3 || kind == kFlux3   ? 3
                                                              : 1;
    if (length > left) {
      return Block::kCut;
    }
    at += length;
    if (!pending_) {
      intervalStart_ = position_;
    }
    position_ += length;
    if (kind == kNop1 || kind == kNop2 || kind == kNop3) {
      return Block::kRead;
    }
    if (kind == kOvl16) {
      carry_ += kOverflow;
      pending_ = true;
      return Block::kRead;
    }
    const uint32_t value = kind <= kFlux2Last ? static_cast<uint32_t>(kind) << 8 | block[1]
                           : kind == kFlux3   ? static_cast<uint32_t>(block[1]) << 8 | block[2]
                                              : kind;
    const uint64_t ticks = carry_ + value;
    carry_ = 0;
    pending_ = false;
    if (ticks > 0) {
      intervals_.push_back(ticks < FluxPll::kMaxInterval ? static_cast<uint32_t>(ticks)
                                                         : FluxPll::kMaxInterval);
      positions_.push_back(static_cast<uint32_t>(intervalStart_));
    }
    return Block::kRead;
  }

  // An out-of-band block at `block`, with `left` bytes from it.
  Block outOfBandBlock(const uint8_t* block, size_t left, size_t& at, bool& endOfFile) {
    if (left < kKryoFluxOobHeaderSize) {
      return Block::kCut;
    }
    const uint8_t type = block[kOobTypeOffset];
    if (type == kOobEndOfFile) {
      endOfFile = true;  // its size field is no length: nothing follows
      return Block::kRead;
    }
    const size_t length = d88::readLe16(block + kOobSizeOffset);
    if (length > left - kKryoFluxOobHeaderSize) {
      return Block::kCut;
    }
    const size_t blockAt = at;
    at += kKryoFluxOobHeaderSize + length;
    if (type == kOobIndex) {
      lastIndexAt_ = blockAt;
    }
    return outOfBand(type, block + kKryoFluxOobHeaderSize, length) ? Block::kRead : Block::kBroken;
  }

  // Whether the payload of an out-of-band block holds.
  bool outOfBand(uint8_t type, const uint8_t* payload, size_t length) {
    const uint64_t position = position_;
    switch (type) {
      case kOobStreamInfo:
        // Bytes the sampler sent that the file lacks show as a position
        // other than the count.
        return length >= kStreamInfoSize && d88::readLe32(payload + kPositionOffset) == position;
      case kOobIndex: {
        if (length < kIndexSize) {
          return false;
        }
        const IndexPulse pulse{d88::readLe32(payload + kPositionOffset),
                               d88::readLe32(payload + kIndexCounterOffset)};
        if (!indexes_.empty() && pulse.position < indexes_.back().position) {
          return false;
        }
        indexes_.push_back(pulse);
        return true;
      }
      case kOobStreamEnd:
        if (length < kStreamEndSize || d88::readLe32(payload + kPositionOffset) != position ||
            d88::readLe32(payload + kResultOffset) != 0) {
          return false;
        }
        ended_ = true;
        return true;
      case kOobInfo: {
        const std::string text(reinterpret_cast<const char*>(payload),
                               strnlen(reinterpret_cast<const char*>(payload), length));
        return clockIn(text, "sck=", sampleHz_) && clockIn(text, "ick=", indexHz_);
      }
      default:
        return true;  // a block of a kind this reader needs not
    }
  }

  std::vector<uint32_t> intervals_;
  std::vector<uint32_t> positions_;  // below kMaxTrackFileSize
  std::vector<IndexPulse> indexes_;
  double sampleHz_ = kDefaultSampleHz;
  double indexHz_ = 0.0;
  uint64_t position_ = 0;  // bytes of every block but the out-of-band ones
  uint64_t carry_ = 0;     // what Ovl16 blocks add to the next interval
  uint64_t intervalStart_ = 0;
  bool pending_ = false;    // an Ovl16 waits for its interval
  bool ended_ = false;      // the stream end block was read
  size_t lastIndexAt_ = 0;  // where the last index block stands
};

struct NamedTrack {
  const KryoFluxTrackFile* file;
  KryoFluxTrackName name;
};

class KryoFluxDecoder {
 public:
  explicit KryoFluxDecoder(DecodedDisk& disk) : disk_(disk) {}

  int64_t bytesRead() const { return bytesRead_; }

  DecodeResult decode(const std::vector<KryoFluxTrackFile>& files) {
    disk_ = DecodedDisk{};
    disk_.kind = ImageKind::kKryoFlux;
    disk_.losses.inTrackFiles = true;
    std::vector<NamedTrack> tracks;
    if (!nameTracks(files, tracks)) {
      return DecodeResult::kBroken;
    }
    // A track file whose stream does not hold is that track lost, named
    // in the losses; the others are read. A dump of no whole track file
    // gives nothing.
    for (const NamedTrack& track : tracks) {
      const DecodeResult result = decodeFile(track);
      if (result != DecodeResult::kOk) {
        return result;
      }
    }
    if (wholeFiles_ == 0) {
      return DecodeResult::kBroken;
    }
    dropEmptyTrailingTracks(disk_);
    // Tracks may have been read in different numbers of revolutions: the
    // most is what no sector's count of reads exceeds.
    disk_.revolutions = mostRevolutions_;
    if (timedRevolutions_ > 0) {
      disk_.rotationMs = rotationMsSum_ / timedRevolutions_;
    }
    const double cellNs = flux_.meanCellNs();
    if (cellNs > 0.0) {
      disk_.kbitPerSecond = 1e6 / (2.0 * cellNs);  // two cells a data bit
    }
    return DecodeResult::kOk;
  }

 private:
  // Each file's track, one dump's, each track once; the cylinders halved
  // when only even ones stand (a 40-track disk read in an 80-track drive).
  bool nameTracks(const std::vector<KryoFluxTrackFile>& files, std::vector<NamedTrack>& tracks) {
    bool oddCylinder = false;
    for (const KryoFluxTrackFile& file : files) {
      NamedTrack track{&file, {}};
      if (!parseKryoFluxTrackName(file.name, track.name) ||
          (!tracks.empty() && track.name.dump != tracks.front().name.dump)) {
        return false;
      }
      oddCylinder = oddCylinder || track.name.cylinder % 2 != 0;
      tracks.push_back(track);
    }
    if (tracks.empty()) {
      return false;
    }
    for (NamedTrack& track : tracks) {
      if (!oddCylinder) {
        track.name.cylinder /= 2;
      }
    }
    std::sort(tracks.begin(), tracks.end(),
              [](const NamedTrack& a, const NamedTrack& b) { return indexOf(a) < indexOf(b); });
    for (size_t i = 1; i < tracks.size(); ++i) {
      if (indexOf(tracks[i]) == indexOf(tracks[i - 1])) {
        return false;
      }
    }
    return true;
  }

  static int indexOf(const NamedTrack& track) { return 2 * track.name.cylinder + track.name.head; }

  // A file larger than any track's is not read into memory: it holds no
  // stream past kMaxTrackFileSize.
  static StreamVerdict tooLarge() {
    StreamVerdict verdict;
    verdict.lost = true;
    verdict.why = TrackLoss::kBroken;
    verdict.at = kMaxTrackFileSize;
    return verdict;
  }

  StreamVerdict readFile(const KryoFluxTrackFile& track) {
    if (track.path.empty()) {
      if (track.size > static_cast<size_t>(kMaxTrackFileSize)) {
        return tooLarge();
      }
      bytesRead_ += static_cast<int64_t>(track.size);
      return parser_.parse(track.bytes, track.size);
    }
    StreamVerdict failed;
    if (!file_.open(track.path.c_str())) {
      failed.result = DecodeResult::kReadError;
      return failed;
    }
    const int64_t size = file_.size();
    if (size < 0 || size > kMaxTrackFileSize) {
      failed = size < 0 ? failed : tooLarge();
      failed.result = size < 0 ? failureOf(file_) : DecodeResult::kOk;
      file_.close();
      return failed;
    }
    bytes_.resize(static_cast<size_t>(size));
    const bool read = bytes_.empty() || file_.readExactAt(0, bytes_.data(), bytes_.size());
    failed.result = failureOf(file_);
    file_.close();
    if (!read) {
      return failed;
    }
    bytesRead_ += size;
    return parser_.parse(bytes_.data(), bytes_.size());
  }

  DecodeResult decodeFile(const NamedTrack& track) {
    const StreamVerdict verdict = readFile(*track.file);
    if (verdict.result != DecodeResult::kOk) {
      return verdict.result;
    }
    const int index = indexOf(track);
    if (verdict.lost) {
      addMissingTrack(disk_, index, verdict.why, verdict.at);
      return DecodeResult::kOk;
    }
    ++wholeFiles_;
    if (index >= d88::kTrackCount) {
      return DecodeResult::kOk;  // beyond what a D88 disk holds
    }
    const double revolutionMs = takeRevolutions();
    FluxTrackInput input;
    input.revolutions = revolutions_.data();
    input.revolutionCount = revolutions_.size();
    input.tickNs = 1e9 / parser_.sampleHz();
    input.fastDrive = revolutionMs > 0.0 && fastDriveRevolution(revolutionMs);
    input.track = static_cast<size_t>(index);
    flux_.decode(input, disk_);
    mostRevolutions_ = std::max(mostRevolutions_, static_cast<int32_t>(revolutions_.size()));
    return DecodeResult::kOk;
  }

  // The flux from each index pulse to the next as a revolution; with fewer
  // than two pulses, all of it as one. The mean time of those between two
  // pulses, 0 when none.
  double takeRevolutions() {
    const std::vector<uint32_t>& intervals = parser_.intervals();
    const std::vector<uint32_t>& positions = parser_.positions();
    const std::vector<IndexPulse>& indexes = parser_.indexes();
    revolutions_.clear();
    const auto firstAt = [&](uint64_t position) {
      return static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), position) -
                                 positions.begin());
    };
    if (indexes.size() < 2) {
      revolutions_.push_back(FluxRevolution{intervals.data(), intervals.size()});
      return 0.0;
    }
    double ms = 0.0;
    for (size_t i = 0; i + 1 < indexes.size(); ++i) {
      const size_t first = firstAt(indexes[i].position);
      const size_t end = firstAt(indexes[i + 1].position);
      revolutions_.push_back(FluxRevolution{intervals.data() + first, end - first});
      // The counter wraps: its difference modulo 2^32 is the time.
      const uint32_t counts = indexes[i + 1].counter - indexes[i].counter;
      ms += counts * 1000.0 / parser_.indexHz();
    }
    const double mean = ms / static_cast<double>(indexes.size() - 1);
    rotationMsSum_ += ms;
    timedRevolutions_ += static_cast<int32_t>(indexes.size() - 1);
    return mean;
  }

  DecodedDisk& disk_;
  d88::ImageFile file_;
  std::vector<uint8_t> bytes_;
  StreamParser parser_;
  FluxTrackDecoder flux_;
  std::vector<FluxRevolution> revolutions_;
  int64_t bytesRead_ = 0;
  int32_t wholeFiles_ = 0;
  int32_t mostRevolutions_ = 0;
  int32_t timedRevolutions_ = 0;
  double rotationMsSum_ = 0.0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parseKryoFluxTrackName(const std::string& name, KryoFluxTrackName& out) {
  // NAME, two digits of cylinder, '.', the head, ".raw".
  const size_t suffix = kKryoFluxTrackSuffixSize;
  const size_t tail = kCylinderDigits + 2 + suffix;
  if (name.size() < tail) {
    return false;
  }
  const size_t at = name.size() - tail;
  for (size_t i = 0; i < suffix; ++i) {
    const char c = name[name.size() - suffix + i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kKryoFluxTrackSuffix[i]) {
      return false;
    }
  }
  const char head = name[at + kCylinderDigits + 1];
  if (!isDigit(name[at]) || !isDigit(name[at + 1]) || name[at + kCylinderDigits] != '.' ||
      (head != '0' && head != '1')) {
    return false;
  }
  out.dump = name.substr(0, at);
  out.cylinder = (name[at] - '0') * 10 + (name[at + 1] - '0');
  out.head = head - '0';
  return true;
}

DecodeResult decodeKryoFlux(const std::vector<KryoFluxTrackFile>& files, DecodedDisk& disk,
                            int64_t* bytesRead) {
  KryoFluxDecoder decoder(disk);
  const DecodeResult result = decoder.decode(files);
  if (bytesRead != nullptr) {
    *bytesRead += decoder.bytesRead();
  }
  return result;
}

}  // namespace d88fmt
