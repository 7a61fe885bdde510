// The KryoFlux stream and HxC MFM decoders: the fixture dumps read back
// sector for sector, and files built here (flux and cells from the MFM
// encoder) to show each rule: revolutions between index pulses, the
// stream's own clocks, every kind of block, a later revolution's read
// taken, marks, the track files of a dump named and found, and files cut
// short or out of range at each boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "d88/image_file.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "formats/kryoflux.h"
#include "formats/recognize.h"
#include "support/decode_checks.h"
#include "support/dump_writers.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#ifdef D88CUT_PEER_FIXTURES
#include "support/system_tools.h"
#endif
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88fmt::DecodedDisk;
using d88fmt::DecodedSector;
using d88fmt::DecodeResult;
using d88fmt::KryoFluxTrackFile;
using d88test::Bytes;
using d88test::Cells;
using d88test::MfmSector;
using d88test::MfmTrack;

using d88test::trackCells;
// At 16 MFM cells a byte this is 100,000 cells, and at 8 data bits a byte 50,000 bits in 200 ms,
// which is the 250 kbit/s the tests expect.
constexpr int kTrackBytes = 6250;  // 200 ms at 300 rpm

// A track file held in memory; `bytes` must outlive its use.
KryoFluxTrackFile inMemory(const std::string& name, const Bytes& bytes) {
  // The path stays unset, so the decoder works from the pointer and size given here. Tests of file
  // reading set `path` instead and leave `bytes` alone.
  KryoFluxTrackFile file;
  file.name = name;
  file.bytes = bytes.data();
  file.size = bytes.size();
  return file;
}

// A stream of `revolutions` reads of one track of these sectors.
Bytes streamOf(const std::vector<std::vector<MfmSector>>& revolutions,
               const d88test::StreamOptions& options = {}) {
  // The flux is sampled at the same rate that the options give the stream builder. If the two
  // differed, the cell lengths would come out wrong and no sector would be found, which
  // AClockNamedInTheInfoIsTheOneUsed does on purpose.
  std::vector<std::vector<uint32_t>> flux;
  flux.reserve(revolutions.size());
  uint32_t seed = 1;
  for (const std::vector<MfmSector>& sectors : revolutions) {
    flux.push_back(
        d88test::streamFluxOf(trackCells(sectors, kTrackBytes), options.sampleHz, seed++));
  }
  return d88test::buildStream(flux, options);
}

// The default name puts the stream at cylinder 0, head 0, so its sectors are looked for in
// disk.tracks[0]. As the sole file of its dump, a damaged stream gives kBroken here rather than a
// kOk with a track named lost.
DecodeResult decodeOne(const Bytes& stream, DecodedDisk& disk,
                       const std::string& name = "disk00.0.raw") {
  return d88fmt::decodeKryoFlux({inMemory(name, stream)}, disk);
}

// `track` is the index cylinder * 2 + head, so cylinder 1, head 0 is 2. The sectors must be good
// and in the order written; a test with faults put in on purpose checks the statuses itself. A
// failed ASSERT leaves this helper but not the test that called it.
void expectSectors(const DecodedDisk& disk, size_t track, const std::vector<MfmSector>& sectors) {
  ASSERT_LT(track, disk.tracks.size());
  const std::vector<DecodedSector>& got = disk.tracks[track].sectors;
  ASSERT_EQ(got.size(), sectors.size()) << "track " << track;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].c, sectors[i].c);
    EXPECT_EQ(got[i].h, sectors[i].h);
    EXPECT_EQ(got[i].r, sectors[i].r);
    EXPECT_EQ(got[i].status, d88fmt::kStatusGood) << "R" << int{got[i].r};
    EXPECT_EQ(got[i].data, sectors[i].data) << "R" << int{got[i].r};
  }
}

// ---------------------------------------------------------------- fixtures

#ifdef D88CUT_PEER_FIXTURES
const std::string kFormats = std::string(D88CUT_PEER_FIXTURES) + "/formats/";

// `out`, when given, is the file that takes what the tool prints, as with gzip -dc below. Left
// empty, the tool writes its own files into the folder, as unzip does.
void run(const d88test::TempDir& dir, const std::vector<std::string>& argv,
         const std::string& out = "") {
  d88test::runTool(dir.path().string(), argv, out);
}

// 40 cylinders of 2 heads make the 80 files. The first and last names also show that the list
// comes sorted, from cylinder 0, head 0 to cylinder 39, head 1.
TEST(KryoFluxFixture, TheProgramDiskFromItsEightyTrackFiles) {
  d88test::TempDir dir;
  run(dir, {"unzip", "-q", kFormats + "program-kf.zip"});
  std::vector<KryoFluxTrackFile> files;
  ASSERT_TRUE(d88fmt::listKryoFluxFolder(dir.path().string().c_str(), files));
  ASSERT_EQ(files.size(), 80u);
  EXPECT_EQ(files.front().name, "program00.0.raw");
  EXPECT_EQ(files.back().name, "program39.1.raw");
  DecodedDisk disk;
  int64_t bytes = 0;
  ASSERT_EQ(d88fmt::decodeKryoFlux(files, disk, &bytes), DecodeResult::kOk);
  EXPECT_EQ(bytes, 6138624);
  EXPECT_EQ(disk.kind, d88fmt::ImageKind::kKryoFlux);
  EXPECT_EQ(disk.revolutions, 2);
  EXPECT_NEAR(disk.rotationMs, 200.0, 0.01);
  EXPECT_NEAR(disk.kbitPerSecond, 250.0, 0.5);
  // The dump holds two revolutions, and no sector had to wait for the second one to be read well.
  EXPECT_EQ(disk.recoveredLater, 0);
  d88test::expectSameAsRaw(disk, kFormats + "program.2d", 2);
}

TEST(HxcMfmFixture, TheMapDisk) {
  d88test::TempDir dir;
  const std::string path = dir.file("map.mfm");
  run(dir, {"gzip", "-dc", kFormats + "map.mfm.gz"}, path);
  d88::ImageFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  // Recognition and decoding use the same open file, so recognizing it must not leave it in a
  // state that the decoder can't read from.
  EXPECT_EQ(d88fmt::recognizeImage(file), d88fmt::ImageKind::kHxcMfm);
  DecodedDisk disk;
  ASSERT_EQ(d88fmt::decodeHxcMfm(file, disk), DecodeResult::kOk);
  EXPECT_EQ(disk.kind, d88fmt::ImageKind::kHxcMfm);
  EXPECT_EQ(disk.revolutions, 1);
  EXPECT_NEAR(disk.rotationMs, 200.0, 0.01);  // 100,000 cells at 500 kcells/s
  EXPECT_EQ(disk.kbitPerSecond, 250.0);
  d88test::expectSameAsRaw(disk, kFormats + "map.2d", 1);
}
#endif

// ------------------------------------------------------------ KryoFlux built

TEST(KryoFlux, EachFileItsTrackAndEveryRevolutionARead) {
  // The sectors differ in C and H from file to file. expectSectors compares both, so a stream put
  // on another file's track fails the test.
  const std::vector<MfmSector> side0 = d88test::sectorsOf(0, 0, 16, 1);
  const std::vector<MfmSector> side1 = d88test::sectorsOf(0, 1, 16, 2);
  const std::vector<MfmSector> next = d88test::sectorsOf(1, 0, 16, 3);
  const Bytes a = streamOf({side0, side0, side0});
  const Bytes b = streamOf({side1, side1, side1});
  const Bytes c = streamOf({next, next, next});
  DecodedDisk disk;
  // In any order: the names place them.
  ASSERT_EQ(
      d88fmt::decodeKryoFlux(
          {inMemory("d01.0.raw", c), inMemory("d00.1.raw", b), inMemory("d00.0.raw", a)}, disk),
      DecodeResult::kOk);
  EXPECT_EQ(disk.kind, d88fmt::ImageKind::kKryoFlux);
  // Cylinder 1, head 0 is index 1 * 2 + 0 = 2, and the list of tracks ends with the last one
  // found, so three entries and not four.
  ASSERT_EQ(disk.tracks.size(), 3u);
  expectSectors(disk, 0, side0);
  expectSectors(disk, 1, side1);
  expectSectors(disk, 2, next);
  EXPECT_EQ(disk.revolutions, 3);
  // The same good sectors pass three times, so each is merged into one sector with three reads and
  // not listed three times.
  for (const DecodedSector& sector : disk.tracks[0].sectors) {
    EXPECT_EQ(sector.reads, 3);
    EXPECT_EQ(sector.goodReads, 3);
  }
  // 6,250 bytes a revolution: 100,000 cells of 2 us.
  EXPECT_NEAR(disk.rotationMs, 200.0, 0.1);
  // The rotation comes from the index pulses and the bit rate from the cell length, so the two are
  // checked apart.
  EXPECT_NEAR(disk.kbitPerSecond, 250.0, 0.5);
}

