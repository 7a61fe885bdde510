// What a run of each command costs on images laid out to make track walks
// as dear as the format lets them, in bytes read from the file (as the
// system counts them), against the bounds both commands keep on any image:
// d88cut at most 16 times the file's size, d88info at most 4 times, each
// with 1 MiB to spare for the blocks the reads are rounded to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "d88cut.h"
#include "info/d88info.h"
#include "info/disk_index.h"
#include "set/disk_set.h"
#include "support/crafted_images.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/read_counter.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kSpare = uint64_t{1} << 20;
constexpr uint64_t kD88cutFactor = 16;
constexpr uint64_t kD88infoFactor = 4;

using Command = int (*)(int, const char* const*, std::FILE*, std::FILE*);

// Bytes one in-process run reads, its console thrown away; the run's
// output files land in the current directory.
uint64_t bytesReadBy(Command command, const char* name, const std::string& image) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    ADD_FAILURE() << "cannot open /dev/null";
    return 0;
  }
  const char* const argv[] = {name, image.c_str(), nullptr};
  const d88test::ReadCounter counter;
  const int status = command(2, argv, sink, sink);
  const uint64_t bytes = counter.bytesRead();
  std::fclose(sink);
  EXPECT_EQ(status, 0) << name;
  return bytes;
}

struct Layout {
  const char* name;
  std::function<void(const std::string&)> write;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// Writes the layout in a scratch directory, which is current during the
// run so that d88cut leaves its files there.
class CostTest : public ::testing::TestWithParam<Layout> {
 protected:
  uint64_t measure(Command command, const char* name) {
    const std::string image = dir_.file("crafted.d88");
    GetParam().write(image);
    size_ = std::filesystem::file_size(image);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const uint64_t bytes = bytesReadBy(command, name, image);
    std::filesystem::current_path(previous);
    std::printf("%s: %ju bytes; %s read %ju\n", GetParam().name, static_cast<uintmax_t>(size_),
                name, static_cast<uintmax_t>(bytes));
    return bytes;
  }

  d88test::TempDir dir_;
  uint64_t size_ = 0;
};

class D88cutCost : public CostTest {};
class D88infoCost : public CostTest {};

TEST_P(D88cutCost, StaysWithinItsBound) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  const uint64_t bytes = measure(d88cut::runD88cut, "d88cut");
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, kD88cutFactor * size_ + kSpare);
}

TEST_P(D88infoCost, StaysWithinItsBound) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  const uint64_t bytes = measure(d88info::runD88info, "d88info");
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, kD88infoFactor * size_ + kSpare);
}

std::string layoutName(const ::testing::TestParamInfo<Layout>& param) { return param.param.name; }

// 64 disks of 17,024 bytes (1.09 MB), as the layout was first met, and of
// 256 KiB (16 MiB), where a disk no longer fits in the stream's blocks.
const Layout kAliasedEntries{"AliasedEntries", [](const std::string& path) {
                               d88test::writeAliasedEntries(path, 64, 17024, true);
                             }};
const Layout kAliasedEntriesLargeDisks{"AliasedEntriesLargeDisks", [](const std::string& path) {
                                         d88test::writeAliasedEntries(path, 64, int64_t{256} * 1024,
                                                                      true);
                                       }};
const Layout kZeroSizeRecords{"ZeroSizeRecordsOneDisk", [](const std::string& path) {
                                d88test::writeAliasedEntries(path, 1, int64_t{16} * 1024 * 1024,
                                                             false);
                              }};
const Layout kBareHeaderChain{"BareHeaderChain", [](const std::string& path) {
                                d88test::writeBareHeaderChain(path, int64_t{64} * 1024 * 1024);
                              }};
// Without the walks remembered, each of the runs' 37 sectors costs a walk.
const Layout kSectorsBehindAChain{"SectorsBehindAChain", [](const std::string& path) {
                                    d88test::writeSectorsBehindAChain(path,
                                                                      int64_t{4} * 1024 * 1024);
                                  }};
const Layout kOverlappingWalks{"OverlappingWalks", [](const std::string& path) {
                                 d88test::writeOverlappingWalks(path, int64_t{1024} * 1024);
                               }};

INSTANTIATE_TEST_SUITE_P(Layouts, D88cutCost,
                         ::testing::Values(kAliasedEntries, kAliasedEntriesLargeDisks,
                                           kZeroSizeRecords, kBareHeaderChain, kSectorsBehindAChain,
                                           kOverlappingWalks),
                         layoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, D88infoCost,
                         ::testing::Values(kAliasedEntries, kAliasedEntriesLargeDisks,
                                           kZeroSizeRecords, kBareHeaderChain, kSectorsBehindAChain,
                                           kOverlappingWalks),
                         layoutName);

// The identification read and the runs take their sectors from the disk's
// index, whose sweep reads the disk once: nothing walks the chain again.
TEST(CostOneDisk, D88infoReadsAChainOnce) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  for (const Layout& layout : {kZeroSizeRecords, kOverlappingWalks}) {
    d88test::TempDir dir;
    const std::string image = dir.file("crafted.d88");
    layout.write(image);
    const uint64_t size = std::filesystem::file_size(image);
    const uint64_t bytes = bytesReadBy(d88info::runD88info, "d88info", image);
    EXPECT_LE(bytes, size + kSpare) << layout.name;
  }
}

