// End-to-end tests of d88join: the built program runs in a scratch
// directory; its standard output, standard error, exit status and the image
// it writes are compared as bytes, and the image is cut by the built d88cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/dir_files.h"
#include "support/format_images.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#include "support/refusal.h"
#include "support/run_command.h"
#include "support/sample_set.h"
#include "support/scratch_run.h"
#include "support/system_tools.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

const std::string kJoin = d88test::binaryUnderTest("D88JOIN_TEST_BINARY", D88JOIN_BINARY);
const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);

// The inputs in in/, d88join run in work/, d88cut in cut/.
using JoinRun = d88test::ScratchRun;

// Inputs larger than this are large sparse files, told by their size.
constexpr uintmax_t kLargeInput = uintmax_t{1} << 20;

// Every entry of a directory, a large sparse input by its size alone.
std::map<std::string, std::string> entriesIn(const fs::path& dir) {
  return d88test::entriesIn(dir, kLargeInput);
}

#if defined(D88CUT_PEER_FIXTURES)
// --- D88 bytes as the tests read them ----------------------------------------

constexpr size_t kHeaderSize = 688;
constexpr size_t kTrackCount = 164;

using d88test::le16;
using d88test::le32;

// The disks of a D88 file, each its own bytes, split at their size fields.
std::vector<Bytes> disksOf(const Bytes& file) {
  std::vector<Bytes> disks;
  for (size_t at = 0; at + kHeaderSize <= file.size();) {
    const size_t size = le32(file, at + 0x1C);
    if (size == 0 || at + size > file.size()) {
      ADD_FAILURE() << "disk at " << at << " has a size field of " << size;
      break;
    }
    disks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return disks;
}

struct Record {
  uint8_t status = 0;
  uint8_t deleted = 0;
  Bytes data;
  bool operator==(const Record& other) const {
    return status == other.status && deleted == other.deleted && data == other.data;
  }
};
using RecordKey = std::tuple<int, int, int, int, int>;  // track, C, H, R, N

// Every record of a disk, walked as the format lays tracks out. A standard
// disk as a writer lays it out holds its header, then the tracks in rising
// order, each track's records one after the other: `standard` tells
// whether this one does.
std::map<RecordKey, Record> recordsOf(const Bytes& disk, bool* standard = nullptr) {
  std::map<RecordKey, Record> records;
  bool inOrder = true;
  size_t expected = kHeaderSize;
  for (size_t track = 0; track < kTrackCount; ++track) {
    size_t at = le32(disk, 0x20 + 4 * track);
    if (at == 0) {
      continue;
    }
    inOrder = inOrder && at == expected;
    for (size_t index = 0, count = 1; index < count && at + 16 <= disk.size(); ++index) {
      count = le16(disk, at + 4);
      const size_t size = le16(disk, at + 14);
      Record record{disk.at(at + 8), disk.at(at + 7),
                    Bytes(disk.begin() + static_cast<std::ptrdiff_t>(at + 16),
                          disk.begin() + static_cast<std::ptrdiff_t>(at + 16 + size))};
      records[{static_cast<int>(track), disk[at], disk[at + 1], disk[at + 2], disk[at + 3]}] =
          record;
      at += 16 + size;
    }
    expected = at;
  }
  if (standard != nullptr) {
    *standard = inOrder && expected == disk.size() && disk.at(0x1B) == 0x00 &&
                le32(disk, 0x1C) == disk.size();
  }
  return records;
}

// --- the fixtures -------------------------------------------------------------

const fs::path kPeer = D88CUT_PEER_FIXTURES;

// The five files every form of the set gives, as d88cut writes them.
std::map<std::string, Bytes> expectedFiles() {
  return d88test::filesNamed(kPeer / "expected", {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"});
}

// What d88cut prints for the set.
std::string setStdout() {
  const Bytes bytes = d88test::readFile((kPeer / "set.stdout").string());
  return std::string(bytes.begin(), bytes.end());
}

using d88test::filesIn;

// A fixture as an input in in/: an SCP decompressed from its .gz beside
// it, any other linked to the fixture. Returns the path d88join is given,
// relative to work/.
std::string fixture(const JoinRun& run, const std::string& relative) {
  const fs::path from = kPeer / relative;
  const std::string name = from.filename().string();
  if (from.extension() == ".scp") {
    d88test::gunzipped(from.string() + ".gz", (run.in() / name).string());
  } else {
    fs::create_symlink(from, run.in() / name);
  }
  return "../in/" + name;
}

// d88cut on `name`, written by d88join, cuts the set: its lines and its
// files, as from set.d88.
void expectCutIntoTheSet(const JoinRun& run, const std::string& name) {
  const d88test::CommandResult cut = run.cutOut(name);
  EXPECT_EQ(cut.out, setStdout());
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(filesIn(run.cut()) == expectedFiles());
}
#endif  // D88CUT_PEER_FIXTURES

// d88join's line for one disk.
std::string line(int position, const std::string& path, int index, int of, const std::string& kind,
                 int records, int badStatus = 0, int deleted = 0, int recovered = -1) {
  std::string text = "disk " + std::to_string(position) + ": " + path + ", disk " +
                     std::to_string(index) + " of " + std::to_string(of) + " (" + kind +
                     "): " + std::to_string(records) + " records, " + std::to_string(badStatus) +
                     " with a non-zero status, " + std::to_string(deleted) + " deleted";
  if (recovered >= 0) {
    text += ", " + std::to_string(recovered) + " recovered from a later revolution";
  }
  return text + "\n";
}

#if defined(D88CUT_PEER_FIXTURES)

// --- the set from every format --------------------------------------------------

struct SetCase {
  const char* name;
  std::vector<std::string> fixtures;  // relative to the peer fixtures, in the order given
  const char* kind;                   // as d88join names it
  int recovered;                      // the count it gives for a flux read, else -1
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class JoinedSet : public ::testing::TestWithParam<SetCase> {};

// Joined, each form of the set gives what set.d88 gives: d88cut's exact
// lines and files; and each disk of the joined image is a standard D88
// disk holding the records of the same disk of set.d88.
TEST_P(JoinedSet, CutsAsTheSetDoes) {
  const SetCase& c = GetParam();
  JoinRun run(kJoin, kCut);
  std::vector<std::string> arguments = {"joined.d88"};
  std::string lines;
  for (size_t i = 0; i < c.fixtures.size(); ++i) {
    arguments.push_back(fixture(run, c.fixtures[i]));
    lines += line(static_cast<int>(i + 1), arguments.back(), 1, 1, c.kind, 1280, 0, 0, c.recovered);
  }
  const d88test::CommandResult joined = run.command(arguments);
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, lines);
  EXPECT_EQ(joined.status, 0);
  EXPECT_EQ(filesIn(run.work()).size(), 1u);

  const std::vector<Bytes> disks = disksOf(d88test::readFile((run.work() / "joined.d88").string()));
  const std::vector<Bytes> source = disksOf(d88test::readFile((kPeer / "set.d88").string()));
  ASSERT_EQ(disks.size(), 3u);
  for (size_t i = 0; i < disks.size(); ++i) {
    bool standard = false;
    EXPECT_TRUE(recordsOf(disks[i], &standard) == recordsOf(source[i])) << "disk " << i + 1;
    EXPECT_TRUE(standard) << "disk " << i + 1;
  }

  expectCutIntoTheSet(run, "joined.d88");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JoinedSet,
    ::testing::Values(
        SetCase{
            "hfe", {"formats/program.hfe", "formats/campaign.hfe", "formats/map.hfe"}, "HFE", -1},
        SetCase{"hfe_written_apart",
                {"formats/program.gw.hfe", "formats/campaign.hfe", "formats/map.hfe"},
                "HFE",
                -1},
        SetCase{"raw", {"formats/program.2d", "formats/campaign.2d", "formats/map.2d"}, "raw", -1},
        SetCase{
            "scp", {"formats/program.scp", "formats/campaign.scp", "formats/map.scp"}, "SCP", 0}),
    [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.name); });

// A D88 image goes through byte for byte.
TEST(JoinedD88, IsTheImageByteForByte) {
  JoinRun run(kJoin, kCut);
  const std::string set = fixture(run, "set.d88");
  const d88test::CommandResult joined = run.command({"joined.d88", set});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, set, 1, 3, "D88", 1280) + line(2, set, 2, 3, "D88", 1280) +
                            line(3, set, 3, 3, "D88", 1280));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) ==
              d88test::readFile((kPeer / "set.d88").string()));
}

