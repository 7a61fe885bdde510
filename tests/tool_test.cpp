// The entry function called in-process, for what a shell cannot easily
// hand to a program: an argument vector without a zeroth word, and
// repeated runs in one process, and the bytes a run reads; and cutFile
// with skips that the extraction table does not use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "cut_file.h"
#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "d88cut.h"
#include "d88join.h"
#include "output_file.h"
#include "set/messages.h"
#include "set/work_buffer.h"
#include "support/dir_files.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/read_counter.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#endif

namespace {

// A run with its console streams caught in temporary files.
struct CaughtRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A stream to catch console output in. The C runtime's tmpfile on Windows
// names its files in one folder that every process shares, so test
// processes run side by side could be handed the same file; a folder of
// this process's own keeps them apart.
std::FILE* caughtStream() {
#if defined(_WIN32)
  static d88test::TempDir dir;
  static int made = 0;
  return std::fopen(dir.file("stream-" + std::to_string(++made)).c_str(), "w+b");
#else
  return std::tmpfile();
#endif
}

std::string drain(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  for (int ch; (ch = std::fgetc(stream)) != EOF;) {
    text.push_back(static_cast<char>(ch));
  }
  std::fclose(stream);
  return text;
}

CaughtRun runCaught(int argc, const char* const* argv) {
  std::FILE* out = caughtStream();
  std::FILE* err = caughtStream();
  CaughtRun run;
  run.status = d88cut::runD88cut(argc, argv, out, err);
  run.out = drain(out);
  run.err = drain(err);
  return run;
}

TEST(RunD88cut, MissingZerothWordShowsTheCommandName) {
  const char* const argv[] = {nullptr};
  const CaughtRun run = runCaught(0, argv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Usage: d88cut [d88file]\n");
}

// A zeroth word that a terminal would obey or reorder is not echoed: the
// usage line names the command plainly. Any other is shown as invoked.
TEST(RunD88cut, UsageLineShowsTheZerothWordOnlyWhereATerminalShowsItAsItIs) {
  struct Case {
    const char* zeroth;
    const char* shown;
  };
  const Case cases[] = {
      {"./d88cut", "./d88cut"},
      {"/opt/\xE3\x83\x87/d88cut", "/opt/\xE3\x83\x87/d88cut"},  // UTF-8 as it is
      {"d88cut\x1B]2;PWNED\x07", "d88cut"},                      // C0 controls
      {"d88cut\x7F", "d88cut"},                                  // DEL
      {"d88cut\xC2\x9B"
       "31m",
       "d88cut"},                                    // C1 as UTF-8
      {"d88cut\x9B", "d88cut"},                      // C1 raw: not UTF-8
      {"tuc88d\xE2\x80\xAE", "d88cut"},              // U+202E
      {"d88cut\xD8\x9C", "d88cut"},                  // U+061C
      {"d88cut\xE2\x81\xA9", "d88cut"},              // U+2069
      {"d88cut\xE2\x80\xAF", "d88cut\xE2\x80\xAF"},  // U+202F: not a control
      {"d88\xE2\x80\x8B"
       "cut",
       "d88cut"},  // U+200B, invisible
      {"d88\xC2\xAD"
       "cut",
       "d88cut"},  // U+00AD
      {"\xEF\xBB\xBF"
       "d88cut",
       "d88cut"},                            // U+FEFF
      {"d88cut\xE2\x80\xA8", "d88cut"},      // U+2028, a line break
      {"d88cut\xF3\xA0\x80\x81", "d88cut"},  // U+E0001, a tag
      {"d88cut\xED\xB0\x80", "d88cut"},      // a low surrogate: not UTF-8
      {"d88cut\xF0\x8F\xBF\xBF", "d88cut"},  // an overlong form
      {"a\\x1B\\d88cut", "a\\x1B\\d88cut"},  // backslashes: nothing is escaped here
  };
  for (const Case& c : cases) {
    const char* const argv[] = {c.zeroth, nullptr};
    const CaughtRun run = runCaught(1, argv);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Usage: ") + c.shown + " [d88file]\n") << c.zeroth;
  }
}

// Each call is a run of its own: the found marks start clear again, and the
// image of the earlier call is no longer the one read.
TEST(RunD88cut, RepeatedRunsAreIndependent) {
  d88test::TempDir dir;
  const std::string first = dir.file("first.d88");
  const std::string second = dir.file("second.d88");
  d88test::writeFile(first, d88test::sampleDisk(d88test::kCampaignSignature, 2, "C").build());
  d88test::writeFile(second, d88test::Bytes(100, 0));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const char* const argvFirst[] = {"d88cut", first.c_str(), nullptr};
  const char* const argvSecond[] = {"d88cut", second.c_str(), nullptr};
  const CaughtRun a = runCaught(2, argvFirst);
  const CaughtRun b = runCaught(2, argvFirst);
  const CaughtRun c = runCaught(2, argvSecond);
  std::filesystem::current_path(previous);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out.substr(a.out.size() - 18), "cutting ... MUS02\n");
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "");
}

// A read-only file (on Windows, the read-only attribute) is not replaced:
// here, so that the Windows build's run under Wine shows it too.
TEST(RunD88cut, ReadOnlyFileIsLeftAsItWas) {
#if !defined(_WIN32)
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any file";
  }
#endif
  namespace fs = std::filesystem;
  d88test::TempDir dir;
  const std::string image = dir.file("campaign.d88");
  d88test::writeFile(image, d88test::sampleDisk(d88test::kCampaignSignature, 2, "C").build());
  const fs::path old = dir.path() / "MUS02";
  d88test::writeFile(old.string(), d88test::Bytes(10, 'o'));
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  const CaughtRun run = runCaught(2, argv);
  fs::current_path(previous);
  const bool stillReadOnly =
      (fs::status(old).permissions() & fs::perms::owner_write) == fs::perms::none;
  fs::permissions(old, fs::perms::owner_write, fs::perm_options::add);  // so that it can go
  EXPECT_EQ(run.status, 1);
  // "MUS02 を作成できません.", in Shift_JIS
  EXPECT_EQ(run.err, "MUS02 \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n");
  EXPECT_EQ(d88test::readFile(old.string()), d88test::Bytes(10, 'o'));
  EXPECT_TRUE(stillReadOnly);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MUS02", "campaign.d88"}));
}

