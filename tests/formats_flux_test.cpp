// The SCP and HFE decoders: the fixture disks read back sector for sector,
// the damaged flux dump, and tracks built here with the MFM encoder to
// show each rule: marks, CRCs, revolutions merged, the loop following
// speed, version 3 opcodes, and files broken at each boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/decoders.h"
#include "formats/mfm.h"
#include "support/decode_checks.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#ifdef D88CUT_PEER_FIXTURES
#include "support/system_tools.h"
#endif
#include "support/temp_dir.h"

namespace {

using d88fmt::DecodedDisk;
using d88fmt::DecodedSector;
using d88fmt::DecodeResult;
using d88test::Bytes;
using d88test::Cells;
using d88test::MfmSector;
using d88test::MfmTrack;

// Picks the decoder that decodeBytes hands the file to: decodeScp or decodeHfe.
enum class Format { kScp, kHfe };

// Decodes `bytes` from a file of a scratch directory kept for the run.
DecodeResult decodeBytes(Format format, const Bytes& bytes, DecodedDisk& disk) {
  d88::ImageFile file;
  EXPECT_TRUE(file.open(d88test::runFile("image", bytes).c_str()));
  return format == Format::kScp ? d88fmt::decodeScp(file, disk) : d88fmt::decodeHfe(file, disk);
}

// ---------------------------------------------------------------- fixtures

#ifdef D88CUT_PEER_FIXTURES
const DecodedSector* findSector(const DecodedDisk& disk, size_t track, int r) {
  if (track >= disk.tracks.size()) {
    return nullptr;
  }
  for (const DecodedSector& sector : disk.tracks[track].sectors) {
    if (sector.r == r) {
      return &sector;
    }
  }
  return nullptr;
}

const std::string kFormats = std::string(D88CUT_PEER_FIXTURES) + "/formats/";

std::string unpacked(const d88test::TempDir& dir, const std::string& name) {
  return d88test::gunzipped(kFormats + name + ".gz", dir.file(name));
}

// One flux image and the raw image it must read back as. Several flux images share a raw one, so
// the same sectors are checked through different containers.
struct FixtureCase {
  const char* file;
  const char* raw;
  d88fmt::ImageKind kind;
  // An HFE rotation follows from the number of cells: 200.064 ms at 500 cells a millisecond is
  // 100,032 cells, or 12,504 bytes a side, and 200.0 ms is 12,500 bytes.
  double rotationMs;
};

class FluxFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FluxFixture, EverySectorEqualsTheRawImage) {
  const FixtureCase& c = GetParam();
  d88test::TempDir dir;
  const std::string name = c.file;
  const bool scp = c.kind == d88fmt::ImageKind::kScp;
  const std::string path = scp ? unpacked(dir, name) : kFormats + name;
  d88::ImageFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  DecodedDisk disk;
  ASSERT_EQ(scp ? d88fmt::decodeScp(file, disk) : d88fmt::decodeHfe(file, disk), DecodeResult::kOk);
  EXPECT_EQ(disk.kind, c.kind);
  EXPECT_EQ(disk.revolutions, scp ? 2 : 1);
  EXPECT_NEAR(disk.rotationMs, c.rotationMs, 0.01);
  EXPECT_NEAR(disk.kbitPerSecond, 250.0, scp ? 0.5 : 0.01);
  EXPECT_EQ(disk.recoveredLater, 0);
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    for (const DecodedSector& sector : track.sectors) {
      EXPECT_EQ(sector.reads, scp ? 2 : 1);
      EXPECT_EQ(sector.goodReads, scp ? 2 : 1);
      EXPECT_EQ(sector.takenFromRevolution, 0);
    }
  }
  d88test::expectSameAsRaw(disk, kFormats + c.raw, scp ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FluxFixture,
    ::testing::Values(FixtureCase{"program.scp", "program.2d", d88fmt::ImageKind::kScp, 200.0},
                      FixtureCase{"campaign.scp", "campaign.2d", d88fmt::ImageKind::kScp, 200.0},
                      FixtureCase{"map.scp", "map.2d", d88fmt::ImageKind::kScp, 200.0},
                      FixtureCase{"program.hfe", "program.2d", d88fmt::ImageKind::kHfe, 200.064},
                      FixtureCase{"campaign.hfe", "campaign.2d", d88fmt::ImageKind::kHfe, 200.064},
                      FixtureCase{"map.hfe", "map.2d", d88fmt::ImageKind::kHfe, 200.064},
                      FixtureCase{"program.gw.hfe", "program.2d", d88fmt::ImageKind::kHfe, 200.0}),
    [](const ::testing::TestParamInfo<FixtureCase>& param) {
      std::string name = param.param.file;
      for (char& c : name) {
        // gtest allows just letters, digits and underscores in a test name, so program.hfe becomes
        // program_hfe. The cast is needed because isalnum is undefined for negative char values.
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return name;
    });

TEST(DamagedFlux, ASectorBadInOneRevolutionIsTakenFromTheOther) {
  d88test::TempDir dir;
  const std::string path = unpacked(dir, "program-damaged.scp");
  d88::ImageFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  DecodedDisk disk;
  ASSERT_EQ(d88fmt::decodeScp(file, disk), DecodeResult::kOk);
  const Bytes raw = d88test::readFile(kFormats + "program.2d");
  // Same offset rule as in expectSameAsRaw, for picking single sectors out of the raw image.
  auto rawSector = [&](size_t track, int r) {
    const size_t at = (16 * track + static_cast<size_t>(r) - 1) * 256;
    return Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + 256));
  };
  // R9 of track 52 fails its data CRC in revolution 0 and reads well in revolution 1: two reads,
  // one of them good, and the record holds the later one. It is the one sector counted in
  // recoveredLater.
  const DecodedSector* recovered = findSector(disk, 52, 9);
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ(recovered->status, d88fmt::kStatusGood);
  EXPECT_EQ(recovered->data, rawSector(52, 9));
  EXPECT_EQ(recovered->reads, 2);
  EXPECT_EQ(recovered->goodReads, 1);
  EXPECT_EQ(recovered->takenFromRevolution, 1);
  EXPECT_EQ(disk.recoveredLater, 1);

  // R10 of track 53 is bad in both revolutions. With no good read to prefer, the record stays with
  // the read of revolution 0 and carries the CRC error.
  const DecodedSector* bad = findSector(disk, 53, 10);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->status, d88fmt::kStatusDataCrcError);
  EXPECT_EQ(bad->reads, 2);
  EXPECT_EQ(bad->goodReads, 0);
  EXPECT_EQ(bad->takenFromRevolution, 0);
  // The bytes of a bad read are kept as they were read: the raw sector with four bytes changed.
  // Neither an empty field nor the true contents would pass here.
  Bytes expected = rawSector(53, 10);
  expected[79] = 0x22;
  expected[113] = 0x59;
  expected[144] = 0x94;
  expected[174] = 0xD8;
  EXPECT_EQ(bad->data, expected);
  int notGood = 0;
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    for (const DecodedSector& sector : track.sectors) {
      notGood += sector.status != d88fmt::kStatusGood ? 1 : 0;
    }
  }
  // The recovered sector counts as good, so R10 of track 53 is the one record left with an error.
  EXPECT_EQ(notGood, 1);
}
#endif

// ------------------------------------------------------------ built tracks

// An SCP of one track (number 0) with these revolutions' cells.
Bytes scpOf(const std::vector<Cells>& revolutions, const d88test::FluxOptions& flux = {},
            const d88test::ScpOptions& options = {}) {
  // The track keeps its default number, which is why the tests that use this helper look for their
  // records in tracks[0].
  d88test::ScpTrack track;
  for (const Cells& cells : revolutions) {
    // The second value is the revolution's duration in ticks. The tests here leave it at 0;
    // RotationIsTheMeanRevolution sets its own.
    track.revolutions.push_back({d88test::fluxOf(cells, flux), 0});
  }
  return d88test::buildScp({track}, options);
}

