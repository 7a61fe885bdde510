// End-to-end tests of the image formats other than D88: the built d88cut
// and d88info on the set's disks as SCP, HFE and raw images written by
// independent software, on a flux dump with bad reads, on files of those
// formats cut short, and on archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dir_files.h"
#include "support/expect_files.h"
#include "support/format_images.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#include "support/run_command.h"
#include "support/scratch_run.h"
#include "support/sjis.h"
#include "support/stored_zip.h"
#include "support/system_tools.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using json = nlohmann::json;
using d88test::Files;

const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);
const std::string kInfo = d88test::binaryUnderTest("D88INFO_TEST_BINARY", D88INFO_BINARY);
const fs::path kPeer = D88CUT_PEER_FIXTURES;
const fs::path kFormats = kPeer / "formats";
// Whether the commands under test unpack every kind of archive (a build
// with libarchive) or ZIP and gzip alone (zlib's, as the cross builds that
// these tests also drive, which say so through D88CUT_TEST_ZLIB_ONLY).
const bool kArchivesAll = D88CUT_ARCHIVES_ALL && std::getenv("D88CUT_TEST_ZLIB_ONLY") == nullptr;

// --- expected texts and files ------------------------------------------------

std::string cutting(const std::string& name) { return "cutting ... " + name + "\n"; }

// The lines of the one disk of a file, the first and only disk of its run.
std::string linesOf(const std::string& kind) {
  if (kind == "program") {
    return d88test::sjis("1 枚めで プログラムディスク を認識しました.\n") + cutting("DRIVER") +
           cutting("MUS00") + cutting("MUS01");
  }
  if (kind == "campaign") {
    return d88test::sjis("1 枚めで キャンペーンディスク を認識しました.\n") + cutting("MUS02");
  }
  return d88test::sjis("1 枚めで マップコレクション・キャンペーンディスク を認識しました.\n") +
         cutting("MUS03");
}

std::vector<std::string> filesOf(const std::string& kind) {
  if (kind == "program") {
    return {"DRIVER", "MUS00", "MUS01"};
  }
  return {kind == "campaign" ? "MUS02" : "MUS03"};
}

Files expectedFiles(const std::string& kind) {
  return d88test::filesNamed(kPeer / "expected", filesOf(kind));
}

std::string cannotRead() { return d88test::sjis("ファイルを読み込めません.\n"); }

// --- running -----------------------------------------------------------------

// A scratch directory: the images of a test beside `work`, where d88cut
// runs, so that `work` holds exactly what the run made.
class Scratch {
 public:
  Scratch() { fs::create_directory(work()); }
  fs::path work() const { return root_.path() / "work"; }
  std::string file(const std::string& name) const { return root_.file(name); }

  // The fixture `name` of formats/, decompressed here when it is kept
  // gzip-compressed, or one made here from program.hfe.
  std::string fixture(const std::string& name) const {
    if (name == "program.v3.hfe" || name == "blank.hfe") {
      Bytes hfe = d88test::readFile((kFormats / "program.hfe").string());
      if (name == "program.v3.hfe") {
        // Valid MFM holds no byte that version 3 takes for an opcode: the
        // cells stay the same.
        const std::string signature = "HXCHFEV3";
        std::copy(signature.begin(), signature.end(), hfe.begin());
      } else {
        // The header and the track list (blocks 0 and 1) kept, every
        // track's cells 0: no sector anywhere.
        std::fill(hfe.begin() + 1024, hfe.end(), 0);
      }
      std::string path = file(name);
      d88test::writeFile(path, hfe);
      return path;
    }
    const fs::path stored = kFormats / name;
    if (fs::exists(stored)) {
      return stored.string();
    }
    return d88test::gunzipped((kFormats / (name + ".gz")).string(), file(name));
  }

  d88test::CommandResult cut(const std::string& image) const {
    return d88test::runCommand(work().string(), {kCut, image});
  }
  d88test::CommandResult info(const std::vector<std::string>& arguments) const {
    return d88test::runCommand(root_.path().string(), d88test::argvOf(kInfo, arguments));
  }

  Files files() const { return d88test::filesIn(work()); }

  // d88info's JSON report of `image`, which it must give with success.
  json jsonReport(const std::string& image) const {
    const d88test::CommandResult result = info({"--json", image});
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out).at(0);
  }

 private:
  d88test::TempDir root_;
};

using d88test::expectFiles;

// d88cut on `image` cuts the disk of `kind` whole: its lines alone, and
// its files.
void expectWholeCut(const Scratch& scratch, const std::string& image, const std::string& kind) {
  const d88test::CommandResult result = scratch.cut(image);
  EXPECT_EQ(result.out, linesOf(kind));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(scratch.files(), expectedFiles(kind));
}

// --- each fixture alone --------------------------------------------------------

struct FixtureCase {
  const char* file;
  const char* kind;    // of the set, as d88info's JSON names it
  const char* format;  // as d88info's JSON names it
  int revolutions;     // 0: a format that tells of no reads
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

const FixtureCase kFixtures[] = {
    {"program.hfe", "program", "HFE", 1},       {"campaign.hfe", "campaign", "HFE", 1},
    {"map.hfe", "mapCollection", "HFE", 1},     {"program.gw.hfe", "program", "HFE", 1},
    {"program.2d", "program", "raw", 0},        {"campaign.2d", "campaign", "raw", 0},
    {"map.2d", "mapCollection", "raw", 0},      {"program.scp", "program", "SCP", 2},
    {"campaign.scp", "campaign", "SCP", 2},     {"map.scp", "mapCollection", "SCP", 2},
    {"program.v3.hfe", "program", "HFE v3", 1},
};

class FormatFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FormatFixture, D88cutWritesTheFilesOfItsDisk) {
  const FixtureCase& c = GetParam();
  Scratch scratch;
  expectWholeCut(scratch, scratch.fixture(c.file), c.kind);
}

