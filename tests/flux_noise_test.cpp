// Noisy flux: the second decoding and the combining of reads, on tracks
// built here with the MFM encoder's noise (jitter of each interval, slow
// drift, dropouts, weak bits), every sector compared with the bytes
// encoded; the combining of soft reads alone, with its bound; and the
// loop's phase after a stretch with no flux.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "formats/combine_reads.h"
#include "formats/decoders.h"
#include "formats/mfm.h"
#include "formats/pll.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#include "support/temp_dir.h"

namespace {

using d88fmt::DecodedDisk;
using d88fmt::DecodedSector;
using d88fmt::DecodeResult;
using d88fmt::SoftRead;
using d88test::Bytes;
using d88test::Cells;
using d88test::MfmSector;
using d88test::MfmTrack;

constexpr double kPi = 3.14159265358979323846;
constexpr int kTrackBytes = 6250;  // 200 ms at 300 rpm
constexpr int kSectorsPerTrack = 16;
constexpr int64_t kByteCells = 16;  // the cells of one byte in MFM

DecodeResult decodeScpBytes(const Bytes& bytes, DecodedDisk& disk) {
  d88::ImageFile file;
  EXPECT_TRUE(file.open(d88test::runFile("image.scp", bytes).c_str()));
  return d88fmt::decodeScp(file, disk);
}

struct Noise {
  double sigma = 0.0;
  double drift = 0.0;
  double jitterTicks = 0.0;
  // A dropout or weak cells in sector R3 of track 0 in the revolutions
  // that `inRevolution` names (bit k: revolution k).
  int64_t dropoutCells = 0;
  int64_t weakCells = 0;
  uint32_t inRevolution = 0;
};

struct Outcome {
  int good = 0;
  int wrong = 0;  // called good with other bytes than were written
  int bad = 0;
  int combined = 0;
  int missing = 0;  // written, but no record of it
};

// The cell where sector `r`'s data begins on a track of `sectors`.
int64_t dataCellOf(const std::vector<MfmSector>& sectors, int r) {
  MfmTrack before;
  before.sectors.assign(sectors.begin(), sectors.begin() + (r - 1));
  const int64_t start = static_cast<int64_t>(d88test::encodeTrack(before).size());
  // Its ID field with the syncs before it, gap 2, and the data's syncs and mark.
  return start + int64_t{12 + 3 + 7 + 22 + 12 + 3 + 1} * 16;
}

// `tracks` tracks of 16 sectors, `revolutions` revolutions each, with the
// noise drawn anew for each; decoded and compared with what was written.
Outcome decodeNoisy(const Noise& noise, int tracks, int revolutions, uint32_t seed) {
  std::vector<d88test::ScpTrack> scp;
  std::vector<std::vector<MfmSector>> written;
  for (int t = 0; t < tracks; ++t) {
    MfmTrack layout;
    layout.sectors = d88test::sectorsOf(static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2),
                                        kSectorsPerTrack, seed * 100 + static_cast<uint32_t>(t));
    layout.totalBytes = kTrackBytes;
    const Cells cells = d88test::encodeTrack(layout);
    d88test::ScpTrack track;
    track.number = static_cast<uint8_t>(t);
    for (int k = 0; k < revolutions; ++k) {
      d88test::FluxOptions flux;
      flux.seed = seed * 7919 + static_cast<uint32_t>(t * 31 + k);
      flux.sigma = noise.sigma;
      flux.jitterTicks = noise.jitterTicks;
      flux.driftFraction = noise.drift;
      flux.driftCells = static_cast<double>(cells.size());
      flux.driftPhase = 2.0 * kPi * (0.37 * (t * revolutions + k) + 0.11);
      if (t == 0 && (noise.inRevolution >> k & 1U) != 0) {
        const int64_t at = dataCellOf(layout.sectors, 3) + 1000;
        if (noise.dropoutCells > 0) {
          flux.dropoutCell = at;
          flux.dropoutCells = noise.dropoutCells;
        }
        if (noise.weakCells > 0) {
          flux.weakCell = at;
          flux.weakCells = noise.weakCells;
        }
      }
      track.revolutions.push_back({d88test::fluxOf(cells, flux), 0});
    }
    scp.push_back(track);
    written.push_back(layout.sectors);
  }
  DecodedDisk disk;
  EXPECT_EQ(decodeScpBytes(d88test::buildScp(scp), disk), DecodeResult::kOk);
  Outcome out;
  for (int t = 0; t < tracks; ++t) {
    for (const MfmSector& sector : written[static_cast<size_t>(t)]) {
      const DecodedSector* found = nullptr;
      if (static_cast<size_t>(t) < disk.tracks.size()) {
        for (const DecodedSector& record : disk.tracks[static_cast<size_t>(t)].sectors) {
          if (record.c == sector.c && record.h == sector.h && record.r == sector.r) {
            found = &record;
            break;
          }
        }
      }
      if (found == nullptr) {
        ++out.missing;
      } else if (found->status != d88fmt::kStatusGood) {
        ++out.bad;
        EXPECT_EQ(found->combinedReads, 0);
      } else if (found->data != sector.data) {
        ++out.wrong;
      } else {
        ++out.good;
        out.combined += found->combinedReads > 0 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(disk.combined, out.combined + out.wrong);
  return out;
}

struct NoiseCase {
  const char* name;
  Noise noise;
  int revolutions;
  int atLeastGood;  // of 64 sectors, 4 tracks of 16
  int combinedAtLeast;
};

void PrintTo(const NoiseCase& c, std::ostream* out) { *out << c.name; }

class NoisyFlux : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoisyFlux, SectorsComeBackGoodAndNoneWrong) {
  const NoiseCase& c = GetParam();
  for (const uint32_t seed : {1U, 2U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome out = decodeNoisy(c.noise, 4, c.revolutions, seed);
    EXPECT_EQ(out.wrong, 0);
    EXPECT_GE(out.good, c.atLeastGood);
    EXPECT_GE(out.combined, c.combinedAtLeast);
    EXPECT_EQ(out.good + out.bad + out.missing, 64);
  }
}

// Each interval scaled on its own by sigma, with a drift of speed of +-3 %
// over a revolution: at 4 % about one read in four of a sector fails, at
// 5 % most do, so that only the second decoding and the combining of the
// two revolutions bring them back; at 7 % little comes back, and nothing
// wrong. Transition jitter alone the first decoding's loop follows.
INSTANTIATE_TEST_SUITE_P(
    Noise, NoisyFlux,
    ::testing::Values(NoiseCase{"clean", {0.0, 0.0, 0.0, 0, 0, 0}, 2, 64, 0},
                      NoiseCase{"sigma3", {0.03, 0.03, 0.0, 0, 0, 0}, 2, 64, 0},
                      NoiseCase{"sigma4", {0.04, 0.03, 0.0, 0, 0, 0}, 2, 62, 0},
                      NoiseCase{"sigma5", {0.05, 0.03, 0.0, 0, 0, 0}, 2, 56, 20},
                      NoiseCase{"sigma5_one_revolution", {0.05, 0.03, 0.0, 0, 0, 0}, 1, 20, 8},
                      NoiseCase{"sigma5_three_revolutions", {0.05, 0.03, 0.0, 0, 0, 0}, 3, 62, 20},
                      NoiseCase{"sigma7", {0.07, 0.03, 0.0, 0, 0, 0}, 2, 0, 0},
                      NoiseCase{"jitter", {0.0, 0.05, 14.0, 0, 0, 0}, 2, 64, 0},
                      NoiseCase{"jitter_and_sigma", {0.03, 0.03, 10.0, 0, 0, 0}, 2, 60, 0}),
    [](const ::testing::TestParamInfo<NoiseCase>& param) { return std::string(param.param.name); });

struct DamageCase {
  const char* name;
  Noise noise;
  bool sectorGood;  // R3 of track 0
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedFlux : public ::testing::TestWithParam<DamageCase> {};

// A dropout or weak cells in one revolution leave the other's read; in
// both, the sector stays bad (its reads differ, or hold no flux there),
// never good with other bytes.
TEST_P(DamagedFlux, TheOtherRevolutionOrNothing) {
  const DamageCase& c = GetParam();
  const Outcome out = decodeNoisy(c.noise, 1, 2, 3);
  EXPECT_EQ(out.wrong, 0);
  EXPECT_EQ(out.missing, 0);
  EXPECT_EQ(out.good, c.sectorGood ? 16 : 15);
  EXPECT_EQ(out.bad, c.sectorGood ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFlux,
    ::testing::Values(DamageCase{"dropout_once", {0.0, 0.0, 0.0, 200, 0, 1}, true},
                      DamageCase{"dropout_twice", {0.0, 0.0, 0.0, 200, 0, 3}, false},
                      DamageCase{"weak_once", {0.0, 0.0, 0.0, 0, 64, 2}, true},
                      DamageCase{"weak_twice", {0.0, 0.0, 0.0, 0, 64, 3}, false},
                      DamageCase{"weak_twice_noisy", {0.03, 0.03, 0.0, 0, 64, 3}, false}),
    [](const ::testing::TestParamInfo<DamageCase>& param) {
      return std::string(param.param.name);
    });

// The index of the `nth` interval of `ticks` whose transition stands in
// cells [from, to) of clean flux of 80 ticks a cell.
size_t intervalIn(const std::vector<uint32_t>& flux, int64_t from, int64_t to, uint32_t ticks,
                  int nth) {
  int64_t cell = -1;
  int seen = 0;
  for (size_t i = 0; i < flux.size(); ++i) {
    cell += flux[i] / 80;
    if (cell >= from && cell < to && flux[i] == ticks && seen++ == nth) {
      return i;
    }
  }
  ADD_FAILURE() << "no such interval";
  return 0;
}

// The first cell of sector `r`'s ID field (its syncs) on a track of
// `sectors`, and of its data field's syncs.
int64_t idCellOf(const std::vector<MfmSector>& sectors, int r) {
  MfmTrack before;
  before.sectors.assign(sectors.begin(), sectors.begin() + (r - 1));
  return static_cast<int64_t>(d88test::encodeTrack(before).size()) + 12 * kByteCells;
}

TEST(SecondDecoding, AnIdTheLoopMissesIsARecordInItsPlace) {
  // A run of 4 cells in R2's ID read 3.475 cells long: the loop's bound at
  // 3.5 takes it for 3, and the ID's CRC fails; judged against the clock of
  // the intervals around it (bound 3.46) it is 4. R4's bad CRC makes the
  // track decoded a second time. One revolution: in a second the loop
  // would start from another phase.
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 4, 47);
  sectors[3].badDataCrc = true;
  std::vector<uint32_t> flux = d88test::fluxOf(d88test::trackCells(sectors, kTrackBytes));
  const int64_t id = idCellOf(sectors, 2);
  flux[intervalIn(flux, id + 4 * kByteCells, id + 10 * kByteCells, 320, 0)] -= 42;
  d88test::ScpTrack track;
  track.revolutions = {{flux, 0}};
  DecodedDisk disk;
  ASSERT_EQ(decodeScpBytes(d88test::buildScp({track}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  const std::vector<DecodedSector>& got = disk.tracks[0].sectors;
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].r, i + 1);
    EXPECT_EQ(got[i].status, i == 3 ? d88fmt::kStatusDataCrcError : d88fmt::kStatusGood);
    EXPECT_EQ(got[i].data.size(), 256u);
    if (i < 3) {
      EXPECT_EQ(got[i].data, sectors[i].data);
    }
  }
  EXPECT_EQ(got[1].reads, 1);
  EXPECT_EQ(got[1].goodReads, 1);
}

struct BudgetCase {
  const char* name;
  int revolutions;
  int decoys;     // runs judged right nearer their bounds than the misjudged one
  bool combined;  // R2 comes back from the flip of its misjudged run
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class CombiningBudget : public ::testing::TestWithParam<BudgetCase> {};

// A run of 4 in R2's data read 3.35 cells long in every revolution: each
// read, and their mean, misjudge it, and only its flip mends it. The
// second decoding's read of each revolution spent one of the sector's 6
// checks, so that with two revolutions 3 flips are left: the decoys come
// first, and with 3 of them the misjudged run is not reached.
TEST_P(CombiningBudget, TheSecondDecodingsReadsCountAgainstTheCandidates) {
  const BudgetCase& c = GetParam();
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 3, 48);
  sectors[2].badDataCrc = true;  // a track decoded a second time in any case
  std::vector<uint32_t> flux = d88test::fluxOf(d88test::trackCells(sectors, kTrackBytes));
  const int64_t data = dataCellOf(sectors, 2);
  flux[intervalIn(flux, data + 64 * kByteCells, data + 200 * kByteCells, 320, 0)] -= 52;
  for (int i = 0; i < c.decoys; ++i) {
    flux[intervalIn(flux, data + 16 * kByteCells, data + 60 * kByteCells, 240, 3 * i)] +=
        34;  // 3.43 cells
  }
  d88test::ScpTrack track;
  for (int k = 0; k < c.revolutions; ++k) {
    track.revolutions.push_back({flux, 0});
  }
  DecodedDisk disk;
  ASSERT_EQ(decodeScpBytes(d88test::buildScp({track}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  ASSERT_EQ(disk.tracks[0].sectors.size(), 3u);
  const DecodedSector& r2 = disk.tracks[0].sectors[1];
  EXPECT_EQ(r2.status, c.combined ? d88fmt::kStatusGood : d88fmt::kStatusDataCrcError);
  EXPECT_EQ(r2.combinedReads, c.combined ? c.revolutions : 0);
  if (c.combined) {
    EXPECT_EQ(r2.data, sectors[1].data);
  }
  EXPECT_EQ(r2.softReads.size(), c.combined ? 0u : static_cast<size_t>(c.revolutions));
}

// Two revolutions leave 4 candidates (the mean and 3 flips); one leaves 5.
INSTANTIATE_TEST_SUITE_P(Budget, CombiningBudget,
                         ::testing::Values(BudgetCase{"two_revolutions_two_decoys", 2, 2, true},
                                           BudgetCase{"two_revolutions_three_decoys", 2, 3, false},
                                           BudgetCase{"one_revolution_three_decoys", 1, 3, true},
                                           BudgetCase{"one_revolution_four_decoys", 1, 4, false}),
                         [](const ::testing::TestParamInfo<BudgetCase>& param) {
                           return std::string(param.param.name);
                         });

// A track of 8 sectors in which R3's data has, in each revolution, two
// runs of 4 read 3.35 cells long (other ones in each), so that no read of
// it passes alone; with `idBad`, its ID a run of 2 read `idExtra` ticks
// longer (other runs in each revolution), so that the ID's CRC fails. The
// revolution's sectors stand `shiftBytes` later on the track.
std::vector<uint32_t> revolutionWithR3Damaged(const std::vector<MfmSector>& sectors, int k,
                                              bool idBad, uint32_t idExtra, int shiftBytes,
                                              bool dataBad) {
  MfmTrack layout;
  layout.sectors = sectors;
  layout.totalBytes = kTrackBytes;
  layout.gap4a += shiftBytes;
  std::vector<uint32_t> flux = d88test::fluxOf(d88test::encodeTrack(layout));
  const int64_t shift = shiftBytes * kByteCells;
  const int64_t id = idCellOf(sectors, 3) + shift;
  const int64_t data = dataCellOf(sectors, 3) + shift;
  const size_t first =
      intervalIn(flux, data + 16 * kByteCells, data + 250 * kByteCells, 320, 10 * k);
  const size_t second =
      intervalIn(flux, data + 16 * kByteCells, data + 250 * kByteCells, 320, 10 * k + 5);
  const size_t inId = intervalIn(flux, id + 4 * kByteCells, id + 10 * kByteCells, 160, 2 * k);
  if (dataBad) {
    flux[first] -= 52;
    flux[second] -= 52;
  }
  if (idBad) {
    flux[inId] += idExtra;
  }
  return flux;
}

struct BadIdCase {
  const char* name;
  int revolutions;
  bool idGoodInFirst;  // R3's ID read well in the first revolution
  uint32_t idExtra;    // 40: 2.5 cells, mended by the mean; 120: 3.5 cells, beyond it
  int shiftBytes;      // the later revolutions' sectors this much later
  bool comesBack;
  bool dataBad = true;
  bool twin = false;  // R6 named R3 too
};

void PrintTo(const BadIdCase& c, std::ostream* out) { *out << c.name; }

class BadIdReads : public ::testing::TestWithParam<BadIdCase> {};

// R3's reads whose ID failed are combined when they stand where R3 stands:
// where no revolution named it, it is a record of its own in its place,
// with the ID the combination decodes.
TEST_P(BadIdReads, AreCombinedAtTheSectorsPlaceOnly) {
  const BadIdCase& c = GetParam();
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 8, 49);
  if (c.twin) {
    sectors[5].r = 3;
  }
  d88test::ScpTrack track;
  for (int k = 0; k < c.revolutions; ++k) {
    const bool idBad = k > 0 || !c.idGoodInFirst;
    track.revolutions.push_back(
        {revolutionWithR3Damaged(sectors, k, idBad, c.idExtra, k > 0 ? c.shiftBytes : 0, c.dataBad),
         0});
  }
  DecodedDisk disk;
  ASSERT_EQ(decodeScpBytes(d88test::buildScp({track}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  const std::vector<DecodedSector>& got = disk.tracks[0].sectors;
  const bool listed = c.comesBack || c.idGoodInFirst;
  ASSERT_EQ(got.size(), listed ? 8u : 7u);
  for (size_t i = 0; i < got.size(); ++i) {
    const size_t written = !listed && i >= 2 ? i + 1 : i;
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].r, sectors[written].r);
    EXPECT_EQ(got[i].n, 1);
    if (written != 2) {
      EXPECT_EQ(got[i].status, d88fmt::kStatusGood);
      EXPECT_EQ(got[i].data, sectors[written].data);
      EXPECT_EQ(got[i].combinedReads, 0);
    }
  }
  EXPECT_EQ(disk.combined, c.comesBack ? 1 : 0);
  if (!listed) {
    return;
  }
  const DecodedSector& r3 = got[2];
  EXPECT_EQ(r3.status, c.comesBack ? d88fmt::kStatusGood : d88fmt::kStatusDataCrcError);
  EXPECT_EQ(r3.combinedReads, c.comesBack ? c.revolutions : 0);
  EXPECT_EQ(r3.goodReads, 0);
  EXPECT_EQ(r3.reads, c.comesBack ? c.revolutions : 1);
  if (c.comesBack) {
    EXPECT_EQ(r3.data, sectors[2].data);
    EXPECT_TRUE(r3.softReads.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Place, BadIdReads,
    ::testing::Values(BadIdCase{"no_id_read_two_revolutions", 2, false, 40, 0, true},
                      BadIdCase{"no_id_read_three_revolutions", 3, false, 40, 0, true},
                      BadIdCase{"no_id_read_beyond_mending", 2, false, 120, 0, false},
                      BadIdCase{"no_id_read_elsewhere", 2, false, 40, 100, false},
                      BadIdCase{"one_id_read", 2, true, 40, 0, true},
                      BadIdCase{"one_id_read_elsewhere", 2, true, 40, 100, false},
                      BadIdCase{"one_id_read_near", 2, true, 40, 30, true},
                      // A bad ID of one revolution alone is not taken for a
                      // sector, even where a flip mends it.
                      BadIdCase{"no_id_read_one_revolution", 1, false, 40, 0, false, false},
                      // An ID the track holds elsewhere is not taken.
                      BadIdCase{"no_id_read_twin", 2, false, 40, 0, false, true, true}),
    [](const ::testing::TestParamInfo<BadIdCase>& param) { return std::string(param.param.name); });

// ------------------------------------------------------------ combining

// One sector's cells as exact soft intervals: each run of the track
// encoded as whole cells.
SoftRead softReadOf(const MfmSector& sector, const std::vector<MfmSector>& after = {}) {
  MfmTrack layout;
  layout.indexMark = false;
  layout.gap4a = 0;
  layout.gap3 = 8;
  layout.sectors = {sector};
  layout.sectors.insert(layout.sectors.end(), after.begin(), after.end());
  const Cells cells = d88test::encodeTrack(layout);
  SoftRead read;
  read.c = sector.c;
  read.h = sector.h;
  read.r = sector.r;
  read.n = sector.n;
  uint32_t run = 0;
  for (const uint8_t cell : cells) {
    ++run;
    if (cell != 0) {
      read.intervals.push_back(static_cast<uint16_t>(run * d88fmt::kSoftUnitsPerCell));
      run = 0;
    }
  }
  return read;
}

// The `k`-th interval of `length` cells from `from` on.
size_t nthRun(const SoftRead& read, size_t from, uint32_t length, int k) {
  size_t at = from;
  for (int seen = 0;; ++at) {
    if (read.intervals.at(at) == length * d88fmt::kSoftUnitsPerCell && seen++ == k) {
      return at;
    }
  }
}

// The candidates a combination tries at most, as the manual states it:
// 6 / 65,536 keeps a false acceptance below 1 in 10,000 sectors.
constexpr int kStatedBound = 6;

constexpr uint16_t kFourReadAsThree = 3 * 256 + 90;  // 3.35 cells: below the bound at 3.46

TEST(CombineReads, TwoReadsThatEachFailMakeOneGoodSector) {
  const MfmSector sector = d88test::sectorsOf(3, 1, 1, 41).front();
  const SoftRead clean = softReadOf(sector);
  const size_t middle = clean.intervals.size() / 2;
  // Two runs misjudged in each read, other ones in each.
  SoftRead first = clean;
  SoftRead second = clean;
  first.intervals[nthRun(clean, middle, 4, 0)] = kFourReadAsThree;
  first.intervals[nthRun(clean, middle, 4, 5)] = kFourReadAsThree;
  second.intervals[nthRun(clean, middle, 4, 10)] = kFourReadAsThree;
  second.intervals[nthRun(clean, middle, 4, 15)] = kFourReadAsThree;
  for (const SoftRead* alone : {&first, &second}) {
    const d88fmt::CombinedSector out = d88fmt::combineReads(alone, 1);
    EXPECT_FALSE(out.good);
    EXPECT_TRUE(out.data.empty());
  }
  const std::vector<SoftRead> both = {first, second};
  const d88fmt::CombinedSector out = d88fmt::combineReads(both.data(), both.size());
  ASSERT_TRUE(out.good);
  EXPECT_EQ(out.data, sector.data);
  EXPECT_FALSE(out.deleted);
  EXPECT_EQ(out.readsUsed, 2);
  EXPECT_EQ(out.passing, 1);
}

TEST(CombineReads, OneReadWithOneMisjudgedRunIsCorrected) {
  MfmSector sector = d88test::sectorsOf(0, 0, 1, 42).front();
  sector.deleted = true;
  SoftRead read = softReadOf(sector);
  read.intervals[nthRun(read, read.intervals.size() / 3, 4, 0)] = kFourReadAsThree;
  const d88fmt::CombinedSector out = d88fmt::combineReads(&read, 1);
  ASSERT_TRUE(out.good);
  EXPECT_EQ(out.data, sector.data);
  EXPECT_TRUE(out.deleted);
  EXPECT_EQ(out.readsUsed, 1);
}

TEST(CombineReads, ThreeReadsVote) {
  const MfmSector sector = d88test::sectorsOf(1, 0, 1, 43).front();
  const SoftRead clean = softReadOf(sector);
  const size_t from = clean.intervals.size() / 4;
  // Each read far off in its own places: the mean of the three misjudges
  // them, the read in the middle does not.
  std::vector<SoftRead> reads(3, clean);
  for (size_t k = 0; k < reads.size(); ++k) {
    for (int i = 0; i < 8; ++i) {
      reads[k].intervals[nthRun(clean, from, 2, static_cast<int>(k) * 20 + i)] = 5 * 256;
    }
  }
  const d88fmt::CombinedSector out = d88fmt::combineReads(reads.data(), reads.size());
  ASSERT_TRUE(out.good);
  EXPECT_EQ(out.data, sector.data);
  EXPECT_EQ(out.readsUsed, 3);
}

TEST(CombineReads, ReadsOfAnotherIdOrEmptyAreLeftOut) {
  const MfmSector sector = d88test::sectorsOf(0, 0, 1, 44).front();
  SoftRead read = softReadOf(sector);
  read.intervals[nthRun(read, read.intervals.size() / 2, 4, 0)] = kFourReadAsThree;
  read.intervals[nthRun(read, read.intervals.size() / 2, 4, 3)] = kFourReadAsThree;
  SoftRead other = softReadOf(sector);
  other.r = 2;  // a clean read, but named as another sector
  const std::vector<SoftRead> reads = {read, other, SoftRead{0, 0, 1, 1, {}}};
  const d88fmt::CombinedSector out = d88fmt::combineReads(reads.data(), reads.size());
  EXPECT_FALSE(out.good);
  EXPECT_EQ(out.readsUsed, 1);
  EXPECT_FALSE(d88fmt::combineReads(nullptr, 0).good);
}

TEST(CombineReads, TheSearchStopsAtItsBound) {
  const MfmSector sector = d88test::sectorsOf(2, 1, 1, 45).front();
  SoftRead read = softReadOf(sector);
  const size_t from = read.intervals.size() / 2;
  // One run misjudged, 0.11 cell on the wrong side of its bound; five runs
  // judged right closer to theirs: the five flips the bound leaves are
  // spent on them.
  read.intervals[nthRun(read, from, 4, 0)] = 886 - 28;
  for (int i = 0; i < kStatedBound - 1; ++i) {
    read.intervals[nthRun(read, from, 3, 3 + i)] = static_cast<uint16_t>(886 - 5 - i);
  }
  const d88fmt::CombinedSector out = d88fmt::combineReads(&read, 1);
  EXPECT_FALSE(out.good);
  EXPECT_EQ(out.candidates, kStatedBound);
  EXPECT_EQ(out.passing, 0);
  // Without the decoys the same misjudged run is found.
  SoftRead plain = softReadOf(sector);
  plain.intervals[nthRun(plain, from, 4, 0)] = 886 - 28;
  EXPECT_TRUE(d88fmt::combineReads(&plain, 1).good);
}

TEST(CombineReads, AReadTooDoubtfulIsNotTried) {
  // Thirteen decisions within a tenth of a cell of their bounds, all right:
  // the read would pass, but a read that noisy passes a wrong content as
  // readily, so nothing is tried. Twelve are tried.
  const MfmSector sector = d88test::sectorsOf(1, 1, 1, 46).front();
  for (const int near : {12, 13}) {
    SoftRead read = softReadOf(sector);
    for (int i = 0; i < near; ++i) {
      read.intervals[nthRun(read, read.intervals.size() / 4, 3, 2 * i)] = 886 - 20;
    }
    EXPECT_TRUE(d88fmt::tooDoubtful(read.intervals.data(), read.intervals.size()) == (near > 12));
    const d88fmt::CombinedSector out = d88fmt::combineReads(&read, 1);
    EXPECT_EQ(out.good, near <= 12) << near;
    EXPECT_EQ(out.candidates, near <= 12 ? kStatedBound : 0) << near;
  }
}

TEST(CombineReads, TwoContentsThatBothPassLeaveTheSectorBad) {
  // Found by search: with this sector, the run below judged once the other
  // way gives other bytes whose CRC passes too. The reads cannot say which
  // was written.
  const MfmSector sector = d88test::sectorsOf(0, 0, 1, 160334).front();
  SoftRead read = softReadOf(sector);
  size_t at = read.intervals.size() * 6 / 10;
  while (read.intervals[at] != 4 * 256) {
    ++at;
  }
  ASSERT_EQ(at, 1204u);
  read.intervals[at] = 890;  // 3.48 cells: judged 4, the least sure of all
  const d88fmt::CombinedSector out = d88fmt::combineReads(&read, 1);
  EXPECT_EQ(out.passing, 2);
  EXPECT_FALSE(out.good);
  EXPECT_TRUE(out.data.empty());
  // Judged 4 with no doubt, it is the sector written.
  read.intervals[at] = 4 * 256;
  const d88fmt::CombinedSector sure = d88fmt::combineReads(&read, 1);
  ASSERT_TRUE(sure.good);
  EXPECT_EQ(sure.data, sector.data);
  // Whatever ID the reads are named by, the same.
  read.intervals[at] = 890;
  read.r = 9;
  const d88fmt::CombinedSector any = d88fmt::combineReadsOfAnyId(&read, 1);
  EXPECT_EQ(any.passing, 2);
  EXPECT_FALSE(any.good);
}

TEST(CombineReadsOfAnyId, TheIdIsTheOneDecodedAtTheStart) {
  MfmSector sector = d88test::sectorsOf(5, 1, 1, 50).front();
  sector.r = 7;
  sector.n = 1;
  const MfmSector next = d88test::sectorsOf(5, 1, 2, 51).back();
  SoftRead read = softReadOf(sector, {next});
  read.c = read.h = read.r = read.n = 0;  // a failed ID names nothing
  // A run of 2 in the ID's C (after 12 bytes of 00, 3 syncs and the mark)
  // read 2.5 cells long: a flip away.
  size_t inId = 0;
  for (int64_t cell = -1; cell < 16 * kByteCells || read.intervals.at(inId) != 2 * 256; ++inId) {
    cell += read.intervals.at(inId) / 256;
  }
  read.intervals[inId] = 2 * 256 + 128;
  const d88fmt::CombinedSector out = d88fmt::combineReadsOfAnyId(&read, 1);
  ASSERT_TRUE(out.good);
  EXPECT_EQ(out.data, sector.data);
  EXPECT_EQ(out.c, 5);
  EXPECT_EQ(out.h, 1);
  EXPECT_EQ(out.r, 7);
  EXPECT_EQ(out.n, 1);
  EXPECT_EQ(out.passing, 1);
  // Beyond a flip, the ID at the start gives nothing; the next sector,
  // whole in the same read, is not taken for it.
  read.intervals[inId] = 3 * 256;
  const d88fmt::CombinedSector none = d88fmt::combineReadsOfAnyId(&read, 1);
  EXPECT_FALSE(none.good);
  EXPECT_EQ(none.passing, 0);
  EXPECT_TRUE(none.data.empty());
}

// ------------------------------------------------------------ the loop

TEST(FluxPll, AStretchWithNoFluxStartsThePhaseAfresh) {
  // A transition just before the stretch half a cell late leaves the loop
  // a quarter of a cell of phase; the syncs right after the stretch begin
  // with a run of 4 read 0.3 cell long: with the old phase it reads as 5,
  // and the ID's syncs are lost.
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 2, 8);
  MfmTrack first;
  first.sectors = {sectors[0]};
  std::vector<uint32_t> flux = d88test::fluxOf(d88test::encodeTrack(first));
  flux.back() += 38;
  MfmTrack next;
  next.sectors = {sectors[1]};
  next.gap4a = 0;
  next.indexMark = false;
  Cells cells = d88test::encodeTrack(next);
  constexpr std::ptrdiff_t kPreambleCells = std::ptrdiff_t{12} * 16;
  cells.erase(cells.begin(), cells.begin() + kPreambleCells);  // no preamble before the syncs
  std::vector<uint32_t> after = d88test::fluxOf(cells);
  ASSERT_EQ(after[1], 320u);  // the sync's run of 4 cells
  after[0] += 700000;         // 17.5 ms with no flux
  after[1] += 24;
  after[2] -= 24;
  flux.insert(flux.end(), after.begin(), after.end());
  d88fmt::FluxPll pll;
  pll.start(80.0);
  d88fmt::CellTrack track;
  track.startRevolution();
  pll.run(flux.data(), flux.size(), track);
  track.finish(false);
  d88fmt::TrackReads reads;
  d88fmt::scanTrack(track, reads);
  ASSERT_EQ(reads.reads.size(), 2u);
  EXPECT_EQ(reads.reads[1].r, 2);
  EXPECT_TRUE(reads.reads[1].dataGood);
}

TEST(FluxSpeed, SeveralRevolutionsOfA360RpmDriveWithoutTheFlag) {
  // Three revolutions of 166.7 ms each: their mean, not their sum, names
  // the drive, whose cells pass 1.2 times faster.
  const Cells cells = d88test::trackCells(d88test::sectorsOf(0, 0, 4, 21), kTrackBytes);
  d88test::FluxOptions flux;
  flux.cellTicks = 80.0 / 1.2;
  d88test::ScpTrack track;
  for (int k = 0; k < 3; ++k) {
    track.revolutions.push_back({d88test::fluxOf(cells, flux), 0});
  }
  DecodedDisk disk;
  ASSERT_EQ(decodeScpBytes(d88test::buildScp({track}), disk), DecodeResult::kOk);
  EXPECT_NEAR(disk.rotationMs, 166.67, 0.05);
  EXPECT_NEAR(disk.kbitPerSecond, 300.0, 1.0);
  ASSERT_EQ(disk.tracks.size(), 1u);
  ASSERT_EQ(disk.tracks[0].sectors.size(), 4u);
  for (const DecodedSector& sector : disk.tracks[0].sectors) {
    EXPECT_EQ(sector.status, d88fmt::kStatusGood);
    EXPECT_EQ(sector.goodReads, 3);
    EXPECT_EQ(sector.combinedReads, 0);
  }
}

}  // namespace