using d88test::trackCells;

// What a record must show beyond what was written. C, H, N and the data are taken from the
// MfmSector with the same R.
struct Expected {
  int r;
  uint8_t status;
  bool deleted;
};

// Records are compared in order with `expected`, and each is then matched by R with what was
// written. An R that isn't in `written` is checked for R, status and deleted mark alone. An R that
// occurs there twice would be compared with both sectors, so tracks with a repeated ID need their
// own checks.
void expectRecords(const DecodedDisk& disk, size_t track, const std::vector<Expected>& expected,
                   const std::vector<MfmSector>& written) {
  // These two fatal checks come before any indexing: a missing track or record would otherwise be
  // read out of bounds.
  ASSERT_GT(disk.tracks.size(), track);
  const std::vector<DecodedSector>& sectors = disk.tracks[track].sectors;
  ASSERT_EQ(sectors.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(sectors[i].r, expected[i].r);
    EXPECT_EQ(sectors[i].status, expected[i].status);
    EXPECT_EQ(sectors[i].deleted, expected[i].deleted);
    for (const MfmSector& sector : written) {
      if (sector.r == expected[i].r) {
        // A good record must match byte for byte. After a data CRC error just the length is
        // compared, since weak or shifted cells change the bytes. A record without a data mark
        // must have no data at all.
        if (expected[i].status == d88fmt::kStatusGood) {
          EXPECT_EQ(sectors[i].data, sector.data);
        } else if (expected[i].status == d88fmt::kStatusDataCrcError) {
          EXPECT_EQ(sectors[i].data.size(), sector.data.size());
        } else {
          EXPECT_TRUE(sectors[i].data.empty());
        }
        EXPECT_EQ(sectors[i].c, sector.c);
        EXPECT_EQ(sectors[i].h, sector.h);
        EXPECT_EQ(sectors[i].n, sector.n);
      }
    }
  }
}

TEST(MfmCrc, KnownValues) {
  const uint8_t sync[] = {0xA1, 0xA1, 0xA1};
  // The three A1 syncs are part of every field's CRC, and this is the value they leave behind,
  // from which the CRC of a field can go on.
  EXPECT_EQ(d88fmt::crc16(sync, 3), 0xCDB4);
  const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x01};
  const uint16_t crc = d88fmt::crc16(id, sizeof id);
  // The CRC is stored high byte first. Running the CRC on over its own stored bytes gives 0, which
  // is how a field can be checked in one pass; with the bytes swapped that would not hold.
  const uint8_t stored[] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  EXPECT_EQ(d88fmt::crc16(stored, 2, crc), 0);
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The usual check string of the CRC with polynomial 0x1021 and start value 0xFFFF, so this line
  // pins both of them and the bit order.
  EXPECT_EQ(d88fmt::crc16(text, sizeof text), 0x29B1);
}

TEST(FluxTrack, DeletedMarkMissingDataAndBadCrcs) {
  // The IDs say cylinder 3, head 1 although the track is number 0. The records must show C and H
  // as read from the ID, not as worked out from the track's place.
  std::vector<MfmSector> sectors = d88test::sectorsOf(3, 1, 7, 7);
  sectors[6].noDataMark = true;  // the last ID of the track
  sectors[1].deleted = true;
  sectors[2].noDataMark = true;
  // With a bad ID CRC the ID can't be trusted to name a sector, so R4 gives no record, even though
  // its data field is intact. It is missing from the list below.
  sectors[3].badIdCrc = true;
  sectors[4].badDataCrc = true;
  // The deleted mark and the CRC error are reported independently: R6 must show both.
  sectors[5].deleted = true;
  sectors[5].badDataCrc = true;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(sectors)}), disk), DecodeResult::kOk);
  EXPECT_EQ(disk.kind, d88fmt::ImageKind::kScp);
  expectRecords(disk, 0,
                {{1, d88fmt::kStatusGood, false},
                 {2, d88fmt::kStatusGood, true},
                 {3, d88fmt::kStatusNoDataMark, false},
                 {5, d88fmt::kStatusDataCrcError, false},
                 {6, d88fmt::kStatusDataCrcError, true},
                 {7, d88fmt::kStatusNoDataMark, false}},
                sectors);
  // Index 2 is R3. Its ID was read, so it counts as one read, but without data that read is not a
  // good one.
  EXPECT_TRUE(disk.tracks[0].sectors[2].data.empty());
  EXPECT_EQ(disk.tracks[0].sectors[2].goodReads, 0);
  EXPECT_EQ(disk.tracks[0].sectors[2].reads, 1);
}

TEST(FluxTrack, TheDataMarkMustFollowItsIdClosely) {
  // The data mark's syncs start after gap 2 and 12 bytes of 00: 60 bytes
  // after the ID's end with a gap of 48, which is taken; 61 is too far.
  for (const int gap : {48, 49}) {
    MfmTrack track;
    track.sectors = d88test::sectorsOf(0, 0, 2, 3);
    track.gap2 = gap;
    DecodedDisk disk;
    ASSERT_EQ(decodeBytes(Format::kScp, scpOf({d88test::encodeTrack(track)}), disk),
              DecodeResult::kOk);
    // One byte of gap decides between the two results. The IDs are unaffected: with a gap of 49
    // both sectors still have records, just without data.
    const uint8_t status = gap == 48 ? d88fmt::kStatusGood : d88fmt::kStatusNoDataMark;
    expectRecords(disk, 0, {{1, status, false}, {2, status, false}}, track.sectors);
  }
}

TEST(FluxTrack, AnIdFollowedByAnotherIdHasNoData) {
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 2, 3);
  // R2's ID then stands where R1's data mark would still be accepted. Meeting an ID mark there
  // must end the search for R1's data, and the ID itself must still be read, or R2 would be lost.
  sectors[0].noDataMark = true;
  MfmTrack track;
  track.sectors = sectors;
  track.gap3 = 0;  // the next ID within the window
  track.gap2 = 4;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({d88test::encodeTrack(track)}), disk),
            DecodeResult::kOk);
  expectRecords(disk, 0, {{1, d88fmt::kStatusNoDataMark, false}, {2, d88fmt::kStatusGood, false}},
                sectors);
}

TEST(FluxTrack, SizeCodesUpToSevenAndLarger) {
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 3, 9);
  // A size code n means 128 << n bytes: 1,024 for 3 and 16,384 for 7. The data must be replaced
  // along with the code so that the two agree.
  sectors[0].n = 3;
  sectors[0].data = d88test::pattern(5, 1024);
  sectors[1].n = 7;
  sectors[1].data = d88test::pattern(6, 16384);
  sectors[2].n = 8;  // more than a track holds: names no sector
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(sectors)}), disk), DecodeResult::kOk);
  expectRecords(disk, 0, {{1, d88fmt::kStatusGood, false}, {2, d88fmt::kStatusGood, false}},
                sectors);
}

TEST(FluxTrack, AMarkNeedsThreeSyncs) {
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 3, 9);
  // R2 with two syncs is not seen as a mark and gives no record. R3 with four is: the last three
  // before the mark count, and one more in front does no harm.
  sectors[1].idSyncs = 2;
  sectors[2].idSyncs = 4;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(sectors)}), disk), DecodeResult::kOk);
  expectRecords(disk, 0, {{1, d88fmt::kStatusGood, false}, {3, d88fmt::kStatusGood, false}},
                sectors);
}

