// The plan of a pass, as every command decides through it: which disk is
// taken as which kind, which kind a disk is passed over for, and what each
// run yields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_reader.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"
#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

using d88set::FileState;
using d88set::kCampaignDisk;
using d88set::kMapCollectionDisk;
using d88set::kNoKind;
using d88set::kProgramDisk;
using d88test::SampleDisk;

struct DiskSeen {
  int32_t position;
  int32_t takenAs;
  int32_t passedOverKind;
  int32_t passedOverFor;
  bool operator==(const DiskSeen& other) const {
    return position == other.position && takenAs == other.takenAs &&
           passedOverKind == other.passedOverKind && passedOverFor == other.passedOverFor;
  }
};

struct FileSeen {
  int32_t file;
  int32_t disk;
  FileState state;
  int32_t bytesRead;
  int32_t failedTrack;  // the sector that stopped the run: track and R; 0, 0 when complete
  int32_t failedR;
  bool operator==(const FileSeen& other) const {
    return file == other.file && disk == other.disk && state == other.state &&
           bytesRead == other.bytesRead && failedTrack == other.failedTrack &&
           failedR == other.failedR;
  }
};

void PrintTo(const DiskSeen& d, std::ostream* os) {
  *os << "{position " << d.position << ", taken as " << d.takenAs << ", passed over "
      << d.passedOverKind << " for " << d.passedOverFor << "}";
}
void PrintTo(const FileSeen& f, std::ostream* os) {
  *os << "{file " << f.file << ", disk " << f.disk << ", state " << static_cast<int>(f.state)
      << ", " << f.bytesRead << " bytes, failed at track " << f.failedTrack << " R" << f.failedR
      << "}";
}

struct Recorder {
  std::vector<DiskSeen> disks;
  std::vector<FileSeen> files;

  void disk(const d88set::DiskPlan& plan, const d88set::WorkBuffer&) {
    disks.push_back({plan.position, plan.takenAs, plan.passedOverKind, plan.passedOverFor});
  }
  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer&) {
    const bool complete = plan.run.state == FileState::kComplete;
    files.push_back({plan.file, plan.disk, plan.run.state, plan.run.bytesRead,
                     complete ? 0 : plan.run.failed.track, complete ? 0 : plan.run.failed.r});
  }
};

// Plans one pass over the images, in order, carrying the found marks,
// with a reader whose sector range a caller left at `first` to `last`.
Recorder planImages(const std::vector<std::vector<SampleDisk>>& images, int32_t first = 1,
                    int32_t last = 16) {
  d88test::TempDir dir;
  d88::D88Reader reader;
  reader.setSectorRange(first, last);
  static d88set::WorkBuffer buffer;
  d88set::PassState state;
  Recorder recorder;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("image" + std::to_string(i) + ".d88");
    d88test::writeFile(path, d88test::image(images[i]));
    EXPECT_TRUE(reader.open(path.c_str()));
    d88set::planPass(reader, buffer, state, recorder);
  }
  return recorder;
}

SampleDisk withMissing(SampleDisk disk, d88test::SectorPlace place) {
  disk.missing.insert(place);
  return disk;
}

struct PlanCase {
  const char* what;
  std::vector<std::vector<SampleDisk>> images;
  std::vector<DiskSeen> disks;
  std::vector<FileSeen> files;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.what; }

const FileState kComplete = FileState::kComplete;
const FileState kShort = FileState::kShort;
const FileState kNotWritten = FileState::kNotWritten;

class PlanCaseTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanCaseTest, DisksAndFiles) {
  const PlanCase& c = GetParam();
  const Recorder seen = planImages(c.images);
  EXPECT_EQ(seen.disks, c.disks);
  EXPECT_EQ(seen.files, c.files);
}

