// A command's refusal, as a case of a table: run in a ScratchRun, it
// prints its reason alone, exits with its status and makes nothing.
#ifndef D88_TESTS_REFUSAL_H
#define D88_TESTS_REFUSAL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/dir_files.h"
#include "support/scratch_run.h"

namespace d88test {

struct RefusalCase {
  const char* name;
  // Lays out what the case needs and gives the command's arguments.
  std::function<std::vector<std::string>(ScratchRun&)> arrange;
  int status;
  std::string err;
};

inline void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Nothing is made or changed in the working directory, and nothing in the
// inputs' directory either (their files compared as entriesIn shows them).
inline void expectRefusal(const RefusalCase& c, ScratchRun& run,
                          uintmax_t bytesShownUpTo = std::numeric_limits<uintmax_t>::max()) {
  const std::vector<std::string> arguments = c.arrange(run);
  const auto work = entriesIn(run.work(), bytesShownUpTo);
  const auto in = entriesIn(run.in(), bytesShownUpTo);
  const CommandResult result = run.command(arguments);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(entriesIn(run.work(), bytesShownUpTo), work);
  EXPECT_EQ(entriesIn(run.in(), bytesShownUpTo), in);
}

}  // namespace d88test

#endif  // D88_TESTS_REFUSAL_H