TEST(FluxTrack, ReadsOfEveryRevolutionMerged) {
  const std::vector<MfmSector> good = d88test::sectorsOf(0, 0, 5, 11);
  // Revolution 0: R3 R1 R2(bad data) R4(no data) R5(bad data);
  // revolution 1: R1(bad) R2 R4 R5(bad) R6(only here).
  std::vector<MfmSector> first = {good[2], good[0], good[1], good[3], good[4]};
  // The indexes are places in `first`, not sector numbers: 2 is R2, 3 is R4 and 4 is R5. In
  // `second` below, 0 is R1 and 3 is R5.
  first[2].badDataCrc = true;
  first[3].noDataMark = true;
  first[4].badDataCrc = true;
  // Sector 6 of a longer run, as `good` ends at R5.
  MfmSector sixth = d88test::sectorsOf(0, 0, 6, 11)[5];
  std::vector<MfmSector> second = {good[0], good[1], good[3], good[4], sixth};
  second[0].badDataCrc = true;
  second[3].badDataCrc = true;
  second[3].data[0] ^= 0xFF;  // a second bad read that differs from the first
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(first), trackCells(second)}), disk),
            DecodeResult::kOk);
  EXPECT_EQ(disk.revolutions, 2);
  std::vector<MfmSector> all = good;
  all.push_back(sixth);
  // The records follow revolution 0, so R3 comes first, and R6, first met in revolution 1, stands
  // after them. R5 is bad twice and keeps its error.
  expectRecords(disk, 0,
                {{3, d88fmt::kStatusGood, false},
                 {1, d88fmt::kStatusGood, false},
                 {2, d88fmt::kStatusGood, false},
                 {4, d88fmt::kStatusGood, false},
                 {5, d88fmt::kStatusDataCrcError, false},
                 {6, d88fmt::kStatusGood, false}},
                all);
  const std::vector<DecodedSector>& s = disk.tracks[0].sectors;
  // reads, good reads and the revolution taken, record by record
  const int table[6][3] = {{1, 1, 0}, {2, 1, 0}, {2, 1, 1}, {2, 1, 1}, {2, 0, 0}, {1, 1, 1}};
  // R3 is absent from revolution 1 and so has one read. R1 is good first and bad later, and stays
  // with revolution 0. R4 has no data in revolution 0, which still counts as a read, and is taken
  // from revolution 1.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(s[i].reads, table[i][0]) << i;
    EXPECT_EQ(s[i].goodReads, table[i][1]) << i;
    EXPECT_EQ(s[i].takenFromRevolution, table[i][2]) << i;
  }
  // R2 and R4: first read bad, the record holds a later one. R6 was
  // never read badly.
  EXPECT_EQ(disk.recoveredLater, 2);
}

TEST(FluxTrack, ABadFirstReadWithNoDataLaterIsTheRecord) {
  // The names don't give the order on the disk: below, `second` is revolution 0 (no data), `first`
  // is revolution 1 (bad data) and `third` is revolution 2 (bad ID).
  std::vector<MfmSector> first = d88test::sectorsOf(0, 0, 1, 4);
  first[0].badDataCrc = true;
  std::vector<MfmSector> second = first;
  second[0].noDataMark = true;
  std::vector<MfmSector> third = first;
  third[0].badIdCrc = true;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp,
                        scpOf({trackCells(second), trackCells(first), trackCells(third)}), disk),
            DecodeResult::kOk);
  const DecodedSector& s = disk.tracks[0].sectors.at(0);
  // Data with a CRC error ranks above no data, so the record moves from revolution 0 to revolution
  // 1.
  EXPECT_EQ(s.status, d88fmt::kStatusDataCrcError);
  EXPECT_EQ(s.data, first[0].data);
  EXPECT_EQ(s.reads, 2);  // a bad ID is no read of the sector
  EXPECT_EQ(s.goodReads, 0);
  EXPECT_EQ(s.takenFromRevolution, 1);
  // Taking a later read is not enough to count as recovered: the read must also be good.
  EXPECT_EQ(disk.recoveredLater, 0);
}

TEST(FluxTrack, AnIdTwiceOnATrackIsTwoRecords) {
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 2, 4);
  // Both sectors are now R1, with different data. Merging by ID alone would take the second for
  // another read of the first and lose it.
  sectors[1].r = 1;
  sectors[1].badDataCrc = true;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(sectors), trackCells(sectors)}), disk),
            DecodeResult::kOk);
  // Compared by hand, because expectRecords looks sectors up by R and would find both.
  ASSERT_EQ(disk.tracks[0].sectors.size(), 2u);
  EXPECT_EQ(disk.tracks[0].sectors[0].status, d88fmt::kStatusGood);
  EXPECT_EQ(disk.tracks[0].sectors[0].data, sectors[0].data);
  EXPECT_EQ(disk.tracks[0].sectors[1].status, d88fmt::kStatusDataCrcError);
  EXPECT_EQ(disk.tracks[0].sectors[1].data, sectors[1].data);
  // Across revolutions the second R1 is matched with the second R1: each record has its own two
  // reads, and the bad one isn't replaced by its good namesake.
  EXPECT_EQ(disk.tracks[0].sectors[1].reads, 2);
}

// ------------------------------------------------------------ speed

struct SpeedCase {
  const char* name;
  // In ticks of 25 ns, so 80 is the 2 us cell of a 300 rpm disk.
  double cellTicks;
  // 0x04 is the bit that tells of a 360 rpm drive; it is set in fast_by_flag alone.
  uint8_t flags;
  // Without the flag, the revolution's length can give the drive's speed away. 5,208 bytes at 80
  // ticks last 166.7 ms, as long as a full revolution at 360 rpm, so that track is taken for a
  // fast one and its normal cells don't read.
  int totalBytes;  // of the track; 6,250 bytes fill 200 ms at 300 rpm
  bool readable;
};

class FluxSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(FluxSpeed, TheCellTimeFollowsTheDrive) {
  const SpeedCase& c = GetParam();
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 4, 21);
  d88test::FluxOptions flux;
  flux.cellTicks = c.cellTicks;
  d88test::ScpOptions options;
  options.flags = c.flags;
  DecodedDisk disk;
  ASSERT_EQ(
      decodeBytes(Format::kScp, scpOf({trackCells(sectors, c.totalBytes)}, flux, options), disk),
      DecodeResult::kOk);
  // A wrong starting speed is no broken file: decoding still succeeds, but with fewer than the
  // four sectors. If none was found the track is trimmed away, hence the test for an empty list.
  if (!c.readable) {
    EXPECT_TRUE(disk.tracks.empty() || disk.tracks[0].sectors.size() < 4);
    return;
  }
  expectRecords(disk, 0, {{1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}}, sectors);
  // A data bit takes two cells, so the rate is 500,000 over the cell time in ns: 80 ticks are
  // 2,000 ns and give 250 kbit/s; the fast drive's 66.67 ticks give 300.
  EXPECT_NEAR(disk.kbitPerSecond, 500000.0 / (c.cellTicks * 25.0), 2.0);
}

// 2 us is 80 ticks; a 360 rpm drive reads the cells of a 300 rpm disk in
// 1.667 us (66.67 ticks). A track of 6,250 bytes lasts 200 ms at 300 rpm
// and 166.7 ms in the fast drive; 5,000 bytes there last 133 ms.
INSTANTIATE_TEST_SUITE_P(
    Drives, FluxSpeed,
    ::testing::Values(SpeedCase{"normal", 80.0, 0x01, 0, true},
                      SpeedCase{"fast_by_flag", 80.0 / 1.2, 0x05, 0, true},
                      SpeedCase{"fast_without_flag", 80.0 / 1.2, 0x01, 0, false},
                      SpeedCase{"fast_by_revolution", 80.0 / 1.2, 0x01, 6250, true},
                      SpeedCase{"fast_short_revolution", 80.0 / 1.2, 0x01, 5000, false},
                      SpeedCase{"normal_full_revolution", 80.0, 0x01, 6250, true},
                      SpeedCase{"normal_in_the_fast_window", 80.0, 0x01, 5208, false},
                      SpeedCase{"slow", 86.0, 0x01, 0, true}),
    [](const ::testing::TestParamInfo<SpeedCase>& param) { return std::string(param.param.name); });

