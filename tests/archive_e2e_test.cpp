// End-to-end tests of archives: d88cut, d88info and d88join on the set's
// disks packed by the usual tools in every kind that every build reads
// (ZIP, gzip) and that a libarchive build reads too (xz, bzip2, tar alone
// and compressed), with a readme and a folder beside the images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dir_files.h"
#include "support/expect_files.h"
#include "support/image_builder.h"
#include "support/run_command.h"
#include "support/stored_zip.h"
#include "support/system_tools.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Files;
using d88test::storedZip;
using d88test::unicodePath;

const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);
const std::string kInfo = d88test::binaryUnderTest("D88INFO_TEST_BINARY", D88INFO_BINARY);
const std::string kJoin = d88test::binaryUnderTest("D88JOIN_TEST_BINARY", D88JOIN_BINARY);
const std::string kPut = d88test::binaryUnderTest("D88PUT_TEST_BINARY", D88PUT_BINARY);
const fs::path kPeer = D88CUT_PEER_FIXTURES;
const fs::path kFormats = kPeer / "formats";
// Whether the commands under test unpack every kind of archive (a build
// with libarchive) or ZIP and gzip alone (zlib's, as the cross builds that
// these tests also drive, which say so through D88CUT_TEST_ZLIB_ONLY).
const bool kArchivesAll = D88CUT_ARCHIVES_ALL && std::getenv("D88CUT_TEST_ZLIB_ONLY") == nullptr;

// The three disks of the set in three formats, in the set's order.
const std::vector<std::string> kImages = {"program.hfe", "campaign.2d", "map.scp"};

struct KindCase {
  const char* name;
  const char* archive;  // the file made, in the scratch directory
  // The command that packs, run in the scratch directory: "IMAGES" stands
  // for the three images, a readme and a folder holding a note; "SET" for
  // set.d88 alone (a compressed stream holds one file).
  std::vector<std::string> pack;
  bool everyBuild;  // read by every build (zlib's too), not only libarchive's
  // What d88info lists, in the archive's order, after "ARCHIVE: ".
  std::vector<std::string> listed;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kListedFiles = {"program.hfe: HFE image",
                                               "README.txt: skipped: not a disk image",
                                               "campaign.2d: raw image",
                                               "docs/: skipped: a folder",
                                               "docs/note.txt: skipped: not a disk image",
                                               "map.scp: SCP image"};

class Kind : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    fs::create_directory(root_.path() / "in");
    fs::create_directory(root_.path() / "in" / "docs");
    fs::create_directory(root_.path() / "work");
    copy(kFormats / "program.hfe", "program.hfe");
    copy(kFormats / "campaign.2d", "campaign.2d");
    unzipTo(kFormats / "map.scp.gz", "map.scp");
    copy(kPeer / "set.d88", "set.d88");
    d88test::writeFile(in("README.txt"), Bytes{'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'});
    d88test::writeFile(in("docs/note.txt"), Bytes{'n', 'o', 't', 'e', '\n'});
  }

  std::string in(const std::string& name) const { return (root_.path() / "in" / name).string(); }

  void copy(const fs::path& from, const std::string& name) const {
    fs::copy_file(from, in(name), fs::copy_options::overwrite_existing);
  }

  void unzipTo(const fs::path& from, const std::string& name) const {
    d88test::gunzipped(from.string(), in(name));
  }

  // Packs the archive of the case; its path.
  std::string pack(const KindCase& c) const {
    std::vector<std::string> argv;
    for (const std::string& word : c.pack) {
      if (word == "IMAGES") {
        // The archive's order: an image, the readme, an image, the folder,
        // an image.
        for (const char* name : {"program.hfe", "README.txt", "campaign.2d", "docs", "map.scp"}) {
          argv.emplace_back(name);
        }
      } else {
        argv.push_back(word);
      }
    }
    d88test::CommandOptions options;
    options.systemTool = true;
    if (argv.size() >= 2 && argv.back() == ">") {
      argv.pop_back();
      options.stdoutPath = (root_.path() / c.archive).string();
    }
    const d88test::CommandResult packed =
        d88test::runCommand((root_.path() / "in").string(), argv, options);
    EXPECT_EQ(packed.status, 0) << packed.err;
    return (root_.path() / c.archive).string();
  }

  d88test::TempDir root_;
};

