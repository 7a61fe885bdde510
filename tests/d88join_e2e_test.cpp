// End-to-end tests of d88join: the built program runs in a scratch
// directory; its standard output, standard error, exit status and the image
// it writes are compared as bytes, and the image is cut by the built d88cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/format_images.h"
#include "support/image_builder.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

const std::string kJoin = d88test::binaryUnderTest("D88JOIN_TEST_BINARY", D88JOIN_BINARY);
const std::string kCut = d88test::binaryUnderTest("D88CUT_TEST_BINARY", D88CUT_BINARY);

#if defined(D88CUT_PEER_FIXTURES)
// --- D88 bytes as the tests read them ----------------------------------------

constexpr size_t kHeaderSize = 688;
constexpr size_t kTrackCount = 164;

uint32_t le32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 16 |
         static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}
uint16_t le16(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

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
  std::map<std::string, Bytes> files;
  for (const char* name : {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}) {
    files[name] = d88test::readFile((kPeer / "expected" / name).string());
  }
  return files;
}

// What d88cut prints for the set.
std::string setStdout() {
  const Bytes bytes = d88test::readFile((kPeer / "set.stdout").string());
  return std::string(bytes.begin(), bytes.end());
}

std::map<std::string, std::string> entriesIn(const fs::path& dir);

std::map<std::string, Bytes> filesIn(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? d88test::readFile(entry.path().string()) : Bytes{};
  }
  return files;
}
#endif  // D88CUT_PEER_FIXTURES

// A scratch directory: the inputs in in/, d88join run in work/, d88cut in
// cut/, so that each directory holds exactly what its program made.
class JoinRun {
 public:
  JoinRun() {
    for (const char* dir : {"in", "work", "cut"}) {
      fs::create_directory(root_.path() / dir);
    }
  }

  fs::path in() const { return root_.path() / "in"; }
  fs::path work() const { return root_.path() / "work"; }
  fs::path cut() const { return root_.path() / "cut"; }

#if defined(D88CUT_PEER_FIXTURES)
  // A fixture as an input named `name` in in/: an SCP decompressed from its
  // .gz beside it, any other linked to the fixture. Returns the path
  // d88join is given, relative to work/.
  std::string fixture(const std::string& relative) {
    const fs::path from = kPeer / relative;
    const std::string name = from.filename().string();
    if (from.extension() == ".scp") {
      const std::string command =
          "gzip -dc '" + from.string() + ".gz' > '" + (in() / name).string() + "'";
      // gzip, as on every Debian system, through the shell's redirection.
      EXPECT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c)
    } else {
      fs::create_symlink(from, in() / name);
    }
    return "../in/" + name;
  }
#endif

  // Bytes written as an input named `name` in in/.
  std::string input(const std::string& name, const Bytes& bytes) {
    d88test::writeFile((in() / name).string(), bytes);
    return "../in/" + name;
  }

  d88test::CommandResult join(const std::vector<std::string>& arguments,
                              const d88test::CommandOptions& options = {}) {
    std::vector<std::string> argv = {kJoin};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return d88test::runCommand(work().string(), argv, options);
  }
  d88test::CommandResult cutJoined(const std::string& name) {
    return d88test::runCommand(cut().string(), {kCut, "../work/" + name});
  }

 private:
  d88test::TempDir root_;
};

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
  JoinRun run;
  std::vector<std::string> arguments = {"joined.d88"};
  std::string lines;
  for (size_t i = 0; i < c.fixtures.size(); ++i) {
    arguments.push_back(run.fixture(c.fixtures[i]));
    lines += line(static_cast<int>(i + 1), arguments.back(), 1, 1, c.kind, 1280, 0, 0, c.recovered);
  }
  const d88test::CommandResult joined = run.join(arguments);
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

  const d88test::CommandResult cut = run.cutJoined("joined.d88");
  EXPECT_EQ(cut.out, setStdout());
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(filesIn(run.cut()) == expectedFiles());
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
  JoinRun run;
  const std::string set = run.fixture("set.d88");
  const d88test::CommandResult joined = run.join({"joined.d88", set});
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
  JoinRun run;
  const std::string damaged = run.fixture("damaged/damaged.d88");
  const d88test::CommandResult joined = run.join({"joined.d88", damaged});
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
  JoinRun run;
  const Bytes set = d88test::readFile((kPeer / "set.d88").string());
  const std::vector<Bytes> source = disksOf(set);
  const Bytes rest(set.begin() + static_cast<std::ptrdiff_t>(source[0].size()), set.end());
  const std::string raw = run.fixture("formats/program.2d");
  const std::string d88 = run.input("rest.d88", rest);
  const d88test::CommandResult joined = run.join({"joined.d88", raw, d88});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, raw, 1, 1, "raw", 1280) + line(2, d88, 1, 2, "D88", 1280) +
                            line(3, d88, 2, 2, "D88", 1280));
  EXPECT_EQ(joined.status, 0);
  const Bytes out = d88test::readFile((run.work() / "joined.d88").string());
  const std::vector<Bytes> disks = disksOf(out);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_TRUE(recordsOf(disks[0]) == recordsOf(source[0]));
  EXPECT_TRUE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(disks[0].size()), out.end()) == rest);
  const d88test::CommandResult cut = run.cutJoined("joined.d88");
  EXPECT_EQ(cut.out, setStdout());
  EXPECT_EQ(cut.status, 0);
  EXPECT_TRUE(filesIn(run.cut()) == expectedFiles());
}