TEST(FluxSpeed, RotationIsTheMeanRevolution) {
  const Cells cells = trackCells(d88test::sectorsOf(0, 0, 2, 1), 6250);
  d88test::ScpTrack track;
  track.revolutions.push_back({d88test::fluxOf(cells), 8000000});
  track.revolutions.push_back({d88test::fluxOf(cells), 8000800});
  // Copied before the flux is replaced below, so both tracks' revolutions have to be given the new
  // flux.
  d88test::ScpTrack second = track;
  second.number = 1;
  second.revolutions[0].duration = 8001600;
  d88test::ScpOptions options;
  options.resolution = 1;  // 50 ns a tick: the durations are twice as long
  DecodedDisk disk;
  // Flux at 40 ticks a cell of 50 ns.
  d88test::FluxOptions flux;
  flux.cellTicks = 40.0;
  track.revolutions[0].flux = d88test::fluxOf(cells, flux);
  track.revolutions[1].flux = track.revolutions[0].flux;
  second.revolutions[0].flux = track.revolutions[0].flux;
  second.revolutions[1].flux = track.revolutions[0].flux;
  ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({track, second}, options), disk),
            DecodeResult::kOk);
  // The mean is 8,000,800 ticks of 50 ns, or 400.04 ms. The flux itself lasts 200 ms (6,250 bytes
  // of 16 cells of 2 us), so the test also shows that the stated durations count here and not the
  // sum of the intervals.
  EXPECT_NEAR(disk.rotationMs, (8000000 + 8000800 + 8001600 + 8000800) / 4.0 * 50e-6, 1e-6);
  // 40 ticks of 50 ns make the usual 2 us cell. A decoder that took every tick as 25 ns would see
  // cells of half that length.
  EXPECT_NEAR(disk.kbitPerSecond, 250.0, 0.5);
  EXPECT_EQ(disk.tracks.size(), 2u);
  EXPECT_EQ(disk.tracks[1].sectors.size(), 2u);
}

struct WobbleCase {
  const char* name;
  // Set against a cell of 80 ticks: 14 is 17.5% of it and 16 is 20%.
  double jitterTicks;
  double driftFraction;
  // Length of a speed wave in cells. A track of 6,250 bytes has 100,000 cells, so 50,000 is half a
  // revolution.
  double driftCells;
};

class FluxWobble : public ::testing::TestWithParam<WobbleCase> {};

TEST_P(FluxWobble, ThePllFollowsJitterAndDrift) {
  const WobbleCase& c = GetParam();
  // Sixteen sectors spread over a full revolution, so that the clock must hold through every part
  // of the wave: losing it anywhere costs a record or a CRC.
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 5);
  d88test::FluxOptions flux;
  flux.jitterTicks = c.jitterTicks;
  flux.driftFraction = c.driftFraction;
  flux.driftCells = c.driftCells;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, scpOf({trackCells(sectors, 6250)}, flux), disk),
            DecodeResult::kOk);
  std::vector<Expected> expected;
  for (int r = 1; r <= 16; ++r) {
    expected.push_back({r, d88fmt::kStatusGood, false});
  }
  expectRecords(disk, 0, expected, sectors);
}

// Jitter of 17% of a cell either way; speed off by up to 7% (beyond what
// a clock that only takes the phase keeps up with) in slow waves.
INSTANTIATE_TEST_SUITE_P(Media, FluxWobble,
                         ::testing::Values(WobbleCase{"jitter", 14.0, 0.0, 1.0},
                                           WobbleCase{"drift", 0.0, 0.07, 50000.0},
                                           WobbleCase{"both", 16.0, 0.05, 30000.0}),
                         [](const ::testing::TestParamInfo<WobbleCase>& param) {
                           return std::string(param.param.name);
                         });

// ------------------------------------------------------------ SCP fields

TEST(ScpFields, WidthsHeadsAndLongIntervals) {
  // The same IDs, cylinder 5 and head 1, are used for every case, also where the track is 3 or 10.
  // Where a track lands depends on the file's fields, not on its IDs.
  const std::vector<MfmSector> sectors = d88test::sectorsOf(5, 1, 2, 8);
  MfmTrack layout;
  layout.sectors = sectors;
  const Cells cells = d88test::encodeTrack(layout);
  struct Case {
    // Bits of a flux entry; 0 means 16, so the first two cases must read alike.
    uint8_t width;
    // With 0 the file holds both sides and `number` is the track itself. With 1 or 2 it holds one
    // side and `number` counts cylinders: 5 becomes track 2 * 5 = 10 for the first side and 11 for
    // the second.
    uint8_t heads;
    uint8_t number;
    size_t track;
  };
  for (const Case c : {Case{0, 0, 11, 11}, Case{16, 0, 11, 11}, Case{32, 0, 3, 3},
                       Case{8, 1, 5, 10}, Case{16, 2, 5, 11}}) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " heads " + std::to_string(c.heads));
    d88test::ScpTrack track;
    track.number = c.number;
    // The 70,000 ticks added below don't fit into 16 bits: an entry of 0 stands for 65,536 ticks
    // and the entry after it holds the rest. With 32 bits the interval fits into one entry.
    std::vector<uint32_t> flux = d88test::fluxOf(cells);
    // A long stretch without flux before the track: entries of 0 carry it.
    flux.front() += 70000;
    track.revolutions.push_back({flux, 0});
    d88test::ScpOptions options;
    options.width = c.width;
    options.heads = c.heads;
    DecodedDisk disk;
    ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({track}, options), disk),
              DecodeResult::kOk);
    ASSERT_EQ(disk.tracks.size(), c.track + 1);
    // Tracks before the first recorded one are present but empty, so that an index into `tracks`
    // stays a track number.
    for (size_t t = 0; t < c.track; ++t) {
      EXPECT_TRUE(disk.tracks[t].sectors.empty());
    }
    expectRecords(disk, c.track, {{1, 0, false}, {2, 0, false}}, sectors);
  }
}

TEST(ScpFields, TracksBeyondTheD88TableAndEmptyOnesAtTheEndAreLeftOut) {
  const Cells cells = trackCells(d88test::sectorsOf(0, 0, 1, 8));
  d88test::ScpTrack low;
  // 163 is the last track a D88 table of 164 entries has room for. Track 164 is dropped without
  // making the file broken.
  low.number = 163;
  low.revolutions.push_back({d88test::fluxOf(cells), 0});
  d88test::ScpTrack high = low;
  high.number = 164;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({low, high}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 164u);
  EXPECT_EQ(disk.tracks[163].sectors.size(), 1u);

  d88test::ScpTrack empty = low;
  empty.number = 9;
  // This track is formatted but has no sectors. Being the last one, it is trimmed, which leaves
  // tracks 0 to 8.
  empty.revolutions[0].flux = d88test::fluxOf(trackCells({}));
  low.number = 8;
  // Decoding into the same `disk` again: 9 tracks also shows that nothing is left of the 164 from
  // before.
  ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({low, empty}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 9u);
  EXPECT_EQ(disk.tracks[8].sectors.size(), 1u);
}

TEST(FluxSpeed, NoiseDoesNotDragTheClockOutOfItsRange) {
  // Transitions 0.75 cells apart pull the clock toward 60 ticks a cell;
  // at that period the 2-cell runs of the sync that follows read as 3
  // cells, and the clock would stay there.
  std::vector<uint32_t> flux(2000, 60);
  MfmTrack next;
  next.sectors = d88test::sectorsOf(0, 0, 1, 8);
  // No gap before the sector, so the clock gets no run of plain bytes to recover in. At 60 ticks a
  // cell, a 2-cell run of 160 ticks measures 2.67 cells and rounds to 3.
  next.gap4a = 0;
  next.indexMark = false;
  const std::vector<uint32_t> after = d88test::fluxOf(d88test::encodeTrack(next));
  flux.insert(flux.end(), after.begin(), after.end());
  d88test::ScpTrack track;
  track.revolutions.push_back({flux, 0});
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({track}), disk), DecodeResult::kOk);
  expectRecords(disk, 0, {{1, 0, false}}, next.sectors);
}