// --- cutFile --------------------------------------------------------------

// The console streams of a cut, caught in temporary files.
struct CaughtConsole {
  std::FILE* out = caughtStream();
  std::FILE* err = caughtStream();
  d88cut::Console console{out, err};
};

struct SkipCase {
  int32_t skip;
  int32_t length;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << "skip " << c.skip << ", length " << c.length;
}

class CutFileSkipTest : public ::testing::TestWithParam<SkipCase> {};

// The extraction table has skips of 0 only; any other skip drops that many
// bytes of the run, across sector and track boundaries alike.
TEST_P(CutFileSkipTest, WritesTheRunFromByteSkipOn) {
  constexpr uint32_t kSeed = 2;
  const SkipCase& c = GetParam();
  d88test::TempDir dir;
  const std::string image = dir.file("image.d88");
  d88test::writeFile(image, d88test::sampleDisk(d88test::kCampaignSignature, kSeed, "C").build());
  auto reader = std::make_unique<d88::D88Reader>();
  auto buffer = std::make_unique<d88set::WorkBuffer>();
  ASSERT_TRUE(reader->open(image.c_str()));
  ASSERT_TRUE(reader->selectDisk(0));
  reader->setSectorRange(1, 16);
  CaughtConsole caught;
  d88cut::FileCutter cutter(*reader, *buffer, caught.console);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const bool cut = cutter.cutFile("OUT", 14, 7, 0, 1, 1, c.skip, c.length);
  std::filesystem::current_path(previous);
  EXPECT_TRUE(cut);
  EXPECT_EQ(drain(caught.out), "cutting ... OUT\n");
  EXPECT_EQ(drain(caught.err), "");
  // Track 14 R1 onwards, on to track 15.
  const d88test::Bytes run = d88test::runData(kSeed, 14, 1, 32);
  const d88test::Bytes expected(run.begin() + c.skip, run.begin() + c.skip + c.length);
  EXPECT_TRUE(d88test::readFile(dir.file("OUT")) == expected);
}

INSTANTIATE_TEST_SUITE_P(Skips, CutFileSkipTest,
                         ::testing::Values(SkipCase{256, 3584}, SkipCase{1, 300},
                                           SkipCase{1000, 4000}));

// A run over `image` in a fresh directory with the image's read `failAt`
// failing (0: none), and the files it left.
struct FaultedRun {
  CaughtRun run;
  std::map<std::string, d88test::Bytes> files;
  int64_t reads = 0;
};

// d88cut run in-process over `image` in a fresh directory, with whatever
// read hook the caller has set, and the files it left there.
FaultedRun runInFreshDirectory(const std::string& image) {
  d88test::TempDir dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  FaultedRun faulted;
  faulted.run = runCaught(2, argv);
  std::filesystem::current_path(previous);
  faulted.files = d88test::filesIn(dir.path());
  return faulted;
}

FaultedRun runWithFailingRead(const std::string& image, int64_t failAt) {
  const d88test::FailingReads reads(failAt);
  FaultedRun faulted = runInFreshDirectory(image);
  faulted.reads = reads.calls();
  return faulted;
}

// Whichever read of the image fails, the run fails with the read error
// line alone on standard error, after the lines of what it did before;
// the files cut before stay whole, and the file whose run the error struck
// is not made (its cutting line would come after the run is read).
TEST(RunD88cut, ReadErrorFailsTheRunWhereverItStrikes) {
  d88test::TempDir dir;
  const std::string image = dir.file("set.d88");
  d88test::writeFile(image, d88test::sampleSetImage());
  const FaultedRun good = runWithFailingRead(image, 0);
  ASSERT_EQ(good.run.status, 0);
  ASSERT_EQ(good.files.size(), 5u);
  ASSERT_GT(good.reads, 3);
  bool sawNothingDone = false;
  bool sawDiskWithoutFile = false;
  bool sawSomeFiles = false;
  for (int64_t failAt = 1; failAt <= good.reads; ++failAt) {
    const FaultedRun faulted = runWithFailingRead(image, failAt);
    EXPECT_EQ(faulted.run.status, 1) << "read " << failAt;
    EXPECT_EQ(faulted.run.err, d88set::kCannotRead) << "read " << failAt;
    EXPECT_EQ(good.run.out.compare(0, faulted.run.out.size(), faulted.run.out), 0)
        << "read " << failAt << ": " << faulted.run.out;
    size_t cuttingLines = 0;
    for (const auto& [name, bytes] : good.files) {
      const bool announced =
          faulted.run.out.find("cutting ... " + name + "\n") != std::string::npos;
      const auto file = faulted.files.find(name);
      EXPECT_EQ(announced, file != faulted.files.end()) << "read " << failAt << ", " << name;
      if (file != faulted.files.end()) {
        EXPECT_TRUE(file->second == bytes) << "read " << failAt << ", " << name;
      }
      cuttingLines += announced ? 1 : 0;
    }
    EXPECT_EQ(faulted.files.size(), cuttingLines) << "read " << failAt;
    sawNothingDone = sawNothingDone || faulted.run.out.empty();
    sawDiskWithoutFile = sawDiskWithoutFile || (!faulted.run.out.empty() && cuttingLines == 0);
    sawSomeFiles = sawSomeFiles || (cuttingLines > 0 && cuttingLines < good.files.size());
  }
  // Errors struck before any disk was seen, after a disk was recognized but
  // before its first file, and between files.
  EXPECT_TRUE(sawNothingDone && sawDiskWithoutFile && sawSomeFiles);
}

// A run over `image` in a fresh directory with the image cut shorter when
// read `shrinkAt` is asked for, to that read's position plus `keep`.
FaultedRun runWithShrinkingRead(const std::string& image, int64_t shrinkAt, int64_t keep,
                                bool& cut) {
  const d88test::ShrinkingReads reads(image.c_str(), shrinkAt, keep);
  FaultedRun faulted = runInFreshDirectory(image);
  faulted.reads = reads.calls();
  cut = reads.cut();
  return faulted;
}

