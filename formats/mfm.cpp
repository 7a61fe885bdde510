/*
 * Packs the bit cells of a track into bytes, finds the sync marks among them and turns the fields
 * behind those marks into one record per sector. A CellTrack is filled first and closed with
 * finish(); addTrack() then has scanTrack() list the reads in a TrackReads and mergeReads() reduce
 * that list to the sectors of a DecodedTrack. The reads keep offsets into one shared byte pool, so
 * the list and the pool must stay together until the merge has copied the bytes out. The CRC table
 * serves both crc16() and the data loop of the scanner.
 */
#include "formats/mfm.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace d88fmt {

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;

// Entry i is the CRC register after the byte i has passed through it from 0, so that a byte costs
// one lookup instead of eight shifts. Bits shifted above bit 15 do not affect the test, and the
// final cast drops them.
constexpr std::array<uint16_t, 256> makeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000U) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1;
    }
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

constexpr uint8_t kSyncByte = 0xA1;
constexpr int kSyncCount = 3;
// Cells of A1 with its missing clock, three times: no data makes them.
constexpr uint32_t kSyncCells = 0x4489;
constexpr uint64_t kSyncTriple = 0x448944894489ULL;
constexpr uint64_t kSyncTripleMask = 0xFFFFFFFFFFFFULL;
constexpr int kSyncTripleCells = 48;
constexpr int kCellsPerByte = 16;

constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kDataMark = 0xFB;
constexpr uint8_t kDeletedDataMark = 0xF8;
constexpr int kIdFieldBytes = 4;  // C, H, R, N
constexpr int kCrcBytes = 2;
// The data mark of a sector stands within this many bytes after the end
// of its ID field (gap 2 is 22 bytes of 4E and 12 of 00 on a normal track).
constexpr int64_t kDataMarkWindowBytes = 60;
constexpr int64_t kDataMarkWindowCells = kDataMarkWindowBytes * kCellsPerByte;

// Every field's CRC covers the three syncs before its mark, so a scan computes this value (0xCDB4)
// once and continues from it. Syncs beyond three do not enter it.
uint16_t crcAfterSync() {
  const uint8_t sync[kSyncCount] = {kSyncByte, kSyncByte, kSyncByte};
  return crc16(sync, sizeof sync);
}

// The data bits of 16 cells: every second cell, from bit 14 down.
uint8_t dataBits(uint32_t cells) {
  // Each step closes the gaps between the kept bits by half. The sync 0x4489 masks to 0x4401, then
  // becomes 0x2201, 0x0A01 and 0xA1.
  uint32_t x = cells & 0x5555U;
  x = (x | (x >> 1)) & 0x3333U;
  x = (x | (x >> 2)) & 0x0F0FU;
  x = (x | (x >> 4)) & 0x00FFU;
  return static_cast<uint8_t>(x);
}

// The cell just after the next three syncs from `from`, whose first sync
// begins before `before`; -1 when there is none.
int64_t findMark(const CellTrack& track, int64_t from, int64_t before) {
  // A triple that begins at before - 1 ends 47 cells later, so the search runs that far past the
  // limit, but not past the stored cells.
  const int64_t last = before + kSyncTripleCells - 1;
  const int64_t end = last < track.storedCells() ? last : track.storedCells();
  const uint8_t* bytes = track.bytes();
  uint64_t shift = 0;
  for (int64_t cell = from; cell < end; ++cell) {
    shift = (shift << 1) | ((bytes[cell >> 3] >> (7 - (cell & 7))) & 1U);
    if ((shift & kSyncTripleMask) == kSyncTriple) {
      return cell + 1;
    }
  }
  return -1;
}

// Walks one track once, front to back, holding at most one ID that waits for its data. An ID
// becomes a read either with its data in readData() or without it in endPending(). An object
// serves one scan, as its revolution cursor does not go back.
class TrackScanner {
 public:
  TrackScanner(const CellTrack& track, TrackReads& out) : track_(track), out_(out) {}