// The longest walk the format allows, through a sparse file of 4 GiB and
// 1 MiB, with positions past 2^31 and 2^32: 32,000 headers across the file,
// holes between them.
TEST(CostSparseWalk, BothCommandsStayWithinTheirBounds) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  d88test::TempDir dir;
  const std::string image = dir.file("sparse.d88");
  d88test::writeSparseWalk(image);
  ASSERT_EQ(std::filesystem::file_size(image), static_cast<uintmax_t>(d88test::kSparseWalkSize));
  const uint64_t size = static_cast<uint64_t>(d88test::kSparseWalkSize);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const uint64_t d88cutBytes = bytesReadBy(d88cut::runD88cut, "d88cut", image);
  const uint64_t d88infoBytes = bytesReadBy(d88info::runD88info, "d88info", image);
  std::filesystem::current_path(previous);
  std::printf("sparse walk: %ju bytes; d88cut read %ju, d88info read %ju\n",
              static_cast<uintmax_t>(size), static_cast<uintmax_t>(d88cutBytes),
              static_cast<uintmax_t>(d88infoBytes));
  EXPECT_LE(d88cutBytes, kD88cutFactor * size + kSpare);
  EXPECT_LE(d88infoBytes, kD88infoFactor * size + kSpare);
  // The walk ends at its disk's end: one block per header of the second
  // disk, 2^31 bytes of them, for each walk that each command makes (one
  // for d88cut, its count and its pass for d88info), and not 164 of them.
  constexpr uint64_t kPerWalk = (uint64_t{1} << 31) / 65551 * 8192 + (1u << 20);
  EXPECT_LE(d88cutBytes, kPerWalk);
  EXPECT_LE(d88infoBytes, 2 * kPerWalk);
}

// The index of a file's first disk, made as d88info makes it.
struct FirstDiskIndex {
  d88::D88Reader reader;
  d88info::DiskIndex index;
  int64_t held = 0;     // bytes of the file the disk holds
  bool opened = false;  // the image and its first disk

  explicit FirstDiskIndex(const std::string& image) {
    opened = reader.open(image.c_str()) && reader.selectDisk(0);
    EXPECT_TRUE(opened) << image;
    if (!opened) {
      return;
    }
    d88info::DiskPlace place;
    place.offset = reader.diskOffset(0);
    place.fileSize = reader.fileSize();
    place.sizeField = static_cast<uint32_t>(reader.diskSize());
    for (int32_t track = 0; track < d88::kTrackCount; ++track) {
      place.entries.push_back(static_cast<uint32_t>(reader.trackEntry(track)));
    }
    held = std::min<int64_t>(reader.diskSize(), place.fileSize - place.offset);
    index.build(reader, place, true, d88info::kEveryKind);
  }

  // Records a walk of `track` reads by itself.
  int64_t walked(int32_t track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    int64_t records = 0;
    while (reader.nextRecord(walk, record)) {
      ++records;
    }
    return records;
  }

  std::string warning(const std::string& code) const {
    for (const d88info::DiskWarning& warning : index.warnings()) {
      if (warning.code == code) {
        return warning.text;
      }
    }
    return "";
  }
};

// Walks that meet go on as one: the index reads each record of the disk
// once, and stops for each walk once, however the walks overlap, while
// every walk still counts its own records and places. Counted in record
// steps, not time.
struct StepsCase {
  const char* name;
  std::function<void(const std::string&)> write;
};

void PrintTo(const StepsCase& steps, std::ostream* out) { *out << steps.name; }

class IndexSteps : public ::testing::TestWithParam<StepsCase> {};

