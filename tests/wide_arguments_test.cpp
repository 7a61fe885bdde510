// The wide command line as the Windows builds of both commands take their
// paths from it. A process's command line cannot be changed once it runs, so
// each case starts this program again with a command line built for it: the
// child calls wideArgumentAsUtf8 and prints what it gave, and the parent
// compares that.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/wide_arguments.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr char kChildMode[] = "--wide-argument-child";

// The child: argv[1] is kChildMode, then the change to argc, the index
// asked for and the capacity given, then the words under test. Prints
// "ok" and the UTF-8 bytes in hex, or "fail".
int runChild(int argc, char** argv) {
  if (argc < 5) {
    std::printf("bad child command line\n");
    return 2;
  }
  const int argcGiven = argc + std::atoi(argv[2]);
  const int index = std::atoi(argv[3]);
  const size_t capacity = static_cast<size_t>(std::atoi(argv[4]));
  // Room past the capacity, filled, so that a write beyond it shows.
  std::vector<char> out(capacity + 16, 'Z');
  if (!d88cmdline::wideArgumentAsUtf8(argcGiven, index, out.data(), capacity)) {
    std::printf("fail\n");
    return 0;
  }
  std::string text = "ok";
  for (size_t i = 0; i < out.size() && out[i] != '\0'; ++i) {
    char pair[4];
    (void)std::snprintf(pair, sizeof pair, " %02X",
                        static_cast<unsigned>(static_cast<unsigned char>(out[i])));
    text += pair;
  }
  std::printf("%s\n", text.c_str());
  return 0;
}

std::wstring thisProgram() {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

// Runs this program with `commandLine` (its first word need not name the
// program) and returns what it printed.
std::string runWithCommandLine(const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return {};
  }
  (void)SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  const std::wstring program = thisProgram();
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  std::string out;
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    CloseHandle(readEnd);
    return out;
  }
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    out.append(chunk, got);
  }
  CloseHandle(readEnd);
  (void)WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // The console's text mode may end the line in CR LF.
  std::string text;
  for (char ch : out) {
    if (ch != '\r') {
      text += ch;
    }
  }
  return text;
}

struct Case {
  const char* what;
  int argcChange;  // added to the child's argc before the call
  int index;       // 5 is the first word after the child's own
  int capacity;
  std::wstring words;    // the command line after the child's own words
  std::string expected;  // what the child prints
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class WideArgumentTest : public ::testing::TestWithParam<Case> {};

TEST_P(WideArgumentTest, GivesTheWordAsUtf8OrFails) {
  const Case& c = GetParam();
  const std::wstring line = L"child " +
                            std::wstring(kChildMode, kChildMode + sizeof kChildMode - 1) + L" " +
                            std::to_wstring(c.argcChange) + L" " + std::to_wstring(c.index) + L" " +
                            std::to_wstring(c.capacity) + L" " + c.words;
  EXPECT_EQ(runWithCommandLine(line), c.expected + "\n");
}

const Case kCases[] = {
    {"plain word", 0, 5, 100, L"abc", "ok 61 62 63"},
    // The zeroth word as the command line gives it, not the program's path.
    {"the zeroth word", 0, 0, 100, L"abc", "ok 63 68 69 6C 64"},
    {"a later word", 0, 6, 100, L"abc de", "ok 64 65"},
    // 2n backslashes and a quote: n backslashes, the quote opens or closes;
    // 2n + 1 and a quote: n backslashes and a quote in the word; backslashes
    // before anything else stay as they are.
    {"quotes and backslashes", 0, 5, 100, LR"("a b\\\"c" x)", "ok 61 20 62 5C 22 63"},
    {"backslashes not before a quote", 0, 5, 100, LR"(d\\e\)", "ok 64 5C 5C 65 5C"},
    {"an empty quoted word", 0, 6, 100, LR"(x "" y)", "ok"},
    // U+30C7 U+30A3, U+043E: outside any ANSI code page that has the other.
    {"a name outside the ANSI code page", 0, 5, 100, L"\u30C7\u30A3\u043E.d88",
     "ok E3 83 87 E3 82 A3 D0 BE 2E 64 38 38"},
    {"a character beyond the BMP", 0, 5, 100, L"\U0001F4BE", "ok F0 9F 92 BE"},
    {"a lone high surrogate", 0, 5, 100, std::wstring(L"a") + wchar_t(0xD800) + L"b", "fail"},
    {"a lone low surrogate", 0, 5, 100, std::wstring(1, wchar_t(0xDC00)), "fail"},
    // The wide command line splits into more, or fewer, words than the
    // narrow vector holds: it is not the one the vector was made from.
    {"more words than argc", -1, 5, 100, L"abc def", "fail"},
    {"fewer words than argc", 1, 5, 100, L"abc", "fail"},
    {"index at argc", 0, 6, 100, L"abc", "fail"},
    {"index below 0", 0, -1, 100, L"abc", "fail"},
    // The terminating zero must fit too.
    {"capacity one short", 0, 5, 3, L"abc", "fail"},
    {"capacity just enough", 0, 5, 4, L"abc", "ok 61 62 63"},
    {"capacity short of a multibyte character", 0, 5, 3, L"\u30C7", "fail"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, WideArgumentTest, ::testing::ValuesIn(kCases));

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == kChildMode) {
    return runChild(argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
