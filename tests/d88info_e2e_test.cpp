// End-to-end tests of d88info: the built command runs on images made here;
// its streams and exit status are compared as bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "d88/d88_format.h"
#include "d88/le_fields.h"
#include "support/disk_end_images.h"
#include "support/image_builder.h"
#include "support/run_command.h"
#include "support/sample_set.h"
#include "support/stored_zip.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::SampleDisk;

// D88INFO_BINARY and D88CUT_BINARY are string macros that must be defined when this file is
// compiled. The tests start the programs as separate processes, so what they can check is what a
// user sees: the two streams, the exit status and the files left in the directory.
const std::string kInfo = d88test::binaryUnderTest("D88INFO_TEST_BINARY", D88INFO_BINARY);
// The built d88cut serves three purposes here: its directory goes on PATH so that a hint can name
// it plainly, its canonical path is what a hint must print when PATH lacks it, and copies of it
// are placed in oddly named directories.
const std::string kCut = D88CUT_BINARY;

// PATH as the test was given it, and with the built d88cut's directory in
// front, so that the join hint can name d88cut as a user who installed it
// would see it.
const std::string kGivenPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
// Must stay below kCut and kGivenPath. Within one source file, namespace-scope objects are
// initialized in the order they are defined, so moving this one up would build the PATH from
// strings that are still empty.
const std::string kPathWithD88cut =
    std::filesystem::path(kCut).parent_path().string() + ":" + kGivenPath;
// A PATH with the shell's tools and iconv, but no d88cut.
const std::string kPathWithoutD88cut = "/usr/bin:/bin";

class InfoRun {
 public:
  // Gives tests the directory itself, to put links and subdirectories beside the images, to change
  // its permissions, or to paste a hint's commands there.
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Takes effect at the next run(), which is where PATH is put into the environment. Calling it
  // after run() changes nothing about the result already obtained.
  void setPath(std::string path) { path_ = std::move(path); }
  // Writes `bytes` as image `name` beside the others of this run.
  std::string image(const std::string& name, const Bytes& bytes) {
    // The full path is needed to write the file, since the test process works in another
    // directory, but the bare name is what is returned. d88info prints a path as it was given, so
    // returning the full one would put the temporary directory's name into the reports that are
    // compared byte for byte.
    const std::string path = dir_.file(name);
    d88test::writeFile(path, bytes);
    return name;
  }
  // For work the test does on an image itself, such as extending it to a sparse file. Arguments
  // for d88info should be the name that image() returned instead.
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Runs d88info in the scratch directory and returns its streams and status. The environment of
  // the test process is changed for the duration of the call, because the child inherits PATH from
  // it, so two runs must not overlap in one process.
  d88test::CommandResult run(std::vector<std::string> arguments,
                             const d88test::CommandOptions& options = {}) {
    // `arguments` is taken by value, so the program's path can be put in front without touching
    // the caller's list. Callers pass just what follows the command name.
    arguments.insert(arguments.begin(), kInfo);
    (void)::setenv("PATH", path_.c_str(), 1);
    // PATH is set just before this call and put back right after it, before the result is
    // returned. Code that runs between two runs therefore sees the PATH the test was started with,
    // whichever one this object uses.
    d88test::CommandResult result = d88test::runCommand(dir_.path().string(), arguments, options);
    (void)::setenv("PATH", kGivenPath.c_str(), 1);
    // The result is handed back unchecked, as several tests expect status 1 or 2. Comparing
    // streams and status is left to the caller.
    return result;
  }

 private:
  // Declared before path_, and independent of it. The images last as long as the InfoRun, so paths
  // and pasted commands are to be used while it is in scope.
  d88test::TempDir dir_;
  // By default d88cut can be found on PATH, so hints are expected to say plain "d88cut". Tests
  // that want the full path beside d88info call setPath(kPathWithoutD88cut) first.
  std::string path_ = kPathWithD88cut;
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
  // Printed with a failed expectation. The cases share one loop, so without it a failure would not
  // tell which command line was meant.
  const char* what;
  // What follows the command name. An empty list stands for d88info called with nothing at all,
  // which is an error of usage and not an empty report.
  std::vector<std::string> arguments;
  // 0 where help was asked for, 2 where the command line itself is wrong. Status 1 does not occur
  // in this table: other tests expect it where an image cannot be opened or the report cannot be
  // written.
  int status;
  // The usage text goes to standard output when it was asked for and to standard error when it
  // answers a mistake. Two separate flags let a case also demand that the other stream is empty.
  bool usageOnOut;
  bool usageOnErr;
  std::string errFirst;  // a line before the usage on standard error
};

const char kUsage[] =
    "Usage: d88info [--json] [--map] IMAGE...\n"
    "       d88info --put FILE... IMAGE\n"
    "Shows what the disk images (D88, those --formats lists, archives) hold,\n"
    "which disks of the set d88cut recognizes in each, and what becomes of\n"
    "each of the set's files. With --put, whether each FILE fits the sectors\n"
    "d88cut cuts it from in IMAGE, and the d88put command that puts it back.\n"
    "\n"
    "  --json      print one JSON array, an object per image\n"
    "  --map       add a map of each disk: a row a track, a cell a sector\n"
    "  --put       tell what d88put would do with FILE... and IMAGE\n"
    "  --formats   list the formats read and those only named, given alone\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// Runs the table of command lines and then --version by itself, as its output is not the usage
// text. An option beats an image: "--help a.d88" shows the help and succeeds although a.d88 does
// not exist in the fresh directory.
TEST(D88infoCommandLine, UsageHelpAndVersion) {
  // "--json" without an image is as wrong as no argument at all: status 2 and the usage on
  // standard error, without a message before it. With "--bogus a.d88" the option is named first
  // and the usage follows.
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
    // Joins the message and the usage into the one text expected. For "--bogus" this is the line
    // naming the option and then kUsage; for "-h" both parts are empty, so a single stray byte on
    // standard error fails the case.
    EXPECT_EQ(result.err, c.errFirst + (c.usageOnErr ? kUsage : "")) << c.what;
  }
  InfoRun run;
  const d88test::CommandResult version = run.run({"--version"});
  EXPECT_EQ(version.status, 0);
  // D88INFO_VERSION is a string macro and is joined with its neighbours at compile time. It must
  // be defined with the value d88info was built with, or the comparison fails.
  EXPECT_EQ(version.out, "d88info " D88INFO_VERSION "\n");
}

// An image that cannot be opened is named with the system's reason, and
// the others are still reported.
// A lone "-" is a file name like any other, not standard input or an
// option, before "--" and after it.
TEST(D88infoCommandLine, LoneDashIsAFileName) {
  // One run object serves the three command lines, since they read the same image and write
  // nothing into the directory.
  InfoRun run;
  run.image("-", image({campaign()}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-"}, {"--", "-"}, {"-", "--json"}}) {
    const d88test::CommandResult result = run.run(arguments);
    EXPECT_EQ(result.status, 0) << arguments.size();
    EXPECT_EQ(result.err, "") << arguments.size();
    // In the list {"-", "--json"} the option follows the image, so this also shows that options
    // are accepted after a file name. The other two lists, "-" alone and "--" before "-", produce
    // the text report.
    if (arguments.back() == "--json") {
      const nlohmann::json report = nlohmann::json::parse(result.out);
      ASSERT_EQ(report.size(), 1u);
      EXPECT_EQ(report[0].at("path"), "-");
      // 39856 is the size of a whole sample disk: a header of 688 bytes and 9 tracks of 16
      // sectors, each sector 16 bytes of header and 256 of data. 688 + 144 x 272 = 39856. Sizes
      // throughout this file follow from it: a missing sector takes off 272, a sector shortened to
      // 100 bytes takes off 156.
      EXPECT_EQ(report[0].at("fileSize"), 39856);
    } else {
      EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "-: 39856 bytes, 1 disk")
          << arguments.size();
    }
  }
}

// Puts the good image between two that do not exist, so that both giving up at the first failure
// and dropping the last one would show. The run ends with status 1 although one report was made in
// full.
TEST(D88infoCommandLine, ImageThatCannotBeOpenedFailsTheRunOnly) {
  InfoRun run;
  const std::string good = run.image("good.d88", image({campaign()}));
  // Two names carry a control: a line feed, and the bytes C2 9B, which are U+009B in UTF-8.
  // Printed as they are, the first would break the message into two lines and the second could
  // start a terminal sequence.
  const d88test::CommandResult result = run.run({"--json", "absent\n.d88", good, "csi\xC2\x9B"});
  EXPECT_EQ(result.status, 1);
  // Standard error shows the bytes as \xNN, while the parsed JSON below gives back the real name
  // with its line feed. People read the one, scripts need the exact path from the other.
  EXPECT_EQ(result.err,
            "d88info: absent\\x0A.d88: No such file or directory\n"
            "d88info: csi\\xC2\\x9B: No such file or directory\n");
  const nlohmann::json report = nlohmann::json::parse(result.out);
  // Images that cannot be opened keep their place in the array, so the n-th object belongs to the
  // n-th argument. A script can tell them by "error", which is absent for the good image, and by a
  // null "fileSize".
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].at("path"), "absent\n.d88");
  EXPECT_EQ(report[0].at("error"), "No such file or directory");
  EXPECT_TRUE(report[0].at("fileSize").is_null());
  EXPECT_FALSE(report[1].contains("error"));
  EXPECT_EQ(report[1].at("disks").at(0).at("takenAs"), "campaign");
}

}  // namespace

namespace {

// The device exists on Linux. Opening it succeeds and writing fails with "No space left on
// device", so this reaches the failure of writing and not of opening. Where there is no such file
// the test is skipped instead of failing.
TEST(D88infoCommandLine, ReportThatCannotBeWrittenIsReported) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  InfoRun run;
  const std::string path = run.image("image.d88", image({campaign()}));
  d88test::CommandOptions options;
  // Sends standard output to the device while standard error is still captured. The message could
  // not be checked if both streams went there.
  options.stdoutPath = "/dev/full";
  const d88test::CommandResult result = run.run({path}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88info: cannot write the report: No space left on device\n");
}

TEST(D88infoCommandLine, HelpThatCannotBeWrittenIsReported) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  InfoRun run;
  d88test::CommandOptions options;
  options.stdoutPath = "/dev/full";
  for (const char* word : {"--help", "--version"}) {
    const d88test::CommandResult result = run.run({word}, options);
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.err, "d88info: cannot write standard output: No space left on device\n")
        << word;
  }
}

// --- the text report -------------------------------------------------------------

// Names decoded from Shift_JIS: the suite that a static cross build, which
// cannot load the C library's converters, leaves out.
TEST(D88infoNames, DisksAndFilesOfAPartialSet) {
  // Builds three disks so that the five files end in four different states: complete, short, not
  // written and without a disk. It also makes two disks carry the signature of a disk already
  // found, which is the case where the order of disks in the image decides.
  InfoRun run;
  // MUS00 runs from track 52 R5 and needs 17 sectors of 256 bytes, 4352 in all. R5 to R16 give 12
  // of them, 3072 bytes, and then track 53 R1 is missing. MUS01 starts at track 53 R6, so a short
  // sector there leaves nothing to write.
  SampleDisk first = program();
  first.missing.insert({53, 1});   // MUS00 breaks after 12 sectors
  first.shortened[{53, 6}] = 100;  // MUS01's first sector is short
  // Carries two signatures. The program disk was already found at disk 1, so this one is passed
  // over for that kind and taken for the other, the campaign disk. Its tracks still come from
  // program(5), with the seed setting it apart from the first disk.
  SampleDisk second = program(5);
  second.signatures |= d88test::kCampaignSignature;
  SampleDisk third = program(6);
  third.name =
      "\xB5\xDE\x83\x76\x1F\\\x81";  // half-width, double-byte, control, backslash, cut lead
  // The offsets follow from the damage: disk 1 lacks a sector and 156 bytes of another, 39856 -
  // 272 - 156 = 39428, so disk 2 starts there and disk 3 at 39428 + 39856 = 79284. The total is
  // 119140.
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
  // Uses the first two disks of the text test but gives the second a name with a double-byte
  // character and a control. The JSON keeps the same \x1F escape as the text report, as part of
  // the string's value.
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
  // The report is an array even for a single image, so element 0 is taken before its members are
  // looked at.
  const nlohmann::json report = nlohmann::json::parse(result.out).at(0);
  EXPECT_EQ(report.at("fileSize"), 79284);
  const nlohmann::json& disk = report.at("disks").at(1);
  EXPECT_EQ(disk.at("position"), 2);
  EXPECT_EQ(disk.at("offset"), 39428);
  EXPECT_EQ(disk.at("name"), "\xE3\x83\x97\\x1F");
  // "signature" and "takenAs" differ on purpose. The disk carries both signatures and "signature"
  // gives the program one, while "takenAs" says what the disk is used for. A script that wants the
  // source of MUS02 has to read the second.
  EXPECT_EQ(disk.at("signature"), "program");
  EXPECT_EQ(disk.at("takenAs"), "campaign");
  EXPECT_EQ(disk.at("idLength"), 256);
  EXPECT_EQ(disk.at("writeProtected"), false);
  // Name, disk, state and bytes read. The disk is held as a JSON value because it is a number for
  // four files and null for MUS03, which has no disk to come from. The order is the order in which
  // the report must list the files.
  const std::vector<std::tuple<std::string, nlohmann::json, std::string, int>> files = {
      {"DRIVER", 1, "complete", 1280},
      {"MUS00", 1, "short", 3072},
      {"MUS01", 1, "notWritten", 0},
      {"MUS02", 2, "complete", 3584},
      {"MUS03", nullptr, "noDisk", 0}};
  // Stops the test when the count is wrong, since the loop after it indexes both lists together.
  ASSERT_EQ(report.at("files").size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const nlohmann::json& file = report.at("files").at(i);
    EXPECT_EQ(file.at("name"), std::get<0>(files[i]));
    EXPECT_EQ(file.at("disk"), std::get<1>(files[i])) << std::get<0>(files[i]);
    EXPECT_EQ(file.at("state"), std::get<2>(files[i])) << std::get<0>(files[i]);
    EXPECT_EQ(file.at("bytesRead"), std::get<3>(files[i])) << std::get<0>(files[i]);
  }
}