// A sector bad in one revolution and good in another must give the good data and say which
// revolution it came from.
TEST(KryoFlux, ALaterRevolutionsGoodReadIsTaken) {
  std::vector<MfmSector> bad = d88test::sectorsOf(0, 0, 16, 1);
  // Copied before the fault is set, so both revolutions carry the same data and differ just in the
  // CRC of the fifth sector.
  const std::vector<MfmSector> good = bad;
  bad[4].badDataCrc = true;
  DecodedDisk disk;
  ASSERT_EQ(decodeOne(streamOf({bad, good}), disk), DecodeResult::kOk);
  expectSectors(disk, 0, good);
  // Revolutions count from 0: the first read, with the bad CRC, is revolution 0 and the good one
  // is 1. That leaves one good read, and one sector on the disk counted as recovered later.
  EXPECT_EQ(disk.tracks[0].sectors[4].takenFromRevolution, 1);
  EXPECT_EQ(disk.tracks[0].sectors[4].goodReads, 1);
  EXPECT_EQ(disk.recoveredLater, 1);
}

TEST(KryoFlux, MarksAndCrcsAsTheTrackHasThem) {
  // One fault to a sector, so that each status below has a single cause. Both revolutions carry
  // the same faults, and no later read can mend them.
  std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 4, 1);
  sectors[0].deleted = true;
  sectors[1].badDataCrc = true;
  sectors[2].noDataMark = true;
  sectors[3].badIdCrc = true;
  DecodedDisk disk;
  ASSERT_EQ(decodeOne(streamOf({sectors, sectors}), disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  const std::vector<DecodedSector>& got = disk.tracks[0].sectors;
  ASSERT_EQ(got.size(), 3u);  // an ID with a bad CRC names no sector
  EXPECT_TRUE(got[0].deleted);
  EXPECT_EQ(got[0].status, d88fmt::kStatusGood);
  EXPECT_EQ(got[1].status, d88fmt::kStatusDataCrcError);
  // A read with a bad data CRC still counts as a read, so two revolutions give reads 2 and
  // goodReads 0.
  EXPECT_EQ(got[1].reads, 2);
  EXPECT_EQ(got[1].goodReads, 0);
  EXPECT_EQ(got[2].status, d88fmt::kStatusNoDataMark);
}

TEST(KryoFlux, TheStreamsOwnClocksAndTheDefaults) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 5);
  struct Case {
    double sampleHz;
    double indexHz;
    bool inInfo;
  };
  // The first case names no clock, so the decoder's defaults must match the rates used here. In
  // the others the sample clock is 40 and 4 times the index clock, not the default 8, so a decoder
  // that took one clock from the other by a fixed ratio would time the rotation wrongly.
  const Case cases[] = {
      {d88test::kKryoFluxDefaultSampleHz, d88test::kKryoFluxDefaultSampleHz / 8, false},
      {40e6, 1e6, true},
      {12e6, 3e6, true},
  };
  for (const Case& c : cases) {
    d88test::StreamOptions options;
    options.sampleHz = c.sampleHz;
    options.indexHz = c.indexHz;
    options.clocksInInfo = c.inInfo;
    DecodedDisk disk;
    ASSERT_EQ(decodeOne(streamOf({sectors, sectors}, options), disk), DecodeResult::kOk)
        << c.sampleHz;
    expectSectors(disk, 0, sectors);
    // The rotation is the index clock's count between the pulses.
    EXPECT_NEAR(disk.rotationMs, 200.0, 0.1) << c.sampleHz;
    // This one rests on the sample clock, as the rotation above rests on the index clock. A mix-up
    // of the two would show in at least one of the checks.
    EXPECT_NEAR(disk.kbitPerSecond, 250.0, 0.5) << c.sampleHz;
  }
}

TEST(KryoFlux, AClockNamedInTheInfoIsTheOneUsed) {
  // Flux sampled at 40 MHz but an info naming 20 MHz: the cells come out
  // twice as long, and no sector is found.
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 5);
  d88test::StreamOptions options;
  options.sampleHz = 40e6;
  Bytes stream = streamOf({sectors}, options);
  // The info text stands near the start of the stream, so a search of the first 80 bytes finds it
  // without meeting flux bytes that look like text.
  const std::string text(stream.begin(), stream.begin() + 80);
  const size_t at = text.find("sck=40");
  ASSERT_NE(at, std::string::npos);
  // "sck=" is four characters, so this is the first digit: 40 becomes 20. The text keeps its
  // length, and the block's size and the positions after it still hold.
  stream[at + 4] = '2';
  DecodedDisk disk;
  // A stream whose blocks hold is kOk even when no sector can be read from it. The lack of sectors
  // shows as an empty list of tracks, not as an error.
  ASSERT_EQ(decodeOne(stream, disk), DecodeResult::kOk);
  EXPECT_TRUE(disk.tracks.empty());
}

TEST(KryoFlux, EveryKindOfBlockAndFluxBeforeTheFirstIndexLeftOut) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 9);
  struct Case {
    const char* what;
    int nopEvery;
    bool flux3;
    uint32_t leadIn;
    bool streamInfo;
  };
  // Each case writes the same two revolutions with other blocks, and the result must not change.
  // The lead-in of 200,000 ticks is more than 16 bits can hold: 3 * 65,536 + 3,392, so three
  // overflows and a flux. The Flux3 case also leaves out the stream info blocks, which the decoder
  // must do without.
  const Case cases[] = {
      {"Flux1 and Flux2", 0, false, 0, true},
      {"Nops between", 3, false, 0, true},
      {"Flux3 alone", 0, true, 0, false},
      {"an Ovl16 interval before the index", 0, false, 200000, true},
  };
  for (const Case& c : cases) {
    d88test::StreamOptions options;
    options.nopEvery = c.nopEvery;
    options.flux3Always = c.flux3;
    options.leadIn = c.leadIn;
    options.streamInfo = c.streamInfo;
    const Bytes stream = streamOf({sectors, sectors}, options);
    if (c.leadIn > 0) {
      EXPECT_NE(std::find(stream.begin(), stream.end(), 0x0B), stream.end());
    }
    DecodedDisk disk;
    ASSERT_EQ(decodeOne(stream, disk), DecodeResult::kOk) << c.what;
    expectSectors(disk, 0, sectors);
    // Two reads, not three: the flux before the first index pulse is no revolution, and the
    // lead-in must not lengthen the first one either.
    EXPECT_EQ(disk.tracks[0].sectors[0].reads, 2) << c.what;
    EXPECT_NEAR(disk.rotationMs, 200.0, 0.1) << c.what;
  }
}

TEST(KryoFlux, ALongIntervalOfOverflowsRestartsTheClock) {
  // Half a revolution unformatted between two halves of sectors: one
  // interval of 0x30000 ticks, three Ovl16 blocks and a Flux.
  const std::vector<MfmSector> all = d88test::sectorsOf(0, 0, 8, 4);
  const std::vector<MfmSector> first(all.begin(), all.begin() + 4);
  const std::vector<MfmSector> second(all.begin() + 4, all.end());
  // The two halves are turned into flux apart and joined by hand, because the long gap is an
  // interval that the cell encoder isn't asked for.
  std::vector<uint32_t> flux = d88test::streamFluxOf(trackCells(first, 0));
  // 0x30123 is 3 * 0x10000 + 0x123: the overflows must be added to the interval of the flux block
  // that follows them. Dropped, they would leave 0x123 ticks and the gap would vanish. The decoder
  // must then find the cells again for the second half.
  flux.push_back(0x30123);
  const std::vector<uint32_t> more =
      d88test::streamFluxOf(trackCells(second, 0), d88test::kKryoFluxDefaultSampleHz, 2);
  flux.insert(flux.end(), more.begin(), more.end());
  DecodedDisk disk;
  // Both halves are one list of flux, so they are one revolution, and the eight sectors must come
  // from a single read.
  ASSERT_EQ(decodeOne(d88test::buildStream({flux}), disk), DecodeResult::kOk);
  expectSectors(disk, 0, all);
}

