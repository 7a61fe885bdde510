// The report library in-process, for what the page does and the command
// does not: several images reported in one pass that carries its found
// marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "info/image_report.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

using d88test::campaign;
using d88test::image;
using d88test::mapDisk;
using d88test::program;

std::vector<d88info::ImageReport> reportInOnePass(const std::vector<d88test::Bytes>& images) {
  d88test::TempDir dir;
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88set::PassState state;
  std::vector<d88info::ImageReport> reports;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("image" + std::to_string(i) + ".d88");
    d88test::writeFile(path, images[i]);
    reports.push_back(d88info::reportImage(reader, buffer, path, state));
  }
  return reports;
}

// Whether the set is complete only across images is a matter of each image
// alone, not of the pass that took each kind from the first image with it.
TEST(JoinOrder, AnImageCompleteAloneNeedsNoJoin) {
  const auto reports =
      reportInOnePass({image({program()}), image({program(4), campaign(), mapDisk()})});
  EXPECT_TRUE(d88info::joinOrder(reports).empty());
}

TEST(JoinOrder, ASetSpreadOverImagesIsJoinedInTheirOrder) {
  const auto reports = reportInOnePass(
      {image({mapDisk()}), image({d88test::stranger()}), image({program(), campaign()})});
  EXPECT_EQ(d88info::joinOrder(reports), (std::vector<size_t>{0, 2}));
}

// Wherever a read of the image fails, the report says so and tells
// nothing of the image, instead of the disks before the failure ("0 disks"
// when the first read fails).
TEST(ReportImage, ReadErrorIsReportedAsTheImagesError) {
  d88test::TempDir dir;
  const std::string path = dir.file("set.d88");
  d88test::writeFile(path, d88test::sampleSetImage());
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  int64_t reads = 0;
  {
    const d88test::FailingReads counting(0);
    d88set::PassState state;
    ASSERT_TRUE(d88info::reportImage(reader, buffer, path, state).opened);
    reads = counting.calls();
  }
  for (int64_t failAt = 1; failAt <= reads; ++failAt) {
    const d88test::FailingReads failing(failAt);
    d88set::PassState state;
    const d88info::ImageReport report = d88info::reportImage(reader, buffer, path, state);
    EXPECT_FALSE(report.opened) << "read " << failAt;
    EXPECT_EQ(report.error, "read error: Input/output error") << "read " << failAt;
    EXPECT_TRUE(report.disks.empty()) << "read " << failAt;
  }
}

}  // namespace
