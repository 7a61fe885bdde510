// Putting files back, in process: the round trip as a property over the
// sample sets and the crafted layouts (fuzz/put_round_trip.h, which the put
// fuzz target checks too), and what the plan says of each record it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "put_round_trip.h"
#include "set/disk_set.h"
#include "set/put_plan.h"
#include "set/work_buffer.h"
#include "support/crafted_images.h"
#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::SampleDisk;

constexpr uint32_t kSeeds = 48;

// The program disk as a worn disk's dump holds it: a deleted sector in
// DRIVER, a bad one in MUS00, and in MUS01 a bad first copy of a sector
// followed by a good one.
SampleDisk wornProgram() {
  SampleDisk disk = d88test::program();
  disk.status[{52, 2}] = 0x10;
  disk.deleted[{52, 2}] = 0x10;
  disk.status[{52, 9}] = 0xB0;
  disk.status[{53, 10}] = 0xB0;
  disk.copies[{53, 10}] = {0x00};
  return disk;
}

struct Layout {
  const char* name;
  Bytes image;
  bool putsAll;  // every one of the five files can be put
};

std::vector<Layout> sampleLayouts() {
  SampleDisk missing = d88test::campaign();
  missing.missing.insert({14, 9});
  SampleDisk shortened = d88test::mapDisk();
  shortened.shortened[{16, 3}] = 100;
  SampleDisk firstMissing = d88test::program();
  firstMissing.missing.insert({53, 6});
  return {
      {"set", d88test::sampleSetImage(), true},
      {"worn", d88test::image({wornProgram(), d88test::campaign(), d88test::mapDisk()}), true},
      {"strangers_between",
       d88test::image({d88test::stranger(), d88test::mapDisk(), d88test::stranger(11),
                       d88test::program(), d88test::campaign()}),
       true},
      {"a_kind_twice",
       d88test::image({d88test::program(), d88test::program(5), d88test::campaign()}), false},
      {"sectors_missing_or_short", d88test::image({firstMissing, missing, shortened}), false},
      {"whole_disks", d88test::concat(d88test::sampleSetDisks(d88test::whole2dDiskTracks())), true},
  };
}

// Runs the property over `image` for every seed: it must hold, and files
// must be put on some seed.
void expectRoundTrip(const std::string& name, const Bytes& image, bool expectPuts) {
  int total = 0;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    int put = 0;
    const std::string failure = d88fuzz::checkPutRoundTrip(image.data(), image.size(), seed, &put);
    EXPECT_EQ(failure, "") << name << ", seed " << seed;
    total += put;
  }
  if (expectPuts) {
    EXPECT_GT(total, 0) << name << ": no seed put a file";
  }
}

TEST(PutRoundTrip, HoldsOnTheSampleSets) {
  for (const Layout& layout : sampleLayouts()) {
    expectRoundTrip(layout.name, layout.image, layout.putsAll);
  }
}

#if !defined(_WIN32)
TEST(PutRoundTrip, HoldsOnTheCraftedLayouts) {
  d88test::TempDir dir;
  struct Crafted {
    const char* name;
    void (*write)(const std::string& path);
  };
  const Crafted crafted[] = {
      {"aliased_entries",
       [](const std::string& path) { d88test::writeAliasedEntries(path, 3, 65536, true); }},
      {"sectors_behind_a_chain",
       [](const std::string& path) { d88test::writeSectorsBehindAChain(path, 262144); }},
      {"overlapping_walks",
       [](const std::string& path) { d88test::writeOverlappingWalks(path, 65536); }},
      {"staggered_walks", d88test::writeStaggeredWalks},
      {"meeting_places", d88test::writeMeetingPlaces},
      {"bare_header_chain",
       [](const std::string& path) { d88test::writeBareHeaderChain(path, 65536); }},
      {"interleaved_walks",
       [](const std::string& path) {
         d88test::writeInterleavedWalks(path, 65536, {0, 14, 15, 51, 52, 53, 54, 16});
       }},
  };
  for (const Crafted& layout : crafted) {
    const std::string path = dir.file(layout.name);
    layout.write(path);
    expectRoundTrip(layout.name, d88test::readFile(path), false);
  }
}
#endif

