// One track of flux, as any flux format gives it: the intervals between
// transitions of each revolution, in ticks of a known length. A decoder
// of a flux format reads its file into such revolutions and hands them
// here; the cells, the sector reads and their merging are the same for
// every flux format.
#ifndef D88_FORMATS_FLUX_TRACK_H
#define D88_FORMATS_FLUX_TRACK_H

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/decoded_disk.h"
#include "formats/mfm.h"
#include "formats/pll.h"

namespace d88fmt {

// One revolution's intervals, each at most FluxPll::kMaxInterval ticks.
struct FluxRevolution {
  const uint32_t* intervals = nullptr;
  size_t count = 0;
};

// What a track of flux is read as.
struct FluxTrackInput {
  const FluxRevolution* revolutions = nullptr;
  size_t revolutionCount = 0;
  double tickNs = 25.0;    // the length of a tick
  bool fastDrive = false;  // read in a drive turning at 360 rpm
  size_t track = 0;        // track index (2 x C + H), below d88::kTrackCount
};

// Whether a revolution lasting `revolutionMs` names a drive turning at 360
// rpm (166.7 ms a revolution) rather than one at 300.
bool fastDriveRevolution(double revolutionMs);

class FluxTrackDecoder {
 public:
  // Decodes the track's revolutions one after the other into one track of
  // cells, and adds its merged sectors to `disk` as track `input.track`
  // (the list grows to hold it). A track where a sector lacks a good read
  // is decoded once more, each interval judged on its own against a clock
  // tracked from the intervals around it; where that too gives no good
  // read, the sector's reads are combined (combine_reads.h), and kept as
  // soft reads in its record when even that fails. Reads whose ID failed
  // its CRC are combined too, known by their place in the revolution:
  // with the sector whose good IDs stand there, or, where none does, as a
  // sector of their own (a track with such a read is decoded a second
  // time in any case).
  void decode(const FluxTrackInput& input, DecodedDisk& disk);

  // The clock's mean cell time over every track decoded, in ns (the ticks
  // of one file are of one length); 0 before any interval.
  double meanCellNs() const { return pll_.meanCellTicks() * tickNs_; }
  // Revolutions decoded, over every track.
  int32_t revolutions() const { return revolutions_; }

 private:
  static bool lacksGoodRead(const DecodedTrack& track);
  void redecode(const FluxTrackInput& input, double nominal);
  void firstRuns(size_t revolution, size_t count);
  void judge(const FluxRevolution& revolution, size_t revolutionIndex, double nominal);
  void recover(DecodedTrack& track, DecodedDisk& disk);
  void recoverSector(const std::vector<size_t>& reads, const std::vector<size_t>& badReads,
                     DecodedSector& sector, DecodedDisk& disk);
  int64_t placeOf(const BadIdRead& read) const;
  int64_t toleranceOf(int32_t revolution) const;
  void placeBadIds(const std::vector<int64_t>& offsetOf, std::unordered_set<uint64_t>& namedIn,
                   std::vector<std::vector<size_t>>& badOf, std::vector<size_t>& orphans) const;
  bool badSoftReadOf(const BadIdRead& bad, size_t span, const DecodedSector& id,
                     SoftRead& out) const;
  void recoverOrphans(const std::vector<size_t>& orphans, const std::vector<int64_t>& offsetOf,
                      std::vector<std::pair<int64_t, size_t>>& place, DecodedTrack& track,
                      DecodedDisk& disk);
  void addOrphan(const CombinedSector& combined, const BadIdRead& first,
                 const std::vector<int64_t>& offsetOf,
                 std::vector<std::pair<int64_t, size_t>>& place, DecodedTrack& track,
                 DecodedDisk& disk) const;
  size_t spanOf(const SectorRead& read) const;
  bool softReadOf(const SectorRead& read, size_t span, SoftRead& out) const;

  FluxPll pll_;
  CellTrack cells_;
  TrackReads reads_;
  double tickNs_ = 0.0;
  // The second decoding: each interval's soft length, the cell after each
  // run, and where each revolution's intervals end.
  CellTrack judged_;
  std::vector<uint16_t> soft_;
  std::vector<int64_t> runEnds_;
  std::vector<size_t> revolutionEnds_;
  std::vector<uint8_t> runs_;
  std::vector<SoftRead> softReads_;
  size_t softBytes_ = 0;  // soft reads kept in the disk
  int32_t revolutions_ = 0;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_FLUX_TRACK_H
