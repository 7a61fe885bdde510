// End-to-end tests of the dump formats: the built d88cut, d88info and
// d88join on the program disk as KryoFlux stream files (a folder of them,
// or the files given together) and the map disk as an HxC MFM file, both
// written by independent software; on a dump made here from the program
// disk's sectors with a bad first read; and on a dump cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dir_files.h"
#include "support/dump_writers.h"
#include "support/expect_files.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#include "support/run_command.h"
#include "support/scratch_run.h"
#include "support/sjis.h"
#include "support/system_tools.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Files;
using json = nlohmann::json;

const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);
const std::string kInfo = d88test::binaryUnderTest("D88INFO_TEST_BINARY", D88INFO_BINARY);
const std::string kJoin = d88test::binaryUnderTest("D88JOIN_TEST_BINARY", D88JOIN_BINARY);
const fs::path kPeer = D88CUT_PEER_FIXTURES;
const fs::path kFormats = kPeer / "formats";

std::string cutting(const std::string& name) { return "cutting ... " + name + "\n"; }

const std::string kProgramLines = d88test::sjis("1 枚めで プログラムディスク を認識しました.\n") +
                                  cutting("DRIVER") + cutting("MUS00") + cutting("MUS01");

Files expected(const std::vector<std::string>& names) {
  return d88test::filesNamed(kPeer / "expected", names);
}

// A scratch directory: the images beside `work`, where the commands run,
// so that `work` holds exactly what a run made.
class Scratch {
 public:
  Scratch() { fs::create_directory(work()); }
  fs::path work() const { return root_.path() / "work"; }
  fs::path path(const std::string& name) const { return root_.path() / name; }

  // The fixture dump unpacked into the folder `name`.
  fs::path programDump(const std::string& name = "program-kf") const {
    fs::path folder = path(name);
    fs::create_directory(folder);
    d88test::runTool(folder.string(), {"unzip", "-q", (kFormats / "program-kf.zip").string()});
    return folder;
  }
  fs::path mapMfm() const {
    return d88test::gunzipped((kFormats / "map.mfm.gz").string(), path("map.mfm").string());
  }

  d88test::CommandResult run(const std::string& program,
                             const std::vector<std::string>& arguments) const {
    return d88test::runCommand(work().string(), d88test::argvOf(program, arguments));
  }

  Files files() const { return d88test::filesIn(work()); }

 private:
  d88test::TempDir root_;
};

