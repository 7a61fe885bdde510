// End-to-end tests: the built d88cut runs in a scratch directory; standard
// output, standard error, exit status and every file it leaves are compared
// as bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/disk_end_images.h"
#include "support/expect_files.h"
#include "support/image_builder.h"
#include "support/run_command.h"
#include "support/sample_set.h"
#include "support/sjis.h"
#include "support/system_tools.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::SampleDisk;

// A program of this build, or another one named in the environment
// variable `variable`: a cross build's, run through D88CUT_TEST_WRAPPER (an
// emulator), by tests built for this host.
const std::string kBinary = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);
const std::string kInfoBinary = d88test::binaryUnderTest("D88INFO_TEST_BINARY", D88INFO_BINARY);

// --- expected texts ------------------------------------------------------

std::string programFound(int position) {
  return d88test::sjis(std::to_string(position) + " 枚めで プログラムディスク を認識しました.\n");
}
std::string campaignFound(int position) {
  return d88test::sjis(std::to_string(position) + " 枚めで キャンペーンディスク を認識しました.\n");
}
std::string mapFound(int position) {
  return d88test::sjis(std::to_string(position) +
                       " 枚めで マップコレクション・キャンペーンディスク を認識しました.\n");
}
std::string cutting(const std::string& name) { return "cutting ... " + name + "\n"; }
std::string cannotReadToEnd(const std::string& name) {
  return d88test::sjis(name + " を最後まで読めませんでした.\n");
}
std::string cannotCreate(const std::string& name) {
  return d88test::sjis(name + " を作成できません.\n");
}
std::string cannotWrite(const std::string& name) {
  return d88test::sjis(name + " を書き込めません.\n");
}
std::string cannotOpen() { return d88test::sjis("ファイルをオープンできません.\n"); }

std::string programLines(int position) {
  return programFound(position) + cutting("DRIVER") + cutting("MUS00") + cutting("MUS01");
}
std::string campaignLines(int position) { return campaignFound(position) + cutting("MUS02"); }
std::string mapLines(int position) { return mapFound(position) + cutting("MUS03"); }

// --- sample disks ---------------------------------------------------------

using d88test::campaign;
using d88test::image;
using d88test::mapDisk;
using d88test::program;
using d88test::stranger;

using d88test::Files;

Files programFiles(uint32_t seed = 1) {
  return {{"DRIVER", d88test::expectedFile("DRIVER", seed)},
          {"MUS00", d88test::expectedFile("MUS00", seed)},
          {"MUS01", d88test::expectedFile("MUS01", seed)}};
}

Files merged(std::initializer_list<Files> parts) {
  Files out;
  for (const Files& part : parts) {
    out.insert(part.begin(), part.end());
  }
  return out;
}

Bytes withZeros(Bytes data, size_t length) {
  data.resize(length, 0);
  return data;
}

// A file of the set whose run lacks its last sector: zeros there.
Bytes lastSectorZeroed(const std::string& name, uint32_t seed) {
  Bytes data = d88test::expectedFile(name, seed);
  std::fill(data.end() - 256, data.end(), 0);
  return data;
}

// The program disk with a signature laid into the first sector of MUS01,
// its last cut: the work buffer then starts with that sector.
Bytes withSignature(Bytes data, d88test::Signature kind) {
  const d88test::SignatureBytes signature = d88test::signatureBytes(kind);
  std::copy(signature.bytes.begin(), signature.bytes.end(),
            data.begin() + static_cast<std::ptrdiff_t>(signature.offset));
  return data;
}

SampleDisk programWithSignatureInMus01(d88test::Signature kind) {
  SampleDisk disk = program();
  disk.overlays[{53, 6}] = withSignature(d88test::sectorData(1, 53, 6), kind);
  return disk;
}

Files programFilesWithSignatureInMus01(d88test::Signature kind) {
  Files files = programFiles();
  files["MUS01"] = withSignature(files["MUS01"], kind);
  return files;
}

// --- running ----------------------------------------------------------------

// The image lives beside the working directory, so the working directory
// holds exactly what the run made.
class D88cutRun {
 public:
  D88cutRun() { fs::create_directory(work()); }

  fs::path work() const { return root_.path() / "work"; }
  std::string imagePath() const { return root_.file("image.d88"); }

  d88test::CommandResult run(const Bytes& imageBytes, const d88test::CommandOptions& options = {}) {
    d88test::writeFile(imagePath(), imageBytes);
    return runWith({kBinary, imagePath()}, options);
  }
  d88test::CommandResult runWith(const std::vector<std::string>& argv,
                                 const d88test::CommandOptions& options = {}) {
    return d88test::runCommand(work().string(), argv, options);
  }

