// The start that d88join and d88put share: their lines to a Windows
// console as wide characters, and what their command line asks for
// before any work.
#ifndef D88CUT_COMMAND_OPTIONS_H
#define D88CUT_COMMAND_OPTIONS_H

#include <cstddef>

#include "cmdline/options.h"
#include "console.h"

namespace d88cut {

// Makes `console` write its lines, UTF-8 naming paths, to a Windows
// console as wide characters.
void writeUtf8Lines(Console& console);

// An unknown option or fewer than `leastPaths` paths give the usage on
// standard error and status 2; --help or --version print `usage` or
// `versionLine` and give 0 (1 when standard output cannot be written,
// said on standard error). -1: none of these, the command goes on.
int answerOptions(const d88cmdline::Options& arguments, const char* command, const char* usage,
                  const char* versionLine, size_t leastPaths, Console& console);

}  // namespace d88cut

#endif  // D88CUT_COMMAND_OPTIONS_H