// Checks what is shown when no disk is recognized: the bytes a signature would be looked for in,
// so that a user can see how near a disk comes. Bytes that do not exist are shown as "--", as on
// the second disk, which has no identification sector.
TEST(D88infoText, NoDiskOfTheSetShowsTheIdentificationBytes) {
  InfoRun run;
  SampleDisk nearMiss = d88test::sampleDisk(d88test::kNoSignature, 7, "NEAR");
  // One bit away from a match. The program disks in the JSON test begin with CB 47 28 06, this one
  // with CB 47 28 07, so a comparison of the first three bytes alone would wrongly take it.
  nearMiss.overlays[{0, 4}] = {0xCB, 0x47, 0x28, 0x07};
  SampleDisk noId = d88test::sampleDisk(d88test::kNoSignature, 8, "");
  // Removes the identification sector, track 0 R4. The disk shrinks by 272 bytes to 39584 and its
  // record count by one to 143, but its other tracks are still counted.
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

// A report ended by `hint` after its heading, or by no hint where `hint`
// is empty.
void expectJoinHint(const d88test::CommandResult& result, const std::string& hint,
                    const std::string& what) {
  EXPECT_EQ(result.status, 0) << what;
  // Looks for the heading up to its first full stop, because what follows differs: some reports go
  // on with "Join them into one image and cut that", others with "in this order".
  const size_t heading = result.out.find("The set is complete only across these images.");
  // Without this branch an empty hint would be compared with the text after a heading that is not
  // there. Here an empty hint means that the heading itself must be absent.
  if (hint.empty()) {
    EXPECT_EQ(heading, std::string::npos) << what;
    return;
  }
  // Needed before the substring below: with npos as the start, the search for the line's end would
  // find nothing and the comparison would be about unrelated text.
  ASSERT_NE(heading, std::string::npos) << what;
  // Takes all that follows the heading's line up to the end of the output. The hint must therefore
  // be the last thing in the report, and an extra line after it fails the case.
  EXPECT_EQ(result.out.substr(result.out.find('\n', heading) + 1), hint) << what;
}

// Gives four images of which three make up the set, in an order other than program, campaign, map.
// The command must leave out other.d88, keep the given order of the rest, and quote just the name
// with a blank.
TEST(D88infoText, SetSpreadOverImagesGetsAJoinHint) {
  InfoRun run;
  const std::string a = run.image("map disk.d88", image({mapDisk()}));
  const std::string b = run.image("prog.d88", image({program()}));
  const std::string c =
      run.image("other.d88", image({d88test::sampleDisk(d88test::kNoSignature, 4, "X")}));
  const std::string d = run.image("camp.d88", image({campaign()}));
  const d88test::CommandResult result = run.run({a, b, c, d});
  EXPECT_EQ(result.status, 0);
  // Searches from the end, as the heading is the last place in the report that says "The set".
  // Everything from there on is compared, including the heading's own line.
  const std::string tail = result.out.substr(result.out.rfind("The set"));
  EXPECT_EQ(tail,
            "The set is complete only across these images. Join them into one image and cut "
            "that:\n"
            "  (set -C && cat 'map disk.d88' prog.d88 camp.d88 > set.d88) &&\n"
            "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n");
}

// The hint names exactly the join that d88cut accepts, as a command that
// runs as printed.
TEST(D88infoText, JoinHints) {
  // One row describes a directory and the report it must lead to. `images` are written and named
  // on the command line in this order, and `present` adds names that are merely there and get no
  // argument.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;
    // Ends with the command's own line feed. Rows that join into set.d88 share their last line
    // through `cut`; rows where that name is taken spell out both lines, as the new name occurs in
    // both.
    std::string hint;  // the lines after the heading; empty: no hint
    // Further names in the directory: a file, or with a target a symbolic
    // link.
    std::vector<std::pair<std::string, std::string>> present = {};
  };
  // Holds 64 disks: the campaign and the map disk first and then 62 strangers. With the program
  // disk of A in front the join has 65, but the set lies in the first three, so the limit of 64
  // does no harm.
  std::vector<SampleDisk> many = {campaign(), mapDisk()};
  for (uint32_t seed = 20; seed < 82; ++seed) {
    many.push_back(stranger(seed));
  }
  // The 100 names tried before the last resort: set.d88 and set-2.d88 to set-100.d88. With the
  // whole list present the hint must fall back to joined-set.d88; with all but the last entry,
  // set-100.d88 must still be found.
  std::vector<std::pair<std::string, std::string>> allSetNames = {{"set.d88", ""}};
  for (int i = 2; i <= 100; ++i) {
    allSetNames.emplace_back("set-" + std::to_string(i) + ".d88", "");
  }
  std::vector<std::pair<std::string, std::string>> everyName = allSetNames;
  everyName.emplace_back("joined-set.d88", "");
  const std::string cut = "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n";
  // The program disk and 62 strangers, 63 disks. Put first, it would leave room for one more disk,
  // the campaign disk, and the map disk would be the 65th. Put second, the program disk is the
  // third of the join, so B has to come first.
  std::vector<SampleDisk> first63 = {program()};
  for (uint32_t seed = 20; seed < 82; ++seed) {
    first63.push_back(stranger(seed));
  }
  // 100 bytes after the last disk are too few for a disk header of 688. With cat they would land
  // between A's disk and B's first one, and an index that steps from disk to disk by size would
  // read B's header from the wrong place. Having A last avoids that.
  Bytes trailing = image({program()});
  trailing.resize(trailing.size() + 100, 0);
  // The expected commands put the redirection into parentheses, where set -C makes the shell
  // refuse an existing file without changing that option in the user's own shell. The && keeps
  // d88cut from running on a file that was not made by this join.
  const Case cases[] = {
      {"a name that looks like an option",
       {{"A.d88", image({program()})}, {"-n", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 ./-n > set.d88) &&\n" + cut},
      {"an image named -, which cat would take for its input",
       {{"-", image({program()})}, {"--B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat ./- ./--B.d88 > set.d88) &&\n" + cut},
      {"quotes and blanks",
       {{"it's A.d88", image({program()})},
        {"\"B\" $(x) `y` \\.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat 'it'\\''s A.d88' '\"B\" $(x) `y` \\.d88' > set.d88) &&\n" + cut},
      {"a name with a dash inside and a path",
       {{"a-b_c.D88", image({program()})}, {"./sub/../B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat a-b_c.D88 ./sub/../B.d88 > set.d88) &&\n" + cut,
       {{"sub", "."}}},
      {"UTF-8 is pasted quoted",
       {{"\xE3\x83\x87.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat '\xE3\x83\x87.d88' B.d88 > set.d88) &&\n" + cut},
      {"a single quote alone",
       {{"it's.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat 'it'\\''s.d88' B.d88 > set.d88) &&\n" + cut},
      // d88cut looks at 64 disks of the joined file: after 63, the map
      // disk of B would be the 65th.
      {"the 64th disk of the join is the last examined",
       {{"A.d88", image(first63)}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat B.d88 A.d88 > set.d88) &&\n" + cut},
      // The disks of B follow A's only where A ends with its last disk.
      {"bytes after an image's last disk",
       {{"A.d88", trailing}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat B.d88 A.d88 > set.d88) &&\n" + cut},
      // Following the hint overwrites nothing: not an image it joins, nor
      // any other file.
      {"set.d88 taken",
       {{"set.d88", image({program(), campaign()})}, {"set-2.d88", image({mapDisk()})}},
       "  (set -C && cat set.d88 set-2.d88 > set-3.d88) &&\n"
       "  d88cut set-3.d88 | iconv -f SHIFT_JIS -t UTF-8\n"},
      {"set.d88 a symbolic link that leads nowhere",
       {{"A.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 B.d88 > set-2.d88) &&\n"
       "  d88cut set-2.d88 | iconv -f SHIFT_JIS -t UTF-8\n",
       {{"set.d88", "victim/authorized_keys"}}},
      {"set.d88 a directory",
       {{"A.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 B.d88 > set-2.d88) &&\n"
       "  d88cut set-2.d88 | iconv -f SHIFT_JIS -t UTF-8\n",
       {{"set.d88", "."}, {"set.d88/x", ""}}},
      {"every set name taken",
       {{"A.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 B.d88 > joined-set.d88) &&\n"
       "  d88cut joined-set.d88 | iconv -f SHIFT_JIS -t UTF-8\n",
       allSetNames},
      {"only the last numbered name free",
       {{"A.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 B.d88 > set-100.d88) &&\n"
       "  d88cut set-100.d88 | iconv -f SHIFT_JIS -t UTF-8\n",
       {allSetNames.begin(), allSetNames.end() - 1}},
      {"every name taken, the last by an image",
       {{"A.d88", image({program()})}, {"joined-set.d88", image({campaign(), mapDisk()})}},
       "  A.d88\n"
       "  joined-set.d88\n"
       "No command to paste is shown: set.d88, set-2.d88 to set-100.d88 and joined-set.d88 all "
       "exist here.\n",
       allSetNames},
      {"a name with a control character",
       {{"A.d88", image({program()})}, {"B\x1B[31m.d88", image({campaign(), mapDisk()})}},
       "  A.d88\n"
       "  B\\x1B[31m.d88\n"
       "No command to paste is shown: a name holds a control or invisible character, a byte "
       "that is not UTF-8 or a backslash before x, shown as \\xNN.\n"},
      {"a name with an invisible character",
       {{"A.d88", image({program()})}, {"B\xE2\x80\x8B.d88", image({campaign(), mapDisk()})}},
       "  A.d88\n"
       "  B\\xE2\\x80\\x8B.d88\n"
       "No command to paste is shown: a name holds a control or invisible character, a byte "
       "that is not UTF-8 or a backslash before x, shown as \\xNN.\n"},
      {"a name with a backslash before x",
       {{"A.d88", image({program()})}, {"B\\x1B.d88", image({campaign(), mapDisk()})}},
       "  A.d88\n"
       "  B\\x5Cx1B.d88\n"
       "No command to paste is shown: a name holds a control or invisible character, a byte "
       "that is not UTF-8 or a backslash before x, shown as \\xNN.\n"},
      {"a name that is not UTF-8",
       {{"\x83"
         "f.d88",
         image({campaign(), mapDisk()})},
        {"A.d88", image({program()})}},
       "  \\x83f.d88\n"
       "  A.d88\n"
       "No command to paste is shown: a name holds a control or invisible character, a byte "
       "that is not UTF-8 or a backslash before x, shown as \\xNN.\n"},
      // 65 disks joined: d88cut looks at the first 64, which hold the set.
      {"the set within the first 64 disks of the join",
       {{"A.d88", image({program()})}, {"many.d88", image(many)}},
       "  (set -C && cat A.d88 many.d88 > set.d88) &&\n" + cut},
      {"one image complete alone",
       {{"A.d88", image({program()})}, {"full.d88", image({program(4), campaign(), mapDisk()})}},
       ""},
  };
  for (const Case& c : cases) {
    InfoRun run;
    // The extra names must be created before the images are written: the image "./sub/../B.d88"
    // can be opened just when the directory "sub" is there. The order within the list counts too,
    // as "set.d88/x" needs the directory "set.d88" first.
    for (const auto& [name, target] : c.present) {
      // The target selects the kind: empty for an empty file, "." for a directory, anything else
      // for a symbolic link to that text. A link's target need not exist, which is how the row
      // with a link leading nowhere is made.
      if (target.empty()) {
        d88test::writeFile((run.dir() / name).string(), {});
      } else if (target == ".") {
        std::filesystem::create_directory(run.dir() / name);
      } else {
        std::filesystem::create_symlink(target, run.dir() / name);
      }
    }
    // Begins with "--" for the sake of images named "-n" and "--B.d88", which would otherwise be
    // read as options. The hint cannot rely on that and writes them as ./-n and ./--B.d88.
    std::vector<std::string> arguments = {"--"};
    for (const auto& [name, bytes] : c.images) {
      arguments.push_back(run.image(name, bytes));
    }
    expectJoinHint(run.run(arguments), c.hint, c.what);
  }
}

// Pasted in a directory the user may not write, the command would fail
// after the report: the images are listed, with where the join must go.
TEST(D88infoText, NoJoinCommandInADirectoryTheUserMayNotWrite) {
  // Permission bits do not hold root back from writing, so as root the directory would still be
  // writable and the ordinary command would be right. The effective user is what the system
  // checks, hence geteuid.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any directory";
  }
  InfoRun run;
  const std::string a = run.image("A.d88", image({program()}));
  const std::string b = run.image("B.d88", image({campaign(), mapDisk()}));
  // Done after the images are written, as no file can be created in the directory from here on.
  // Reading them still works, so the report itself is complete and the status 0.
  std::filesystem::permissions(run.dir(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const d88test::CommandResult result = run.run({b, a});
  // Restored before the first check. An ASSERT that fails leaves the test at once, and the
  // directory could then not be emptied when the InfoRun is destroyed.
  std::filesystem::permissions(run.dir(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const size_t heading = result.out.rfind("The set");
  ASSERT_NE(heading, std::string::npos);
  // The list keeps the order of the command line, B before A, and the heading says that the order
  // matters. A user who joins the files elsewhere has to follow it.
  EXPECT_EQ(result.out.substr(heading),
            "The set is complete only across these images. Join them into one image, in this "
            "order, and cut that:\n"
            "  B.d88\n"
            "  A.d88\n"
            "No command to paste is shown: the current directory cannot be written, so the "
            "joined image needs another place.\n");
}

// What matters first: a file with no disk in it, or one that d88cut does
// not see to its end, says so on its first line, in plain words; the
// numbers and why indexing stopped come after.
TEST(D88infoText, VerdictFirstThenWhyIndexingStopped) {
  // `opening` is compared with the text up to the first disk row, so it covers the verdict, the
  // sizes and the reason together and fixes their order. In an ordinary image the verdict is
  // missing and the size stands on the first line.
  struct Case {
    const char* what;
    Bytes image;
    std::string opening;  // the report's first lines, up to the first disk row
  };
  Bytes zeroSize = image({campaign()});
  // The 688 zeros are just enough for a header, so a second disk is counted and its size field of
  // 0 is what stops the index. With the 100 bytes of the next image there is no header to read,
  // and the count stays at one disk.
  zeroSize.insert(zeroSize.end(), 688, 0);  // a header whose size field is 0, then nothing
  Bytes cutShort = image({campaign()});
  cutShort.resize(cutShort.size() + 100, 0);
  Bytes truncated = image({campaign()});
  // Takes 1000 bytes off the end while the size field still says 39856. The disk is reported as
  // present and cut short, not dropped.
  truncated.resize(truncated.size() - 1000);
  Bytes noTrack(5000, 0);
  // 0x1388 is 5000, stored with the low byte first at 0x1C. The size matches the file, so nothing
  // else is remarked on and the verdict rests on the empty track table.
  noTrack[0x1C] = 0x88;  // a size field of 5000 and no track entry
  noTrack[0x1D] = 0x13;
  std::vector<SampleDisk> disks;
  // Seeds 20 to 84 make 65 disks, one more than are looked at. The row for exactly 64 uses the
  // first 64 of the same list and must get no verdict, which fixes the limit on both sides.
  for (uint32_t seed = 20; seed < 85; ++seed) {
    disks.push_back(stranger(seed));
  }
  const Bytes many = image(disks);
  // For the 65-disk image the expected numbers are computed from the images instead of being
  // written out: the bytes that follow are the whole size less that of the first 64 disks, and the
  // offset named is the size of those 64.
  const Case cases[] = {
      {"size field of 0", zeroSize,
       "image.d88: d88cut looks at no disk from offset 39856 on: the disk there has no usable "
       "size\n"
       "  40544 bytes, 2 disks\n"
       "  indexing stopped at the disk at offset 39856: its size field is 0 or 2^31 and above, "
       "which d88cut takes as 0 or less, so no further disk is looked for\n"},
      {"header cut short", cutShort,
       "image.d88: the image may be cut short: 100 bytes follow its last disk, too few for a "
       "disk\n"
       "  39956 bytes, 1 disk\n"
       "  indexing stopped at offset 39856: only 100 bytes follow, fewer than a disk header's "
       "688\n"},
      {"last disk truncated", truncated,
       "image.d88: the image is cut short: its last disk lacks 1000 bytes\n"
       "  38856 bytes, 1 disk\n"
       "  the last disk's size field reaches 1000 bytes past the end of the file\n"},
      {"empty",
       {},
       "image.d88: the file is empty\n"
       "  0 bytes, 0 disks\n"
       "  files:\n"},
      {"not a D88 image", noTrack,
       "image.d88: this does not look like a D88 image: no disk in it has a track\n"
       "  5000 bytes, 1 disk\n"},
      {"more disks than d88cut looks at", many,
       "image.d88: d88cut looks at the first 64 disks only: " +
           std::to_string(many.size() - image({disks.begin(), disks.begin() + 64}).size()) +
           " bytes follow\n"
           "  " +
           std::to_string(many.size()) + " bytes, 64 disks\n  indexing stopped after 64 disks, " +
           "the most d88cut examines; " +
           std::to_string(many.size() - image({disks.begin(), disks.begin() + 64}).size()) +
           " bytes follow from offset " +
           std::to_string(image({disks.begin(), disks.begin() + 64}).size()) + "\n"},
      {"nothing to say first", image({campaign()}), "image.d88: 39856 bytes, 1 disk\n"},
      {"exactly the most disks d88cut looks at", image({disks.begin(), disks.begin() + 64}),
       "image.d88: " + std::to_string(image({disks.begin(), disks.begin() + 64}).size()) +
           " bytes, 64 disks\n"},
  };
  for (const Case& c : cases) {
    InfoRun run;
    const std::string path = run.image("image.d88", c.image);
    const d88test::CommandResult result = run.run({path});
    EXPECT_EQ(result.status, 0) << c.what;
    // An empty file has no disk row, so find returns npos. That is the largest size_t, and
    // std::min then picks the position of the first file row, which is why the expected text of
    // that case ends with the line "files:".
    const size_t firstDisk = result.out.find("  disk 1 ");
    EXPECT_EQ(result.out.substr(0, std::min(firstDisk, result.out.find("    DRIVER"))), c.opening)
        << c.what;
  }
}

}  // namespace

namespace {

// --- one image at a time -------------------------------------------------------

// Each image's report is written before the next image is opened: the
// line for an image that cannot be opened comes between the reports of the
// images around it, on streams that share one file.
TEST(D88infoStreaming, EachReportIsWrittenBeforeTheNextImageIsOpened) {
  // Compares a merged run with the reports of single runs instead of with literal text, so it
  // stays about order alone and need not change when a line of the report does.
  InfoRun run;
  const std::string a = run.image("a.d88", image({campaign()}));
  const std::string b = run.image("b.d88", image({mapDisk()}));
  // Both streams go to one place, so the order in which d88info wrote its lines can be seen. With
  // separate streams the message and the reports would look the same whenever they were written.
  d88test::CommandOptions merged;
  merged.mergeStreams = true;
  const std::string missing = "d88info: missing.d88: No such file or directory\n";

  const std::string aText = run.run({a}).out;
  const std::string bText = run.run({b}).out;
  const d88test::CommandResult text = run.run({a, "missing.d88", b}, merged);
  EXPECT_EQ(text.status, 1);
  // The blank line between two reports comes after the message, so it is written with the second
  // report and not at the end of the first. The image that failed adds no blank line of its own.
  EXPECT_EQ(text.out, aText + missing + "\n" + bText);

  const d88test::CommandResult json = run.run({"--json", a, "missing.d88", b}, merged);
  EXPECT_EQ(json.status, 1);
  const size_t line = json.out.find(missing);
  ASSERT_NE(line, std::string::npos);
  // Before the message there must be the object of a.d88 and not yet that of b.d88. An array built
  // in memory and printed at the end would fail the first check; one that opens the images ahead
  // would put the message too early.
  EXPECT_NE(json.out.substr(0, line).find("\"path\": \"a.d88\""), std::string::npos);
  EXPECT_EQ(json.out.substr(0, line).find("\"path\": \"b.d88\""), std::string::npos);
}

// Written piece by piece, the JSON report is still one document, laid out
// as the JSON library lays out the whole array.
TEST(D88infoStreaming, JsonOfSeveralImagesIsOneDocument) {
  // Includes an image that cannot be opened in the middle and one with two disks, so the
  // separators between objects are tested around both kinds of object.
  InfoRun run;
  const std::string a = run.image("a.d88", image({campaign()}));
  const std::string b = run.image("b.d88", image({mapDisk(), program()}));
  const d88test::CommandResult result = run.run({"--json", a, "missing.d88", b});
  EXPECT_EQ(result.status, 1);
  // ordered_json keeps the members in the order they were read. The plain json type sorts them by
  // name, and its dump could then not be compared with the text d88info wrote.
  const nlohmann::ordered_json all = nlohmann::ordered_json::parse(result.out);
  ASSERT_EQ(all.size(), 3u);
  // Parsing and dumping again with an indent of two must give back the same bytes. That covers
  // commas, brackets, indentation and the single line feed at the end, which parsing alone would
  // not notice.
  EXPECT_EQ(result.out, all.dump(2) + "\n");
  const d88test::CommandResult one = run.run({"--json", a});
  // Takes the first object out of the larger report and wraps it alone. An image's object must not
  // depend on what else was on the command line.
  EXPECT_EQ(one.out, nlohmann::ordered_json::array({all.at(0)}).dump(2) + "\n");
}

}  // namespace

namespace {

// --- what the terminal is shown ------------------------------------------------

// A path reaches the terminal with nothing in it that the terminal obeys or
// that reorders the line: on the report's first line and on standard error.
// The invisible format characters: a terminal shows nothing for them (or
// breaks the line), so two names that differ only by them look alike.
// U+00AD, U+0600, U+06DD, U+070F, U+0890, U+08E2, U+180E, U+200B to
// U+200D, U+2028, U+2029, U+2060, U+2064, U+206A, U+206F, U+FEFF, U+FFF9,
// U+FFFB, U+110BD, U+13430, U+1343F, U+1BCA0, U+1D173, U+1D17A, U+E0001,
// U+E0020, U+E007F.
const char kInvisibleCharacters[] =
    "\xC2\xAD\xD8\x80\xDB\x9D\xDC\x8F\xE0\xA2\x90\xE0\xA3\xA2\xE1\xA0\x8E"
    "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\xA8\xE2\x80\xA9"
    "\xE2\x81\xA0\xE2\x81\xA4\xE2\x81\xAA\xE2\x81\xAF\xEF\xBB\xBF\xEF\xBF\xB9\xEF\xBF\xBB"
    "\xF0\x91\x82\xBD\xF0\x93\x90\xB0\xF0\x93\x90\xBF\xF0\x9B\xB2\xA0"
    "\xF0\x9D\x85\xB3\xF0\x9D\x85\xBA\xF3\xA0\x80\x81\xF3\xA0\x80\xA0\xF3\xA0\x81\xBF";
// The form in which the text report must show kInvisibleCharacters: byte by byte, as a backslash,
// x and two capital hex digits. U+00AD, for example, is stored as C2 AD and appears as \xC2\xAD.
// The two strings have to be changed together.
const char kInvisibleCharactersShown[] =
    "\\xC2\\xAD\\xD8\\x80\\xDB\\x9D\\xDC\\x8F\\xE0\\xA2\\x90\\xE0\\xA3\\xA2\\xE1\\xA0\\x8E"
    "\\xE2\\x80\\x8B\\xE2\\x80\\x8C\\xE2\\x80\\x8D\\xE2\\x80\\xA8\\xE2\\x80\\xA9"
    "\\xE2\\x81\\xA0\\xE2\\x81\\xA4\\xE2\\x81\\xAA\\xE2\\x81\\xAF\\xEF\\xBB\\xBF"
    "\\xEF\\xBF\\xB9\\xEF\\xBF\\xBB"
    "\\xF0\\x91\\x82\\xBD\\xF0\\x93\\x90\\xB0\\xF0\\x93\\x90\\xBF\\xF0\\x9B\\xB2\\xA0"
    "\\xF0\\x9D\\x85\\xB3\\xF0\\x9D\\x85\\xBA\\xF3\\xA0\\x80\\x81\\xF3\\xA0\\x80\\xA0"
    "\\xF3\\xA0\\x81\\xBF";
// The assigned characters just beside those ranges, all visible: U+00AC,
// U+00AE, U+0606, U+06DE, U+0710, U+08E3, U+180F... as far as they are
// letters or signs: U+2010, U+2027, U+2030, U+205E, U+2070, U+FEFC,
// U+FFFC, U+110BE, U+1BC9F, U+1D172, U+1D17B.
const char kVisibleNeighbours[] =
    "\xC2\xAC\xC2\xAE\xD8\x86\xDB\x9E\xDC\x90\xE0\xA3\xA3"
    "\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xB0\xE2\x81\x9E\xE2\x81\xB0\xEF\xBB\xBC\xEF\xBF\xBC"
    "\xF0\x91\x82\xBE\xF0\x9B\xB2\x9F\xF0\x9D\x85\xB2\xF0\x9D\x85\xBB.d88";

// Every form of bytes that is not UTF-8, each shown byte by byte.
struct InvalidUtf8 {
  // A row for bytes that a UTF-8 decoder must refuse. Both the text test and the JSON test build a
  // file name from each row, "a" before the bytes and ".d88" after them, so a new row is tested in
  // both reports.
  const char* what;
  // A C string, read up to its terminating zero. A form that contains a zero byte cannot be given
  // here, nor could it be part of a file name.
  const char* bytes;
  // The text report's form. The JSON test does not use it and works out hex digits from `bytes`
  // instead.
  const char* shown;
};
// Goes to the edges of the valid ranges. E0 9F BF would be U+07FF, which fits in two bytes, and F4
// 90 80 80 would be U+110000, one past the last character. A decoder that checks just the lead
// byte and the number of continuation bytes would let both through.
const InvalidUtf8 kInvalidUtf8[] = {
    {"a stray continuation byte", "\x80\xBF", "\\x80\\xBF"},
    {"an overlong form of two bytes", "\xC0\x80\xC1\xBF", "\\xC0\\x80\\xC1\\xBF"},
    {"an overlong form of three bytes, the largest", "\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
    {"an overlong form of four bytes, the largest", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
    {"the first high surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"the last high surrogate", "\xED\xAF\xBF", "\\xED\\xAF\\xBF"},
    {"the first low surrogate", "\xED\xB0\x80", "\\xED\\xB0\\x80"},
    {"the last low surrogate", "\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
    {"a surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", "\\xED\\xA0\\xBD\\xED\\xB8\\x80"},
    {"just past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"lead bytes of no character", "\xF5\x80\x80\x80\xF8\xFE\xFF",
     "\\xF5\\x80\\x80\\x80\\xF8\\xFE\\xFF"},
    {"a character cut short", "\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
};

// Uses each name in three places: as an image that exists, as one that does not, and as an unknown
// option. The same escaping must hold on the report's first line and in both messages on standard
// error.
TEST(D88infoText, PathsAreShownWithoutControls) {
  struct Case {
    std::string what;
    // The members are strings and not pointers because the rows added from kInvalidUtf8 are put
    // together at run time and have to own their text.
    std::string name;
    std::string shown;
  };
  // Some literals are split, as in "\x83" followed by "f". A hex escape takes in all hex digits
  // that follow it, so written in one piece \x83f would be a single, too large, character. Rows
  // that expect the name unchanged matter as much as the others: they keep the escaping from
  // growing to cover ordinary text.
  std::vector<Case> cases = {
      {"escape sequences", "p\x1B]2;PWNED\a\x1B[31m.d88", "p\\x1B]2;PWNED\\x07\\x1B[31m.d88"},
      {"DEL", "a\x7F.d88", "a\\x7F.d88"},
      {"C1 as UTF-8, first and last", "a\xC2\x80\xC2\x9F.d88", "a\\xC2\\x80\\xC2\\x9F.d88"},
      {"C1 as a raw byte",
       "a\x9B"
       "31m.d88",
       "a\\x9B31m.d88"},
      {"right-to-left override",
       "a\xE2\x80\xAE"
       "88d.exe",
       "a\\xE2\\x80\\xAE88d.exe"},
      {"embeddings and overrides", "\xE2\x80\xAA\xE2\x80\xAD.d88",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAD.d88"},
      {"isolates", "\xE2\x81\xA6\xE2\x81\xA9.d88", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9.d88"},
      {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C.d88",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C.d88"},
      {"Shift_JIS bytes",
       "\x83"
       "f\x83"
       "B.d88",
       "\\x83f\\x83B.d88"},
      {"a cut UTF-8 character", "a\xE3\x83.d88", "a\\xE3\\x83.d88"},
      {"an overlong form", "a\xC0\x9B.d88", "a\\xC0\\x9B.d88"},
      {"an overlong form of three bytes", "a\xE0\x80\xAE\xE0\x82\x9B.d88",
       "a\\xE0\\x80\\xAE\\xE0\\x82\\x9B.d88"},
      {"a surrogate, and past U+10FFFF", "a\xED\xA0\x80\xF4\x90\x80\x80.d88",
       "a\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80.d88"},
      {"UTF-8 text beside the controls", "\xE3\x83\x87\xE2\x80\x90\xC2\xA0\xE2\x80\xAF.d88",
       "\xE3\x83\x87\xE2\x80\x90\xC2\xA0\xE2\x80\xAF.d88"},
      // A backslash that would read as the start of an escape is one
      // itself; any other stands as it is.
      {"a backslash before x", "a\\x1B.d88", "a\\x5Cx1B.d88"},
      {"a backslash before an escape", "a\\\x1B.d88", "a\\\\x1B.d88"},
      {"backslashes elsewhere", "a\\b\\\\X.d88\\", "a\\b\\\\X.d88\\"},
      {"invisible format characters", kInvisibleCharacters, kInvisibleCharactersShown},
      {"their visible neighbours", kVisibleNeighbours, kVisibleNeighbours},
  };
  for (const InvalidUtf8& form : kInvalidUtf8) {
    // The letter before the bytes and the dot after them show that decoding picks up again right
    // after a bad form. For a character cut short, F0 9F 98, the dot must not be swallowed as its
    // fourth byte.
    cases.push_back({form.what, std::string("a") + form.bytes + ".d88",
                     "a" + std::string(form.shown) + ".d88"});
  }
  for (const Case& c : cases) {
    InfoRun run;
    const std::string path = run.image(c.name, image({campaign()}));
    // The second argument is the name with "-" added, which no file has. So one run gives both a
    // report with the name on standard output and a message with it on standard error, and its
    // status is 1.
    const d88test::CommandResult result = run.run({path, c.name + "-"});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.shown + ": 39856 bytes, 1 disk")
        << c.what;
    EXPECT_EQ(result.err, "d88info: " + c.shown + "-: No such file or directory\n") << c.what;
    // With a dash in front the name is read as an option. The command line is refused before an
    // image is opened, so the message is followed by the usage and nothing else.
    EXPECT_EQ(run.run({"-" + c.name}).err, "d88info: unknown option -" + c.shown + "\n" + kUsage)
        << c.what;
  }
}

}  // namespace

namespace {

// --- the join hint, pasted -------------------------------------------------------

const char* const kShells[] = {"/bin/bash", "/bin/dash"};

// The hint's command lines as a user pastes them.
std::string hintCommands(const std::string& out) {
  // Returns an empty string when there is no hint, so a test that pastes the result runs nothing
  // and fails at its comparison or its check for the files.
  const size_t heading = out.find("The set is complete only across these images.");
  if (heading == std::string::npos) {
    return "";
  }
  std::string commands;
  // Starts on the line after the heading. The report must end with a line feed, since the loop
  // looks for one at the end of each line it takes.
  size_t at = out.find('\n', heading) + 1;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    // Drops the two blanks the report indents commands with and puts the line feed back. What is
    // returned is a script of two lines, the join ending in && and the cut after it.
    commands += out.substr(at + 2, end - at - 2) + "\n";
    at = end + 1;
  }
  return commands;
}

// What a pasted command left behind apart from the files, which the tests look at themselves.
struct Pasted {
  // The value std::system returned, which on POSIX is a wait status and not the plain exit code.
  // It is compared with 0 and nothing else: 0 means the shell ran and its last command succeeded.
  int status;
  std::string output;  // both streams
};

// `commands` read by `shell` as from a terminal, in `dir`, with a PATH that
// has no d88cut.
Pasted paste(const char* shell, const std::filesystem::path& dir, const std::string& commands) {
  // A directory of its own for the script and the output. In `dir` they would stand among the
  // images and the cut files that the tests look for.
  d88test::TempDir scratch;
  const std::string script = scratch.file("pasted");
  const std::string output = scratch.file("output");
  d88test::writeFile(script, Bytes(commands.begin(), commands.end()));
  // The shell reads the script from its standard input, as it would from a terminal, and PATH is
  // set for that one shell. The directory stands between single quotes, so its path must not
  // contain one; the names that do need care are inside the script and are quoted by the hint.
  const std::string line = "cd '" + dir.string() + "' && PATH=" + kPathWithoutD88cut + " " + shell +
                           " < '" + script + "' > '" + output + "' 2>&1";
  // Pasting into a shell is what is tested, so a shell runs the line.
  const int status = std::system(line.c_str());  // NOLINT(cert-env33-c)
  // Read after std::system has returned, when the shell has ended and its output is complete. The
  // text is used to explain a failure and to look for d88cut's own messages.
  const Bytes bytes = d88test::readFile(output);
  return {status, std::string(bytes.begin(), bytes.end())};
}

// Without d88cut on PATH, the hint names the d88cut beside d88info, and
// what it prints runs in both shells, names that need quoting and all.
TEST(D88infoPastedHint, JoinsAndCutsWithTheD88cutBesideD88info) {
  // The shells differ in how they treat quotes, backslashes and set -C, so both are tried. One
  // that is not installed is passed over, and on a machine with neither the loop does nothing.
  for (const char* shell : kShells) {
    if (!std::filesystem::exists(shell)) {
      continue;
    }
    InfoRun run;
    // Without d88cut on PATH the plain name would not run, and paste() uses the same PATH, so a
    // hint that named it plainly would fail when pasted too.
    run.setPath(kPathWithoutD88cut);
    const Bytes first = image({program()});
    const Bytes second = image({campaign(), mapDisk()});
    // The names hold a quote, blanks, a leading dash and a backslash. The quote is written as '\''
    // , which closes the quoted part, adds a quote and opens it again; the dash gets ./ in front
    // so that cat does not see an option.
    const std::string a = run.image("it's A.d88", first);
    const std::string b = run.image("-B \\.d88", second);
    const d88test::CommandResult result = run.run({"--", a, b});
    const std::string commands = hintCommands(result.out);
    // The path is canonical, with links resolved, because that is how d88info must print the
    // d88cut beside itself. It is expected without quotes, so the test needs a build directory
    // whose path has nothing to quote.
    EXPECT_EQ(commands, "(set -C && cat 'it'\\''s A.d88' './-B \\.d88' > set.d88) &&\n" +
                            std::filesystem::canonical(kCut).string() +
                            " set.d88 | iconv -f SHIFT_JIS -t UTF-8\n")
        << shell;
    const Pasted pasted = paste(shell, run.dir(), commands);
    EXPECT_EQ(pasted.status, 0) << shell << ": " << pasted.output;
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    // The joined file must be the two images end to end, A before B, with nothing between them.
    // Checking the bytes separately from the cut files tells a wrong join from a failing d88cut.
    EXPECT_EQ(d88test::readFile((run.dir() / "set.d88").string()), joined) << shell;
    for (const char* file : {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(run.dir() / file)) << shell << " " << file;
    }
    // The last of the set's files is named in d88cut's messages, which passed through iconv on
    // their way to the output. This shows that the pipe ran to its end.
    EXPECT_NE(pasted.output.find("cutting ... MUS03\n"), std::string::npos) << shell;
  }
}

// A file or a link that appears under the joined name between the report
// and the paste is neither overwritten nor followed, and nothing is cut.
TEST(D88infoPastedHint, RefusesANameTakenBeforeThePaste) {
  // The report is made first and the name taken afterwards, so d88info cannot know of it. What is
  // tested is the protection inside the command itself, set -C and the && after it.
  for (const char* shell : kShells) {
    if (!std::filesystem::exists(shell)) {
      continue;
    }
    for (const bool link : {false, true}) {
      InfoRun run;
      const std::string a = run.image("A.d88", image({program()}));
      const std::string b = run.image("B.d88", image({campaign(), mapDisk()}));
      const std::string commands = hintCommands(run.run({a, b}).out);
      // Makes sure the hint still goes to the name that is about to be taken. If it named another
      // file, the checks below would pass without testing anything.
      ASSERT_NE(commands.find("> set.d88"), std::string::npos);
      const std::filesystem::path taken = run.dir() / "set.d88";
      if (link) {
        // The target does not exist. A shell that followed the link while creating the file would
        // make "victim", whereas a plain check for an existing file would not see a link that
        // leads nowhere.
        std::filesystem::create_symlink("victim", taken);
      } else {
        d88test::writeFile(taken.string(), {'v'});
      }
      const Pasted pasted = paste(shell, run.dir(), commands);
      EXPECT_NE(pasted.status, 0) << shell << " " << link;
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "victim")) << shell << " " << link;
      if (!link) {
        // One byte of known content is enough to show both overwriting and truncation. With a link
        // there is no content to compare, and the check that "victim" was not created takes its
        // place.
        EXPECT_EQ(d88test::readFile(taken.string()), Bytes{'v'}) << shell;
      }
      // DRIVER stands for the five files: the program disk is the first in the join, so it would
      // be there if d88cut had been run on the joined images.
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "DRIVER")) << shell << " " << link;
    }
  }
}

}  // namespace

namespace {

// Every control a terminal would obey is a \u escape in the JSON text, and a
// path that is not UTF-8 keeps its bytes in pathBytes.
TEST(D88infoJson, PathsWithControlsAndBytesThatAreNotUtf8) {
  struct Case {
    std::string name;
    std::string path;       // as written between the quotes
    // Two capital hex digits for each byte of the name. The first row reads 83 66 83 42 2E 64 38
    // 38, where 66 and 42 are the letters f and B and the rest is ".d88". It is given where the
    // name is not valid UTF-8 and must be absent elsewhere.
    std::string pathBytes;  // empty: no member
  };
  // The first two rows have the same "path", with U+FFFD for each bad byte, though the names
  // differ. They show why pathBytes is needed. Past U+FFFF an escape is a pair: for U+E0001,
  // 0xE0001 - 0x10000 is 0xD0001, whose upper part gives DB40 and whose low ten bits give DC01.
  std::vector<Case> cases = {
      {"\x83"
       "f\x83"
       "B.d88",
       "\xEF\xBF\xBD"
       "f\xEF\xBF\xBD"
       "B.d88",
       "836683422E643838"},
      {"\x84"
       "f\x84"
       "B.d88",
       "\xEF\xBF\xBD"
       "f\xEF\xBF\xBD"
       "B.d88",
       "846684422E643838"},
      {"a\x1B\x7F.d88", "a\\u001b\\u007f.d88", ""},
      {"a\xC2\x80\xC2\x9F\xC2\xA0.d88", "a\\u0080\\u009f\xC2\xA0.d88", ""},
      {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF.d88", "\\u202a\\u202e\xE2\x80\xAF.d88", ""},
      {"\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xB0.d88", "\\u2066\\u2069\xE2\x81\xB0.d88", ""},
      {"\xE2\x80\x90\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C\xD8\x9B.d88",
       "\xE2\x80\x90\\u200e\\u200f\\u061c\xD8\x9B.d88", ""},
      {"\xE3\x83\x87\"\\.d88", "\xE3\x83\x87\\\"\\\\.d88", ""},
      // Invisible format characters, as \u escapes (a surrogate pair past
      // U+FFFF), and their neighbours as they are.
      {"\xC2\xAD\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF\xF3\xA0\x80\x81\xF0\x9D\x85\xB3.d88",
       "\\u00ad\\u200b\\u2028\\ufeff\\udb40\\udc01\\ud834\\udd73.d88", ""},
      {kVisibleNeighbours, kVisibleNeighbours, ""},
  };
  for (const InvalidUtf8& form : kInvalidUtf8) {
    std::string name = std::string("a") + form.bytes + ".d88";
    // 61 is the letter a that stands before the bad bytes, and 2E643838, added after the loop, is
    // ".d88".
    std::string hex = "61";
    for (const char* at = form.bytes; *at != '\0'; ++at) {
      // Two digits and the terminating zero that snprintf writes. The cast to uint8_t below keeps
      // it at two: where char is signed, the byte 0x80 would otherwise be widened to FFFFFF80.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X",
                    static_cast<unsigned>(static_cast<uint8_t>(*at)));
      hex += digits;
    }
    // The path member is left empty, so how many U+FFFD a bad form turns into is not laid down
    // here. The bytes are, and they are what a script needs to open the file.
    cases.push_back({name, "", hex + "2E643838"});
  }
  for (const Case& c : cases) {
    InfoRun run;
    const std::string path = run.image(c.name, image({campaign()}));
    const d88test::CommandResult result = run.run({"--json", path});
    EXPECT_EQ(result.status, 0) << c.path;
    if (!c.path.empty()) {
      // The line feed, four blanks and the comma pin down the whole line, so a "path" deeper in
      // the report or a value that merely begins this way does not count.
      EXPECT_NE(result.out.find("\n    \"path\": \"" + c.path + "\",\n"), std::string::npos)
          << c.path << "\n"
          << result.out.substr(0, 200);
    }
    const nlohmann::json report = nlohmann::json::parse(result.out).at(0);
    if (c.pathBytes.empty()) {
      EXPECT_FALSE(report.contains("pathBytes")) << c.path;
    } else {
      // value() returns the empty string when the member is missing. The expectation then fails
      // with the row's text, where at() would throw and end the test before the remaining rows.
      EXPECT_EQ(report.value("pathBytes", ""), c.pathBytes) << c.path;
    }
  }
}

}  // namespace

namespace {

// The d88cut that the hint names is the one the pasted command would run:
// by its name where PATH finds it, else by its path beside d88info.
TEST(D88infoPastedHint, NamesTheD88cutThatThePasteRuns) {
  // Copies the two programs into directories with awkward names, since what is tested depends on
  // where d88info itself lies. The directories are outside the InfoRun, whose own directory is the
  // one the command works in.
  d88test::TempDir scratch;
  const std::filesystem::path bin = scratch.path() / "it's a bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(kInfo, bin / "d88info");
  std::filesystem::copy_file(kCut, bin / "d88cut");
  // A directory whose name would act on the terminal, or hide in it: the
  // hint names d88cut plainly rather than print that path.
  std::vector<std::filesystem::path> strangeBins;
  // An escape sequence, an invisible character and bytes that are not UTF-8. Printing such a path
  // would send it to the terminal, and an escaped form would not run when pasted, so in these
  // three cases the expected name is plain "d88cut" even though PATH does not have it.
  for (const char* name : {"red\x1B[31m bin", "in\xE2\x80\x8Bvisible", "not\xED\xB0\x80utf8"}) {
    strangeBins.push_back(scratch.path() / name);
    std::filesystem::create_directories(strangeBins.back());
    std::filesystem::copy_file(kInfo, strangeBins.back() / "d88info");
    std::filesystem::copy_file(kCut, strangeBins.back() / "d88cut");
  }
  const std::filesystem::path notAProgram = scratch.path() / "dir";
  // A directory that bears the program's name. A search that asks just whether "d88cut" exists in
  // a PATH entry would stop here and print the plain name, which a shell could not run from this
  // entry.
  std::filesystem::create_directories(notAProgram / "d88cut");
  const std::string canonicalCut = std::filesystem::canonical(kCut).string();
  struct Case {
    const char* what;
    // The d88info to start. It is a copy in one of the directories above or the built one, and
    // "beside d88info" means beside this file.
    std::string info;
    std::string path;
    // Puts a copy of d88cut into the directory the command works in. It goes with the PATH that
    // starts with a colon, where the empty entry stands for the working directory.
    bool cutInWorkingDir;
    // The first word of the hint's last line, quoted as a shell needs it. For "it's a bin" this is
    // the whole path in single quotes with the quote inside written as '\''.
    std::string named;
  };
  const Case cases[] = {
      {"beside d88info, in a directory named with an escape sequence",
       (strangeBins[0] / "d88info").string(), kPathWithoutD88cut, false, "d88cut"},
      {"beside d88info, in a directory named with an invisible character",
       (strangeBins[1] / "d88info").string(), kPathWithoutD88cut, false, "d88cut"},
      {"beside d88info, in a directory named with bytes that are not UTF-8",
       (strangeBins[2] / "d88info").string(), kPathWithoutD88cut, false, "d88cut"},
      {"installed, in the same directory", (bin / "d88info").string(), kPathWithoutD88cut, false,
       "'" + std::filesystem::canonical(scratch.path()).string() + "/it'\\''s a bin/d88cut'"},
      {"on PATH as an empty entry: the working directory", kInfo, ":" + kPathWithoutD88cut, true,
       "d88cut"},
      {"a directory on PATH named d88cut", kInfo, notAProgram.string() + ":" + kPathWithoutD88cut,
       false, canonicalCut},
  };
  for (const Case& c : cases) {
    InfoRun run;
    const std::string a = run.image("A.d88", image({program()}));
    const std::string b = run.image("B.d88", image({campaign(), mapDisk()}));
    if (c.cutInWorkingDir) {
      std::filesystem::copy_file(kCut, run.dir() / "d88cut");
    }
    (void)::setenv("PATH", c.path.c_str(), 1);
    // InfoRun::run is not used because it starts the built d88info. PATH is set and put back by
    // hand around this call in the same way.
    const d88test::CommandResult result = d88test::runCommand(run.dir().string(), {c.info, a, b});
    (void)::setenv("PATH", kGivenPath.c_str(), 1);
    // Picks the last line: the search for a line feed and two blanks goes backwards from before
    // the final line feed, and 3 steps over what was found. Only the cut command is compared, as
    // the join above it does not depend on the case.
    EXPECT_EQ(result.out.substr(result.out.rfind("\n  ", result.out.size() - 2) + 3),
              c.named + " set.d88 | iconv -f SHIFT_JIS -t UTF-8\n")
        << c.what;
  }
}

// --- disk rows and file rows, exact --------------------------------------------

// The header's write-protect and media type bytes, as d88info shows them.
TEST(D88infoText, DiskRowTellsMediaAndWriteProtection) {
  // One row sets two header bytes and gives what both reports make of them. The bytes are
  // independent, so the rows vary one at a time except where a protected 2DD disk shows both.
  struct Case {
    uint8_t writeProtect;  // header byte 0x1A
    uint8_t mediaType;     // header byte 0x1B
    std::string shown;     // the media and protection of the disk row
    const char* media;     // the JSON's "media"
  };
  // Protection is a matter of zero or not: 0x10 and 0x01 both count as protected. The media type
  // is compared exactly: 0x11 is not taken for 0x10 and is shown as a number, as is 0xAB.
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
    // The bytes are changed after the disk is built, so the size, the tracks and the name stay
    // those of an ordinary stranger and the rest of the row is the same in each case.
    disk[0x1A] = c.writeProtect;
    disk[0x1B] = c.mediaType;
    InfoRun run;
    const std::string path = run.image("image.d88", disk);
    const d88test::CommandResult text = run.run({path});
    const size_t row = text.out.find("  disk 1");
    ASSERT_NE(row, std::string::npos) << what;
    // Cuts out the row with its line feed. Comparing the whole line fixes the order of size,
    // media, protection and name, where a search for the media alone would not.
    EXPECT_EQ(text.out.substr(row, text.out.find('\n', row) + 1 - row),
              "  disk 1 at offset 0: size 39856, " + c.shown + ", name \"S\"\n")
        << what;
    const d88test::CommandResult json = run.run({"--json", path});
    const nlohmann::json row0 = nlohmann::json::parse(json.out).at(0).at("disks").at(0);
    // "mediaType" gives the byte as a number and "media" the same words as the text. For an
    // unknown type a script thus has the value without having to parse "media 0x11".
    EXPECT_EQ(row0.at("mediaType"), c.mediaType) << what;
    EXPECT_EQ(row0.at("media"), c.media) << what;
    EXPECT_EQ(row0.at("writeProtected"), c.writeProtect != 0) << what;
  }
}

// A disk holding one track with one sector, C 0, H 0, R 4, N 1, of `size`
// bytes of `fill`: an identification sector alone.
Bytes idSectorOnly(size_t size, uint8_t fill) {
  // The result is 688 + 16 + `size` bytes, 738 for a size of 34. The sector keeps N 1, whose
  // length is 256, so another size is also reported as a mark on the identification sector.
  return d88test::DiskBuilder().name("ID").sector(0, 0, 0, 4, 1, size, fill).build();
}

// A disk that passes both the campaign and the map collection disk's tests.
SampleDisk campaignAndMap(uint32_t seed) {
  // Meant to be placed after a campaign disk. It is then passed over for the campaign, the first
  // kind it carries, and taken for the map collection just when no disk before it was.
  return d88test::sampleDisk(d88test::kCampaignSignature | d88test::kMapSignature, seed, "CM");
}

// Runs that break in each way the report tells apart: after their first
// sector, at a missing or a short sector, or at their first sector.
SampleDisk mapEndingShort() {
  // MUS03 starts at track 14 R14 and goes on at track 15 R1. R14 to R16 and R1 to R2 make 5
  // sectors, 1280 bytes, before the short R3 ends the run. The sector is there but too short,
  // which is reported in other words than a missing one.
  SampleDisk disk = mapDisk();
  disk.shortened[{15, 3}] = 100;
  return disk;
}
// R1 is there and R2 is not, so MUS02 gets 256 bytes of 3584. This is the smallest run that still
// makes a file: with R1 gone there would be none.
SampleDisk campaignBrokenAfterOneSector() {
  SampleDisk disk = campaign();
  disk.missing.insert({14, 2});
  return disk;
}
// Track 52 R5 is where MUS00 begins, right after DRIVER's last sector, R4. DRIVER and MUS01 lie on
// other sectors and must remain complete, so a gap is charged to the one file it falls in.
SampleDisk programWithoutMus00() {
  SampleDisk disk = program();
  disk.missing.insert({52, 5});
  return disk;
}

// A first sector that holds data but less than a whole sector. The file is not written, as if the
// sector were missing, and the report must say "1 byte" and not "1 bytes".
SampleDisk campaignWithOneByteFirstSector() {
  SampleDisk disk = campaign();
  disk.shortened[{14, 1}] = 1;
  return disk;
}

// The whole text report, byte for byte, for images and their layout.
TEST(D88infoText, WholeReports) {
  // Compares reports from the first byte to the last, so it also covers what other tests cut away:
  // the order of disks, files and closing lines, and the blanks that align the columns.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;
    // Replaces the list made from the images when it is not empty. The row with absent.d88 needs
    // this, to name a file that is not written and to put it first.
    std::vector<std::string> arguments;  // empty: the images in order
    std::string out;
  };
  // In the first image the disks come in the order map, campaign, program, and the files are still
  // listed in the set's own order. The last disk carries the campaign and the map signature, and
  // just the first of them is mentioned as passed over, with disk 2 as the one that was taken.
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
       "bytes) (d88cut writes the file with what it read, zeros after, and warns)\n"
       "              marked: track 15 C7 H1 R3: data size field 100, not 256\n"
       "  1 file carries marked sectors: the bytes of those sectors are what the dumping drive "
       "read, and may be wrong; d88cut writes them as stored\n"},
      {"a run whose first sector holds one byte",
       {{"one-byte.d88", image({campaignWithOneByteFirstSector()})}},
       {},
       "one-byte.d88: 39601 bytes, 1 disk\n"
       "  disk 1 at offset 0: size 39601, 2D, not write-protected, name \"C\"\n"
       "    tracks: 9 present, 144 sector records\n"
       "    identification sector: 256 bytes, campaign disk signature\n"
       "    taken as the campaign disk\n"
       "  files:\n"
       "    DRIVER  no disk      no program disk in the image\n"
       "    MUS00   no disk      no program disk in the image\n"
       "    MUS01   no disk      no program disk in the image\n"
       "    MUS02   not written  disk 1: the run's first sector, track 14 C7 H0 R1, is short (1 "
       "byte)\n"
       "    MUS03   no disk      no map collection campaign disk in the image\n"},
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
       "empty.d88: the file is empty\n"
       "  0 bytes, 0 disks\n"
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
       "    identification sector marked: data size field 34, not 256\n"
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
      // The images were written by the loop before this, so replacing the list changes what is
      // asked for and not what is there.
      arguments = c.arguments;
    }
    const d88test::CommandResult result = run.run(arguments);
    // Standard error and the status are not compared here. For the row with absent.d88 this means
    // that the standard output must begin directly with the first image that opened, without a
    // blank line before it.
    EXPECT_EQ(result.out, c.out) << c.what;
  }
}

// The file offset of the header of sector R `r` on `track` of the disk at
// the start of `disk`, walking the track's records from its entry.
size_t recordAt(const Bytes& disk, int track, int r) {
  size_t at = d88test::le32(disk, d88::kTrackTableOffset + 4 * static_cast<size_t>(track));
  while (disk.at(at + d88::kSectorROffset) != r) {
    at += d88::kSectorHeaderSize + d88test::le16(disk, at + d88::kSectorDataSizeOffset);
  }
  return at;
}

Bytes withEntry(Bytes disk, int track, uint32_t entry) {
  d88test::putLe32(disk, d88::kTrackTableOffset + 4 * static_cast<size_t>(track), entry);
  return disk;
}

Bytes cutAt(const Bytes& disk, size_t length) {
  return Bytes(disk.begin(), disk.begin() + static_cast<ptrdiff_t>(length));
}

using WhyJson = nlohmann::ordered_json;

// `offset` is null for a cause that names no byte.
WhyJson because(const char* cause, WhyJson offset, const std::string& text) {
  return {{"cause", cause}, {"track", 14}, {"offset", std::move(offset)}, {"text", text}};
}

// Why the sector a run stopped at was not read, where the image tells, in
// the files section and in the JSON: the campaign disk's MUS02 runs from
// track 14 R1, whose records are stored from R7 on.
TEST(D88infoText, WhyTheFailedSectorIsMissing) {
  const Bytes disk = d88test::campaign().build();
  const size_t entry = d88test::le32(disk, d88::kTrackTableOffset + 4 * 14);
  const size_t r1 = recordAt(disk, 14, 1);
  const size_t r3 = recordAt(disk, 14, 3);
  SampleDisk lastWhole = d88test::campaign();
  lastWhole.tracks = {0, 14};
  lastWhole.missing.insert({14, 3});
  Bytes longerField = lastWhole.build();
  d88test::putLe32(longerField, d88::kDiskSizeOffset,
                   static_cast<uint32_t>(longerField.size() + 1000));
  const std::string first = "not written  disk 1: the run's first sector, track 14 C7 H0 R1, ";
  const std::string third = "short        disk 1, 512 of 3584 bytes read: track 14 C7 H0 R3 is ";
  const std::string writes = " (d88cut writes the file with what it read, zeros after, and warns)";
  struct Case {
    const char* what;
    Bytes image;
    std::string line;  // MUS02's, after its name
    WhyJson why;       // failedBecause
  };
  const std::string ends = "the file ends inside track 14, at byte ";
  const std::string pastDisk = "track 14's entry points at or past the disk's end (its size is " +
                               std::to_string(disk.size()) + " bytes)";
  const std::string inHeader = "track 14's entry points inside the disk header (below 688 bytes)";
  const std::string noEntry = "the track table holds no track 14 (its entry is 0)";
  const Case cases[] = {
      {"an entry of 0", withEntry(disk, 14, 0), first + "is missing: " + noEntry,
       because("noEntry", nullptr, noEntry)},
      {"an entry inside the header", withEntry(disk, 14, 0x20), first + "is missing: " + inHeader,
       because("entryInHeader", 688, inHeader)},
      {"an entry at the disk's end", withEntry(disk, 14, static_cast<uint32_t>(disk.size())),
       first + "is missing: " + pastDisk, because("entryPastDisk", disk.size(), pastDisk)},
      // Held signed by the reader, negative.
      {"an entry of 2^31", withEntry(disk, 14, 0x80000000u), first + "is missing: " + pastDisk,
       because("entryPastDisk", disk.size(), pastDisk)},
      {"the file ends where the track starts", cutAt(disk, entry),
       first + "is missing: the file ends before track 14",
       because("fileEndsBefore", entry, "the file ends before track 14")},
      {"the file ends inside the track's first header", cutAt(disk, entry + 8),
       first + "is missing: " + ends + std::to_string(entry + 8),
       because("fileEndsInside", entry + 8, ends + std::to_string(entry + 8))},
      {"the file ends right before the first sector's header", cutAt(disk, r1),
       first + "is missing: " + ends + std::to_string(r1),
       because("fileEndsInside", r1, ends + std::to_string(r1))},
      {"the file ends before a later sector", cutAt(disk, r3),
       third + "missing: " + ends + std::to_string(r3) + writes,
       because("fileEndsInside", r3, ends + std::to_string(r3))},
      {"the file ends inside a sector's data", cutAt(disk, r3 + 16 + 100),
       third + "short (100 bytes): " + ends + std::to_string(r3 + 116) + writes,
       because("fileEndsInside", r3 + 116, ends + std::to_string(r3 + 116))},
      // The track's count ends its walk where the file ends: the sector is
      // simply not there.
      {"a sector absent from the last track, which is whole", image({lastWhole}),
       third + "missing" + writes, nullptr},
      {"the same, the disk's size field reaching past the file's end", longerField,
       third + "missing" + writes, nullptr},
  };
  for (const Case& c : cases) {
    InfoRun run;
    const std::string name = run.image("disk.d88", c.image);
    const d88test::CommandResult text = run.run({name});
    EXPECT_EQ(text.status, 0) << c.what;
    const std::string line = "    MUS02   " + c.line + "\n";
    EXPECT_NE(text.out.find("  files:\n    DRIVER  no disk      no program disk in the image\n"
                            "    MUS00   no disk      no program disk in the image\n"
                            "    MUS01   no disk      no program disk in the image\n" +
                            line +
                            "    MUS03   no disk      no map collection campaign disk in "
                            "the image\n"),
              std::string::npos)
        << c.what << "\n"
        << text.out;
    const d88test::CommandResult report = run.run({"--json", name});
    EXPECT_EQ(report.status, 0) << c.what;
    EXPECT_EQ(WhyJson::parse(report.out).at(0).at("files").at(3).at("failedBecause"), c.why)
        << c.what;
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
           {"/0/format", R"("D88")"},
           {"/0/disks/0",
            R"({"position":1,"format":"D88","offset":0,"size":39700,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"M","tracks":9,"sectors":144,"idLength":256,
           "signature":"mapCollection","signatures":["mapCollection"],
           "takenAs":"mapCollection","passedOverFor":null,
           "idBytes0":"B7 AC DD CD DF B0 DD 68","idBytes32":"00 D5 57 68 D4 00 6E BC",
           "nameBytes":"4D",
           "warnings":[],"idMarks":[]})"},
           {"/0/disks/1",
            R"({"position":2,"format":"D88","offset":39700,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"C","tracks":9,"sectors":143,"idLength":256,
           "signature":"campaign","signatures":["campaign"],"takenAs":"campaign",
           "passedOverFor":null,"idBytes0":"00 4A 6E 22 8F 0F 4D E8",
           "idBytes32":"43 61 6D 70 61 69 67 6E","nameBytes":"43",
           "warnings":[],"idMarks":[]})"},
           {"/0/disks/2",
            R"({"position":3,"format":"D88","offset":79284,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"P","tracks":9,"sectors":143,"idLength":256,
           "signature":"program","signatures":["program"],"takenAs":"program",
           "passedOverFor":null,"idBytes0":"CB 47 28 06 CE 11 24 49",
           "idBytes32":"00 E7 7B 6C CE 48 72 16","nameBytes":"50",
           "warnings":[],"idMarks":[]})"},
           {"/0/disks/3",
            R"({"position":4,"format":"D88","offset":118868,"size":39856,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"CM","tracks":9,"sectors":144,"idLength":256,
           "signature":"campaign","signatures":["campaign","mapCollection"],
           "takenAs":null,"passedOverFor":2,"idBytes0":"B7 AC DD CD DF B0 DD 12",
           "idBytes32":"43 61 6D 70 61 69 67 6E","nameBytes":"434D",
           "warnings":[],"idMarks":[]})"},
           {"/0/files/0",
            R"({"name":"DRIVER","kind":"program","disk":3,"state":"complete","length":1280,
           "bytesRead":1280,"firstSector":{"track":51,"c":25,"h":1,"r":16,"n":1},
           "lastSector":{"track":52,"c":26,"h":0,"r":4,"n":1},"marks":[]})"},
           {"/0/files/1",
            R"({"name":"MUS00","kind":"program","disk":3,"state":"notWritten","length":4352,
           "bytesRead":0,"firstSector":{"track":52,"c":26,"h":0,"r":5,"n":1},
           "failedSector":{"track":52,"c":26,"h":0,"r":5,"n":1},"failedSectorLength":0,
           "failedBecause":null,"marks":[]})"},
           {"/0/files/2",
            R"({"name":"MUS01","kind":"program","disk":3,"state":"complete","length":3584,
           "bytesRead":3584,"firstSector":{"track":53,"c":26,"h":1,"r":6,"n":1},
           "lastSector":{"track":54,"c":27,"h":0,"r":3,"n":1},"marks":[]})"},
           {"/0/files/3",
            R"({"name":"MUS02","kind":"campaign","disk":2,"state":"short","length":3584,
           "bytesRead":256,"firstSector":{"track":14,"c":7,"h":0,"r":1,"n":1},
           "lastSector":{"track":14,"c":7,"h":0,"r":1,"n":1},
           "failedSector":{"track":14,"c":7,"h":0,"r":2,"n":1},"failedSectorLength":0,
           "failedBecause":null,"marks":[]})"},
           {"/0/files/4",
            R"({"name":"MUS03","kind":"mapCollection","disk":1,"state":"short","length":10752,
           "bytesRead":1280,"firstSector":{"track":14,"c":7,"h":0,"r":14,"n":1},
           "lastSector":{"track":15,"c":7,"h":1,"r":2,"n":1},
           "failedSector":{"track":15,"c":7,"h":1,"r":3,"n":1},"failedSectorLength":100,
           "failedBecause":null,
           "marks":[{"track":15,"c":7,"h":1,"r":3,"n":1,"status":0,"deleted":false,"dataSize":100,"copies":1,"cleanCopy":1,"meaning":"data size field 100, not 256"}]})"},
       }},
      // The size field as stored, unsigned, though d88cut takes it as
      // negative.
      {"a size field of 2^31",
       {{"big.d88", d88test::DiskBuilder().name("B").sizeField(0x80000000u).build()}},
       {{"/0/disks/0/size", "2147483648"}}},
      {"an identification sector of 34 bytes",
       {{"id.d88", idSectorOnly(34, 0xAB)}},
       {
           {"/0/disks/0",
            R"({"position":1,"format":"D88","offset":0,"size":738,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"ID","tracks":1,"sectors":1,"idLength":34,
           "signature":null,"signatures":[],"takenAs":null,"passedOverFor":null,
           "idBytes0":"AB AB AB AB AB AB AB AB","idBytes32":"AB AB -- -- -- -- -- --",
           "nameBytes":"4944",
           "warnings":[],"idMarks":[{"track":0,"c":0,"h":0,"r":4,"n":1,"status":0,"deleted":false,"dataSize":34,"copies":1,"cleanCopy":1,"meaning":"data size field 34, not 256"}]})"},
       }},
      {"no disk of the set, and an image that cannot be opened",
       {{"strangers.d88",
         image({d88test::sampleDisk(d88test::kNoSignature, 9, "S\x7F\x1F\\"), noId})},
        {"absent.d88", {}}},
       {
           {"/0/disks/0",
            R"({"position":1,"format":"D88","offset":0,"size":39856,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"S\\x7F\\x1F\\\\","tracks":9,"sectors":144,
           "idLength":256,"signature":null,"signatures":[],"takenAs":null,
           "passedOverFor":null,"idBytes0":"00 F8 83 23 49 78 97 FE",
           "idBytes32":"00 1A 98 44 62 11 40 4E","nameBytes":"537F1F5C",
           "warnings":[],"idMarks":[]})"},
           {"/0/disks/1",
            R"({"position":2,"format":"D88","offset":39856,"size":39584,"mediaType":0,"media":"2D",
           "writeProtected":false,"name":"N","tracks":9,"sectors":143,"idLength":0,
           "signature":null,"signatures":[],"takenAs":null,"passedOverFor":null,
           "idBytes0":"-- -- -- -- -- -- -- --","idBytes32":"-- -- -- -- -- -- -- --",
           "nameBytes":"4E",
           "warnings":[],"idMarks":[]})"},
           {"/0/files/0",
            R"({"name":"DRIVER","kind":"program","disk":null,"state":"noDisk","length":1280,
           "bytesRead":0,"marks":[]})"},
           {"/0/files/1",
            R"({"name":"MUS00","kind":"program","disk":null,"state":"noDisk","length":4352,
           "bytesRead":0,"marks":[]})"},
           {"/0/files/2",
            R"({"name":"MUS01","kind":"program","disk":null,"state":"noDisk","length":3584,
           "bytesRead":0,"marks":[]})"},
           {"/0/files/3",
            R"({"name":"MUS02","kind":"campaign","disk":null,"state":"noDisk","length":3584,
           "bytesRead":0,"marks":[]})"},
           {"/0/files/4",
            R"({"name":"MUS03","kind":"mapCollection","disk":null,"state":"noDisk",
           "length":10752,"bytesRead":0,"marks":[]})"},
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

// Why indexing stopped, in the JSON, and the line the text gives for the
// reasons whose rows the opening lines do not show.
TEST(D88infoJson, WhyIndexingStopped) {
  // The image is given in up to two parts: `image` is the file as written, and `tail` is added far
  // behind it when it is not empty. That makes a file of 2 GiB possible without holding it in
  // memory.
  struct Case {
    const char* what;
    Bytes image;
    const char* reason;
    // Where the index came to a halt. It follows the size fields and not the file: for the
    // truncated disk it is 39856, although the file ends 1000 bytes before that.
    int64_t offset;
    std::string line;  // a line of the text report; empty: none asked for
    Bytes tail;        // written from tailAt on, the gap left sparse
    int64_t tailAt = 0;
  };
  Bytes zeroSize = image({campaign()});
  zeroSize.insert(zeroSize.end(), 688, 0);
  Bytes cutShort = image({campaign()});
  cutShort.resize(cutShort.size() + 100, 0);
  Bytes truncated = image({campaign()});
  truncated.resize(truncated.size() - 1000);
  // Sixty-four copies of the same disk, 64 x 39856 = 2550784 bytes. The limit is named as the
  // reason even when nothing follows the 64th disk; just the text report keeps quiet about it
  // then, and so no line is asked for in that row.
  const std::vector<SampleDisk> sixtyFour(64, stranger());
  std::vector<SampleDisk> sixtyFive = sixtyFour;
  sixtyFive.push_back(campaign());
  // A disk whose size field reaches to just below 2 GiB, and one there that
  // ends past 2^31 - 1.
  constexpr int64_t kSecondAt = 0x7FFFFF00;
  const Bytes upTo2GiB =
      d88test::DiskBuilder().name("A").sizeField(static_cast<uint32_t>(kSecondAt)).build();
  const Bytes at2GiB = d88test::DiskBuilder().name("B").sector(0, 0, 0, 1, 1, 256, 0x5A).build();
  const Case cases[] = {
      {"size field of 0", zeroSize, "sizeNotPositive", 39856, "", {}},
      {"header cut short", cutShort, "headerCutShort", 39856, "", {}},
      {"last disk truncated", truncated, "endOfFile", 39856, "", {}},
      {"whole file", image({stranger()}), "endOfFile", 39856, "", {}},
      {"exactly 64 disks", image(sixtyFour), "diskLimit", int64_t{64} * 39856, "", {}},
      {"a disk after the 64th",
       image(sixtyFive),
       "diskLimit",
       int64_t{64} * 39856,
       "  indexing stopped after 64 disks, the most d88cut examines; 39856 bytes follow from "
       "offset 2550784\n",
       {}},
      {"the next disk past 2 GiB", upTo2GiB, "pastOffsetLimit",
       kSecondAt + static_cast<int64_t>(at2GiB.size()),
       "  indexing stopped: the next disk would start at offset 2147484352, past 2 GiB\n", at2GiB,
       kSecondAt},
  };
  for (const Case& c : cases) {
    InfoRun run;
    const std::string path = run.image("image.d88", c.image);
    if (!c.tail.empty()) {
      // Opening for reading as well as writing keeps the content. With std::ios::out alone the
      // stream would empty the file and the first disk's header would be lost.
      std::ofstream out(run.path(path), std::ios::binary | std::ios::in | std::ios::out);
      // Moves past the end of the file. The bytes between are not written, and a file system that
      // supports it stores no blocks for them.
      out.seekp(c.tailAt);
      out.write(reinterpret_cast<const char*>(c.tail.data()),
                static_cast<std::streamsize>(c.tail.size()));
      // A file system may refuse a file this large. The case is then left out with a note on the
      // output, as the limit cannot be reached there, and the remaining cases still run.
      if (!out) {
        std::cout << c.what << ": cannot write a sparse file of 2 GiB here, left out\n";
        continue;
      }
    }
    const d88test::CommandResult json = run.run({"--json", path});
    EXPECT_EQ(json.status, 0) << c.what;
    const nlohmann::json stop = nlohmann::json::parse(json.out).at(0).at("indexStop");
    // Compares the whole object, so a further member in indexStop would also be noticed. The order
    // of the two does not matter here, as the plain json type sorts them.
    EXPECT_EQ(stop, (nlohmann::json{{"reason", c.reason}, {"offset", c.offset}})) << c.what;
    if (!c.line.empty()) {
      const d88test::CommandResult text = run.run({path});
      EXPECT_NE(text.out.find(c.line), std::string::npos) << c.what << "\n" << text.out;
    }
  }
}

}  // namespace

namespace {

// --- sector marks and disk warnings ---------------------------------------------------

using nlohmann::json;

// One element of a marks array, as the report writes it.
json markOf(int track, int c, int h, int r, int status, bool deleted, int dataSize, int copies,
            json cleanCopy, const std::string& meaning) {
  // N is fixed at 1 because the marked sectors of these tests have it. `cleanCopy` is a JSON value
  // so that callers can pass nullptr, which becomes null, or the number of the copy, counted from
  // 1.
  return {{"track", track},
          {"c", c},
          {"h", h},
          {"r", r},
          {"n", 1},
          {"status", status},
          {"deleted", deleted},
          {"dataSize", dataSize},
          {"copies", copies},
          {"cleanCopy", std::move(cleanCopy)},
          {"meaning", meaning}};
}

// For images that must be read without complaint: status 0 and nothing on standard error are
// expected on each call. It returns the object of the one image, not the array around it.
json jsonReport(const Bytes& bytes) {
  InfoRun run;
  const std::string path = run.image("image.d88", bytes);
  const d88test::CommandResult result = run.run({"--json", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  return json::parse(result.out).at(0);
}

// Finds a file's object by name, so tests need not rely on its place in the array. For an unknown
// name it returns null, on which at() throws, so a misspelt name ends the test with an error and
// does not pass.
json fileOf(const json& report, const std::string& name) {
  for (const json& file : report.at("files")) {
    if (file.at("name") == name) {
      return file;
    }
  }
  return nullptr;
}

// Marks belong to the file whose run reads the sector. A damaged sector that no file reads is not
// found through this function.
json marksOfFile(const json& report, const std::string& name) {
  return fileOf(report, name).at("marks");
}

#if defined(D88CUT_PEER_FIXTURES)
// The fixture's table of marks, each on the file whose run reads it, and
// nothing else: not the good second copy of R10, not a clean sector.
TEST(D88infoJson, DamagedFixtureMarksLandOnTheirFiles) {
  // Built just when D88CUT_PEER_FIXTURES names a directory at compile time. The image is used
  // where it lies, so the InfoRun serves to run the command and its own directory stays empty.
  InfoRun run;
  const d88test::CommandResult result =
      run.run({"--json", std::string(D88CUT_PEER_FIXTURES) + "/damaged/damaged.d88"});
  // An ASSERT because the parsing after it would throw on an empty output and hide the real
  // reason, for example a fixture that is not there.
  ASSERT_EQ(result.status, 0);
  const json report = json::parse(result.out).at(0);
  const std::string crc = "CRC error in the data field";
  // One entry for each of the five files, with its full list of marks. Comparing whole lists means
  // an extra mark fails the test as well as a missing one. Two of the sectors carry both an error
  // status and the deleted-data flag or a second record, and their meanings are joined with "; ".
  const std::map<std::string, json> expected = {
      {"DRIVER", json::array({markOf(52, 26, 0, 2, 0x10, true, 256, 1, nullptr, "deleted data")})},
      {"MUS00", json::array({markOf(52, 26, 0, 9, 0xB0, false, 256, 1, nullptr, crc)})},
      {"MUS01",
       json::array({markOf(
           53, 26, 1, 10, 0xB0, false, 256, 2, 2,
           crc + "; 2 records with this ID on the track, the first taken; copy 2 has a clean "
                 "status")})},
      {"MUS02", json::array({markOf(14, 7, 0, 6, 0x10, true, 256, 1, nullptr, "deleted data"),
                             markOf(14, 7, 0, 11, 0xB0, false, 256, 1, nullptr, crc)})},
      {"MUS03", json::array({markOf(15, 7, 1, 3, 0xB0, true, 256, 1, nullptr,
                                    crc + "; deleted-data flag set")})},
  };
  for (const auto& [name, marks] : expected) {
    EXPECT_EQ(marksOfFile(report, name), marks) << name;
    // Marks do not make a file incomplete. The sectors have their full length, so the run goes on
    // through them and the file is written with doubtful bytes.
    EXPECT_EQ(fileOf(report, name).at("state"), "complete") << name;
  }
  for (const json& disk : report.at("disks")) {
    EXPECT_EQ(disk.at("idMarks"), json::array());
    EXPECT_EQ(disk.at("warnings"), json::array());
  }
}
#endif

// The marks that a sector's records can carry, each on the file that holds
// the sector's bytes.
TEST(D88infoJson, SectorMarks) {
  // One damaged disk, the file to look at and the two places where marks can appear. Since `marks`
  // is compared as a whole, an empty list asserts that nothing is marked on that file.
  struct Case {
    const char* what;
    SampleDisk disk;
    std::string file;
    std::vector<json> marks;
    std::vector<json> idMarks{};
  };
  // Takes the disk by value and returns the changed copy, so a status can be given inside the
  // table. It replaces the whole map of statuses, so whatever the disk had there before is gone.
  const auto withStatus = [](SampleDisk disk, std::map<d88test::SectorPlace, uint8_t> status) {
    disk.status = std::move(status);
    return disk;
  };
  SampleDisk deletedFlag = campaign();
  // Sets the flag and leaves the status at 0. The mark then has cleanCopy 1, as the record that is
  // taken is itself clean by its status.
  deletedFlag.deleted[{14, 5}] = 0x01;
  SampleDisk longer = campaign();
  // N 1 means 128 << 1 = 256 bytes, and 300 are stored. A sector that is too long is marked like
  // one that is too short; the expected text names both numbers.
  longer.shortened[{14, 6}] = 300;  // stored longer than its N says
  SampleDisk shortLast = campaign();
  shortLast.shortened[{14, 14}] = 100;
  SampleDisk cleanFirst = campaign();
  // Adds a second record with the same ID after the first. The first is the one that is read, so
  // the file's bytes are good, and the mark is there to tell that the track holds another version.
  cleanFirst.copies[{14, 7}] = {0xB0};
  SampleDisk cleanSecond = withStatus(campaign(), {{{14, 8}, 0xB0}});
  // The opposite order: the bad record comes first and is taken, and the clean one is named as
  // copy 2 so that the user knows where better bytes may be had.
  cleanSecond.copies[{14, 8}] = {0x00};
  SampleDisk noClean = withStatus(campaign(), {{{14, 9}, 0xB0}});
  noClean.copies[{14, 9}] = {0xB0, 0xA0};
  SampleDisk noData = campaign();
  // A sector with a header but no data ends the run the way a missing one does. Its bytes are in
  // no file, so there is nothing to mark.
  noData.shortened[{14, 14}] = 0;
  SampleDisk noIdData = campaign();
  noIdData.shortened[{0, 4}] = 0;
  // Track 53 R6 is MUS01's first sector. Without it the file is not written, so the bad status of
  // R7, further on in the same run, must not be reported.
  SampleDisk notWritten = withStatus(program(), {{{53, 7}, 0xB0}});
  notWritten.missing.insert({53, 6});
  // The run of MUS00 goes through track 52 R16 and stops at the missing track 53 R1. R16 is read
  // and marked; R2 lies behind the gap and is not, although it belongs to the file on a whole
  // disk.
  SampleDisk shortRun = withStatus(program(), {{{52, 16}, 0xB0}, {{53, 2}, 0xB0}});
  shortRun.missing.insert({53, 1});
  const std::string crc = "CRC error in the data field";
  // The rows for DRIVER and MUS00 use the same disk, with track 52 R4 and R5 both marked. R4 ends
  // the one file and R5 begins the other, so each must list its own sector and not its
  // neighbour's.
  const Case cases[] = {
      {"status codes",
       withStatus(campaign(), {{{14, 1}, 0xA0}, {{14, 2}, 0xE0}, {{14, 3}, 0xF0}, {{14, 4}, 0x5A}}),
       "MUS02",
       {markOf(14, 7, 0, 1, 0xA0, false, 256, 1, nullptr, "CRC error in the ID field"),
        markOf(14, 7, 0, 2, 0xE0, false, 256, 1, nullptr, "no address mark"),
        markOf(14, 7, 0, 3, 0xF0, false, 256, 1, nullptr, "no data mark"),
        markOf(14, 7, 0, 4, 0x5A, false, 256, 1, nullptr, "status 0x5A")}},
      {"the deleted-data flag alone",
       deletedFlag,
       "MUS02",
       {markOf(14, 7, 0, 5, 0, true, 256, 1, 1, "deleted-data flag set")}},
      {"a data size other than 128 << N",
       longer,
       "MUS02",
       {markOf(14, 7, 0, 6, 0, false, 300, 1, 1, "data size field 300, not 256")}},
      {"the short last sector of a short file",
       shortLast,
       "MUS02",
       {markOf(14, 7, 0, 14, 0, false, 100, 1, 1, "data size field 100, not 256")}},
      {"a clean copy before a bad one",
       cleanFirst,
       "MUS02",
       {markOf(14, 7, 0, 7, 0, false, 256, 2, 1,
               "2 records with this ID on the track, the first taken (its status is clean)")}},
      {"a bad copy before a clean one",
       cleanSecond,
       "MUS02",
       {markOf(14, 7, 0, 8, 0xB0, false, 256, 2, 2,
               crc + "; 2 records with this ID on the track, the first taken; copy 2 has a clean "
                     "status")}},
      {"no clean copy",
       noClean,
       "MUS02",
       {markOf(14, 7, 0, 9, 0xB0, false, 256, 3, nullptr,
               crc + "; 3 records with this ID on the track, the first taken; none has a clean "
                     "status")}},
      {"sectors past the run and on other tracks",
       withStatus(campaign(),
                  {{{14, 15}, 0xB0}, {{14, 16}, 0xB0}, {{15, 1}, 0xB0}, {{13, 1}, 0xB0}}),
       "MUS02",
       {}},
      {"the last sector of one file and the first of the next",
       withStatus(program(), {{{52, 4}, 0xB0}, {{52, 5}, 0x10}}),
       "DRIVER",
       {markOf(52, 26, 0, 4, 0xB0, false, 256, 1, nullptr, crc)}},
      {"the first sector of the next file",
       withStatus(program(), {{{52, 4}, 0xB0}, {{52, 5}, 0x10}}),
       "MUS00",
       {markOf(52, 26, 0, 5, 0x10, false, 256, 1, nullptr, "deleted data")}},
      {"a file that is not written", notWritten, "MUS01", {}},
      {"a sector stored without data, which ends a run", noData, "MUS02", {}},
      {"an identification sector stored without data", noIdData, "MUS02", {}},
      {"a short run: up to the missing sector",
       shortRun,
       "MUS00",
       {markOf(52, 26, 0, 16, 0xB0, false, 256, 1, nullptr, crc)}},
      {"the identification sector",
       withStatus(campaign(), {{{0, 4}, 0xB0}}),
       "MUS02",
       {},
       {markOf(0, 0, 0, 4, 0xB0, false, 256, 1, nullptr, crc)}},
  };
  for (const Case& c : cases) {
    // Looks at the file, the disk's idMarks and its warnings together. The identification sector
    // belongs to no file, and damage in a sector is not a warning about the disk's layout, so the
    // three must not be mixed up.
    const json report = jsonReport(image({c.disk}));
    EXPECT_EQ(marksOfFile(report, c.file), json(c.marks)) << c.what;
    EXPECT_EQ(report.at("disks").at(0).at("idMarks"), json(c.idMarks)) << c.what;
    EXPECT_EQ(report.at("disks").at(0).at("warnings"), json::array()) << c.what;
  }
}

// A record of the same C, H and R but another N is no copy; one with the
// same ID on another track is none either.
TEST(D88infoJson, OnlyTheSameIdOnTheSameTrackIsACopy) {
  // Built record by record, because the sample disks have one record per place and cannot hold a
  // second one with another N or C.
  d88test::DiskBuilder disk;
  // The campaign signature is needed for the disk to be recognized at all. Without it MUS02 would
  // have no disk and an empty list of marks would prove nothing. The sector is filled up to 256
  // bytes so that it gets no mark for its size.
  Bytes id = d88test::signatureOverlay(d88test::signatureBytes(d88test::kCampaignSignature));
  id.resize(256, 0);
  disk.sector(0, {0, 0, 4, 1, 0, 0, id, {}, {}});
  // The 14 sectors that MUS02 reads, complete and clean. The four records added after them differ
  // in one part of the ID or in the track, and carry a bad status that would show if one of them
  // were counted.
  for (int r = 1; r <= 14; ++r) {
    disk.sector(14, 7, 0, static_cast<uint8_t>(r), 1, 256, static_cast<uint8_t>(r));
  }
  disk.sector(14, {7, 0, 3, 2, 0, 0xB0, Bytes(512, 0), {}, {}});  // R3 with N 2
  disk.sector(14, {7, 1, 4, 1, 0, 0xB0, Bytes(256, 0), {}, {}});  // R4 on head 1
  disk.sector(14, {8, 0, 5, 1, 0, 0xB0, Bytes(256, 0), {}, {}});  // R5 of cylinder 8
  disk.sector(15, {7, 0, 6, 1, 0, 0xB0, Bytes(256, 0), {}, {}});  // R6 on track 15
  const json report = jsonReport(disk.build());
  EXPECT_EQ(marksOfFile(report, "MUS02"), json::array());
  // Entry 3 of the files is MUS02. A complete state shows that the records at the end of track 14
  // did not disturb the run.
  EXPECT_EQ(report.at("files").at(3).at("state"), "complete");
}

// The one-disk image that the tests below change by hand. A new copy is returned on each call, so
// the changes of one case do not reach another.
Bytes campaignImage() { return image({campaign()}); }

using d88test::le32;
using d88test::putLe32;

// Position of a track's entry in the table, which begins at 0x20 with four bytes per track. Entry
// 14 is at 0x20 + 56 = 88 and entry 160 at 672, or 0x2A0. It counts from the start of the bytes
// given, so with several disks it reaches the first one's table.
size_t entryAt(int track) { return 0x20 + 4 * static_cast<size_t>(track); }

// The disk as an older writer lays it out: 160 track entries, the first
// track right after them at 0x2A0.
Bytes withShortHeader(Bytes disk) {
  constexpr uint32_t kDropped = 16;  // entries 160 to 163
  // Takes out the 16 bytes of the last four entries, and whatever follows moves down by as much.
  // The offsets stored in the header still describe the old layout and have to be corrected below.
  disk.erase(disk.begin() + 0x2A0, disk.begin() + 0x2B0);
  for (int track = 0; track < 160; ++track) {
    const uint32_t entry = le32(disk, entryAt(track));
    // An entry of 0 means that there is no track, and it has to stay 0. Taking 16 away from it
    // would wrap round to a huge offset.
    if (entry != 0) {
      putLe32(disk, entryAt(track), entry - kDropped);
    }
  }
  // The disk's size field must shrink too, or the disk would seem to reach 16 bytes past the end
  // of the file and get a second warning.
  putLe32(disk, 0x1C, le32(disk, 0x1C) - kDropped);
  return disk;
}

// Track 0 holds one record whose data size field reaches over track 1
// and 32 bytes into track 2. Track 2's third record carries another C than
// its track's place, after two that carry it; track 3's carries another H,
// and track 4's a head of 2.
Bytes overlappingDisk() {
  d88test::DiskBuilder disk;
  // The last value replaces the size field alone; the data stays at 256 bytes. Track 1 therefore
  // starts at 688 + 272 = 960, while by its field the record runs to 688 + 16 + 560 = 1264, over
  // track 1, which ends at 1232, and 32 bytes on.
  disk.sector(0, {0, 0, 4, 1, 0, 0, Bytes(256, 0), {}, uint16_t{560}});
  disk.sector(1, 0, 1, 1, 1, 256, 0x11);
  disk.sector(2, 1, 0, 1, 1, 256, 0x21);
  disk.sector(2, 1, 0, 2, 1, 256, 0x22);
  disk.sector(2, 0, 0, 3, 1, 256, 0x23);
  disk.sector(3, 1, 0, 1, 1, 256, 0x33);
  // C 1 and H 2 do add up to the track, 2 x 1 + 2 = 4, but the place of track 4 is C 2, H 0. The
  // record must be counted as off its place, so C and H have to be compared separately and not by
  // the sum.
  disk.sector(4, 1, 2, 1, 1, 256, 0x44);
  return disk.build();
}

// An image whose first disk is looked at, with what the report must say of it. The warnings are
// compared in order.
struct WarningCase {
  const char* what;
  Bytes image;
  // Goes with the warnings: a track whose entry leads nowhere usable is warned about and not
  // counted, while tracks that share or overlap are counted like others.
  int tracks;  // present
  std::vector<json> warnings;
};

// The code is for scripts and the text for people, and both are fixed here. Without a third
// argument the object has no "tracks" member at all, as for warnings that concern the disk as a
// whole.
json warningOf(const std::string& code, const std::string& text, json tracks = nullptr) {
  json out = {{"code", code}, {"text", text}};
  if (!tracks.is_null()) {
    out["tracks"] = std::move(tracks);
  }
  return out;
}

// Makes its images anew on each call. The expected texts hold literal offsets of the sample disk's
// layout, so a change to that layout means working them out again.
std::vector<WarningCase> warningCases() {
  // The campaign sample disk: 39856 bytes; track 0 at 688, 14 to 17 and
  // 51 to 54 every 4352 bytes from 5040.
  // A second disk follows, so that the entry at the disk's end reaches a
  // header; track 15's entry, in the header, is one d88cut would walk.
  // Track 16's entry, 1, makes the name's bytes a record that leads to
  // track 0's first record and on into its data: a track that is not
  // present shares no records and overlaps no track.
  SampleDisk named = campaign();
  // Read as a record from byte 1, the name gives C, H, R and N from the letters ABCD and a count
  // of 2 from bytes 5 and 6. The size at bytes 15 and 16 is 0x029F, 671, so the next record would
  // be at 1 + 16 + 671 = 688, where track 0 starts.
  named.name = std::string("CABCD\x02", 6) + std::string(9, '\0') + "\x9F\x02";
  Bytes entries = image({named, stranger()});
  putLe32(entries, entryAt(5), 0x100);
  // Points track 15 at the place of track 14's entry, still inside the header. Together with entry
  // 5, which is 256, and entry 16, which is 1, it gives the three tracks of the first warning. Two
  // of them were present before, so 7 of the 9 remain.
  putLe32(entries, entryAt(15), 0x20 + 14 * 4);
  putLe32(entries, entryAt(16), 1);
  Bytes huge = campaignImage();
  // 0x80000001 is 2147483649, which as a signed 32-bit number is negative. The report gives the
  // unsigned value, 2147483649 - 39856 = 2147443793 bytes past the end, and counts no track as
  // present.
  putLe32(huge, 0x1C, 0x80000001u);
  // The size itself, one more, and a value near the top of the range. The first is the edge: a
  // track starting exactly where the disk ends is already outside, even though the next disk's
  // header can be read there.
  putLe32(entries, entryAt(6), 39856);
  putLe32(entries, entryAt(7), 39857);
  putLe32(entries, entryAt(8), 0xFFFFFFF0u);
  Bytes cut = campaignImage();
  // Leaves 8 of the 16 bytes of that header. Track 51 has a start inside the file but no whole
  // record, so it is absent like tracks 52 to 54, and 5 tracks remain.
  cut.resize(22448 + 8);  // in track 51's first header
  Bytes shared = campaignImage();
  putLe32(shared, entryAt(20), 5040);            // track 14's first record
  // A walk takes as many records as its first header says, 16. Starting at track 14's fourth
  // record it gets 13 there and 3 more from track 15, which begins at 9392. So track 21 meets two
  // tracks, and two warnings are expected.
  putLe32(shared, entryAt(21), 5040 + 3 * 272);  // track 14's fourth record
  // Walks that have met meet a third between them in track order.
  Bytes met = shared;
  // Track 22 comes last in the table, but its start, 5312, lies between those of tracks 14 and 21.
  // The warnings follow the offsets, so its line stands between theirs and not at the end.
  putLe32(met, entryAt(22), 5040 + 272);  // track 14's second record
  return {
      {"a 160-entry track table",
       withShortHeader(campaignImage()),
       9,
       {warningOf("trackTable160",
                  "the track table has 160 entries: the first track starts at offset 672, right "
                  "after a 672-byte header; entries 160 to 163 are that track's bytes, not "
                  "tracks")}},
      {"entries inside the header and at or past the disk's end",
       entries,
       7,
       {warningOf("trackInHeader",
                  "tracks 5, 15-16: their entries point inside the disk header (below 688 bytes), "
                  "so the tracks are not present",
                  {5, 15, 16}),
        warningOf("trackPastDiskEnd",
                  "tracks 6-8: their entries point at or past the disk's end (its size is 39856 "
                  "bytes), so the tracks are not present",
                  {6, 7, 8})}},
      {"a size field of 2^31 and above, which holds no track",
       huge,
       0,
       {warningOf("sizePastEndOfFile",
                  "the disk's size field (2147483649 bytes) reaches 2147443793 bytes past the end "
                  "of the file, to offset 2147483649"),
        warningOf("trackPastDiskEnd",
                  "tracks 0, 14-17, 51-54: their entries point at or past the disk's end (its size "
                  "is 2147483649 bytes), so the tracks are not present",
                  {0, 14, 15, 16, 17, 51, 52, 53, 54})}},
      {"a file cut short",
       cut,
       5,
       {warningOf("sizePastEndOfFile",
                  "the disk's size field (39856 bytes) reaches 17400 bytes past the end of the "
                  "file, to offset 39856"),
        warningOf("trackPastEndOfFile",
                  "tracks 51-54: their entries point where the file holds no whole record (it "
                  "ends at 22456 bytes), so the tracks are not present",
                  {51, 52, 53, 54})}},
      {"shared tracks",
       shared,
       11,
       {warningOf("tracksShareRecords",
                  "tracks 14, 20 have the same entry (offset 5040): they share every record",
                  {14, 20}),
        warningOf("tracksShareRecords", "track 14 and track 21 share records from offset 5856 on",
                  {14, 21}),
        warningOf("tracksShareRecords", "track 15 and track 21 share records from offset 9392 on",
                  {15, 21}),
        warningOf("recordPlace",
                  "tracks 20-21: 32 records carry a C or H other than the track's place (track = "
                  "2 x C + H), the first at offset 5040 with C7 H0 on track 20 (info only: some "
                  "disks are formatted so on purpose)",
                  {20, 21})}},
      {"a walk meets two that met before",
       met,
       12,
       {warningOf("tracksShareRecords",
                  "tracks 14, 20 have the same entry (offset 5040): they share every record",
                  {14, 20}),
        warningOf("tracksShareRecords", "track 14 and track 22 share records from offset 5312 on",
                  {14, 22}),
        warningOf("tracksShareRecords", "track 14 and track 21 share records from offset 5856 on",
                  {14, 21}),
        warningOf("tracksShareRecords", "track 15 and track 21 share records from offset 9392 on",
                  {15, 21}),
        warningOf("recordPlace",
                  "tracks 20-22: 48 records carry a C or H other than the track's place (track = "
                  "2 x C + H), the first at offset 5040 with C7 H0 on track 20 (info only: some "
                  "disks are formatted so on purpose)",
                  {20, 21, 22})}},
      {"overlapping tracks and records off their place",
       overlappingDisk(),
       5,
       {warningOf("tracksOverlap",
                  "track 1's records (offset 960 to 1232) overlap track 0's (offset 688 to 1264)",
                  {1, 0}),
        warningOf("tracksOverlap",
                  "track 2's records (offset 1232 to 2048) overlap track 0's (offset 688 to "
                  "1264)",
                  {2, 0}),
        warningOf("recordPlace",
                  "tracks 2-4: 3 records carry a C or H other than the track's place (track = 2 "
                  "x C + H), the first at offset 1776 with C0 H0 on track 2 (info only: some "
                  "disks are formatted so on purpose)",
                  {2, 3, 4})}},
  };
}

TEST(D88infoJson, DiskWarnings) {
  // The loop leaves the other parts of the report alone. For the image with two disks it looks at
  // the first, whose table was changed.
  for (const WarningCase& c : warningCases()) {
    const json disk = jsonReport(c.image).at("disks").at(0);
    EXPECT_EQ(disk.at("warnings"), json(c.warnings)) << c.what;
    EXPECT_EQ(disk.at("tracks"), c.tracks) << c.what;
  }
}

// Each disk is indexed afresh: a disk among others has the warnings, the
// tracks and the records it has alone, whatever the disks before it held.
// The cases whose size field is their length, back to back in both
// orders (the texts name file offsets, which move with the disk).
TEST(D88infoJson, EachDiskOfAnImageIsIndexedAlone) {
  struct Alone {
    Bytes image;
    json report;
  };
  std::vector<Alone> disks;
  for (const WarningCase& c : warningCases()) {
    if (c.image.size() >= d88::kDiskHeaderSize &&
        d88::readLe32(c.image.data() + d88::kDiskSizeOffset) == c.image.size()) {
      disks.push_back({c.image, jsonReport(c.image).at("disks").at(0)});
    }
  }
  ASSERT_GE(disks.size(), 4u);
  const auto kinds = [](const json& disk) {
    json out = json::array();
    for (const json& warning : disk.at("warnings")) {
      out.push_back({warning.at("code"), warning.value("tracks", json())});
    }
    return out;
  };
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    if (reversed) {
      std::reverse(disks.begin(), disks.end());
    }
    std::vector<Bytes> images;
    images.reserve(disks.size());
    for (const Alone& disk : disks) {
      images.push_back(disk.image);
    }
    const json report = jsonReport(d88test::concat(images));
    ASSERT_EQ(report.at("disks").size(), disks.size());
    for (size_t i = 0; i < disks.size(); ++i) {
      const json& among = report.at("disks").at(i);
      EXPECT_EQ(kinds(among), kinds(disks[i].report)) << i;
      EXPECT_EQ(among.at("tracks"), disks[i].report.at("tracks")) << i;
      EXPECT_EQ(among.at("sectors"), disks[i].report.at("sectors")) << i;
    }
  }
}

// A walk's later header that starts right at the disk's end is not the
// disk's, while a first header there is, and one that starts inside the
// disk is read whole: counted so, and read so for the file.
TEST(D88infoJson, RecordsAtTheDisksEnd) {
  // The images come from the disk-end helpers. The three numbers belong together: how many tracks
  // and records are counted, and how many bytes of MUS02 are read under the same rule, so a report
  // that counted one way and read another would fail.
  struct Case {
    const char* what;
    Bytes image;
    int tracks;   // present
    int sectors;  // records on them
    // In whole sectors of 256 bytes: 256 means that MUS02's run stopped after one sector, 512
    // after two. It is short of 3584 in each row, which is why the state is "short" throughout.
    int bytesRead;
  };
  const Case cases[] = {
      {"a later header at the end", d88test::campaignEndingAtItsSecondSector(0), 2, 2, 256},
      {"a header inside the disk, running past its end",
       d88test::campaignEndingAtItsSecondSector(1), 2, 3, 512},
      // Track 0's entry, equal to the size, is no present track's.
      {"a first header at the end where a walk of one record ends",
       d88test::campaignWithItsIdAtTheEnd(1, false), 1, 1, 256},
      {"a first header at the end where a later one ends",
       d88test::campaignWithItsIdAtTheEnd(2, false), 1, 2, 512},
      {"a first header at the end where two met walks end",
       d88test::campaignWithItsIdAtTheEnd(2, true), 2, 3, 512},
  };
  for (const Case& c : cases) {
    const json report = jsonReport(c.image);
    const json& disk = report.at("disks").at(0);
    EXPECT_EQ(disk.at("tracks"), c.tracks) << c.what;
    EXPECT_EQ(disk.at("sectors"), c.sectors) << c.what;
    // The identification sector must still be found in these images, also where it begins exactly
    // at the disk's end. A strict reading that dropped it would leave the disk unrecognized and
    // MUS02 without a disk.
    EXPECT_EQ(disk.at("takenAs"), "campaign") << c.what;
    const json file = fileOf(report, "MUS02");
    EXPECT_EQ(file.at("state"), "short") << c.what;
    EXPECT_EQ(file.at("bytesRead"), c.bytesRead) << c.what;
  }
}

// Both ends are included: (0, 163) gives 164 numbers, one for each entry of a full track table. A
// first number above the last gives an empty list.
std::vector<int> tracksFromTo(int first, int last) {
  std::vector<int> tracks;
  for (int track = first; track <= last; ++track) {
    tracks.push_back(track);
  }
  return tracks;
}

// One disk whose tracks (by default all) start at successive records of
// one chain of zero-size records, so that each track's walk meets the
// next one's.
Bytes chainOfWalks(const std::vector<int>& tracks = tracksFromTo(0, 163)) {
  // More records than there are track entries, so the last track, at record 163, still has records
  // to walk. The disk is 688 + 16 x 170 = 3408 bytes.
  constexpr int kRecords = 170;
  Bytes disk(688 + 16 * kRecords, 0);
  putLe32(disk, 0x1C, static_cast<uint32_t>(disk.size()));
  for (size_t k = 0; k < tracks.size(); ++k) {
    // The k-th track in the list starts at record k, whatever its number. In {0, 5, 6, 7, 8} track
    // 5 thus starts at 704, one record after track 0, and meets it although the numbers are far
    // apart.
    putLe32(disk, entryAt(tracks[k]), static_cast<uint32_t>(688 + 16 * k));
  }
  for (size_t at = 688; at < disk.size(); at += 16) {
    disk[at] = 0xFF;      // C
    disk[at + 1] = 0xFF;  // H
    disk[at + 3] = 1;     // N
    // A count far above what is there, so it is the disk's end that stops the walk. From record k
    // there are 170 - k records left; summed over the 164 tracks that is the 14514 records named
    // in the warning below.
    disk[at + 4] = 0xFF;  // a count of 65535
    disk[at + 5] = 0xFF;
  }
  return disk;
}

// Track 0 holds one record of 4,096 bytes; each of `tracks` starts inside
// its data, the i-th (from 1) 128 x i bytes in, with one record of 16 bytes
// that names its own place, or, for track `longer`, of `longerSize` bytes
// (by default 8,208, which reach past track 0's).
Bytes overlapsOfTrackZero(const std::vector<int>& tracks, int longer = -1,
                          uint16_t longerSize = 0x2010) {
  // Positions are counted from 688, where track 0's record begins. Its data starts at 704 and ends
  // at 4800, so the first listed track starts at 832 and the tenth at 1984, well inside.
  d88test::DiskBuilder builder;
  // N 5 stands for 128 << 5 = 4096 bytes, so the record agrees with its own size and the overlaps
  // are the one thing to remark on.
  builder.sector(0, 0, 0, 1, 5, 4096, 0);
  Bytes disk = builder.build();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const size_t at = 688 + 16 + 128 * (i + 1);
    putLe32(disk, entryAt(tracks[i]), static_cast<uint32_t>(at));
    // Half the track and its remainder are the C and H that belong there, 2 x C + H being the
    // track. Without them a warning about records off their place would join the ones under test.
    disk[at] = static_cast<uint8_t>(tracks[i] / 2);
    disk[at + 1] = static_cast<uint8_t>(tracks[i] % 2);
    disk[at + 2] = 1;
    disk[at + 4] = 1;  // a count of 1
    // A record of 16 bytes ends 32 bytes after its start. With 8208 bytes the third track, at
    // 1088, ends at 1088 + 16 + 8208 = 9312, behind track 0's end and behind the end of the file.
    const uint16_t size = tracks[i] == longer ? longerSize : 16;
    disk[at + 14] = static_cast<uint8_t>(size);
    disk[at + 15] = static_cast<uint8_t>(size >> 8);
  }
  return disk;
}

// Warnings of one kind over a run of tracks are told as one, and no kind
// is told more than eight times: a last warning counts the rest.
TEST(D88infoJson, WarningsOverRunsOfTracksAndTheirCap) {
  // The wording for a single track. The arguments give the track and where its record starts; the
  // end is 32 further on because the record has a header and 16 bytes.
  const auto overlap = [](int track, int at) {
    return warningOf("tracksOverlap",
                     "track " + std::to_string(track) + "'s records (offset " + std::to_string(at) +
                         " to " + std::to_string(at + 32) +
                         ") overlap track 0's (offset 688 to 4800)",
                     {track, 0});
  };
  // The same for one disk of 164 tracks and used once below. It is a single warning however many
  // records are off their place: it gives their number and the first of them.
  const json recordPlace = warningOf(
      "recordPlace",
      "tracks 0-163: 14514 records carry a C or H other than the track's place (track = 2 x C + "
      "H), the first at offset 688 with C255 H255 on track 0 (info only: some disks are "
      "formatted so on purpose)",
      json(tracksFromTo(0, 163)));
  std::vector<json> capped;
  // Tracks 1, 3, 5 and so on up to 15, at 832, 960 and on in steps of 128. The image has ten such
  // tracks, so the last two, 17 and 19, are just counted in the warning after these eight.
  for (int i = 1; i <= 8; ++i) {
    capped.push_back(overlap(2 * i - 1, 704 + 128 * i));
  }
  capped.push_back(warningOf("warningsLeftOut",
                             "2 more warnings about this disk are left out (tracksOverlap: 2)"));
  const struct {
    const char* what;
    Bytes image;
    std::vector<json> warnings;
  } cases[] = {
      {"each track's walk meeting the next one's",
       chainOfWalks(),
       {warningOf("tracksShareRecords",
                  "tracks 0-163 share records, each with the next, from offsets 704 (tracks 0 and "
                  "1) to 3296 (tracks 162 and 163) on",
                  json(tracksFromTo(0, 163))),
        recordPlace}},
      {"three tracks overlapping one",
       overlapsOfTrackZero({1, 2, 3}),
       {warningOf("tracksOverlap",
                  "tracks 1-3: their records (offset 832 to 864 for track 1, to offset 1088 to "
                  "1120 for track 3) overlap track 0's (offset 688 to 4800)",
                  {1, 2, 3, 0})}},
      {"two tracks of a run overlapping one, then another",
       overlapsOfTrackZero({1, 2, 4}),
       {overlap(1, 832), overlap(2, 960), overlap(4, 1088)}},
      {"a run of tracks overlapping one, then another that the last reaches past",
       overlapsOfTrackZero({1, 2, 3, 4, 5}, 3),
       {warningOf("tracksOverlap",
                  "tracks 1-3: their records (offset 832 to 864 for track 1, to offset 1088 to "
                  "9312 for track 3) overlap track 0's (offset 688 to 4800)",
                  {1, 2, 3, 0}),
        warningOf("tracksOverlap",
                  "track 4's records (offset 1216 to 1248) overlap track 3's (offset 1088 to "
                  "9312)",
                  {4, 3}),
        warningOf("tracksOverlap",
                  "track 5's records (offset 1344 to 1376) overlap track 3's (offset 1088 to "
                  "9312)",
                  {5, 3})}},
      {"a meeting of two tracks apart, then a chain of the next",
       chainOfWalks({0, 5, 6, 7, 8}),
       {warningOf("tracksShareRecords", "track 0 and track 5 share records from offset 704 on",
                  {0, 5}),
        warningOf("tracksShareRecords",
                  "tracks 5-8 share records, each with the next, from offsets 720 (tracks 5 and "
                  "6) to 752 (tracks 7 and 8) on",
                  {5, 6, 7, 8}),
        warningOf("recordPlace",
                  "tracks 0, 5-8: 840 records carry a C or H other than the track's place "
                  "(track = 2 x C + H), the first at offset 688 with C255 H255 on track 0 (info "
                  "only: some disks are formatted so on purpose)",
                  {0, 5, 6, 7, 8})}},
      {"ten tracks overlapping one, none beside another",
       overlapsOfTrackZero({1, 3, 5, 7, 9, 11, 13, 15, 17, 19}), capped},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonReport(c.image).at("disks").at(0).at("warnings"), json(c.warnings)) << c.what;
  }
}

// A report of 64 such disks stays short: a few lines each.
TEST(D88infoText, WarningsOfManyDisksStayFew) {
  // Sixty-four copies, as many disks as are examined. In each one 163 pairs of tracks meet, so a
  // line per pair would make a report of more than ten thousand lines.
  std::vector<Bytes> disks(64, chainOfWalks());
  InfoRun run;
  const std::string path = run.image("chains.d88", d88test::concat(disks));
  const std::string out = run.run({path}).out;
  // One line for the image, seven for a disk and six for the files. The seven are the disk row,
  // the tracks, two warnings, the identification sector, "not a disk of the set" and the bytes
  // shown for it; the six are the heading and the five files.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 64 * 7 + 6);
  size_t warnings = 0;
  // Counts the warning lines separately, as the total number of lines would also be right if a
  // warning were replaced by some other line.
  for (size_t at = out.find("    warning: "); at != std::string::npos;
       at = out.find("    warning: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 64u * 2);
}

// Of the copies of a sector, the first with a clean status is named,
// however many follow it.
TEST(D88infoJson, TheFirstCleanCopyIsNamed) {
  SampleDisk worn = campaign();
  worn.status[{14, 2}] = 0xB0;
  // These three records follow the first one, so the statuses are B0, B0, 00, 00. Copies are
  // counted from 1 with the record that is taken, which makes the first clean one number 3 of 4.
  worn.copies[{14, 2}] = {0xB0, 0x00, 0x00};
  const json file = fileOf(jsonReport(image({worn})), "MUS02");
  ASSERT_EQ(file.at("marks").size(), 1u);
  EXPECT_EQ(file.at("marks").at(0).at("cleanCopy"), 3);
  EXPECT_EQ(file.at("marks").at(0).at("meaning"),
            "CRC error in the data field; 4 records with this ID on the track, the first taken; "
            "copy 3 has a clean status");
}

// Decisions of the index at their edges: a header that ends right at the
// end of the file, a second disk cut short, and tracks of a rising table
// with the same entry.
TEST(D88infoJson, IndexAtItsBoundaries) {
  // Track 14's one record is a bare header, the file's last 16 bytes, or
  // one byte short of them.
  const auto headerAtTheEnd = [](bool whole) {
    d88test::SectorRecord bare;
    bare.c = 7;
    d88test::DiskBuilder builder;
    builder.sector(0, 0, 0, 4, 1, 256, 0).sector(14, bare);
    Bytes disk = builder.build();
    if (!whole) {
      disk.pop_back();
    }
    return disk;
  };
  Bytes secondCut = d88test::concat({campaignImage(), campaignImage()});
  // Shortens the second disk of two. The place named in the warning, 79712, is counted from the
  // start of the file, not from the start of that disk.
  secondCut.resize(secondCut.size() - 1000);
  // Track 20's entry points into the identification sector's zeros: a
  // header whose count of 0 gives no record.
  Bytes noRecord = headerAtTheEnd(true);
  // The start, 736, lies in the data of track 0's record, which is zeros. The track counts as
  // present, giving 3, but with no record it covers no bytes and so overlaps nothing.
  putLe32(noRecord, entryAt(20), 688 + 16 + 32);
  Bytes largestSize = campaignImage();
  // 0x7FFFFFFF is the largest size that is still positive as a signed number. The tracks count as
  // present here, 9 of them, where one of 2^31 or more leaves none.
  putLe32(largestSize, 0x1C, 0x7FFFFFFF);
  Bytes sameEntry = campaignImage();
  // Tracks 14 and 15 start at 5040. Track 16's entry is then moved to one byte before track 17's,
  // so the table still rises and the equal pair has to be noticed without an entry that goes back.
  putLe32(sameEntry, entryAt(15), le32(sameEntry, entryAt(14)));
  putLe32(sameEntry, entryAt(16), le32(sameEntry, entryAt(17)) - 1);  // still rising
  const struct {
    const char* what;
    Bytes image;
    // Which disk of the image to look at, counted from 0. Just the row with two disks needs
    // another than the first.
    size_t disk;
    int tracks;
    std::vector<json> warnings;
  } cases[] = {
      {"a header ending at the end of the file", headerAtTheEnd(true), 0, 2, {}},
      {"a header one byte past the end of the file",
       headerAtTheEnd(false),
       0,
       1,
       {warningOf("sizePastEndOfFile",
                  "the disk's size field (976 bytes) reaches 1 bytes past the end of the file, "
                  "to offset 976"),
        warningOf("trackPastEndOfFile",
                  "track 14: its entry points where the file holds no whole record (it ends at "
                  "975 bytes), so the track is not present",
                  {14})}},
      {"a present track without a record inside another's", noRecord, 0, 3, {}},
      {"the largest size field",
       largestSize,
       0,
       9,
       {warningOf("sizePastEndOfFile",
                  "the disk's size field (2147483647 bytes) reaches 2147443791 bytes past the end "
                  "of the file, to offset 2147483647")}},
      // Track 3's records end where track 0's do: track 4 overlaps the
      // one reaching furthest that began first.
      {"two tracks ending together",
       overlapsOfTrackZero({1, 3, 4}, 3, 3824),
       0,
       4,
       {warningOf("tracksOverlap",
                  "track 1's records (offset 832 to 864) overlap track 0's (offset 688 to 4800)",
                  {1, 0}),
        warningOf("tracksOverlap",
                  "track 3's records (offset 960 to 4800) overlap track 0's (offset 688 to 4800)",
                  {3, 0}),
        warningOf("tracksOverlap",
                  "track 4's records (offset 1088 to 1120) overlap track 0's (offset 688 to 4800)",
                  {4, 0})}},
      {"a second disk cut short",
       secondCut,
       1,
       9,
       {warningOf("sizePastEndOfFile",
                  "the disk's size field (39856 bytes) reaches 1000 bytes past the end of the "
                  "file, to offset 79712")}},
  };
  for (const auto& c : cases) {
    const json disk = jsonReport(c.image).at("disks").at(c.disk);
    EXPECT_EQ(disk.at("tracks"), c.tracks) << c.what;
    EXPECT_EQ(disk.at("warnings"), json(c.warnings)) << c.what;
  }
  const json warnings = jsonReport(sameEntry).at("disks").at(0).at("warnings");
  // The list has to have an element before at(0) is used. Further warnings may follow, as the
  // changed entry of track 16 leads into the middle of a record; they are not part of what is
  // checked.
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.at(0),
            warningOf("tracksShareRecords",
                      "tracks 14-15 have the same entry (offset 5040): they share every record",
                      {14, 15}));
}

// The summary of one file.
TEST(D88infoText, OneFileCarriesMarkedSectors) {
  // One marked file calls for the singular, "1 file carries", where the next test has two and "2
  // files carry". The output is compared from MUS02's row to the end, so the closing line must be
  // the last one.
  InfoRun run;
  SampleDisk worn = campaign();
  worn.status[{14, 9}] = 0xE0;
  const std::string path = run.image("worn.d88", image({worn}));
  const std::string out = run.run({path}).out;
  EXPECT_EQ(
      out.substr(out.find("    MUS02")),
      "    MUS02   complete     disk 1, track 14 C7 H0 R1 to track 14 C7 H0 R14\n"
      "              marked: track 14 C7 H0 R9: no address mark\n"
      "    MUS03   no disk      no map collection campaign disk in the image\n"
      "  1 file carries marked sectors: the bytes of those sectors are what the dumping drive "
      "read, and may be wrong; d88cut writes them as stored\n");
}

// Each warning is a line under its disk, each marked sector one under its
// file, and the summary says what the marks mean.
TEST(D88infoText, MarksAndWarnings) {
  // Puts marks of several kinds on two disks of one image and compares the report in full, which
  // fixes where each line stands: a warning under the tracks, the identification sector's mark
  // under that sector, a file's marks under its row.
  InfoRun run;
  SampleDisk worn = campaign();
  worn.status[{14, 2}] = 0xB0;
  // The clean second record of R2 adds 272 bytes, so the first disk has 145 records and 40128
  // bytes and the second begins there.
  worn.copies[{14, 2}] = {0x00};
  worn.status[{14, 3}] = 0x10;
  // R3 has both the status for deleted data and the flag. They say the same thing, so the report
  // must give "deleted data" once and not add "deleted-data flag set" to it.
  worn.deleted[{14, 3}] = 0x10;
  // An error in the identification sector is reported, but the disk is still recognized by the
  // bytes that were read.
  worn.status[{0, 4}] = 0xA0;
  SampleDisk deleted = mapDisk();
  // Track 17 R7 is the last sector of MUS03, so this checks that a run's marks are collected up to
  // and including its end.
  deleted.deleted[{17, 7}] = 0x01;
  Bytes bytes = image({worn, deleted});
  // Changes entry 5 of the first disk, the table at the start of the bytes. Track 5 had no entry
  // before, so the number of tracks stays at 9 and just the warning is added.
  putLe32(bytes, entryAt(5), 0x100);
  const std::string path = run.image("worn.d88", bytes);
  const d88test::CommandResult result = run.run({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "worn.d88: 79984 bytes, 2 disks\n"
            "  disk 1 at offset 0: size 40128, 2D, not write-protected, name \"C\"\n"
            "    tracks: 9 present, 145 sector records\n"
            "    warning: track 5: its entry points inside the disk header (below 688 bytes), so "
            "the track is not present\n"
            "    identification sector: 256 bytes, campaign disk signature\n"
            "    identification sector marked: CRC error in the ID field\n"
            "    taken as the campaign disk\n"
            "  disk 2 at offset 40128: size 39856, 2D, not write-protected, name \"M\"\n"
            "    tracks: 9 present, 144 sector records\n"
            "    identification sector: 256 bytes, map collection campaign disk signature\n"
            "    taken as the map collection campaign disk\n"
            "  files:\n"
            "    DRIVER  no disk      no program disk in the image\n"
            "    MUS00   no disk      no program disk in the image\n"
            "    MUS01   no disk      no program disk in the image\n"
            "    MUS02   complete     disk 1, track 14 C7 H0 R1 to track 14 C7 H0 R14\n"
            "              marked: track 14 C7 H0 R2: CRC error in the data field; 2 records with "
            "this ID on the track, the first taken; copy 2 has a clean status\n"
            "              marked: track 14 C7 H0 R3: deleted data\n"
            "    MUS03   complete     disk 2, track 14 C7 H0 R14 to track 17 C8 H1 R7\n"
            "              marked: track 17 C8 H1 R7: deleted-data flag set\n"
            "  2 files carry marked sectors: the bytes of those sectors are what the dumping drive "
            "read, and may be wrong; d88cut writes them as stored\n");
}

}  // namespace

namespace {

// --- the join hint with images of other formats ---------------------------------

// `disk` as a raw image: every sector of 256 bytes at (16 x track + R - 1)
// x 256, zeros where the disk has none.
Bytes rawOf(const SampleDisk& disk) {
  // 80 tracks of 16 sectors of 256 bytes. A raw image has no header and no IDs, so its size and
  // the position of the bytes are all that describes it.
  constexpr size_t kRawSize = 327680;
  const Bytes d88 = disk.build();
  Bytes raw(kRawSize, 0);
  // Reads a number of `width` bytes stored lowest byte first, starting with the highest. It serves
  // the four-byte track entries and the two-byte count and size in a record's header.
  const auto le = [&](size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = value << 8 | d88.at(at + static_cast<size_t>(i));
    }
    return value;
  };
  for (size_t track = 0; track < 80; ++track) {
    size_t at = le(0x20 + 4 * track, 4);
    // The number of records stands in a record's header, so it is not known before the first one
    // is read. Starting with 1 lets the loop in for that record, and with 0 for a track whose
    // entry is 0 it is never entered.
    for (size_t index = 0, count = at == 0 ? 0 : 1; index < count; ++index) {
      count = le(at + 4, 2);
      const size_t size = le(at + 14, 2);
      const size_t r = d88.at(at + 2);
      // A raw image has 16 places of 256 bytes per track. A sector of another size or number has
      // no place there and is left out; without this an R of 0 or above 16 would be written into a
      // neighbouring track.
      if (size == 256 && r >= 1 && r <= 16) {
        // R counts from 1 and the place from 0. Track 14 R1 goes to (16 x 14 + 0) x 256 = 57344.
        // The sector is placed by its number, so the order of records on the track does not
        // matter.
        std::copy_n(d88.begin() + static_cast<std::ptrdiff_t>(at + 16), size,
                    raw.begin() + static_cast<std::ptrdiff_t>((16 * track + r - 1) * 256));
      }
      // Steps over the header and the data by the size read, also for a sector that was not
      // copied. Otherwise the next header would be looked for inside the data.
      at += 16 + size;
    }
  }
  return raw;
}

// Where one of the images is not a D88, d88join joins them: it copies
// each disk as indexed, so bytes after an image's last disk do not stand
// in the way, but a disk cut short does, and so does a 65th disk.
TEST(D88infoText, JoinHintsThroughD88join) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> images;
    std::string hint;  // the lines after the heading; empty: no hint
  };
  const std::string cut = "  d88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n";
  Bytes trailing = image({program()});
  trailing.resize(trailing.size() + 100, 0);
  Bytes cutShort = image({program()});
  cutShort.resize(cutShort.size() - 100);
  const Bytes negativeAfter =
      d88test::concat({image({program()}), d88test::DiskBuilder().sizeField(0x80000000u).build()});
  std::vector<SampleDisk> first62 = {program()};
  for (uint32_t seed = 20; seed < 81; ++seed) {
    first62.push_back(stranger(seed));
  }
  std::vector<SampleDisk> first63 = first62;
  first63.push_back(stranger(81));
  const Case cases[] = {
      {"a raw image and a D88",
       {{"B.d88", image({campaign(), mapDisk()})}, {"A.2d", rawOf(program())}},
       "  d88join set.d88 B.d88 A.2d &&\n" + cut},
      {"D88 images alone are joined with cat",
       {{"A.d88", image({program()})}, {"B.d88", image({campaign(), mapDisk()})}},
       "  (set -C && cat A.d88 B.d88 > set.d88) &&\n" + cut},
      {"bytes after the last disk of an image before another",
       {{"A.d88", trailing}, {"B.2d", rawOf(campaign())}, {"C.d88", image({mapDisk()})}},
       "  d88join set.d88 A.d88 B.2d C.d88 &&\n" + cut},
      {"a header whose size d88cut takes as negative, after the last disk",
       {{"A.d88", negativeAfter}, {"B.2d", rawOf(campaign())}, {"C.d88", image({mapDisk()})}},
       "  d88join set.d88 A.d88 B.2d C.d88 &&\n" + cut},
      {"no map disk anywhere", {{"A.d88", image({program()})}, {"B.2d", rawOf(campaign())}}, ""},
      {"a disk cut short",
       {{"A.d88", cutShort}, {"B.2d", rawOf(campaign())}, {"C.d88", image({mapDisk()})}},
       ""},
      {"65 disks",
       {{"A.d88", image(first63)}, {"B.2d", rawOf(campaign())}, {"C.d88", image({mapDisk()})}},
       ""},
      {"64 disks",
       {{"A.d88", image(first62)}, {"B.2d", rawOf(campaign())}, {"C.d88", image({mapDisk()})}},
       "  d88join set.d88 A.d88 B.2d C.d88 &&\n" + cut},
      // The name d88join makes is the one d88cut is given.
      {"set.d88 taken by an image it joins",
       {{"set.d88", image({program(), campaign()})}, {"B.2d", rawOf(mapDisk())}},
       "  d88join set-2.d88 set.d88 B.2d &&\n"
       "  d88cut set-2.d88 | iconv -f SHIFT_JIS -t UTF-8\n"},
  };
  for (const Case& c : cases) {
    InfoRun run;
    std::vector<std::string> arguments;
    for (const auto& [name, bytes] : c.images) {
      arguments.push_back(run.image(name, bytes));
    }
    expectJoinHint(run.run(arguments), c.hint, c.what);
  }
}

// d88join places each image's disks right after the last disk before, not
// after the bytes that follow it: those count for no disk's offset.
TEST(D88infoText, JoinThroughD88joinCountsTheDisksCopiedTowardsTwoGiB) {
  const Bytes first = image({program()});
  // In D88 form the raw disk has a header and 1280 sectors with 16 bytes before each: 688 + 348160
  // = 348848 bytes. That is more than the 327680 of the raw file, and it is the larger number that
  // pushes the map disk back.
  const int64_t rawForm = 688 + 1280 * (16 + 256);  // the raw disk in D88 form
  for (const bool trailing : {false, true}) {
    InfoRun run;
    // A disk of no track, sparse, whose end leaves room for the raw disk and
    // the map disk to start at 2^31 - 1 at the latest.
    const int64_t bigSize = INT32_MAX - static_cast<int64_t>(first.size()) - rawForm;
    const std::string a = run.image(
        "A.d88",
        d88test::concat(
            {first, d88test::DiskBuilder().sizeField(static_cast<uint32_t>(bigSize)).build()}));
    // Extends the file to the size the header claims without writing the bytes, so the disk is not
    // cut short. In the second round 65536 bytes more follow the last disk. An ASSERT, as without
    // the full length the hint would rightly be missing.
    ASSERT_EQ(::truncate(run.path("A.d88").c_str(),
                         static_cast<off_t>(first.size()) + bigSize + (trailing ? 65536 : 0)),
              0);
    const std::string b = run.image("B.2d", rawOf(campaign()));
    const std::string c = run.image("C.d88", image({mapDisk()}));
    const d88test::CommandResult result = run.run({a, b, c});
    EXPECT_EQ(result.status, 0);
    // Only the join line is looked for. The file is too large to be joined in earnest here, so
    // nothing is pasted.
    EXPECT_NE(result.out.find("  d88join set.d88 A.d88 B.2d C.d88 &&\n"), std::string::npos)
        << trailing << result.out.substr(result.out.rfind("\n\n"));
  }
}

// A d88join beside d88info in a directory whose name would act on the
// terminal is named plainly, as d88cut is.
TEST(D88infoPastedHint, NamesAD88joinPlainlyWhereItsPathWouldNotShowAsItIs) {
  // Both programs are copied beside d88info, so the hint could find them there. What keeps it from
  // printing their path is the escape sequence in the directory's name.
  d88test::TempDir scratch;
  const std::filesystem::path bin = scratch.path() / "red\x1B[31m bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path built = std::filesystem::path(kCut).parent_path();
  for (const char* program : {"d88cut", "d88join"}) {
    std::filesystem::copy_file(built / program, bin / program);
  }
  std::filesystem::copy_file(kInfo, bin / "d88info");
  InfoRun run;
  const std::string a = run.image("A.2d", rawOf(program()));
  const std::string b = run.image("B.d88", image({campaign(), mapDisk()}));
  (void)::setenv("PATH", kPathWithoutD88cut.c_str(), 1);
  // Started through runCommand because the copy in the strange directory is wanted, not the built
  // d88info that InfoRun::run uses. PATH is set before and put back after it.
  const d88test::CommandResult result =
      d88test::runCommand(run.dir().string(), {(bin / "d88info").string(), a, b});
  (void)::setenv("PATH", kGivenPath.c_str(), 1);
  // hintCommands has taken off the blanks at the start of each line. Both programs are named
  // plainly, so the rule holds for the join as well as for the cut.
  EXPECT_EQ(hintCommands(result.out),
            "d88join set.d88 A.2d B.d88 &&\nd88cut set.d88 | iconv -f SHIFT_JIS -t UTF-8\n");
}

// Without d88join on PATH, the hint names the one beside d88info; pasted,
// it joins the images and cuts the set, and refuses a name taken before
// the paste.
TEST(D88infoPastedHint, JoinsWithTheD88joinBesideD88info) {
  // The built programs are expected to lie in one directory, d88join beside d88cut. The path is
  // made canonical first, in the form d88info prints.
  const std::string join = (std::filesystem::canonical(kCut).parent_path() / "d88join").string();
  for (const char* shell : kShells) {
    if (!std::filesystem::exists(shell)) {
      continue;
    }
    // The same commands are pasted twice, once into a free name and once after a link has taken
    // it. The first round shows that the join works, without which the refusal in the second would
    // prove little.
    for (const bool taken : {false, true}) {
      InfoRun run;
      run.setPath(kPathWithoutD88cut);
      const std::string a = run.image("it's A.2d", rawOf(program()));
      const std::string b = run.image("B.d88", image({campaign(), mapDisk()}));
      const std::string commands = hintCommands(run.run({a, b}).out);
      // No parentheses and no set -C here: d88join writes the file itself and no redirection of
      // the shell is involved, so refusing an existing name is up to that program.
      EXPECT_EQ(commands, join + " set.d88 'it'\\''s A.2d' B.d88 &&\n" +
                              std::filesystem::canonical(kCut).string() +
                              " set.d88 | iconv -f SHIFT_JIS -t UTF-8\n")
          << shell;
      if (taken) {
        // Made after the report, since a link that is there beforehand would lead to another name
        // in the hint. Its target does not exist, so creating "victim" would show that the link
        // was followed.
        std::filesystem::create_symlink("victim", run.dir() / "set.d88");
      }
      const Pasted pasted = paste(shell, run.dir(), commands);
      // Success exactly when the name was free. The output is printed with a failure, as it holds
      // the messages of both programs.
      EXPECT_EQ(pasted.status != 0, taken) << shell << ": " << pasted.output;
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "victim")) << shell;
      for (const char* file : {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}) {
        // Five files when the join was made and none when it was refused, because the && keeps
        // d88cut from running after a failed d88join.
        EXPECT_EQ(std::filesystem::is_regular_file(run.dir() / file), !taken)
            << shell << " " << file;
      }
    }
  }
}

// The rows of the text map that start with "track N:", by N.
std::map<int, std::string> mapRows(const std::string& text) {
  std::map<int, std::string> rows;
  size_t at = 0;
  while ((at = text.find("    track ", at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    const std::string row = text.substr(at, end - at);
    rows[std::stoi(row.substr(10, 3))] = row.substr(row.find(':') + 1);
    at = end;
  }
  return rows;
}

// Each name is shown as what it spells: UTF-8 when the archive says so,
// through a Unicode path field, or by being well-formed UTF-8 (as zip
// writes names on Linux, unflagged), else decoded as Shift_JIS (as
// archives made on Japanese Windows store them). A control in a name is
// shown escaped, as in a path. (Shift_JIS is decoded by the C library's
// converters, which a static cross build cannot load: a d88info test.)
TEST(D88infoNames, ArchiveEntriesAreShownAsTheySpell) {
  d88test::TempDir root;
  const Bytes image(327680, 0xE5);  // a raw image: blank sectors
  const std::string utf8 = "キャンペーン.2d";
  const std::string shiftJis = "\x83L\x83\x83\x83\x93\x83y\x81[\x83\x93.2d";
  const std::string archive = root.file("names.zip");
  d88test::writeFile(archive,
                     d88test::storedZip({{shiftJis, 0, {}, image},
                                         {utf8, 0, {}, image},
                                         {utf8, 0x0800, {}, image},
                                         {"x.2d", 0, d88test::unicodePath("x.2d", utf8), image},
                                         {"a\x1B[31m.2d", 0, {}, image}}));
  const d88test::CommandResult info = d88test::runCommand(root.path().string(), {kInfo, archive});
  EXPECT_EQ(info.status, 0) << info.err;
  size_t from = 0;
  for (const std::string& name : {utf8, utf8, utf8, utf8, std::string("a\\x1B[31m.2d")}) {
    std::string line = archive;
    line += ": " + name + ": raw image";
    const size_t at = info.out.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << info.out;
    from = at == std::string::npos ? from : at + line.size();
  }
}

// The map, a row a track: R in hex, how the sector was read, and the
// files whose bytes it holds; the same in the JSON report's map.
TEST(D88infoMap, EachSectorWithItsStatusAndFiles) {
  InfoRun run;
  SampleDisk disk = program();
  disk.status[{52, 2}] = 0xB0;    // DRIVER's, marked
  disk.missing.insert({53, 8});   // MUS01's, missing: not written
  disk.copies[{52, 9}] = {0x00};  // MUS00's, with a copy: both marked
  const std::string name = run.image("map.d88", image({disk}));
  const d88test::CommandResult text = run.run({"--map", name});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(
      text.out.find("    map: a cell a sector: R in hex; . read well, m marked, r recovered "
                    "from a later\n    revolution, c combined from several reads, x missing; "
                    "the file whose bytes it\n    holds (1 DRIVER, 2 MUS00, 3 MUS01, 4 MUS02, "
                    "5 MUS03), - none\n"),
      std::string::npos)
      << text.out;
  const std::map<int, std::string> rows = mapRows(text.out);
  EXPECT_EQ(rows.size(), 9u);  // track 0 and the tracks of the set's files
  EXPECT_EQ(rows.at(0).substr(0, 10), " 01.- 02.-");
  EXPECT_NE(rows.at(51).find(" 10.1"), std::string::npos) << rows.at(51);
  // In the order stored: R1 to R4 DRIVER's, R2 marked; R5 on MUS00's, R9 and its copy marked.
  EXPECT_EQ(
      rows.at(52),
      " 05.2 06.2 07.2 08.2 09m2 09m- 0A.2 0B.2 0C.2 0D.2 0E.2 0F.2 10.2 01.1 02m1 03.1 04.1");
  // R8 of track 53, which MUS01's run needs, missing: drawn after the records the track holds.
  EXPECT_EQ(rows.at(53).substr(rows.at(53).size() - 5), " 08x3") << rows.at(53);
  EXPECT_NE(rows.at(53).find(" 05.2 06.3 07.3 09.- "), std::string::npos) << rows.at(53);
  // Without --map, no map.
  EXPECT_EQ(run.run({name}).out.find("map:"), std::string::npos);

  using nlohmann::json;
  const json report = json::parse(run.run({"--json", "--map", name}).out)[0];
  const json& tracks = report["disks"][0]["map"]["tracks"];
  ASSERT_EQ(tracks.size(), 9u);
  EXPECT_EQ(tracks[6]["track"], 52);
  // The text map's cells, a string each: IDs, status letters, files' marks.
  EXPECT_EQ(tracks[6]["ids"],
            "1A000501 1A000601 1A000701 1A000801 1A000901 1A000901 1A000A01 1A000B01 1A000C01 "
            "1A000D01 1A000E01 1A000F01 1A001001 1A000101 1A000201 1A000301 1A000401");
  EXPECT_EQ(tracks[6]["status"], "....mm........m..");
  EXPECT_EQ(tracks[6]["files"], "22222-22222221111");
  EXPECT_EQ(tracks[7]["status"].get<std::string>().back(), 'x');
  EXPECT_EQ(tracks[7]["files"].get<std::string>().back(), '3');
  EXPECT_EQ(report["disks"][0]["map"]["leftOut"], 0);
  EXPECT_FALSE(json::parse(run.run({"--json", name}).out)[0]["disks"][0].contains("map"));
}

// --- what d88put would do -------------------------------------------------------

// d88info --put tells, for each file, whether it fits, and the d88put
// command to paste; pasted, the command writes the image it names, from
// which d88cut cuts the files put.
TEST(D88infoPut, TellsWhetherEachFileFitsAndTheCommandToPaste) {
  InfoRun run;
  SampleDisk worn = program();
  worn.status[{53, 9}] = 0xB0;
  const std::string set = run.image("set d88", image({worn, campaign(), mapDisk()}));
  const Bytes mus01 = d88test::pattern(5, 3584);
  const Bytes mus03 = d88test::pattern(6, 10752);
  run.image("MUS01", mus01);
  run.image("MUS03", mus03);
  const d88test::CommandResult result = run.run({"--put", "MUS01", "MUS03", set});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "d88put into set d88:\n"
            "  MUS01: fits: 3584 bytes, every sector present: disk 1 (program), track 53 R6 to "
            "track 54 R3, 14 sectors, the marks of 1 cleared (track 53 R9: status 0xB0)\n"
            "  MUS03: fits: 10752 bytes, every sector present: disk 3 (map collection campaign), "
            "track 14 R14 to track 17 R7, 42 sectors\n"
            "Put them back with:\n"
            "  d88put 'set d88' put.d88 MUS01 MUS03\n");
  EXPECT_EQ(result.status, 0);
  const std::string pasted = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
  // The shell, and the d88put and d88cut of this build that it finds, run
  // as they are: the wrapper is for the d88info under test.
  d88test::CommandOptions native;
  native.systemTool = true;
  const d88test::CommandResult ran = d88test::runCommand(
      run.dir().string(), {"/bin/sh", "-c", "PATH='" + kPathWithD88cut + "' && " + pasted}, native);
  EXPECT_EQ(ran.status, 0) << ran.err;
  ASSERT_TRUE(std::filesystem::exists(run.dir() / "put.d88"));
  std::filesystem::create_directory(run.dir() / "cut");
  ASSERT_EQ(d88test::runCommand((run.dir() / "cut").string(), {kCut, "../put.d88"}, native).status,
            0);
  EXPECT_TRUE(d88test::readFile((run.dir() / "cut" / "MUS01").string()) == mus01);
  EXPECT_TRUE(d88test::readFile((run.dir() / "cut" / "MUS03").string()) == mus03);
  // put.d88 is taken now: the next command names another image.
  EXPECT_NE(run.run({"--put", "MUS01", set}).out.find("  d88put 'set d88' put-2.d88 MUS01\n"),
            std::string::npos);
}

TEST(D88infoPut, SaysWhyAFileDoesNotFitAndShowsNoCommand) {
  InfoRun run;
  SampleDisk holed = program();
  holed.missing.insert({52, 7});
  const std::string set = run.image("set.d88", image({holed}));
  run.image("DRIVER", d88test::pattern(1, 1280));
  run.image("MUS00", d88test::pattern(2, 4352));
  run.image("MUS01", d88test::pattern(3, 100));
  run.image("MUS02", d88test::pattern(4, 3584));
  run.image("NOTES", {});
  const d88test::CommandResult result =
      run.run({"--put", "DRIVER", "MUS00", "MUS01", "MUS02", "NOTES", set});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "d88put into set.d88:\n"
            "  MUS01: does not fit: 100 bytes, not the 3584 bytes its sectors hold\n"
            "  NOTES: does not fit: not one of the set's files\n"
            "  DRIVER: fits: 1280 bytes, every sector present: disk 1 (program), track 51 R16 to "
            "track 52 R4, 5 sectors\n"
            "  MUS00: does not fit: disk 1 has no sector track 52 R7\n"
            "  MUS02: does not fit: the image holds no campaign disk\n"
            "No d88put command is shown: a file does not fit.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(run.run({"--put", "--json", "DRIVER", set}).status, 2);
  EXPECT_EQ(run.run({"--put", set}).status, 2);
}

}  // namespace
