// The report library in-process, for what the page does and the command
// does not: several images reported in one pass that carries its found
// marks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cmdline/console_output.h"
#include "cmdline/sjis_text.h"
#include "d88/d88_reader.h"
#include "formats/to_d88.h"
#include "info/cut_lines.h"
#include "info/disk_map.h"
#include "info/image_report.h"
#include "info/join_hint.h"
#include "info/json_report.h"
#include "info/text_report.h"
#include "set/messages.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"
#include "support/failing_reads.h"
#include "support/format_images.h"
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

// The report of `bytes` as the page makes it, without a walk of every
// track.
d88info::ImageReport reportWithoutWalks(const d88test::Bytes& bytes) {
  d88test::TempDir dir;
  const std::string path = dir.file("image.d88");
  d88test::writeFile(path, bytes);
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88set::PassState state;
  d88info::ReportOptions options;
  options.walkTracks = false;
  return d88info::reportImage(reader, buffer, path, state, options);
}

// The page's report walks only the tracks of the set's sectors; their
// marks are complete all the same.
TEST(ReportOptions, WithoutWalkingEveryTrackTheMarksAreComplete) {
  d88test::SampleDisk worn = campaign();
  worn.status[{14, 3}] = 0xB0;
  worn.copies[{14, 3}] = {0x00};
  worn.status[{0, 4}] = 0xA0;
  const d88info::ImageReport report = reportWithoutWalks(image({worn}));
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

// Each disk's index tells of the sectors of the kind it is taken as, after
// a disk of another kind, whose sectors were asked for first.
TEST(ReportOptions, WithoutWalkingEveryTrackEachKindHasItsMarks) {
  d88test::SampleDisk wornProgram = program();
  wornProgram.status[{52, 6}] = 0xE0;
  d88test::SampleDisk worn = campaign();
  worn.status[{14, 3}] = 0xB0;
  const d88info::ImageReport report = reportWithoutWalks(image({wornProgram, worn}));
  ASSERT_EQ(report.files[1].marks.size(), 1u);
  EXPECT_EQ(report.files[1].marks[0].status, 0xE0);
  ASSERT_EQ(report.files[3].marks.size(), 1u);
  EXPECT_EQ(report.files[3].marks[0].at.r, 3);
  EXPECT_EQ(report.files[3].marks[0].status, 0xB0);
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

// An image as joinOrder sees it: disks of `diskSize` bytes back to back,
// each passing the tests of its signature bits, and `tail` bytes after the
// last disk's end (negative: the last disk is cut short by that many).
d88info::ImageReport imageOf(const std::vector<uint32_t>& signatures, int64_t tail = 0,
                             int64_t diskSize = 39856) {
  d88info::ImageReport report;
  report.opened = true;
  const int64_t end = diskSize * static_cast<int64_t>(signatures.size());
  report.fileSize = end + tail;
  report.indexStopPosition = end;
  report.indexStop = signatures.size() == static_cast<size_t>(d88::kMaxDisks)
                         ? d88::IndexStop::kDiskLimit
                     : tail > 0 ? d88::IndexStop::kHeaderCutShort
                                : d88::IndexStop::kEndOfFile;
  for (size_t i = 0; i < signatures.size(); ++i) {
    d88info::DiskReport disk;
    disk.plan.index = static_cast<int32_t>(i);
    disk.plan.idLength = d88set::kIdSectorSize;
    disk.plan.signatures = signatures[i];
    disk.offset = static_cast<int32_t>(diskSize * static_cast<int64_t>(i));
    report.disks.push_back(disk);
  }
  return report;
}

constexpr uint32_t kP = 1u << d88set::kProgramDisk;
constexpr uint32_t kC = 1u << d88set::kCampaignDisk;
constexpr uint32_t kM = 1u << d88set::kMapCollectionDisk;

// `strangers` disks of no kind after the first of `disks`.
std::vector<uint32_t> withStrangers(std::vector<uint32_t> disks, size_t strangers) {
  disks.insert(disks.begin() + 1, strangers, 0u);
  return disks;
}

// The join that d88cut accepts: within the disks it examines of the joined
// file, which are its first 64 and none past 2^31 - 1, and with every image
// but the last ending where its last disk ends.
TEST(JoinOrder, Cases) {
  struct Case {
    const char* what;
    std::vector<d88info::ImageReport> images;
    std::vector<size_t> order;  // empty: no join gives the set
  };
  d88info::ImageReport unopened;
  // A disk that ends at 2^31 - 1, so that the next image's first disk
  // starts there: the last offset d88cut examines.
  d88info::ImageReport upTo2GiB = imageOf({kC, kM});
  upTo2GiB.disks[1].offset = 100;
  upTo2GiB.fileSize = upTo2GiB.indexStopPosition = INT32_MAX;
  // Two images of 1.5 GiB: the second's second disk lies 0.75 GiB in, past
  // 2^31 - 1 when the other image goes first.
  const d88info::ImageReport bigProgram = imageOf({kP}, 0, 0x60000000);
  const d88info::ImageReport bigPair = imageOf({kC, kM}, 0, 0x30000000);
  const Case cases[] = {
      {"the set within the first 64 disks of the join",
       {imageOf({kP}), imageOf(withStrangers({kC, kM, 0}, 61))},
       {0, 1}},
      {"the set's last kind on the 65th disk of every join",
       {imageOf(withStrangers({kC, kM}, 62)), imageOf({kP})},
       {}},
      {"an image whose last disk is cut short goes last",
       {imageOf({kP}, -1000), imageOf({kC, kM})},
       {1, 0}},
      {"an image with bytes after its last disk goes last",
       {imageOf({kP}, 100), imageOf({kC, kM})},
       {1, 0}},
      {"an image whose last disk is cut short, in every order",
       {imageOf({kP}, -1000), imageOf({kC}, -1), imageOf({kM})},
       {}},
      {"the next image starting at 2^31 - 1", {upTo2GiB, imageOf({kP})}, {0, 1}},
      {"a disk of the join past 2^31 - 1", {bigProgram, bigPair}, {1, 0}},
      {"an image that could not be opened", {imageOf({kP}), imageOf({kC, kM}), unopened}, {}},
      // Every order of up to six images is tried.
      {"six images, the first of which must go last",
       {imageOf({kP}, -1000), imageOf({kC}), imageOf({kM}), imageOf({kP}), imageOf({kP}),
        imageOf({kP})},
       {1, 2, 0, 3, 4, 5}},
      {"seven images: only the order given",
       {imageOf({kP}, -1000), imageOf({kC}), imageOf({kM}), imageOf({kP}), imageOf({kP}),
        imageOf({kP}), imageOf({kP})},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d88info::joinOrder(c.images), c.order) << c.what;
  }
}

std::string formatted(const char* format, int value) {
  char line[256];
  (void)std::snprintf(line, sizeof line, format, value);
  return line;
}

std::string formatted(const char* format, const char* value) {
  char line[256];
  (void)std::snprintf(line, sizeof line, format, value);
  return line;
}

// The console lines that whatever shows d88cut's run without running it
// prints, with the stream of each, for images reported in one pass: the
// positions count over the pass.
TEST(CutLines, OfImagesInOnePass) {
  d88test::SampleDisk broken = program();
  broken.missing.insert({53, 1});  // MUS00 ends early
  broken.missing.insert({53, 6});  // MUS01 is not written
  const auto reports = reportInOnePass({image({d88test::stranger()}), image({broken, campaign()})});
  using Lines = std::vector<std::pair<bool, std::string>>;
  Lines lines;
  for (const d88info::CutLine& line : d88info::cutLines(reports[1])) {
    lines.emplace_back(line.error, line.text);
  }
  EXPECT_EQ(lines, (Lines{{false, formatted(d88set::kProgramDiskFound, 2)},
                          {false, formatted(d88set::kCutting, "DRIVER")},
                          {false, formatted(d88set::kCutting, "MUS00")},
                          {true, formatted(d88set::kCannotReadToEnd, "MUS00")},
                          {false, formatted(d88set::kCampaignDiskFound, 3)},
                          {false, formatted(d88set::kCutting, "MUS02")}}));
  EXPECT_EQ(reports[1].files[0].disk, 2);
  EXPECT_EQ(reports[1].files[3].disk, 3);

  d88info::ImageReport unopened;
  const std::vector<d88info::CutLine> openFailure = d88info::cutLines(unopened);
  ASSERT_EQ(openFailure.size(), 1u);
  EXPECT_TRUE(openFailure[0].error);
  EXPECT_EQ(openFailure[0].text, d88set::kCannotOpen);
}

// Without the walk of every track the sector records are not counted, and
// both reports say so rather than show 0.
TEST(ReportImage, TracksNotWalked) {
  const d88info::ImageReport report = reportWithoutWalks(image({campaign()}));
  ASSERT_EQ(report.disks.size(), 1u);
  EXPECT_EQ(report.disks[0].sectors, -1);
  const std::string text = d88info::toText({report});
  EXPECT_NE(text.find("\n    tracks: 9 present\n"), std::string::npos) << text;
  EXPECT_TRUE(d88info::toJson(report).at("disks").at(0).at("sectors").is_null());
}

// The report of `path`, and the reads it made, counted.
int64_t readsOfReport(d88::D88Reader& reader, d88set::WorkBuffer& buffer, const std::string& path,
                      d88info::ImageReport& report) {
  const d88test::FailingReads counting(0);
  d88set::PassState state;
  report = d88info::reportImage(reader, buffer, path, state);
  return counting.calls();
}

// The report of `path` with its read `failAt` failing with `error`.
d88info::ImageReport reportWithFailingRead(d88::D88Reader& reader, d88set::WorkBuffer& buffer,
                                           const std::string& path, int64_t failAt,
                                           int error = EIO) {
  const d88test::FailingReads failing(failAt, error);
  d88set::PassState state;
  return d88info::reportImage(reader, buffer, path, state);
}

// A report of a read that failed (`where` names it): it tells the error and
// nothing of the image, and its one console line is d88cut's for a read
// error, not its open-failure line.
void expectReadError(const d88info::ImageReport& report, const std::string& where) {
  EXPECT_FALSE(report.opened) << where;
  EXPECT_EQ(report.error, "read error: Input/output error") << where;
  EXPECT_TRUE(report.disks.empty()) << where;
  const std::vector<d88info::CutLine> lines = d88info::cutLines(report);
  ASSERT_EQ(lines.size(), 1u) << where;
  EXPECT_TRUE(lines[0].error) << where;
  EXPECT_EQ(lines[0].text, d88set::kCannotRead) << where;
}

// Wherever a read of the image fails, the report says so and tells
// nothing of the image, instead of the disks before the failure ("0 disks"
// when the first read fails), and its console line is d88cut's for a read
// error.
TEST(ReportImage, ReadErrorIsReportedAsTheImagesError) {
  d88test::TempDir dir;
  const std::string path = dir.file("set.d88");
  d88test::writeFile(path, d88test::sampleSetImage());
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88info::ImageReport clean;
  const int64_t reads = readsOfReport(reader, buffer, path, clean);
  ASSERT_TRUE(clean.opened);
  for (int64_t failAt = 1; failAt <= reads; ++failAt) {
    expectReadError(reportWithFailingRead(reader, buffer, path, failAt),
                    "read " + std::to_string(failAt));
  }
}

// A raw image of 40 cylinders, two sides of sixteen 256-byte sectors, in
// `dir`.
std::string rawImage(const d88test::TempDir& dir) {
  std::string path = dir.file("program.2d");
  d88test::writeFile(path, d88test::pattern(7, size_t{40} * 2 * 16 * 256));
  return path;
}

// An image cut shorter while it is reported on, at the start of a block a
// read asks for or inside it, is a read error as any other: not disks of
// size 0, nor files on no disk.
TEST(ReportImage, ImageCutShorterWhileReadIsAReadError) {
  d88test::TempDir dir;
  const std::string path = dir.file("set.d88");
  const d88test::Bytes set = d88test::sampleSetImage();
  d88test::writeFile(path, set);
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88info::ImageReport clean;
  const int64_t reads = readsOfReport(reader, buffer, path, clean);
  ASSERT_TRUE(clean.opened);
  for (const int64_t keep : {int64_t{0}, int64_t{100}}) {
    int cuts = 0;
    for (int64_t shrinkAt = 2; shrinkAt <= reads; ++shrinkAt) {
      d88test::writeFile(path, set);
      const d88test::ShrinkingReads shrinking(path.c_str(), shrinkAt, keep);
      d88set::PassState state;
      const d88info::ImageReport report = d88info::reportImage(reader, buffer, path, state);
      if (!shrinking.cut()) {
        continue;
      }
      ++cuts;
      expectReadError(report,
                      "read " + std::to_string(shrinkAt) + ", keep " + std::to_string(keep));
    }
    EXPECT_GE(cuts, 2) << keep;
  }
}

// A raw image in a scratch directory, reported once with its reads
// counted.
struct CountedRawReport {
  d88test::TempDir dir;
  std::string path = rawImage(dir);
  d88::D88Reader reader;
  d88info::ImageReport clean;
  int64_t reads = readsOfReport(reader, buffer(), path, clean);

  static d88set::WorkBuffer& buffer() {
    static d88set::WorkBuffer shared;
    return shared;
  }
  d88info::ImageReport failingAt(int64_t failAt, int error = EIO) {
    return reportWithFailingRead(reader, buffer(), path, failAt, error);
  }
};

// A read that fails while an image of another format is decoded: the
// report says so, and the line d88cut prints is that the file cannot be
// read, not that it cannot be opened.
TEST(ReportImage, ReadErrorWhileDecodingARawImage) {
  CountedRawReport raw;
  ASSERT_TRUE(raw.clean.opened);
  EXPECT_EQ(d88info::toJson(raw.clean).at("format"), "raw");
  const int64_t reads = raw.reads;
  ASSERT_GT(reads, 0);
  for (int64_t failAt = 1; failAt <= reads; ++failAt) {
    const d88info::ImageReport report = raw.failingAt(failAt);
    expectReadError(report, "read " + std::to_string(failAt));
    if (failAt == reads) {
      // The last read is the decoder's.
      EXPECT_TRUE(report.undecodable);
      EXPECT_EQ(d88info::toJson(report).at("format"), "raw");
    }
  }
}

// An HFE whose header gives no bit rate tells no time of a revolution nor
// a data rate: the report says they are not known, not that they are 0.
TEST(ReportImage, BitCellsWithNoRateTellNoTime) {
  d88test::TempDir dir;
  const std::string path = dir.file("norate.hfe");
  d88test::Bytes file = d88test::hfeFile("HXCPICFE", 2);
  file[12] = 0;
  file[13] = 0;
  d88test::writeFile(path, file);
  d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  d88set::PassState state;
  const d88info::ImageReport report = d88info::reportImage(reader, buffer, path, state);
  ASSERT_TRUE(report.opened);
  const std::string text = d88info::toText({report});
  EXPECT_NE(text.find("    read: 1 revolution of a time not known, data rate not known; 0 "
                      "sectors recovered from a later revolution\n"),
            std::string::npos)
      << text;
  const nlohmann::json json = d88info::toJson(report);
  EXPECT_TRUE(json.at("rotationMs").is_null()) << json;
  EXPECT_TRUE(json.at("kbitPerSecond").is_null()) << json;
  EXPECT_EQ(json.at("revolutions"), 1);
}

// The reason a read failed while another format was decoded is the one the
// system gave, not a stock one.
TEST(ReportImage, ReadErrorWhileDecodingTellsItsReason) {
  CountedRawReport raw;
  ASSERT_TRUE(raw.clean.opened);
  const d88info::ImageReport report = raw.failingAt(raw.reads, ENXIO);
  EXPECT_TRUE(report.undecodable);
  EXPECT_EQ(report.error, std::string("read error: ") + std::strerror(ENXIO));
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
    EXPECT_EQ(d88cmdline::decodeShiftJis(c.bytes), c.shown) << c.what;
  }
}

// What a console is handed for the report's UTF-8: one UTF-16 unit for
// each character of the basic plane, a surrogate pair past it, CR LF for
// each line feed.
TEST(ConsoleUnits, Utf8AsAConsoleTakesIt) {
  struct Case {
    const char* what;
    std::string text;
    std::u16string units;
  };
  const Case cases[] = {
      {"ASCII", "d88info", u"d88info"},
      {"line feeds", "a\n\nb\n", u"a\r\n\r\nb\r\n"},
      {"two bytes", "\xC3\x97", u"\u00D7"},
      {"three bytes", "\xE3\x83\x87\xE3\x82\xA3", u"\u30C7\u30A3"},
      {"the last of the basic plane", "\xEF\xBF\xBD", u"\uFFFD"},
      {"the first past it", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
      {"the last code point", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
      {"a surrogate pair between letters",
       "a\xF0\x9F\x92\xBE"
       "b",
       std::u16string{u'a', 0xD83D, 0xDCBE, u'b'}},
      {"stray bytes, each replaced",
       "a\x83\xFF"
       "b",
       u"a\uFFFD\uFFFDb"},
      {"a character cut short", "\xE3\x83", u"\uFFFD\uFFFD"},
      {"a carriage return of its own stays one", "a\rb", u"a\rb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d88cmdline::consoleUnits(c.text), c.units) << c.what;
  }
}

// The lines of a join for cmd and for PowerShell (cmd's line run through
// cmd /c, its quotes doubled), or none where `cmd` is empty.
void expectWindowsLines(const std::string& lines, const std::string& cmd, const char* what) {
  if (cmd.empty()) {
    EXPECT_EQ(lines, "") << what;
    return;
  }
  std::string doubled;
  for (char ch : cmd) {
    doubled += ch == '\'' ? std::string("''") : std::string(1, ch);
  }
  EXPECT_EQ(lines, "  in cmd:\n    " + cmd + "\n  in PowerShell:\n    cmd /c '" + doubled + "'\n")
      << what;
}

// The Windows hint's lines, made on any host: each path means itself in cmd
// and in PowerShell, or no lines are given.
TEST(WindowsJoinLines, EachPathPastesAsItself) {
  struct Case {
    const char* what;
    std::vector<std::string> images;
    std::string d88cut;
    std::string cmd;  // the cmd line; empty: no lines
  };
  const std::string cutSet = " set.d88 && d88cut set.d88) else echo set.d88 exists already";
  const Case cases[] = {
      {"plain names",
       {"A.d88", "b-1_x.D88"},
       "d88cut",
       "if not exist set.d88 (copy /b A.d88 + b-1_x.D88" + cutSet},
      {"three images, a drive and a folder",
       {"C:\\d\\A.d88", "B.d88", "..\\C.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b C:\\d\\A.d88 + B.d88 + ..\\C.d88" + cutSet},
      {"forward slashes, which copy would take for options",
       {"d/A.d88", "/B.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b d\\A.d88 + \\B.d88" + cutSet},
      {"blanks and cmd's own characters, quoted",
       {"my disk.d88", "a&b^(c)|<>;,=.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b \"my disk.d88\" + \"a&b^(c)|<>;,=.d88\"" + cutSet},
      {"PowerShell's own characters, quoted",
       {"$x`y@{z}#.d88", "-B.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b \"$x`y@{z}#.d88\" + -B.d88" + cutSet},
      {"UTF-8, quoted",
       {"\xE3\x83\x87.d88", "B.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b \"\xE3\x83\x87.d88\" + B.d88" + cutSet},
      {"a single quote",
       {"it's.d88", "B.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b \"it's.d88\" + B.d88" + cutSet},
      {"the curly quotes PowerShell does not take for single ones",
       {"\xE2\x80\x97.d88", "\xE2\x80\x9C.d88"},
       "d88cut",
       "if not exist set.d88 (copy /b \"\xE2\x80\x97.d88\" + \"\xE2\x80\x9C.d88\"" + cutSet},
      {"d88cut by its path, quoted",
       {"A.d88", "B.d88"},
       "C:\\Program Files\\d88cut\\d88cut.exe",
       "if not exist set.d88 (copy /b A.d88 + B.d88 set.d88 && "
       "\"C:\\Program Files\\d88cut\\d88cut.exe\" set.d88) else echo set.d88 exists already"},
      {"d88cut by its path, plain",
       {"A.d88", "B.d88"},
       "Z:\\bin\\d88cut.exe",
       "if not exist set.d88 (copy /b A.d88 + B.d88 set.d88 && Z:\\bin\\d88cut.exe set.d88) "
       "else echo set.d88 exists already"},
      {"a d88cut path cmd would expand is left out",
       {"A.d88", "B.d88"},
       "C:\\%USER%\\d88cut.exe",
       "if not exist set.d88 (copy /b A.d88 + B.d88" + cutSet},
      {"a d88cut path with a control character is left out",
       {"A.d88", "B.d88"},
       "C:\\a\x1B[m\\d88cut.exe",
       "if not exist set.d88 (copy /b A.d88 + B.d88" + cutSet},
      {"a percent sign", {"100%.d88", "B.d88"}, "d88cut", ""},
      {"an exclamation mark", {"A.d88", "wow!.d88"}, "d88cut", ""},
      {"a plus sign", {"A+B.d88", "C.d88"}, "d88cut", ""},
      {"U+2018", {"\xE2\x80\x98x.d88", "B.d88"}, "d88cut", ""},
      {"U+201B", {"A.d88", "x\xE2\x80\x9B.d88"}, "d88cut", ""},
  };
  for (const Case& c : cases) {
    const std::string lines = d88info::windowsJoinLines(c.images, "set.d88", c.d88cut);
    expectWindowsLines(lines, c.cmd, c.what);
  }
}

// With an image of another format, d88join joins them: it refuses by
// itself a name that is taken, and takes `--` before a name that starts
// with a dash.
TEST(WindowsD88joinLines, EachPathPastesAsItself) {
  struct Case {
    const char* what;
    std::vector<std::string> images;
    std::string d88join;
    std::string cmd;  // the cmd line; empty: no lines
  };
  const Case cases[] = {
      {"plain names",
       {"A.2d", "d/B.d88"},
       "d88join",
       "d88join set.d88 A.2d d\\B.d88 && d88cut set.d88"},
      {"a name that starts with a dash",
       {"A.scp", "-B.d88"},
       "d88join",
       "d88join -- set.d88 A.scp -B.d88 && d88cut set.d88"},
      {"quoted where cmd or PowerShell would take a character as its own",
       {"it's A.hfe", "$x.d88"},
       "C:\\Program Files\\d88cut\\d88join.exe",
       "\"C:\\Program Files\\d88cut\\d88join.exe\" set.d88 \"it's A.hfe\" \"$x.d88\" && d88cut "
       "set.d88"},
      {"a d88join path cmd would expand is left out",
       {"A.2d", "B.d88"},
       "C:\\%X%\\d88join.exe",
       "d88join set.d88 A.2d B.d88 && d88cut set.d88"},
      {"a percent sign", {"100%.2d", "B.d88"}, "d88join", ""},
  };
  for (const Case& c : cases) {
    const std::string lines =
        d88info::windowsD88joinLines(c.images, "set.d88", "d88cut", c.d88join);
    expectWindowsLines(lines, c.cmd, c.what);
  }
}

// The joined image's name stands wherever the lines name it, for copy and
// for d88join alike: the name made, the one tested first, the one cut and
// the one told of, never another.
TEST(WindowsJoinLines, NameTheSameJoinedImageThroughout) {
  const std::vector<std::string> images = {"set.d88", "B.d88"};
  const std::string byCopy = d88info::windowsJoinLines(images, "set-2.d88", "d88cut");
  EXPECT_EQ(byCopy,
            "  in cmd:\n    if not exist set-2.d88 (copy /b set.d88 + B.d88 set-2.d88 && d88cut "
            "set-2.d88) else echo set-2.d88 exists already\n"
            "  in PowerShell:\n    cmd /c 'if not exist set-2.d88 (copy /b set.d88 + B.d88 "
            "set-2.d88 && d88cut set-2.d88) else echo set-2.d88 exists already'\n");
  const std::string byD88join =
      d88info::windowsD88joinLines({"set.d88", "B.2d"}, "set-2.d88", "d88cut", "d88join");
  EXPECT_EQ(byD88join,
            "  in cmd:\n    d88join set-2.d88 set.d88 B.2d && d88cut set-2.d88\n"
            "  in PowerShell:\n    cmd /c 'd88join set-2.d88 set.d88 B.2d && d88cut set-2.d88'\n");
}

// The measured rotation and bit rate are shown rounded as std::round
// rounds, halves away from zero, which d88info does without the maths
// library. The values are given, not std::round's: some C runtimes' round
// takes 0.49999999999999994 to 1.
TEST(RoundToWhole, RoundsHalvesAwayFromZero) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    double rounded;
  } cases[] = {
      {0.0, 0.0},
      {-0.0, -0.0},
      {0.25, 0.0},
      {-0.25, -0.0},
      {0.5, 1.0},
      {0.75, 1.0},
      {1.5, 2.0},
      {2.5, 3.0},
      {2.4999999999999996, 2.0},
      {0.49999999999999994, 0.0},
      {-0.5, -1.0},
      {-0.75, -1.0},
      {-1.5, -2.0},
      {-2.5, -3.0},
      {199999.5, 200000.0},
      {299999.49999999994, 299999.0},
      {4503599627370495.5, 4503599627370496.0},
      {4503599627370496.0, 4503599627370496.0},
      {-4503599627370495.5, -4503599627370496.0},
      {9007199254740993.0, 9007199254740993.0},
      {1e300, 1e300},
      {-1e300, -1e300},
      {kInfinity, kInfinity},
      {-kInfinity, -kInfinity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d88info::roundToWhole(c.value), c.rounded) << c.value;
    EXPECT_EQ(std::signbit(d88info::roundToWhole(c.value)), std::signbit(c.rounded)) << c.value;
  }
  EXPECT_TRUE(std::isnan(d88info::roundToWhole(std::nan(""))));
}

// What a decoder says of a sector's reads decides its status on the map:
// a later revolution's good read after a bad one is recovered, a record
// that no read gave whole but their combination did is combined.
TEST(DiskMap, ReadsOfADecodedDiskGiveEachSectorsStatus) {
  struct Case {
    const char* what;
    int32_t reads;
    int32_t goodReads;
    int32_t takenFromRevolution;
    int32_t combinedReads;
    uint8_t status;
    d88info::MapStatus expected;
  };
  const Case cases[] = {
      {"one good read", 1, 1, 0, 0, d88fmt::kStatusGood, d88info::MapStatus::kGood},
      {"good in every revolution", 2, 2, 0, 0, d88fmt::kStatusGood, d88info::MapStatus::kGood},
      {"bad, then good", 2, 1, 1, 0, d88fmt::kStatusGood, d88info::MapStatus::kRecovered},
      {"good, then bad", 2, 1, 0, 0, d88fmt::kStatusGood, d88info::MapStatus::kGood},
      {"missed by the first revolution, then good", 1, 1, 1, 0, d88fmt::kStatusGood,
       d88info::MapStatus::kGood},
      {"combined", 3, 0, 0, 3, d88fmt::kStatusGood, d88info::MapStatus::kCombined},
      {"bad in every revolution", 2, 0, 0, 0, d88fmt::kStatusDataCrcError,
       d88info::MapStatus::kMarked},
  };
  for (const Case& c : cases) {
    d88fmt::DecodedDisk disk;
    disk.kind = d88fmt::ImageKind::kScp;
    disk.tracks.resize(1);
    d88fmt::DecodedSector sector;
    sector.r = 1;
    sector.n = 1;
    sector.status = c.status;
    sector.data.assign(256, 0xE5);
    sector.reads = c.reads;
    sector.goodReads = c.goodReads;
    sector.takenFromRevolution = c.takenFromRevolution;
    sector.combinedReads = c.combinedReads;
    disk.tracks[0].sectors.push_back(sector);
    std::vector<uint8_t> form;
    ASSERT_TRUE(d88fmt::toD88(disk, form)) << c.what;
    d88::D88Reader reader;
    ASSERT_TRUE(reader.openBytes(form.data(), static_cast<int64_t>(form.size()))) << c.what;
    ASSERT_TRUE(reader.selectDisk(0)) << c.what;
    const d88info::DiskMap map = d88info::mapOfCurrentDisk(reader, &disk);
    ASSERT_EQ(map.tracks.size(), 1u) << c.what;
    ASSERT_EQ(map.tracks[0].sectors.size(), 1u) << c.what;
    EXPECT_EQ(map.tracks[0].sectors[0].status, c.expected) << c.what;
  }
}

}  // namespace
