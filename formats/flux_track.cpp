#include "formats/flux_track.h"

namespace d88fmt {

namespace {

constexpr double kNominalCellNs = 2000.0;  // MFM at 250 kbit/s
// A disk turning at 300 rpm read in a 360 rpm drive passes the head 1.2
// times faster.
constexpr double kFastDriveFactor = 1.2;

// A revolution of a drive turning at 360 rpm lasts 166.7 ms, and one this
// close to it names such a drive.
constexpr double kFastRevolutionMs = 60000.0 / 360.0;
constexpr double kFastRevolutionTolerance = 0.05;

}  // namespace

bool fastDriveRevolution(double revolutionMs) {
  return revolutionMs > kFastRevolutionMs * (1.0 - kFastRevolutionTolerance) &&
         revolutionMs < kFastRevolutionMs * (1.0 + kFastRevolutionTolerance);
}

void FluxTrackDecoder::decode(const FluxTrackInput& input, DecodedDisk& disk) {
  tickNs_ = input.tickNs;
  pll_.start(kNominalCellNs / input.tickNs / (input.fastDrive ? kFastDriveFactor : 1.0));
  cells_.clear();
  for (size_t i = 0; i < input.revolutionCount; ++i) {
    const FluxRevolution& revolution = input.revolutions[i];
    cells_.startRevolution();
    pll_.run(revolution.intervals, revolution.count, cells_);
  }
  cells_.finish(false);
  revolutions_ += static_cast<int32_t>(input.revolutionCount);
  addTrack(cells_, input.track, reads_, disk);
}

}  // namespace d88fmt