TEST(KryoFlux, OneIndexOrNoneIsOneRevolution) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 2);
  // One revolution is written with an index block at each end. The stream is changed in place and
  // kept between the passes, so the first pass leaves one index block and the second leaves none.
  Bytes stream = streamOf({sectors});
  // Each index block turned into one of a kind the reader skips.
  for (int dropped = 1; dropped <= 2; ++dropped) {
    size_t seen = 0;
    for (size_t i = 0; i + 1 < stream.size(); ++i) {
      if (stream[i] == 0x0D && stream[i + 1] == 0x02 && ++seen == 1) {
        // With another type, the block no longer matches the search, so the next pass finds the
        // next one. Its size is left as it was, which lets the reader step over it.
        stream[i + 1] = 0x7F;
        break;
      }
    }
    DecodedDisk disk;
    ASSERT_EQ(decodeOne(stream, disk), DecodeResult::kOk) << dropped;
    expectSectors(disk, 0, sectors);
    // Without two pulses there is nothing to split the flux by, so all of it is taken as one
    // revolution, and the sectors still read.
    EXPECT_EQ(disk.revolutions, 1);
    EXPECT_EQ(disk.rotationMs, 0.0);  // no two pulses to time it by
  }
}

TEST(KryoFlux, RevolutionsOfADriveAt360RpmReadFaster) {
  // A disk written at 300 rpm read in a drive turning at 360: each cell
  // passes the head in 2 us / 1.2, and a revolution lasts 166.7 ms.
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 16, 6);
  // Sampling at 1 / 1.2 of the clock that the stream is read with gives fewer ticks to a cell, so
  // a cell reads as 1.67 us and not 2 us. The decoder must find the cell length from the flux and
  // not take 2 us for granted.
  const std::vector<uint32_t> flux = d88test::streamFluxOf(trackCells(sectors, kTrackBytes),
                                                           d88test::kKryoFluxDefaultSampleHz / 1.2);
  DecodedDisk disk;
  ASSERT_EQ(decodeOne(d88test::buildStream({flux, flux}), disk), DecodeResult::kOk);
  expectSectors(disk, 0, sectors);
  EXPECT_NEAR(disk.rotationMs, 200.0 / 1.2, 0.1);
}

TEST(KryoFlux, OnlyEvenCylindersAreAFortyTrackDiskReadDoubleStepped) {
  std::vector<Bytes> streams;
  std::vector<std::vector<MfmSector>> tracks;
  for (uint8_t c = 0; c < 3; ++c) {
    tracks.push_back(d88test::sectorsOf(c, 0, 4, c + 1U));
    // Each stream is held in `streams` for the whole test, because the track files made from it
    // keep just a pointer to its bytes.
    streams.push_back(streamOf({tracks.back()}));
  }
  DecodedDisk disk;
  ASSERT_EQ(
      d88fmt::decodeKryoFlux({inMemory("d00.0.raw", streams[0]), inMemory("d02.0.raw", streams[1]),
                              inMemory("d04.0.raw", streams[2])},
                             disk),
      DecodeResult::kOk);
  // File cylinders 0, 2 and 4 are halved to 0, 1 and 2, which at two heads a cylinder are indexes
  // 0, 2 and 4. The list runs to the last of them, so it has five entries, with the head 1 tracks
  // between them empty.
  ASSERT_EQ(disk.tracks.size(), 5u);
  expectSectors(disk, 0, tracks[0]);
  expectSectors(disk, 2, tracks[1]);
  expectSectors(disk, 4, tracks[2]);
  // With an odd cylinder among them, each stands where its name says.
  ASSERT_EQ(
      d88fmt::decodeKryoFlux({inMemory("d00.0.raw", streams[0]), inMemory("d01.0.raw", streams[1]),
                              inMemory("d04.0.raw", streams[2])},
                             disk),
      DecodeResult::kOk);
  // One odd cylinder is enough to stop the halving for the whole dump: cylinder 1 is index 2 and
  // cylinder 4 is index 8, so nine entries. The same `disk` is used again, so a decode must clear
  // what the last one left.
  ASSERT_EQ(disk.tracks.size(), 9u);
  expectSectors(disk, 2, tracks[1]);
  expectSectors(disk, 8, tracks[2]);
  // A cylinder past what a D88 disk holds is left out.
  ASSERT_EQ(d88fmt::decodeKryoFlux(
                {inMemory("d00.0.raw", streams[0]), inMemory("d85.1.raw", streams[1])}, disk),
            DecodeResult::kOk);
  // Cylinder 85, head 1 would be index 171, and a D88 has room for 164 tracks. The file is passed
  // over without failing the dump.
  EXPECT_EQ(disk.tracks.size(), 1u);
}

