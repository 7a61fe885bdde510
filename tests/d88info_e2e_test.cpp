// End-to-end tests of d88info: the built command runs on images made here;
// its streams and exit status are compared as bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/image_builder.h"
#include "support/run_command.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::SampleDisk;

// This build's d88info, or another named in D88INFO_TEST_BINARY: a cross
// build's, run through D88CUT_TEST_WRAPPER (an emulator).
std::string infoBinary() {
  const char* other = std::getenv("D88INFO_TEST_BINARY");
  return other != nullptr && other[0] != '\0' ? other : D88INFO_BINARY;
}

const std::string kInfo = infoBinary();

class InfoRun {
 public:
  // Writes `bytes` as image `name` beside the others of this run.
  std::string image(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.file(name);
    d88test::writeFile(path, bytes);
    return name;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  d88test::CommandResult run(std::vector<std::string> arguments,
                             const d88test::CommandOptions& options = {}) {
    arguments.insert(arguments.begin(), kInfo);
    return d88test::runCommand(dir_.path().string(), arguments, options);
  }

 private:
  d88test::TempDir dir_;
};

using d88test::campaign;
using d88test::image;
using d88test::mapDisk;
using d88test::program;
using d88test::stranger;

}  // namespace

namespace {

// --- command line ------------------------------------------------------------

struct CommandLineCase {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  bool usageOnOut;
  bool usageOnErr;
  std::string errFirst;  // a line before the usage on standard error
};

const char kUsage[] =
    "Usage: d88info [--json] IMAGE...\n"
    "Shows what the D88 disk images hold, which disks of the set d88cut\n"
    "recognizes in each, and what becomes of each of the set's files.\n"
    "\n"
    "  --json      print one JSON array, an object per image\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

TEST(D88infoCommandLine, UsageHelpAndVersion) {
  const CommandLineCase cases[] = {
      {"no image", {}, 2, false, true, ""},
      {"only --json", {"--json"}, 2, false, true, ""},
      {"unknown option", {"--bogus", "a.d88"}, 2, false, true, "d88info: unknown option --bogus\n"},
      {"short help", {"-h"}, 0, true, false, ""},
      {"long help", {"--help", "a.d88"}, 0, true, false, ""},
  };
  for (const CommandLineCase& c : cases) {
    InfoRun run;
    const d88test::CommandResult result = run.run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.out, c.usageOnOut ? kUsage : "") << c.what;
    EXPECT_EQ(result.err, c.errFirst + (c.usageOnErr ? kUsage : "")) << c.what;
  }
  InfoRun run;
  const d88test::CommandResult version = run.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "d88info " D88INFO_VERSION "\n");
}

// An image that cannot be opened is named with the system's reason, and
// the others are still reported.
TEST(D88infoCommandLine, ImageThatCannotBeOpenedFailsTheRunOnly) {
  InfoRun run;
  const std::string good = run.image("good.d88", image({campaign()}));
  const d88test::CommandResult result = run.run({"--json", "absent\n.d88", good, "csi\xC2\x9B"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "d88info: absent\\x0A.d88: No such file or directory\n"
            "d88info: csi\\xC2\\x9B: No such file or directory\n");
  const nlohmann::json report = nlohmann::json::parse(result.out);
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].at("path"), "absent\n.d88");
  EXPECT_EQ(report[0].at("error"), "No such file or directory");
  EXPECT_TRUE(report[0].at("fileSize").is_null());
  EXPECT_FALSE(report[1].contains("error"));
  EXPECT_EQ(report[1].at("disks").at(0).at("takenAs"), "campaign");
}

}  // namespace