// An image cut shorter while d88cut reads it, at the start of a block a
// read asks for or inside it: the run fails as on any read error, and no
// file is written with bytes that could not be read (as zeros after what
// arrived, with the line of a run cut short).
TEST(RunD88cut, ImageCutShorterWhileReadIsAReadError) {
  d88test::TempDir dir;
  const std::string image = dir.file("set.d88");
  const d88test::Bytes set = d88test::sampleSetImage();
  d88test::writeFile(image, set);
  const FaultedRun good = runWithFailingRead(image, 0);
  ASSERT_EQ(good.run.status, 0);
  ASSERT_EQ(good.files.size(), 5u);
  for (const int64_t keep : {int64_t{0}, int64_t{100}}) {
    int cuts = 0;
    // The first read is the open's look at the last byte.
    for (int64_t shrinkAt = 2; shrinkAt <= good.reads; ++shrinkAt) {
      d88test::writeFile(image, set);
      bool cut = false;
      const FaultedRun faulted = runWithShrinkingRead(image, shrinkAt, keep, cut);
      if (!cut) {
        continue;
      }
      ++cuts;
      const std::string where =
          "read " + std::to_string(shrinkAt) + ", keep " + std::to_string(keep);
      EXPECT_EQ(faulted.run.status, 1) << where;
      EXPECT_EQ(faulted.run.err, d88set::kCannotRead) << where;
      EXPECT_EQ(good.run.out.compare(0, faulted.run.out.size(), faulted.run.out), 0) << where;
      for (const auto& [name, bytes] : faulted.files) {
        EXPECT_TRUE(good.files.at(name) == bytes) << where << ", " << name;
      }
      EXPECT_LT(faulted.files.size(), good.files.size()) << where;
    }
    EXPECT_GE(cuts, 3) << keep;
  }
}

// A read error in the middle of a run: the sectors before it were read,
// so the file would have been written padded with zeros, with a warning.
TEST(RunD88cut, ReadErrorInARunIsNotAShortRun) {
  d88test::TempDir dir;
  const std::string image = dir.file("map.d88");
  d88test::writeFile(image, d88test::image({d88test::mapDisk()}));
  const FaultedRun good = runWithFailingRead(image, 0);
  ASSERT_EQ(good.run.status, 0);
  ASSERT_EQ(good.files.count("MUS03"), 1u);
  // The last read is one of the run's, after its first sectors.
  const FaultedRun faulted = runWithFailingRead(image, good.reads);
  EXPECT_EQ(faulted.run.status, 1);
  EXPECT_EQ(faulted.run.err, d88set::kCannotRead);
  EXPECT_TRUE(faulted.files.empty());
  EXPECT_EQ(faulted.run.out.find("cutting"), std::string::npos);
}

#if defined(__linux__)
// Bytes a run reads from its image, with the console streams thrown away
// so that only the image's reads are counted.
uint64_t bytesReadByRun(const std::string& image) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    ADD_FAILURE() << "cannot open /dev/null";
    return 0;
  }
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  const d88test::ReadCounter counter;
  const int status = d88cut::runD88cut(2, argv, sink, sink);
  const uint64_t bytes = counter.bytesRead();
  std::fclose(sink);
  EXPECT_EQ(status, 0);
  return bytes;
}

// A run reads disk headers and the sectors it needs: every further disk in
// the file may cost a few blocks of reading, never anything near its size.
TEST(RunD88cut, ReadsHeadersAndNeededSectorsOnly) {
  ASSERT_TRUE(d88test::ReadCounter().available());
  constexpr int kStrangers = 61;
  constexpr uint64_t kPerDiskAllowance = uint64_t{64} * 1024;
  d88test::TempDir dir;
  const std::string alone = dir.file("set.d88");
  const std::string behind = dir.file("behind.d88");
  const d88test::Bytes set = d88test::sampleSetImage();
  d88test::writeFile(alone, set);
  std::vector<d88test::Bytes> disks;
  for (uint32_t seed = 0; seed < kStrangers; ++seed) {
    disks.push_back(d88test::strangerDisk2hd(seed));
  }
  disks.push_back(set);
  d88test::writeFile(behind, d88test::concat(disks));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const uint64_t setBytes = bytesReadByRun(alone);
  const uint64_t behindBytes = bytesReadByRun(behind);
  std::filesystem::current_path(previous);
  EXPECT_GT(setBytes, 0u);
  // The set's disks hold only track 0 and the tracks of the runs, so a run
  // that reads no byte twice reads at most the whole file.
  EXPECT_LE(setBytes, set.size());
  EXPECT_LE(behindBytes, setBytes + kStrangers * kPerDiskAllowance);
}
#endif

// --- saveFile ---------------------------------------------------------------

#if !defined(_WIN32)
namespace fs = std::filesystem;

// "MUS02 を作成できません.", in Shift_JIS
const std::string kCannotCreateMus02 =
    "MUS02 \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The temporary name that a save draws from the word `word`.
std::string tempNameOf(const std::string& name, uint64_t word) {
  char digits[13];
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(word));
  return name + "." + digits + ".tmp";
}

// Words 0, 1, 2, ... in the order they are drawn.
uint64_t theNextWord = 0;
uint64_t countingWord() { return theNextWord++; }

int failingSetMode(int, unsigned) {
  errno = EPERM;
  return -1;
}

// Each test starts with the seams clear, in the working directory of a
// scratch directory of its own, and leaves both as it found them.
class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d88cut::theSaveSeams = {};
    theNextWord = 0;
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(previous_);
    d88cut::theSaveSeams = {};
  }

  const fs::path& dir() const { return dir_.path(); }
  // A directory beside it, for files that the save must not see or touch.
  const fs::path& outside() const { return outside_.path(); }

 private:
  d88test::TempDir dir_;
  d88test::TempDir outside_;
  fs::path previous_;
};

const d88test::Bytes kNewBytes = d88test::pattern(7, 3000);

// The ways of making the temporary file: unnamed while it is written
// (where the system has that), named from the start (where it has not), and
// named after all, when the unnamed file cannot be given a name.
enum class Way { kUnnamed, kNamed, kUnnamedThenNamed };

class SaveFileWaysTest : public SaveFileTest, public ::testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    d88cut::theSaveSeams.namedOnly = GetParam() == Way::kNamed;
    d88cut::theSaveSeams.noLinking = GetParam() == Way::kUnnamedThenNamed;
  }
};

