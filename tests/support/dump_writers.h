// Writes the files of the formats that carry a track as a dump does:
// KryoFlux stream files (flux of several revolutions with index pulses,
// one file a track) and HxC MFM bitstream files (the cells of each track),
// from flux and cells made by the MFM encoder.
#ifndef D88_TESTS_DUMP_WRITERS_H
#define D88_TESTS_DUMP_WRITERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/mfm_encoder.h"

namespace d88test {

// The sample clock a stream has when its info names none.
inline constexpr double kKryoFluxDefaultSampleHz = 18432000.0 * 73.0 / 14.0 / 2.0;

struct StreamOptions {
  double sampleHz = kKryoFluxDefaultSampleHz;
  double indexHz = kKryoFluxDefaultSampleHz / 8.0;
  bool clocksInInfo = true;  // an info block naming sck= and ick=
  bool streamInfo = true;    // a stream info block at the start
  bool streamEnd = true;     // the stream end block
  bool endOfFile = true;     // the end-of-file block
  uint32_t resultCode = 0;   // of the stream end block
  int nopEvery = 0;          // a Nop1, Nop2 and Nop3 after every this many intervals; 0: none
  bool flux3Always = false;  // every interval as a Flux3 (with Ovl16s above 65,535)
  uint32_t leadIn = 0;       // flux of this many ticks before the first index pulse
};

// A stream file of these revolutions, each intervals in sample ticks: an
// index block before each and one after the last.
std::vector<uint8_t> buildStream(const std::vector<std::vector<uint32_t>>& revolutions,
                                 const StreamOptions& options = {});

// The flux of `cells` at a sample clock of `sampleHz` (2 us a cell).
std::vector<uint32_t> streamFluxOf(const Cells& cells, double sampleHz = kKryoFluxDefaultSampleHz,
                                   uint32_t seed = 1);

struct MfmFileTrack {
  uint16_t cylinder = 0;
  uint8_t side = 0;
  std::vector<uint8_t> bytes;  // cells eight a byte, the first in bit 7
};

// An HxC MFM file of these tracks, listed in their order.
std::vector<uint8_t> buildHxcMfm(const std::vector<MfmFileTrack>& tracks, uint16_t cylinders,
                                 uint8_t sides, uint16_t bitRate = 250);

// Cells eight a byte, the first in bit 7.
std::vector<uint8_t> msbFirstBytes(const Cells& cells);

}  // namespace d88test

#endif  // D88_TESTS_DUMP_WRITERS_H
