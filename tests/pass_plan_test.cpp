// The plan of a pass, as every command decides through it: which disk is
// taken as which kind, which kind a disk is passed over for, and what each
// run yields.
#include <gtest/gtest.h>

#include <string>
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

// Plans one pass over the images, in order, carrying the found marks.
Recorder planImages(const std::vector<std::vector<SampleDisk>>& images) {
  d88test::TempDir dir;
  d88::D88Reader reader;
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

}  // namespace