std::string wayName(Way way) {
  switch (way) {
    case Way::kUnnamed:
      return "unnamed";
    case Way::kNamed:
      return "named";
    case Way::kUnnamedThenNamed:
      return "unnamed_then_named";
  }
  return "";
}

void PrintTo(Way way, std::ostream* os) { *os << wayName(way); }

// A taken temporary name is passed over, whatever stands there, and never
// written through.
TEST_P(SaveFileWaysTest, TakenTemporaryNamesArePassedOver) {
  d88cut::theSaveSeams.drawWord = countingWord;
  d88test::writeFile((outside() / "victim").string(), d88test::Bytes(5, 'v'));
  std::vector<std::string> expected = {"OUT"};
  for (uint64_t word = 0; word < 10; ++word) {
    d88test::writeFile(tempNameOf("OUT", word), d88test::Bytes(3, 's'));
    expected.push_back(tempNameOf("OUT", word));
  }
  fs::create_symlink(outside() / "victim", tempNameOf("OUT", 10));
  expected.push_back(tempNameOf("OUT", 10));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size()),
            d88cut::SaveResult::kSaved);
  EXPECT_TRUE(d88test::readFile("OUT") == kNewBytes);
  EXPECT_EQ(d88test::readFile(tempNameOf("OUT", 9)), d88test::Bytes(3, 's'));
  EXPECT_EQ(d88test::readFile((outside() / "victim").string()), d88test::Bytes(5, 'v'));
  EXPECT_EQ(namesIn(dir()), expected);
}

// Where no name can be had, the search ends, and nothing is made.
TEST_P(SaveFileWaysTest, NoFreeTemporaryNameLeavesTheOldFile) {
  d88cut::theSaveSeams.drawWord = [] { return uint64_t{0xABC}; };
  d88test::writeFile(tempNameOf("OUT", 0xABC), d88test::Bytes(3, 's'));
  d88test::writeFile("OUT", d88test::Bytes(10, 'o'));
  EXPECT_EQ(d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size()),
            d88cut::SaveResult::kNotCreated);
  EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT", tempNameOf("OUT", 0xABC)}));
}

// A new file takes 0666 less the umask; a replaced one keeps its own bits,
// which the umask does not touch.
TEST_P(SaveFileWaysTest, ModesUnderTwoUmasks) {
  for (const auto& [mask, newMode] : {std::pair<mode_t, mode_t>{022, 0644}, {002, 0664}}) {
    d88test::writeFile("OLD666", d88test::Bytes(10, 'o'));
    ASSERT_EQ(::chmod("OLD666", 0666), 0);
    d88test::writeFile("OLD750", d88test::Bytes(10, 'o'));
    ASSERT_EQ(::chmod("OLD750", 0750), 0);
    const mode_t saved = ::umask(mask);
    for (const char* name : {"NEW", "OLD666", "OLD750"}) {
      EXPECT_EQ(d88cut::saveFile(name, kNewBytes.data(), kNewBytes.size()),
                d88cut::SaveResult::kSaved);
    }
    ::umask(saved);
    EXPECT_EQ(modeOf("NEW"), newMode) << "umask " << std::oct << mask;
    EXPECT_EQ(modeOf("OLD666"), 0666u) << "umask " << std::oct << mask;
    EXPECT_EQ(modeOf("OLD750"), 0750u) << "umask " << std::oct << mask;
    EXPECT_TRUE(d88test::readFile("OLD750") == kNewBytes);
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"NEW", "OLD666", "OLD750"}));
    fs::remove("NEW");
  }
}

// A new file that cannot be given the old file's bits would be wider or
// narrower than the file it replaces: it is dropped, and the old file stays
// as it was. A file new under its name needs no bits of another, and is
// written.
TEST_P(SaveFileWaysTest, FileThatCannotTakeTheOldBitsIsNotMade) {
  d88cut::theSaveSeams.setMode = failingSetMode;
  d88test::writeFile("MUS02", d88test::Bytes(10, 'o'));
  ASSERT_EQ(::chmod("MUS02", 0640), 0);
  const std::string image = (outside() / "campaign.d88").string();
  d88test::writeFile(image, d88test::sampleDisk(d88test::kCampaignSignature, 2, "C").build());
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  const CaughtRun run = runCaught(2, argv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(run.out.size() - 18), "cutting ... MUS02\n");
  EXPECT_EQ(run.err, kCannotCreateMus02);
  EXPECT_EQ(d88test::readFile("MUS02"), d88test::Bytes(10, 'o'));
  EXPECT_EQ(modeOf("MUS02"), 0640u);
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"MUS02"}));
  EXPECT_EQ(d88cut::saveFile("NEW", kNewBytes.data(), kNewBytes.size()),
            d88cut::SaveResult::kSaved);
  EXPECT_TRUE(d88test::readFile("NEW") == kNewBytes);
}

// `bytes` saved as OUT over an old OUT of ten bytes, the files this process
// writes limited to `limit` bytes (a write past it fails with EFBIG, not
// SIGXFSZ).
void saveAtASizeLimit(const d88test::Bytes& bytes, rlim_t limit, d88cut::SaveResult& result) {
  d88test::writeFile("OUT", d88test::Bytes(10, 'o'));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = limit;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  result = d88cut::saveFile("OUT", bytes.data(), bytes.size());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  (void)std::signal(SIGXFSZ, previous);
}

// A write that fails, here at a file size limit, leaves the old file as it
// was and no part of the new one.
TEST_P(SaveFileWaysTest, FailedWriteLeavesTheOldFile) {
  d88cut::SaveResult result{};
  ASSERT_NO_FATAL_FAILURE(saveAtASizeLimit(kNewBytes, 1000, result));
  EXPECT_EQ(result, d88cut::SaveResult::kNotWritten);
  EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
}

// A write cut short at a file-size limit, of more than a stream buffers, so
// that only the count of the write itself shows it: the old file stays.
TEST_P(SaveFileWaysTest, ShortWriteAtAFileSizeLimitLeavesTheOldFile) {
  d88cut::SaveResult result{};
  ASSERT_NO_FATAL_FAILURE(saveAtASizeLimit(d88test::pattern(9, 100000), 2048, result));
  EXPECT_EQ(result, d88cut::SaveResult::kNotWritten);
  EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
}