TEST(ScpFields, ALongStretchWithoutFluxRestartsTheClock) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 2, 8);
  std::vector<uint32_t> flux = d88test::fluxOf(trackCells({sectors[0]}));
  MfmTrack next;  // the sector's syncs right after the stretch
  next.sectors = {sectors[1]};
  // With no gap 4a and no index mark, the clock must be right again within the 12 zeros before the
  // syncs.
  next.gap4a = 0;
  next.indexMark = false;
  std::vector<uint32_t> after = d88test::fluxOf(d88test::encodeTrack(next));
  after.front() += 700000;  // 17.5 ms
  // The stretch lasts 8,750 cells of 80 ticks. If the clock were corrected by that one interval
  // like by any other, it would be far off when the second sector begins.
  flux.insert(flux.end(), after.begin(), after.end());
  d88test::ScpTrack track;
  track.revolutions.push_back({flux, 0});
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, d88test::buildScp({track}), disk), DecodeResult::kOk);
  expectRecords(disk, 0, {{1, 0, false}, {2, 0, false}}, sectors);
}

// Two tracks of two revolutions each: the smallest file here in which a field of the last track
// and of its last revolution can be broken while everything before it stays good.
Bytes smallScp() {
  const Cells cells = trackCells(d88test::sectorsOf(0, 0, 2, 8));
  d88test::ScpTrack track;
  track.revolutions.push_back({d88test::fluxOf(cells), 0});
  track.revolutions.push_back({d88test::fluxOf(cells), 0});
  d88test::ScpTrack second = track;
  second.number = 1;
  return d88test::buildScp({track, second});
}

// The tracks `disk` names lost, with how, as "1 cut short at 900".
std::vector<std::string> lostTracks(const DecodedDisk& disk) {
  std::vector<std::string> lost;
  for (const d88fmt::MissingTrack& track : disk.losses.tracks) {
    lost.push_back(std::to_string(track.track) +
                   (track.why == d88fmt::TrackLoss::kCutShort ? " cut short at " : " broken at ") +
                   std::to_string(track.at));
  }
  return lost;
}

bool hasSectors(const DecodedDisk& disk, size_t track) {
  return disk.tracks.size() > track && !disk.tracks[track].sectors.empty();
}

// A field of the header out of range: nothing can be read. A field of a
// track's: that track is missing, named with why and where, and the other
// is read.
TEST(ScpBroken, EachFieldOutOfRange) {
  const Bytes good = smallScp();
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, good, disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 2u);
  EXPECT_FALSE(disk.losses.any());
  const uint32_t track1 = d88test::le32(good, 0x14);
  const size_t rev1 = track1 + 4 + 12;  // second revolution of track 1
  const std::string end = std::to_string(good.size());
  const std::string header1 = std::to_string(track1);
  struct Case {
    const char* what;
    size_t at;
    int size;  // 1 or 4
    uint32_t value;
    std::string lost;  // empty: the whole file broken
  };
  const Case cases[] = {
      {"signature", 2, 1, 'Q', ""},
      {"no revolutions", 5, 1, 0, ""},
      {"first track after the last", 6, 1, 2, ""},
      {"last track past the table", 7, 1, 168, ""},
      {"flux width 12", 9, 1, 12, ""},
      {"heads 3", 10, 1, 3, ""},
      // Each track header then claims revolutions of flux that is not
      // there, or runs into the next track's flux.
      {"more revolutions than the track headers hold", 5, 1, 40, "both"},
      {"track offset past the end", 0x14, 4, static_cast<uint32_t>(good.size()),
       "1 cut short at " + end},
      {"track header cut by the end", 0x14, 4, static_cast<uint32_t>(good.size() - 20),
       "1 cut short at " + end},
      {"track offset far past the end", 0x14, 4, 0xFFFFFFFF, "1 cut short at " + end},
      {"track offset inside the header", 0x14, 4, 0x2AF, "1 broken at 687"},
      {"track signature", track1, 1, 'X', "1 broken at " + header1},
      {"track number", track1 + 3, 1, 0, "1 broken at " + header1},
      {"flux count past the end", rev1 + 4, 4, d88test::le32(good, rev1 + 4) + 1,
       "1 cut short at " + end},
      {"flux count huge", rev1 + 4, 4, 0xFFFFFFFF, "1 broken at " + header1},
      {"flux offset past the end", rev1 + 8, 4, d88test::le32(good, rev1 + 8) + 2,
       "1 cut short at " + end},
      {"flux offset huge", rev1 + 8, 4, 0xFFFFFFFF, "1 cut short at " + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    if (c.size == 1) {
      bytes[c.at] = static_cast<uint8_t>(c.value);
    } else {
      d88test::putLe32(bytes, c.at, c.value);
    }
    if (c.lost.empty()) {
      EXPECT_EQ(decodeBytes(Format::kScp, bytes, disk), DecodeResult::kBroken);
      continue;
    }
    ASSERT_EQ(decodeBytes(Format::kScp, bytes, disk), DecodeResult::kOk);
    if (c.lost == "both") {
      EXPECT_EQ(disk.losses.tracks.size(), 2u);
      EXPECT_TRUE(disk.tracks.empty());
      continue;
    }
    EXPECT_EQ(lostTracks(disk), std::vector<std::string>{c.lost});
    EXPECT_TRUE(hasSectors(disk, 0));
    EXPECT_FALSE(hasSectors(disk, 1));
  }
}

TEST(ScpBroken, FluxClaimedManyTimesOverIsRefused) {
  // Ten revolutions over one stretch of flux: reading them would cost ten
  // times what the file holds. The track is refused as broken once the
  // flux claimed exceeds the file's size.
  const Cells cells = trackCells(d88test::sectorsOf(0, 0, 1, 8));
  d88test::ScpTrack track;
  for (int i = 0; i < 10; ++i) {
    track.revolutions.push_back({d88test::fluxOf(cells), 0});
  }
  const Bytes whole = d88test::buildScp({track});
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kScp, whole, disk), DecodeResult::kOk);
  const uint32_t header = d88test::le32(whole, 0x10);
  const uint32_t first = d88test::le32(whole, header + 4 + 8);
  const uint32_t count = d88test::le32(whole, header + 4 + 4);
  Bytes one(whole.begin(), whole.begin() + header + first + 2 * static_cast<std::ptrdiff_t>(count));
  for (uint32_t k = 1; k < 10; ++k) {
    d88test::putLe32(one, header + 4 + 12 * k + 8, first);
  }
  ASSERT_EQ(decodeBytes(Format::kScp, one, disk), DecodeResult::kOk);
  EXPECT_EQ(lostTracks(disk), std::vector<std::string>{"0 broken at " + std::to_string(header)});
  EXPECT_TRUE(disk.tracks.empty());
}

TEST(ScpBroken, ARevolutionOfMoreFluxThanAnyHoldsIsRefused) {
  // 2^24 + 1 entries of 0 in a sparse file: each would only carry time.
  const Bytes small = smallScp();
  d88test::TempDir dir;
  const std::string path = dir.file("long.scp");
  for (const uint32_t count : {uint32_t{1} << 24, (uint32_t{1} << 24) + 1}) {
    Bytes bytes(small.begin(), small.begin() + 0x2B0 + 4 + 12);
    bytes[5] = 1;
    bytes[7] = 0;
    d88test::putLe32(bytes, 0x2B0 + 4 + 4, count);
    d88test::putLe32(bytes, 0x2B0 + 4 + 8, 16);
    d88test::writeFile(path, bytes);
    std::filesystem::resize_file(path, 0x2B0 + 16 + uint64_t{count} * 2);
    d88::ImageFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    DecodedDisk disk;
    ASSERT_EQ(d88fmt::decodeScp(file, disk), DecodeResult::kOk);
    EXPECT_EQ(disk.losses.any(), count != uint32_t{1} << 24);
    EXPECT_TRUE(disk.tracks.empty());
  }
}