TEST_P(FormatFixture, D88infoNamesTheFormatAndTheReads) {
  const FixtureCase& c = GetParam();
  Scratch scratch;
  const std::string image = scratch.fixture(c.file);
  const d88test::CommandResult result = scratch.info({"--json", image});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json report = json::parse(result.out).at(0);
  EXPECT_EQ(report.at("format"), c.format);
  EXPECT_EQ(report.at("fileSize"), fs::file_size(image));
  EXPECT_EQ(report.at("indexStop"),
            json({{"reason", "endOfFile"}, {"offset", fs::file_size(image)}}));
  ASSERT_EQ(report.at("disks").size(), 1u);
  const json& disk = report.at("disks").at(0);
  EXPECT_EQ(disk.at("format"), c.format);
  EXPECT_EQ(disk.at("takenAs"), c.kind);
  EXPECT_EQ(disk.at("media"), "2D");
  EXPECT_EQ(disk.at("tracks"), 80);
  EXPECT_EQ(disk.at("sectors"), 1280);
  EXPECT_EQ(disk.at("warnings"), json::array());
  for (const json* object : {&report, &disk}) {
    if (c.revolutions == 0) {
      EXPECT_FALSE(object->contains("revolutions"));
      EXPECT_FALSE(object->contains("rotationMs"));
      EXPECT_FALSE(object->contains("kbitPerSecond"));
      continue;
    }
    EXPECT_EQ(object->at("revolutions"), c.revolutions);
    // 300 rpm and 250 kbit/s, as measured.
    EXPECT_NEAR(object->at("rotationMs").get<double>(), 200.0, 1.0);
    EXPECT_NEAR(object->at("kbitPerSecond").get<double>(), 250.0, 2.5);
  }
  EXPECT_EQ(disk.contains("recoveredLater"), c.revolutions > 0);
  if (c.revolutions > 0) {
    EXPECT_EQ(disk.at("recoveredLater"), 0);
  }
  const std::vector<std::string> files = filesOf(c.kind);
  for (const json& file : report.at("files")) {
    const bool ofThisDisk =
        std::find(files.begin(), files.end(), file.at("name").get<std::string>()) != files.end();
    EXPECT_EQ(file.at("state"), ofThisDisk ? "complete" : "noDisk") << file.at("name");
    EXPECT_EQ(file.at("marks"), json::array()) << file.at("name");
  }
}

INSTANTIATE_TEST_SUITE_P(Peer, FormatFixture, ::testing::ValuesIn(kFixtures));

// The text report names the format of the file and of its disk, and what
// the reads of a flux or bit-cell disk measured.
TEST(FormatText, NamesTheFormatAndTheReads) {
  Scratch scratch;
  struct Case {
    const char* file;
    std::vector<std::string> lines;  // each found in the report, in this order
  };
  const Case cases[] = {
      {"program.2d",
       {": raw image, 327680 bytes, 1 disk\n  disk 1, decoded from the raw image: 348848 bytes in "
        "D88 form, 2D, "
        "not write-protected, name \"",
        "\n    tracks: 80 present, 1280 sector records\n"}},
      {"program.hfe",
       {": HFE image, 1004544 bytes, 1 disk\n  disk 1, decoded from the HFE image: ",
        "\n    read: 1 revolution of 200.",
        " kbit/s; 0 sectors recovered from a later revolution\n"
        "    tracks: 80 present"}},
      {"blank.hfe",
       {": no sector was found in this HFE image\n  HFE image, 1004544 bytes, 1 disk\n",
        "\n    tracks: 0 present, 0 sector records\n"}},
  };
  for (const Case& c : cases) {
    const d88test::CommandResult result = scratch.info({scratch.fixture(c.file)});
    EXPECT_EQ(result.status, 0) << c.file;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = result.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << c.file << ": no \"" << line << "\" in\n" << result.out;
      at = found == std::string::npos ? at : found + line.size();
    }
    EXPECT_EQ(result.out.find("warning"), std::string::npos) << result.out;
  }
}

// The measured figures as far as they tell something: 100,032 cells a
// track at 500,000 cells a second are 200.064 ms, whatever digits the
// arithmetic leaves past them.
TEST(FormatJson, MeasuredFiguresToAMicrosecondAnd10BitsASecond) {
  Scratch scratch;
  const d88test::CommandResult result = scratch.info({"--json", scratch.fixture("program.hfe")});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* member : {"\"rotationMs\": 200.064,\n", "\"kbitPerSecond\": 250.0,\n"}) {
    EXPECT_NE(result.out.find(member), std::string::npos) << member << " not in\n" << result.out;
  }
}

// --- a flux dump with bad reads ------------------------------------------------