  // Every regular file of the working directory with its bytes.
  Files files() const {
    Files out;
    for (const auto& entry : fs::directory_iterator(work())) {
      if (entry.is_regular_file()) {
        out[entry.path().filename().string()] = d88test::readFile(entry.path().string());
      }
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(work())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  d88test::TempDir root_;
};

using d88test::expectFiles;

// What d88info --json says of `imagePath` must be what d88cut did with it:
// the recognition lines with their positions, the "cutting" lines and the
// warnings in their order, and the files written.
void expectInfoAgrees(const std::string& imagePath, const d88test::CommandResult& cut,
                      const Files& written) {
  const std::string dir = fs::path(imagePath).parent_path().string();
  const d88test::CommandResult info = d88test::runCommand(dir, {kInfoBinary, "--json", imagePath});
  ASSERT_EQ(info.status, 0) << info.err;
  const nlohmann::json report = nlohmann::json::parse(info.out).at(0);
  const std::map<std::string, std::function<std::string(int)>> found = {
      {"program", programFound}, {"campaign", campaignFound}, {"mapCollection", mapFound}};
  std::string out;
  std::string err;
  std::vector<std::string> names;
  for (const nlohmann::json& disk : report.at("disks")) {
    if (disk.at("takenAs").is_null()) {
      continue;
    }
    const int position = disk.at("position").get<int>();
    out += found.at(disk.at("takenAs").get<std::string>())(position);
    for (const nlohmann::json& file : report.at("files")) {
      const std::string state = file.at("state").get<std::string>();
      if (file.at("disk") != position || (state != "complete" && state != "short")) {
        continue;
      }
      const std::string name = file.at("name").get<std::string>();
      out += cutting(name);
      names.push_back(name);
      if (state == "short") {
        err += cannotReadToEnd(name);
      }
      EXPECT_EQ(state == "complete", file.at("bytesRead") == file.at("length")) << name;
    }
  }
  EXPECT_EQ(out, cut.out) << "d88info's plan and d88cut's lines differ";
  EXPECT_EQ(err, cut.err) << "d88info's plan and d88cut's warnings differ";
  std::vector<std::string> writtenNames;
  for (const auto& entry : written) {
    writtenNames.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, writtenNames);
}

// --- runs over one image, as data ----------------------------------------------

struct ImageCase {
  const char* what;
  std::function<Bytes()> image;
  std::function<std::string()> out;
  std::function<std::string()> err;
  int status;
  std::function<Files()> files;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.what; }

std::string none() { return ""; }
Files noFiles() { return {}; }

SampleDisk programMissing(d88test::SectorPlace place) {
  SampleDisk disk = program();
  disk.missing.insert(place);
  return disk;
}

std::vector<SampleDisk> strangersThen(int count, std::vector<SampleDisk> tail) {
  std::vector<SampleDisk> disks;
  disks.reserve(static_cast<size_t>(count) + tail.size());
  for (int i = 0; i < count; ++i) {
    disks.push_back(stranger(static_cast<uint32_t>(100 + i)));
  }
  disks.insert(disks.end(), tail.begin(), tail.end());
  return disks;
}

const ImageCase kImageCases[] = {
    {"later_header_at_the_disks_end_is_not_read",
     [] { return d88test::campaignEndingAtItsSecondSector(0); }, [] { return campaignLines(1); },
     [] { return cannotReadToEnd("MUS02"); }, 0,
     [] {
       return Files{{"MUS02", withZeros(Bytes(256, 0x11), 0xE00)}};
     }},
    {"first_header_at_the_disks_end_is_read_where_a_walk_of_one_record_ends",
     [] { return d88test::campaignWithItsIdAtTheEnd(1, false); }, [] { return campaignLines(1); },
     [] { return cannotReadToEnd("MUS02"); }, 0,
     [] {
       return Files{{"MUS02", withZeros(Bytes(256, 0x11), 0xE00)}};
     }},
    {"first_header_at_the_disks_end_is_read_where_a_later_one_ends",
     [] { return d88test::campaignWithItsIdAtTheEnd(2, false); }, [] { return campaignLines(1); },
     [] { return cannotReadToEnd("MUS02"); }, 0,
     [] {
       Bytes data(256, 0x11);
       data.resize(512, 0x22);
       return Files{{"MUS02", withZeros(data, 0xE00)}};
     }},
    {"first_header_at_the_disks_end_is_read_where_two_met_walks_end",
     [] { return d88test::campaignWithItsIdAtTheEnd(2, true); }, [] { return campaignLines(1); },
     [] { return cannotReadToEnd("MUS02"); }, 0,
     [] {
       Bytes data(256, 0x11);
       data.resize(512, 0x22);
       return Files{{"MUS02", withZeros(data, 0xE00)}};
     }},
    {"header_starting_inside_the_disk_is_read_past_its_end",
     [] { return d88test::campaignEndingAtItsSecondSector(1); }, [] { return campaignLines(1); },
     [] { return cannotReadToEnd("MUS02"); }, 0,
     [] {
       Bytes data(256, 0x11);
       data.resize(512, 0x22);
       return Files{{"MUS02", withZeros(data, 0xE00)}};
     }},
    {"typical_set",
     [] {
       return image({program(), campaign(), mapDisk()});
     },
     [] { return programLines(1) + campaignLines(2) + mapLines(3); }, none, 0,
     [] {
       return merged({programFiles(),
                      {{"MUS02", d88test::expectedFile("MUS02", 2)}},
                      {{"MUS03", d88test::expectedFile("MUS03", 3)}}});
     }},
    {"any_order_among_strangers",
     [] {
       return image({stranger(), mapDisk(), stranger(8), campaign(), program()});
     },
     [] { return mapLines(2) + campaignLines(4) + programLines(5); }, none, 0,
     [] {
       return merged({programFiles(),
                      {{"MUS02", d88test::expectedFile("MUS02", 2)}},
                      {{"MUS03", d88test::expectedFile("MUS03", 3)}}});
     }},
    {"second_program_disk_is_passed_over",
     [] {
       return image({program(1), program(5), campaign()});
     },
     [] { return programLines(1) + campaignLines(3); }, none, 0,
     [] {
       return merged({programFiles(1), {{"MUS02", d88test::expectedFile("MUS02", 2)}}});
     }},
    {"program_and_campaign_disk_after_a_program_disk",
     [] {
       SampleDisk both = program(6);
       both.signatures |= d88test::kCampaignSignature;
       return image({program(1), both});
     },
     [] { return programLines(1) + campaignLines(2); }, none, 0,
     [] {
       return merged({programFiles(1), {{"MUS02", d88test::expectedFile("MUS02", 6)}}});
     }},
    {"program_disk_with_a_broken_run_still_takes_the_kind",
     // The mark is set when the disk is recognized, not when its cuts
     // succeed: the good program disk after it is passed over.
     [] {
       return image({programMissing({53, 6}), program(5)});
     },
     [] { return programFound(1) + cutting("DRIVER") + cutting("MUS00"); }, none, 0,
     [] {
       Files files = programFiles();
       files.erase("MUS01");
       return files;
     }},
    {"campaign_and_map_disks_fill_one_kind_each",
     [] {
       std::vector<SampleDisk> disks;
       for (uint32_t seed : {11u, 12u, 13u}) {
         SampleDisk both = campaign(seed);
         both.signatures |= d88test::kMapSignature;
         disks.push_back(both);
       }
       return image(disks);
     },
     [] { return campaignLines(1) + mapLines(2); }, none, 0,
     [] {
       return Files{{"MUS02", d88test::expectedFile("MUS02", 11)},
                    {"MUS03", d88test::expectedFile("MUS03", 12)}};
     }},
    {"only_64_disks_are_examined",
     [] {
       return image(strangersThen(63, {campaign(), program()}));
     },
     [] { return campaignLines(64); }, none, 0,
     [] {
       return Files{{"MUS02", d88test::expectedFile("MUS02", 2)}};
     }},
    {"file_with_no_disk", [] { return Bytes(687, 0x5A); }, none, none, 0, noFiles},
    {"empty_file", [] { return Bytes(); }, none, none, 0, noFiles},
    {"missing_first_sector_skips_that_file",
     [] {
       return image({programMissing({52, 5})});
     },
     [] { return programFound(1) + cutting("DRIVER") + cutting("MUS01"); }, none, 0,
     [] {
       Files files = programFiles();
       files.erase("MUS00");
       return files;
     }},
    {"short_first_sector_skips_that_file",
     [] {
       SampleDisk disk = campaign();
       disk.shortened[{14, 1}] = 255;
       return image({disk});
     },
     [] { return campaignFound(1); }, none, 0, noFiles},
    {"run_broken_midway_is_filled_with_zeros",
     // The map disk's longer run goes first: none of its bytes may show up
     // in the gap.
     [] {
       return image({mapDisk(), programMissing({53, 1})});
     },
     [] { return mapLines(1) + programLines(2); }, [] { return cannotReadToEnd("MUS00"); }, 0,
     [] {
       Files files = programFiles();
       files["MUS00"] = withZeros(d88test::runData(1, 52, 5, 12), 0x1100);
       files["MUS03"] = d88test::expectedFile("MUS03", 3);
       return files;
     }},
    {"run_ending_in_a_short_sector_keeps_its_bytes",
     [] {
       SampleDisk disk = mapDisk();
       disk.shortened[{15, 3}] = 100;
       return image({disk});
     },
     [] { return mapLines(1); }, [] { return cannotReadToEnd("MUS03"); }, 0,
     [] {
       Bytes data = d88test::runData(3, 14, 14, 3 + 3);
       data.resize(data.size() - 156);  // R3 of track 15 holds 100 bytes
       return Files{{"MUS03", withZeros(data, 0x2A00)}};
     }},
    {"no_identification_sector_after_a_cut",
     // MUS01's first bytes carry the map signature; the next disk has no
     // track 0, so nothing of the earlier run may decide about it.
     [] {
       SampleDisk noId = mapDisk();
       noId.missing.insert({0, 4});
       return image({programWithSignatureInMus01(d88test::kMapSignature), noId});
     },
     [] { return programLines(1); }, none, 0,
     [] { return programFilesWithSignatureInMus01(d88test::kMapSignature); }},
    {"no_identification_sector_after_a_cut_holding_the_campaign_signature",
     [] {
       SampleDisk noId = stranger();
       noId.missing.insert({0, 4});
       return image({programWithSignatureInMus01(d88test::kCampaignSignature), noId});
     },
     [] { return programLines(1); }, none, 0,
     [] { return programFilesWithSignatureInMus01(d88test::kCampaignSignature); }},
    {"short_identification_sector_after_a_cut_holding_the_campaign_signature",
     // Bytes 32 to 39 lie beyond the 32-byte sector: zeros, not the cut's.
     [] {
       SampleDisk cut = campaign(4);
       cut.shortened[{0, 4}] = 32;
       return image({programWithSignatureInMus01(d88test::kCampaignSignature), cut});
     },
     [] { return programLines(1); }, none, 0,
     [] { return programFilesWithSignatureInMus01(d88test::kCampaignSignature); }},
    {"runs_missing_only_their_last_sector",
     // The longest run goes first, so a tail not cleared would show its
     // bytes.
     [] {
       SampleDisk map = mapDisk();
       map.missing.insert({17, 7});
       SampleDisk camp = campaign();
       camp.missing.insert({14, 14});
       SampleDisk prog = program();
       prog.missing = {{52, 4}, {53, 5}, {54, 3}};
       return image({map, camp, prog});
     },
     [] { return mapLines(1) + campaignLines(2) + programLines(3); },
     [] {
       return cannotReadToEnd("MUS03") + cannotReadToEnd("MUS02") + cannotReadToEnd("DRIVER") +
              cannotReadToEnd("MUS00") + cannotReadToEnd("MUS01");
     },
     0,
     [] {
       return Files{{"DRIVER", lastSectorZeroed("DRIVER", 1)},
                    {"MUS00", lastSectorZeroed("MUS00", 1)},
                    {"MUS01", lastSectorZeroed("MUS01", 1)},
                    {"MUS02", lastSectorZeroed("MUS02", 2)},
                    {"MUS03", lastSectorZeroed("MUS03", 3)}};
     }},
    {"short_identification_sector_is_seen_with_zeros",
     // The campaign signature at byte 32 lies beyond a 32-byte sector.
     [] {
       SampleDisk first = campaign(2);
       SampleDisk cut = campaign(4);
       cut.shortened[{0, 4}] = 32;
       return image({cut, first});
     },
     [] { return campaignLines(2); }, none, 0,
     [] {
       return Files{{"MUS02", d88test::expectedFile("MUS02", 2)}};
     }},
};

class ImageCaseTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageCaseTest, StreamsStatusAndFiles) {
  const ImageCase& c = GetParam();
  D88cutRun run;
  const d88test::CommandResult result = run.run(c.image());
  EXPECT_EQ(result.out, c.out());
  EXPECT_EQ(result.err, c.err());
  EXPECT_EQ(result.status, c.status);
  expectFiles(run.files(), c.files());
  expectInfoAgrees(run.imagePath(), result, run.files());
}

INSTANTIATE_TEST_SUITE_P(Images, ImageCaseTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& param) {
                           return std::string(param.param.what);
                         });