  void scan() {
    const uint16_t syncCrc = crcAfterSync();
    int64_t position = 0;
    for (;;) {
      // Marks are looked for before the end of the track; past it (in the
      // first cells copied after a bit-cell track's end) only the data
      // mark of an ID that stands before it.
      const int64_t dataBefore = pendingEnd_ + kDataMarkWindowCells + 1;
      const int64_t before =
          pending_ && dataBefore > track_.cellCount() ? dataBefore : track_.cellCount();
      int64_t mark = findMark(track_, position, before);
      if (mark < 0) {
        break;
      }
      // Taken before extra syncs are skipped, so distances and revolutions are measured from the
      // first sync of the run.
      const int64_t markStart = mark - kSyncTripleCells;
      // More syncs than three: the mark is the byte after the last.
      while (track_.cells16(mark) == kSyncCells && mark < track_.storedCells()) {
        mark += kCellsPerByte;
      }
      const uint8_t markByte = byteAt(mark);
      const bool isData = markByte == kDataMark || markByte == kDeletedDataMark;
      // Another ID, an unknown mark or a data mark that comes too late closes the waiting ID
      // without data. This must come before the mark is handled, since readId() overwrites read_.
      if (pending_ && (!isData || markStart - pendingEnd_ > kDataMarkWindowCells)) {
        endPending();
      }
      // A mark here lies in the wrapped copy, whose sectors were already read at the start of the
      // track. Taking more than the waiting ID's data would count them twice.
      if (markStart >= track_.cellCount()) {
        if (isData && pending_) {
          readData(mark, markByte == kDeletedDataMark, syncCrc);
        }
        break;
      }
      if (markByte == kIdMark) {
        position = readId(mark, markStart, syncCrc);
      } else if (isData && pending_) {
        position = readData(mark, markByte == kDeletedDataMark, syncCrc);
      } else {
        position = mark + kCellsPerByte;
      }
    }
    if (pending_) {
      endPending();
    }
  }

 private:
  uint8_t byteAt(int64_t cell) const { return dataBits(track_.cells16(cell)); }

  // Moves a cursor forward instead of searching, so calls must come with ascending cells, as the
  // scan makes them. Cells before the second revolution's start, or on a track with no revolutions
  // marked, give 0.
  int32_t revolutionOf(int64_t cell) {
    while (revolution_ + 1 < track_.revolutionCount() &&
           track_.revolutionStart(revolution_ + 1) <= cell) {
      ++revolution_;
    }
    return revolution_;
  }

  // The ID field whose mark is at `mark`; returns where scanning goes on.
  int64_t readId(int64_t mark, int64_t markStart, uint16_t syncCrc) {
    uint8_t field[1 + kIdFieldBytes + kCrcBytes];
    for (size_t i = 0; i < sizeof field; ++i) {
      field[i] = byteAt(mark + static_cast<int64_t>(i) * kCellsPerByte);
    }
    // Running the CRC over the stored CRC as well leaves 0 for an intact field, so no separate
    // comparison is needed.
    const bool crcGood = crc16(field, sizeof field, syncCrc) == 0;
    if (!crcGood || field[4] > kMaxDecodedSizeCode) {
      // Nothing of a bad ID can be trusted, its length neither: only its
      // place is kept.
      if (!crcGood) {
        out_.badIds.push_back(BadIdRead{revolutionOf(markStart), markStart});
      }
      // Goes on just after the mark byte, not after the field, so that a real mark within the
      // supposed field is still found.
      return mark + kCellsPerByte;
    }
    pending_ = true;
    read_ = SectorRead{};
    read_.revolution = revolutionOf(markStart);
    read_.c = field[1];
    read_.h = field[2];
    read_.r = field[3];
    read_.n = field[4];
    pendingEnd_ = mark + static_cast<int64_t>(sizeof field) * kCellsPerByte;
    read_.idCell = markStart;
    read_.idCrc = static_cast<uint16_t>(field[5] << 8 | field[6]);
    read_.endCell = pendingEnd_;
    return pendingEnd_;
  }

  // Reads the field that belongs to the waiting ID, whose size code sets the length; readId() has
  // limited that code to 7. The bytes are kept even when the CRC fails, because a merge may have
  // nothing better.
  int64_t readData(int64_t mark, bool deleted, uint16_t syncCrc) {
    const size_t size = static_cast<size_t>(d88::kBaseSectorSize) << read_.n;
    read_.hasData = true;
    read_.deleted = deleted;
    // An offset and not a pointer, as the pool may move when it grows.
    read_.dataOffset = out_.pool.size();
    read_.dataSize = size;
    const uint8_t markByte = deleted ? kDeletedDataMark : kDataMark;
    uint16_t crc = crc16(&markByte, 1, syncCrc);
    int64_t cell = mark + kCellsPerByte;
    for (size_t i = 0; i < size; ++i, cell += kCellsPerByte) {
      const uint8_t byte = byteAt(cell);
      out_.pool.push_back(byte);
      crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFFU]);
    }
    uint8_t stored[kCrcBytes] = {byteAt(cell), byteAt(cell + kCellsPerByte)};
    read_.dataGood = crc16(stored, sizeof stored, crc) == 0;
    read_.dataCrc = static_cast<uint16_t>(stored[0] << 8 | stored[1]);
    read_.endCell = cell + int64_t{kCrcBytes} * kCellsPerByte;
    out_.reads.push_back(read_);
    pending_ = false;
    // Resuming after the CRC keeps sync patterns inside the data from being taken for marks.
    return cell + int64_t{kCrcBytes} * kCellsPerByte;
  }

  void endPending() {
    out_.reads.push_back(read_);
    pending_ = false;
  }

  const CellTrack& track_;
  TrackReads& out_;
  bool pending_ = false;  // an ID read waits for its data mark
  SectorRead read_;
  int64_t pendingEnd_ = 0;  // the cell after that ID field
  int32_t revolution_ = 0;
};