TEST(KryoFluxNames, TheFormOfATrackFilesName) {
  struct Case {
    const char* name;
    bool parses;
    const char* dump;
    int cylinder;
    int head;
  };
  // A name is the dump's name, which may be empty, then two digits of cylinder, a dot, a head of 0
  // or 1, and ".raw" in either case at the very end. In "program00.0.raw" the two digits before
  // the dot are the cylinder and the rest is the dump's name.
  const Case cases[] = {
      {"program00.0.raw", true, "program", 0, 0},
      {"track79.1.raw", true, "track", 79, 1},
      {"x12.1.RAW", true, "x", 12, 1},
      {"05.0.raw", true, "", 5, 0},
      {"d1.0.raw", false, "", 0, 0},
      {"d00.2.raw", false, "", 0, 0},
      {"d00-0.raw", false, "", 0, 0},
      {"d0a.0.raw", false, "", 0, 0},
      {"d00.0.raw.txt", false, "", 0, 0},
      {"d00.0.rax", false, "", 0, 0},
      {".0.raw", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    d88fmt::KryoFluxTrackName name;
    ASSERT_EQ(d88fmt::parseKryoFluxTrackName(c.name, name), c.parses) << c.name;
    // The fields are checked for accepted names alone; what a refused name leaves in them is not
    // laid down here.
    if (c.parses) {
      EXPECT_EQ(name.dump, c.dump) << c.name;
      EXPECT_EQ(name.cylinder, c.cylinder) << c.name;
      EXPECT_EQ(name.head, c.head) << c.name;
    }
  }
}

TEST(KryoFluxBroken, FilesThatMakeNoOneDump) {
  const Bytes stream = streamOf({d88test::sectorsOf(0, 0, 4, 1)});
  // The streams are good, so the names alone decide: no file, one track named twice, files of two
  // dumps, and a name that places no track. Any of these refuses the whole dump, as the files
  // can't be put together without a guess.
  const std::vector<std::vector<KryoFluxTrackFile>> cases = {
      {},
      {inMemory("a00.0.raw", stream), inMemory("a00.0.raw", stream)},
      {inMemory("a00.0.raw", stream), inMemory("b00.1.raw", stream)},
      {inMemory("a00.0.raw", stream), inMemory("a.raw", stream)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    DecodedDisk disk;
    EXPECT_EQ(d88fmt::decodeKryoFlux(cases[i], disk), DecodeResult::kBroken) << i;
  }
}

// A small stream, of every kind of block, and where its blocks stand.
Bytes smallStream() {
  // The intervals are picked by size: 0x20 and 0x30 fit a one-byte block, 0x123 needs two bytes,
  // 0x1234 three, and 0x12345 an overflow and then 0x2345. Two revolutions give three index
  // blocks. There are far too few intervals for a sector, so this stream serves to test the blocks
  // and not the data.
  d88test::StreamOptions options;
  options.nopEvery = 2;
  return d88test::buildStream({{0x20, 0x30, 0x123, 0x1234, 0x12345}, {0x40, 0x50}}, options);
}

// Gives the offset of the 0x0D byte of the nth block of this type, counting from 1. A block that
// isn't there fails the test and gives 0. The stream must be whole, as the size bytes are read
// without a check against its end.
size_t blockAt(const Bytes& stream, uint8_t type, int nth = 1) {
  int seen = 0;
  size_t i = 0;
  // Walk the blocks as the decoder does, so that flux bytes of 0x0D do
  // not count.
  while (i < stream.size()) {
    const uint8_t kind = stream[i];
    if (kind == 0x0D) {
      if (stream[i + 1] == type && ++seen == nth) {
        return i;
      }
      // The end-of-file block is four bytes of 0x0D, so its size field is no real length and the
      // walk must stop here.
      if (stream[i + 1] == 0x0D) {
        break;
      }
      // Four bytes of header and then the body, its size stored low byte first: 08 00 gives 8, and
      // a step of 12.
      i += 4 + (stream[i + 2] | stream[i + 3] << 8);
    } else {
      // Kinds 0x00 to 0x07 and 0x09 take two bytes, 0x0A and 0x0C three, and the rest one. A wrong
      // length here would put the walk out of step, and a flux byte of 0x0D could then pass for a
      // block.
      i += kind <= 0x07 || kind == 0x09 ? 2 : kind == 0x0A || kind == 0x0C ? 3 : 1;
    }
  }
  ADD_FAILURE() << "no block of type " << int{type};
  return 0;
}

TEST(KryoFluxBroken, EachFieldOutOfRange) {
  // The unchanged stream must decode first; otherwise a kBroken below could come from the stream
  // itself and not from the change.
  const Bytes good = smallStream();
  DecodedDisk disk;
  ASSERT_EQ(decodeOne(good, disk), DecodeResult::kOk);
  struct Case {
    const char* what;
    void (*change)(Bytes&);
  };
  // Offsets are from the block's 0x0D: type at 1, size at 2 and 3, body from 4. A case changes one
  // block and leaves the others as they were.
  const Case cases[] = {
      {"stream info position",
       [](Bytes& s) {
         // The position must equal the count of stream bytes before the block, so being off by one
         // is already refused.
         const size_t at = blockAt(s, 0x01) + 4;
         d88test::putLe32(s, at, d88test::le32(s, at) + 1);
       }},
      {"stream info too small", [](Bytes& s) { s[blockAt(s, 0x01) + 2] = 4; }},
      {"stream end position",
       [](Bytes& s) {
         // The stream end carries the same kind of position. One too few here, where the info
         // block above had one too many, shows that both directions are caught.
         const size_t at = blockAt(s, 0x03) + 4;
         d88test::putLe32(s, at, d88test::le32(s, at) - 1);
       }},
      {"stream end result", [](Bytes& s) { d88test::putLe32(s, blockAt(s, 0x03) + 8, 1); }},
      {"stream end too small", [](Bytes& s) { s[blockAt(s, 0x03) + 2] = 4; }},
      {"index past the end",
       [](Bytes& s) { d88test::putLe32(s, blockAt(s, 0x02, 3) + 4, 0x7FFFFFFF); }},
      {"index before the one before",
       [](Bytes& s) {
         // The first index is moved one byte past the second. Both still lie in the stream, so the
         // order alone is at fault.
         d88test::putLe32(s, blockAt(s, 0x02, 1) + 4,
                          d88test::le32(s, blockAt(s, 0x02, 2) + 4) + 1);
       }},
      {"index too small", [](Bytes& s) { s[blockAt(s, 0x02) + 2] = 8; }},
      {"block past the end",
       [](Bytes& s) {
         // The size becomes 0x7FFF, 32,767 bytes, far more than this small stream has left.
         const size_t at = blockAt(s, 0x03);
         s[at + 2] = 0xFF;
         s[at + 3] = 0x7F;
       }},
      {"no stream end", [](Bytes& s) { s[blockAt(s, 0x03) + 1] = 0x7F; }},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so that the changes don't add up.
    Bytes bytes = good;
    c.change(bytes);
    EXPECT_EQ(decodeOne(bytes, disk), DecodeResult::kBroken) << c.what;
  }
  // Zero, text that is no number, and values too low and too high: a named clock that can't be
  // used is refused, and the default is not put in its place.
  const char* const clocks[] = {"sck=0", "sck=abc", "ick=999", "sck=99999999999"};
  for (const char* clock : clocks) {
    const std::string info = std::string("a=b, ") + clock;
    // An info block put before a good stream: type 4, and a size whose high byte is 0 as the text
    // is shorter than 256. Positions in a stream don't count these 0x0D blocks, so those of the
    // stream after it still hold. The "a=b, " in front shows that the key is found after another
    // pair.
    Bytes bytes = {0x0D, 0x04, static_cast<uint8_t>(info.size()), 0};
    bytes.insert(bytes.end(), info.begin(), info.end());
    bytes.insert(bytes.end(), good.begin(), good.end());
    EXPECT_EQ(decodeOne(bytes, disk), DecodeResult::kBroken) << clock;
  }
  // A key that only ends in "sck=" names no clock.
  const std::string info = "xsck=0, ick=3003428.5";
  Bytes bytes = {0x0D, 0x04, static_cast<uint8_t>(info.size()), 0};
  bytes.insert(bytes.end(), info.begin(), info.end());
  // This stream names no clocks of its own, so the info block in front is the one place a clock
  // could come from, and the sectors depend on the default sample rate.
  const Bytes plain = streamOf({d88test::sectorsOf(0, 0, 2, 1)}, [] {
    d88test::StreamOptions options;
    options.clocksInInfo = false;
    return options;
  }());
  bytes.insert(bytes.end(), plain.begin(), plain.end());
  ASSERT_EQ(decodeOne(bytes, disk), DecodeResult::kOk);
  EXPECT_EQ(disk.tracks.size(), 1u);  // sectors found at the default clock
}

TEST(KryoFluxBroken, AFileLargerThanAnyTracksIsRefused) {
  // Nop3 blocks up to the size, then the stream end.
  constexpr size_t kMost = size_t{16} << 20;
  DecodedDisk disk;
  for (const size_t size : {kMost, kMost + 1}) {
    // Room is kept for the 12 bytes of the stream end block and the 4 of the end of the file. A
    // 0x08 is a whole block in one byte, so the stream can be made any length.
    const size_t nops = size - 12 - 4;
    Bytes stream(nops, 0x08);
    const Bytes end = {0x0D, 0x03, 0x08, 0x00};
    stream.insert(stream.end(), end.begin(), end.end());
    // The position in the stream end, low byte first: the fill bytes are all that stands before
    // it, so it equals their count.
    for (int i = 0; i < 4; ++i) {
      stream.push_back(static_cast<uint8_t>(nops >> (8 * i)));
    }
    stream.insert(stream.end(), {0, 0, 0, 0, 0x0D, 0x0D, 0x0D, 0x0D});
    ASSERT_EQ(stream.size(), size);
    // The same bytes are given as a file on disk and then from memory, because the limit must hold
    // on both ways in. Exactly 16 MiB is accepted and one byte more is refused.
    const d88test::TempDir dir;
    KryoFluxTrackFile file;
    file.name = "big00.0.raw";
    file.path = dir.file(file.name);
    d88test::writeFile(file.path, stream);
    const DecodeResult expected = size == kMost ? DecodeResult::kOk : DecodeResult::kBroken;
    EXPECT_EQ(d88fmt::decodeKryoFlux({file}, disk), expected) << size;
    EXPECT_EQ(decodeOne(stream, disk), expected) << size;
  }
}

TEST(KryoFluxBroken, EveryCutOfTheFileIsRefused) {
  const Bytes stream = smallStream();
  // Whole up to the stream end; the end-of-file block after it may be lost.
  const size_t ended = blockAt(stream, 0x03) + 12;
  DecodedDisk disk;
  for (size_t size = 0; size < stream.size(); ++size) {
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    // Just the cut right after the stream end passes. With one to three bytes of the end-of-file
    // block left over, the file is refused again.
    const DecodeResult expected = size == ended ? DecodeResult::kOk : DecodeResult::kBroken;
    ASSERT_EQ(decodeOne(cut, disk), expected) << "cut at " << size << " of " << stream.size();
  }
}

// A dump of a whole track file and a damaged one: the whole one's
// sectors, and the other's track named lost, why, and where.
struct DamagedStream {
  std::string what;
  Bytes bytes;
  d88fmt::TrackLoss why;
  // The offset in the damaged file where the loss is reported: the file's size for a cut, or the
  // place that doesn't hold.
  int64_t at;
};

// With a whole file beside it, a damaged one no longer makes the dump kBroken: the result is kOk
// and the loss is listed. The damaged stream is named as head 1, so the loss must name track 1 and
// leave track 0 untouched.
void expectOneTrackLost(const DamagedStream& damaged) {
  SCOPED_TRACE(damaged.what);
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 4, 1);
  const Bytes whole = streamOf({sectors});
  DecodedDisk disk;
  ASSERT_EQ(d88fmt::decodeKryoFlux(
                {inMemory("d00.0.raw", whole), inMemory("d00.1.raw", damaged.bytes)}, disk),
            DecodeResult::kOk);
  expectSectors(disk, 0, sectors);
  // The lost track adds no empty entry to the list of tracks; it shows in the losses alone.
  EXPECT_EQ(disk.tracks.size(), 1u);
  ASSERT_EQ(disk.losses.tracks.size(), 1u);
  EXPECT_EQ(disk.losses.tracks[0].track, 1);
  EXPECT_EQ(disk.losses.tracks[0].why, damaged.why);
  EXPECT_EQ(disk.losses.tracks[0].at, damaged.at);
  EXPECT_EQ(disk.losses.unreadFrom, -1);
}

TEST(KryoFluxLosses, AFileCutAtAnyByteIsItsTrackCutShort) {
  const Bytes stream = smallStream();
  const size_t ended = blockAt(stream, 0x03) + 12;
  for (size_t size = 0; size < stream.size(); ++size) {
    if (size == ended) {
      continue;  // whole up to the stream end
    }
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    // The reported place is the size of the cut file, and this holds from an empty file, lost at
    // 0, up to one that lacks its last byte.
    expectOneTrackLost({"cut at " + std::to_string(size), cut, d88fmt::TrackLoss::kCutShort,
                        static_cast<int64_t>(size)});
  }
}

TEST(KryoFluxLosses, AFileWhoseBlocksDoNotHoldIsItsTrackBroken) {
  const Bytes good = smallStream();
  struct Case {
    const char* what;
    void (*change)(Bytes&);
    // The expected place is a function because it is worked out after the change, on the changed
    // bytes: a resized stream has a new end, and a block may have moved or gone.
    size_t (*at)(const Bytes&);
    d88fmt::TrackLoss why;
  };
  const d88fmt::TrackLoss broken = d88fmt::TrackLoss::kBroken;
  const Case cases[] = {
      {"stream info position",
       [](Bytes& s) {
         // Although the field at fault is four bytes in, the loss is reported at the block's own
         // start.
         const size_t at = blockAt(s, 0x01) + 4;
         d88test::putLe32(s, at, d88test::le32(s, at) + 1);
       },
       [](const Bytes& s) { return blockAt(s, 0x01); }, broken},
      {"stream end result", [](Bytes& s) { d88test::putLe32(s, blockAt(s, 0x03) + 8, 1); },
       [](const Bytes& s) { return blockAt(s, 0x03); }, broken},
      {"stream end position",
       [](Bytes& s) {
         const size_t at = blockAt(s, 0x03) + 4;
         d88test::putLe32(s, at, d88test::le32(s, at) - 1);
       },
       [](const Bytes& s) { return blockAt(s, 0x03); }, broken},
      {"index past the end",
       [](Bytes& s) { d88test::putLe32(s, blockAt(s, 0x02, 3) + 4, 0x7FFFFFFF); },
       [](const Bytes& s) { return blockAt(s, 0x02, 3); }, broken},
      {"index before the one before",
       [](Bytes& s) {
         // The first index was changed, but the loss stands at the second: the order can't be seen
         // to be wrong until that block is read.
         d88test::putLe32(s, blockAt(s, 0x02, 1) + 4,
                          d88test::le32(s, blockAt(s, 0x02, 2) + 4) + 1);
       },
       [](const Bytes& s) { return blockAt(s, 0x02, 2); }, broken},
      // The file's own end block says it is whole: the stream end lacks.
      {"no stream end", [](Bytes& s) { s[blockAt(s, 0x03) + 1] = 0x7F; },
       [](const Bytes& s) { return s.size() - 4; }, broken},
      {"no stream end, nor the file's end", [](Bytes& s) { s.resize(blockAt(s, 0x03)); },
       [](const Bytes& s) { return s.size(); }, d88fmt::TrackLoss::kCutShort},
      {"a block past the end",
       [](Bytes& s) {
         // A size that runs past the end looks the same as a file that stopped early, so this is
         // kCutShort at the file's size and not kBroken at the block.
         const size_t at = blockAt(s, 0x03);
         s[at + 2] = 0xFF;
         s[at + 3] = 0x7F;
       },
       [](const Bytes& s) { return s.size(); }, d88fmt::TrackLoss::kCutShort},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.change(bytes);
    expectOneTrackLost({c.what, bytes, c.why, static_cast<int64_t>(c.at(bytes))});
  }
  // A file larger than any track's is not read: lost past that size.
  const Bytes large(size_t{16} * 1024 * 1024 + 1, 0x08);
  expectOneTrackLost({"too large", large, broken, int64_t{16} * 1024 * 1024});
}

TEST(KryoFluxLosses, AFileThatCannotBeReadBreaksTheDump) {
  d88test::TempDir dir;
  const Bytes whole = streamOf({d88test::sectorsOf(0, 0, 4, 1)});
  d88test::writeFile(dir.file("d00.0.raw"), whole);
  KryoFluxTrackFile present;
  present.name = "d00.0.raw";
  present.path = dir.file("d00.0.raw");
  KryoFluxTrackFile gone;
  gone.name = "d00.1.raw";
  gone.path = dir.file("d00.1.raw");
  DecodedDisk disk;
  // A damaged file costs its own track, but one that can't be read at all fails the whole dump,
  // even with the other file whole. What lies in it is unknown, and trying again may help.
  EXPECT_EQ(d88fmt::decodeKryoFlux({present, gone}, disk), DecodeResult::kReadError);
  EXPECT_EQ(d88fmt::decodeKryoFlux({present}, disk), DecodeResult::kOk);
}

TEST(KryoFluxBroken, AFailedReadIsAReadError) {
  d88test::TempDir dir;
  const std::string path = dir.file("d00.0.raw");
  d88test::writeFile(path, smallStream());
  KryoFluxTrackFile file;
  file.name = "d00.0.raw";
  file.path = path;
  DecodedDisk disk;
  ASSERT_EQ(d88fmt::decodeKryoFlux({file}, disk), DecodeResult::kOk);
  // Each turn makes a later read fail, one after the other. The loop ends when the decode made
  // fewer reads than failAt, so none failed: with three reads, turns 1 to 3 must be errors and
  // turn 4 must be kOk.
  for (int64_t failAt = 1;; ++failAt) {
    d88test::FailingReads failing(failAt);
    const DecodeResult result = d88fmt::decodeKryoFlux({file}, disk);
    if (failing.calls() < failAt) {
      EXPECT_EQ(result, DecodeResult::kOk);
      break;
    }
    EXPECT_EQ(result, DecodeResult::kReadError) << failAt;
  }
  file.path = dir.file("gone00.0.raw");
  EXPECT_EQ(d88fmt::decodeKryoFlux({file}, disk), DecodeResult::kReadError);
}

// ------------------------------------------------------- dumps found as files

TEST(KryoFluxFolder, ItsTrackFilesAreTheImage) {
  d88test::TempDir dir;
  const std::vector<MfmSector> side0 = d88test::sectorsOf(0, 0, 16, 1);
  const std::vector<MfmSector> side1 = d88test::sectorsOf(0, 1, 16, 2);
  // Head 1 is written before head 0, so the order checked below comes from the listing and not
  // from the order of writing.
  d88test::writeFile(dir.file("disk00.1.raw"), streamOf({side1}));
  d88test::writeFile(dir.file("disk00.0.raw"), streamOf({side0}));
  d88test::writeFile(dir.file("notes.txt"), Bytes{'h', 'i'});
  // A folder named like a track file. Whether it is listed is left open, which is why the count
  // below is a minimum and just the first two names are checked.
  fs::create_directory(dir.path() / "sub01.0.raw");
  std::vector<KryoFluxTrackFile> files;
  ASSERT_TRUE(d88fmt::listKryoFluxFolder(dir.path().string().c_str(), files));
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(files[0].name, "disk00.0.raw");
  EXPECT_EQ(files[1].name, "disk00.1.raw");
  EXPECT_FALSE(d88fmt::listKryoFluxFolder(dir.file("none").c_str(), files));

  // Taken away before the folder is opened as an image, since it can't be read as a stream.
  fs::remove(dir.path() / "sub01.0.raw");
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  ASSERT_EQ(image.open(reader, dir.path().string().c_str()), d88fmt::OpenResult::kOpened);
  EXPECT_EQ(image.kind(), d88fmt::ImageKind::kKryoFlux);
  ASSERT_NE(image.decoded(), nullptr);
  EXPECT_EQ(image.decoded()->tracks.size(), 2u);
  // The image's size is the sum over its track files, as the folder has no size of its own that
  // would mean anything.
  EXPECT_EQ(image.fileSize(), static_cast<int64_t>(fs::file_size(dir.path() / "disk00.0.raw") +
                                                   fs::file_size(dir.path() / "disk00.1.raw")));
  EXPECT_EQ(reader.diskCount(), 1);

  // A folder of no track file fails to open as a folder always has.
  d88test::TempDir empty;
  d88test::writeFile(empty.file("notes.txt"), Bytes{'h', 'i'});
  // With no track file in it, a folder isn't treated as a dump, and the caller sees the plain
  // error for opening a folder as a file.
  EXPECT_EQ(image.open(reader, empty.path().string().c_str()), d88fmt::OpenResult::kCannotOpen);
  EXPECT_EQ(reader.openError(), EISDIR);
}

TEST(KryoFluxPaths, ADumpsFilesGivenTogetherAreOneImage) {
  d88test::TempDir dir;
  const Bytes stream = streamOf({d88test::sectorsOf(0, 0, 4, 1)});
  for (const char* name : {"a00.0.raw", "a00.1.raw", "a01.0.raw", "b00.0.raw"}) {
    d88test::writeFile(dir.file(name), stream);
  }
  // Named as a track file but holding no stream: a file of its own.
  d88test::writeFile(dir.file("a02.0.raw"), Bytes(327680, 0xE5));
  const std::string other = dir.file("other.d88");
  const std::vector<std::string> paths = {other,
                                          dir.file("a00.0.raw"),
                                          dir.file("b00.0.raw"),
                                          dir.file("a01.0.raw"),
                                          dir.file("a02.0.raw"),
                                          dir.file("a00.1.raw")};
  // The dump takes the place of its first file: the other image, the "a" dump, the lone "b" file,
  // and the one that is no stream. Six paths become four sources.
  const std::vector<d88fmt::ImageSource> sources = d88fmt::groupImagePaths(paths);
  ASSERT_EQ(sources.size(), 4u);
  EXPECT_EQ(sources[0].path, other);
  EXPECT_TRUE(sources[0].tracks.empty());
  EXPECT_EQ(sources[1].path, dir.file("a*.raw"));
  ASSERT_EQ(sources[1].tracks.size(), 3u);
  // The tracks stay in the order the paths were given, a00.0, a01.0, a00.1, and are not sorted.
  // The decoder places them by name, so the order does no harm.
  EXPECT_EQ(sources[1].tracks[0].path, paths[1]);
  EXPECT_EQ(sources[1].tracks[1].path, paths[3]);
  EXPECT_EQ(sources[1].tracks[2].path, paths[5]);
  EXPECT_EQ(sources[1].tracks[2].name, "a00.1.raw");
  EXPECT_EQ(sources[2].path, paths[2]);  // a track file alone
  EXPECT_TRUE(sources[2].tracks.empty());
  EXPECT_EQ(sources[3].path, paths[4]);
  EXPECT_TRUE(sources[3].tracks.empty());

  d88::D88Reader reader;
  d88fmt::AnyImage image;
  ASSERT_EQ(image.open(reader, sources[1]), d88fmt::OpenResult::kOpened);
  EXPECT_EQ(image.decoded()->tracks.size(), 3u);
  ASSERT_EQ(image.open(reader, sources[2]), d88fmt::OpenResult::kOpened);
  EXPECT_EQ(image.kind(), d88fmt::ImageKind::kKryoFlux);
  EXPECT_EQ(image.decoded()->tracks.size(), 1u);
  // The pattern a report names the dump by opens as the dump, where no
  // file has that name: every track file of its name in the folder, of
  // which a02.0.raw, no stream end, is its track lost; without it, the
  // dump's three whole.
  ASSERT_EQ(image.open(reader, sources[1].path.c_str()), d88fmt::OpenResult::kOpened);
  // The pattern goes by names alone, so a02.0.raw now belongs to the dump. Cylinder 2, head 0 is
  // track 4. Its 0xE5 bytes each pass for a one-byte flux block, so the walk runs to the end of
  // the file, finds no stream end and reports a cut at 327,680.
  ASSERT_EQ(image.decoded()->losses.tracks.size(), 1u);
  EXPECT_EQ(image.decoded()->losses.tracks[0].track, 4);
  EXPECT_EQ(image.decoded()->losses.tracks[0].why, d88fmt::TrackLoss::kCutShort);
  EXPECT_EQ(image.decoded()->losses.tracks[0].at, 327680);
  fs::remove(paths[4]);
  ASSERT_EQ(image.open(reader, sources[1].path.c_str()), d88fmt::OpenResult::kOpened);
  EXPECT_EQ(image.kind(), d88fmt::ImageKind::kKryoFlux);
  EXPECT_EQ(image.decoded()->tracks.size(), 3u);
  EXPECT_FALSE(image.decoded()->losses.any());
  // A dump no file has, another extension, no extension, and a second '*': none of these is a
  // name, one '*' and ".raw" that fits a track file.
  for (const char* none : {"c*.raw", "a*.txt", "a*", "*a*.raw"}) {
    EXPECT_EQ(image.open(reader, dir.file(none).c_str()), d88fmt::OpenResult::kCannotOpen) << none;
  }
#if !defined(_WIN32)
  // A file of that name is that file (no Windows name holds a '*').
  const std::string literal = dir.file("b*.raw");
  d88test::writeFile(literal, d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 0).build());
  ASSERT_EQ(image.open(reader, literal.c_str()), d88fmt::OpenResult::kOpened);
  EXPECT_EQ(image.kind(), d88fmt::ImageKind::kD88);
#endif
  // A stream alone whose name names no track is a broken dump.
  const std::string unnamed = dir.file("stream.bin");
  d88test::writeFile(unnamed, stream);
  EXPECT_EQ(image.open(reader, unnamed.c_str()), d88fmt::OpenResult::kBroken);
  EXPECT_EQ(image.kind(), d88fmt::ImageKind::kKryoFlux);
}

