/*
 * Sorts a command line's words in a single pass, recording an unknown option for the caller
 * instead of stopping at it.
 */
#include "cmdline/options.h"

#include <cstring>

namespace d88cmdline {

Options parseOptions(int argc, const char* const* argv, const char* extra, const char* second,
                     const char* third) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    // An empty word is a path too: its first character is the NUL, not a dash.
    if (optionsEnded || word[0] != '-' || word[1] == '\0') {
      options.paths.emplace_back(word);
    } else if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
    } else if (extra != nullptr && std::strcmp(word, extra) == 0) {
      // Tested before the built-in names, so a command passing "-h" here takes it over from help.
      options.extra = true;
    } else if (second != nullptr && std::strcmp(word, second) == 0) {
      options.second = true;
    } else if (third != nullptr && std::strcmp(word, third) == 0) {
      options.third = true;
    } else if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(word, "--version") == 0) {
      options.version = true;
    } else if (options.wrong.empty()) {
      // Only the first is kept: "-x --help -y" leaves "-x" here, with help still set.
      options.wrong = word;
    }
  }
  return options;
}

}  // namespace d88cmdline
