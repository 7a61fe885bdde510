// The system's own programs (gzip, unzip, zip) run by a test to make or
// unpack its inputs: a run that fails fails the test (a fatal failure, so
// that ASSERT_NO_FATAL_FAILURE can stop the test there).
#ifndef D88_TESTS_SYSTEM_TOOLS_H
#define D88_TESTS_SYSTEM_TOOLS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"

namespace d88test {

// `argv` run in `dir`, its standard output written to `stdoutPath` where
// one is given.
inline void runTool(const std::string& dir, const std::vector<std::string>& argv,
                    const std::string& stdoutPath = "") {
  CommandOptions options;
  options.systemTool = true;
  options.stdoutPath = stdoutPath;
  const CommandResult result = runCommand(dir, argv, options);
  ASSERT_EQ(result.status, 0) << argv.front() << ": " << result.err;
}

// The gzip file `gz` decompressed into `out`; returns `out`.
inline std::string gunzipped(const std::string& gz, const std::string& out) {
  runTool(".", {"gzip", "-dc", gz}, out);
  return out;
}

}  // namespace d88test

#endif  // D88_TESTS_SYSTEM_TOOLS_H