// --------------------------------------------------------------- HxC MFM

DecodeResult decodeMfm(const Bytes& bytes, DecodedDisk& disk) {
  d88::ImageFile file;
  // EXPECT and not ASSERT, because a function that returns a value can't use ASSERT. A file that
  // fails to open is recorded, and the decoder then runs on it all the same.
  EXPECT_TRUE(file.open(d88test::runFile("image.mfm", bytes).c_str()));
  return d88fmt::decodeHxcMfm(file, disk);
}

TEST(HxcMfm, EachTrackItsCellsFirstInTheHighBit) {
  const std::vector<MfmSector> side0 = d88test::sectorsOf(0, 0, 16, 1);
  const std::vector<MfmSector> side1 = d88test::sectorsOf(0, 1, 16, 2);
  std::vector<MfmSector> next = d88test::sectorsOf(1, 1, 4, 3);
  next[1].deleted = true;
  next[2].badDataCrc = true;
  // The tracks are stored out of order, with cylinder 1, side 1 first, so they must be placed by
  // the numbers in their entries. The last one has no cells at all.
  const Bytes file =
      d88test::buildHxcMfm({{1, 1, d88test::msbFirstBytes(trackCells(next, kTrackBytes))},
                            {0, 0, d88test::msbFirstBytes(trackCells(side0, kTrackBytes))},
                            {0, 1, d88test::msbFirstBytes(trackCells(side1, kTrackBytes))},
                            {1, 0, {}}},
                           2, 2);
  DecodedDisk disk;
  ASSERT_EQ(decodeMfm(file, disk), DecodeResult::kOk);
  EXPECT_EQ(disk.kind, d88fmt::ImageKind::kHxcMfm);
  // Two cylinders of two sides. The entry without cells keeps its place as an empty track at index
  // 2, with cylinder 1, side 1 after it at 3.
  ASSERT_EQ(disk.tracks.size(), 4u);
  expectSectors(disk, 0, side0);
  expectSectors(disk, 1, side1);
  EXPECT_TRUE(disk.tracks[2].sectors.empty());
  ASSERT_EQ(disk.tracks[3].sectors.size(), 4u);
  EXPECT_TRUE(disk.tracks[3].sectors[1].deleted);
  EXPECT_EQ(disk.tracks[3].sectors[2].status, d88fmt::kStatusDataCrcError);
  EXPECT_EQ(disk.revolutions, 1);
  EXPECT_NEAR(disk.rotationMs, 200.0, 0.01);
  EXPECT_EQ(disk.kbitPerSecond, 250.0);
  // Read first cell in bit 0, as HFE stores it, nothing is found.
  const Bytes reversed =
      d88test::buildHxcMfm({{0, 0, d88test::hfeBytes(trackCells(side0, kTrackBytes))}}, 1, 1);
  // The file itself is whole, so the result is kOk; with the bits of its bytes turned round there
  // is just no sector to find.
  ASSERT_EQ(decodeMfm(reversed, disk), DecodeResult::kOk);
  EXPECT_TRUE(disk.tracks.empty());
}