// The console line `format` (one of d88cut's) for the file `name`.
std::string lineFor(const char* format, const char* name) {
  char line[256];
  (void)std::snprintf(line, sizeof line, format, name);
  return line;
}

// A whole run, each way: a directory in the way of one name, then a file
// size limit that only DRIVER fits under. Each failed save is reported,
// leaves what stood under its name and no temporary file, and the rest are
// written.
TEST_P(SaveFileWaysTest, RunReportsEverySaveThatFails) {
  const std::string image = (outside() / "set.d88").string();
  d88test::writeFile(
      image, d88test::concat({d88test::program().build(),
                              d88test::sampleDisk(d88test::kCampaignSignature, 2, "C").build()}));
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  fs::create_directory("MUS01");
  const CaughtRun blocked = runCaught(2, argv);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, lineFor(d88set::kCannotCreate, "MUS01"));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"DRIVER", "MUS00", "MUS01", "MUS02"}));
  EXPECT_TRUE(d88test::readFile("MUS00") == d88test::expectedFile("MUS00", 1));
  EXPECT_TRUE(d88test::readFile("MUS02") == d88test::expectedFile("MUS02", 2));
  fs::remove_all("MUS01");
  fs::remove("MUS00");
  d88test::writeFile("MUS02", d88test::Bytes(10, 'o'));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 2048;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const CaughtRun limitedRun = runCaught(2, argv);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  (void)std::signal(SIGXFSZ, previous);
  EXPECT_EQ(limitedRun.status, 1);
  EXPECT_EQ(limitedRun.err, lineFor(d88set::kCannotWrite, "MUS00") +
                                lineFor(d88set::kCannotWrite, "MUS01") +
                                lineFor(d88set::kCannotWrite, "MUS02"));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"DRIVER", "MUS02"}));
  EXPECT_TRUE(d88test::readFile("DRIVER") == d88test::expectedFile("DRIVER", 1));
  EXPECT_EQ(d88test::readFile("MUS02"), d88test::Bytes(10, 'o'));
}

std::string theLatestTempName;
void keepTempName(const char* tempName) {
  if (tempName != nullptr) {
    theLatestTempName = tempName;
  }
}

// A name of any length the system takes is saved, however little room its
// temporary name leaves: the temporary name keeps as much of it as fits in
// a name (255 bytes), never a UTF-8 sequence cut short. A name that the
// system does not take fails with the system's reason.
TEST_P(SaveFileWaysTest, TemporaryNameFitsWhateverTheNamesLength) {
  std::string threeByteCharacters;
  for (int i = 0; i < 84; ++i) {
    threeByteCharacters += "\xE3\x81\x82";  // 252 bytes, the kept part ending inside one
  }
  const std::string suffix = ".000000000000.tmp";
  for (const std::string& name :
       {std::string(238, 'N'), std::string(239, 'N'), std::string(255, 'N'), threeByteCharacters}) {
    SCOPED_TRACE(name.size());
    theLatestTempName.clear();
    d88cut::theSaveSeams.temporaryMade = keepTempName;
    EXPECT_EQ(d88cut::saveFile(name.c_str(), kNewBytes.data(), kNewBytes.size()),
              d88cut::SaveResult::kSaved);
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{name}));
    EXPECT_TRUE(d88test::readFile(name) == kNewBytes);
    const size_t kept = std::min(name.size(), 255 - suffix.size()) / (name[0] == 'N' ? 1 : 3) *
                        (name[0] == 'N' ? 1 : 3);
    // The word drawn last (one more after an unnamed file that took no name).
    ASSERT_GT(theLatestTempName.size(), suffix.size());
    EXPECT_EQ(theLatestTempName.substr(0, theLatestTempName.size() - suffix.size()),
              name.substr(0, kept));
    EXPECT_EQ(theLatestTempName.substr(theLatestTempName.size() - 4), ".tmp");
    fs::remove(name);
  }
  d88cut::theSaveSeams.temporaryMade = nullptr;
  // Too long for a name, and for a path: the system's reason, and nothing made.
  const std::string longPath = "./" + std::string(4094, 'P');
  for (const std::string& name : {std::string(256, 'N'), longPath}) {
    errno = 0;
    EXPECT_EQ(d88cut::saveFile(name.c_str(), kNewBytes.data(), kNewBytes.size()),
              d88cut::SaveResult::kNotCreated);
    EXPECT_EQ(errno, ENAMETOOLONG) << name.size();
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{}));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveFileWaysTest,
                         ::testing::Values(Way::kUnnamed, Way::kNamed, Way::kUnnamedThenNamed),
                         [](const ::testing::TestParamInfo<Way>& param) {
                           return wayName(param.param);
                         });

// --- saveFile and signals ---------------------------------------------------

enum class Stage {
  kUnnamed,  // the unnamed file is being written
  kLinked,   // the unnamed file has just been given its temporary name
  kNamed,    // a file made under its temporary name is being written
};

