#include "formats/pll.h"

namespace d88fmt {

namespace {

// The clock's period stays within 1/kRangeDivisor of the nominal.
constexpr int64_t kRangeDivisor = 10;
// A transition moves the clock's phase by 1/kPhaseDivisor of its error.
constexpr int64_t kPhaseDivisor = 2;
// ... and its period by 1/kFrequencyDivisor of the error of one cell.
constexpr int64_t kFrequencyDivisor = 32;
constexpr int64_t kUnit = 65536;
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
  period_ = static_cast<int64_t>(nominalCellTicks * static_cast<double>(int64_t{1} << kFractionBits));
  if (period_ < kRangeDivisor) {
    period_ = kRangeDivisor;  // a clock of no length would never advance
  }
  minPeriod_ = period_ - period_ / kRangeDivisor;
  maxPeriod_ = period_ + period_ / kRangeDivisor;
  phase_ = 0;
}

void FluxPll::run(const uint32_t* intervals, size_t count, CellTrack& track) {
  int64_t period = period_;
  int64_t phase = phase_;
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    // Time from the centre of the latest transition's cell to this one.
    const int64_t since = (static_cast<int64_t>(intervals[i]) << kFractionBits) + phase;
    const int64_t half = period / 2;
    int64_t error = since - period;
    int run = 1;
    while (error > half && run < CellTrack::kMaxRun) {
      error -= period;
      ++run;
    }
    track.appendRun(run);
    sum += period;
    if (error > half) {
      phase = 0;  // no clock to follow through an unformatted stretch
      continue;
    }
    phase = error - error / kPhaseDivisor;
    period += error * kFrequencyGain[run] / kUnit;
    if (period < minPeriod_) {
      period = minPeriod_;
    } else if (period > maxPeriod_) {
      period = maxPeriod_;
    }
  }
  period_ = period;
  phase_ = phase;
  periodSum_ += static_cast<double>(sum) / static_cast<double>(int64_t{1} << kFractionBits);
  periodCount_ += count;
}

double FluxPll::meanCellTicks() const {
  return periodCount_ == 0 ? 0.0 : periodSum_ / static_cast<double>(periodCount_);
}

}  // namespace d88fmt