TEST_P(IndexSteps, OneStepPerRecordPositionAndOnePerWalk) {
  d88test::TempDir dir;
  const std::string image = dir.file("crafted.d88");
  GetParam().write(image);
  FirstDiskIndex first(image);
  ASSERT_TRUE(first.opened);
  d88::D88Reader& reader = first.reader;
  const d88info::DiskIndex& index = first.index;
  // Every track walked apart, as the reader walks it.
  std::vector<bool> seen(static_cast<size_t>(reader.fileSize() / d88::kSectorHeaderSize + 1));
  int64_t positions = 0;
  int64_t records = 0;
  int64_t offPlace = 0;
  std::string firstOffPlace;  // of the lowest track with any
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    while (reader.nextRecord(walk, record)) {
      ++records;
      const bool off = 2 * record.c + record.h != track;
      offPlace += off ? 1 : 0;
      if (off && firstOffPlace.empty()) {
        firstOffPlace = "the first at offset " + std::to_string(record.position) + " with C" +
                        std::to_string(record.c) + " H" + std::to_string(record.h) + " on track " +
                        std::to_string(track) + " ";
      }
      const size_t slot = static_cast<size_t>(record.position / d88::kSectorHeaderSize);
      positions += seen[slot] ? 0 : 1;
      seen[slot] = true;
    }
  }
  std::printf("%s: %jd records at %jd positions; the index took %jd steps\n", GetParam().name,
              static_cast<intmax_t>(records), static_cast<intmax_t>(positions),
              static_cast<intmax_t>(index.recordSteps()));
  EXPECT_EQ(index.records(), records);
  EXPECT_LE(index.recordSteps(), positions + d88::kTrackCount);
  std::string places;
  for (const d88info::DiskWarning& warning : index.warnings()) {
    places += warning.code == "recordPlace" ? warning.text : "";
  }
  if (offPlace > 0) {
    const std::string carry = offPlace == 1 ? " record carries" : " records carry";
    EXPECT_NE(places.find(": " + std::to_string(offPlace) + carry), std::string::npos) << places;
    EXPECT_NE(places.find(firstOffPlace), std::string::npos) << places;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IndexSteps,
    ::testing::Values(StepsCase{"OverlappingWalks",
                                [](const std::string& path) {
                                  d88test::writeOverlappingWalks(path, int64_t{1024} * 1024);
                                }},
                      StepsCase{
                          "StaggeredWalks",
                          [](const std::string& path) { d88test::writeStaggeredWalks(path); }},
                      StepsCase{"MeetingPlaces", d88test::writeMeetingPlaces},
                      StepsCase{"AliasedEntries",
                                [](const std::string& path) {
                                  d88test::writeAliasedEntries(path, 1, int64_t{64} * 1024, true);
                                }}),
    [](const ::testing::TestParamInfo<StepsCase>& param) { return param.param.name; });

// --- fast paths beside slow ones ----------------------------------------

using d88test::le32;
using d88test::putLe32;

size_t entryAt(int32_t track) {
  return static_cast<size_t>(d88::kTrackTableOffset) +
         static_cast<size_t>(track) * d88::kTrackEntrySize;
}

// The campaign disk of the sample set, every track of a 2D disk present.
d88test::Bytes wholeCampaignDisk() {
  return d88test::sampleSetDisks(d88test::whole2dDiskTracks()).at(1);
}

// The same disk with its tracks stored last first: the table falls.
d88test::Bytes fallingTable() {
  const d88test::Bytes disk = wholeCampaignDisk();
  std::vector<std::pair<uint32_t, int32_t>> starts;  // (entry, track)
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    if (le32(disk, entryAt(track)) != 0) {
      starts.emplace_back(le32(disk, entryAt(track)), track);
    }
  }
  std::sort(starts.begin(), starts.end());
  d88test::Bytes out(disk.begin(), disk.begin() + d88::kDiskHeaderSize);
  for (size_t k = starts.size(); k-- > 0;) {
    const uint32_t from = starts[k].first;
    const uint32_t to =
        k + 1 < starts.size() ? starts[k + 1].first : static_cast<uint32_t>(disk.size());
    putLe32(out, entryAt(starts[k].second), static_cast<uint32_t>(out.size()));
    out.insert(out.end(), disk.begin() + from, disk.begin() + to);
  }
  return out;
}

// Walks that meet: track 20's entry names track 14's fourth record.
d88test::Bytes meetingWalks() {
  d88test::Bytes disk = wholeCampaignDisk();
  putLe32(disk, entryAt(20), le32(disk, entryAt(14)) + 3 * 272);
  return disk;
}

// Tracks 14 and 15 stored record by record in turn, each record's data
// size covering the other's record after it: the walks take turns in the
// queue, and never meet.
d88test::Bytes walksInTurn() {
  d88test::Bytes disk = wholeCampaignDisk();
  const std::ptrdiff_t first = le32(disk, entryAt(14));
  constexpr std::ptrdiff_t kRecord = 16 + 256;
  d88test::Bytes track14(disk.begin() + first, disk.begin() + first + 16 * kRecord);
  d88test::Bytes track15(disk.begin() + first + 16 * kRecord, disk.begin() + first + 32 * kRecord);
  for (std::ptrdiff_t r = 0; r < 16; ++r) {
    for (int k = 0; k < 2; ++k) {
      const d88test::Bytes& from = k == 0 ? track14 : track15;
      const std::ptrdiff_t place = first + (2 * r + k) * kRecord;
      const size_t at = static_cast<size_t>(place);
      std::copy(from.begin() + r * kRecord, from.begin() + (r + 1) * kRecord, disk.begin() + place);
      const uint32_t covered = r == 15 && k == 1 ? 256 : 256 + kRecord;
      disk[at + d88::kSectorDataSizeOffset] = static_cast<uint8_t>(covered);
      disk[at + d88::kSectorDataSizeOffset + 1] = static_cast<uint8_t>(covered >> 8);
    }
  }
  putLe32(disk, entryAt(15), static_cast<uint32_t>(first + kRecord));
  return disk;
}

