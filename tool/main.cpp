#include <cstdio>

#include "d88cut.h"

#if defined(_WIN32)
#include "cmdline/own_window.h"
#include "cmdline/wide_arguments.h"

namespace {

char theImageArgument[d88cmdline::kMaxUtf8Argument];

// The image is taken from the wide command line; the program name stays
// the narrow one, for the usage line.
int runOnWideArguments(int argc, char** argv) {
  if (argc == 2 &&
      d88cmdline::wideArgumentAsUtf8(argc, 1, theImageArgument, sizeof theImageArgument)) {
    const char* const arguments[] = {argv[0], theImageArgument, nullptr};
    return d88cut::runD88cut(argc, arguments, stdout, stderr);
  }
  return d88cut::runD88cut(argc, argv, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = runOnWideArguments(argc, argv);
  d88cmdline::holdOwnWindow("d88cut", true);
  return status;
}

#else

int main(int argc, char** argv) { return d88cut::runD88cut(argc, argv, stdout, stderr); }

#endif