// Marks are counted from the records as a dump stored them: the damaged
// set's disks, through byte for byte.
TEST(JoinedD88, CountsTheMarksOfItsRecords) {
  JoinRun run(kJoin, kCut);
  const std::string damaged = fixture(run, "damaged/damaged.d88");
  const d88test::CommandResult joined = run.command({"joined.d88", damaged});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, damaged, 1, 3, "D88", 1281, 3, 1) +
                            line(2, damaged, 2, 3, "D88", 1280, 2, 1) +
                            line(3, damaged, 3, 3, "D88", 1280, 1, 1));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) ==
              d88test::readFile((kPeer / "damaged/damaged.d88").string()));
}

// A raw image and a D88 holding the other two disks: the raw disk decoded,
// the D88's disks copied as they are.
TEST(JoinedMixed, RawThenD88) {
  JoinRun run(kJoin, kCut);
  const Bytes set = d88test::readFile((kPeer / "set.d88").string());
  const std::vector<Bytes> source = disksOf(set);
  const Bytes rest(set.begin() + static_cast<std::ptrdiff_t>(source[0].size()), set.end());
  const std::string raw = fixture(run, "formats/program.2d");
  const std::string d88 = run.input("rest.d88", rest);
  const d88test::CommandResult joined = run.command({"joined.d88", raw, d88});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, raw, 1, 1, "raw", 1280) + line(2, d88, 1, 2, "D88", 1280) +
                            line(3, d88, 2, 2, "D88", 1280));
  EXPECT_EQ(joined.status, 0);
  const Bytes out = d88test::readFile((run.work() / "joined.d88").string());
  const std::vector<Bytes> disks = disksOf(out);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_TRUE(recordsOf(disks[0]) == recordsOf(source[0]));
  EXPECT_TRUE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(disks[0].size()), out.end()) == rest);
  expectCutIntoTheSet(run, "joined.d88");
}

// The damaged flux read: R9 of track 52 comes good from the second
// revolution; R10 of track 53 has no good read and is stored with status
// 0xB0 and the bytes of its first read, which MUS01 then holds.
TEST(JoinedFlux, StoresTheSectorWithNoGoodReadAsBad) {
  JoinRun run(kJoin, kCut);
  const std::string program = fixture(run, "formats/program-damaged.scp");
  const std::string campaign = fixture(run, "formats/campaign.scp");
  const std::string map = fixture(run, "formats/map.scp");
  const d88test::CommandResult joined = run.command({"joined.d88", program, campaign, map});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, program, 1, 1, "SCP", 1280, 1, 0, 1) +
                            line(2, campaign, 1, 1, "SCP", 1280, 0, 0, 0) +
                            line(3, map, 1, 1, "SCP", 1280, 0, 0, 0));
  EXPECT_EQ(joined.status, 0);

  const std::vector<Bytes> disks = disksOf(d88test::readFile((run.work() / "joined.d88").string()));
  const std::vector<Bytes> source = disksOf(d88test::readFile((kPeer / "set.d88").string()));
  ASSERT_EQ(disks.size(), 3u);
  std::map<RecordKey, Record> expected = recordsOf(source[0]);
  Record& bad = expected.at({53, 26, 1, 10, 1});
  bad.status = 0xB0;
  for (const auto& [offset, value] :
       std::map<size_t, uint8_t>{{79, 0x22}, {113, 0x59}, {144, 0x94}, {174, 0xD8}}) {
    bad.data.at(offset) = value;
  }
  EXPECT_TRUE(recordsOf(disks[0]) == expected);

  const d88test::CommandResult cut = run.cutOut("joined.d88");
  EXPECT_EQ(cut.out, setStdout());
  EXPECT_EQ(cut.status, 0);
  std::map<std::string, Bytes> files = expectedFiles();
  for (const auto& [offset, value] :
       std::map<size_t, uint8_t>{{1103, 0x22}, {1137, 0x59}, {1168, 0x94}, {1198, 0xD8}}) {
    files["MUS01"].at(offset) = value;
  }
  EXPECT_TRUE(filesIn(run.cut()) == files);
}

// R9 of track 52 with transitions moved in each revolution, so that no
// read of it is good but the two combined are: it is written with status
// 0x00 and its bytes, and the line counts it.
TEST(JoinedFlux, StoresACombinedSectorAsGoodAndCountsIt) {
  JoinRun run(kJoin, kCut);
  const std::string clean = fixture(run, "formats/program.scp");
  Bytes scp = d88test::readFile((run.work() / clean).string());
  for (const auto& [revolution, nth] : {std::pair<size_t, int>{0, 3}, {0, 40}, {1, 12}, {1, 60}}) {
    ASSERT_TRUE(d88test::moveTransitionInSector(scp, 52, revolution, 9, nth, 52));
  }
  const std::string program = run.input("noisy.scp", scp);
  const d88test::CommandResult joined = run.command({"joined.d88", program});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, "disk 1: " + program +
                            ", disk 1 of 1 (SCP): 1280 records, 0 with a non-zero status, 0 "
                            "deleted, 0 recovered from a later revolution, 1 recovered by "
                            "combining reads\n");
  EXPECT_EQ(joined.status, 0);
  const std::vector<Bytes> disks = disksOf(d88test::readFile((run.work() / "joined.d88").string()));
  const std::vector<Bytes> source = disksOf(d88test::readFile((kPeer / "set.d88").string()));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_TRUE(recordsOf(disks[0]) == recordsOf(source[0]));
}