// --- signatures one byte off ------------------------------------------------------

struct NearMissCase {
  const char* what;
  d88test::Signature kind;
  bool lastByte;  // else the first byte is changed
};

void PrintTo(const NearMissCase& c, std::ostream* os) { *os << c.what; }

class NearMissTest : public ::testing::TestWithParam<NearMissCase> {};

// A disk carrying all tracks of the set, so that a wrong recognition would
// show as lines and files.
TEST_P(NearMissTest, IsNotRecognized) {
  const NearMissCase& c = GetParam();
  d88test::SignatureBytes signature = d88test::signatureBytes(c.kind);
  uint8_t& changed = c.lastByte ? signature.bytes.back() : signature.bytes.front();
  changed = static_cast<uint8_t>(changed ^ 0x01);
  SampleDisk disk = stranger();
  disk.overlays[{0, 4}] = d88test::signatureOverlay(signature);
  D88cutRun run;
  const d88test::CommandResult result = run.run(image({disk}));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(run.files(), {});
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, NearMissTest,
    ::testing::Values(NearMissCase{"program_first_byte", d88test::kProgramSignature, false},
                      NearMissCase{"program_last_byte", d88test::kProgramSignature, true},
                      NearMissCase{"campaign_first_byte", d88test::kCampaignSignature, false},
                      NearMissCase{"campaign_last_byte", d88test::kCampaignSignature, true},
                      NearMissCase{"map_first_byte", d88test::kMapSignature, false},
                      NearMissCase{"map_last_byte", d88test::kMapSignature, true}),
    [](const ::testing::TestParamInfo<NearMissCase>& param) {
      return std::string(param.param.what);
    });

