// MFM bit cells of a track, as a flux or bit-cell image gives them, and
// the sector records they hold.
//
// A track is kept as cells packed eight to a byte, the first cell in the
// most significant bit. Its marks are found by the sync pattern (A1 with a
// missing clock, cells 0x4489) three times in a row; each ID field (FE)
// names a sector, and the first data field (FB, or F8 for deleted data)
// after it within a short gap holds the sector's bytes. Several
// revolutions of a track are several reads of each sector: merging them
// gives one record per sector, the first good read where there is one.
#ifndef D88_FORMATS_MFM_H
#define D88_FORMATS_MFM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/decoded_disk.h"

namespace d88fmt {

// CRC-16 (polynomial 0x1021, most significant bit first) of `count` bytes,
// continuing from `crc`. From 0xFFFF over the three A1 bytes, the mark, a
// field and its stored CRC, an intact field gives 0.
uint16_t crc16(const uint8_t* bytes, size_t count, uint16_t crc = 0xFFFF);

// The cells of one track, with where each revolution begins. Cells past
// the end read as 0, so a field cut off by the end of the track reads as a
// bad one.
class CellTrack {
 public:
  // Empties the track, keeping its room for the next.
  void clear();
  // Writes runs of cells, each length - 1 cells of 0 and then a 1, as the
  // interval from one flux transition to the next gives them. Kept apart
  // from the track while it writes, so that its state stays in registers.
  class RunWriter {
   public:
    // Appends a run of `length` cells, 1 to kMaxRun.
    void append(int length) {
      pending_ = (pending_ << length) | 1U;
      pendingCount_ += length;
      cells_ += length;
      if (pendingCount_ >= kWordBits) {
        pendingCount_ -= kWordBits;
        const uint64_t word = pending_ >> pendingCount_;
        out_[0] = static_cast<uint8_t>(word >> 24);
        out_[1] = static_cast<uint8_t>(word >> 16);
        out_[2] = static_cast<uint8_t>(word >> 8);
        out_[3] = static_cast<uint8_t>(word);
        out_ += kWordBytes;
      }
    }

   private:
    friend class CellTrack;
    uint8_t* out_ = nullptr;
    uint64_t pending_ = 0;
    int pendingCount_ = 0;
    int64_t cells_ = 0;
  };
  // A writer with room for `runs` runs; endRuns takes back what it wrote.
  RunWriter beginRuns(size_t runs);
  void endRuns(const RunWriter& writer);
  // Appends the first `count` (0 to 8) cells of `cells`, the first in bit 7.
  void appendCells(uint8_t cells, int count);
  // Starts a revolution at the current end.
  void startRevolution() { revolutionStarts_.push_back(cells_); }
  // Ends the writing: after it the cells can be read. With `wrap`, the
  // first cells are copied once more after the end, so that a sector that
  // stands across the end of a bit-cell track (which has no seam) reads
  // whole; marks are still only looked for before the end.
  void finish(bool wrap);

  static constexpr int kMaxRun = 16;

  int64_t cellCount() const { return markEnd_; }
  int64_t storedCells() const { return cells_; }
  int revolutionCount() const { return static_cast<int>(revolutionStarts_.size()); }
  int64_t revolutionStart(int revolution) const {
    return revolutionStarts_[static_cast<size_t>(revolution)];
  }
  // 16 cells from `cell`, the first in bit 15; cells past the end read 0.
  uint32_t cells16(int64_t cell) const;
  int cellAt(int64_t cell) const;
  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  static constexpr int kWordBits = 32;  // cells written at once
  static constexpr size_t kWordBytes = 4;
  // Zero bytes after the last cell, so that a read of 16 cells from any
  // stored cell stays inside.
  static constexpr size_t kPadding = 4;

  void reserveBytes(size_t bytes) {
    if (bytes_.size() < used_ + bytes) {
      bytes_.resize(used_ + bytes);
    }
  }
  // Moves the oldest kWordBits pending cells into the bytes.
  void flushWord();

  std::vector<uint8_t> bytes_;  // cells; room past `used_` holds anything
  size_t used_ = 0;             // bytes written
  uint64_t pending_ = 0;        // cells not yet written, in the low bits
  int pendingCount_ = 0;
  int64_t cells_ = 0;    // cells stored
  int64_t markEnd_ = 0;  // marks begin before this cell
  std::vector<int64_t> revolutionStarts_;
};

// One read of a sector: an ID field with a good CRC, and what followed it.
struct SectorRead {
  int32_t revolution = 0;
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  bool hasData = false;  // a data mark followed the ID in time
  bool deleted = false;  // that mark was F8
  bool dataGood = false;
  size_t dataOffset = 0;  // its bytes in the track's pool
  size_t dataSize = 0;
  int64_t idCell = 0;   // the first cell of the ID's first sync
  int64_t endCell = 0;  // the cell after the data's CRC (the ID's when no data)
  uint16_t idCrc = 0;   // the CRCs as stored, first byte high
  uint16_t dataCrc = 0;
};

// An ID field whose CRC failed: nothing of it is trusted but where it
// stands, which may say which sector it was (flux_track.h).
struct BadIdRead {
  int32_t revolution = 0;
  int64_t idCell = 0;  // the first cell of the ID's first sync
};

// The reads of every sector of one track, over all its revolutions.
struct TrackReads {
  std::vector<SectorRead> reads;  // in the order they stand on the track
  std::vector<uint8_t> pool;      // data bytes of every read
  std::vector<BadIdRead> badIds;  // in the order they stand on the track
  void clear() {
    reads.clear();
    pool.clear();
    badIds.clear();
  }
};

// Largest size code whose data field a track can hold (16 KiB, more than a
// revolution at 250 kbit/s): an ID naming a larger one names no sector.
inline constexpr uint8_t kMaxDecodedSizeCode = 7;

// A key of a read's ID (C, H, R, N) that names it among a track's reads.
uint32_t idKey(const SectorRead& read);

// Finds every sector read in `track`, in the order they stand on it.
void scanTrack(const CellTrack& track, TrackReads& out);

// One record per sector of the track: its first good read where there is
// one, else its first read with data (a data CRC error), else its ID with
// no data. Counts the sectors taken from a later revolution after a bad
// first read into `recoveredLater`.
void mergeReads(const TrackReads& reads, DecodedTrack& track, int32_t& recoveredLater);

// Scans `cells` into `reads` (kept between tracks, for its memory) and
// merges them as track `track` of `disk`, whose list grows to hold it.
void addTrack(const CellTrack& cells, size_t track, TrackReads& reads, DecodedDisk& disk);

// Drops the tracks at the end of `disk` that hold no sector: a track read
// after the last formatted one adds nothing to the disk.
void dropEmptyTrailingTracks(DecodedDisk& disk);

}  // namespace d88fmt

#endif  // D88_FORMATS_MFM_H