// Headers that straddle blocks of the scan, wherever the blocks fall:
// from track 1's start, a chain of records 1,024 bytes apart runs on for
// 200,000 bytes, 8 bytes before the 1,024-byte grid, so that a header
// starts 8 bytes before each 8 KiB boundary there, and each larger one;
// its data size lies past the boundary.
d88test::Bytes headersAcrossBlocks() {
  constexpr uint32_t kStep = 1024;
  d88test::Bytes disk = wholeCampaignDisk();
  const uint32_t first = le32(disk, entryAt(1));
  const uint32_t firstSize = (kStep - 8 - (first + 16) % kStep + kStep) % kStep;
  for (uint32_t at = first; at < first + 200000;
       at += 16 + (at == first ? firstSize : kStep - 16)) {
    std::fill(disk.begin() + at, disk.begin() + at + 16, 0);
    const uint32_t size = at == first ? firstSize : kStep - 16;
    disk[at + d88::kSectorHOffset] = 1;
    disk[at + d88::kSectorNOffset] = 1;
    disk[at + d88::kRecordCountOffset] = 0xFF;
    disk[at + d88::kRecordCountOffset + 1] = 0xFF;
    disk[at + d88::kSectorDataSizeOffset] = static_cast<uint8_t>(size);
    disk[at + d88::kSectorDataSizeOffset + 1] = static_cast<uint8_t>(size >> 8);
  }
  return disk;
}

// Two walks meet where one has read two records more than the other: the
// walk of track 14 reads two bare headers before the records that track
// 10's walk starts at, and ends two records before it.
d88test::Bytes walksMeetingAhead() {
  d88test::DiskBuilder builder;
  d88test::SectorRecord bare;
  bare.c = 7;
  bare.recordCount = 18;
  builder.sector(10, bare).sector(10, bare);
  for (uint8_t r = 1; r <= 16; ++r) {
    builder.sector(10, 7, 0, r, 1, 256, r);
  }
  d88test::Bytes disk = builder.build();
  putLe32(disk, entryAt(14), d88::kDiskHeaderSize);
  putLe32(disk, entryAt(10), d88::kDiskHeaderSize + 32);
  // The sixteen records state a count of 16, the bare ones 18.
  for (size_t at = d88::kDiskHeaderSize + 32; at < disk.size(); at += 16 + 256) {
    disk[at + d88::kRecordCountOffset] = 16;
  }
  return disk;
}

struct AgreementCase {
  const char* name;
  std::function<d88test::Bytes()> image;
};

void PrintTo(const AgreementCase& c, std::ostream* out) { *out << c.name; }

class IndexAgreesWithTrackWalks : public ::testing::TestWithParam<AgreementCase> {};

// The index's fast paths (a rising table, one walk alone read in batches
// from the block) and its slow ones (a falling table, walks that meet,
// walks that take turns in the queue, a header across two blocks) give
// what a walk of each track by itself gives: the records of the present
// tracks, and each of the set's sectors as readSector finds it.
TEST_P(IndexAgreesWithTrackWalks, RecordsAndSectors) {
  d88test::TempDir dir;
  const std::string image = dir.file("disk.d88");
  d88test::writeFile(image, GetParam().image());
  FirstDiskIndex disk(image);
  int64_t records = 0;
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    const int64_t entry = disk.reader.trackEntry(track);
    if (entry >= d88::kDiskHeaderSize && entry < disk.reader.diskSize()) {
      records += disk.walked(track);
    }
  }
  EXPECT_EQ(disk.index.records(), records);
  int32_t sectors = 0;
  for (const d88set::CutEntry& entry : d88set::kSetFiles) {
    d88::SectorAddress at{entry.track, entry.c, entry.h, entry.r, entry.n};
    for (int32_t done = 0; done < entry.skip + entry.length; done += 128 << entry.n) {
      const d88info::SectorMark mark = disk.index.mark(at);
      d88::D88Reader fresh;
      ASSERT_TRUE(fresh.open(image.c_str()));
      ASSERT_TRUE(fresh.selectDisk(0));
      d88::TrackWalk walk = fresh.beginWalk(at.track);
      d88::SectorRecord record{};
      int32_t copies = 0;
      int64_t position = 0;
      while (fresh.nextRecord(walk, record)) {
        if (record.c == at.c && record.h == at.h && record.r == at.r && record.n == at.n) {
          position = copies == 0 ? record.position : position;
          ++copies;
        }
      }
      EXPECT_EQ(mark.copies, copies) << at.track << " R" << at.r;
      EXPECT_EQ(mark.position, position) << at.track << " R" << at.r;
      sectors += copies > 0 ? 1 : 0;
      at = fresh.nextInRun(at);
    }
  }
  EXPECT_GT(sectors, 0);
}

// The text and JSON that d88info writes of `image`, run in its directory
// as "disk.d88".
std::string reportOf(const d88test::Bytes& image, bool json) {
  d88test::TempDir dir;
  d88test::writeFile(dir.file("disk.d88"), image);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::FILE* out = std::tmpfile();
  std::FILE* sink = std::fopen("/dev/null", "w");
  std::string text;
  if (out != nullptr && sink != nullptr) {
    const char* const argv[] = {"d88info", json ? "--json" : "disk.d88",
                                json ? "disk.d88" : nullptr, nullptr};
    EXPECT_EQ(d88info::runD88info(json ? 3 : 2, argv, out, sink), 0);
    std::rewind(out);
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
      text.append(chunk, got);
    }
  }
  if (out != nullptr) {
    std::fclose(out);
  }
  if (sink != nullptr) {
    std::fclose(sink);
  }
  std::filesystem::current_path(previous);
  return text;
}

