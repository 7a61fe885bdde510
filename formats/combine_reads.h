// Combining reads of one sector that no read gave whole.
//
// A sector read from flux is a run of intervals between transitions. Each
// read's intervals, in units of its own clock from the transition that ends
// the first sync of the sector's ID on, are its "soft read": several reads
// of one sector (the revolutions of one dump, or reads in several dumps)
// hold the same transitions in the same order, so they can be set side by
// side index by index and averaged before the cells are decided, which
// halves the noise of two reads. What the reads give is accepted only when
// the ID's and the data's CRCs both hold and exactly one content among the
// candidates tried does; at most kMaxCombineCandidates are tried, so that a
// wrong content passes both CRCs with a chance below 1 in 10,000 sectors
// (each wrong candidate passes a CRC-16 with a chance of 1 in 65,536).
#ifndef D88_FORMATS_COMBINE_READS_H
#define D88_FORMATS_COMBINE_READS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d88fmt {

// Fractions of a cell in a soft interval.
inline constexpr uint32_t kSoftUnitsPerCell = 256;
// Longest soft interval: longer ones are cut to it (no run of MFM is near).
inline constexpr uint16_t kMaxSoftInterval = 0xFFFF;
// Candidates a combination tries at most: 6 / 65,536 = 0.92 in 10,000.
inline constexpr int kMaxCombineCandidates = 6;

// One read of one sector, kept only where no read of it was good.
struct SoftRead {
  uint8_t c = 0;  // the ID as read
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  // Intervals in 1/kSoftUnitsPerCell cells, from the one that ends the first
  // transition of the ID's first sync through the data field's CRC.
  std::vector<uint16_t> intervals;
};

// What a combination gave.
struct CombinedSector {
  bool good = false;          // one content passed both CRCs, and only one
  bool deleted = false;       // its data mark was F8
  std::vector<uint8_t> data;  // 128 << n bytes when good
  int32_t readsUsed = 0;      // reads of the sector's ID that were combined
  int32_t candidates = 0;     // contents tried (at most kMaxCombineCandidates)
  int32_t passing = 0;        // distinct contents that passed both CRCs
  uint16_t idCrc = 0;         // when good, the CRCs as the taken candidate stored them
  uint16_t dataCrc = 0;
  uint8_t c = 0;  // when good, the ID the taken candidate holds
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
};

// Combines the reads among `count` that name the ID of the first into one
// sector, or nothing, trying at most `candidates` contents (cut to
// kMaxCombineCandidates; none below 1). Cost: that many decodings of the
// shortest read's length, and the reads' lengths added up.
CombinedSector combineReads(const SoftRead* reads, size_t count,
                            int candidates = kMaxCombineCandidates);

// Combines reads whose ID fields each failed their CRC (all named alike,
// by no ID of theirs) as combineReads does: the ID is the first that the
// combination decodes (a candidate whose first ID fails, with a good one
// after it, another sector's, gives nothing), and it is part of the
// content that must be the only one passing.
CombinedSector combineReadsOfAnyId(const SoftRead* reads, size_t count,
                                   int candidates = kMaxCombineCandidates);

// Whether a read of `count` soft intervals is too noisy to be taken: more
// decisions within a tenth of a cell of a bound between two of MFM's runs
// than a sector read well at 5 % noise ever holds. Where it is, a content
// that passes its CRCs is likelier a wrong one that passed by chance
// (1 in 65,536) than the sector.
bool tooDoubtful(const uint16_t* soft, size_t count);

// Where one run ends and the next begins, in soft units. A longer interval
// spreads more (the noise scales with it), so the bounds between MFM's
// runs sit below their midpoints, where the two runs' errors are least
// together; no run of 5 exists in MFM, so 4 reaches up to 5 cells.
inline constexpr uint32_t kSoftOneTwo = kSoftUnitsPerCell * 3 / 2;
inline constexpr uint32_t kSoftTwoThree = 617;   // 2.41 cells
inline constexpr uint32_t kSoftThreeFour = 886;  // 3.46 cells
inline constexpr uint32_t kSoftFourFive = kSoftUnitsPerCell * 5;

// The run past MFM's: the nearest whole number of cells, at most `maxRun`.
int longRunOfSoft(uint32_t soft, int maxRun);

// The run of cells (one transition after length - 1 empty cells) an
// interval of `soft` units is judged to be, 1 to `maxRun` (at least 5):
// MFM's runs are 2 to 4 cells, so a run outside them is taken only far
// outside.
inline int runOfSoft(uint32_t soft, int maxRun) {
  if (soft >= kSoftFourFive) {
    return longRunOfSoft(soft, maxRun);
  }
  return 1 + static_cast<int>(soft >= kSoftOneTwo) + static_cast<int>(soft >= kSoftTwoThree) +
         static_cast<int>(soft >= kSoftThreeFour);
}

}  // namespace d88fmt

#endif  // D88_FORMATS_COMBINE_READS_H