TEST(HxcMfm, ASectorAcrossTheEndReadsWholeAndTracksPastTheTableAreLeftOut) {
  const std::vector<MfmSector> sectors = d88test::sectorsOf(0, 0, 4, 8);
  Cells cells = trackCells(sectors, 0);
  // The track starts inside the last sector: its end stands at the start.
  std::rotate(cells.begin(), cells.end() - 2000, cells.end());
  // The second entry names cylinder 90, which at two tracks a cylinder would be index 180, past
  // the 164 that a D88 has room for. It is left out and the first track is kept.
  const Bytes file = d88test::buildHxcMfm(
      {{0, 0, d88test::msbFirstBytes(cells)}, {90, 0, d88test::msbFirstBytes(cells)}}, 2, 1);
  DecodedDisk disk;
  ASSERT_EQ(decodeMfm(file, disk), DecodeResult::kOk);
  ASSERT_EQ(disk.tracks.size(), 1u);
  ASSERT_EQ(disk.tracks[0].sectors.size(), 4u);
  for (const DecodedSector& sector : disk.tracks[0].sectors) {
    EXPECT_EQ(sector.status, d88fmt::kStatusGood) << int{sector.r};
  }
}

// One cylinder of two sides, two sectors to a track. Both entries hold the same cells, so the
// sectors on side 1 also say H 0; tests on this file count sectors and don't compare their IDs.
Bytes smallMfm() {
  const Cells cells = trackCells(d88test::sectorsOf(0, 0, 2, 1), 0);
  return d88test::buildHxcMfm(
      {{0, 0, d88test::msbFirstBytes(cells)}, {0, 1, d88test::msbFirstBytes(cells)}}, 1, 2);
}