// An SCP cut short inside a track gives its whole tracks: d88join writes
// them, says the file is cut short and which tracks it lacks, and exits 0.
TEST(JoinedFlux, CutShortFileGivesItsWholeTracks) {
  JoinRun run(kJoin, kCut);
  const std::string good = fixture(run, "formats/campaign.2d");
  const std::string whole = fixture(run, "formats/program.scp");
  // Cut inside the flux of the last track, whose entry the header holds.
  Bytes scp = d88test::readFile((run.in() / "program.scp").string());
  scp.resize(le32(scp, 0x10 + 4 * 79) + 5000);
  const std::string cut = run.input("cut.scp", scp);
  const d88test::CommandResult joined = run.command({"joined.d88", good, cut, whole});
  EXPECT_EQ(joined.err, "");
  std::string second = line(2, cut, 1, 1, "SCP", 1280 - 16, 0, 0, 0);
  second.insert(second.size() - 1, ", cut short: track 79 missing: the file ends at byte " +
                                       std::to_string(scp.size()));
  EXPECT_EQ(joined.out,
            line(1, good, 1, 1, "raw", 1280) + second + line(3, whole, 1, 1, "SCP", 1280, 0, 0, 0));
  EXPECT_EQ(joined.status, 0);
  const std::vector<Bytes> disks = disksOf(d88test::readFile((run.work() / "joined.d88").string()));
  ASSERT_EQ(disks.size(), 3u);
  std::map<RecordKey, Record> expected = recordsOf(disks[2]);
  for (auto at = expected.begin(); at != expected.end();) {
    at = std::get<0>(at->first) == 79 ? expected.erase(at) : std::next(at);
  }
  EXPECT_EQ(expected.size(), 1280u - 16);
  EXPECT_TRUE(recordsOf(disks[1]) == expected);
  EXPECT_EQ(le32(disks[1], 0x20 + 4 * 79), 0u);
}