// --- output files ---------------------------------------------------------------

TEST(D88cutOutput, SecondRunReplacesLongerFiles) {
  D88cutRun run;
  for (const char* name : {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}) {
    d88test::writeFile((run.work() / name).string(), Bytes(20000, 'x'));
  }
  const d88test::CommandResult result = run.run(image({program(), campaign(), mapDisk()}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  expectFiles(run.files(), merged({programFiles(),
                                   {{"MUS02", d88test::expectedFile("MUS02", 2)}},
                                   {{"MUS03", d88test::expectedFile("MUS03", 3)}}}));
}

TEST(D88cutOutput, NameBlockedByADirectoryIsReportedAndTheRestWritten) {
  D88cutRun run;
  fs::create_directory(run.work() / "MUS01");
  const d88test::CommandResult result = run.run(image({program(), campaign()}));
  EXPECT_EQ(result.out, programLines(1) + campaignLines(2));
  EXPECT_EQ(result.err, cannotCreate("MUS01"));
  EXPECT_EQ(result.status, 1);
  Files expected = merged({programFiles(), {{"MUS02", d88test::expectedFile("MUS02", 2)}}});
  expected.erase("MUS01");
  expectFiles(run.files(), expected);
  // No temporary file is left behind, and the directory stands as it was.
  EXPECT_EQ(run.names(), (std::vector<std::string>{"DRIVER", "MUS00", "MUS01", "MUS02"}));
  EXPECT_TRUE(fs::is_directory(run.work() / "MUS01"));
}

TEST(D88cutOutput, FailedWriteIsReportedAndLeavesTheOldFile) {
  D88cutRun run;
  d88test::writeFile((run.work() / "MUS02").string(), Bytes(10, 'o'));
  d88test::CommandOptions options;
  options.fileSizeLimit = 2000;  // DRIVER fits, the other files do not
  const d88test::CommandResult result = run.run(image({program(), campaign()}), options);
  EXPECT_EQ(result.out, programLines(1) + campaignLines(2));
  EXPECT_EQ(result.err, cannotWrite("MUS00") + cannotWrite("MUS01") + cannotWrite("MUS02"));
  EXPECT_EQ(result.status, 1);
  expectFiles(run.files(),
              {{"DRIVER", d88test::expectedFile("DRIVER", 1)}, {"MUS02", Bytes(10, 'o')}});
}

// What stood under an output name before the run, and the permission bits
// the name carries after it.
struct ModeCase {
  const char* name;
  enum { kNone, kFile, kLink } old;
  mode_t oldMode;  // of the file, or of the link's target
  mode_t expected;
};

constexpr mode_t kTestUmask = 027;

const ModeCase kModeCases[] = {
    {"DRIVER", ModeCase::kFile, 0600, 0600},
    {"MUS00", ModeCase::kFile, 0666, 0666},   // the umask is not applied again
    {"MUS01", ModeCase::kFile, 04755, 0755},  // nor a set-ID bit carried over
    {"MUS02", ModeCase::kNone, 0, 0640},      // a new file: 0666 less the umask
    {"MUS03", ModeCase::kLink, 0700, 0640},   // the link is replaced, its target not asked
};

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The umask of this process, and so of the programs it runs, for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

TEST(D88cutOutput, ReplacedFilesKeepTheirPermissionBits) {
  D88cutRun run;
  const fs::path outside = run.work().parent_path();
  for (const ModeCase& c : kModeCases) {
    const fs::path path = run.work() / c.name;
    if (c.old == ModeCase::kFile) {
      d88test::writeFile(path.string(), Bytes(20000, 'x'));
      ASSERT_EQ(::chmod(path.c_str(), c.oldMode), 0) << c.name;
    } else if (c.old == ModeCase::kLink) {
      const fs::path target = outside / (std::string(c.name) + ".target");
      d88test::writeFile(target.string(), Bytes(5, 'v'));
      ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0) << c.name;
      fs::create_symlink(target, path);
    }
  }
  const ScopedUmask umask(kTestUmask);
  const d88test::CommandResult result = run.run(image({program(), campaign(), mapDisk()}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(run.files(), merged({programFiles(),
                                   {{"MUS02", d88test::expectedFile("MUS02", 2)}},
                                   {{"MUS03", d88test::expectedFile("MUS03", 3)}}}));
  for (const ModeCase& c : kModeCases) {
    EXPECT_EQ(modeOf(run.work() / c.name), c.expected) << c.name;
  }
  EXPECT_EQ(modeOf(outside / "MUS03.target"), 0700u);
}

// A new file is 0666 less the umask, as a file that open(2) creates; a
// replaced one keeps its bits, whatever the umask would leave of them.
struct UmaskCase {
  mode_t umask;
  mode_t newMode;
};

class UmaskTest : public ::testing::TestWithParam<UmaskCase> {};

TEST_P(UmaskTest, NewFilesAreMadeThroughTheUmask) {
  const UmaskCase& c = GetParam();
  D88cutRun run;
  d88test::writeFile((run.work() / "DRIVER").string(), Bytes(20, 'x'));
  ASSERT_EQ(::chmod((run.work() / "DRIVER").c_str(), 0666), 0);
  const ScopedUmask umask(c.umask);
  const d88test::CommandResult result = run.run(image({program(), campaign()}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(run.files(),
              merged({programFiles(), {{"MUS02", d88test::expectedFile("MUS02", 2)}}}));
  EXPECT_EQ(modeOf(run.work() / "MUS02"), c.newMode);
  EXPECT_EQ(modeOf(run.work() / "MUS00"), c.newMode);
  EXPECT_EQ(modeOf(run.work() / "DRIVER"), 0666u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, UmaskTest,
                         ::testing::Values(UmaskCase{022, 0644}, UmaskCase{002, 0664}),
                         [](const ::testing::TestParamInfo<UmaskCase>& param) {
                           return "umask_0" + std::to_string(param.param.umask / 8) +
                                  std::to_string(param.param.umask % 8);
                         });

// Truncating a file the user may not write fails, so it is not replaced
// either; root may write anything, so this shows only for other users.
TEST(D88cutOutput, FileTheUserMayNotWriteIsLeftAsItWas) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any file";
  }
  D88cutRun run;
  const fs::path old = run.work() / "MUS00";
  d88test::writeFile(old.string(), Bytes(10, 'o'));
  ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
  const d88test::CommandResult result = run.run(image({program()}));
  EXPECT_EQ(result.out, programLines(1));
  EXPECT_EQ(result.err, cannotCreate("MUS00"));
  EXPECT_EQ(result.status, 1);
  Files expected = programFiles();
  expected["MUS00"] = Bytes(10, 'o');
  expectFiles(run.files(), expected);
  EXPECT_EQ(modeOf(old), 0444u);
  EXPECT_EQ(run.names(), (std::vector<std::string>{"DRIVER", "MUS00", "MUS01"}));
}

// Temporary names already taken are passed over, never written through,
// and a link under an output name is replaced, not followed.
TEST(D88cutOutput, ExistingNamesAreNotWrittenThrough) {
  D88cutRun run;
  const fs::path outside = run.work().parent_path();
  d88test::writeFile((outside / "victim").string(), Bytes(5, 'v'));
  d88test::writeFile((run.work() / "MUS02.0.tmp").string(), Bytes(4, 'k'));
  fs::create_symlink(outside / "victim", run.work() / "MUS02.1.tmp");
  fs::create_symlink(outside / "victim", run.work() / "MUS02");
  const d88test::CommandResult result = run.run(image({campaign()}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(d88test::readFile((outside / "victim").string()), Bytes(5, 'v'));
  EXPECT_FALSE(fs::is_symlink(run.work() / "MUS02"));
  expectFiles(run.files(), {{"MUS02", d88test::expectedFile("MUS02", 2)},
                            {"MUS02.0.tmp", Bytes(4, 'k')},
                            {"MUS02.1.tmp", Bytes(5, 'v')}});
  EXPECT_EQ(run.names(), (std::vector<std::string>{"MUS02", "MUS02.0.tmp", "MUS02.1.tmp"}));
}

// Temporary files that an earlier run left, say when it was killed, never
// block an output name, however many there are.
TEST(D88cutOutput, StaleTemporaryFilesDoNotBlockTheName) {
  D88cutRun run;
  Files expected = programFiles();
  for (int k = 0; k < 100; ++k) {
    const std::string stale = "DRIVER." + std::to_string(k) + ".tmp";
    d88test::writeFile((run.work() / stale).string(), Bytes(3, 's'));
    expected[stale] = Bytes(3, 's');
  }
  const d88test::CommandResult result = run.run(image({program()}));
  EXPECT_EQ(result.out, programLines(1));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(run.files(), expected);
}

TEST(D88cutOutput, ErrorLinesKeepTheirPlaceAmongOutputLines) {
  D88cutRun run;
  fs::create_directory(run.work() / "MUS00");
  d88test::CommandOptions options;
  options.mergeStreams = true;
  SampleDisk broken = programMissing({54, 1});  // MUS01 breaks after 11 sectors
  const d88test::CommandResult result = run.run(image({broken}), options);
  EXPECT_EQ(result.out, programFound(1) + cutting("DRIVER") + cutting("MUS00") +
                            cannotCreate("MUS00") + cutting("MUS01") + cannotReadToEnd("MUS01"));
  EXPECT_EQ(result.status, 1);
}

TEST(D88cutOutput, UnwritableStandardOutputFailsTheRun) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  D88cutRun run;
  d88test::CommandOptions options;
  options.stdoutPath = "/dev/full";
  const d88test::CommandResult result = run.run(image({campaign()}), options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  expectFiles(run.files(), {{"MUS02", d88test::expectedFile("MUS02", 2)}});
}

// --- command line and opening -----------------------------------------------------

TEST(D88cutCommandLine, WrongArgumentCountShowsUsage) {
  D88cutRun run;
  d88test::writeFile(run.imagePath(), image({program()}));
  const std::vector<std::vector<std::string>> argvs = {{kBinary},
                                                       {kBinary, run.imagePath(), run.imagePath()}};
  for (const auto& argv : argvs) {
    const d88test::CommandResult result = run.runWith(argv);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Usage: " + kBinary + " [d88file]\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(run.names().empty());
  }
}

// The help and the version, in English, on standard output with status 0;
// nothing is opened or written. A file of such a name is reached as ./NAME.
TEST(D88cutCommandLine, HelpAndVersion) {
  const std::string help =
      "Usage: d88cut IMAGE\n"
      "Cuts the files DRIVER, MUS00, MUS01, MUS02 and MUS03 of the disk set out of\n"
      "the disk image IMAGE into the current directory. IMAGE is a D88 image, or\n"
      "a disk in another format that d88info reads. A file named like an option\n"
      "is given as ./NAME.\n"
      "\n"
      "  -h, --help  show this help\n"
      "  --version   show the version\n";
  const struct {
    const char* argument;
    std::string out;
  } cases[] = {
      {"--help", help},
      {"-h", help},
      {"--version", "d88cut " D88CUT_VERSION "\n"},
  };
  for (const auto& c : cases) {
    D88cutRun run;
    const Bytes imageBytes = image({program()});
    d88test::writeFile((run.work() / c.argument).string(), imageBytes);
    const d88test::CommandResult result = run.runWith({kBinary, c.argument});
    EXPECT_EQ(result.out, c.out) << c.argument;
    EXPECT_EQ(result.err, "") << c.argument;
    EXPECT_EQ(result.status, 0) << c.argument;
    expectFiles(run.files(), {{c.argument, imageBytes}});
    const d88test::CommandResult asPath = run.runWith({kBinary, std::string("./") + c.argument});
    EXPECT_EQ(asPath.out, programLines(1)) << c.argument;
    EXPECT_EQ(asPath.status, 0) << c.argument;
    d88test::CommandOptions full;
    full.stdoutPath = "/dev/full";
    EXPECT_EQ(run.runWith({kBinary, c.argument}, full).status, 1) << c.argument;
  }
  // Beside another word it is a wrong command line, as any two words are.
  D88cutRun run;
  const d88test::CommandResult two = run.runWith({kBinary, "--help", "x.d88"});
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err, "Usage: " + kBinary + " [d88file]\n");
  EXPECT_EQ(two.status, 1);
}

// A lone "-" is a file name like any other, not standard input or an
// option.
TEST(D88cutCommandLine, LoneDashIsAFileName) {
  D88cutRun run;
  const Bytes imageBytes = image({program()});
  d88test::writeFile((run.work() / "-").string(), imageBytes);
  const d88test::CommandResult result = run.runWith({kBinary, "-"});
  EXPECT_EQ(result.out, programLines(1));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  expectFiles(run.files(), merged({programFiles(), {{"-", imageBytes}}}));
}

TEST(D88cutCommandLine, ImageThatCannotBeOpened) {
  D88cutRun run;
  for (const std::string& path : {run.imagePath() + ".absent", run.work().string()}) {
    const d88test::CommandResult result = run.runWith({kBinary, path});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, cannotOpen()) << path;
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_TRUE(run.names().empty());
}

// A FIFO, a socket and character devices are refused at once: a FIFO with
// no writer would otherwise block both commands, and a device read as if
// it were an image. Should the open block again, a writer that comes once
// the FIFO is opened for reading lets the run end with its end of file,
// which the expected lines tell apart.
class SpecialFiles {
 public:
  SpecialFiles() {
    EXPECT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath();
    EXPECT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    writer_ = std::thread([path = fifo()] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
      }
    });
  }
  ~SpecialFiles() {
    // The writer waits for a reader; this one lets it go.
    const int reader = ::open(fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    ::close(reader);
    ::close(socket_);
  }

  std::string fifo() const { return dir_.file("fifo.d88"); }
  std::string socketPath() const { return dir_.file("socket.d88"); }
  std::vector<std::string> paths() const {
    return {fifo(), socketPath(), "/dev/null", "/dev/urandom", "/dev/ptmx"};
  }

 private:
  d88test::TempDir dir_;
  int socket_ = -1;
  std::thread writer_;
};

TEST(D88cutCommandLine, SpecialFilesAreRefused) {
  const SpecialFiles special;
  D88cutRun run;
  for (const std::string& path : special.paths()) {
    const d88test::CommandResult result = run.runWith({kBinary, path});
    EXPECT_EQ(result.out, "") << path;
    EXPECT_EQ(result.err, cannotOpen()) << path;
    EXPECT_EQ(result.status, 1) << path;
  }
  EXPECT_TRUE(run.names().empty());
}

TEST(D88infoCommandLine, SpecialFilesAreRefused) {
  const SpecialFiles special;
  D88cutRun run;
  std::vector<std::string> argv = {kInfoBinary, "--json"};
  std::string expectedErr;
  for (const std::string& path : special.paths()) {
    argv.push_back(path);
    expectedErr += "d88info: " + path + ": not a regular file\n";
  }
  const d88test::CommandResult result = run.runWith(argv);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, expectedErr);
  const nlohmann::json report = nlohmann::json::parse(result.out);
  ASSERT_EQ(report.size(), special.paths().size());
  for (const nlohmann::json& image : report) {
    EXPECT_EQ(image.at("error"), "not a regular file") << image.at("path");
    EXPECT_TRUE(image.at("disks").empty());
  }
}

#if defined(__linux__)
// Regular files whose size is not what reading them gives (0 for those of
// /proc, a page for those of /sys) are refused, not taken as empty or as a
// page of zeros.
std::vector<std::string> filesOfUntoldSize() {
  std::vector<std::string> paths;
  for (const char* path : {"/proc/cpuinfo", "/sys/devices/system/cpu/online"}) {
    if (fs::exists(path)) {
      paths.emplace_back(path);
    }
  }
  return paths;
}

TEST(D88cutCommandLine, FileWhoseReadsDoNotEndAtItsSizeIsRefused) {
  D88cutRun run;
  for (const std::string& path : filesOfUntoldSize()) {
    const d88test::CommandResult result = run.runWith({kBinary, path});
    EXPECT_EQ(result.out, "") << path;
    EXPECT_EQ(result.err, cannotOpen()) << path;
    EXPECT_EQ(result.status, 1) << path;
  }
  EXPECT_TRUE(run.names().empty());
}

TEST(D88infoCommandLine, FileWhoseReadsDoNotEndAtItsSizeIsRefused) {
  D88cutRun run;
  for (const std::string& path : filesOfUntoldSize()) {
    const d88test::CommandResult text = run.runWith({kInfoBinary, path});
    EXPECT_EQ(text.status, 1) << path;
    EXPECT_EQ(text.out, "") << path;
    EXPECT_EQ(text.err, "d88info: " + path + ": reading it does not end at its size\n");
    const d88test::CommandResult json = run.runWith({kInfoBinary, "--json", path});
    EXPECT_EQ(json.status, 1) << path;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].at("error"), "reading it does not end at its size") << path;
    EXPECT_TRUE(report[0].at("fileSize").is_null()) << path;
    EXPECT_TRUE(report[0].at("disks").empty()) << path;
  }
}

// /proc/self/mem is a regular file whose first page no process maps: every
// read of it fails with EIO, which neither command may take for the end of
// the file.
constexpr char kUnreadable[] = "/proc/self/mem";

TEST(D88cutCommandLine, ReadErrorFailsTheRun) {
  D88cutRun run;
  const d88test::CommandResult result = run.runWith({kBinary, kUnreadable});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, d88test::sjis("ファイルを読み込めません.\n"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(run.names().empty());
}

TEST(D88infoCommandLine, ReadErrorIsNamedWithTheSystemsReason) {
  D88cutRun run;
  const d88test::CommandResult text = run.runWith({kInfoBinary, kUnreadable});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "d88info: /proc/self/mem: read error: Input/output error\n");
  const d88test::CommandResult json = run.runWith({kInfoBinary, "--json", kUnreadable});
  EXPECT_EQ(json.status, 1);
  const nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].at("error"), "read error: Input/output error");
  EXPECT_TRUE(report[0].at("disks").empty());
}
#endif