// Cut at every byte: inside the header nothing can be read; past it, each
// track whose flux the file holds whole is read, and the others are named
// cut short at the file's end.
TEST(ScpBroken, EveryCutGivesTheWholeTracksBeforeIt) {
  const Bytes good = smallScp();
  size_t ends[2] = {};
  for (size_t track = 0; track < 2; ++track) {
    const uint32_t at = d88test::le32(good, 0x10 + 4 * track);
    ends[track] = at + 4 + 24;
    for (size_t revolution = 0; revolution < 2; ++revolution) {
      const size_t entry = at + 4 + 12 * revolution;
      ends[track] = std::max<size_t>(
          ends[track], at + d88test::le32(good, entry + 8) + 2 * d88test::le32(good, entry + 4));
    }
  }
  ASSERT_EQ(ends[1], good.size());
  for (size_t size = 0; size <= good.size(); size += size < 800 || size + 300 > ends[0] ? 1 : 97) {
    SCOPED_TRACE(size);
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    DecodedDisk disk;
    if (size < 0x2B0) {
      EXPECT_EQ(decodeBytes(Format::kScp, cut, disk), DecodeResult::kBroken);
      continue;
    }
    ASSERT_EQ(decodeBytes(Format::kScp, cut, disk), DecodeResult::kOk);
    std::vector<std::string> lost;
    for (size_t track = 0; track < 2; ++track) {
      EXPECT_EQ(hasSectors(disk, track), size >= ends[track]) << track;
      if (size < ends[track]) {
        lost.push_back(std::to_string(track) + " cut short at " + std::to_string(size));
      }
    }
    EXPECT_EQ(lostTracks(disk), lost);
  }
}

TEST(ScpBroken, AFailedReadIsAReadError) {
  d88test::TempDir dir;
  const std::string path = dir.file("a.scp");
  d88test::writeFile(path, smallScp());
  d88test::expectEveryFailedReadAnError(d88fmt::decodeScp, path);
}

// ------------------------------------------------------------ HFE

Bytes hfeOf(const std::vector<std::vector<Bytes>>& cylinders,
            const d88test::HfeOptions& options = {}) {
  // The outer vector goes by cylinder and the inner one by side, which makes side s of cylinder c
  // track 2 * c + s.
  return d88test::buildHfe(cylinders, options);
}

TEST(Hfe, BothSidesOfEachCylinder) {
  const std::vector<MfmSector> side0 = d88test::sectorsOf(1, 0, 3, 1);
  const std::vector<MfmSector> side1 = d88test::sectorsOf(1, 1, 3, 2);
  const std::vector<MfmSector> empty;
  const Bytes cells0 = d88test::hfeBytes(trackCells(side0));
  const Bytes cells1 = d88test::hfeBytes(trackCells(side1));
  // MFM cells don't hold two 1s in a row, and a version 3 opcode starts with four. Plain cells
  // therefore read the same in both versions, and just the reported kind differs.
  for (const bool v3 : {false, true}) {
    d88test::HfeOptions options;
    options.version3 = v3;
    DecodedDisk disk;
    ASSERT_EQ(
        decodeBytes(
            Format::kHfe,
            hfeOf({{d88test::hfeBytes(trackCells(empty)), d88test::hfeBytes(trackCells(empty))},
                   {cells0, cells1}},
                  options),
            disk),
        DecodeResult::kOk);
    EXPECT_EQ(disk.kind, v3 ? d88fmt::ImageKind::kHfeV3 : d88fmt::ImageKind::kHfe);
    EXPECT_EQ(disk.revolutions, 1);
    ASSERT_EQ(disk.tracks.size(), 4u);
    EXPECT_TRUE(disk.tracks[0].sectors.empty());
    expectRecords(disk, 2, {{1, 0, false}, {2, 0, false}, {3, 0, false}}, side0);
    expectRecords(disk, 3, {{1, 0, false}, {2, 0, false}, {3, 0, false}}, side1);
    // The longer side sets the length of both; rotation is the mean of
    // the sides' cells at 500,000 a second.
    const double cells = static_cast<double>(std::max(cells0.size(), cells1.size())) * 8;
    // Bytes times 8 are cells, and 500 cells take a millisecond. Cylinder 0 gives two equal sides;
    // in cylinder 1 the longer side counts twice, as the shorter one is filled up to it.
    EXPECT_NEAR(
        disk.rotationMs,
        (static_cast<double>(d88test::hfeBytes(trackCells(empty)).size()) * 8 * 2 + cells * 2) / 4 /
            500.0,
        1e-6);
    EXPECT_NEAR(disk.kbitPerSecond, 250.0, 1e-9);
  }
}

TEST(Hfe, OneSideAndASectorAcrossTheEnd) {
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 2, 4);
  Cells cells = trackCells(sectors);
  // Turn the track so that it begins inside the second sector's data.
  const std::ptrdiff_t turn = static_cast<std::ptrdiff_t>(cells.size()) - std::ptrdiff_t{200} * 16;
  // A stored side is a circle. The file now starts in the middle of R2's data, which has no mark
  // in front and gives no record; R2's mark stands near the end and its data goes on at the start.
  Cells turned(cells.begin() + turn, cells.end());
  turned.insert(turned.end(), cells.begin(), cells.begin() + turn);
  d88test::HfeOptions options;
  options.sides = 1;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf({{d88test::hfeBytes(turned)}}, options), disk),
            DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  const std::vector<DecodedSector>& s = disk.tracks[0].sectors;
  // R2 must come out once, whole, and after R1, since its ID stands later in the turned track.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].r, 1);
  EXPECT_EQ(s[1].r, 2);
  EXPECT_EQ(s[1].status, d88fmt::kStatusGood);
  EXPECT_EQ(s[1].data, sectors[1].data);

  // Turned inside the syncs of R2's ID (R1 takes gap 4a, the index mark,
  // gap 1 and 372 bytes: R2's zeros start at byte 518, its A1s at 530):
  // the mark begins before the end and its syncs end after it.
  const std::ptrdiff_t inSyncs = std::ptrdiff_t{531} * 16 + 5;
  // Byte 531 is the second A1. The first one and 5 cells of the second, 21 of the 48 sync cells,
  // end the track, and the other 27 begin it. Looking for marks in each part alone would miss R2.
  Cells aligned(cells.begin() + inSyncs, cells.end());
  aligned.insert(aligned.end(), cells.begin(), cells.begin() + inSyncs);
  ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf({{d88test::hfeBytes(aligned)}}, options), disk),
            DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  ASSERT_EQ(disk.tracks[0].sectors.size(), 2u);
  // A mark belongs to the place where it begins, so R2 still comes last although most of its ID
  // lies at the start.
  EXPECT_EQ(disk.tracks[0].sectors[0].r, 1);
  EXPECT_EQ(disk.tracks[0].sectors[1].r, 2);
  EXPECT_EQ(disk.tracks[0].sectors[1].status, d88fmt::kStatusGood);

  // The last ID has no data, and the first ID of the track stands soon
  // after the end: read once, at the start.
  MfmTrack tight;
  tight.sectors = sectors;
  tight.sectors[1].noDataMark = true;
  tight.gap4a = 0;
  tight.indexMark = false;
  // Reading on past the end for R2's data meets R1's ID within the distance a data mark may have.
  // R2 must then end without data, and R1 must not be recorded a second time.
  tight.gap3 = 8;
  ASSERT_EQ(decodeBytes(Format::kHfe,
                        hfeOf({{d88test::hfeBytes(d88test::encodeTrack(tight))}}, options), disk),
            DecodeResult::kOk);
  expectRecords(disk, 0, {{1, 0, false}, {2, d88fmt::kStatusNoDataMark, false}}, tight.sectors);
}

// Inserts HFE bytes before byte `at` of a side.
Bytes inserted(Bytes bytes, size_t at, const Bytes& more) {
  // `bytes` is a copy, so the caller's side stays as it was and can be used for the next case.
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return bytes;
}

