// The command line's pieces that do not need a command: when a run keeps
// its window open, and Shift_JIS lines written to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cmdline/console_output.h"
#include "cmdline/own_window.h"

namespace {

// Only a run alone on its console, with both standard output and input on
// it, was started from Explorer; a run from a shell shares the shell's
// console, and a redirected one shows nothing to wait over.
TEST(OwnWindow, HoldsOnlyARunAloneOnItsConsole) {
  const struct {
    unsigned long processes;
    bool output;
    bool input;
    bool holds;
  } cases[] = {
      {1, true, true, true},    // dropped on, or double-clicked
      {2, true, true, false},   // from cmd or PowerShell
      {3, true, true, false},   // from a shell started by another
      {0, true, true, false},   // the system could not tell
      {1, false, true, false},  // output redirected
      {1, true, false, false},  // input redirected: no key would come
      {1, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d88cmdline::holdsWindow(c.processes, c.output, c.input), c.holds)
        << c.processes << " " << c.output << " " << c.input;
  }
}

// To a file the bytes go as they are, whatever they spell.
TEST(ShiftJisText, GoesToAFileAsItsBytes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string text = "1 \x96\x87\x82\xDF\x82\xC5 \x83\x76\x83\x8D.\n\x81";
  ASSERT_TRUE(d88cmdline::writeShiftJisText(file, text.data(), text.size()));
  std::rewind(file);
  char back[64] = {};
  const size_t read = std::fread(back, 1, sizeof back, file);
  std::fclose(file);
  EXPECT_EQ(std::string(back, read), text);
}

}  // namespace