// What a decoded HxC MFM file of two tracks (smallMfm) lost.
struct MfmLoss {
  std::vector<d88fmt::MissingTrack> tracks;
  // The offset of the first list entry that could not be read, or -1 when the list was read to its
  // end. The defaults of this struct mean that nothing was lost.
  int64_t unreadFrom = -1;
  d88fmt::TrackLoss unreadWhy = d88fmt::TrackLoss::kCutShort;
  int64_t list = 19;  // where the list of tracks stands
};

void expectMfmLoss(const DecodedDisk& disk, const MfmLoss& want) {
  ASSERT_EQ(disk.losses.tracks.size(), want.tracks.size());
  for (size_t i = 0; i < want.tracks.size(); ++i) {
    EXPECT_EQ(disk.losses.tracks[i].track, want.tracks[i].track) << i;
    EXPECT_EQ(disk.losses.tracks[i].why, want.tracks[i].why) << i;
    EXPECT_EQ(disk.losses.tracks[i].at, want.tracks[i].at) << i;
  }
  EXPECT_EQ(disk.losses.unreadFrom, want.unreadFrom);
  // The reason has a meaning just when part of the list went unread.
  if (want.unreadFrom >= 0) {
    EXPECT_EQ(disk.losses.unreadWhy, want.unreadWhy);
  }
  // A track whole is read; a lost one gives no sector.
  for (size_t track = 0; track < 2; ++track) {
    // A track is lost if it is named so, or if its entry stands at or after the place where the
    // list stopped. Entries are 11 bytes long: with the list at 19 and a stop at 30, track 0 at 19
    // was read and track 1 at 30 was not.
    const bool lost = std::any_of(want.tracks.begin(), want.tracks.end(),
                                  [&](const d88fmt::MissingTrack& m) {
                                    return m.track == static_cast<int32_t>(track);
                                  }) ||
                      (want.unreadFrom >= 0 && want.unreadFrom <= want.list + 11 * int64_t(track));
    // The list of tracks may end before this one, and that counts as no sectors.
    const size_t found = track < disk.tracks.size() ? disk.tracks[track].sectors.size() : size_t{0};
    EXPECT_EQ(found, lost ? 0u : 2u) << "track " << track;
  }
}

TEST(HxcMfmBroken, AHeaderOutOfRangeIsRefused) {
  const Bytes good = smallMfm();
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // A fault in the header refuses the file, unlike one in an entry, which costs a track: without
  // the counts of tracks and sides no entry can be judged.
  const Case cases[] = {
      {"signature's 0 byte", 6, {'X'}},
      {"no tracks", 7, {0, 0}},
      {"no sides", 9, {0}},
      {"three sides", 9, {3}},
  };
  DecodedDisk disk;
  for (const Case& c : cases) {
    Bytes bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(decodeMfm(bytes, disk), DecodeResult::kBroken) << c.what;
  }
}