// The same disk with its tracks stored in rising and in falling order, so
// that one sweep takes the fast way and the other the slow: the same
// report, to the byte.
TEST(IndexFastAndSlow, RisingAndFallingTablesGiveOneReport) {
  for (bool json : {false, true}) {
    const std::string rising = reportOf(wholeCampaignDisk(), json);
    EXPECT_NE(rising.find("campaign"), std::string::npos);
    EXPECT_EQ(reportOf(fallingTable(), json), rising);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IndexAgreesWithTrackWalks,
    ::testing::Values(AgreementCase{"RisingTable", wholeCampaignDisk},
                      AgreementCase{"FallingTable", fallingTable},
                      AgreementCase{"MeetingWalks", meetingWalks},
                      AgreementCase{"WalksInTurn", walksInTurn},
                      AgreementCase{"HeadersAcrossBlocks", headersAcrossBlocks},
                      AgreementCase{"WalksMeetingAhead", walksMeetingAhead}),
    [](const ::testing::TestParamInfo<AgreementCase>& param) { return param.param.name; });

// --- walks taken one by one beside the queue -----------------------------

// Sets the record at `at` to state `count` records and `size` data bytes.
void setRecord(d88test::Bytes& disk, size_t at, uint16_t count, uint16_t size) {
  disk[at + d88::kRecordCountOffset] = static_cast<uint8_t>(count);
  disk[at + d88::kRecordCountOffset + 1] = static_cast<uint8_t>(count >> 8);
  disk[at + d88::kSectorDataSizeOffset] = static_cast<uint8_t>(size);
  disk[at + d88::kSectorDataSizeOffset + 1] = static_cast<uint8_t>(size >> 8);
}

// The header of record `record` (from 0) of `track` of the campaign disk.
size_t recordAt(const d88test::Bytes& disk, int32_t track, int32_t record) {
  return le32(disk, entryAt(track)) + static_cast<size_t>(record) * (16 + 256);
}

// Track 20's records state a count of 17: its walk reads on into track
// 21's first record, where the two meet. That record names no place (H
// 2): for track 20 the first record off its place.
d88test::Bytes walkIntoTheNext() {
  d88test::Bytes disk = wholeCampaignDisk();
  for (int32_t r = 0; r < 16; ++r) {
    setRecord(disk, recordAt(disk, 20, r), 17, 256);
  }
  disk[recordAt(disk, 21, 0) + d88::kSectorHOffset] = 2;
  return disk;
}

// Track 30's fifteenth record covers the sixteenth and track 31's first
// two records, and states a count of 18: its walk's next header is
// track 31's third, among that walk's records.
d88test::Bytes walkPastTheNextStart() {
  d88test::Bytes disk = wholeCampaignDisk();
  for (int32_t r = 0; r < 16; ++r) {
    setRecord(disk, recordAt(disk, 30, r), 18, 256);
  }
  setRecord(disk, recordAt(disk, 30, 14), 18, 256 + 3 * (16 + 256));
  return disk;
}

// Records that name other places, a count that ends a walk early, one of
// 0 that ends it at a record, and a data size that reaches past the next
// track's start: walks that still end before the next one starts.
d88test::Bytes oddWalksApart() {
  d88test::Bytes disk = wholeCampaignDisk();
  // Track 5's first record off its place, the first of the disk's: C1
  // H3 makes 2 x C + H = 5, but H 3 names no place.
  disk[recordAt(disk, 5, 7) + d88::kSectorCOffset] = 1;
  disk[recordAt(disk, 5, 7) + d88::kSectorHOffset] = 3;
  disk[recordAt(disk, 6, 2) + d88::kSectorCOffset] = 40;  // past the table
  disk[recordAt(disk, 6, 3) + d88::kSectorCOffset] = 40;
  disk[recordAt(disk, 14, 1) + d88::kSectorHOffset] = 1;  // a set track's
  disk[recordAt(disk, 40, 0) + d88::kSectorCOffset] = 9;  // a first record off place
  for (int32_t r = 0; r < 16; ++r) {
    setRecord(disk, recordAt(disk, 8, r), 9, 256);  // ends after 9
  }
  setRecord(disk, recordAt(disk, 10, 5), 0, 256);  // ends before it
  setRecord(disk, recordAt(disk, 12, 15), 16, 256 + 40);
  return disk;
}

struct ApartCase {
  const char* name;
  std::function<d88test::Bytes()> image;
  int64_t apart;  // walks taken one by one; -1: every one
};

void PrintTo(const ApartCase& c, std::ostream* out) { *out << c.name; }

class WalksApart : public ::testing::TestWithParam<ApartCase> {
 protected:
  void TearDown() override { d88info::DiskIndex::takeWalksApart(true); }
};

// The walks of a rising table taken one by one, up to the first that
// runs into the next one's start, make the index that the queue makes of
// them all: the same records, steps, warnings and marks, and the same
// reports to the byte.
TEST_P(WalksApart, GiveTheIndexTheQueueGives) {
  d88test::TempDir dir;
  const std::string image = dir.file("disk.d88");
  const d88test::Bytes bytes = GetParam().image();
  d88test::writeFile(image, bytes);
  d88info::DiskIndex::takeWalksApart(false);
  const FirstDiskIndex queued(image);
  const std::string queuedText = reportOf(bytes, false);
  const std::string queuedJson = reportOf(bytes, true);
  d88info::DiskIndex::takeWalksApart(true);
  const FirstDiskIndex apart(image);
  EXPECT_EQ(queued.index.walksApart(), 0);
  EXPECT_EQ(apart.index.walksApart(),
            GetParam().apart < 0 ? apart.index.presentTracks() : GetParam().apart);
  EXPECT_EQ(apart.index.records(), queued.index.records());
  EXPECT_EQ(apart.index.presentTracks(), queued.index.presentTracks());
  EXPECT_EQ(apart.index.recordSteps(), queued.index.recordSteps());
  ASSERT_EQ(apart.index.warnings().size(), queued.index.warnings().size());
  for (size_t i = 0; i < apart.index.warnings().size(); ++i) {
    EXPECT_EQ(apart.index.warnings()[i].code, queued.index.warnings()[i].code);
    EXPECT_EQ(apart.index.warnings()[i].text, queued.index.warnings()[i].text);
    EXPECT_EQ(apart.index.warnings()[i].tracks, queued.index.warnings()[i].tracks);
  }
  std::vector<d88::KnownSector> apartSectors;
  std::vector<d88::KnownSector> queuedSectors;
  apart.index.knownSectors(0, apartSectors);
  queued.index.knownSectors(0, queuedSectors);
  ASSERT_EQ(apartSectors.size(), queuedSectors.size());
  for (size_t i = 0; i < apartSectors.size(); ++i) {
    const d88::SectorAddress at{apartSectors[i].track, apartSectors[i].c, apartSectors[i].h,
                                apartSectors[i].r, apartSectors[i].n};
    const d88info::SectorMark one = apart.index.mark(at);
    const d88info::SectorMark other = queued.index.mark(at);
    EXPECT_EQ(one.copies, other.copies) << at.track << " R" << at.r;
    EXPECT_EQ(one.status, other.status) << at.track << " R" << at.r;
    EXPECT_EQ(one.position, other.position) << at.track << " R" << at.r;
    EXPECT_EQ(one.cleanCopy, other.cleanCopy) << at.track << " R" << at.r;
  }
  EXPECT_EQ(reportOf(bytes, false), queuedText);
  EXPECT_EQ(reportOf(bytes, true), queuedJson);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WalksApart,
    ::testing::Values(ApartCase{"RisingTable", wholeCampaignDisk, -1},
                      ApartCase{"FallingTable", fallingTable, 0},
                      ApartCase{"MeetingWalks", meetingWalks, 0},
                      ApartCase{"WalksInTurn", walksInTurn, 14},
                      ApartCase{"HeadersAcrossBlocks", headersAcrossBlocks, 1},
                      ApartCase{"WalkIntoTheNext", walkIntoTheNext, 20},
                      ApartCase{"WalkPastTheNextStart", walkPastTheNextStart, 30},
                      ApartCase{"OddWalksApart", oddWalksApart, -1}),
    [](const ::testing::TestParamInfo<ApartCase>& param) { return param.param.name; });

int64_t stepsFor(int64_t held) {
  return held / d88::kSectorHeaderSize + d88info::DiskIndex::kSpareSteps;
}

// Eight walks among one another's records, none of the set's tracks: once
// the index has taken one step for each 128 bytes, it stops seven of them
// at their turns, and walks the last on alone, where the eight would have
// taken eight steps for each 16 bytes.
TEST(CostSteps, InterleavedWalksStopWithinTheBudget) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  d88test::TempDir dir;
  const std::string image = dir.file("interleaved.d88");
  const std::vector<int32_t> tracks = {1, 2, 3, 4, 5, 6, 7, 8};
  d88test::writeInterleavedWalks(image, int64_t{16} * 1024 * 1024, tracks);
  FirstDiskIndex disk(image);
  int64_t records = 0;
  for (int32_t track : tracks) {
    records += disk.walked(track);
  }
  std::printf("interleaved walks: %jd records walked apart; the index took %jd steps\n",
              static_cast<intmax_t>(records), static_cast<intmax_t>(disk.index.recordSteps()));
  EXPECT_GT(records, 7 * disk.held / d88::kSectorHeaderSize);
  EXPECT_LE(disk.index.recordSteps(), 2 * stepsFor(disk.held));
  EXPECT_NE(disk.warning("walksStopped").find("tracks 1-7: their headers lie among other tracks'"),
            std::string::npos)
      << disk.warning("walksStopped");
  const uint64_t size = std::filesystem::file_size(image);
  EXPECT_LE(bytesReadBy(d88info::runD88info, "d88info", image), size + kSpare);
  std::string stoppedTracks;
  for (const d88info::DiskWarning& warning : disk.index.warnings()) {
    if (warning.code == "walksStopped") {
      for (int32_t track : warning.tracks) {
        stoppedTracks += std::to_string(track) + " ";
      }
    }
  }
  EXPECT_EQ(stoppedTracks, "1 2 3 4 5 6 7 ");
}