// R9 of track 52 reads badly in the first revolution and well in the
// second: MUS00 is exact and unmarked. R10 of track 53 reads badly in
// both: MUS01 holds its bytes as decoded, and is marked.
TEST(DamagedFlux, RecoversFromTheSecondRevolutionAndMarksTheSectorNeverReadWell) {
  Scratch scratch;
  const std::string image = scratch.fixture("program-damaged.scp");
  const d88test::CommandResult result = scratch.cut(image);
  EXPECT_EQ(result.out, linesOf("program"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  Files expected = expectedFiles("program");
  Bytes& mus01 = expected["MUS01"];
  // Offsets in MUS01, the good byte and the bad one decoded in its place.
  const struct {
    size_t at;
    uint8_t good;
    uint8_t bad;
  } changes[] = {{1103, 0x62, 0x22}, {1137, 0x69, 0x59}, {1168, 0x96, 0x94}, {1198, 0xE8, 0xD8}};
  for (const auto& change : changes) {
    ASSERT_EQ(mus01.at(change.at), change.good);
    mus01[change.at] = change.bad;
  }
  expectFiles(scratch.files(), expected);

  const json report = scratch.jsonReport(image);
  const json& disk = report.at("disks").at(0);
  EXPECT_EQ(disk.at("revolutions"), 2);
  EXPECT_EQ(disk.at("recoveredLater"), 1);
  EXPECT_EQ(disk.at("idMarks"), json::array());
  const json& files = report.at("files");
  EXPECT_EQ(files.at(0).at("marks"), json::array());
  EXPECT_EQ(files.at(1).at("marks"), json::array());
  EXPECT_EQ(files.at(2).at("state"), "complete");
  EXPECT_EQ(files.at(2).at("marks"), json::parse(R"([{"track":53,"c":26,"h":1,"r":10,"n":1,
      "status":176,"deleted":false,"dataSize":256,"copies":1,"cleanCopy":null,
      "meaning":"CRC error in the data field; no good read in 2 revolutions",
      "reads":2,"goodReads":0}])"));

  const d88test::CommandResult text = scratch.info({image});
  EXPECT_EQ(text.status, 0);
  const std::string mus01Lines =
      "\n    MUS01   complete     disk 1, track 53 C26 H1 R6 to track 54 C27 H0 R3\n"
      "              marked: track 53 C26 H1 R10: CRC error in the data field; no good read in 2 "
      "revolutions\n";
  for (const std::string& line :
       {std::string(": SCP image, 12251032 bytes, 1 disk\n"),
        std::string("\n    read: 2 revolutions of 200.00 ms, "),
        std::string(" kbit/s; 1 sector recovered from a later revolution\n"), mus01Lines,
        std::string("\n  1 file carries marked sectors")}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << text.out;
  }
}

// --- a sector that no read gives, combined --------------------------------------

// R9 of track 52 (in MUS00) with two transitions moved 0.65 cell early in
// each revolution, at other places in each: every read of it fails its
// CRC, the two averaged pass. It is good, and named as combined.
TEST(NoisyFlux, ASectorCombinedFromTwoReadsIsGoodAndNamed) {
  Scratch scratch;
  Bytes scp = d88test::readFile(scratch.fixture("program.scp"));
  constexpr uint32_t kEarly = 52;  // ticks: 0.65 of a cell of 80
  for (const auto& [revolution, nth] : {std::pair<size_t, int>{0, 3}, {0, 40}, {1, 12}, {1, 60}}) {
    ASSERT_TRUE(d88test::moveTransitionInSector(scp, 52, revolution, 9, nth, kEarly));
  }
  const std::string image = scratch.file("noisy.scp");
  d88test::writeFile(image, scp);
  expectWholeCut(scratch, image, "program");

  const json report = scratch.jsonReport(image);
  const json& disk = report.at("disks").at(0);
  EXPECT_EQ(disk.at("recoveredLater"), 0);
  EXPECT_EQ(disk.at("combined"), 1);
  const json& files = report.at("files");
  EXPECT_EQ(files.at(0).at("marks"), json::array());
  EXPECT_EQ(files.at(1).at("marks"), json::parse(R"([{"track":52,"c":26,"h":0,"r":9,"n":1,
      "status":0,"deleted":false,"dataSize":256,"copies":1,"cleanCopy":1,
      "meaning":"recovered by combining 2 reads","reads":2,"goodReads":0,"combinedReads":2}])"));

  const d88test::CommandResult text = scratch.info({image});
  EXPECT_EQ(text.status, 0);
  for (const std::string& line :
       {std::string(" kbit/s; 0 sectors recovered from a later revolution, 1 by combining reads\n"),
        std::string(
            "\n    MUS00   complete     disk 1, track 52 C26 H0 R5 to track 53 C26 H1 R5\n"
            "              marked: track 52 C26 H0 R9: recovered by combining 2 reads\n")}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << text.out;
  }
}

// --- bit cells with a bad read ----------------------------------------------------

// The cells of `bytes` in MFM, after a data bit `previous`.
std::vector<bool> mfmCells(const Bytes& bytes, bool previous) {
  std::vector<bool> cells;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = ((byte >> bit) & 1) != 0;
      cells.push_back(!previous && !data);
      cells.push_back(data);
      previous = data;
    }
  }
  return cells;
}

// program.hfe with one data bit of the identification sector (track 0,
// R4) changed, and its clocks with it: its data CRC fails in the one
// revolution an HFE holds. The sector's bytes are those of program.2d.
Bytes hfeWithABadIdentificationSector() {
  Bytes hfe = d88test::readFile((kFormats / "program.hfe").string());
  const Bytes raw = d88test::readFile((kFormats / "program.2d").string());
  constexpr size_t kSectorSize = 256;
  constexpr size_t kIdSector = 3;  // R4 of track 0
  constexpr size_t kFirst = 1;     // the cells of the first byte hang on the bit before it
  constexpr size_t kLength = 32;
  constexpr size_t kChanged = 20;  // apart from the signatures, at bytes 0 and 32
  const Bytes good(raw.begin() + kIdSector * kSectorSize + kFirst,
                   raw.begin() + kIdSector * kSectorSize + kFirst + kLength);
  Bytes bad = good;
  bad[kChanged - kFirst] ^= 0x10;
  const bool previous = (raw[kIdSector * kSectorSize] & 1) != 0;
  const std::vector<bool> from = mfmCells(good, previous);
  const std::vector<bool> to = mfmCells(bad, previous);
  // Track 0's block (the track list stands at block 1), side 0: the first
  // 256 bytes of each 512-byte block, cells least significant bit first.
  const size_t start = 512 * (hfe.at(512) | (size_t{hfe.at(513)} << 8));
  const size_t length = hfe.at(514) | (size_t{hfe.at(515)} << 8);
  const auto cellAt = [&](size_t cell) -> std::pair<size_t, int> {
    const size_t byte = cell / 8;
    return {start + (byte / 256) * 512 + byte % 256, static_cast<int>(cell % 8)};
  };
  const size_t cells = length / 2 * 8;
  for (size_t at = 0; at + from.size() <= cells; ++at) {
    size_t same = 0;
    while (same < from.size()) {
      const auto [offset, bit] = cellAt(at + same);
      if ((((hfe.at(offset) >> bit) & 1) != 0) != from[same]) {
        break;
      }
      ++same;
    }
    if (same == from.size()) {
      for (size_t i = 0; i < to.size(); ++i) {
        const auto [offset, bit] = cellAt(at + i);
        hfe[offset] = static_cast<uint8_t>((hfe[offset] & ~(1u << bit)) | (to[i] ? 1u << bit : 0));
      }
      return hfe;
    }
  }
  ADD_FAILURE() << "the identification sector's cells are not on track 0";
  return hfe;
}