TEST(HxcMfmLosses, AnEntryThatDoesNotHoldIsItsTrackLost) {
  const Bytes good = smallMfm();
  DecodedDisk disk;
  ASSERT_EQ(decodeMfm(good, disk), DecodeResult::kOk);
  expectMfmLoss(disk, {});
  const int64_t size = static_cast<int64_t>(good.size());
  // The header takes 19 bytes. In an entry the side is at 2, the length of the cells at 3 and
  // their offset at 7, the last two in four bytes, low byte first.
  const size_t entry0 = 19;
  const size_t entry1 = 19 + 11;
  const d88fmt::TrackLoss cut = d88fmt::TrackLoss::kCutShort;
  const d88fmt::TrackLoss broken = d88fmt::TrackLoss::kBroken;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    MfmLoss loss;
  };
  // Cells that run past the file are a cut, reported at the file's size; a length no track can
  // have, here 1 MiB + 1, is broken, reported at the entry. An entry with a side out of range
  // names no track, so the loss is the rest of the list from there: at entry 0 both tracks are
  // lost, at entry 1 just the second.
  const Case cases[] = {
      {"a list past the end", 15, {0xF0, 0xFF, 0, 0}, {{}, 0xFFF0, cut, 0xFFF0}},
      {"a side past the count", entry1 + 2, {2}, {{}, int64_t(entry1), broken}},
      // The list is not read past an entry of no track.
      {"a first side past the count", entry0 + 2, {2}, {{}, int64_t(entry0), broken}},
      {"a track past the end", entry1 + 7, {0xFF, 0xFF, 0, 0}, {{{1, cut, size}}}},
      {"a track longer than any",
       entry1 + 3,
       {0x01, 0x00, 0x10, 0x00},
       {{{1, broken, int64_t(entry1)}}}},
      {"a track longer than the file", entry0 + 3, {0x00, 0x00, 0x01, 0x00}, {{{0, cut, size}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    ASSERT_EQ(decodeMfm(bytes, disk), DecodeResult::kOk);
    expectMfmLoss(disk, c.loss);
  }
  // Both entries name the whole file from its start: the second one's
  // cells, read over again, are past what the file's size allows.
  Bytes twice = good;
  for (const size_t entry : {entry0, entry1}) {
    // Alone, either entry lies inside the file. Together they ask for nearly twice its size, so
    // the first is read and the second is refused at its entry.
    d88test::putLe32(twice, entry + 3, static_cast<uint32_t>(twice.size()) - 1);
    d88test::putLe32(twice, entry + 7, 0);
  }
  ASSERT_EQ(decodeMfm(twice, disk), DecodeResult::kOk);
  ASSERT_EQ(disk.losses.tracks.size(), 1u);
  EXPECT_EQ(disk.losses.tracks[0].track, 1);
  EXPECT_EQ(disk.losses.tracks[0].why, broken);
  EXPECT_EQ(disk.losses.tracks[0].at, int64_t(entry1));
  // Two entries of one track, the second past the end: the track is
  // whole from the first, and no loss.
  Bytes again = good;
  // Side 0 makes the second entry name track 0 again. A bad entry must not undo a track already
  // read, nor be reported when nothing was lost by it.
  again[entry1 + 2] = 0;
  d88test::putLe32(again, entry1 + 7, 0xFFFF);
  ASSERT_EQ(decodeMfm(again, disk), DecodeResult::kOk);
  EXPECT_TRUE(disk.losses.tracks.empty());
  ASSERT_FALSE(disk.tracks.empty());
  EXPECT_EQ(disk.tracks[0].sectors.size(), 2u);
  // More tracks than listed: the entries past the file are not read.
  Bytes more = good;
  // The count becomes 0x0FFF, 4,095 tracks, where two are listed. What follows the list is cell
  // data, and where it first fails to pass for an entry depends on those bytes, so the check is a
  // range: after the second entry and no later than the end of the file.
  more[7] = 0xFF;
  more[8] = 0x0F;
  ASSERT_EQ(decodeMfm(more, disk), DecodeResult::kOk);
  EXPECT_GE(disk.losses.unreadFrom, int64_t(entry1 + 11));
  EXPECT_LE(disk.losses.unreadFrom, size);
}

TEST(HxcMfmLosses, ATrackLargerThanAnyIsLost) {
  constexpr size_t kMost = size_t{1} << 20;
  DecodedDisk disk;
  // A track of exactly 1 MiB is kept, and one byte more makes it a loss. Neither holds a sector,
  // so the list of losses is what tells them apart.
  for (const size_t bytes : {kMost, kMost + 1}) {
    const Bytes file = d88test::buildHxcMfm({{0, 0, Bytes(bytes, 0x4E)}}, 1, 1);
    ASSERT_EQ(decodeMfm(file, disk), DecodeResult::kOk) << bytes;
    EXPECT_EQ(disk.losses.tracks.size(), bytes == kMost ? 0u : 1u) << bytes;
  }
}

TEST(HxcMfmLosses, EveryCutOfTheFileGivesItsWholeTracks) {
  const Bytes file = smallMfm();
  const int64_t entries[] = {19, 30};
  DecodedDisk disk;
  for (size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    if (size < 19) {
      // Under 19 bytes there is no whole header, and the file is refused instead of being read in
      // part.
      ASSERT_EQ(decodeMfm(cut, disk), DecodeResult::kBroken);  // no whole header
      continue;
    }
    MfmLoss want;
    for (int track = 0; track < 2; ++track) {
      const int64_t entry = entries[track];
      // The entry itself is cut, so the list ends here and later entries are not looked at. Cut at
      // 35, entry 0 (19 to 30) is whole and entry 1 (30 to 41) is not: unreadFrom is 30, and track
      // 0, its cells gone too, is cut short at 35.
      if (entry + 11 > static_cast<int64_t>(size)) {
        want.unreadFrom = entry;
        break;
      }
      // Offset plus length is the end of the track's cells. It is read from the uncut file, whose
      // entries are known to be whole.
      const int64_t end = int64_t{d88test::le32(file, static_cast<size_t>(entry) + 7)} +
                          d88test::le32(file, static_cast<size_t>(entry) + 3);
      if (end > static_cast<int64_t>(size)) {
        want.tracks.push_back({track, d88fmt::TrackLoss::kCutShort, static_cast<int64_t>(size)});
      }
    }
    ASSERT_EQ(decodeMfm(cut, disk), DecodeResult::kOk);
    expectMfmLoss(disk, want);
  }
}

TEST(HxcMfmBroken, AFailedReadIsAReadError) {
  d88test::TempDir dir;
  const std::string path = dir.file("image.mfm");
  d88test::writeFile(path, smallMfm());
  d88test::expectEveryFailedReadAnError(d88fmt::decodeHxcMfm, path);
}

// ----------------------------------------------------------- recognition

d88fmt::ImageKind kindOf(const Bytes& bytes) {
  d88::ImageFile file;
  EXPECT_TRUE(file.open(d88test::runFile("image", bytes).c_str()));
  return d88fmt::recognizeImage(file);
}

TEST(DumpRecognition, BySignatureAndHeaderAndAD88StaysAD88) {
  EXPECT_EQ(kindOf(smallMfm()), d88fmt::ImageKind::kHxcMfm);
  EXPECT_EQ(kindOf(smallStream()), d88fmt::ImageKind::kKryoFlux);
  // The header alone names the format: a list and tracks past the end of
  // the file are the decoder's to name lost.
  for (const size_t size : {size_t{19}, size_t{19 + 11}}) {
    Bytes noList = smallMfm();
    noList.resize(size);
    EXPECT_EQ(kindOf(noList), d88fmt::ImageKind::kHxcMfm) << size;
  }
  Bytes farList = smallMfm();
  // The top byte of the list's offset, which puts the list some 2 GB into a small file.
  farList[18] = 0x7F;
  EXPECT_EQ(kindOf(farList), d88fmt::ImageKind::kHxcMfm);
  Bytes noHeader = smallMfm();
  // One byte short of a header, so even a right signature isn't enough.
  noHeader.resize(18);
  EXPECT_EQ(kindOf(noHeader), d88fmt::ImageKind::kD88);
  Bytes threeSides = smallMfm();
  threeSides[9] = 3;
  EXPECT_EQ(kindOf(threeSides), d88fmt::ImageKind::kD88);
  Bytes noTracks = smallMfm();
  noTracks[7] = 0;
  EXPECT_EQ(kindOf(noTracks), d88fmt::ImageKind::kD88);
  Bytes oddType = smallStream();
  // Byte 0 stays 0x0D, so the block's type alone decides here, and its size alone in the next
  // case.
  oddType[1] = 0x05;  // no stream starts with such a block
  EXPECT_EQ(kindOf(oddType), d88fmt::ImageKind::kD88);
  Bytes longBlock = smallStream();
  longBlock[2] = 0xFF;  // the first block past the end of the file
  longBlock[3] = 0xFF;
  EXPECT_EQ(kindOf(longBlock), d88fmt::ImageKind::kD88);
  // A D88 whose disk name starts with either signature is a D88.
  for (const Bytes& start :
       {Bytes{'H', 'X', 'C', 'M', 'F', 'M', 0, 1, 0, 1, 0, 0, 0xFA, 0, 7, 0x13, 0, 0, 0},
        Bytes{0x0D, 0x04, 0x10, 0x00}}) {
    // The signature covers the start of the disk name and, at 19 bytes, a little of the unused
    // bytes after it. The D88 size and track table further on still hold, and they must count for
    // more than the signature.
    Bytes d88 = d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 0).build();
    std::copy(start.begin(), start.end(), d88.begin());
    EXPECT_EQ(kindOf(d88), d88fmt::ImageKind::kD88);
  }
}

}  // namespace
