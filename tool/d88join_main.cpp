#include <cstdio>

#include "d88join.h"

#if defined(_WIN32)
#include <string>
#include <vector>

#include "cmdline/wide_arguments.h"

// Every argument from the wide command line, as UTF-8, so that names
// outside the ANSI code page open; the program name stays the narrow one.
int main(int argc, char** argv) {
  std::vector<char> buffer(d88cmdline::kMaxUtf8Argument);
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const bool wide = d88cmdline::wideArgumentAsUtf8(argc, i, buffer.data(), buffer.size());
    words.emplace_back(wide ? buffer.data() : argv[i]);
  }
  std::vector<const char*> arguments = {argv[0]};
  for (const std::string& word : words) {
    arguments.push_back(word.c_str());
  }
  arguments.push_back(nullptr);
  return d88cut::runD88join(argc, arguments.data(), stdout, stderr);
}

#else

int main(int argc, char** argv) { return d88cut::runD88join(argc, argv, stdout, stderr); }

#endif