std::vector<std::string> trackFiles(const fs::path& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(folder)) {
    paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// d88cut given `dump` cuts the program disk whole: its lines alone, and
// its files.
void expectProgramCut(const Scratch& scratch, const fs::path& dump) {
  const d88test::CommandResult result = scratch.run(kCut, {dump.string()});
  EXPECT_EQ(result.out, kProgramLines);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  d88test::expectFiles(scratch.files(), expected({"DRIVER", "MUS00", "MUS01"}));
}

TEST(KryoFluxDump, D88cutCutsTheProgramDiskFromItsFolder) {
  Scratch scratch;
  expectProgramCut(scratch, scratch.programDump());
}

TEST(KryoFluxDump, ThePatternThatNamesItsFilesIsTheDump) {
  // As d88info names a dump's files given together, and as its hint pastes
  // it quoted: no shell expands it.
  Scratch scratch;
  expectProgramCut(scratch, scratch.programDump() / "program*.raw");
}

TEST(HxcMfmFile, D88cutCutsTheMapDisk) {
  Scratch scratch;
  const d88test::CommandResult result = scratch.run(kCut, {scratch.mapMfm().string()});
  EXPECT_EQ(result.out,
            d88test::sjis("1 枚めで マップコレクション・キャンペーンディスク を認識しました.\n") +
                cutting("MUS03"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  d88test::expectFiles(scratch.files(), expected({"MUS03"}));
}

TEST(KryoFluxDump, D88infoNamesTheFormatsAndTheReads) {
  Scratch scratch;
  const fs::path folder = scratch.programDump();
  const fs::path mfm = scratch.mapMfm();
  const d88test::CommandResult result =
      scratch.run(kInfo, {"--json", folder.string(), mfm.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json reports = json::parse(result.out);
  ASSERT_EQ(reports.size(), 2u);
  struct Case {
    const char* format;
    int64_t size;
    int revolutions;
    const char* takenAs;
  };
  const Case cases[] = {{"KryoFlux", 6138624, 2, "program"},
                        {"HxC MFM", 1024724, 1, "mapCollection"}};
  for (size_t i = 0; i < 2; ++i) {
    const json& report = reports.at(i);
    const Case& c = cases[i];
    EXPECT_EQ(report.at("format"), c.format);
    EXPECT_EQ(report.at("fileSize"), c.size);
    ASSERT_EQ(report.at("disks").size(), 1u);
    const json& disk = report.at("disks").at(0);
    EXPECT_EQ(disk.at("format"), c.format);
    EXPECT_EQ(disk.at("takenAs"), c.takenAs);
    EXPECT_EQ(disk.at("tracks"), 80);
    EXPECT_EQ(disk.at("sectors"), 1280);
    EXPECT_EQ(disk.at("warnings"), json::array());
    EXPECT_EQ(disk.at("revolutions"), c.revolutions);
    EXPECT_NEAR(disk.at("rotationMs").get<double>(), 200.0, 0.01);
    EXPECT_NEAR(disk.at("kbitPerSecond").get<double>(), 250.0, 0.5);
    EXPECT_EQ(disk.at("recoveredLater"), 0);
  }
}

TEST(KryoFluxDump, TheTrackFilesGivenTogetherAreOneImage) {
  Scratch scratch;
  const fs::path folder = scratch.programDump();
  std::vector<std::string> arguments = trackFiles(folder);
  ASSERT_EQ(arguments.size(), 80u);
  const d88test::CommandResult info = scratch.run(kInfo, arguments);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "");
  const std::string first =
      (folder / "program*.raw").string() + ": KryoFlux image, 6138624 bytes, 1 disk\n";
  EXPECT_EQ(info.out.substr(0, first.size()), first);

  arguments.insert(arguments.begin(), "joined.d88");
  arguments.push_back(scratch.mapMfm().string());
  const d88test::CommandResult join = scratch.run(kJoin, arguments);
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(join.err, "");
  EXPECT_EQ(join.out, "disk 1: " + (folder / "program*.raw").string() +
                          ", disk 1 of 1 (KryoFlux): 1280 records, 0 with a non-zero status, 0 "
                          "deleted, 0 recovered from a later revolution\n"
                          "disk 2: " +
                          scratch.path("map.mfm").string() +
                          ", disk 1 of 1 (HxC MFM): 1280 records, 0 with a non-zero status, 0 "
                          "deleted\n");
  const Bytes joined = d88test::readFile((scratch.work() / "joined.d88").string());
  fs::remove(scratch.work() / "joined.d88");
  d88test::writeFile(scratch.path("joined.d88").string(), joined);
  const d88test::CommandResult cut = scratch.run(kCut, {scratch.path("joined.d88").string()});
  EXPECT_EQ(cut.status, 0) << cut.err;
  d88test::expectFiles(scratch.files(), expected({"DRIVER", "MUS00", "MUS01", "MUS03"}));
}

// The program disk's sectors as a dump of two revolutions a track, made
// by the tests' encoder; sector R9 of track 52 bad in the first.
fs::path madeDump(const Scratch& scratch) {
  const Bytes raw = d88test::readFile((kFormats / "program.2d").string());
  fs::path folder = scratch.path("made");
  fs::create_directory(folder);
  for (int track = 0; track < 80; ++track) {
    std::vector<d88test::MfmSector> sectors;
    for (int r = 1; r <= 16; ++r) {
      d88test::MfmSector sector;
      sector.c = static_cast<uint8_t>(track / 2);
      sector.h = static_cast<uint8_t>(track % 2);
      sector.r = static_cast<uint8_t>(r);
      const auto at = raw.begin() + static_cast<std::ptrdiff_t>(16 * track + r - 1) * 256;
      sector.data.assign(at, at + 256);
      sectors.push_back(sector);
    }
    d88test::MfmTrack good;
    good.sectors = sectors;
    good.totalBytes = 6250;
    d88test::MfmTrack first = good;
    first.sectors[8].badDataCrc = track == 52;
    const Bytes stream = d88test::buildStream(
        {d88test::streamFluxOf(d88test::encodeTrack(first)),
         d88test::streamFluxOf(d88test::encodeTrack(good), d88test::kKryoFluxDefaultSampleHz, 2)});
    char name[32];
    std::snprintf(name, sizeof name, "made%02d.%d.raw", track / 2, track % 2);
    d88test::writeFile((folder / name).string(), stream);
  }
  return folder;
}

TEST(KryoFluxDump, ASectorBadInTheFirstRevolutionIsTakenFromTheSecond) {
  Scratch scratch;
  const fs::path folder = madeDump(scratch);
  const d88test::CommandResult cut = scratch.run(kCut, {folder.string()});
  EXPECT_EQ(cut.out, kProgramLines);
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  d88test::expectFiles(scratch.files(), expected({"DRIVER", "MUS00", "MUS01"}));
  const d88test::CommandResult info = scratch.run(kInfo, {"--json", folder.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  const json disk = json::parse(info.out).at(0).at("disks").at(0);
  EXPECT_EQ(disk.at("recoveredLater"), 1);
  EXPECT_EQ(disk.at("revolutions"), 2);
}

// One track file cut short: the other tracks are whole, d88cut cuts the
// files they hold (DRIVER, whose second sector is on the lost track, is
// written with what was read and zeros after, with its warning), and
// d88info names the lost track and where its file ends.
TEST(KryoFluxDump, AFileCutShortLosesItsTrackAlone) {
  const Bytes driver = d88test::readFile((kPeer / "expected" / "DRIVER").string());
  Files files = expected({"MUS01"});
  files["DRIVER"] = Bytes(driver.begin(), driver.begin() + 256);
  files["DRIVER"].resize(driver.size(), 0);
  // Half the file, and none of it (an empty file).
  for (const size_t keep : {size_t{2}, size_t{0}}) {
    SCOPED_TRACE(keep);
    Scratch scratch;
    const fs::path folder = scratch.programDump();
    const fs::path file = folder / "program26.0.raw";
    Bytes bytes = d88test::readFile(file.string());
    bytes.resize(keep == 0 ? 0 : bytes.size() / keep - 1);
    d88test::writeFile(file.string(), bytes);
    const d88test::CommandResult cut = scratch.run(kCut, {folder.string()});
    EXPECT_EQ(cut.out, d88test::sjis("1 枚めで プログラムディスク を認識しました.\n") +
                           cutting("DRIVER") + cutting("MUS01"));
    EXPECT_EQ(cut.err, d88test::sjis("DRIVER を最後まで読めませんでした.\n"));
    EXPECT_EQ(cut.status, 0);
    d88test::expectFiles(scratch.files(), files);
    if (keep == 0) {
      continue;  // what d88info names is checked on the half file alone
    }
    const d88test::CommandResult info = scratch.run(kInfo, {"--json", folder.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const json report = json::parse(info.out).at(0);
    EXPECT_EQ(report.at("missingTracks"), json::array({{{"track", 52},
                                                        {"cylinder", 26},
                                                        {"head", 0},
                                                        {"reason", "cutShort"},
                                                        {"offset", bytes.size()}}}));
    const d88test::CommandResult text = scratch.run(kInfo, {folder.string()});
    EXPECT_NE(text.out.find("\n  track 52 missing: its track file ends at byte " +
                            std::to_string(bytes.size()) + "\n"),
              std::string::npos)
        << text.out;
  }
}

// Every track file cut short: no track is whole, and the dump cannot be
// read, as a broken file.
TEST(KryoFluxDump, ADumpOfNoWholeTrackCannotBeRead) {
  Scratch scratch;
  const fs::path folder = scratch.programDump();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    Bytes bytes = d88test::readFile(entry.path().string());
    bytes.resize(bytes.size() / 2);
    d88test::writeFile(entry.path().string(), bytes);
  }
  const d88test::CommandResult cut = scratch.run(kCut, {folder.string()});
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, d88test::sjis("ファイルを読み込めません.\n"));
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(scratch.files().empty());
  const d88test::CommandResult info = scratch.run(kInfo, {folder.string()});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "d88info: " + folder.string() +
                          ": broken KryoFlux image: its structure does not hold (a count out of "
                          "range, an offset past the end of the file, or the file cut short)\n");
}

TEST(KryoFluxDump, AFolderOfNoTrackFileIsAFolderAsEver) {
  Scratch scratch;
  const fs::path folder = scratch.path("empty");
  fs::create_directory(folder);
  d88test::writeFile((folder / "readme.txt").string(), Bytes{'h', 'i', '\n'});
  const d88test::CommandResult cut = scratch.run(kCut, {folder.string()});
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, d88test::sjis("ファイルをオープンできません.\n"));
  EXPECT_EQ(cut.status, 1);
}

}  // namespace