// A file of a format only named is refused by name, with what to do;
// nothing is made.
TEST(JoinedFlux, FormatOnlyNamedIsRefused) {
  JoinRun run(kJoin, kCut);
  const std::string good = fixture(run, "formats/campaign.2d");
  Bytes dsk(5000, 0);
  const std::string head = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  std::copy(head.begin(), head.end(), dsk.begin());
  const std::string named = run.input("game.dsk", dsk);
  const d88test::CommandResult joined = run.command({"joined.d88", good, named});
  EXPECT_EQ(joined.err,
            "d88join: ../in/game.dsk: Extended CPC DSK image: not a format these tools read; "
            "convert it to D88, SCP, HFE or ImageDisk\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
}

// With no whole track, the SCP gives nothing to join: it is refused, and
// nothing is made, not even of the good input before it.
TEST(JoinedFlux, FileWithNoWholeTrackIsRefused) {
  JoinRun run(kJoin, kCut);
  const std::string good = fixture(run, "formats/campaign.2d");
  (void)fixture(run, "formats/program.scp");
  Bytes scp = d88test::readFile((run.in() / "program.scp").string());
  scp.resize(le32(scp, 0x10) + 5000);  // inside the first track's flux
  const std::string cut = run.input("cut.scp", scp);
  const d88test::CommandResult joined = run.command({"joined.d88", good, cut});
  EXPECT_EQ(joined.err,
            "d88join: ../in/cut.scp: not a readable SCP image: its structure does not hold\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
}

#endif  // D88CUT_PEER_FIXTURES

// --- images built here ----------------------------------------------------------

const std::string kUsage =
    "Usage: d88join OUT IN...\n"
    "       d88join --merge OUT IN...\n"
    "Writes OUT, a new D88 image, holding every disk of the images IN in the\n"
    "order given. Each IN may be an image of any format that d88info reads\n"
    "(d88info --formats lists them), or an archive of images.\n"
    "OUT must not exist: it is never overwritten.\n"
    "\n"
    "  --merge     take the images IN as reads of the same disks, and write\n"
    "              each disk once: every sector from its first good read in\n"
    "              any IN, else from the reads combined, else as first read\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// A small disk with two sectors on track 0; `fill` tells disks apart.
Bytes smallDisk(uint8_t fill = 0x11) {
  return d88test::DiskBuilder()
      .sector(0, 0, 0, 1, 1, 256, fill)
      .sector(0, 0, 0, 2, 1, 256, static_cast<uint8_t>(fill + 1))
      .build();
}

Bytes repeated(const Bytes& disk, int times) {
  return d88test::concat(std::vector<Bytes>(static_cast<size_t>(times), disk));
}

using d88test::RefusalCase;

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing is made or changed in the working directory, and nothing in the
// inputs' directory either.
TEST_P(Refusal, MakesNothing) {
  JoinRun run(kJoin, kCut);
  d88test::expectRefusal(GetParam(), run, kLargeInput);
}

std::vector<std::string> withSmallDisk(JoinRun& run, std::vector<std::string> before) {
  before.push_back(run.input("small.d88", smallDisk()));
  return before;
}

const std::string kExists = "d88join: joined.d88 exists: d88join writes only a new file\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"no_arguments", [](JoinRun&) { return std::vector<std::string>{}; }, 2, kUsage},
        RefusalCase{"no_input", [](JoinRun&) { return std::vector<std::string>{"joined.d88"}; }, 2,
                    kUsage},
        RefusalCase{"unknown_option",
                    [](JoinRun& run) {
                      return withSmallDisk(run, {"-x", "joined.d88"});
                    },
                    2, "d88join: unknown option -x\n" + kUsage},
        RefusalCase{"existing_out",
                    [](JoinRun& run) {
                      d88test::writeFile((run.work() / "joined.d88").string(), Bytes(3, 'o'));
                      return withSmallDisk(run, {"joined.d88"});
                    },
                    1, kExists},
        RefusalCase{"existing_out_before_a_missing_input",
                    [](JoinRun& run) {
                      d88test::writeFile((run.work() / "joined.d88").string(), Bytes(3, 'o'));
                      return std::vector<std::string>{"joined.d88", "../in/missing.d88"};
                    },
                    1, kExists},
        RefusalCase{"existing_directory_out",
                    [](JoinRun& run) {
                      fs::create_directory(run.work() / "joined.d88");
                      return withSmallDisk(run, {"joined.d88"});
                    },
                    1, kExists},
        RefusalCase{"dangling_symlink_out",
                    [](JoinRun& run) {
                      fs::create_symlink("../in/nowhere.d88", run.work() / "joined.d88");
                      return withSmallDisk(run, {"joined.d88"});
                    },
                    1, kExists},
        RefusalCase{"missing_input",
                    [](JoinRun& run) {
                      return std::vector<std::string>{"joined.d88", run.input("a.d88", smallDisk()),
                                                      "../in/missing.d88"};
                    },
                    1, "d88join: ../in/missing.d88: cannot open: No such file or directory\n"},
        RefusalCase{"fifo_input",
                    [](JoinRun& run) {
                      EXPECT_EQ(::mkfifo((run.in() / "fifo").c_str(), 0600), 0);
                      return std::vector<std::string>{"joined.d88", "../in/fifo"};
                    },
                    1, "d88join: ../in/fifo: not a regular file\n"},
        // A file whose size the kernel does not know: reading it ends
        // elsewhere than its size says.
        RefusalCase{"input_of_no_known_size",
                    [](JoinRun&) {
                      return std::vector<std::string>{"joined.d88", "/proc/cpuinfo"};
                    },
                    1, "d88join: /proc/cpuinfo: reading it does not end at its size\n"},
        RefusalCase{
            "compressed_input",
            [](JoinRun& run) {
              Bytes gzip(4096, 0);
              gzip[0] = 0x1F;
              gzip[1] = 0x8B;
              gzip[2] = 0x08;
              return std::vector<std::string>{"joined.d88", run.input("program.scp.gz", gzip)};
            },
            1,
            // Unpacked, and found damaged: what a gzip header of zeros holds
            // is no deflate stream.
            "d88join: ../in/program.scp.gz: damaged: its structure or packed data do not "
            "hold\n"},
        RefusalCase{"empty_input",
                    [](JoinRun& run) {
                      return std::vector<std::string>{"joined.d88", run.input("empty.d88", {})};
                    },
                    1, "d88join: ../in/empty.d88: holds no disk\n"},
        RefusalCase{"disk_cut_short",
                    [](JoinRun& run) {
                      Bytes image = repeated(smallDisk(), 2);
                      image.resize(image.size() - 100);
                      return std::vector<std::string>{"joined.d88", run.input("short.d88", image)};
                    },
                    1,
                    "d88join: ../in/short.d88: disk 2 is cut short: its header gives 1232 bytes, "
                    "the file holds 1132 of them\n"},
        // Its header reads 688 bytes, past the disk's 600: OUT, holding
        // the disk alone, would hold no whole header.
        RefusalCase{"header_past_the_last_disk",
                    [](JoinRun& run) {
                      Bytes image = d88test::DiskBuilder().sizeField(600).build();
                      image.resize(700, 0);
                      return std::vector<std::string>{"joined.d88", run.input("tiny.d88", image)};
                    },
                    1,
                    "d88join: ../in/tiny.d88: the header of disk 1 reaches byte 688, past the "
                    "end of its last disk at byte 600\n"},
        RefusalCase{"sixty_five_disks",
                    [](JoinRun& run) {
                      return std::vector<std::string>{
                          "joined.d88", run.input("a.d88", repeated(smallDisk(), 40)),
                          run.input("b.d88", repeated(smallDisk(), 25))};
                    },
                    1,
                    "d88join: more than 64 disks: a D88 file's first 64 disks are read, no "
                    "more\n"},
        RefusalCase{"disk_past_the_offset_limit",
                    [](JoinRun& run) {
                      // A disk of 2^31 - 1 bytes, sparse: the next starts at the
                      // last offset a disk may start at, and the one after past it.
                      Bytes header = d88test::DiskBuilder().sizeField(0x7FFFFFFF).build();
                      const std::string big = run.input("big.d88", header);
                      EXPECT_EQ(::truncate((run.in() / "big.d88").c_str(), 0x7FFFFFFF), 0);
                      return std::vector<std::string>{"joined.d88", big,
                                                      run.input("b.d88", smallDisk()),
                                                      run.input("c.d88", smallDisk())};
                    },
                    1,
                    "d88join: ../in/c.d88: disk 1 would start at byte 2147484879, past the last "
                    "byte a D88 disk may start at, 2147483647\n"},
        RefusalCase{"disk_at_two_gib",
                    [](JoinRun& run) {
                      const uint32_t size = 0x80000000u - 1232;  // b ends at 2^31
                      Bytes header = d88test::DiskBuilder().sizeField(size).build();
                      const std::string big = run.input("big.d88", header);
                      EXPECT_EQ(::truncate((run.in() / "big.d88").c_str(), size), 0);
                      return std::vector<std::string>{"joined.d88", big,
                                                      run.input("b.d88", smallDisk()),
                                                      run.input("c.d88", smallDisk())};
                    },
                    1,
                    "d88join: ../in/c.d88: disk 1 would start at byte 2147483648, past the last "
                    "byte a D88 disk may start at, 2147483647\n"},
        RefusalCase{"merge_of_no_input",
                    [](JoinRun&) {
                      return std::vector<std::string>{"--merge", "joined.d88"};
                    },
                    2, kUsage},
        RefusalCase{
            "merge_of_differing_disk_counts",
            [](JoinRun& run) {
              return std::vector<std::string>{
                  "--merge", "joined.d88", run.input("a.d88", d88test::image({d88test::program()})),
                  run.input("b.d88", d88test::image({d88test::program()})),
                  run.input("c.d88", d88test::image({d88test::program(), d88test::campaign()}))};
            },
            1,
            "d88join: ../in/a.d88 holds 1 disk and ../in/c.d88 holds 2: a merge takes "
            "reads of the same disks\n"},
        // B's good read of R9 differs from A's; C's bad read of it, first,
        // differs from both but says it is bad.
        RefusalCase{"merge_of_differing_good_reads",
                    [](JoinRun& run) {
                      d88test::SampleDisk other = d88test::program();
                      other.overlays[{52, 9}] = {0xEE};
                      d88test::SampleDisk bad = d88test::program();
                      bad.overlays[{52, 9}] = {0xEE};
                      bad.status[{52, 9}] = 0xB0;
                      return std::vector<std::string>{
                          "joined.d88", "--merge",
                          run.input("c.d88", d88test::image({d88test::campaign(), bad})),
                          run.input("a.d88",
                                    d88test::image({d88test::campaign(), d88test::program()})),
                          run.input("b.d88", d88test::image({d88test::campaign(), other}))};
                    },
                    1,
                    "d88join: ../in/a.d88 and ../in/b.d88 are not reads of one disk: disk 2, "
                    "track 52 (C 26, H 0, R 9, N 1) reads good in both, with different bytes\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      return std::string(param.param.name);
    });

// Exactly 64 disks fit: the most a D88 file's reader indexes.
TEST(JoinedDisks, SixtyFourFit) {
  JoinRun run(kJoin, kCut);
  const Bytes a = repeated(smallDisk(1), 40);
  const Bytes b = repeated(smallDisk(2), 24);
  const d88test::CommandResult joined =
      run.command({"joined.d88", run.input("a.d88", a), run.input("b.d88", b)});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.status, 0);
  EXPECT_EQ(std::count(joined.out.begin(), joined.out.end(), '\n'), 64);
  EXPECT_EQ(joined.out.substr(joined.out.rfind("disk 64:")),
            line(64, "../in/b.d88", 24, 24, "D88", 2));
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) == d88test::concat({a, b}));
}

// Bytes after an input's last disk, where the reader finds no further
// disk, are not copied: d88cut never reads them either. A warning names
// them, and the run succeeds.
struct TrailingCase {
  const char* name;
  Bytes trailing;
  std::string why;
};

void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.name; }

