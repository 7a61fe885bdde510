/*
 * Runs a command on the standard streams, on Windows with an argument vector rebuilt word by word
 * through one reused buffer.
 */
#include "cmdline/wide_main.h"

#if defined(_WIN32)
#include <string>
#include <vector>

#include "cmdline/wide_arguments.h"
#endif

namespace d88cmdline {

#if defined(_WIN32)

int runWithArguments(int argc, char** argv, CommandFunction command) {
  std::vector<char> buffer(kMaxUtf8Argument);
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const bool wide = wideArgumentAsUtf8(argc, i, buffer.data(), buffer.size());
    words.emplace_back(wide ? buffer.data() : argv[i]);
  }
  std::vector<const char*> arguments = {argv[0]};
  // Pointers are taken only once words is complete: growth moves its strings, and a short string's
  // characters can move with it.
  for (const std::string& word : words) {
    arguments.push_back(word.c_str());
  }
  arguments.push_back(nullptr);
  return command(argc, arguments.data(), stdout, stderr);
}

#else

int runWithArguments(int argc, char** argv, CommandFunction command) {
  return command(argc, argv, stdout, stderr);
}

#endif

}  // namespace d88cmdline
