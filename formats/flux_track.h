// One track of flux, as any flux format gives it: the intervals between
// transitions of each revolution, in ticks of a known length. A decoder
// of a flux format reads its file into such revolutions and hands them
// here; the cells, the sector reads and their merging are the same for
// every flux format.
#ifndef D88_FORMATS_FLUX_TRACK_H
#define D88_FORMATS_FLUX_TRACK_H

#include <cstddef>
#include <cstdint>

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
  // (the list grows to hold it).
  void decode(const FluxTrackInput& input, DecodedDisk& disk);

  // The clock's mean cell time over every track decoded, in ns (the ticks
  // of one file are of one length); 0 before any interval.
  double meanCellNs() const { return pll_.meanCellTicks() * tickNs_; }
  // Revolutions decoded, over every track.
  int32_t revolutions() const { return revolutions_; }

 private:
  FluxPll pll_;
  CellTrack cells_;
  TrackReads reads_;
  double tickNs_ = 0.0;
  int32_t revolutions_ = 0;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_FLUX_TRACK_H