// A bad read of one revolution is marked so, also on the identification
// sector, which d88cut reads as it is: the disk is still the program disk.
TEST(DamagedBitCells, TheIdentificationSectorIsMarkedWithItsOneRead) {
  Scratch scratch;
  const std::string image = scratch.file("damaged.hfe");
  d88test::writeFile(image, hfeWithABadIdentificationSector());
  expectWholeCut(scratch, image, "program");

  const d88test::CommandResult info = scratch.info({"--json", image});
  ASSERT_EQ(info.status, 0) << info.err;
  const json disk = json::parse(info.out).at(0).at("disks").at(0);
  EXPECT_EQ(disk.at("recoveredLater"), 0);
  EXPECT_EQ(disk.at("idMarks"), json::parse(R"([{"track":0,"c":0,"h":0,"r":4,"n":1,
      "status":176,"deleted":false,"dataSize":256,"copies":1,"cleanCopy":null,
      "meaning":"CRC error in the data field; no good read in 1 revolution",
      "reads":1,"goodReads":0}])"));
  const d88test::CommandResult text = scratch.info({image});
  const std::string line =
      "\n    identification sector marked: CRC error in the data field; no good read in 1 "
      "revolution\n";
  EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
}

// --- an ImageDisk file ------------------------------------------------------------

// The program disk of program.2d as an ImageDisk file, each sector a
// record of type 1 (its data) but those `types` names by track and R.
Bytes imdOfProgramDisk(const std::map<std::pair<int, int>, uint8_t>& types,
                       const std::set<int>& leftOut = {}) {
  const Bytes raw = d88test::readFile((kFormats / "program.2d").string());
  constexpr uint8_t kMfm250 = 5;
  constexpr uint8_t kSizeCode = 1;
  constexpr int kSectors = 16;
  constexpr size_t kSectorSize = 256;
  Bytes out(d88test::kImdHeader.begin(), d88test::kImdHeader.end());
  for (int track = 0; track < 80; ++track) {
    if (leftOut.count(track) != 0) {
      continue;
    }
    for (const int value : {int{kMfm250}, track / 2, track % 2, kSectors, int{kSizeCode}}) {
      out.push_back(static_cast<uint8_t>(value));
    }
    for (int r = 1; r <= kSectors; ++r) {
      out.push_back(static_cast<uint8_t>(r));
    }
    for (int r = 1; r <= kSectors; ++r) {
      const auto type = types.find({track, r});
      out.push_back(type == types.end() ? 1 : type->second);
      const auto at =
          raw.begin() + static_cast<ptrdiff_t>((track * kSectors + r - 1) * kSectorSize);
      out.insert(out.end(), at, at + static_cast<ptrdiff_t>(kSectorSize));
    }
  }
  return out;
}

// Its data-error and deleted types are marks as a D88's status and flag
// are, with no reads to tell: the file holds one read of each sector.
TEST(ImageDisk, CutsItsDiskAndMarksItsBadSectors) {
  Scratch scratch;
  const std::string image = scratch.file("program.imd");
  constexpr uint8_t kDeleted = 3;
  constexpr uint8_t kDataError = 5;
  d88test::writeFile(image, imdOfProgramDisk({{{52, 2}, kDeleted}, {{53, 10}, kDataError}}));
  expectWholeCut(scratch, image, "program");

  const json report = scratch.jsonReport(image);
  EXPECT_EQ(report.at("format"), "ImageDisk");
  const json& disk = report.at("disks").at(0);
  EXPECT_EQ(disk.at("format"), "ImageDisk");
  for (const char* key : {"revolutions", "rotationMs", "kbitPerSecond", "recoveredLater"}) {
    EXPECT_FALSE(report.contains(key)) << key;
    EXPECT_FALSE(disk.contains(key)) << key;
  }
  const json& files = report.at("files");
  EXPECT_EQ(files.at(0).at("marks"), json::parse(R"([{"track":52,"c":26,"h":0,"r":2,"n":1,
      "status":0,"deleted":true,"dataSize":256,"copies":1,"cleanCopy":1,
      "meaning":"deleted-data flag set"}])"));
  EXPECT_EQ(files.at(2).at("marks"), json::parse(R"([{"track":53,"c":26,"h":1,"r":10,"n":1,
      "status":176,"deleted":false,"dataSize":256,"copies":1,"cleanCopy":null,
      "meaning":"CRC error in the data field"}])"));
}

// --- files of another format cut short -------------------------------------------