TEST(Hfe, Version3Opcodes) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 3, 6);
  const Cells cells = trackCells(sectors);
  const Bytes plain = d88test::hfeBytes(cells);
  // R1's data starts after gap 4a (80 bytes), the index mark (12 + 4)
  // and gap 1 (50), the ID (12 + 3 + 1 + 4 + 2) and gap 2 (22): at byte
  // 206, two HFE bytes a byte.
  const size_t gap = size_t{40} * 2;            // inside gap 4a
  // 30 bytes into the field, so cells lost or added here damage R1's data but not its ID or mark.
  const size_t inData1 = size_t{206 + 30} * 2;  // inside R1's data
  struct Case {
    const char* name;
    Bytes side;
    uint16_t bitRate;
    std::vector<Expected> expected;
  };
  const Bytes nop = {d88test::hfeOpcode(0xF0)};
  const Bytes index = {d88test::hfeOpcode(0xF1)};
  const Bytes weak = {d88test::hfeOpcode(0xF4)};
  const std::vector<Expected> all = {{1, 0, false}, {2, 0, false}, {3, 0, false}};
  // R2 and R3 stay good whatever happens in R1's data, because the syncs before each mark set the
  // byte boundary anew.
  const std::vector<Expected> r1Bad = {
      {1, d88fmt::kStatusDataCrcError, false}, {2, 0, false}, {3, 0, false}};
  // The later place is filled first: inserting in the gap moves everything behind it by one byte,
  // and inData1 would no longer be right. NOP and index add no cells, so all the fields stay good.
  std::vector<Case> cases = {
      {"nop in a gap and in a field", inserted(inserted(plain, inData1, nop), gap, nop), 250, all},
      {"index in a field", inserted(plain, inData1, index), 250, all},
      {"weak byte in R1's data", inserted(plain, inData1, weak), 250, r1Bad},
  };
  Bytes replaced = plain;
  // Replacing keeps the number of bytes, while inserting adds one. Both must spoil the CRC, so the
  // weak byte can't just be passed over like a NOP.
  replaced[inData1] = weak[0];
  cases.push_back({"weak byte in place of one", replaced, 250, r1Bad});
  // F2 with 72: 36 MHz / 144 = 250 kbit/s, where the header says 125: the
  // rotation shows which counts.
  const Bytes rate = {d88test::hfeOpcode(0xF2), d88test::hfeOpcode(72)};
  cases.push_back({"bit rate", inserted(plain, 0, rate), 125, all});
  // F3 in R1's data: skip 3 cells of the next byte, which holds 3 cells
  // of junk and then the next 5 of the track; the rest of the track goes
  // on from there, out of step with the bytes.
  const size_t cell = inData1 * 8;
  // The cells up to R1's byte 30, followed by the opcode and its count.
  Bytes skipped(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(inData1));
  skipped.push_back(d88test::hfeOpcode(0xF3));
  skipped.push_back(d88test::hfeOpcode(3));
  // Eight cells starting three too early: the three in front are made junk and the five behind are
  // the next of the track. With the three skipped, the stream goes on without a break.
  Cells junkThenFive(cells.begin() + static_cast<std::ptrdiff_t>(cell - 3),
                     cells.begin() + static_cast<std::ptrdiff_t>(cell + 5));
  junkThenFive[0] = 1;
  junkThenFive[1] = 1;
  junkThenFive[2] = 1;
  skipped.push_back(d88test::hfeBytes(junkThenFive)[0]);
  // Continues at cell + 5, so from here to the end every stored byte holds cells of two of the
  // former bytes.
  const Bytes rest =
      d88test::hfeBytes(Cells(cells.begin() + static_cast<std::ptrdiff_t>(cell + 5), cells.end()));
  skipped.insert(skipped.end(), rest.begin(), rest.end());
  cases.push_back({"skip bits", skipped, 250, all});
  Bytes skipOne = skipped;
  // The junk cell left in pushes the rest of R1's data one cell late, which breaks its CRC. The
  // syncs of R2 bring the cells back into step.
  skipOne[inData1 + 1] = d88test::hfeOpcode(2);  // one junk cell stays
  cases.push_back({"skip too few", skipOne, 250, r1Bad});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d88test::HfeOptions options;
    options.version3 = true;
    options.sides = 1;
    options.bitRate = c.bitRate;
    DecodedDisk disk;
    ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf({{c.side}}, options), disk), DecodeResult::kOk);
    expectRecords(disk, 0, c.expected, sectors);
    // Just the cells of `plain` are counted: the two opcode bytes take no time. At the header's
    // 125 kbit/s the rotation would be twice as long.
    if (std::string(c.name) == "bit rate") {
      // Cells after F2 run at 500,000 a second, the rest at 250,000.
      EXPECT_NEAR(disk.rotationMs, static_cast<double>(plain.size()) * 8 / 500.0, 1e-6);
      EXPECT_NEAR(disk.kbitPerSecond, 250.0, 1e-6);
    }
  }
  // Version 1 takes every byte as cells: the same opcodes break the fields.
  d88test::HfeOptions v1;
  // Here the NOP byte adds 8 cells to R1's data and so spoils it, while R2 and R3 find their own
  // syncs.
  v1.sides = 1;
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf({{inserted(plain, inData1, nop)}}, v1), disk),
            DecodeResult::kOk);
  expectRecords(disk, 0, {{1, d88fmt::kStatusDataCrcError, false}, {2, 0, false}, {3, 0, false}},
                sectors);
}

TEST(Hfe, CylindersBeyondTheD88TableAndEmptyOnesAtTheEndAreLeftOut) {
  const Bytes empty = d88test::hfeBytes(trackCells({}));
  std::vector<std::vector<Bytes>> cylinders(83, {empty, empty});
  // Side 1 of cylinder 81 is track 163, the last that fits. Cylinder 82 starts at track 164 and is
  // dropped, although it has a sector.
  cylinders[81][1] = d88test::hfeBytes(trackCells(d88test::sectorsOf(81, 1, 1, 3)));
  cylinders[82][0] = d88test::hfeBytes(trackCells(d88test::sectorsOf(82, 0, 1, 3)));
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf(cylinders), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 164u);
  EXPECT_EQ(disk.tracks[163].sectors.size(), 1u);
  cylinders[81][1] = empty;
  // The last sector that counts is now on side 0 of cylinder 40, track 80, which leaves 81 tracks.
  // The one on cylinder 82 must not keep the empty tracks before it.
  cylinders[40][0] = cylinders[82][0];
  ASSERT_EQ(decodeBytes(Format::kHfe, hfeOf(cylinders), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 81u);
}

// Both cylinders hold the same sides, so the IDs of the second one also say cylinder 0. That does
// no harm in tests that look at offsets and lengths.
Bytes smallHfe() {
  const Bytes side0 = d88test::hfeBytes(trackCells(d88test::sectorsOf(0, 0, 2, 1)));
  const Bytes side1 = d88test::hfeBytes(trackCells(d88test::sectorsOf(0, 1, 2, 2)));
  return hfeOf({{side0, side1}, {side0, side1}});
}

