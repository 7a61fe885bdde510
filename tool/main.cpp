#include <cstdio>

#include "d88cut.h"

#if defined(_WIN32)
#include "cmdline/wide_arguments.h"

namespace {

char theImageArgument[d88cmdline::kMaxUtf8Argument];

}  // namespace

// The image is taken from the wide command line; the program name stays
// the narrow one, for the usage line.
int main(int argc, char** argv) {
  if (argc == 2 &&
      d88cmdline::wideArgumentAsUtf8(argc, 1, theImageArgument, sizeof theImageArgument)) {
    const char* const arguments[] = {argv[0], theImageArgument, nullptr};
    return d88cut::runD88cut(argc, arguments, stdout, stderr);
  }
  return d88cut::runD88cut(argc, argv, stdout, stderr);
}

#else

int main(int argc, char** argv) { return d88cut::runD88cut(argc, argv, stdout, stderr); }

#endif