// --- images written by an independent D88 writer -------------------------------------

#if defined(D88CUT_PEER_FIXTURES)
class PeerFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerFixtureTest, GivesTheExpectedOutputAndFiles) {
  const fs::path fixtures = D88CUT_PEER_FIXTURES;
  const std::string name = GetParam();
  D88cutRun run;
  const d88test::CommandResult result =
      run.runWith({kBinary, (fixtures / (name + ".d88")).string()});
  const Bytes expectedOut = d88test::readFile((fixtures / (name + ".stdout")).string());
  EXPECT_EQ(result.out, std::string(expectedOut.begin(), expectedOut.end()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Each image's files stand in an expected/ beside it.
  const fs::path expectedDir = (fixtures / name).parent_path() / "expected";
  Files expected;
  for (const char* file : {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}) {
    expected[file] = d88test::readFile((expectedDir / file).string());
  }
  expectFiles(run.files(), expected);
  expectInfoAgrees((fixtures / (name + ".d88")).string(), result, run.files());
}

// damaged/damaged.d88 carries status bytes, deleted-data flags and a
// repeated ID, which d88cut reads past as it always has.
INSTANTIATE_TEST_SUITE_P(Peer, PeerFixtureTest,
                         ::testing::Values("set", "mixed", "damaged/damaged"));

// The recognition texts of the tests are the ones an independent run shows.
TEST(ExpectedTexts, MatchThePeerFixture) {
  const Bytes out = d88test::readFile((fs::path(D88CUT_PEER_FIXTURES) / "set.stdout").string());
  EXPECT_EQ(std::string(out.begin(), out.end()), programLines(1) + campaignLines(2) + mapLines(3));
}
#endif

// --- d88info's manual page names every key of its JSON report -------------------

// The arguments of a roff request line after the request name: split at
// spaces, a quoted argument kept whole, an escaped character (such as the
// unbreakable "\ ") kept in its word.
std::vector<std::string> requestArguments(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '\\' && i + 1 < line.size()) {
      word += line.substr(i, 2);
      inWord = true;
      ++i;
    } else if (ch == '"' && (quoted || !inWord)) {
      quoted = !quoted;
      inWord = true;
    } else if (ch == ' ' && !quoted) {
      if (inWord) {
        words.push_back(word);
      }
      word.clear();
      inWord = false;
    } else {
      word += ch;
      inWord = true;
    }
  }
  if (inWord) {
    words.push_back(word);
  }
  return words;
}