class Trailing : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(Trailing, BytesAfterTheLastDiskAreLeftOut) {
  const TrailingCase& c = GetParam();
  JoinRun run(kJoin, kCut);
  const Bytes disks = d88test::concat({smallDisk(1), smallDisk(2)});
  const std::string input = run.input("in.d88", d88test::concat({disks, c.trailing}));
  const d88test::CommandResult joined = run.command({"joined.d88", input});
  EXPECT_EQ(joined.err, "d88join: ../in/in.d88: the " + std::to_string(c.trailing.size()) +
                            " bytes from byte 2464 on are not copied: " + c.why + "\n");
  EXPECT_EQ(joined.out, line(1, input, 1, 2, "D88", 2) + line(2, input, 2, 2, "D88", 2));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) == disks);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trailing,
                         ::testing::Values(TrailingCase{"too_few_for_a_header", Bytes(100, 0xEE),
                                                        "too few for a disk header"},
                                           TrailingCase{
                                               "header_of_size_zero", Bytes(688, 0),
                                               "the disk header there gives a size of 0 or less"}),
                         [](const ::testing::TestParamInfo<TrailingCase>& param) {
                           return std::string(param.param.name);
                         });

// A disk's records are counted once each, with those whose status byte is
// not 0 and those with the deleted-data flag, however its track entries
// point.
struct MarksCase {
  const char* name;
  std::function<Bytes()> disk;
  int records;
  int badStatus;
  int deleted;
};

void PrintTo(const MarksCase& c, std::ostream* os) { *os << c.name; }

class Marks : public ::testing::TestWithParam<MarksCase> {};