// A small disk's walks take few steps, but more than one for each 128
// bytes: the spare steps let two walks among each other's records on a
// disk of 32 KiB run to their ends, with nothing stopped; on one of 40 KiB
// the steps run out, and the walks stop.
TEST(CostSteps, SpareStepsLetASmallDisksWalksFinish) {
  struct Case {
    int64_t diskSize;
    bool stopped;
  };
  for (const Case& c : {Case{int64_t{32} * 1024, false}, Case{int64_t{40} * 1024, true}}) {
    SCOPED_TRACE(c.diskSize);
    d88test::TempDir dir;
    const std::string image = dir.file("small.d88");
    d88test::writeInterleavedWalks(image, c.diskSize, {1, 2});
    FirstDiskIndex disk(image);
    const int64_t apart = disk.walked(1) + disk.walked(2);
    // More steps than one for each 128 bytes alone would allow.
    EXPECT_GT(apart, disk.held / 128);
    EXPECT_EQ(disk.warning("walksStopped").empty(), !c.stopped) << disk.warning("walksStopped");
    if (!c.stopped) {
      EXPECT_EQ(disk.index.records(), apart);
    } else {
      EXPECT_LT(disk.index.records(), apart);
    }
  }
}

// Where the walks stop is where the budget ends: eight walks of zero-size
// records take eight steps for each 16 bytes, so the seven that stop have
// taken seven eighths of the budget between them, one for each 128 bytes
// of the disk and the spare steps, and the eighth walks on to the end.
TEST(CostSteps, WalksStopWhereTheBudgetEnds) {
  for (const int64_t diskSize : {int64_t{1} << 20, int64_t{4} << 20}) {
    SCOPED_TRACE(diskSize);
    d88test::TempDir dir;
    const std::string image = dir.file("interleaved.d88");
    d88test::writeInterleavedWalks(image, diskSize, {1, 2, 3, 4, 5, 6, 7, 8});
    FirstDiskIndex disk(image);
    // As the walksStopped warning and doc/d88info.1 state it.
    const int64_t budget = disk.held / 128 + 4096;
    const int64_t stopped = disk.index.records() - disk.walked(8);
    std::printf("budget %jd, stopped walks' records %jd\n", static_cast<intmax_t>(budget),
                static_cast<intmax_t>(stopped));
    EXPECT_GE(stopped, budget * 7 / 8 - 8);
    EXPECT_LE(stopped, budget * 7 / 8 + 8);
  }
}