// Every word set in bold in the section ".SS JSON report" of a manual page:
// the arguments that .B, .BR, .RB, .BI and .IB set in bold, and \fB runs.
std::set<std::string> boldWordsOfJsonSection(const std::string& page) {
  // The font requests that alternate bold with another font, and the first
  // argument each sets in bold; .B sets all of them.
  const std::map<std::string, size_t> firstBold = {
      {".B", 0}, {".BR", 0}, {".BI", 0}, {".RB", 1}, {".IB", 1}};
  std::set<std::string> bold;
  std::istringstream lines(page);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) {
      inSection = line == ".SS JSON report";
      continue;
    }
    if (!inSection) {
      continue;
    }
    const auto font = firstBold.find(line.substr(0, line.find(' ')));
    if (font != firstBold.end()) {
      const std::vector<std::string> arguments = requestArguments(line);
      const size_t step = font->first == ".B" ? 1 : 2;
      for (size_t i = font->second; i < arguments.size(); i += step) {
        bold.insert(arguments[i]);
      }
    }
    for (size_t at = line.find("\\fB"); at != std::string::npos; at = line.find("\\fB", at)) {
      at += 3;
      bold.insert(line.substr(at, line.find("\\f", at) - at));
    }
  }
  return bold;
}

void collectKeys(const nlohmann::json& value, std::set<std::string>& keys) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      keys.insert(key);
      collectKeys(member, keys);
    }
  } else if (value.is_array()) {
    for (const nlohmann::json& element : value) {
      collectKeys(element, keys);
    }
  }
}

