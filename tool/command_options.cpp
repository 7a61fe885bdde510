/*
 * Settles a command line before work starts: a wrong option is refused first, then help or version
 * answered, then too few paths refused.
 */
#include "command_options.h"

#include <string>

#include "cmdline/console_output.h"
#include "cmdline/shown_text.h"

namespace d88cut {

void writeUtf8Lines(Console& console) {
  console.writeLinesWith([](std::FILE* stream, const char* text, size_t length) {
    return d88cmdline::writeText(stream, std::string(text, length));
  });
}

int answerOptions(const d88cmdline::Options& arguments, const char* command, const char* usage,
                  const char* versionLine, size_t leastPaths, Console& console) {
  if (!arguments.wrong.empty()) {
    console.error("%s: unknown option %s\n%s", command,
                  d88cmdline::shownPath(arguments.wrong).c_str(), usage);
    return 2;
  }
  // Tested before the path count, so that --help with no paths still succeeds.
  if (arguments.help || arguments.version) {
    console.print("%s", arguments.help ? usage : versionLine);
    console.tellFailedPrint(command);
    return console.failed() ? 1 : 0;
  }
  if (arguments.paths.size() < leastPaths) {
    console.error("%s", usage);
    return 2;
  }
  // Distinct from the statuses 0, 1 and 2, so a caller can test for >= 0.
  return -1;
}

}  // namespace d88cut