namespace {

TEST(D88infoCommandLine, ReportThatCannotBeWrittenIsReported) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  InfoRun run;
  const std::string path = run.image("image.d88", image({campaign()}));
  d88test::CommandOptions options;
  options.stdoutPath = "/dev/full";
  const d88test::CommandResult result = run.run({path}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88info: cannot write the report: No space left on device\n");
}

// --- the text report -------------------------------------------------------------

// Names decoded from Shift_JIS: the suite that a static cross build, which
// cannot load the C library's converters, leaves out.
TEST(D88infoNames, DisksAndFilesOfAPartialSet) {
  InfoRun run;
  SampleDisk first = program();
  first.missing.insert({53, 1});   // MUS00 breaks after 12 sectors
  first.shortened[{53, 6}] = 100;  // MUS01's first sector is short
  SampleDisk second = program(5);
  second.signatures |= d88test::kCampaignSignature;
  SampleDisk third = program(6);
  third.name =
      "\xB5\xDE\x83\x76\x1F\\\x81";  // half-width, double-byte, control, backslash, cut lead
  const std::string path = run.image("partial.d88", image({first, second, third}));
  const d88test::CommandResult result = run.run({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      "partial.d88: 119140 bytes, 3 disks\n"
      "  disk 1 at offset 0: size 39428, 2D, not write-protected, name \"P\"\n"
      "    tracks: 9 present, 143 sector records\n"
      "    identification sector: 256 bytes, program disk signature\n"
      "    taken as the program disk\n"
      "  disk 2 at offset 39428: size 39856, 2D, not write-protected, name \"P\"\n"
      "    tracks: 9 present, 144 sector records\n"
      "    identification sector: 256 bytes, program disk signature, campaign disk signature\n"
      "    taken as the campaign disk\n"
      "    program disk signature passed over: that disk was found at disk 1\n"
      "  disk 3 at offset 79284: size 39856, 2D, not write-protected, name \""
      // "ｵﾞプ", then the control byte, the backslash and the cut lead byte escaped
      "\xEF\xBD\xB5\xEF\xBE\x9E\xE3\x83\x97\\x1F\\\\\\x81"
      "\"\n"
      "    tracks: 9 present, 144 sector records\n"
      "    identification sector: 256 bytes, program disk signature\n"
      "    program disk signature passed over: that disk was found at disk 1\n"
      "  files:\n"
      "    DRIVER  complete     disk 1, track 51 C25 H1 R16 to track 52 C26 H0 R4\n"
      "    MUS00   short        disk 1, 3072 of 4352 bytes read: track 53 C26 H1 R1 is missing "
      "(d88cut writes the file with what it read, zeros after, and warns)\n"
      "    MUS01   not written  disk 1: the run's first sector, track 53 C26 H1 R6, is short (100 "
      "bytes)\n"
      "    MUS02   complete     disk 2, track 14 C7 H0 R1 to track 14 C7 H0 R14\n"
      "    MUS03   no disk      no map collection campaign disk in the image\n");
}

// The JSON report of the same image says the same, with the keys scripts
// rely on.
TEST(D88infoNames, JsonOfAPartialSet) {
  InfoRun run;
  SampleDisk first = program();
  first.missing.insert({53, 1});
  first.shortened[{53, 6}] = 100;
  SampleDisk second = program(5);
  second.signatures |= d88test::kCampaignSignature;
  second.name = "\x83\x76\x1F";
  const std::string path = run.image("partial.d88", image({first, second}));
  const d88test::CommandResult result = run.run({"--json", path});
  EXPECT_EQ(result.status, 0);
  const nlohmann::json report = nlohmann::json::parse(result.out).at(0);
  EXPECT_EQ(report.at("fileSize"), 79284);
  const nlohmann::json& disk = report.at("disks").at(1);
  EXPECT_EQ(disk.at("position"), 2);
  EXPECT_EQ(disk.at("offset"), 39428);
  EXPECT_EQ(disk.at("name"), "\xE3\x83\x97\\x1F");
  EXPECT_EQ(disk.at("signature"), "program");
  EXPECT_EQ(disk.at("takenAs"), "campaign");
  EXPECT_EQ(disk.at("idLength"), 256);
  EXPECT_EQ(disk.at("writeProtected"), false);
  const std::vector<std::tuple<std::string, nlohmann::json, std::string, int>> files = {
      {"DRIVER", 1, "complete", 1280},
      {"MUS00", 1, "short", 3072},
      {"MUS01", 1, "notWritten", 0},
      {"MUS02", 2, "complete", 3584},
      {"MUS03", nullptr, "noDisk", 0}};
  ASSERT_EQ(report.at("files").size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const nlohmann::json& file = report.at("files").at(i);
    EXPECT_EQ(file.at("name"), std::get<0>(files[i]));
    EXPECT_EQ(file.at("disk"), std::get<1>(files[i])) << std::get<0>(files[i]);
    EXPECT_EQ(file.at("state"), std::get<2>(files[i])) << std::get<0>(files[i]);
    EXPECT_EQ(file.at("bytesRead"), std::get<3>(files[i])) << std::get<0>(files[i]);
  }
}

TEST(D88infoText, NoDiskOfTheSetShowsTheIdentificationBytes) {
  InfoRun run;
  SampleDisk nearMiss = d88test::sampleDisk(d88test::kNoSignature, 7, "NEAR");
  nearMiss.overlays[{0, 4}] = {0xCB, 0x47, 0x28, 0x07};
  SampleDisk noId = d88test::sampleDisk(d88test::kNoSignature, 8, "");
  noId.missing.insert({0, 4});
  const std::string path = run.image("strangers.d88", image({nearMiss, noId}));
  const d88test::CommandResult result = run.run({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "strangers.d88: 79440 bytes, 2 disks\n"
            "  disk 1 at offset 0: size 39856, 2D, not write-protected, name \"NEAR\"\n"
            "    tracks: 9 present, 144 sector records\n"
            "    identification sector: 256 bytes, no signature of the set\n"
            "    not a disk of the set\n"
            "    bytes 0-7: CB 47 28 07 FE BA E1 F3; bytes 32-39: 00 56 09 D3 48 34 7D B1\n"
            "  disk 2 at offset 39856: size 39584, 2D, not write-protected, name \"\"\n"
            "    tracks: 9 present, 143 sector records\n"
            "    identification sector: missing (no track 0 sector C 0, H 0, R 4, N 1 with data)\n"
            "    not a disk of the set\n"
            "    bytes 0-7: -- -- -- -- -- -- -- --; bytes 32-39: -- -- -- -- -- -- -- --\n"
            "  files:\n"
            "    DRIVER  no disk      no program disk in the image\n"
            "    MUS00   no disk      no program disk in the image\n"
            "    MUS01   no disk      no program disk in the image\n"
            "    MUS02   no disk      no campaign disk in the image\n"
            "    MUS03   no disk      no map collection campaign disk in the image\n");
}

TEST(D88infoText, SetSpreadOverImagesGetsAJoinHint) {
  InfoRun run;
  const std::string a = run.image("map disk.d88", image({mapDisk()}));
  const std::string b = run.image("prog.d88", image({program()}));
  const std::string c =
      run.image("other.d88", image({d88test::sampleDisk(d88test::kNoSignature, 4, "X")}));
  const std::string d = run.image("camp.d88", image({campaign()}));
  const d88test::CommandResult result = run.run({a, b, c, d});
  EXPECT_EQ(result.status, 0);
  const std::string tail = result.out.substr(result.out.rfind("The set"));
  EXPECT_EQ(tail,
            "The set is complete only across these images. Join them into one image and cut "
            "that:\n"
            "  cat 'map disk.d88' prog.d88 camp.d88 > set.d88\n"
            "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n");
}

// The hint names exactly the join that d88cut accepts, as a command that
// runs as printed.
TEST(D88infoText, JoinHints) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;
    std::string hint;  // the lines after the heading; empty: no hint
  };
  std::vector<SampleDisk> many = {campaign(), mapDisk()};
  for (uint32_t seed = 20; seed < 82; ++seed) {
    many.push_back(stranger(seed));
  }
  const Case cases[] = {
      {"a name that looks like an option",
       {{"A.d88", image({program()})}, {"-n", image({campaign(), mapDisk()})}},
       "  cat A.d88 ./-n > set.d88\n"
       "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n"},
      // Following the hint overwrites nothing: not an image it joins, nor
      // any other file.
      {"set.d88 taken",
       {{"set.d88", image({program(), campaign()})}, {"set-2.d88", image({mapDisk()})}},
       "  cat set.d88 set-2.d88 > set-3.d88\n"
       "  d88cut set-3.d88 | iconv -f SHIFT_JIS -t UTF-8\n"},
      // 65 disks joined: d88cut looks at the first 64, which hold the set.
      {"the set within the first 64 disks of the join",
       {{"A.d88", image({program()})}, {"many.d88", image(many)}},
       "  cat A.d88 many.d88 > set.d88\n"
       "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n"},
      {"one image complete alone",
       {{"A.d88", image({program()})}, {"full.d88", image({program(4), campaign(), mapDisk()})}},
       ""},
  };
  for (const Case& c : cases) {
    InfoRun run;
    std::vector<std::string> arguments = {"--"};
    for (const auto& [name, bytes] : c.images) {
      arguments.push_back(run.image(name, bytes));
    }
    const d88test::CommandResult result = run.run(arguments);
    EXPECT_EQ(result.status, 0) << c.what;
    const size_t heading = result.out.find("The set is complete only across these images.");
    if (c.hint.empty()) {
      EXPECT_EQ(heading, std::string::npos) << c.what;
      continue;
    }
    ASSERT_NE(heading, std::string::npos) << c.what;
    EXPECT_EQ(result.out.substr(result.out.find('\n', heading) + 1), c.hint) << c.what;
  }
}

// Why indexing stopped before the end of the file, in the text and in the
// JSON.
TEST(D88infoText, IndexingStopIsExplained) {
  struct Case {
    const char* what;
    Bytes image;
    std::string line;  // the line after the first; a disk row when no stop line is due
    const char* reason;
    int64_t offset;
    Bytes tail;  // written from tailAt on, the gap left sparse
    int64_t tailAt = 0;
  };
  Bytes zeroSize = image({campaign()});
  zeroSize.insert(zeroSize.end(), 688, 0);  // a header whose size field is 0, then nothing
  Bytes cutShort = image({campaign()});
  cutShort.resize(cutShort.size() + 100, 0);
  Bytes truncated = image({campaign()});
  truncated.resize(truncated.size() - 1000);
  const std::vector<SampleDisk> sixtyFour(64, stranger());
  std::vector<SampleDisk> sixtyFive = sixtyFour;
  sixtyFive.push_back(campaign());
  // A disk whose size field reaches to just below 2 GiB, and one there that
  // ends past 2^31 - 1.
  constexpr int64_t kSecondAt = 0x7FFFFF00;
  const Bytes upTo2GiB =
      d88test::DiskBuilder().name("A").sizeField(static_cast<uint32_t>(kSecondAt)).build();
  const Bytes at2GiB = d88test::DiskBuilder().name("B").sector(0, 0, 0, 1, 1, 256, 0x5A).build();
  const std::string diskRow =
      "  disk 1 at offset 0: size 39856, 2D, not write-protected, name \"S\"\n";
  const Case cases[] = {
      {"size field of 0",
       zeroSize,
       "  indexing stopped at the disk at offset 39856: its size field is 0 or 2^31 and above, "
       "which d88cut takes as 0 or less, so no further disk is looked for\n",
       "sizeNotPositive",
       39856,
       {}},
      {"header cut short",
       cutShort,
       "  indexing stopped at offset 39856: only 100 bytes follow, fewer than a disk header's "
       "688\n",
       "headerCutShort",
       39856,
       {}},
      {"last disk truncated",
       truncated,
       "  the last disk's size field reaches 1000 bytes past the end of the file\n",
       "endOfFile",
       39856,
       {}},
      {"whole file", image({stranger()}), diskRow, "endOfFile", 39856, {}},
      {"exactly 64 disks", image(sixtyFour), diskRow, "diskLimit", 64 * 39856, {}},
      {"a disk after the 64th",
       image(sixtyFive),
       "  indexing stopped after 64 disks, the most d88cut examines; 39856 bytes follow from "
       "offset 2550784\n",
       "diskLimit",
       64 * 39856,
       {}},
      {"the next disk past 2 GiB", upTo2GiB,
       "  indexing stopped: the next disk would start at offset 2147484352, past 2 GiB\n",
       "pastOffsetLimit", kSecondAt + static_cast<int64_t>(at2GiB.size()), at2GiB, kSecondAt},
  };
  for (const Case& c : cases) {
    InfoRun run;
    const std::string path = run.image("image.d88", c.image);
    if (!c.tail.empty()) {
      std::ofstream out(run.path(path), std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(c.tailAt);
      out.write(reinterpret_cast<const char*>(c.tail.data()),
                static_cast<std::streamsize>(c.tail.size()));
      if (!out) {
        std::cout << c.what << ": cannot write a sparse file of 2 GiB here, left out\n";
        continue;
      }
    }
    const d88test::CommandResult result = run.run({path});
    EXPECT_EQ(result.status, 0) << c.what;
    const size_t lineEnd = result.out.find('\n');
    EXPECT_EQ(result.out.substr(lineEnd + 1, result.out.find('\n', lineEnd + 1) - lineEnd), c.line)
        << c.what;
    const d88test::CommandResult json = run.run({"--json", path});
    EXPECT_EQ(json.status, 0) << c.what;
    const nlohmann::json stop = nlohmann::json::parse(json.out).at(0).at("indexStop");
    EXPECT_EQ(stop, (nlohmann::json{{"reason", c.reason}, {"offset", c.offset}})) << c.what;
  }
}

// --- disk rows and file rows, exact --------------------------------------------

// The header's write-protect and media type bytes, as d88info shows them.
TEST(D88infoText, DiskRowTellsMediaAndWriteProtection) {
  struct Case {
    uint8_t writeProtect;  // header byte 0x1A
    uint8_t mediaType;     // header byte 0x1B
    std::string shown;     // the media and protection of the disk row
    const char* media;     // the JSON's "media"
  };
  const Case cases[] = {
      {0x00, 0x00, "2D, not write-protected", "2D"},
      {0x10, 0x00, "2D, write-protected", "2D"},
      {0x00, 0x10, "2DD, not write-protected", "2DD"},
      {0x01, 0x10, "2DD, write-protected", "2DD"},
      {0x00, 0x20, "2HD, not write-protected", "2HD"},
      {0x00, 0x30, "1D, not write-protected", "1D"},
      {0x00, 0x40, "1DD, not write-protected", "1DD"},
      {0x00, 0x11, "media 0x11, not write-protected", "media 0x11"},
      {0x00, 0xAB, "media 0xAB, not write-protected", "media 0xAB"},
  };
  for (const Case& c : cases) {
    const std::string what =
        "media " + std::to_string(c.mediaType) + ", protection " + std::to_string(c.writeProtect);
    Bytes disk = stranger().build();
    disk[0x1A] = c.writeProtect;
    disk[0x1B] = c.mediaType;
    InfoRun run;
    const std::string path = run.image("image.d88", disk);
    const d88test::CommandResult text = run.run({path});
    const size_t row = text.out.find("  disk 1");
    ASSERT_NE(row, std::string::npos) << what;
    EXPECT_EQ(text.out.substr(row, text.out.find('\n', row) + 1 - row),
              "  disk 1 at offset 0: size 39856, " + c.shown + ", name \"S\"\n")
        << what;
    const d88test::CommandResult json = run.run({"--json", path});
    const nlohmann::json row0 = nlohmann::json::parse(json.out).at(0).at("disks").at(0);
    EXPECT_EQ(row0.at("mediaType"), c.mediaType) << what;
    EXPECT_EQ(row0.at("media"), c.media) << what;
    EXPECT_EQ(row0.at("writeProtected"), c.writeProtect != 0) << what;
  }
}

// A disk holding one track with one sector, C 0, H 0, R 4, N 1, of `size`
// bytes of `fill`: an identification sector alone.
Bytes idSectorOnly(size_t size, uint8_t fill) {
  return d88test::DiskBuilder().name("ID").sector(0, 0, 0, 4, 1, size, fill).build();
}

// A disk that passes both the campaign and the map collection disk's tests.
SampleDisk campaignAndMap(uint32_t seed) {
  return d88test::sampleDisk(d88test::kCampaignSignature | d88test::kMapSignature, seed, "CM");
}

// Runs that break in each way the report tells apart: after their first
// sector, at a missing or a short sector, or at their first sector.
SampleDisk mapEndingShort() {
  SampleDisk disk = mapDisk();
  disk.shortened[{15, 3}] = 100;
  return disk;
}
SampleDisk campaignBrokenAfterOneSector() {
  SampleDisk disk = campaign();
  disk.missing.insert({14, 2});
  return disk;
}
SampleDisk programWithoutMus00() {
  SampleDisk disk = program();
  disk.missing.insert({52, 5});
  return disk;
}

// The whole text report, byte for byte, for images and their layout.
TEST(D88infoText, WholeReports) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;
    std::vector<std::string> arguments;  // empty: the images in order
    std::string out;
  };
  const Case cases[] = {
      {"runs broken in each way; a disk passed over for the first kind it carries",
       {{"runs.d88", image({mapEndingShort(), campaignBrokenAfterOneSector(), programWithoutMus00(),
                            campaignAndMap(30)})}},
       {},
       "runs.d88: 158724 bytes, 4 disks\n"
       "  disk 1 at offset 0: size 39700, 2D, not write-protected, name \"M\"\n"
       "    tracks: 9 present, 144 sector records\n"
       "    identification sector: 256 bytes, map collection campaign disk signature\n"
       "    taken as the map collection campaign disk\n"
       "  disk 2 at offset 39700: size 39584, 2D, not write-protected, name \"C\"\n"
       "    tracks: 9 present, 143 sector records\n"
       "    identification sector: 256 bytes, campaign disk signature\n"
       "    taken as the campaign disk\n"
       "  disk 3 at offset 79284: size 39584, 2D, not write-protected, name \"P\"\n"
       "    tracks: 9 present, 143 sector records\n"
       "    identification sector: 256 bytes, program disk signature\n"
       "    taken as the program disk\n"
       "  disk 4 at offset 118868: size 39856, 2D, not write-protected, name \"CM\"\n"
       "    tracks: 9 present, 144 sector records\n"
       "    identification sector: 256 bytes, campaign disk signature, map collection campaign "
       "disk signature\n"
       "    campaign disk signature passed over: that disk was found at disk 2\n"
       "  files:\n"
       "    DRIVER  complete     disk 3, track 51 C25 H1 R16 to track 52 C26 H0 R4\n"
       "    MUS00   not written  disk 3: the run's first sector, track 52 C26 H0 R5, is missing\n"
       "    MUS01   complete     disk 3, track 53 C26 H1 R6 to track 54 C27 H0 R3\n"
       "    MUS02   short        disk 2, 256 of 3584 bytes read: track 14 C7 H0 R2 is missing "
       "(d88cut writes the file with what it read, zeros after, and warns)\n"
       "    MUS03   short        disk 1, 1280 of 10752 bytes read: track 15 C7 H1 R3 is short (100 "
       "bytes) (d88cut writes the file with what it read, zeros after, and warns)\n"},
      // Reports follow one another with a blank line between, whatever was
      // left out; an image that cannot be opened is named on standard error
      // only.
      {"images one after another",
       {{"one.d88", image({campaign()})},
        {"empty.d88", {}},
        {"two.d88", d88test::concat({idSectorOnly(34, 0xAB), d88test::DiskBuilder().build()})}},
       {"absent.d88", "one.d88", "empty.d88", "two.d88"},
       "one.d88: 39856 bytes, 1 disk\n"
       "  disk 1 at offset 0: size 39856, 2D, not write-protected, name \"C\"\n"
       "    tracks: 9 present, 144 sector records\n"
       "    identification sector: 256 bytes, campaign disk signature\n"
       "    taken as the campaign disk\n"
       "  files:\n"
       "    DRIVER  no disk      no program disk in the image\n"
       "    MUS00   no disk      no program disk in the image\n"
       "    MUS01   no disk      no program disk in the image\n"
       "    MUS02   complete     disk 1, track 14 C7 H0 R1 to track 14 C7 H0 R14\n"
       "    MUS03   no disk      no map collection campaign disk in the image\n"
       "\n"
       "empty.d88: 0 bytes, 0 disks\n"
       "  the file is empty\n"
       "  files:\n"
       "    DRIVER  no disk      no program disk in the image\n"
       "    MUS00   no disk      no program disk in the image\n"
       "    MUS01   no disk      no program disk in the image\n"
       "    MUS02   no disk      no campaign disk in the image\n"
       "    MUS03   no disk      no map collection campaign disk in the image\n"
       "\n"
       "two.d88: 1426 bytes, 2 disks\n"
       "  disk 1 at offset 0: size 738, 2D, not write-protected, name \"ID\"\n"
       "    tracks: 1 present, 1 sector record\n"
       "    identification sector: 34 bytes, no signature of the set\n"
       "    not a disk of the set\n"
       "    bytes 0-7: AB AB AB AB AB AB AB AB; bytes 32-39: AB AB -- -- -- -- -- --\n"
       "  disk 2 at offset 738: size 688, 2D, not write-protected, name \"\"\n"
       "    tracks: 0 present, 0 sector records\n"
       "    identification sector: missing (no track 0 sector C 0, H 0, R 4, N 1 with data)\n"
       "    not a disk of the set\n"
       "    bytes 0-7: -- -- -- -- -- -- -- --; bytes 32-39: -- -- -- -- -- -- -- --\n"
       "  files:\n"
       "    DRIVER  no disk      no program disk in the image\n"
       "    MUS00   no disk      no program disk in the image\n"
       "    MUS01   no disk      no program disk in the image\n"
       "    MUS02   no disk      no campaign disk in the image\n"
       "    MUS03   no disk      no map collection campaign disk in the image\n"},
  };
  for (const Case& c : cases) {
    InfoRun run;
    std::vector<std::string> arguments;
    for (const auto& [name, bytes] : c.images) {
      arguments.push_back(run.image(name, bytes));
    }
    if (!c.arguments.empty()) {
      arguments = c.arguments;
    }
    const d88test::CommandResult result = run.run(arguments);
    EXPECT_EQ(result.out, c.out) << c.what;
  }
}