struct SignalCase {
  std::string what;
  int signalNumber;
  Stage stage;   // when the signal comes
  bool oldFile;  // whether a file stands under the name before
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

// Every signal that can be caught and whose default action ends the
// process, as the shell's kill names them.
struct NamedSignal {
  const char* name;
  int number;
};
const NamedSignal kEndingSignals[] = {
    {"hup", SIGHUP},       {"int", SIGINT},       {"quit", SIGQUIT}, {"ill", SIGILL},
    {"trap", SIGTRAP},     {"abrt", SIGABRT},     {"bus", SIGBUS},   {"fpe", SIGFPE},
    {"usr1", SIGUSR1},     {"segv", SIGSEGV},     {"usr2", SIGUSR2}, {"pipe", SIGPIPE},
    {"alrm", SIGALRM},     {"term", SIGTERM},     {"xcpu", SIGXCPU}, {"xfsz", SIGXFSZ},
    {"sys", SIGSYS},       {"vtalrm", SIGVTALRM}, {"prof", SIGPROF},
#if defined(SIGSTKFLT)
    {"stkflt", SIGSTKFLT},
#endif
#if defined(SIGPOLL)
    {"poll", SIGPOLL},
#endif
#if defined(SIGPWR)
    {"pwr", SIGPWR},
#endif
};

std::vector<SignalCase> signalCases() {
  std::vector<SignalCase> cases;
  std::vector<NamedSignal> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  signals.push_back({"rtmin", SIGRTMIN});
  signals.push_back({"rtmax", SIGRTMAX});
#endif
  bool oldFile = false;
  for (const NamedSignal& signal : signals) {
    for (const auto& [stage, name] : {std::pair<Stage, const char*>{Stage::kUnnamed, "_unnamed"},
                                      {Stage::kLinked, "_linked"},
                                      {Stage::kNamed, "_named"}}) {
      cases.push_back({std::string(signal.name) + name, signal.number, stage, oldFile});
      oldFile = !oldFile;
    }
  }
  return cases;
}

// The signal and stage of the running case, for the hook.
int theSignal = 0;
Stage theStage = Stage::kNamed;
int theSignalledSave = 0;  // which save, counted from 1, is signalled; 0: any
int theSavesAtStage = 0;

void raiseAtStage(const char* tempName) {
  const bool named = theStage != Stage::kUnnamed;
  if ((tempName != nullptr) == named &&
      (++theSavesAtStage == theSignalledSave || theSignalledSave == 0)) {
    std::raise(theSignal);
  }
}

// In the death test's child: the signals at their default action, as in a
// shell's foreground job, whatever the test runner (or a sanitizer) set;
// and no core file, which would be left in the test's directory.
void defaultSignals() {
  for (const NamedSignal& signal : kEndingSignals) {
    (void)std::signal(signal.number, SIG_DFL);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    (void)std::signal(signalNumber, SIG_DFL);
  }
#endif
  const rlimit noCore{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &noCore);
#if defined(__linux__)
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// The bodies of the death tests, run in the child.
void saveUntilSignalled(const SignalCase& c) {
  defaultSignals();
  theSignal = c.signalNumber;
  theStage = c.stage;
  d88cut::theSaveSeams.namedOnly = c.stage == Stage::kNamed;
  d88cut::theSaveSeams.temporaryMade = raiseAtStage;
  (void)d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size());
  std::exit(0);
}

volatile std::sig_atomic_t theCaughtSignal = 0;
void catchSignal(int signalNumber) { theCaughtSignal = signalNumber; }

void saveWithSignalsLeftToTheProcess() {
  defaultSignals();
  (void)std::signal(SIGHUP, SIG_IGN);
  (void)std::signal(SIGINT, catchSignal);
  d88cut::theSaveSeams.namedOnly = true;
  d88cut::theSaveSeams.temporaryMade = [](const char*) {
    std::raise(SIGHUP);
    std::raise(SIGINT);
  };
  const bool saved =
      d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size()) == d88cut::SaveResult::kSaved;
  struct sigaction hup {};
  struct sigaction interrupt {};
  (void)::sigaction(SIGHUP, nullptr, &hup);
  (void)::sigaction(SIGINT, nullptr, &interrupt);
  const bool leftAsSet = hup.sa_handler == SIG_IGN && interrupt.sa_handler == catchSignal;
  std::exit(saved && theCaughtSignal == SIGINT && leftAsSet ? 0 : 1);
}

// Saves, then a signal when no temporary file exists: the handler that
// stays from the first save on ends the process as the default action
// would, and leaves what the saves made.
void signalledAfterTheSaves() {
  defaultSignals();
  (void)d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size());
  d88cut::theSaveSeams.namedOnly = true;
  (void)d88cut::saveFile("OUT2", kNewBytes.data(), kNewBytes.size());
  std::raise(SIGTERM);
  std::exit(0);
}

// The signal calls of saves in a fresh process, counted: the first save
// sets each cleaned signal's action once (the mask held around that), every
// save (the first too) changes the mask once around its stretch where a
// name changes hands (twice when the file is made under its name: its
// open and its rename), and nothing more.
void countSignalCallsOfSaves() {
  defaultSignals();
  const int64_t atStart = d88cut::signalCallsMade();
  (void)d88cut::saveFile("A", kNewBytes.data(), kNewBytes.size());
  const int64_t first = d88cut::signalCallsMade() - atStart;
  int64_t unnamed = d88cut::signalCallsMade();
  (void)d88cut::saveFile("B", kNewBytes.data(), kNewBytes.size());
  unnamed = d88cut::signalCallsMade() - unnamed;
  d88cut::theSaveSeams.namedOnly = true;
  int64_t named = d88cut::signalCallsMade();
  (void)d88cut::saveFile("C", kNewBytes.data(), kNewBytes.size());
  named = d88cut::signalCallsMade() - named;
  int64_t cleaned = static_cast<int64_t>(std::size(kEndingSignals));
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  cleaned += SIGRTMAX - SIGRTMIN + 1;
#endif
  // SIGPOLL (or SIGIO) and the like, cleaned where the host has them but
  // not named by kill here, take a few more.
  const bool firstAsCounted = first >= cleaned + 4 && first <= cleaned + 4 + 4;
  std::exit(firstAsCounted && unnamed == 2 && named == 4 ? 0 : 1);
}

void runUntilSignalledAtMus00(const std::string& image) {
  defaultSignals();
  theSignal = SIGTERM;
  theStage = Stage::kUnnamed;
  theSignalledSave = 2;  // DRIVER is the first
  d88cut::theSaveSeams.temporaryMade = raiseAtStage;
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  std::FILE* sink = std::fopen("/dev/null", "w");
  (void)d88cut::runD88cut(2, argv, sink, sink);
  std::exit(0);
}

// The file-size limit met while writing, with SIGXFSZ at its default: the
// system's own signal, not one raised by the test.
void saveOverTheSizeLimit(bool namedOnly) {
  defaultSignals();
  rlimit limited{};
  (void)::getrlimit(RLIMIT_FSIZE, &limited);
  limited.rlim_cur = 1000;
  (void)::setrlimit(RLIMIT_FSIZE, &limited);
  d88cut::theSaveSeams.namedOnly = namedOnly;
  (void)d88cut::saveFile("OUT", kNewBytes.data(), kNewBytes.size());
  std::exit(0);
}

// True when `signalNumber`, raised at its default action, ends a process
// by it here.
bool signalReachesItsDefault(int signalNumber) {
  const pid_t child = ::fork();
  if (child == 0) {
    (void)::signal(signalNumber, SIG_DFL);
    (void)::raise(signalNumber);
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == signalNumber;
}

class SaveFileSignalTest : public SaveFileTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must work in this test's directory
    SaveFileTest::SetUp();
  }
};