// A key new to the report must come with its description: every key that
// the report of any end-to-end image holds is named in bold in the manual
// page's JSON section.
TEST(D88infoManual, NamesEveryKeyOfTheJsonReport) {
  d88test::TempDir dir;
  std::vector<std::string> images;
  for (const ImageCase& c : kImageCases) {
    images.push_back(dir.file(std::string(c.what) + ".d88"));
    d88test::writeFile(images.back(), c.image());
  }
#if defined(D88CUT_PEER_FIXTURES)
  const fs::path peer = D88CUT_PEER_FIXTURES;
  for (const char* name : {"set", "mixed"}) {
    images.push_back((peer / (std::string(name) + ".d88")).string());
  }
  // The other formats: bit cells, raw sectors, flux with a mark, an
  // archive and a broken file.
  if (fs::exists(peer / "formats" / "program.hfe")) {
    for (const char* name : {"program.hfe", "program.2d"}) {
      images.push_back((peer / "formats" / name).string());
    }
    const auto unpacked = [&](const fs::path& from, const std::string& to, const char* how) {
      d88test::runTool(dir.path().string(), {"gzip", how, from.string()}, dir.file(to));
      images.push_back(dir.file(to));
    };
    unpacked(peer / "formats" / "program-damaged.scp.gz", "damaged.scp", "-dc");
    unpacked(peer / "set.d88", "set.d88.gz", "-c");
    const Bytes hfe = d88test::readFile((peer / "formats" / "program.hfe").string());
    images.push_back(dir.file("cut.hfe"));
    d88test::writeFile(images.back(), Bytes(hfe.begin(), hfe.begin() + 2048));
  }
#endif
  // A set cut short inside its program disk: its files say why their
  // sectors are missing.
  Bytes cutSet = d88test::sampleSetImage();
  cutSet.resize(30000);
  images.push_back(dir.file("cut set.d88"));
  d88test::writeFile(images.back(), cutSet);
  images.push_back(dir.file("no such image.d88"));  // the report of an image not opened

  std::vector<std::string> arguments = {kInfoBinary, "--json"};
  arguments.insert(arguments.end(), images.begin(), images.end());
  const d88test::CommandResult info = d88test::runCommand(dir.path().string(), arguments);
  ASSERT_EQ(info.status, 1) << info.err;  // the missing image, and the broken one
  std::set<std::string> keys;
  collectKeys(nlohmann::json::parse(info.out), keys);

  const Bytes page = d88test::readFile(D88INFO_MANUAL);
  const std::set<std::string> named = boldWordsOfJsonSection(std::string(page.begin(), page.end()));
  ASSERT_FALSE(named.empty()) << "no bold word in the section \".SS JSON report\" of "
                              << D88INFO_MANUAL;
  for (const std::string& key : keys) {
    EXPECT_EQ(named.count(key), 1u) << "the JSON key \"" << key << "\" is not named in bold in "
                                    << "the section \".SS JSON report\" of " << D88INFO_MANUAL;
  }
}

}  // namespace