TEST_P(Marks, CountedFromTheRecords) {
  const MarksCase& c = GetParam();
  JoinRun run(kJoin, kCut);
  const Bytes disk = c.disk();
  const std::string input = run.input("in.d88", disk);
  const d88test::CommandResult joined = run.command({"joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, input, 1, 1, "D88", c.records, c.badStatus, c.deleted));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) == disk);
}

d88test::SectorRecord record(uint8_t r, uint8_t status, uint8_t deleted) {
  d88test::SectorRecord sector;
  sector.r = r;
  sector.status = status;
  sector.deleted = deleted;
  sector.data = Bytes(256, r);
  return sector;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Marks,
    ::testing::Values(MarksCase{"clean", [] { return smallDisk(); }, 2, 0, 0},
                      MarksCase{"bad_status_and_deleted",
                                [] {
                                  return d88test::DiskBuilder()
                                      .sector(0, record(1, 0xB0, 0))
                                      .sector(0, record(2, 0x00, 0x10))
                                      .sector(1, record(1, 0x10, 0x10))
                                      .sector(1, record(2, 0x00, 0x01))
                                      .build();
                                },
                                4, 2, 3},
                      MarksCase{"entries_sharing_a_track",
                                [] {
                                  return d88test::DiskBuilder()
                                      .sector(0, record(1, 0xB0, 0))
                                      .sector(0, record(2, 0x00, 0))
                                      .trackEntry(1, 688)
                                      .trackEntry(2, 688)
                                      .build();
                                },
                                2, 1, 0},
                      MarksCase{"count_running_into_the_next_track",
                                [] {
                                  d88test::SectorRecord first = record(1, 0xB0, 0);
                                  first.recordCount = 5;  // claims the records of track 1 as well
                                  d88test::SectorRecord second = record(2, 0, 0);
                                  second.recordCount = 5;
                                  return d88test::DiskBuilder()
                                      .sector(0, first)
                                      .sector(0, second)
                                      .sector(1, record(1, 0xB0, 0x10))
                                      .build();
                                },
                                3, 2, 1}),
    [](const ::testing::TestParamInfo<MarksCase>& param) { return std::string(param.param.name); });

// An ImageDisk file's sector types become the records' marks: a sector
// with no data status 0xF0, a data error 0xB0, deleted data the flag.
TEST(JoinedImageDisk, SectorTypesAreMarks) {
  JoinRun run(kJoin, kCut);
  std::vector<d88test::ImdSector> sectors;
  for (uint8_t type = 0; type <= 8; ++type) {
    sectors.push_back({static_cast<uint8_t>(type + 1), type, static_cast<uint8_t>(0x40 + type)});
  }
  const std::string input = run.input("disk.imd", d88test::imdFile({{5, 3, 1, 1, sectors}}));
  const d88test::CommandResult joined = run.command({"joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, input, 1, 1, "ImageDisk", 9, 5, 4));
  EXPECT_EQ(joined.status, 0);
  const Bytes out = d88test::readFile((run.work() / "joined.d88").string());
  ASSERT_GE(out.size(), 688u);
  EXPECT_EQ(out[0x1B], 0x00);  // media 2D
  EXPECT_EQ(out[0x1C] | out[0x1D] << 8 | out[0x1E] << 16 | out[0x1F] << 24,
            static_cast<int>(out.size()));
}

// A write that fails (here at a file size limit) leaves no part of OUT.
TEST(JoinedWrite, FailedWriteLeavesNothing) {
  JoinRun run(kJoin, kCut);
  const std::string input = run.input("in.d88", repeated(smallDisk(), 4));
  d88test::CommandOptions options;
  options.fileSizeLimit = 3000;
  const d88test::CommandResult joined = run.command({"joined.d88", input}, options);
  EXPECT_EQ(joined.err, "d88join: cannot write joined.d88: File too large\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
}

// OUT of any length a name may have is made, though its temporary name
// has no room for all of it; a name longer than the system takes fails
// with the system's own reason.
TEST(JoinedWrite, NameOfAnyLengthIsMade) {
  for (const size_t length : {size_t{238}, size_t{239}, size_t{255}}) {
    SCOPED_TRACE(length);
    JoinRun run(kJoin, kCut);
    const std::string input = run.input("in.d88", smallDisk());
    const std::string out(length, 'j');
    const d88test::CommandResult joined = run.command({out, input});
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(joined.out, line(1, input, 1, 1, "D88", 2));
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(entriesIn(run.work()).size(), 1u);
    EXPECT_TRUE(d88test::readFile((run.work() / out).string()) == smallDisk());
  }
  JoinRun run(kJoin, kCut);
  const std::string input = run.input("in.d88", smallDisk());
  const std::string out(256, 'j');
  const d88test::CommandResult joined = run.command({out, input});
  EXPECT_EQ(joined.err, "d88join: cannot create " + out + ": File name too long\n");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
}

// Standard output that cannot be written (OUT is written all the same) is
// told in one line on standard error, with the system's reason, as d88info
// tells it; and so for the help and the version, of d88cut too.
TEST(JoinedWrite, StandardOutputThatCannotBeWrittenIsTold) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  d88test::CommandOptions options;
  options.stdoutPath = "/dev/full";
  JoinRun run(kJoin, kCut);
  const std::string input = run.input("in.d88", smallDisk());
  const d88test::CommandResult joined = run.command({"joined.d88", input}, options);
  EXPECT_EQ(joined.err, "d88join: cannot write standard output: No space left on device\n");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(d88test::readFile((run.work() / "joined.d88").string()) == smallDisk());
  for (const char* word : {"--help", "--version"}) {
    const d88test::CommandResult answered = run.command({word}, options);
    EXPECT_EQ(answered.err, "d88join: cannot write standard output: No space left on device\n")
        << word;
    EXPECT_EQ(answered.status, 1) << word;
    const d88test::CommandResult cut =
        d88test::runCommand(run.cut().string(), {kCut, word}, options);
    EXPECT_EQ(cut.err, "d88cut: cannot write standard output: No space left on device\n") << word;
    EXPECT_EQ(cut.status, 1) << word;
  }
}

// A line longer than the room it is first formatted in comes out whole.
TEST(JoinedNames, LongPathsAreShownWhole) {
  JoinRun run(kJoin, kCut);
  std::string relative;
  for (char letter = 'a'; letter < 'g'; ++letter) {
    relative += std::string(200, letter) + "/";
  }
  fs::create_directories(run.in() / relative);
  const std::string input = run.input(relative + "small.d88", repeated(smallDisk(), 2));
  ASSERT_GT(input.size(), 1024u);
  const d88test::CommandResult joined = run.command({"joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, input, 1, 2, "D88", 2) + line(2, input, 2, 2, "D88", 2));
  EXPECT_EQ(joined.status, 0);
}

// Where OUT cannot be made, the system's reason is given.
TEST(JoinedWrite, CannotCreateSaysWhy) {
  JoinRun run(kJoin, kCut);
  const std::string input = run.input("in.d88", smallDisk());
  const d88test::CommandResult joined = run.command({"no/such/dir/joined.d88", input});
  EXPECT_EQ(joined.err,
            "d88join: cannot create no/such/dir/joined.d88: No such file or directory\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
}

// Paths that a terminal would obey or reorder are shown with those bytes
// as \xNN; `--` ends the options, so a name may start with a dash.
TEST(JoinedNames, ShownSafely) {
  JoinRun run(kJoin, kCut);
  const std::string input = run.input("a\x1b[2J\xff.d88", smallDisk());
  const d88test::CommandResult joined = run.command({"--", "-joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, "../in/a\\x1B[2J\\xFF.d88", 1, 1, "D88", 2));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "-joined.d88").string()) == smallDisk());
}

// A name that spells out an escape shows apart from one that holds the
// byte, and a character that shows no mark is escaped as well.
TEST(JoinedNames, LookAlikesShowApart) {
  JoinRun run(kJoin, kCut);
  const std::string spelled = run.input("a\\x1B.d88", smallDisk());
  const std::string invisible = run.input("a\xE2\x80\x8B.d88", smallDisk());
  const d88test::CommandResult joined = run.command({"joined.d88", spelled, invisible});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, "../in/a\\x5Cx1B.d88", 1, 1, "D88", 2) +
                            line(2, "../in/a\\xE2\\x80\\x8B.d88", 1, 1, "D88", 2));
  EXPECT_EQ(joined.status, 0);
}

TEST(JoinedHelp, HelpAndVersion) {
  JoinRun run(kJoin, kCut);
  const d88test::CommandResult help = run.command({"--help"});
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.status, 0);
  const d88test::CommandResult version = run.command({"--version"});
  EXPECT_EQ(version.out, "d88join " D88JOIN_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

// --- --merge ------------------------------------------------------------------

// d88join --merge's line for one disk: the good sectors from each input,
// then the combined and the still bad ones.
std::string mergeLine(int position, int sectors,
                      const std::vector<std::pair<std::string, int>>& goodFrom, int combined,
                      int bad, const std::string& where = "") {
  std::string text =
      "disk " + std::to_string(position) + ": " + std::to_string(sectors) + " sectors";
  for (const auto& [path, count] : goodFrom) {
    text += ", " + std::to_string(count) + " good from " + path;
  }
  text += ", " + std::to_string(combined) + " recovered by combining reads, " +
          std::to_string(bad) + " still bad";
  return text + (where.empty() ? "" : ": " + where) + "\n";
}

// The sample program disk stores track 0, 14 to 17 and 51 to 54: 144 sectors.
constexpr int kSampleSectors = 144;

// Two dumps of a disk, each bad where the other is good and each lacking
// what the other holds, give the clean disk: every sector from the input
// whose read of it was good, its bytes and not the bad read's.
TEST(Merge, DisjointBadSectorsGiveTheCleanDisk) {
  JoinRun run(kJoin, kCut);
  d88test::SampleDisk a = d88test::program();
  a.status[{52, 9}] = 0xB0;  // in MUS00
  a.overlays[{52, 9}] = {0xEE, 0xEE};
  for (int r = 1; r <= 16; ++r) {
    a.missing.insert({54, r});  // the track is absent
  }
  a.missing.insert({53, 3});
  d88test::SampleDisk b = d88test::program();
  b.status[{53, 10}] = 0xB0;
  b.overlays[{53, 10}] = {0xDD};
  b.status[{0, 4}] = 0xB0;  // the identification sector
  b.overlays[{0, 4}] = {0x00};
  const std::string first = run.input("a.d88", d88test::image({d88test::campaign(), a}));
  const std::string second = run.input("b.d88", d88test::image({d88test::campaign(), b}));
  const d88test::CommandResult merged = run.command({"--merge", "merged.d88", first, second});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out,
            mergeLine(1, kSampleSectors, {{first, kSampleSectors}, {second, 0}}, 0, 0) +
                mergeLine(2, kSampleSectors, {{first, kSampleSectors - 18}, {second, 18}}, 0, 0));
  EXPECT_EQ(merged.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
              d88test::image({d88test::campaign(), d88test::program()}));
}

// Where no input has a good read, the first read that holds bytes is
// kept with its status; the line names the set's file each lands in.
TEST(Merge, StillBadSectorsKeepTheirFirstReadWithBytes) {
  JoinRun run(kJoin, kCut);
  d88test::SampleDisk a = d88test::program();
  a.status[{52, 9}] = 0xF0;  // no data mark: no bytes
  a.shortened[{52, 9}] = 0;
  a.status[{51, 1}] = 0xB0;  // before DRIVER: on no file
  a.overlays[{51, 1}] = {0x01};
  a.status[{53, 10}] = 0xB0;  // MUS01
  a.overlays[{53, 10}] = {0x02};
  d88test::SampleDisk b = d88test::program();
  b.status[{52, 9}] = 0xB0;
  b.overlays[{52, 9}] = {0x03};
  b.status[{51, 1}] = 0xA0;
  b.overlays[{51, 1}] = {0x04};
  b.status[{53, 10}] = 0xB0;
  b.overlays[{53, 10}] = {0x05};
  const std::string first = run.input("a.d88", d88test::image({a}));
  const std::string second = run.input("b.d88", d88test::image({b}));
  const d88test::CommandResult merged = run.command({"--merge", "merged.d88", first, second});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, mergeLine(1, kSampleSectors, {{first, kSampleSectors - 3}, {second, 0}}, 0,
                                  3, "1 on no file of the set, 1 in MUS00, 1 in MUS01"));
  EXPECT_EQ(merged.status, 0);
  d88test::SampleDisk expected = d88test::program();
  expected.status = {{{52, 9}, 0xB0}, {{51, 1}, 0xB0}, {{53, 10}, 0xB0}};
  expected.overlays = {{{52, 9}, {0x03}}, {{51, 1}, {0x01}}, {{53, 10}, {0x02}}};
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
              d88test::image({expected}));
}

// One input with a repeated ID: the clean copy is kept, the bad one
// dropped, so d88cut takes the good bytes.
TEST(Merge, RepeatedIdsAreCleaned) {
  JoinRun run(kJoin, kCut);
  d88test::SampleDisk dump = d88test::program();
  // The first record bad, with its first byte inverted; the copy after it
  // (whose first byte is inverted again) clean.
  dump.status[{53, 10}] = 0xB0;
  dump.overlays[{53, 10}] = {static_cast<uint8_t>(~d88test::sectorData(1, 53, 10)[0])};
  dump.copies[{53, 10}] = {0x00};
  const std::string input = run.input("dump.d88", d88test::image({dump}));
  const d88test::CommandResult merged = run.command({"--merge", "merged.d88", input});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, mergeLine(1, kSampleSectors, {{input, kSampleSectors}}, 0, 0));
  EXPECT_EQ(merged.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
              d88test::image({d88test::program()}));
  const d88test::CommandResult cut = run.cutOut("merged.d88");
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(d88test::readFile((run.cut() / "MUS01").string()) ==
              d88test::expectedFile("MUS01", 1));
}

// --- combining reads across dumps ---

// The cells of the A1 sync with its missing clock.
constexpr uint16_t kSyncCells = 0x4489;

// Where the data field's bytes of the first sector of `cells` begin: after
// the second run of three syncs (the first is its ID's) and the mark.
size_t firstDataCell(const d88test::Cells& cells) {
  int runs = 0;
  for (size_t at = 0; at + 48 <= cells.size(); ++at) {
    bool three = true;
    for (size_t i = 0; i < 48 && three; ++i) {
      three = cells[at + i] == ((kSyncCells >> (15 - i % 16)) & 1);
    }
    if (three && ++runs == 2) {
      return at + 64;
    }
    at += three ? 47 : 0;
  }
  ADD_FAILURE() << "no data field";
  return 0;
}

// The flux of `cells` with one pair of neighbouring intervals one cell
// apart swapped, at the first such pair from `cell` on: the transition
// between them moves, so the bits there change and the data CRC fails.
std::vector<uint32_t> fluxWithSwap(const d88test::Cells& cells, size_t cell) {
  std::vector<uint32_t> flux = d88test::fluxOf(cells);
  const uint32_t cellTicks = 80;
  size_t at = 0;
  for (size_t i = 0; i + 1 < flux.size(); ++i) {
    at += flux[i] / cellTicks;
    if (at >= cell && (flux[i] + cellTicks == flux[i + 1] || flux[i] == flux[i + 1] + cellTicks)) {
      std::swap(flux[i], flux[i + 1]);
      return flux;
    }
  }
  ADD_FAILURE() << "no pair to swap";
  return flux;
}

// Three one-revolution dumps of a track, each with its sector 1 bad at
// another place: no read of it is good, but the three reads averaged are.
TEST(Merge, ReadsOfSeveralDumpsAreCombined) {
  JoinRun run(kJoin, kCut);
  d88test::MfmTrack track;
  track.sectors = d88test::sectorsOf(0, 0, 16, 7);
  track.totalBytes = 6250;
  const d88test::Cells cells = d88test::encodeTrack(track);
  const size_t data = firstDataCell(cells);
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, int>> goodFrom;
  for (const size_t offset : {700, 1900, 3300}) {
    const d88test::ScpTrack scp{0, {{fluxWithSwap(cells, data + offset), 0}}};
    inputs.push_back(
        run.input("dump" + std::to_string(inputs.size() + 1) + ".scp", d88test::buildScp({scp})));
    goodFrom.emplace_back(inputs.back(), goodFrom.empty() ? 15 : 0);
  }
  const d88test::CommandResult alone = run.command({"alone.d88", inputs[0]});
  EXPECT_EQ(alone.out, line(1, inputs[0], 1, 1, "SCP", 16, 1, 0));
  std::vector<std::string> arguments = {"--merge", "merged.d88"};
  arguments.insert(arguments.end(), inputs.begin(), inputs.end());
  const d88test::CommandResult merged = run.command(arguments);
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, mergeLine(1, 16, goodFrom, 1, 0));
  EXPECT_EQ(merged.status, 0);
  d88test::DiskBuilder expected;
  for (const d88test::MfmSector& sector : track.sectors) {
    d88test::SectorRecord record;
    record.r = sector.r;
    record.data = sector.data;
    expected.sector(0, record);
  }
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) == expected.build());
  // The three reads as the revolutions of one dump: its decoder combines
  // them, and the merge counts the sector as combined, not as read.
  d88test::ScpTrack revolutions{0, {}};
  for (const size_t offset : {700, 1900, 3300}) {
    revolutions.revolutions.push_back({fluxWithSwap(cells, data + offset), 0});
  }
  const std::string one = run.input("revolutions.scp", d88test::buildScp({revolutions}));
  const d88test::CommandResult combined = run.command({"--merge", "combined.d88", one});
  EXPECT_EQ(combined.out, mergeLine(1, 16, {{one, 15}}, 1, 0));
  EXPECT_TRUE(d88test::readFile((run.work() / "combined.d88").string()) == expected.build());
  // The same dump given three times adds no read: the sector stays bad.
  const d88test::CommandResult same =
      run.command({"--merge", "same.d88", inputs[0], inputs[0], inputs[0]});
  EXPECT_EQ(same.out, mergeLine(1, 16, {{inputs[0], 15}, {inputs[0], 0}, {inputs[0], 0}}, 0, 1,
                                "1 on no file of the set"));
}

#if defined(D88CUT_PEER_FIXTURES)

// Every fixture merged with itself gives what d88join gives of it alone:
// a D88 byte for byte, any other format as d88join writes it.
struct SelfMergeCase {
  const char* name;
  const char* fixture;
  int copies;
  std::string lines;  // with IN for the input's path
};

void PrintTo(const SelfMergeCase& c, std::ostream* os) { *os << c.name; }

class SelfMerge : public ::testing::TestWithParam<SelfMergeCase> {};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

TEST_P(SelfMerge, GivesTheImageAsJoined) {
  const SelfMergeCase& c = GetParam();
  JoinRun run(kJoin, kCut);
  const std::string input = fixture(run, c.fixture);
  std::vector<std::string> arguments = {"--merge", "merged.d88"};
  arguments.insert(arguments.end(), static_cast<size_t>(c.copies), input);
  const d88test::CommandResult merged = run.command(arguments);
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, replaced(c.lines, "IN", input));
  EXPECT_EQ(merged.status, 0);
  const d88test::CommandResult joined = run.command({"joined.d88", input});
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
              d88test::readFile((run.work() / "joined.d88").string()));
}