// Walks that start inside a walk's records after the steps are spent stop
// there too.
TEST(CostSteps, WalksThatInterleaveLaterStopToo) {
  d88test::TempDir dir;
  const std::string image = dir.file("interleaved.d88");
  d88test::writeInterleavedWalks(image, int64_t{4} * 1024 * 1024, {1, 2, 3, 4, 5, 6, 7, 8},
                                 {9, 10});
  FirstDiskIndex disk(image);
  EXPECT_GT(disk.walked(9) + disk.walked(10), 5 * disk.held / d88::kSectorHeaderSize / 4);
  EXPECT_LE(disk.index.recordSteps(), 2 * stepsFor(disk.held));
  EXPECT_NE(disk.warning("walksStopped").find("tracks 1-7, 9-10: "), std::string::npos)
      << disk.warning("walksStopped");
}

// One walk of zero-size records takes one step for each 16 bytes, past
// the budget, but lies inside no other walk: it is walked to the end, and
// nothing is stopped.
TEST(CostSteps, OneWalkOfZeroSizeRecordsIsWalkedWhole) {
  d88test::TempDir dir;
  const std::string image = dir.file("zero-size.d88");
  kZeroSizeRecords.write(image);
  FirstDiskIndex disk(image);
  std::printf("zero-size records: the index took %jd steps\n",
              static_cast<intmax_t>(disk.index.recordSteps()));
  EXPECT_EQ(disk.index.records(), 123 * disk.walked(0));
  EXPECT_LE(disk.index.recordSteps(), disk.held / d88::kSectorHeaderSize + 1);
  EXPECT_EQ(disk.warning("walksStopped"), "");
}

