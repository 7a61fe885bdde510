/*
 * Splits the process's wide command line anew on each call and converts one word of it, keeping no
 * state between calls.
 */
#include "cmdline/wide_arguments.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace d88cmdline {

bool wideArgumentAsUtf8(int argc, int index, char* out, size_t capacity) {
  int wideCount = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (wide == nullptr) {
    return false;
  }
  // The count check comes first, so wide[index] stays inside the split words. Length -1 converts
  // the closing NUL too.
  const bool converted = wideCount == argc && index >= 0 && index < argc &&
                         WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[index], -1, out,
                                             static_cast<int>(capacity), nullptr, nullptr) != 0;
  (void)LocalFree(wide);
  return converted;
}

}  // namespace d88cmdline

#endif