// What merging knows of one sector.
struct SectorReads {
  size_t first = 0;  // index of each kind of read; kNone when there is none
  size_t firstWithData = 0;
  size_t firstGood = 0;
  int32_t reads = 0;
  int32_t goodReads = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// Builds the record from the best read: the first good one, else the first with data. With
// neither, the record has the ID and the counts but no bytes.
DecodedSector recordOf(const TrackReads& reads, const SectorReads& sector) {
  const SectorRead& id = reads.reads[sector.first];
  DecodedSector out;
  out.c = id.c;
  out.h = id.h;
  out.r = id.r;
  out.n = id.n;
  out.reads = sector.reads;
  out.goodReads = sector.goodReads;
  size_t taken = sector.firstGood != kNone ? sector.firstGood : sector.firstWithData;
  if (taken == kNone) {
    out.status = kStatusNoDataMark;
    out.takenFromRevolution = id.revolution;
    return out;
  }
  const SectorRead& read = reads.reads[taken];
  out.status = read.dataGood ? kStatusGood : kStatusDataCrcError;
  out.deleted = read.deleted;
  out.takenFromRevolution = read.revolution;
  const auto begin = reads.pool.begin() + static_cast<std::ptrdiff_t>(read.dataOffset);
  out.data.assign(begin, begin + static_cast<std::ptrdiff_t>(read.dataSize));
  return out;
}

}  // namespace

// Packs the ID without loss, so different IDs never share a key: C 1, H 0, R 3, N 2 gives
// 0x01000302.
uint32_t idKey(const SectorRead& read) {
  return static_cast<uint32_t>(read.c) << 24 | static_cast<uint32_t>(read.h) << 16 |
         static_cast<uint32_t>(read.r) << 8 | read.n;
}

// Can be fed in pieces by passing the last result back in; a count of 0 returns `crc` unchanged.
uint16_t crc16(const uint8_t* bytes, size_t count, uint16_t crc) {
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFFU]);
  }
  return crc;
}

void CellTrack::clear() {
  used_ = 0;
  pending_ = 0;
  pendingCount_ = 0;
  cells_ = 0;
  markEnd_ = 0;
  revolutionStarts_.clear();
}

void CellTrack::appendCells(uint8_t cells, int count) {
  if (count <= 0) {
    return;
  }
  reserveBytes(kWordBytes);
  // Keeps the top `count` bits: cells 0xB0 with count 3 adds 101. Fewer than 32 cells were
  // waiting, so at most 39 are now, well within the 64 bits.
  pending_ = (pending_ << count) | (static_cast<uint32_t>(cells) >> (8 - count));
  pendingCount_ += count;
  cells_ += count;
  if (pendingCount_ >= kWordBits) {
    flushWord();
  }
}

CellTrack::RunWriter CellTrack::beginRuns(size_t runs) {
  // Makes room for the longest runs at once, as RunWriter does not check: 1,000 runs take 2,000
  // bytes, and the extra word covers cells already pending. The writer points into bytes_, so
  // nothing may be appended to the track, nor a revolution started, before endRuns().
  reserveBytes(runs * kMaxRun / 8 + kWordBytes);
  RunWriter writer;
  writer.out_ = bytes_.data() + used_;
  writer.pending_ = pending_;
  writer.pendingCount_ = pendingCount_;
  writer.cells_ = cells_;
  return writer;
}

void CellTrack::endRuns(const RunWriter& writer) {
  used_ = static_cast<size_t>(writer.out_ - bytes_.data());
  pending_ = writer.pending_;
  pendingCount_ = writer.pendingCount_;
  cells_ = writer.cells_;
}

// Needs at least 32 pending cells and four reserved bytes. Older bits left above the word are cut
// off by the casts.
void CellTrack::flushWord() {
  pendingCount_ -= kWordBits;
  const uint64_t word = pending_ >> pendingCount_;
  uint8_t* at = bytes_.data() + used_;
  at[0] = static_cast<uint8_t>(word >> 24);
  at[1] = static_cast<uint8_t>(word >> 16);
  at[2] = static_cast<uint8_t>(word >> 8);
  at[3] = static_cast<uint8_t>(word);
  used_ += kWordBytes;
}