// The process ends by the signal, and leaves no temporary file. A signal
// while the file is written leaves no part of the new file: the old file,
// if any, stands as it was. One that comes once the unnamed file has its
// temporary name waits until the file is in place, and ends the process
// then.
TEST_P(SaveFileSignalTest, LeavesNoTemporaryAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  if (!signalReachesItsDefault(c.signalNumber)) {
    // An emulator that runs the tests may keep a host signal for itself
    // (qemu-user does so with the last real-time one), and drop it.
    GTEST_SKIP() << "this host does not deliver signal " << c.signalNumber;
  }
  if (c.oldFile) {
    d88test::writeFile("OUT", d88test::Bytes(10, 'o'));
  }
  EXPECT_EXIT(saveUntilSignalled(c), ::testing::KilledBySignal(c.signalNumber), "");
  if (c.stage == Stage::kLinked) {
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
    EXPECT_TRUE(d88test::readFile("OUT") == kNewBytes);
  } else if (c.oldFile) {
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
    EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
  } else {
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{}));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveFileSignalTest, ::testing::ValuesIn(signalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return param.param.what;
                         });

// A write past the file-size limit, where the system sends SIGXFSZ, ends
// the process by it with nothing left of the new file.
TEST_F(SaveFileTest, FileSizeLimitEndsTheProcessWithNothingLeft) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool namedOnly : {false, true}) {
    d88test::writeFile("OUT", d88test::Bytes(10, 'o'));
    EXPECT_EXIT(saveOverTheSizeLimit(namedOnly), ::testing::KilledBySignal(SIGXFSZ), "")
        << namedOnly;
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"})) << namedOnly;
    EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o')) << namedOnly;
  }
}

// A signal that the process ignores, or catches itself, is left to it: the
// save goes on, and afterwards each signal has the action it had before.
TEST_F(SaveFileTest, IgnoredOrCaughtSignalIsLeftToTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(saveWithSignalsLeftToTheProcess(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
  EXPECT_TRUE(d88test::readFile("OUT") == kNewBytes);
}

TEST_F(SaveFileTest, SignalAfterTheSavesEndsTheProcessAsItsDefault) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(signalledAfterTheSaves(), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT", "OUT2"}));
}

// The handlers are put in place once a process, not for each save: a
// save's own signal calls are the two around its stretch.
TEST_F(SaveFileTest, HandlersAreSetOnceAProcessAndTheMaskOnceASave) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(countSignalCallsOfSaves(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"A", "B", "C"}));
}

// A whole run stopped while MUS00 is being written: DRIVER, written before,
// stands complete; of MUS00 nothing is left.
TEST_F(SaveFileTest, RunStoppedInTheMiddleKeepsTheFilesAlreadyWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string image = (outside() / "program.d88").string();
  d88test::writeFile(image, d88test::program().build());
  EXPECT_EXIT(runUntilSignalledAtMus00(image), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"DRIVER"}));
  EXPECT_TRUE(d88test::readFile("DRIVER") == d88test::expectedFile("DRIVER", 1));
}

// --- saveNewFile: never over anything --------------------------------------

// The ways of making the file (unnamed while written, named, unnamed that
// cannot be linked and so named after all), and of giving it its name
// without replacing: a rename that does not replace, or, where the file
// system has none, a hard link.
struct NewFileWay {
  const char* name;
  bool namedOnly;
  bool noLinking;
  bool noExclusiveRename;
};

void PrintTo(const NewFileWay& way, std::ostream* os) { *os << way.name; }

// What a content writer writes, and what it does in the middle of it.
struct NewContent {
  std::function<void()> meanwhile;
  bool fails = false;
  int calls = 0;
};

bool writeNewContent(std::FILE* stream, void* context) {
  NewContent& content = *static_cast<NewContent*>(context);
  ++content.calls;
  const size_t half = kNewBytes.size() / 2;
  bool written = std::fwrite(kNewBytes.data(), 1, half, stream) == half;
  if (content.meanwhile) {
    content.meanwhile();
  }
  written = written && std::fwrite(kNewBytes.data() + half, 1, kNewBytes.size() - half, stream) ==
                           kNewBytes.size() - half;
  return written && !content.fails;
}

class SaveNewFileTest : public SaveFileTest, public ::testing::WithParamInterface<NewFileWay> {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    d88cut::theSaveSeams.namedOnly = GetParam().namedOnly;
    d88cut::theSaveSeams.noLinking = GetParam().noLinking;
    d88cut::theSaveSeams.noExclusiveRename = GetParam().noExclusiveRename;
  }
};

TEST_P(SaveNewFileTest, WritesANewFile) {
  NewContent content;
  const mode_t saved = ::umask(022);
  const d88cut::SaveResult result = d88cut::saveNewFile("OUT", writeNewContent, &content);
  ::umask(saved);
  EXPECT_EQ(result, d88cut::SaveResult::kSaved);
  EXPECT_TRUE(d88test::readFile("OUT") == kNewBytes);
  EXPECT_EQ(modeOf("OUT"), 0644u);
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
}

// Whatever has the name stays as it was, and nothing is written through
// it: a file, a directory, a link to a file elsewhere, a link to nowhere.
TEST_P(SaveNewFileTest, LeavesWhatHasTheName) {
  const fs::path victim = outside() / "victim";
  const std::vector<std::function<void()>> takers = {
      [] { d88test::writeFile("OUT", d88test::Bytes(10, 'o')); },
      [] { fs::create_directory("OUT"); },
      [&] {
        d88test::writeFile(victim.string(), d88test::Bytes(5, 'v'));
        fs::create_symlink(victim, "OUT");
      },
      [&] { fs::create_symlink(victim, "OUT"); },
  };
  for (size_t i = 0; i < takers.size(); ++i) {
    takers[i]();
    const bool victimBefore = fs::exists(victim);
    NewContent content;
    EXPECT_EQ(d88cut::saveNewFile("OUT", writeNewContent, &content), d88cut::SaveResult::kExists)
        << "taker " << i;
    EXPECT_EQ(content.calls, 0) << "taker " << i;  // refused before a byte is written
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"})) << "taker " << i;
    EXPECT_EQ(fs::exists(victim), victimBefore) << "taker " << i;
    if (fs::is_regular_file(fs::symlink_status("OUT"))) {
      EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
    }
    fs::remove_all("OUT");
    fs::remove(victim);
  }
}

