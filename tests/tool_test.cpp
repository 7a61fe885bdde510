// The entry function called in-process, for what a shell cannot easily
// hand to a program: an argument vector without a zeroth word, and
// repeated runs in one process.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "d88cut.h"
#include "support/image_builder.h"
#include "support/sample_set.h"
#include "support/temp_dir.h"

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

}  // namespace
