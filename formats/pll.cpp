#include "formats/pll.h"

namespace d88fmt {

namespace {

// The clock's period stays within 1/kRangeDivisor of the nominal.
constexpr int64_t kRangeDivisor = 10;
// A transition moves the clock's phase by half its error.
constexpr int kPhaseShift = 1;
// ... and its period by 1/kFrequencyDivisor of the error of one cell.
constexpr int64_t kFrequencyDivisor = 32;
constexpr int kUnitShift = 16;
constexpr int64_t kUnit = int64_t{1} << kUnitShift;
// kUnit / (kFrequencyDivisor * n) for a run of n cells: a multiplication
// in place of a division for each transition.
constexpr int64_t kFrequencyGain[CellTrack::kMaxRun + 1] = {
    0,
    kUnit / (kFrequencyDivisor * 1),
    kUnit / (kFrequencyDivisor * 2),
    kUnit / (kFrequencyDivisor * 3),
    kUnit / (kFrequencyDivisor * 4),
    kUnit / (kFrequencyDivisor * 5),
    kUnit / (kFrequencyDivisor * 6),
    kUnit / (kFrequencyDivisor * 7),
    kUnit / (kFrequencyDivisor * 8),
    kUnit / (kFrequencyDivisor * 9),
    kUnit / (kFrequencyDivisor * 10),
    kUnit / (kFrequencyDivisor * 11),
    kUnit / (kFrequencyDivisor * 12),
    kUnit / (kFrequencyDivisor * 13),
    kUnit / (kFrequencyDivisor * 14),
    kUnit / (kFrequencyDivisor * 15),
    kUnit / (kFrequencyDivisor * 16),
};

}  // namespace

void FluxPll::start(double nominalCellTicks) {
  period_ =
      static_cast<int64_t>(nominalCellTicks * static_cast<double>(int64_t{1} << kFractionBits));
  if (period_ < kRangeDivisor) {
    period_ = kRangeDivisor;  // a clock of no length would never advance
  }
  minPeriod_ = period_ - period_ / kRangeDivisor;
  maxPeriod_ = period_ + period_ / kRangeDivisor;
  phase_ = 0;
}

void FluxPll::run(const uint32_t* intervals, size_t count, CellTrack& track) {
  // A copy that nothing else sees, so that it stays in registers.
  const CellTrack::RunWriter begun = track.beginRuns(count);
  CellTrack::RunWriter cells = begun;
  int64_t period = period_;
  int64_t phase = phase_;
  const int64_t minPeriod = minPeriod_;
  const int64_t maxPeriod = maxPeriod_;
  int64_t sum = 0;
  // The frequency correction of each transition is made at the next one:
  // the period then waits for no error but the one before, which halves
  // the chain of dependent operations that sets this loop's speed.
  int64_t correction = 0;
  for (size_t i = 0; i < count; ++i) {
    // Time from the centre of the latest transition's cell to this one.
    const int64_t since = (static_cast<int64_t>(intervals[i]) << kFractionBits) + phase;
    // Runs of MFM are 2 to 4 cells: counted, and their errors taken,
    // without a branch; longer ones one cell at a time. Arithmetic shifts stand for divisions by
    // powers of two.
    const int64_t half = period >> 1;
    const int64_t two = period + half;
    const int64_t three = two + period;
    const int64_t four = three + period;
    const bool overTwo = since > two;
    const bool overThree = since > three;
    const bool overFour = since > four;
    int run =
        1 + static_cast<int>(overTwo) + static_cast<int>(overThree) + static_cast<int>(overFour);
    // One period more for each threshold passed, through masks: a
    // compiler may turn a choice into a branch, which the random lengths
    // of MFM runs mispredict.
    int64_t error = since - period;
    error -= -static_cast<int64_t>(overTwo) & period;
    error -= -static_cast<int64_t>(overThree) & period;
    error -= -static_cast<int64_t>(overFour) & period;
    sum += period;
    period += correction;
    period = period < minPeriod ? minPeriod : period;
    period = period > maxPeriod ? maxPeriod : period;
    if (error > half) {
      while (error > half && run < CellTrack::kMaxRun) {
        error -= period;
        ++run;
      }
      if (error > half) {
        cells.append(run);
        phase = 0;  // no clock to follow through an unformatted stretch
        correction = 0;
        continue;
      }
    }
    cells.append(run);
    phase = error - (error >> kPhaseShift);
    correction = (error * kFrequencyGain[run]) >> kUnitShift;
  }
  track.endRuns(CellTrack::RunWriter(cells));
  period_ = period;
  phase_ = phase;
  periodSum_ += static_cast<double>(sum) / static_cast<double>(int64_t{1} << kFractionBits);
  periodCount_ += count;
}

double FluxPll::meanCellTicks() const {
  return periodCount_ == 0 ? 0.0 : periodSum_ / static_cast<double>(periodCount_);
}

}  // namespace d88fmt