std::string setLines(int disks, int sectors, int copies) {
  std::string lines;
  for (int disk = 1; disk <= disks; ++disk) {
    std::vector<std::pair<std::string, int>> goodFrom = {{"IN", sectors}};
    goodFrom.resize(static_cast<size_t>(copies), {"IN", 0});
    lines += mergeLine(disk, sectors, goodFrom, 0, 0);
  }
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SelfMerge,
    ::testing::Values(
        SelfMergeCase{"set", "set.d88", 2, setLines(3, 1280, 2)},
        SelfMergeCase{"mixed", "mixed.d88", 2,
                      mergeLine(1, 1440, {{"IN", 1440}, {"IN", 0}}, 0, 0) +
                          mergeLine(2, 1280, {{"IN", 1280}, {"IN", 0}}, 0, 0) +
                          mergeLine(3, 1280, {{"IN", 1280}, {"IN", 0}}, 0, 0) +
                          mergeLine(4, 1440, {{"IN", 1440}, {"IN", 0}}, 0, 0) +
                          mergeLine(5, 1280, {{"IN", 1280}, {"IN", 0}}, 0, 0)},
        SelfMergeCase{"hfe", "formats/map.hfe", 2, setLines(1, 1280, 2)},
        SelfMergeCase{"hfe_written_apart", "formats/program.gw.hfe", 3, setLines(1, 1280, 3)},
        SelfMergeCase{"raw", "formats/campaign.2d", 2, setLines(1, 1280, 2)},
        SelfMergeCase{"scp", "formats/program.scp", 2, setLines(1, 1280, 2)},
        SelfMergeCase{"scp_damaged", "formats/program-damaged.scp", 2,
                      mergeLine(1, 1280, {{"IN", 1279}, {"IN", 0}}, 0, 1, "1 in MUS01")}),
    [](const ::testing::TestParamInfo<SelfMergeCase>& param) {
      return std::string(param.param.name);
    });