// --- what the plan writes ------------------------------------------------------

struct Planned {
  d88::D88Reader reader;
  d88set::WorkBuffer buffer;
  d88set::PutPlan plan;
  Bytes out;
};

// Puts `contents` (by file index; empty: not given) into `image` in memory.
void putInto(Planned& p, const Bytes& image, const std::vector<Bytes>& contents) {
  d88set::FileToPut files[d88set::kFileCount];
  for (size_t i = 0; i < contents.size(); ++i) {
    if (!contents[i].empty()) {
      files[i] = {contents[i].data(), static_cast<int64_t>(contents[i].size())};
    }
  }
  ASSERT_TRUE(p.reader.openBytes(image.data(), static_cast<int64_t>(image.size())));
  p.plan = d88set::planPut(p.reader, p.buffer, files);
  p.out = image;
  if (p.plan.ready()) {
    d88set::applyPut(p.plan, files, 0, p.out.data(), p.out.size());
  }
}

Bytes filled(int32_t file, uint8_t value) {
  return Bytes(static_cast<size_t>(d88set::putSizeOf(file)), value);
}

// The marks of the record the reader reads for `at` on disk `disk`.
std::pair<int, int> marksOf(const Bytes& image, int32_t disk, const d88::SectorAddress& at) {
  d88::D88Reader reader;
  EXPECT_TRUE(reader.openBytes(image.data(), static_cast<int64_t>(image.size())));
  EXPECT_TRUE(reader.selectDisk(disk));
  int64_t position = 0;
  int32_t dataSize = 0;
  EXPECT_TRUE(reader.locateSector(at, position, dataSize));
  const size_t header = static_cast<size_t>(position);
  return {image.at(header + d88::kStatusOffset), image.at(header + d88::kDeletedMarkOffset)};
}

TEST(PutPlan, ClearsTheMarksOfTheRecordsItWritesAndCountsThem) {
  const Bytes image = d88test::image({wornProgram(), d88test::campaign(), d88test::mapDisk()});
  Planned p;
  putInto(p, image, {filled(0, 0x11), filled(1, 0x22), filled(2, 0x33)});
  ASSERT_TRUE(p.plan.ready());
  EXPECT_EQ(p.plan.files[0].marksCleared, 1);
  EXPECT_EQ(p.plan.files[1].marksCleared, 1);
  EXPECT_EQ(p.plan.files[2].marksCleared, 1);
  EXPECT_EQ(p.plan.files[0].sectors, 5);
  EXPECT_EQ(p.plan.files[1].sectors, 17);
  EXPECT_EQ(p.plan.files[2].sectors, 14);
  EXPECT_EQ(marksOf(image, 0, {52, 26, 0, 2, 1}), std::make_pair(0x10, 0x10));
  EXPECT_EQ(marksOf(p.out, 0, {52, 26, 0, 2, 1}), std::make_pair(0, 0));
  EXPECT_EQ(marksOf(p.out, 0, {52, 26, 0, 9, 1}), std::make_pair(0, 0));
  // The first of the two records of the repeated ID is the one written.
  EXPECT_EQ(marksOf(p.out, 0, {53, 26, 1, 10, 1}), std::make_pair(0, 0));
  const d88set::SectorPut& marked =
      p.plan.sectors.at(static_cast<size_t>(p.plan.files[2].firstMarked));
  EXPECT_EQ(marked.address.r, 10);
  EXPECT_EQ(marked.status, 0xB0);
}

