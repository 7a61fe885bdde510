// The way out of d88info's report and d88join's lines: UTF-8 bytes to a
// file or a pipe, and on Windows wide characters to a console, which would
// show UTF-8 bytes in its own code page, garbling every character outside
// ASCII.
#ifndef D88CMDLINE_CONSOLE_OUTPUT_H
#define D88CMDLINE_CONSOLE_OUTPUT_H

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

}  // namespace d88cmdline

#endif  // D88CMDLINE_CONSOLE_OUTPUT_H
