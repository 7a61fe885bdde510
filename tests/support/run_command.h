// Runs a built program as a user would: in a directory of the test's
// choosing, with its standard streams caught as bytes.
#ifndef D88_TESTS_RUN_COMMAND_H
#define D88_TESTS_RUN_COMMAND_H

#include <string>
#include <vector>

namespace d88test {

struct CommandResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct CommandOptions {
  // Send standard output to this path instead of catching it (/dev/full,
  // say); `out` then stays empty.
  std::string stdoutPath;
  // Send standard error to standard output, so that `out` shows the order
  // of the lines of both streams.
  bool mergeStreams = false;
  // Largest file the program may write, in bytes (0: no limit); a larger
  // write fails as on a full disk.
  long fileSizeLimit = 0;
  // A program of the system (gzip, say), run as it is: the wrapper is for
  // the programs under test, which may be a cross build's.
  bool systemTool = false;
};

// Runs `argv` (argv[0] is the program path and the zeroth word) with
// working directory `dir`. A command prefix in the environment variable
// D88CUT_TEST_WRAPPER (valgrind and its options, say), split at blanks,
// is put in front.
CommandResult runCommand(const std::string& dir, const std::vector<std::string>& argv,
                         const CommandOptions& options = {});

// The program named in the environment variable `variable` (a cross
// build's, run through D88CUT_TEST_WRAPPER), else `built`, this build's.
std::string binaryUnderTest(const char* variable, const char* built);

}  // namespace d88test

#endif  // D88_TESTS_RUN_COMMAND_H