TEST(PutPlan, NamesTheSectorsInTheOrderTheCutReadsThem) {
  Planned p;
  putInto(p, d88test::sampleSetImage(), {{}, {}, {}, {}, filled(4, 0x44)});
  ASSERT_TRUE(p.plan.ready());
  ASSERT_EQ(p.plan.sectors.size(), 42u);
  int32_t track = 14;
  int32_t r = 14;
  for (size_t i = 0; i < p.plan.sectors.size(); ++i) {
    const d88set::SectorPut& sector = p.plan.sectors[i];
    EXPECT_EQ(sector.address.track, track) << i;
    EXPECT_EQ(sector.address.r, r) << i;
    EXPECT_EQ(sector.fileOffset, static_cast<int32_t>(i) * 256) << i;
    if (r == 16) {
      r = 1;
      ++track;
    } else {
      ++r;
    }
  }
  EXPECT_EQ(p.plan.files[4].first.track, 14);
  EXPECT_EQ(p.plan.files[4].last.track, 17);
  EXPECT_EQ(p.plan.files[4].last.r, 7);
}

TEST(PutPlan, RefusesEachFileForItsOwnReason) {
  SampleDisk program = d88test::program();
  program.missing.insert({52, 8});   // in MUS00, not its first
  program.shortened[{53, 6}] = 128;  // MUS01's first sector
  Planned p;
  putInto(p, d88test::image({program, d88test::mapDisk()}),
          {filled(0, 1), filled(1, 2), filled(2, 3), filled(3, 4), Bytes(100, 5)});
  EXPECT_FALSE(p.plan.ready());
  EXPECT_EQ(p.plan.files[0].state, d88set::PutState::kPut);
  EXPECT_EQ(p.plan.files[1].state, d88set::PutState::kMissing);
  EXPECT_EQ(p.plan.files[1].at.track, 52);
  EXPECT_EQ(p.plan.files[1].at.r, 8);
  EXPECT_EQ(p.plan.files[2].state, d88set::PutState::kCutShort);
  EXPECT_EQ(p.plan.files[2].at.r, 6);
  EXPECT_EQ(p.plan.files[2].atLength, 128);
  EXPECT_EQ(p.plan.files[3].state, d88set::PutState::kNoDisk);
  EXPECT_EQ(p.plan.files[4].state, d88set::PutState::kWrongSize);
}

// A program disk whose track 53 starts inside the data of DRIVER's last
// sector: writing DRIVER there would change what the cut finds on track
// 53, so DRIVER is refused and nothing is put.
TEST(PutPlan, RefusesARecordThatLiesOverAHeaderTheCutReads) {
  const d88test::SignatureBytes signature = d88test::signatureBytes(d88test::kProgramSignature);
  Bytes id = d88test::signatureOverlay(signature);
  id.resize(256, 0);
  // A record header of track 53: C 26, H 1, R 1, N 1, one record, no data.
  Bytes last(256, 0x77);
  const uint8_t header[16] = {26, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), last.begin());
  d88test::DiskBuilder disk;
  disk.sector(0, {0, 0, 4, 1, 0, 0, id, {}, {}});
  disk.sector(51, {25, 1, 16, 1, 0, 0, Bytes(256, 0x51), {}, {}});
  for (uint8_t r = 1; r <= 3; ++r) {
    disk.sector(52, {26, 0, r, 1, 0, 0, Bytes(256, r), {}, {}});
  }
  disk.sector(52, {26, 0, 4, 1, 0, 0, last, {}, {}});
  // Header, track 0, track 51 and R1 to R3 of track 52 before R4's data.
  constexpr uint32_t kR4Data = 688 + 5 * 272 + 16;
  disk.trackEntry(53, kR4Data);
  const Bytes image = disk.build();
  Planned p;
  putInto(p, image, {filled(0, 0x12)});
  EXPECT_EQ(p.plan.files[0].state, d88set::PutState::kOverlapping);
  EXPECT_EQ(p.plan.files[0].at.track, 52);
  EXPECT_EQ(p.plan.files[0].at.r, 4);
  EXPECT_FALSE(p.plan.ready());
  // Its own sector alone, the same bytes put back where they lie over
  // nothing, is put: the guard is the header, not the sector.
  Planned alone;
  putInto(alone, disk.trackEntry(53, 0).build(), {filled(0, 0x12)});
  EXPECT_TRUE(alone.plan.ready());
}

}  // namespace