const PlanCase kPlanCases[] = {
    // The kind is found when the disk is recognized, whatever its cuts
    // give: a later program disk is passed over.
    {"a program disk whose MUS01 run is broken, then a good one",
     {{withMissing(d88test::program(), {53, 6}), d88test::program(5)}},
     {{1, kProgramDisk, kNoKind, 0}, {2, kNoKind, kProgramDisk, 1}},
     {{0, 1, kComplete, 1280, 0, 0}, {1, 1, kComplete, 4352, 0, 0}, {2, 1, kNotWritten, 0, 53, 6}}},
    {"a program disk whose runs all break, then a good one",
     {{withMissing(withMissing(withMissing(d88test::program(), {51, 16}), {52, 5}), {53, 6}),
       d88test::program(5)}},
     {{1, kProgramDisk, kNoKind, 0}, {2, kNoKind, kProgramDisk, 1}},
     {{0, 1, kNotWritten, 0, 51, 16},
      {1, 1, kNotWritten, 0, 52, 5},
      {2, 1, kNotWritten, 0, 53, 6}}},
    // Passed over for the first kind it carries that was found, not the
    // last.
    {"a disk whose two kinds are both taken",
     {{d88test::mapDisk(), d88test::campaign(),
       d88test::sampleDisk(d88test::kCampaignSignature | d88test::kMapSignature, 7, "CM")}},
     {{1, kMapCollectionDisk, kNoKind, 0},
      {2, kCampaignDisk, kNoKind, 0},
      {3, kNoKind, kCampaignDisk, 2}},
     {{4, 1, kComplete, 10752, 0, 0}, {3, 2, kComplete, 3584, 0, 0}}},
    // A run that breaks after its first sector is short, and names the
    // second.
    {"a run broken after its first sector",
     {{withMissing(d88test::campaign(), {14, 2})}},
     {{1, kCampaignDisk, kNoKind, 0}},
     {{3, 1, kShort, 256, 14, 2}}},
    // Positions count over the whole pass, across images; the files name
    // their disk by position.
    {"positions across images",
     {{d88test::stranger()}, {d88test::stranger(8), d88test::campaign()}},
     {{1, kNoKind, kNoKind, 0}, {2, kNoKind, kNoKind, 0}, {3, kCampaignDisk, kNoKind, 0}},
     {{3, 3, kComplete, 3584, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Plans, PlanCaseTest, ::testing::ValuesIn(kPlanCases));

// The set's sector range is the pass's own: a reader that a caller left
// with another range gives the same runs, which cross tracks and heads at
// R16.
TEST(PlanPass, SetsTheSetsSectorRangeOnEachDisk) {
  const std::vector<std::vector<SampleDisk>> images = {{d88test::program(), d88test::campaign()},
                                                       {d88test::mapDisk()}};
  const Recorder expected = planImages(images);
  ASSERT_EQ(expected.files.size(), 5u);
  for (const FileSeen& file : expected.files) {
    EXPECT_EQ(file.state, kComplete) << file.file;
  }
  for (const auto& [first, last] : {std::pair<int32_t, int32_t>{1, 8}, {0, 255}, {5, 3}}) {
    const Recorder seen = planImages(images, first, last);
    EXPECT_EQ(seen.disks, expected.disks) << first << " to " << last;
    EXPECT_EQ(seen.files, expected.files) << first << " to " << last;
  }
}

// A run of the largest size code is gathered as any other; one past it
// names no size, and nothing is read.
TEST(GatherRun, LargestSizeCodeAndOnePast) {
  d88test::DiskBuilder disk;
  disk.sector(0, 0, 0, 1, 23, 300, 0x23).sector(0, 0, 0, 1, 24, 300, 0x24);
  d88test::TempDir dir;
  const std::string path = dir.file("codes.d88");
  d88test::writeFile(path, disk.build());
  d88::D88Reader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_TRUE(reader.selectDisk(0));
  static d88set::WorkBuffer buffer;
  const d88set::RunOutcome largest = d88set::gatherRun(reader, {0, 0, 0, 1, 23}, 0, 300, buffer);
  EXPECT_EQ(largest.state, kComplete);
  EXPECT_EQ(largest.bytesRead, 300);
  EXPECT_EQ(buffer.data()[299], 0x23);
  const d88set::RunOutcome past = d88set::gatherRun(reader, {0, 0, 0, 1, 24}, 0, 300, buffer);
  EXPECT_EQ(past.state, kNotWritten);
  EXPECT_EQ(past.bytesRead, 0);
}

// A run of exactly the work buffer's size is gathered whole; one byte more,
// counting the bytes skipped, is refused.
TEST(GatherRun, RunOfExactlyTheWorkBuffersSize) {
  constexpr int32_t kSectorBytes = 1024;  // size code 3
  constexpr int32_t kTracks = d88set::WorkBuffer::kSize / (16 * kSectorBytes);
  static_assert(kTracks * 16 * kSectorBytes == d88set::WorkBuffer::kSize,
                "the tracks fill the buffer exactly");
  d88test::DiskBuilder disk;
  d88test::Bytes expected;
  for (int track = 0; track <= kTracks; ++track) {
    for (uint8_t r = 1; r <= 16; ++r) {
      const d88test::Bytes data =
          d88test::pattern(static_cast<uint32_t>(track * 16 + r), kSectorBytes);
      disk.sector(track, {static_cast<uint8_t>(track / 2),
                          static_cast<uint8_t>(track % 2),
                          r,
                          3,
                          0,
                          0,
                          data,
                          {},
                          {}});
      expected.insert(expected.end(), data.begin(), data.end());
    }
  }
  d88test::TempDir dir;
  const std::string path = dir.file("large.d88");
  d88test::writeFile(path, disk.build());
  d88::D88Reader reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_TRUE(reader.selectDisk(0));
  static d88set::WorkBuffer buffer;
  constexpr int32_t kSize = d88set::WorkBuffer::kSize;
  struct Case {
    int32_t skip;
    int32_t length;
    bool gathered;
  };
  for (const Case& c : {Case{0, kSize, true}, Case{1, kSize - 1, true}, Case{kSize, 0, true},
                        Case{0, kSize + 1, false}, Case{1, kSize, false}}) {
    const d88set::RunOutcome outcome =
        d88set::gatherRun(reader, {0, 0, 0, 1, 3}, c.skip, c.length, buffer);
    const std::string what = std::to_string(c.skip) + " + " + std::to_string(c.length);
    if (!c.gathered) {
      EXPECT_EQ(outcome.state, kNotWritten) << what;
      EXPECT_EQ(outcome.bytesRead, 0) << what;
      continue;
    }
    EXPECT_EQ(outcome.state, kComplete) << what;
    EXPECT_EQ(outcome.bytesRead, c.skip + c.length) << what;
    EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + c.skip + c.length, expected.begin()))
        << what;
  }
  const d88set::RunOutcome whole = d88set::gatherRun(reader, {0, 0, 0, 1, 3}, 0, kSize, buffer);
  EXPECT_EQ(whole.last.track, kTracks - 1);
  EXPECT_EQ(whole.last.r, 16);
}

}  // namespace