Files expectedSet() {
  return d88test::filesNamed(kPeer / "expected", {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"});
}

using d88test::filesIn;

// d88cut on the archive cuts the set from the images inside, as from the
// set's D88: the same lines, the same files, nothing else.
TEST_P(Kind, D88cutCutsTheSetFromTheImagesInside) {
  const KindCase& c = GetParam();
  const std::string archive = pack(c);
  const fs::path work = root_.path() / "work";
  const d88test::CommandResult cut = d88test::runCommand(work.string(), {kCut, archive});
  const Bytes expected = d88test::readFile((kPeer / "set.stdout").string());
  EXPECT_EQ(cut.out, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  d88test::expectFiles(filesIn(work), expectedSet());
}

// d88info reports each entry as ARCHIVE: NAME, in the archive's order, and
// what is no image as skipped, which is no failure.
TEST_P(Kind, D88infoReportsEachEntry) {
  const KindCase& c = GetParam();
  const std::string archive = pack(c);
  const d88test::CommandResult info = d88test::runCommand(root_.path().string(), {kInfo, archive});
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.status, 0);
  size_t from = 0;
  for (const std::string& line : c.listed) {
    std::string wanted = archive;
    wanted += ": ";
    wanted += line;
    const size_t at = info.out.find(wanted, from);
    EXPECT_NE(at, std::string::npos) << wanted << " in\n" << info.out;
    if (at != std::string::npos) {
      from = at + wanted.size();
    }
  }
  EXPECT_EQ(info.out.find("skipped", from), std::string::npos);
}

// d88join takes each image inside as an input; d88cut cuts the set from
// what it wrote.
TEST_P(Kind, D88joinTakesEachImageInside) {
  const KindCase& c = GetParam();
  const std::string archive = pack(c);
  const std::string out = (root_.path() / "joined.d88").string();
  const d88test::CommandResult join =
      d88test::runCommand(root_.path().string(), {kJoin, out, archive});
  EXPECT_EQ(join.err, "");
  ASSERT_EQ(join.status, 0);
  EXPECT_NE(join.out.find("disk 1: " + archive + ": "), std::string::npos) << join.out;
  const fs::path work = root_.path() / "work";
  const d88test::CommandResult cut = d88test::runCommand(work.string(), {kCut, out});
  EXPECT_EQ(cut.status, 0);
  d88test::expectFiles(filesIn(work), expectedSet());
}

std::vector<KindCase> kinds() {
  const std::vector<std::string> setD88 = {"set.d88: "};
  std::vector<KindCase> cases = {
      {"zip_deflate", "set.zip", {"zip", "-q", "-r", "../set.zip", "IMAGES"}, true, kListedFiles},
      {"zip_stored",
       "set.zip",
       {"zip", "-q", "-0", "-r", "../set.zip", "IMAGES"},
       true,
       kListedFiles},
      {"gzip", "set.d88.gz", {"gzip", "-c", "set.d88", ">"}, true, setD88},
  };
  const std::vector<KindCase> more = {
      {"xz", "set.d88.xz", {"xz", "-c", "set.d88", ">"}, false, setD88},
      {"bzip2", "set.d88.bz2", {"bzip2", "-c", "set.d88", ">"}, false, setD88},
      {"tar", "set.tar", {"tar", "cf", "../set.tar", "IMAGES"}, false, kListedFiles},
      {"tar_gz", "set.tar.gz", {"tar", "czf", "../set.tar.gz", "IMAGES"}, false, kListedFiles},
      {"tar_xz", "set.tar.xz", {"tar", "cJf", "../set.tar.xz", "IMAGES"}, false, kListedFiles},
      {"tar_bz2", "set.tar.bz2", {"tar", "cjf", "../set.tar.bz2", "IMAGES"}, false, kListedFiles},
  };
  if (kArchivesAll) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Archives, Kind, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<KindCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

namespace {

// --- bounds: each refused, by d88cut and d88info alike ----------------------

struct BoundCase {
  const char* name;
  // Makes the archive in `dir` (the images beside it) and returns its name.
  std::string (*make)(const fs::path& dir);
  std::string why;  // what d88info says after "ARCHIVE: " on standard error
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

void run(const fs::path& dir, const std::vector<std::string>& argv) {
  d88test::runTool(dir.string(), argv);
}

// The offset of the first stored entry's data in a ZIP: after its local
// header and name (zip writes no extra field with -X).
size_t firstData(const Bytes& zip) {
  return 30 + (zip[26] | (zip[27] << 8)) + (zip[28] | (zip[29] << 8));
}

class Bound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bound, IsRefused) {
  const BoundCase& c = GetParam();
  d88test::TempDir root;
  const fs::path& dir = root.path();
  fs::create_directory(dir / "work");
  fs::copy_file(kFormats / "campaign.2d", dir / "campaign.2d");
  const std::string archive = (dir / c.make(dir)).string();
  const d88test::CommandResult info = d88test::runCommand(dir.string(), {kInfo, archive});
  EXPECT_EQ(info.err, "d88info: " + archive + ": " + c.why + "\n");
  EXPECT_EQ(info.status, 1);
  const d88test::CommandResult cut = d88test::runCommand((dir / "work").string(), {kCut, archive});
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err,
            "\x83t\x83@\x83"
            "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n");
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(filesIn(dir / "work").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Bound,
    ::testing::Values(BoundCase{"encrypted",
                                [](const fs::path& dir) {
                                  run(dir, {"zip", "-q", "-P", "secret", "enc.zip", "campaign.2d"});
                                  return std::string("enc.zip");
                                },
                                "campaign.2d: encrypted: unpack it with its password first"},
                      BoundCase{"wrong_crc",
                                [](const fs::path& dir) {
                                  run(dir, {"zip", "-q", "-0", "-X", "crc.zip", "campaign.2d"});
                                  Bytes zip = d88test::readFile((dir / "crc.zip").string());
                                  zip[firstData(zip) + 1000] ^= 0x01;
                                  d88test::writeFile((dir / "crc.zip").string(), zip);
                                  return std::string("crc.zip");
                                },
                                "campaign.2d: damaged: its CRC-32 does not match its bytes"},
                      BoundCase{"bomb",
                                [](const fs::path& dir) {
                                  // 80 MiB of zeros: past the floor, and gzip packs them
                                  // about 1,000 to 1.
                                  d88test::writeFile((dir / "zeros.2d").string(),
                                                     Bytes(size_t{80} * 1024 * 1024, 0));
                                  run(dir, {"gzip", "-n", "zeros.2d"});
                                  return std::string("zeros.2d.gz");
                                },
                                "unpacks to more than 200 times its packed size past 64 MiB, as no "
                                "disk image does: refused as an archive bomb"},
                      BoundCase{
                          "split",
                          [](const fs::path& dir) {
                            run(dir, {"zip", "-q", "-0", "-s", "64k", "split.zip", "campaign.2d"});
                            return std::string("split.z01");  // the first part
                          },
                          "one part of an archive split over several files: join the parts first"}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// --- entry names, and what is passed over ------------------------------------

// An archive inside the archive is named and not unpacked; a readme and a
// folder are passed over: none of them is a problem, and d88cut cuts what
// the images beside them give.
TEST(ArchiveEntries, WhatIsNoImageIsPassedOver) {
  d88test::TempDir root;
  const Bytes image = d88test::readFile((kFormats / "campaign.2d").string());
  const Bytes inner = storedZip({{"campaign.2d", 0, {}, image}});
  const std::string archive = root.file("outer.zip");
  d88test::writeFile(archive, storedZip({{"inner.zip", 0, {}, inner},
                                         {"docs/", 0, {}, {}},
                                         {"README", 0, {}, Bytes(100, 'x')},
                                         {"campaign.2d", 0, {}, image}}));
  const d88test::CommandResult info = d88test::runCommand(root.path().string(), {kInfo, archive});
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind(archive +
                               ": inner.zip: skipped: ZIP archive inside the archive: not "
                               "unpacked\n\n" +
                               archive + ": docs/: skipped: a folder\n\n" + archive +
                               ": README: skipped: not a disk image\n\n" + archive +
                               ": campaign.2d: raw image",
                           0),
            0U)
      << info.out;
  fs::create_directory(root.path() / "work");
  const d88test::CommandResult cut =
      d88test::runCommand((root.path() / "work").string(), {kCut, archive});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(filesIn(root.path() / "work").size(), 1U);
}

// A declared size that is not what the entry holds is damage: a stored
// entry whose sizes say one byte more than its data.
TEST(ArchiveEntries, ADeclaredSizeThatLiesIsRefused) {
  d88test::TempDir root;
  const Bytes image = d88test::readFile((kFormats / "campaign.2d").string());
  Bytes zip = storedZip({{"campaign.2d", 0, {}, image}});
  // The unpacked size of the local header (byte 22) and of the directory's
  // entry (byte 24 of it), one more than the data.
  const size_t directory = 30 + 11 + image.size();
  for (const size_t at : {size_t{22}, directory + 24}) {
    zip[at] = static_cast<uint8_t>(zip[at] + 1);
  }
  const std::string archive = root.file("size.zip");
  d88test::writeFile(archive, zip);
  const d88test::CommandResult info = d88test::runCommand(root.path().string(), {kInfo, archive});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.err.find("campaign.2d: damaged"), std::string::npos) << info.err;
}

}  // namespace

namespace {

// A KryoFlux dump inside an archive (a stream file a track) is one image:
// the fixture's 80 files, and then the set's other two disks after them,
// give the whole set as its D88 does.
TEST(ArchiveDumps, AKryoFluxDumpInsideIsOneImage) {
  d88test::TempDir root;
  const fs::path dir = root.path() / "in";
  fs::create_directories(dir);
  fs::create_directory(root.path() / "work");
  ASSERT_NO_FATAL_FAILURE(
      d88test::runTool(dir.string(), {"unzip", "-q", (kFormats / "program-kf.zip").string()}));
  fs::copy_file(kFormats / "campaign.2d", dir / "campaign.2d");
  fs::copy_file(kFormats / "map.2d", dir / "map.2d");
  std::vector<std::string> zip = {"zip", "-q", "../set.zip"};
  for (int cylinder = 0; cylinder < 40; ++cylinder) {
    for (int head = 0; head < 2; ++head) {
      zip.push_back("program" + std::string(cylinder < 10 ? "0" : "") + std::to_string(cylinder) +
                    "." + std::to_string(head) + ".raw");
    }
  }
  zip.emplace_back("campaign.2d");
  zip.emplace_back("map.2d");
  ASSERT_NO_FATAL_FAILURE(d88test::runTool(dir.string(), zip));
  const std::string archive = (root.path() / "set.zip").string();

  const d88test::CommandResult cut =
      d88test::runCommand((root.path() / "work").string(), {kCut, archive});
  const Bytes expected = d88test::readFile((kPeer / "set.stdout").string());
  EXPECT_EQ(cut.out, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  d88test::expectFiles(filesIn(root.path() / "work"), expectedSet());

  const d88test::CommandResult info = d88test::runCommand(root.path().string(), {kInfo, archive});
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind(archive + ": program*.raw: KryoFlux image", 0), 0U) << info.out;
  EXPECT_NE(info.out.find(archive + ": campaign.2d: raw image"), std::string::npos);
}

}  // namespace

namespace {

// d88put takes the one image inside an archive as IMAGE: its OUT is that
// image's copy with the file put, as from the image itself. An archive of
// several images is refused: OUT is one image's copy.
TEST(ArchivePut, TheOneImageInsideIsTheImage) {
  d88test::TempDir root;
  const fs::path& dir = root.path();
  ASSERT_NO_FATAL_FAILURE(d88test::runTool(dir.string(),
                                           {"gzip", "-c", (kFormats / "program.2d").string()},
                                           (dir / "program.2d.gz").string()));
  const Bytes driver = d88test::readFile((kPeer / "expected" / "DRIVER").string());
  d88test::writeFile((dir / "DRIVER").string(), driver);
  const d88test::CommandResult fromArchive =
      d88test::runCommand(dir.string(), {kPut, "program.2d.gz", "a.d88", "DRIVER"});
  EXPECT_EQ(fromArchive.err, "");
  EXPECT_EQ(fromArchive.status, 0);
  fs::copy_file(kFormats / "program.2d", dir / "program.2d");
  const d88test::CommandResult fromImage =
      d88test::runCommand(dir.string(), {kPut, "program.2d", "b.d88", "DRIVER"});
  EXPECT_EQ(fromImage.status, 0);
  EXPECT_EQ(fromArchive.out, fromImage.out);
  EXPECT_EQ(d88test::readFile((dir / "a.d88").string()),
            d88test::readFile((dir / "b.d88").string()));

  fs::copy_file(kFormats / "campaign.2d", dir / "campaign.2d");
  ASSERT_NO_FATAL_FAILURE(
      d88test::runTool(dir.string(), {"zip", "-q", "two.zip", "program.2d", "campaign.2d"}));
  const d88test::CommandResult two =
      d88test::runCommand(dir.string(), {kPut, "two.zip", "c.d88", "DRIVER"});
  EXPECT_EQ(two.err,
            "d88put: two.zip holds more than one image: join them into one D88 first, with "
            "d88join\n");
  EXPECT_EQ(two.status, 1);
  EXPECT_FALSE(fs::exists(dir / "c.d88"));
}

}  // namespace