// The byte after the last one of each track of an SCP of 16-bit flux, by
// track (0 where the table names none).
std::vector<size_t> scpTrackEnds(const Bytes& scp) {
  const size_t revolutions = scp.at(5);
  std::vector<size_t> ends;
  for (size_t track = 0; track <= scp.at(7); ++track) {
    const size_t at = d88test::le32(scp, 0x10 + 4 * track);
    size_t end = at == 0 ? 0 : at + 4 + 12 * revolutions;
    for (size_t revolution = 0; at != 0 && revolution < revolutions; ++revolution) {
      const size_t entry = at + 4 + 12 * revolution;
      end = std::max<size_t>(
          end, at + d88test::le32(scp, entry + 8) + 2 * size_t{d88test::le32(scp, entry + 4)});
    }
    ends.push_back(end);
  }
  return ends;
}

// Disk `index` of a D88 file, with the track entries of `missing` zeroed:
// the D88 of a damaged file's whole tracks.
Bytes d88DiskWithout(const Bytes& file, size_t index, const std::vector<size_t>& missing) {
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at += d88test::le32(file, at + 0x1C);
  }
  Bytes disk(file.begin() + static_cast<ptrdiff_t>(at),
             file.begin() + static_cast<ptrdiff_t>(at + d88test::le32(file, at + 0x1C)));
  for (const size_t track : missing) {
    std::fill_n(disk.begin() + static_cast<ptrdiff_t>(0x20 + 4 * track), 4, 0);
  }
  return disk;
}

// An SCP cut short gives the tracks the file holds whole: d88cut cuts from
// them exactly as from a D88 of those tracks, and d88info names the rest
// missing, where the file ends.
TEST(BrokenFormat, CutShortGivesItsWholeTracks) {
  Scratch scratch;
  const Bytes scp = d88test::readFile(scratch.fixture("program.scp"));
  const std::vector<size_t> ends = scpTrackEnds(scp);
  ASSERT_EQ(ends.size(), 80u);
  ASSERT_LE(ends.back(), scp.size());
  const Bytes set = d88test::readFile((kPeer / "set.d88").string());
  // Inside the flux of the last track, in its first revolution and in its
  // second; halfway; and one byte short of the last track's end.
  for (const size_t length :
       {scp.size() - 100000, scp.size() - 1000, scp.size() / 2, ends.back() - 1}) {
    SCOPED_TRACE(length);
    std::vector<size_t> missing;
    for (size_t track = 0; track < ends.size(); ++track) {
      if (ends[track] > length) {
        missing.push_back(track);
      }
    }
    ASSERT_FALSE(missing.empty());
    const std::string image = scratch.file("cut.scp");
    d88test::writeFile(image, Bytes(scp.begin(), scp.begin() + static_cast<ptrdiff_t>(length)));
    const d88test::CommandResult cut = scratch.cut(image);
    const Files cutFiles = scratch.files();
    for (const auto& [name, bytes] : cutFiles) {
      fs::remove(scratch.work() / name);
    }
    const std::string whole = scratch.file("whole.d88");
    d88test::writeFile(whole, d88DiskWithout(set, 0, missing));
    const d88test::CommandResult fromD88 = scratch.cut(whole);
    EXPECT_EQ(cut.out, fromD88.out);
    EXPECT_EQ(cut.err, fromD88.err);
    EXPECT_EQ(cut.status, fromD88.status);
    EXPECT_TRUE(cutFiles == scratch.files());
    EXPECT_EQ(cut.out.substr(0, linesOf("program").find('\n') + 1),
              linesOf("program").substr(0, linesOf("program").find('\n') + 1));
    for (const auto& [name, bytes] : scratch.files()) {
      fs::remove(scratch.work() / name);
    }

    const std::string range = missing.size() == 1 ? "track " + std::to_string(missing[0])
                                                  : "tracks " + std::to_string(missing.front()) +
                                                        "\u2013" + std::to_string(missing.back());
    const d88test::CommandResult text = scratch.info({image});
    EXPECT_EQ(text.status, 0) << text.err;
    std::string head = image;
    head.append(": the SCP image is cut short: d88cut reads its whole tracks alone\n  SCP image, ")
        .append(std::to_string(length))
        .append(" bytes, 1 disk\n  ")
        .append(range)
        .append(" missing: the file ends at byte ")
        .append(std::to_string(length))
        .append("\n");
    EXPECT_EQ(text.out.substr(0, head.size()), head);
    const d88test::CommandResult info = scratch.info({"--json", image});
    ASSERT_EQ(info.status, 0) << info.err;
    const json report = json::parse(info.out).at(0);
    json expected = json::array();
    for (const size_t track : missing) {
      expected.push_back({{"track", track},
                          {"cylinder", track / 2},
                          {"head", track % 2},
                          {"reason", "cutShort"},
                          {"offset", length}});
    }
    EXPECT_EQ(report.at("missingTracks"), expected);
    EXPECT_TRUE(report.at("unreadFrom").is_null());
    EXPECT_EQ(report.at("disks").at(0).at("tracks"), static_cast<int>(80 - missing.size()));
  }
  // A whole file names no track missing.
  const d88test::CommandResult info = scratch.info({"--json", scratch.fixture("program.scp")});
  const json report = json::parse(info.out).at(0);
  EXPECT_EQ(report.at("missingTracks"), json::array());
  EXPECT_TRUE(report.at("unreadFrom").is_null());
}

