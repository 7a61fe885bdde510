// The entry function called in-process, for what a shell cannot easily
// hand to a program: an argument vector without a zeroth word, and
// repeated runs in one process, and the bytes a run reads; and cutFile
// with skips that the extraction table does not use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "cut_file.h"
#include "d88/d88_reader.h"
#include "d88cut.h"
#include "set/messages.h"
#include "set/work_buffer.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/read_counter.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// A run with its console streams caught in temporary files.
struct CaughtRun {
  int status = -1;
  std::string out;
  std::string err;
};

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
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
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
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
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

FaultedRun runWithFailingRead(const std::string& image, int64_t failAt) {
  d88test::TempDir dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const char* const argv[] = {"d88cut", image.c_str(), nullptr};
  FaultedRun faulted;
  {
    const d88test::FailingReads reads(failAt);
    faulted.run = runCaught(2, argv);
    faulted.reads = reads.calls();
  }
  std::filesystem::current_path(previous);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    faulted.files[entry.path().filename().string()] = d88test::readFile(entry.path().string());
  }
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

}  // namespace