// Tracks of the set's sectors among the interleaved walks are walked to
// the end however long that takes, so that what the index says of their
// sectors stays exact; only the others stop.
TEST(CostSteps, TracksOfTheSetAreWalkedWholeAmongInterleavedWalks) {
  d88test::TempDir dir;
  const std::string image = dir.file("interleaved.d88");
  const std::vector<int32_t> tracks = {1, 14, 2, 3, 15, 4, 5, 6};
  d88test::writeInterleavedWalks(image, int64_t{1024} * 1024, tracks);
  FirstDiskIndex disk(image);
  EXPECT_EQ(disk.warning("walksStopped").substr(0, 60),
            "tracks 1-6: their headers lie among other tracks' records wi");
  int64_t setRecords = 0;
  for (int32_t track : {14, 15}) {
    setRecords += disk.walked(track);
  }
  EXPECT_GT(setRecords, disk.held / d88::kSectorHeaderSize);
  EXPECT_LE(disk.index.recordSteps(), stepsFor(disk.held) + setRecords);
  // The index's own record count of every track it walked whole.
  d88test::TempDir other;
  const std::string alone = other.file("set-tracks.d88");
  d88test::writeInterleavedWalks(alone, int64_t{1024} * 1024, {-1, 14, -1, -1, 15});
  FirstDiskIndex setOnly(alone);
  EXPECT_EQ(setOnly.warning("walksStopped"), "");
  EXPECT_EQ(setOnly.index.records(), setRecords);
}

// Reads, not only bytes: d88info reads a large image in large blocks, and
// a disk d88cut does not cut from costs it a few reads, wherever the disk
// stands.
TEST(CostReads, FewReadsForDisksAroundTheSet) {
  constexpr int kStrangers = 61;
  constexpr int64_t kLargeBlock = 131072;  // what a scan reads at a time
  // The first few blocks of each disk's scan are small, and a disk's
  // header, identification sector and runs cost a few reads.
  constexpr int64_t kReadsPerDisk = 8;
  constexpr int64_t kSpareReads = 24;
  d88test::TempDir dir;
  const d88test::Bytes set = d88test::sampleSetImage(d88test::whole2dDiskTracks());
  std::vector<d88test::Bytes> strangers;
  for (uint32_t seed = 0; seed < kStrangers; ++seed) {
    strangers.push_back(d88test::strangerDisk2hd(seed));
  }
  std::vector<d88test::Bytes> before = strangers;
  before.push_back(set);
  std::vector<d88test::Bytes> after = {set};
  after.insert(after.end(), strangers.begin(), strangers.end());
  const struct {
    const char* name;
    d88test::Bytes bytes;
  } images[] = {{"set.d88", set},
                {"before.d88", d88test::concat(before)},
                {"after.d88", d88test::concat(after)}};
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const auto& image : images) {
    const std::string path = dir.file(image.name);
    d88test::writeFile(path, image.bytes);
    for (const auto& [command, name] :
         {std::pair<Command, const char*>{d88info::runD88info, "d88info"},
          {d88cut::runD88cut, "d88cut"}}) {
      const d88test::FailingReads reads(0);
      (void)bytesReadBy(command, name, path);
      std::printf("%s: %zu bytes; %s made %jd reads of %jd bytes\n", image.name, image.bytes.size(),
                  name, static_cast<intmax_t>(reads.calls()),
                  static_cast<intmax_t>(reads.bytesAsked()));
      const int64_t disks = image.bytes.size() == set.size() ? 3 : 3 + kStrangers;
      // d88info reads the whole file, d88cut a few blocks of each disk.
      const int64_t blocks = std::string(name) == "d88info"
                                 ? static_cast<int64_t>(image.bytes.size()) / kLargeBlock
                                 : 0;
      EXPECT_LE(reads.calls(), blocks + kReadsPerDisk * disks + kSpareReads)
          << image.name << ", " << name;
    }
  }
  std::filesystem::current_path(previous);
}

// d88cut reads each block of the set once, but for the header of each
// later disk: read when the file is indexed, and again when the disk is
// selected, as the blocks have since been taken by the sectors of the
// disks before it. No read goes past the end of the file.
TEST(CostReads, D88cutReadsEachBlockOnce) {
  d88test::TempDir dir;
  const d88test::Bytes set = d88test::sampleSetImage(d88test::whole2dDiskTracks());
  const std::string path = dir.file("set.d88");
  d88test::writeFile(path, set);
  std::vector<int64_t> positions;
  d88::setReadHook(
      [](void* context, int64_t position, size_t) {
        static_cast<std::vector<int64_t>*>(context)->push_back(position);
        return 0;
      },
      &positions);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  (void)bytesReadBy(d88cut::runD88cut, "d88cut", path);
  std::filesystem::current_path(previous);
  d88::setReadHook(nullptr, nullptr);
  std::vector<int64_t> again;
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_LT(positions[i], static_cast<int64_t>(set.size()));
    if (std::find(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(i),
                  positions[i]) != positions.begin() + static_cast<std::ptrdiff_t>(i)) {
      again.push_back(positions[i]);
    }
  }
  d88::D88Reader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_EQ(reader.diskCount(), 3);
  constexpr int64_t kBlock = 8192;
  const std::vector<int64_t> headers = {reader.diskOffset(1) / kBlock * kBlock,
                                        reader.diskOffset(2) / kBlock * kBlock};
  EXPECT_EQ(again, headers);
}

}  // namespace