// Where a decoder lost the track of a run's first sector, d88info says so
// beside the sector: the program disk's DRIVER runs from track 51.
TEST(BrokenFormat, FilesSayWhyTheirSectorIsMissing) {
  Scratch scratch;
  const Bytes scp = d88test::readFile(scratch.fixture("program.scp"));
  const size_t scpEnd = scpTrackEnds(scp).at(51);  // tracks 52 to 79 lost
  const Bytes imd = imdOfProgramDisk({});
  // Each track's record: mode, cylinder, head, count and size code, the
  // sector map and each sector's type and data.
  constexpr size_t kImdTrackSize = 5 + 16 + 16 * (1 + 256);
  const size_t track30 = d88test::kImdHeader.size() + 30 * kImdTrackSize;
  const std::string driver =
      "    DRIVER  not written  disk 1: the run's first sector, track 51 "
      "C25 H1 R16, is missing";
  struct Case {
    const char* what;
    const char* name;
    Bytes image;
    std::string line;  // DRIVER's
    json because;      // its failedBecause
  };
  const std::string lost = "track 52 is lost: the file ends at byte " + std::to_string(scpEnd);
  const std::string after = "the file ends at byte " + std::to_string(track30 + 100) +
                            ", and track 51 may have been after it";
  const std::string unread = "the records from byte " + std::to_string(track30) +
                             " on are not read, and track 51 may be among them";
  Bytes brokenImd = imd;
  brokenImd.at(track30) = 0xFF;  // no mode
  const std::string none = "the ImageDisk image gives no sector of track 51";
  const Case cases[] = {
      {"an SCP cut short",
       "cut.scp",
       Bytes(scp.begin(), scp.begin() + static_cast<ptrdiff_t>(scpEnd)),
       "    DRIVER  short        disk 1, 256 of 1280 bytes read: track 52 C26 H0 R1 is missing: " +
           lost + " (d88cut writes the file with what it read, zeros after, and warns)",
       {{"cause", "trackLost"}, {"track", 52}, {"offset", scpEnd}, {"text", lost}}},
      {"an ImageDisk cut inside track 30's record",
       "cut.imd",
       Bytes(imd.begin(), imd.begin() + static_cast<ptrdiff_t>(track30 + 100)),
       driver + ": " + after,
       {{"cause", "recordsUnread"}, {"track", 51}, {"offset", track30 + 100}, {"text", after}}},
      {"an ImageDisk whose track 30 does not hold",
       "broken.imd",
       brokenImd,
       driver + ": " + unread,
       {{"cause", "recordsUnread"}, {"track", 51}, {"offset", track30}, {"text", unread}}},
      {"an ImageDisk without track 51",
       "lacking.imd",
       imdOfProgramDisk({}, {51}),
       driver + ": " + none,
       {{"cause", "noEntry"}, {"track", 51}, {"offset", nullptr}, {"text", none}}},
      // On a track the decoder gave, the sector is simply not there.
      {"an ImageDisk whose track 51 lacks the sector", "unavailable.imd",
       imdOfProgramDisk({{{51, 16}, 0}}), driver, nullptr},
  };
  for (const Case& c : cases) {
    const std::string image = scratch.file(c.name);
    d88test::writeFile(image, c.image);
    const d88test::CommandResult text = scratch.info({image});
    EXPECT_EQ(text.status, 0) << c.what << text.err;
    EXPECT_NE(text.out.find("  files:\n" + c.line + "\n"), std::string::npos) << c.what << "\n"
                                                                              << text.out;
    const json report = scratch.jsonReport(image);
    EXPECT_EQ(report.at("files").at(0).at("failedBecause"), c.because) << c.what;
  }
}

// With no whole track, or its header cut, an SCP cut short gives nothing
// to read: d88cut says it cannot read it, as before.
TEST(BrokenFormat, CutShortWithNoWholeTrackCannotBeRead) {
  Scratch scratch;
  const Bytes scp = d88test::readFile(scratch.fixture("program.scp"));
  // Between the header and the first track's flux; at the header's end;
  // inside the header; right after the signature.
  for (const size_t length : {size_t{1000}, size_t{688}, size_t{300}, size_t{3}}) {
    const std::string image = scratch.file("cut.scp");
    d88test::writeFile(image, Bytes(scp.begin(), scp.begin() + static_cast<ptrdiff_t>(length)));
    const d88test::CommandResult cut = scratch.cut(image);
    EXPECT_EQ(cut.out, "") << length;
    EXPECT_EQ(cut.err, cannotRead()) << length;
    EXPECT_EQ(cut.status, 1) << length;
    EXPECT_TRUE(scratch.files().empty()) << length;

    const std::string expectedError =
        "broken SCP image: its structure does not hold (a count out of range, an offset past the "
        "end of the file, or the file cut short)";
    const d88test::CommandResult text = scratch.info({image});
    EXPECT_EQ(text.out, "") << length;
    std::string expectedLine = "d88info: ";
    expectedLine.append(image).append(": ").append(expectedError).append("\n");
    EXPECT_EQ(text.err, expectedLine) << length;
    EXPECT_EQ(text.status, 1) << length;
    const d88test::CommandResult info = scratch.info({"--json", image});
    EXPECT_EQ(info.status, 1) << length;
    const json report = json::parse(info.out).at(0);
    EXPECT_EQ(report.at("format"), "SCP");
    EXPECT_EQ(report.at("error"), expectedError);
    EXPECT_TRUE(report.at("fileSize").is_null());
    EXPECT_EQ(report.at("disks"), json::array());
    EXPECT_EQ(report.at("files"), json::array());
  }
}