// The damaged set merged alone: the bad copy of R10 on track 53 is dropped
// for the good one after it, so every file d88cut cuts is the good one.
TEST(MergeFixtures, DamagedSetIsCleaned) {
  JoinRun run(kJoin, kCut);
  const std::string damaged = fixture(run, "damaged/damaged.d88");
  const d88test::CommandResult merged = run.command({"--merge", "merged.d88", damaged});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, mergeLine(1, 1280, {{damaged, 1279}}, 0, 1, "1 in MUS00") +
                            mergeLine(2, 1280, {{damaged, 1279}}, 0, 1, "1 in MUS02") +
                            mergeLine(3, 1280, {{damaged, 1279}}, 0, 1, "1 in MUS03"));
  EXPECT_EQ(merged.status, 0);
  const std::vector<Bytes> disks = disksOf(d88test::readFile((run.work() / "merged.d88").string()));
  const std::vector<Bytes> source = disksOf(d88test::readFile((kPeer / "set.d88").string()));
  ASSERT_EQ(disks.size(), 3u);
  const std::map<RecordKey, Record> records = recordsOf(disks[0]);
  EXPECT_EQ(records.size(), 1280u);
  EXPECT_TRUE(records.at({53, 26, 1, 10, 1}) == recordsOf(source[0]).at({53, 26, 1, 10, 1}));
  expectCutIntoTheSet(run, "merged.d88");
}

// The damaged flux read, with a raw image of the disk after it: the one
// sector it has no good read of comes from the raw image, and the disk
// is as the flux read alone gives it, clean.
TEST(MergeFixtures, FluxReadFilledFromAnotherFormat) {
  JoinRun run(kJoin, kCut);
  const std::string damaged = fixture(run, "formats/program-damaged.scp");
  const std::string raw = fixture(run, "formats/program.2d");
  const std::string clean = fixture(run, "formats/program.scp");
  const d88test::CommandResult merged = run.command({"--merge", "merged.d88", damaged, raw});
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.out, mergeLine(1, 1280, {{damaged, 1279}, {raw, 1}}, 0, 0));
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(run.command({"joined.d88", clean}).status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
              d88test::readFile((run.work() / "joined.d88").string()));
}

// Dumps cut short, merged: each track one input lost is taken from
// another that holds it whole, the line names what each input lost, how
// many of those tracks were filled and which no input holds; the disk is
// as the plain join of the fuller dump gives it, less those tracks.
TEST(MergeFixtures, TracksAnInputLostAreFilledFromAnother) {
  JoinRun run(kJoin, kCut);
  const std::string clean = fixture(run, "formats/program.scp");
  const Bytes scp = d88test::readFile((run.in() / "program.scp").string());
  const Bytes hfe = d88test::readFile((kPeer / "formats" / "program.hfe").string());
  const size_t hfeEnd = hfe.size() / 2;  // tracks 38 to 79 lost
  const std::string halfHfe =
      run.input("half.hfe", Bytes(hfe.begin(), hfe.begin() + static_cast<ptrdiff_t>(hfeEnd)));
  const size_t scpEnd = le32(scp, 0x10 + 4 * 79) + 5000;  // track 79 lost
  const std::string cutScp =
      run.input("cut.scp", Bytes(scp.begin(), scp.begin() + static_cast<ptrdiff_t>(scpEnd)));
  const std::string hfeLost = ", " + halfHfe +
                              " cut short: tracks 38\u201379 missing: the file ends at byte " +
                              std::to_string(hfeEnd);
  const std::string scpLost = ", " + cutScp +
                              " cut short: track 79 missing: the file ends at byte " +
                              std::to_string(scpEnd);
  struct Case {
    std::vector<std::string> inputs;
    std::string line;
    std::string sameAs;  // the image whose plain join the merge equals
  };
  const Case cases[] = {
      {{halfHfe, cutScp},
       mergeLine(1, 1264, {{halfHfe, 608}, {cutScp, 656}}, 0, 0) + hfeLost + scpLost +
           ", 41 lost tracks filled from another input, still missing: track 79\n",
       cutScp},
      {{halfHfe, clean},
       mergeLine(1, 1280, {{halfHfe, 608}, {clean, 672}}, 0, 0) + hfeLost +
           ", 42 lost tracks filled from another input\n",
       clean},
      {{cutScp, halfHfe},
       mergeLine(1, 1264, {{cutScp, 1264}, {halfHfe, 0}}, 0, 0) + scpLost + hfeLost +
           ", 41 lost tracks filled from another input, still missing: track 79\n",
       cutScp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0] + " " + c.inputs[1]);
    std::string line = c.line;
    line.erase(line.find('\n'), 1);  // mergeLine's own end, before what follows
    std::vector<std::string> arguments = {"--merge", "merged.d88"};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const d88test::CommandResult merged = run.command(arguments);
    EXPECT_EQ(merged.err, "");
    EXPECT_EQ(merged.out, line);
    EXPECT_EQ(merged.status, 0);
    ASSERT_EQ(run.command({"joined.d88", c.sameAs}).status, 0);
    EXPECT_TRUE(d88test::readFile((run.work() / "merged.d88").string()) ==
                d88test::readFile((run.work() / "joined.d88").string()));
    fs::remove(run.work() / "merged.d88");
    fs::remove(run.work() / "joined.d88");
  }
}

#endif  // D88CUT_PEER_FIXTURES

}  // namespace
