// The command line's pieces that do not need a command: when a run keeps
// its window open, and Shift_JIS lines written to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cmdline/console_output.h"
#include "cmdline/own_window.h"
#include "cmdline/shown_text.h"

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

// Every default-ignorable code point shows no mark of its own, so each is
// hidden: the first and last of each range, and the characters just beside
// them, which show, are not.
TEST(HiddenControl, EveryDefaultIgnorableCodePoint) {
  const struct {
    uint32_t first;
    uint32_t last;
  } ignorable[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},
      {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},
      {0x2060, 0x206F},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF},
  };
  for (const auto& range : ignorable) {
    EXPECT_TRUE(d88cmdline::isHiddenControl(range.first)) << std::hex << range.first;
    EXPECT_TRUE(d88cmdline::isHiddenControl(range.last)) << std::hex << range.last;
  }
  // Letters, marks and signs beside them.
  for (const uint32_t shown :
       {0x00ACu, 0x034Eu, 0x0350u, 0x115Eu, 0x1161u, 0x17B3u, 0x17B6u, 0x180Au, 0x1810u, 0x3163u,
        0x3165u, 0xFE10u, 0xFF9Fu, 0xFFA1u, 0xFFFCu, 0x1BC9Fu, 0x1D172u, 0x1D17Bu}) {
    EXPECT_FALSE(d88cmdline::isHiddenControl(shown)) << std::hex << shown;
  }
  // As a path: U+3164, which shows as a blank of no width, and a variation
  // selector.
  EXPECT_EQ(d88cmdline::shownPath("a\xE3\x85\xA4"
                                  "b\xEF\xB8\x8F.d88"),
            "a\\xE3\\x85\\xA4b\\xEF\\xB8\\x8F.d88");
  EXPECT_FALSE(d88cmdline::showsAsIs("\xE3\x85\xA4"));
}

}  // namespace