// Each object of the JSON report, exact: its members, their order and their
// values, "none" being null, 0 or a member left out as the manual says.
TEST(D88infoJson, ObjectsOfEachDiskAndFileState) {
  struct Row {
    std::string pointer;   // into the report of the case's images
    std::string expected;  // the object there, as JSON text
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;  // named on the command line in order
    std::vector<Row> rows;
  };
  SampleDisk noId = d88test::sampleDisk(d88test::kNoSignature, 8, "N");
  noId.missing.insert({0, 4});
  const Case cases[] = {
      {"runs broken in each way",
       {{"runs.d88", image({mapEndingShort(), campaignBrokenAfterOneSector(), programWithoutMus00(),
                            campaignAndMap(30)})}},
       {
           {"/0/disks/0",
            R"({"position":1,"offset":0,"size":39700,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"M","tracks":9,"sectors":144,"idLength":256,
           "signature":"mapCollection","signatures":["mapCollection"],
           "takenAs":"mapCollection","passedOverFor":null,
           "idBytes0":"B7 AC DD CD DF B0 DD 68","idBytes32":"00 D5 57 68 D4 00 6E BC",
           "nameBytes":"4D"})"},
           {"/0/disks/1",
            R"({"position":2,"offset":39700,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"C","tracks":9,"sectors":143,"idLength":256,
           "signature":"campaign","signatures":["campaign"],"takenAs":"campaign",
           "passedOverFor":null,"idBytes0":"00 4A 6E 22 8F 0F 4D E8",
           "idBytes32":"43 61 6D 70 61 69 67 6E","nameBytes":"43"})"},
           {"/0/disks/2",
            R"({"position":3,"offset":79284,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"P","tracks":9,"sectors":143,"idLength":256,
           "signature":"program","signatures":["program"],"takenAs":"program",
           "passedOverFor":null,"idBytes0":"CB 47 28 06 CE 11 24 49",
           "idBytes32":"00 E7 7B 6C CE 48 72 16","nameBytes":"50"})"},
           {"/0/disks/3",
            R"({"position":4,"offset":118868,"size":39856,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"CM","tracks":9,"sectors":144,"idLength":256,
           "signature":"campaign","signatures":["campaign","mapCollection"],
           "takenAs":null,"passedOverFor":2,"idBytes0":"B7 AC DD CD DF B0 DD 12",
           "idBytes32":"43 61 6D 70 61 69 67 6E","nameBytes":"434D"})"},
           {"/0/files/0",
            R"({"name":"DRIVER","kind":"program","disk":3,"state":"complete","length":1280,
           "bytesRead":1280,"firstSector":{"track":51,"c":25,"h":1,"r":16,"n":1},
           "lastSector":{"track":52,"c":26,"h":0,"r":4,"n":1}})"},
           {"/0/files/1",
            R"({"name":"MUS00","kind":"program","disk":3,"state":"notWritten","length":4352,
           "bytesRead":0,"firstSector":{"track":52,"c":26,"h":0,"r":5,"n":1},
           "failedSector":{"track":52,"c":26,"h":0,"r":5,"n":1},"failedSectorLength":0})"},
           {"/0/files/2",
            R"({"name":"MUS01","kind":"program","disk":3,"state":"complete","length":3584,
           "bytesRead":3584,"firstSector":{"track":53,"c":26,"h":1,"r":6,"n":1},
           "lastSector":{"track":54,"c":27,"h":0,"r":3,"n":1}})"},
           {"/0/files/3",
            R"({"name":"MUS02","kind":"campaign","disk":2,"state":"short","length":3584,
           "bytesRead":256,"firstSector":{"track":14,"c":7,"h":0,"r":1,"n":1},
           "lastSector":{"track":14,"c":7,"h":0,"r":1,"n":1},
           "failedSector":{"track":14,"c":7,"h":0,"r":2,"n":1},"failedSectorLength":0})"},
           {"/0/files/4",
            R"({"name":"MUS03","kind":"mapCollection","disk":1,"state":"short","length":10752,
           "bytesRead":1280,"firstSector":{"track":14,"c":7,"h":0,"r":14,"n":1},
           "lastSector":{"track":15,"c":7,"h":1,"r":2,"n":1},
           "failedSector":{"track":15,"c":7,"h":1,"r":3,"n":1},"failedSectorLength":100})"},
       }},
      {"an identification sector of 34 bytes",
       {{"id.d88", idSectorOnly(34, 0xAB)}},
       {
           {"/0/disks/0",
            R"({"position":1,"offset":0,"size":738,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"ID","tracks":1,"sectors":1,"idLength":34,
           "signature":null,"signatures":[],"takenAs":null,"passedOverFor":null,
           "idBytes0":"AB AB AB AB AB AB AB AB","idBytes32":"AB AB -- -- -- -- -- --",
           "nameBytes":"4944"})"},
       }},
      {"no disk of the set, and an image that cannot be opened",
       {{"strangers.d88",
         image({d88test::sampleDisk(d88test::kNoSignature, 9, "S\x7F\x1F\\"), noId})},
        {"absent.d88", {}}},
       {
           {"/0/disks/0",
            R"({"position":1,"offset":0,"size":39856,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"S\\x7F\\x1F\\\\","tracks":9,"sectors":144,
           "idLength":256,"signature":null,"signatures":[],"takenAs":null,
           "passedOverFor":null,"idBytes0":"00 F8 83 23 49 78 97 FE",
           "idBytes32":"00 1A 98 44 62 11 40 4E","nameBytes":"537F1F5C"})"},
           {"/0/disks/1",
            R"({"position":2,"offset":39856,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"N","tracks":9,"sectors":143,"idLength":0,
           "signature":null,"signatures":[],"takenAs":null,"passedOverFor":null,
           "idBytes0":"-- -- -- -- -- -- -- --","idBytes32":"-- -- -- -- -- -- -- --",
           "nameBytes":"4E"})"},
           {"/0/files/0",
            R"({"name":"DRIVER","kind":"program","disk":null,"state":"noDisk","length":1280,
           "bytesRead":0})"},
           {"/0/files/1",
            R"({"name":"MUS00","kind":"program","disk":null,"state":"noDisk","length":4352,
           "bytesRead":0})"},
           {"/0/files/2",
            R"({"name":"MUS01","kind":"program","disk":null,"state":"noDisk","length":3584,
           "bytesRead":0})"},
           {"/0/files/3",
            R"({"name":"MUS02","kind":"campaign","disk":null,"state":"noDisk","length":3584,
           "bytesRead":0})"},
           {"/0/files/4",
            R"({"name":"MUS03","kind":"mapCollection","disk":null,"state":"noDisk",
           "length":10752,"bytesRead":0})"},
           {"/1",
            R"({"path":"absent.d88","fileSize":null,"error":"No such file or directory",
           "disks":[],"files":[]})"},
       }},
  };
  for (const Case& c : cases) {
    InfoRun run;
    std::vector<std::string> arguments = {"--json"};
    for (const auto& [name, bytes] : c.images) {
      arguments.push_back(name.find("absent") == 0 ? name : run.image(name, bytes));
    }
    const d88test::CommandResult result = run.run(arguments);
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(result.out);
    // Indented by two, one line feed at the end.
    EXPECT_EQ(result.out, report.dump(2) + "\n") << c.what;
    for (const Row& row : c.rows) {
      const nlohmann::ordered_json::json_pointer at(row.pointer);
      ASSERT_TRUE(report.contains(at)) << c.what << ": " << row.pointer;
      EXPECT_EQ(report.at(at).dump(), nlohmann::ordered_json::parse(row.expected).dump())
          << c.what << ": " << row.pointer;
    }
  }
}

}  // namespace
