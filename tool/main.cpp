#include <cstdio>

#include "d88cut.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace {

// Room for the longest path a wide-character call takes (32,767 UTF-16
// units), at up to three UTF-8 bytes each.
char theImageArgument[3 * 32768];

// Argument `index` of the wide command line as UTF-8, the form the reader
// opens on Windows; null when the wide command line does not split into
// `argc` words or the argument does not convert.
const char* wideArgumentAsUtf8(int argc, int index) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (wide == nullptr) {
    return nullptr;
  }
  const char* argument = nullptr;
  if (wideCount == argc &&
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[index], -1, theImageArgument,
                          static_cast<int>(sizeof theImageArgument), nullptr, nullptr) != 0) {
    argument = theImageArgument;
  }
  (void)LocalFree(wide);
  return argument;
}

}  // namespace

// The narrow argument vector holds the image name in the ANSI code page,
// which cannot spell most names: the image is taken from the wide command
// line instead. The program name stays the narrow one, for the usage line.
int main(int argc, char** argv) {
  if (argc == 2) {
    const char* image = wideArgumentAsUtf8(argc, 1);
    if (image != nullptr) {
      const char* const arguments[] = {argv[0], image, nullptr};
      return d88cut::runD88cut(argc, arguments, stdout, stderr);
    }
  }
  return d88cut::runD88cut(argc, argv, stdout, stderr);
}

#else

int main(int argc, char** argv) { return d88cut::runD88cut(argc, argv, stdout, stderr); }

#endif