void CellTrack::finish(bool wrap) {
  // Set before the wrapped copy is added, so that cellCount() leaves the copy out while
  // storedCells() includes it.
  markEnd_ = cells_;
  if (wrap) {
    // Only whole bytes are copied; a track is many thousand cells long.
    const std::vector<uint8_t> head(bytes_.begin(),
                                    bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
    for (const uint8_t byte : head) {
      appendCells(byte, 8);
    }
  }
  reserveBytes(kWordBytes + kPadding);
  while (pendingCount_ >= 8) {
    pendingCount_ -= 8;
    bytes_[used_++] = static_cast<uint8_t>(pending_ >> pendingCount_);
  }
  if (pendingCount_ > 0) {
    // The last cells are moved to the top of their byte: 5 cells shift left by 3. Further appends
    // would then no longer line up with cells_, so clear() must come before the track is written
    // again.
    bytes_[used_++] = static_cast<uint8_t>(pending_ << (8 - pendingCount_));
    pendingCount_ = 0;
  }
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(used_),
            bytes_.begin() + static_cast<std::ptrdiff_t>(used_ + kPadding), 0);
}

int CellTrack::cellAt(int64_t cell) const {
  if (cell < 0 || cell >= cells_) {
    return 0;
  }
  return (bytes_[static_cast<size_t>(cell >> 3)] >> (7 - (cell & 7))) & 1;
}

uint32_t CellTrack::cells16(int64_t cell) const {
  // Near either end the cells are taken one by one, so that those outside the track read as 0.
  if (cell < 0 || cell + 16 > cells_) {
    uint32_t out = 0;
    for (int i = 0; i < 16; ++i) {
      out = (out << 1) | static_cast<uint32_t>(cellAt(cell + i));
    }
    return out;
  }
  const uint8_t* at = bytes_.data() + (cell >> 3);
  // Three bytes hold 16 cells at any offset: cell 13 starts at bit 5 of byte 1, and the window
  // shifts right by 3. The third byte may lie past the last cell, where finish() has put padding.
  const uint32_t window =
      static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[2];
  return (window >> (8 - (cell & 7))) & 0xFFFFU;
}

void scanTrack(const CellTrack& track, TrackReads& out) {
  out.clear();
  TrackScanner(track, out).scan();
}

// Relies on the reads standing in revolution order, as the scan leaves them. Sectors keep the
// order of their first sighting, so one first seen in a later revolution comes after those seen
// before. `recoveredLater` is added to, not reset.
void mergeReads(const TrackReads& reads, DecodedTrack& track, int32_t& recoveredLater) {
  track.sectors.clear();
  std::vector<SectorReads> sectors;
  // A track may carry one ID twice: the k-th of them in each revolution
  // are reads of one sector.
  std::unordered_map<uint64_t, size_t> sectorOf;
  std::unordered_map<uint32_t, uint32_t> seenInRevolution;
  int32_t revolution = -1;
  for (size_t i = 0; i < reads.reads.size(); ++i) {
    const SectorRead& read = reads.reads[i];
    if (read.revolution != revolution) {
      revolution = read.revolution;
      seenInRevolution.clear();
    }
    const uint32_t id = idKey(read);
    // The count in the upper half separates repeats: the first two reads of an ID in one
    // revolution get 0 and 1 there, and match the same places in the next revolution.
    const uint64_t key = static_cast<uint64_t>(seenInRevolution[id]++) << 32 | id;
    const auto found = sectorOf.find(key);
    size_t index = 0;
    if (found == sectorOf.end()) {
      index = sectors.size();
      sectorOf.emplace(key, index);
      sectors.push_back(SectorReads{i, kNone, kNone, 0, 0});
    } else {
      index = found->second;
    }
    SectorReads& sector = sectors[index];
    ++sector.reads;
    if (read.hasData && sector.firstWithData == kNone) {
      sector.firstWithData = i;
    }
    if (read.dataGood) {
      ++sector.goodReads;
      if (sector.firstGood == kNone) {
        sector.firstGood = i;
      }
    }
  }
  track.sectors.reserve(sectors.size());
  for (const SectorReads& sector : sectors) {
    track.sectors.push_back(recordOf(reads, sector));
    if (sector.firstGood != kNone && sector.firstGood != sector.first) {
      ++recoveredLater;
    }
  }
}

void addTrack(const CellTrack& cells, size_t track, TrackReads& reads, DecodedDisk& disk) {
  scanTrack(cells, reads);
  // Skipped track numbers become empty tracks, so an index keeps naming the same track.
  if (disk.tracks.size() <= track) {
    disk.tracks.resize(track + 1);
  }
  mergeReads(reads, disk.tracks[track], disk.recoveredLater);
}

// Stops at the first track from the end that has a sector; empty tracks before it stay, as
// removing them would renumber the rest.
void dropEmptyTrailingTracks(DecodedDisk& disk) {
  while (!disk.tracks.empty() && disk.tracks.back().sectors.empty()) {
    disk.tracks.pop_back();
  }
}

}  // namespace d88fmt
