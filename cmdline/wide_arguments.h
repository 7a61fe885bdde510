// Paths from the command line on Windows. The narrow argument vector holds
// them in the ANSI code page, which cannot spell most names; the wide
// command line holds them whole, and D88Reader opens paths given as UTF-8
// there.
#ifndef CMDLINE_WIDE_ARGUMENTS_H
#define CMDLINE_WIDE_ARGUMENTS_H

#include <cstddef>

namespace d88cmdline {

#if defined(_WIN32)
// Room for the longest path a wide-character call takes (32,767 UTF-16
// units), at up to three UTF-8 bytes each.
inline constexpr size_t kMaxUtf8Argument = 3 * 32768;

// Argument `index` of the process's wide command line as UTF-8, into `out`
// of `capacity` bytes. False when the wide command line does not split into
// `argc` words (so that it does not match the narrow vector), or the
// argument does not convert or fit.
bool wideArgumentAsUtf8(int argc, int index, char* out, size_t capacity);
#endif

}  // namespace d88cmdline

#endif  // CMDLINE_WIDE_ARGUMENTS_H
