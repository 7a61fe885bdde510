// The way out of the commands' lines: their bytes to a file or a pipe, and
// on Windows wide characters to a console, which would show the bytes in
// its own code page, garbling every character outside ASCII.
#ifndef D88CMDLINE_CONSOLE_OUTPUT_H
#define D88CMDLINE_CONSOLE_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace d88cmdline {

// `text`, UTF-8, as a console's wide-character write takes it: UTF-16, with
// carriage return + line feed for each line feed, as a text-mode stream
// writes them; a byte that is not part of a UTF-8 character becomes U+FFFD.
std::u16string consoleUnits(const std::string& text);

// Writes `text` whole to `stream` and flushes it: through WriteConsoleW
// when the stream is a Windows console, else as bytes. False on a failed
// write, with errno set.
bool writeText(std::FILE* stream, const std::string& text);

// The same for `length` bytes of Shift_JIS text, as d88cut's lines are:
// bytes to a file or a pipe, as they are, and on a Windows console the
// characters they spell.
bool writeShiftJisText(std::FILE* stream, const char* text, size_t length);

}  // namespace d88cmdline

#endif  // D88CMDLINE_CONSOLE_OUTPUT_H