// An ImageDisk whose third record does not hold: its first two tracks
// are read, and d88info names the third missing and where its records
// stop being read.
TEST(BrokenFormat, ImageDiskNamesWhereItsRecordsStopBeingRead) {
  Scratch scratch;
  std::vector<size_t> ends;
  Bytes imd = d88test::imdFile(
      {{3, 0, 0, 1, {{1, 1}}}, {3, 0, 1, 1, {{1, 1}}}, {3, 1, 0, 1, {{1, 1}}}}, &ends);
  imd[ends[2] + 4] = 9;  // the size code of the third record
  const std::string image = scratch.file("disk.imd");
  d88test::writeFile(image, imd);
  const std::string at = std::to_string(ends[2]);
  const d88test::CommandResult text = scratch.info({image});
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string head = image +
                           std::string(
                               ": the ImageDisk image is partly broken: d88cut reads its "
                               "whole tracks alone\n  ImageDisk image, ") +
                           std::to_string(imd.size()) +
                           " bytes, 1 disk\n  track 2 missing: its data does not hold (byte " + at +
                           ")\n  the records from byte " + at +
                           " on are not read: the one there does not hold\n";
  EXPECT_EQ(text.out.substr(0, head.size()), head);
  const json report = scratch.jsonReport(image);
  EXPECT_EQ(
      report.at("missingTracks"),
      json::parse(R"([{"track":2,"cylinder":1,"head":0,"reason":"broken","offset":)" + at + "}]"));
  EXPECT_EQ(report.at("unreadFrom"), json::parse(R"({"reason":"broken","offset":)" + at + "}"));
  EXPECT_EQ(report.at("disks").at(0).at("tracks"), 2);
}