// The damaged flux read: R9 of track 52 comes good from the second
// revolution; R10 of track 53 has no good read and is stored with status
// 0xB0 and the bytes of its first read, which MUS01 then holds.
TEST(JoinedFlux, StoresTheSectorWithNoGoodReadAsBad) {
  JoinRun run;
  const std::string program = run.fixture("formats/program-damaged.scp");
  const std::string campaign = run.fixture("formats/campaign.scp");
  const std::string map = run.fixture("formats/map.scp");
  const d88test::CommandResult joined = run.join({"joined.d88", program, campaign, map});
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

  const d88test::CommandResult cut = run.cutJoined("joined.d88");
  EXPECT_EQ(cut.out, setStdout());
  EXPECT_EQ(cut.status, 0);
  std::map<std::string, Bytes> files = expectedFiles();
  for (const auto& [offset, value] :
       std::map<size_t, uint8_t>{{1103, 0x22}, {1137, 0x59}, {1168, 0x94}, {1198, 0xD8}}) {
    files["MUS01"].at(offset) = value;
  }
  EXPECT_TRUE(filesIn(run.cut()) == files);
}

// An SCP cut short inside a track names its format and is refused;
// nothing is made, not even of the good input before it.
TEST(JoinedFlux, BrokenFileIsRefused) {
  JoinRun run;
  const std::string good = run.fixture("formats/campaign.2d");
  const std::string whole = run.fixture("formats/program.scp");
  // Cut inside the flux of the last track, whose entry the header holds.
  Bytes scp = d88test::readFile((run.in() / "program.scp").string());
  scp.resize(le32(scp, 0x10 + 4 * 79) + 5000);
  const std::string cut = run.input("cut.scp", scp);
  const d88test::CommandResult joined = run.join({"joined.d88", good, cut, whole});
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
    "Writes OUT, a new D88 image, holding every disk of the images IN in the\n"
    "order given. Each IN may be a D88, SCP, HFE, ImageDisk or raw image.\n"
    "OUT must not exist: it is never overwritten.\n"
    "\n"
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

// Every entry of a directory, with a symbolic link's target in place of
// its bytes.
std::map<std::string, std::string> entriesIn(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file() && entry.file_size() > (1u << 20)) {
      // A large sparse input: its size says enough.
      entries[name] = std::to_string(entry.file_size()) + " bytes";
    } else if (entry.is_regular_file()) {
      const Bytes bytes = d88test::readFile(entry.path().string());
      entries[name] = std::string(bytes.begin(), bytes.end());
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

// A run that makes nothing: what it prints, and its status.
struct RefusalCase {
  const char* name;
  // Lays out what the case needs and gives d88join's arguments.
  std::function<std::vector<std::string>(JoinRun&)> arrange;
  int status;
  std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing is made or changed in the working directory, and nothing in the
// inputs' directory either.
TEST_P(Refusal, MakesNothing) {
  const RefusalCase& c = GetParam();
  JoinRun run;
  const std::vector<std::string> arguments = c.arrange(run);
  const auto work = entriesIn(run.work());
  const auto in = entriesIn(run.in());
  const d88test::CommandResult result = run.join(arguments);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(entriesIn(run.work()), work);
  EXPECT_EQ(entriesIn(run.in()), in);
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
                    "byte a D88 disk may start at, 2147483647\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      return std::string(param.param.name);
    });

// Exactly 64 disks fit: the most a D88 file's reader indexes.
TEST(JoinedDisks, SixtyFourFit) {
  JoinRun run;
  const Bytes a = repeated(smallDisk(1), 40);
  const Bytes b = repeated(smallDisk(2), 24);
  const d88test::CommandResult joined =
      run.join({"joined.d88", run.input("a.d88", a), run.input("b.d88", b)});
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
  JoinRun run;
  const Bytes disks = d88test::concat({smallDisk(1), smallDisk(2)});
  const std::string input = run.input("in.d88", d88test::concat({disks, c.trailing}));
  const d88test::CommandResult joined = run.join({"joined.d88", input});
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
  JoinRun run;
  const Bytes disk = c.disk();
  const std::string input = run.input("in.d88", disk);
  const d88test::CommandResult joined = run.join({"joined.d88", input});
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
  JoinRun run;
  std::vector<d88test::ImdSector> sectors;
  for (uint8_t type = 0; type <= 8; ++type) {
    sectors.push_back({static_cast<uint8_t>(type + 1), type, static_cast<uint8_t>(0x40 + type)});
  }
  const std::string input = run.input("disk.imd", d88test::imdFile({{5, 3, 1, 1, sectors}}));
  const d88test::CommandResult joined = run.join({"joined.d88", input});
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
  JoinRun run;
  const std::string input = run.input("in.d88", repeated(smallDisk(), 4));
  d88test::CommandOptions options;
  options.fileSizeLimit = 3000;
  const d88test::CommandResult joined = run.join({"joined.d88", input}, options);
  EXPECT_EQ(joined.err, "d88join: cannot write joined.d88: File too large\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
  EXPECT_TRUE(entriesIn(run.work()).empty());
}

// A line longer than the room it is first formatted in comes out whole.
TEST(JoinedNames, LongPathsAreShownWhole) {
  JoinRun run;
  std::string relative;
  for (char letter = 'a'; letter < 'g'; ++letter) {
    relative += std::string(200, letter) + "/";
  }
  fs::create_directories(run.in() / relative);
  const std::string input = run.input(relative + "small.d88", repeated(smallDisk(), 2));
  ASSERT_GT(input.size(), 1024u);
  const d88test::CommandResult joined = run.join({"joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, input, 1, 2, "D88", 2) + line(2, input, 2, 2, "D88", 2));
  EXPECT_EQ(joined.status, 0);
}

// Where OUT cannot be made, the system's reason is given.
TEST(JoinedWrite, CannotCreateSaysWhy) {
  JoinRun run;
  const std::string input = run.input("in.d88", smallDisk());
  const d88test::CommandResult joined = run.join({"no/such/dir/joined.d88", input});
  EXPECT_EQ(joined.err,
            "d88join: cannot create no/such/dir/joined.d88: No such file or directory\n");
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.status, 1);
}

// Paths that a terminal would obey or reorder are shown with those bytes
// as \xNN; `--` ends the options, so a name may start with a dash.
TEST(JoinedNames, ShownSafely) {
  JoinRun run;
  const std::string input = run.input("a\x1b[2J\xff.d88", smallDisk());
  const d88test::CommandResult joined = run.join({"--", "-joined.d88", input});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, "../in/a\\x1B[2J\\xFF.d88", 1, 1, "D88", 2));
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(d88test::readFile((run.work() / "-joined.d88").string()) == smallDisk());
}

// A name that spells out an escape shows apart from one that holds the
// byte, and a character that shows no mark is escaped as well.
TEST(JoinedNames, LookAlikesShowApart) {
  JoinRun run;
  const std::string spelled = run.input("a\\x1B.d88", smallDisk());
  const std::string invisible = run.input("a\xE2\x80\x8B.d88", smallDisk());
  const d88test::CommandResult joined = run.join({"joined.d88", spelled, invisible});
  EXPECT_EQ(joined.err, "");
  EXPECT_EQ(joined.out, line(1, "../in/a\\x5Cx1B.d88", 1, 1, "D88", 2) +
                            line(2, "../in/a\\xE2\\x80\\x8B.d88", 1, 1, "D88", 2));
  EXPECT_EQ(joined.status, 0);
}

TEST(JoinedHelp, HelpAndVersion) {
  JoinRun run;
  const d88test::CommandResult help = run.join({"--help"});
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.status, 0);
  const d88test::CommandResult version = run.join({"--version"});
  EXPECT_EQ(version.out, "d88join " D88JOIN_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

}  // namespace
