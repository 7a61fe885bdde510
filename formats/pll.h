// Flux transitions to bit cells: a phase-locked loop.
//
// A clock of the nominal cell time runs beside the flux. Each transition
// falls in the cell nearest to it, and pulls the clock a part of the way
// toward it, in phase and in frequency, so that the slow drift of a
// drive's speed and the jitter of each transition do not slip a cell. The
// clock's period stays within a tenth of the nominal, as a drive's speed
// does; an interval longer than a run of MFM can be (an unformatted
// stretch) gives a run of kMaxRun cells and starts the phase afresh.
#ifndef D88_FORMATS_PLL_H
#define D88_FORMATS_PLL_H

#include <cstddef>
#include <cstdint>

#include "formats/mfm.h"

namespace d88fmt {

class FluxPll {
 public:
  // Longest interval taken as it is, in ticks; a longer one is cut to it
  // (it gives kMaxRun cells either way).
  static constexpr uint32_t kMaxInterval = 1U << 24;

  // Starts a track with the clock at `nominalCellTicks` ticks a cell.
  void start(double nominalCellTicks);
  // Turns `count` intervals (ticks from one transition to the next, at
  // most kMaxInterval) into cells appended to `track`.
  void run(const uint32_t* intervals, size_t count, CellTrack& track);

  // The clock's mean period over every interval run since construction,
  // in ticks; 0 before any.
  double meanCellTicks() const;

 private:
  static constexpr int kFractionBits = 16;  // fixed point: ticks << kFractionBits

  int64_t period_ = 0;
  int64_t minPeriod_ = 0;
  int64_t maxPeriod_ = 0;
  int64_t phase_ = 0;  // the latest transition's offset from its cell's centre
  double periodSum_ = 0.0;
  uint64_t periodCount_ = 0;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_PLL_H