// Files whose signature names a format, broken in its first track or cut
// inside it: each is taken for its format, never for a D88 that d88cut
// passes over in silence.
TEST(BrokenFormat, KnownSignatureIsNeverASilentD88) {
  Scratch scratch;
  Bytes v3 = d88test::readFile(scratch.fixture("program.v3.hfe"));
  const size_t firstTrack = size_t{d88test::le32(v3, 512) & 0xFFFF} * 512;
  Bytes zeroLength = v3;
  zeroLength[512 + 2] = 0;
  zeroLength[512 + 3] = 0;
  const std::string imd = "IMD 1.18: 03/01/2027 04:00:00\r\n\x1A";
  Bytes badSizeCode(imd.begin(), imd.end());
  badSizeCode.insert(badSizeCode.end(), {3, 0, 0, 1, 9, 1, 1});
  badSizeCode.resize(badSizeCode.size() + 256, 0xE5);
  const Bytes tenBytes = {'I', 'M', 'D', ' ', 0x1A, 3, 0, 0, 16, 1};
  const Bytes scp = d88test::readFile(scratch.fixture("program.scp"));
  struct Case {
    const char* what;
    Bytes bytes;
    const char* format;
  };
  const Case cases[] = {
      {"an ImageDisk with a bad size code", badSizeCode, "ImageDisk"},
      {"a 10-byte ImageDisk", tenBytes, "ImageDisk"},
      {"an HFE v3 cut inside cylinder 0",
       Bytes(v3.begin(), v3.begin() + static_cast<ptrdiff_t>(firstTrack + 700)), "HFE v3"},
      {"an HFE v3 with a zero first-track length", zeroLength, "HFE v3"},
      {"an SCP cut inside its header", Bytes(scp.begin(), scp.begin() + 100), "SCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = scratch.file("broken");
    d88test::writeFile(image, c.bytes);
    const d88test::CommandResult info = scratch.info({"--json", image});
    const json reports = json::parse(info.out);
    ASSERT_EQ(reports.size(), 1u) << info.out << info.err;
    const json& report = reports.at(0);
    EXPECT_EQ(report.at("format"), c.format);
    const d88test::CommandResult cut = scratch.cut(image);
    if (report.contains("error")) {
      EXPECT_EQ(info.status, 1);
      EXPECT_EQ(cut.out, "");
      EXPECT_EQ(cut.err, cannotRead());
      EXPECT_EQ(cut.status, 1);
    } else {
      // Track 0, the identification sector's, is missing: d88cut finds no
      // disk of the set, as in a D88 of the other tracks, and d88info says
      // which track the file lacks.
      EXPECT_EQ(report.at("missingTracks").at(0).at("track"), 0);
      EXPECT_EQ(report.at("missingTracks").at(0).at("reason"), "broken");
      EXPECT_EQ(cut.out, "");
      EXPECT_EQ(cut.status, 0);
    }
    EXPECT_TRUE(scratch.files().empty());
  }
}

// --- formats only named ----------------------------------------------------------

// A file of each format only named, as its writers begin it: d88info names
// the format and says to convert it, d88cut says it cannot read it, and
// nothing is written.
TEST(NamedFormat, IsNamedAndNeverReadAsAD88) {
  struct Case {
    std::string head;
    size_t size;
    const char* format;
  };
  const Case cases[] = {
      {"EXTENDED CPC DSK File\r\nDisk-Info\r\n", 5000, "Extended CPC DSK"},
      {"MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 5000, "CPC DSK"},
      {std::string("TD\x00\x00\x15\x00\x01\x00\x00\x02", 10), 5000, "Teledisk"},
      {std::string("WOZ2\xFF\x0A\x0D\x0A", 8), 5000, "WOZ"},
      {std::string("A2R3\xFF\x0A\x0D\x0A", 8), 5000, "A2R"},
      {"CAPS", 5000, "IPF"},
      {"86BF", 5000, "86F"},
      {"MAMEFLOP", 5000, "MFI"},
      {std::string("T98FDDIMAGE.R0\0", 15), 5000, "NFD"},
      {"", 1261568, "HDM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Scratch scratch;
    Bytes bytes = d88test::pattern(7, c.size);
    std::copy(c.head.begin(), c.head.end(), bytes.begin());
    const std::string image = scratch.file("image");
    d88test::writeFile(image, bytes);
    const std::string error = std::string(c.format) +
                              " image: not a format these tools read; convert it to D88, SCP, "
                              "HFE or ImageDisk";
    const d88test::CommandResult text = scratch.info({image});
    EXPECT_EQ(text.out, "");
    std::string line = "d88info: ";
    line.append(image).append(": ").append(error).append("\n");
    EXPECT_EQ(text.err, line);
    EXPECT_EQ(text.status, 1);
    const d88test::CommandResult info = scratch.info({"--json", image});
    EXPECT_EQ(info.status, 1);
    const json report = json::parse(info.out).at(0);
    EXPECT_EQ(report.at("format"), c.format);
    EXPECT_EQ(report.at("error"), error);
    EXPECT_EQ(report.at("disks"), json::array());
    EXPECT_FALSE(report.contains("missingTracks"));
    const d88test::CommandResult cut = scratch.cut(image);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, cannotRead());
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(scratch.files().empty());
  }
}

// --formats lists each kind once, under what the tools do with it.
TEST(NamedFormat, FormatsListsWhatIsReadAndWhatIsOnlyNamed) {
  Scratch scratch;
  const d88test::CommandResult listed = scratch.info({"--formats"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
  const std::string& out = listed.out;
  const size_t named = out.find(
      "Named only (not a format these tools read; convert it to D88, "
      "SCP, HFE or ImageDisk):\n");
  const size_t archives = out.find("Archives");
  ASSERT_EQ(out.rfind("Read (cut, reported and joined):\n", 0), 0u);
  ASSERT_NE(named, std::string::npos);
  ASSERT_NE(archives, std::string::npos);
  for (const char* read : {"D88 ", "SCP ", "HFE ", "HFE v3 ", "ImageDisk ", "raw "}) {
    const size_t at = out.find(std::string("\n  ") + read);
    EXPECT_LT(at, named) << read;
  }
  for (const char* only : {"Extended CPC DSK ", "CPC DSK ", "Teledisk ", "DMK ", "WOZ ", "A2R ",
                           "IPF ", "86F ", "MFI ", "FDI ", "HDM ", "NFD ", "DIM "}) {
    const size_t at = out.find(std::string("\n  ") + only);
    EXPECT_GT(at, named) << only;
    EXPECT_LT(at, archives) << only;
  }
  // With an image, the word is no option d88info knows.
  const d88test::CommandResult mixed = scratch.info({"--formats", "a.d88"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_EQ(mixed.err.rfind("d88info: unknown option --formats\n", 0), 0u);
}

// --- archives ------------------------------------------------------------------

// A ZIP archive holding `content` stored (not compressed) as `name`.
Bytes zipOf(const std::string& name, const Bytes& content) {
  return d88test::storedZip({{name, 0, {}, content}});
}

struct ArchiveCase {
  const char* file;
  const char* kind;
  const char* article;  // of the kind's name in the verdict
  // The first bytes of an archive of each kind but ZIP and gzip, which
  // are made whole; set.d88 follows them, as if stored.
  std::string head;
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.file; }

class Archive : public ::testing::TestWithParam<ArchiveCase> {};

// The set packed in a ZIP or gzip is read from the image inside, by every
// build; an archive of another kind that holds no archive's structure
// behind its signature is damaged where libarchive reads that kind, and
// named, as it always was, where no library does.
TEST_P(Archive, IsReadOrNamed) {
  const ArchiveCase& c = GetParam();
  Scratch scratch;
  const std::string set = (kPeer / "set.d88").string();
  const std::string image = scratch.file(c.file);
  const bool unpackedByAll = c.head.empty();
  if (std::string(c.kind) == "ZIP") {
    d88test::writeFile(image, zipOf("set.d88", d88test::readFile(set)));
  } else if (!c.head.empty()) {
    Bytes bytes(c.head.begin(), c.head.end());
    const Bytes d88 = d88test::readFile(set);
    bytes.insert(bytes.end(), d88.begin(), d88.end());
    d88test::writeFile(image, bytes);
  } else {
    ASSERT_NO_FATAL_FAILURE(
        d88test::runTool(scratch.work().string(), {"gzip", "-c9n", set}, image));
  }
  const auto size = static_cast<int64_t>(fs::file_size(image));
  const d88test::CommandResult cut = scratch.cut(image);
  const d88test::CommandResult text = scratch.info({image});
  if (unpackedByAll) {
    const Bytes expected = d88test::readFile((kPeer / "set.stdout").string());
    EXPECT_EQ(cut.out, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(cut.err, "");
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(scratch.files().size(), 5U);
    EXPECT_EQ(text.out.rfind(image + ": set.d88: ", 0), 0U) << text.out;
    EXPECT_EQ(text.status, 0);
    return;
  }
  if (kArchivesAll) {
    // libarchive finds no entry behind a 7z's signature, and the structure
    // of the others broken.
    EXPECT_EQ(text.err, "d88info: " + image + ": " +
                            (std::string(c.kind) == "7z"
                                 ? "holds no file"
                                 : "damaged: its structure or packed data do not hold") +
                            "\n");
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, d88test::sjis("ファイルを読み込めません.\n"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(scratch.files().empty());
    return;
  }
  EXPECT_EQ(text.out, image + ": this is " + c.article + " " + c.kind +
                          " archive: unpack it and give the images inside\n  " +
                          std::to_string(size) + " bytes\n");
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);
  const d88test::CommandResult info = scratch.info({"--json", image});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(json::parse(info.out),
            json::parse(R"([{"path":")" + image + R"(","format":")" + c.kind + R"(","archive":")" +
                        c.kind + R"(","fileSize":)" + std::to_string(size) +
                        R"(,"disks":[],"files":[]}])"));
  // d88cut reads it as a D88, as it always has, which holds no disk of the
  // set.
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(scratch.files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Set, Archive,
    ::testing::Values(ArchiveCase{"set.zip", "ZIP", "a", ""},
                      ArchiveCase{"set.d88.gz", "gzip", "a", ""},
                      ArchiveCase{"set.7z", "7z", "a",
                                  std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8)},
                      ArchiveCase{"set.rar", "RAR", "a", std::string("Rar!\x1A\x07\x00", 7)},
                      // A level-0 header: its size, checksum and method.
                      ArchiveCase{"set.lzh", "LZH", "an", std::string("\x22\x00-lh0-", 7)}));

}  // namespace
