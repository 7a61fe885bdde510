// Writes tracks as a floppy controller lays them out in MFM, and files of
// the flux and bit-cell formats that carry them, so that a test can build
// exactly the track it needs: sectors with chosen IDs, marks and CRCs,
// gaps of any length, flux with jitter and drift of speed.
#ifndef D88_TESTS_MFM_ENCODER_H
#define D88_TESTS_MFM_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d88test {

using Cells = std::vector<uint8_t>;  // one bit cell an element, 0 or 1

struct MfmSector {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 1;
  uint8_t n = 1;
  std::vector<uint8_t> data;  // 128 << n bytes
  bool deleted = false;       // written under F8
  bool noDataMark = false;    // the ID alone, no data field after it
  bool badIdCrc = false;      // the ID's stored CRC off by one
  bool badDataCrc = false;    // the data's stored CRC off by one
  int idSyncs = 3;            // A1 syncs before the ID mark
};

struct MfmTrack {
  std::vector<MfmSector> sectors;
  bool indexMark = true;
  int gap4a = 80;
  int gap1 = 50;
  int gap2 = 22;
  int gap3 = 54;
  int totalBytes = 0;  // gap 4 of 4E up to this many bytes; 0: none
};

// The sectors of a track of `count` sectors of 256 bytes, C/H as given,
// R 1 to count, each filled from `seed`.
std::vector<MfmSector> sectorsOf(uint8_t c, uint8_t h, int count, uint32_t seed);

Cells encodeTrack(const MfmTrack& track);

// The cells of a track of `sectors` laid out as MfmTrack's defaults lay
// them, gap 4 up to `totalBytes` (0: none).
Cells trackCells(const std::vector<MfmSector>& sectors, int totalBytes = 0);

// Cells as HFE stores them: eight a byte, the first in bit 0.
std::vector<uint8_t> hfeBytes(const Cells& cells);
// A version 3 opcode byte as it stands in an HFE file.
uint8_t hfeOpcode(uint8_t opcode);

struct FluxOptions {
  double cellTicks = 80.0;       // 2 us at 25 ns a tick
  double jitterTicks = 0.0;      // each transition moved up to this far, either way
  double driftFraction = 0.0;    // speed off by up to this fraction...
  double driftCells = 100000.0;  // ... in a sine of this many cells
  double driftPhase = 0.0;       // ... starting at this phase (radians)
  uint32_t seed = 1;
  // Worn media: each interval scaled on its own by 1 + sigma z, z a fresh
  // standard normal draw (a fraction, 0.05 for 5 %), the total kept.
  double sigma = 0.0;
  // A dropout: the cells from dropoutCell on, dropoutCells of them, give
  // no transition.
  int64_t dropoutCell = -1;
  int64_t dropoutCells = 0;
  // Weak bits: the cells from weakCell on, weakCells of them, read as a
  // random cell each, other in each seed.
  int64_t weakCell = -1;
  int64_t weakCells = 0;
};

// The intervals between the transitions (the cells of 1), in ticks.
std::vector<uint32_t> fluxOf(const Cells& cells, const FluxOptions& options = {});

struct ScpRevolution {
  std::vector<uint32_t> flux;  // intervals; longer than 65,535 written with 0 entries
  uint32_t duration = 0;       // 0: the sum of the intervals
};

struct ScpTrack {
  uint8_t number = 0;
  std::vector<ScpRevolution> revolutions;
};

struct ScpOptions {
  uint8_t flags = 0x01;
  uint8_t heads = 0;
  uint8_t resolution = 0;
  uint8_t width = 0;  // 0 or 16, 8, 32
};

// An SCP of these tracks, all with the revolutions of the first.
std::vector<uint8_t> buildScp(const std::vector<ScpTrack>& tracks, const ScpOptions& options = {});

// In an SCP of clean 16-bit flux at 80 ticks a cell (as the fixtures
// hold), moves the transition that ends the `nth` run of 4 cells (from 0)
// in the data of sector `r` of track `track`, revolution `revolution`,
// `ticks` earlier: that run reads shorter and the next longer, the rest of
// the flux unmoved. False when the sector or the run is not found.
bool moveTransitionInSector(std::vector<uint8_t>& scp, uint8_t track, size_t revolution, uint8_t r,
                            int nth, uint32_t ticks);

struct HfeOptions {
  bool version3 = false;
  int sides = 2;
  uint16_t bitRate = 250;
};

// An HFE of `cylinders[c][side]` bytes as hfeBytes gives them (both sides
// of a cylinder of one length).
std::vector<uint8_t> buildHfe(const std::vector<std::vector<std::vector<uint8_t>>>& cylinders,
                              const HfeOptions& options = {});

}  // namespace d88test

#endif  // D88_TESTS_MFM_ENCODER_H
