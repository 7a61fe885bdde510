// The report library in-process, for what the page does and the command
// does not: several images reported in one pass that carries its found
// marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "info/image_report.h"
#include "info/sjis_text.h"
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

// The page's report walks only the tracks of the set's sectors; their
// marks are complete all the same.
TEST(ReportOptions, WithoutWalkingEveryTrackTheMarksAreComplete) {
  d88test::SampleDisk worn = campaign();
  worn.status[{14, 3}] = 0xB0;
  worn.copies[{14, 3}] = {0x00};
  worn.status[{0, 4}] = 0xA0;
  d88test::TempDir dir;
  const std::string path = dir.file("worn.d88");
  d88test::writeFile(path, image({worn}));
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88set::PassState state;
  d88info::ReportOptions options;
  options.walkTracks = false;
  const d88info::ImageReport report = d88info::reportImage(reader, buffer, path, state, options);
  ASSERT_EQ(report.disks.size(), 1u);
  EXPECT_EQ(report.disks[0].sectors, -1);
  EXPECT_EQ(report.disks[0].tracks, 9);
  ASSERT_EQ(report.disks[0].idMarks.size(), 1u);
  EXPECT_EQ(report.disks[0].idMarks[0].status, 0xA0);
  const std::vector<d88info::SectorMark>& marks = report.files[3].marks;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].at.r, 3);
  EXPECT_EQ(marks[0].status, 0xB0);
  EXPECT_EQ(marks[0].copies, 2);
  EXPECT_EQ(marks[0].cleanCopy, 2);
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

namespace {

// --- disk names ----------------------------------------------------------------
// Named apart from the rest: the decoding needs the C library's converters,
// which a static cross build cannot load.

struct NameCase {
  const char* what;
  std::string bytes;
  std::string shown;  // UTF-8
};

// Each edge of code page 932's ranges, on both sides.
TEST(ShiftJisNames, EveryRangeEdgeOfTheCodePage) {
  const NameCase cases[] = {
      // single bytes
      {"printable ASCII", " AZaz09~", " AZaz09~"},
      {"a backslash", "\\", "\\\\"},
      {"C0 controls and DEL", std::string("\x00\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
      {"0x80, 0xA0 and 0xFD to 0xFF", "\x80\xA0\xFD\xFE\xFF", "\\x80\\xA0\\xFD\\xFE\\xFF"},
      {"half-width katakana 0xA1 and 0xDF", "\xA1\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F"},
      // lead bytes 0x81 to 0x9F
      {"lead 0x81, trail 0x40", "\x81\x40", "\xE3\x80\x80"},
      {"lead 0x81, trail 0x7E", "\x81\x7E", "\xC3\x97"},
      {"lead 0x81, trail 0x80", "\x81\x80", "\xC3\xB7"},
      {"lead 0x81, trail 0xFC", "\x81\xFC", "\xE2\x97\xAF"},
      {"a trail byte 0x5C is no backslash", "\x81\x5C", "\xE2\x80\x95"},
      {"lead 0x9F, trail 0x40", "\x9F\x40", "\xE6\xAA\x97"},
      {"lead 0x9F, trail 0xFC", "\x9F\xFC", "\xE6\xBB\x8C"},
      // lead bytes 0xE0 to 0xFC
      {"lead 0xE0, trail 0x40", "\xE0\x40", "\xE6\xBC\xBE"},
      {"the last JIS X 0208 kanji", "\xEA\xA4", "\xE7\x86\x99"},
      {"NEC row 13", "\x87\x40\x87\x54", "\xE2\x91\xA0\xE2\x85\xA0"},
      {"NEC-selected IBM extensions", "\xED\x40\xEE\xEF\xEE\xFC",
       "\xE7\xBA\x8A\xE2\x85\xB0\xEF\xBC\x82"},
      {"IBM extensions 0xFA to 0xFC", "\xFA\x40\xFC\x4B", "\xE2\x85\xB0\xE9\xBB\x91"},
      {"the first code point past the private-use area", "\xED\xC4", "\xEF\xA4\xA9"},
      // what does not decode
      {"trail below 0x40", "\x81\x3F", "\\x81?"},
      {"trail 0x7F", "\x81\x7F", "\\x81\\x7F"},
      {"trail above 0xFC", "\x81\xFD", "\\x81\\xFD"},
      {"a control after a lead", "\x81\x1F", "\\x81\\x1F"},
      {"an unassigned pair", "\x85\x40", "\\x85@"},
      {"unassigned after the last kanji", "\xEA\xA5", "\\xEA\xEF\xBD\xA5"},
      {"unassigned after the IBM extensions", "\xFC\x4C", "\\xFCL"},
      {"a lone lead byte at the end", "A\x81", "A\\x81"},
      {"a pair, then a lone lead 0x9F", "\x81\x40\x9F", "\xE3\x80\x80\\x9F"},
      // the user-defined area: code points of the private-use area
      {"user-defined 0xF0 0x40", "\xF0\x40", "\\xF0\\x40"},
      {"user-defined 0xF8 0xD7", "x\xF8\xD7y", "x\\xF8\\xD7y"},
      {"user-defined 0xF9 0xFC", "\xF9\xFC", "\\xF9\\xFC"},
      {"sixteen bytes of 0xF8", std::string(16, '\xF8'),
       "\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8\\xF8"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(d88info::decodeShiftJis(c.bytes), c.shown) << c.what;
  }
}

}  // namespace