// A name taken while the content is written is not taken over by the last
// step either: no check before it and rename after.
TEST_P(SaveNewFileTest, LeavesANameTakenMeanwhile) {
  for (const bool dangling : {false, true}) {
    NewContent content;
    content.meanwhile = [dangling] {
      if (fs::symlink_status("OUT").type() != fs::file_type::not_found) {
        return;  // taken in the first of two writes
      }
      if (dangling) {
        fs::create_symlink("nowhere", "OUT");
      } else {
        d88test::writeFile("OUT", d88test::Bytes(10, 'o'));
      }
    };
    EXPECT_EQ(d88cut::saveNewFile("OUT", writeNewContent, &content), d88cut::SaveResult::kExists);
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"OUT"}));
    if (dangling) {
      EXPECT_EQ(fs::read_symlink("OUT"), "nowhere");
      EXPECT_FALSE(fs::exists(dir() / "nowhere"));
    } else {
      EXPECT_EQ(d88test::readFile("OUT"), d88test::Bytes(10, 'o'));
    }
    fs::remove("OUT");
  }
}

// Content that cannot be written whole leaves nothing.
TEST_P(SaveNewFileTest, FailedContentLeavesNothing) {
  NewContent content;
  content.fails = true;
  EXPECT_EQ(d88cut::saveNewFile("OUT", writeNewContent, &content), d88cut::SaveResult::kNotWritten);
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveNewFileTest,
                         ::testing::Values(NewFileWay{"unnamed", false, false, false},
                                           NewFileWay{"unnamed_linked", false, false, true},
                                           NewFileWay{"named_renamed", true, false, false},
                                           NewFileWay{"named_linked", true, false, true},
                                           NewFileWay{"unnamed_then_named_linked", false, true,
                                                      true}),
                         [](const ::testing::TestParamInfo<NewFileWay>& param) {
                           return std::string(param.param.name);
                         });

// --- d88join: an input that fails while it is copied -------------------------

// Set once the new file exists, so that only the copy's reads fail, not
// those that opened the inputs.
bool theCopyFails = false;
std::string theShrunkInput;

int failWhileCopying(void*, int64_t, size_t) { return theCopyFails ? EIO : 0; }

// A disk larger than the blocks the image stream keeps, so that the copy
// reads the file again.
d88test::Bytes largeDisk() {
  d88test::DiskBuilder disk;
  for (int track = 0; track < 160; ++track) {
    disk.sector(track, static_cast<uint8_t>(track / 2), static_cast<uint8_t>(track % 2), 1, 5, 4096,
                static_cast<uint8_t>(track));
  }
  return disk.build();
}

struct CopyFailure {
  const char* name;
  void (*whenMade)(const char*);
  const char* reason;
};

void PrintTo(const CopyFailure& c, std::ostream* os) { *os << c.name; }

class D88joinCopyTest : public SaveFileTest, public ::testing::WithParamInterface<CopyFailure> {
 protected:
  void TearDown() override {
    d88::setReadHook(nullptr, nullptr);
    theCopyFails = false;
    SaveFileTest::TearDown();
  }
};

// A read error, or an input that has become shorter, fails the run with the
// input's name, and leaves no part of OUT.
TEST_P(D88joinCopyTest, LeavesNoPartOfTheImage) {
  const std::string input = (outside() / "in.d88").string();
  d88test::writeFile(input, largeDisk());
  theShrunkInput = input;
  d88::setReadHook(failWhileCopying, nullptr);
  d88cut::theSaveSeams.temporaryMade = GetParam().whenMade;
  std::FILE* out = caughtStream();
  std::FILE* err = caughtStream();
  const char* const argv[] = {"d88join", "OUT", input.c_str(), nullptr};
  const int status = d88cut::runD88join(3, argv, out, err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(drain(out), "");
  EXPECT_EQ(drain(err), "d88join: " + input + ": read error: " + GetParam().reason + "\n");
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{}));
}

// An input cut shorter at any read while d88join reads it, indexing it or
// copying it: the run fails with a read error on the input, and nothing
// is made.
TEST_F(SaveFileTest, D88joinInputCutShorterAtAnyReadMakesNothing) {
  const std::string input = (outside() / "in.d88").string();
  const d88test::Bytes disk = largeDisk();
  const char* const argv[] = {"d88join", "OUT", input.c_str(), nullptr};
  d88test::writeFile(input, disk);
  int64_t reads = 0;
  {
    const d88test::FailingReads counting(0);
    std::FILE* out = caughtStream();
    std::FILE* err = caughtStream();
    ASSERT_EQ(d88cut::runD88join(3, argv, out, err), 0);
    (void)drain(out);
    (void)drain(err);
    reads = counting.calls();
    fs::remove("OUT");
  }
  int cuts = 0;
  for (int64_t shrinkAt = 2; shrinkAt <= reads; ++shrinkAt) {
    d88test::writeFile(input, disk);
    const d88test::ShrinkingReads shrinking(input.c_str(), shrinkAt, 100);
    std::FILE* out = caughtStream();
    std::FILE* err = caughtStream();
    const int status = d88cut::runD88join(3, argv, out, err);
    const std::string said = drain(err);
    (void)drain(out);
    if (!shrinking.cut()) {
      fs::remove("OUT");
      continue;
    }
    ++cuts;
    EXPECT_EQ(status, 1) << shrinkAt;
    EXPECT_EQ(said.rfind("d88join: " + input + ": read error: ", 0), 0u) << shrinkAt << said;
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{})) << shrinkAt;
  }
  EXPECT_GE(cuts, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D88joinCopyTest,
    ::testing::Values(
        CopyFailure{"read_error", [](const char*) { theCopyFails = true; }, "Input/output error"},
        CopyFailure{"input_shorter", [](const char*) { fs::resize_file(theShrunkInput, 1000); },
                    "the file ended before its disk"}),
    [](const ::testing::TestParamInfo<CopyFailure>& param) {
      return std::string(param.param.name);
    });
#endif

}  // namespace