// A field of the header out of range: nothing can be read. A field of a
// cylinder's entry: its two tracks are missing, named with why and where,
// and the other cylinder is read.
TEST(HfeBroken, EachFieldOutOfRange) {
  const Bytes good = smallHfe();
  DecodedDisk disk;
  ASSERT_EQ(decodeBytes(Format::kHfe, good, disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 4u);
  EXPECT_FALSE(disk.losses.any());
  const uint16_t blocks = static_cast<uint16_t>(good.size() / 512);
  const std::string end = std::to_string(good.size());
  struct Case {
    const char* what;
    size_t at;
    int size;
    uint16_t value;
    std::vector<std::string> lost;  // empty: the whole file broken
    size_t padding = 0;             // bytes of 0 after the file
  };
  const std::vector<std::string> entryBroken = {"0 broken at 512", "1 broken at 512"};
  const std::vector<std::string> cutShort = {"0 cut short at " + end, "1 cut short at " + end};
  const Case cases[] = {
      {"signature", 7, 1, 'X', {}},
      {"no cylinders", 9, 1, 0, {}},
      {"no sides", 10, 1, 0, {}},
      {"three sides", 10, 1, 3, {}},
      {"three sides, a third's room in the file", 10, 1, 3, {}, 4096},
      {"track table in the header", 0x12, 2, 0, {}},
      {"track table past the end", 0x12, 2, blocks, {}},
      {"track data in the header", 512 + 0, 2, 0, entryBroken},
      {"track of no bytes", 512 + 2, 2, 0, entryBroken},
      {"track of one byte", 512 + 2, 2, 1, entryBroken},
      {"track data past the end", 512 + 0, 2, blocks, cutShort},
      {"track length past the end", 512 + 2, 2, static_cast<uint16_t>(good.size()), cutShort},
      {"track length huge", 512 + 2, 2, 0xFFFF, cutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    bytes.resize(bytes.size() + c.padding, 0);
    bytes[c.at] = static_cast<uint8_t>(c.value);
    if (c.size == 2) {
      bytes[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
    }
    if (c.lost.empty()) {
      EXPECT_EQ(decodeBytes(Format::kHfe, bytes, disk), DecodeResult::kBroken);
      continue;
    }
    ASSERT_EQ(decodeBytes(Format::kHfe, bytes, disk), DecodeResult::kOk);
    EXPECT_EQ(lostTracks(disk), c.lost);
    EXPECT_FALSE(hasSectors(disk, 0));
    EXPECT_FALSE(hasSectors(disk, 1));
    EXPECT_TRUE(hasSectors(disk, 2));
    EXPECT_TRUE(hasSectors(disk, 3));
  }
  // More cylinders than the file's table holds: the table's padding names
  // them, past the end of the file; the two whole ones are read.
  Bytes more = good;
  more[9] = 255;
  ASSERT_EQ(decodeBytes(Format::kHfe, more, disk), DecodeResult::kOk);
  EXPECT_TRUE(hasSectors(disk, 3));
  ASSERT_EQ(disk.losses.tracks.size(), size_t{d88::kTrackCount} - 4);
  EXPECT_EQ(disk.losses.tracks.front().track, 4);
  EXPECT_EQ(disk.losses.tracks.back().track, d88::kTrackCount - 1);
}

// Cylinders whose entries name a block in common are refused before any
// is decoded: each block is decoded once at most, and 255 cylinders on one
// block cost no more than the file's size says. Entries in any order that
// only adjoin still hold.
TEST(HfeBroken, CylindersThatShareABlockAreRefused) {
  const Bytes good = smallHfe();
  const auto field = [&good](size_t at) {
    return static_cast<uint16_t>(good[at] | good[at + 1] << 8);
  };
  const uint16_t block0 = field(512);
  const uint16_t length0 = field(512 + 2);
  const uint16_t block1 = field(512 + 4);
  ASSERT_GT(block1 - block0, 1);  // cylinder 0 takes more than one block
  struct Case {
    const char* what;
    uint16_t block0;
    uint16_t block1;
    uint16_t length1;
    DecodeResult result;
  };
  const Case cases[] = {
      {"as made: cylinder 1 right after cylinder 0", block0, block1, length0, DecodeResult::kOk},
      {"on the same blocks", block0, block0, length0, DecodeResult::kBroken},
      {"cylinder 1 from cylinder 0's last block", block0, static_cast<uint16_t>(block1 - 1),
       length0, DecodeResult::kBroken},
      {"cylinder 0 from cylinder 1's last block",
       static_cast<uint16_t>(block1 + block1 - block0 - 1), block1, length0, DecodeResult::kBroken},
      {"cylinder 1 empty, on cylinder 0's block", block0, block0, 0, DecodeResult::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    // Room for cylinder 0 moved past cylinder 1.
    bytes.resize(bytes.size() + good.size(), 0);
    const auto set = [&bytes](size_t at, uint16_t value) {
      bytes[at] = static_cast<uint8_t>(value);
      bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    set(512, c.block0);
    set(512 + 4, c.block1);
    set(512 + 6, c.length1);
    DecodedDisk disk;
    EXPECT_EQ(decodeBytes(Format::kHfe, bytes, disk), c.result);
  }
  // 255 cylinders on the blocks of one, and the reads that refusing them
  // takes: the header and the table alone.
  Bytes shared = good;
  shared[9] = 255;
  shared.resize(size_t{512} * 2, 0);
  for (std::ptrdiff_t cylinder = 0; cylinder < 255; ++cylinder) {
    std::copy(good.begin() + 512, good.begin() + 512 + 4, shared.begin() + 512 + 4 * cylinder);
  }
  shared.insert(shared.end(), good.begin() + static_cast<std::ptrdiff_t>(512) * block0, good.end());
  for (size_t cylinder = 0; cylinder < 255; ++cylinder) {
    shared[512 + 4 * cylinder] = 2;
    shared[512 + 4 * cylinder + 1] = 0;
  }
  d88test::TempDir dir;
  const std::string path = dir.file("shared.hfe");
  d88test::writeFile(path, shared);
  d88::ImageFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  const d88test::FailingReads counting(0);
  DecodedDisk disk;
  EXPECT_EQ(d88fmt::decodeHfe(file, disk), DecodeResult::kBroken);
  EXPECT_EQ(counting.calls(), 1);  // the header's block, which holds the table too
  EXPECT_TRUE(disk.tracks.empty());
}

// Cut at every byte: without the header and the track table nothing can be
// read; past them, each cylinder whose last byte the file holds is read,
// and the others are named cut short at the file's end.
TEST(HfeBroken, EveryCutGivesTheWholeCylindersBeforeIt) {
  const Bytes good = smallHfe();
  size_t ends[2] = {};
  for (size_t cylinder = 0; cylinder < 2; ++cylinder) {
    const size_t entry = 512 + 4 * cylinder;
    const size_t start = static_cast<size_t>(good[entry] | good[entry + 1] << 8) * 512;
    const size_t side = (good[entry + 2] | good[entry + 3] << 8) / 2u;
    ends[cylinder] = start + (side - 1) / 256 * 512 + 256 + (side - 1) % 256 + 1;
  }
  ASSERT_LT(ends[0], ends[1]);
  for (size_t size = 0; size <= good.size();
       size += size < 1100 || size + 600 > ends[0] || size + 600 > ends[1] ? 1 : 13) {
    SCOPED_TRACE(size);
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    DecodedDisk disk;
    if (size < 512 + 8) {
      EXPECT_EQ(decodeBytes(Format::kHfe, cut, disk), DecodeResult::kBroken);
      continue;
    }
    ASSERT_EQ(decodeBytes(Format::kHfe, cut, disk), DecodeResult::kOk);
    std::vector<std::string> lost;
    for (size_t cylinder = 0; cylinder < 2; ++cylinder) {
      EXPECT_EQ(hasSectors(disk, 2 * cylinder), size >= ends[cylinder]) << cylinder;
      EXPECT_EQ(hasSectors(disk, 2 * cylinder + 1), size >= ends[cylinder]) << cylinder;
      if (size < ends[cylinder]) {
        for (size_t side = 0; side < 2; ++side) {
          lost.push_back(std::to_string(2 * cylinder + side) + " cut short at " +
                         std::to_string(size));
        }
      }
    }
    EXPECT_EQ(lostTracks(disk), lost);
  }
}

TEST(HfeBroken, AFailedReadIsAReadError) {
  d88test::TempDir dir;
  const std::string path = dir.file("a.hfe");
  d88test::writeFile(path, smallHfe());
  d88test::expectEveryFailedReadAnError(d88fmt::decodeHfe, path);
}

}  // namespace
