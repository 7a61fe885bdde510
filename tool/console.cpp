/*
 * Formats printf-style lines, sends them to one of two streams, and remembers whether the run has
 * failed and why standard output first did.
 */
#include "console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace d88cut {

void Console::print(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // A value left by an earlier call would otherwise pass for the reason of this failure.
  errno = 0;
  if (!write(out_, format, arguments)) {
    // Later failures leave the first reason in place, even where that is 0.
    if (!printFailed_) {
      printError_ = errno;
    }
    printFailed_ = true;
    failed_ = true;
  }
  va_end(arguments);
}

void Console::tellFailedPrint(const char* program) {
  if (!printFailed_) {
    return;
  }
  if (printError_ != 0) {
    error("%s: cannot write standard output: %s\n", program, std::strerror(printError_));
  } else {
    error("%s: cannot write standard output\n", program);
  }
}

void Console::error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write(err_, format, arguments);
  va_end(arguments);
  failed_ = true;
}

void Console::warn(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write(err_, format, arguments);
  va_end(arguments);
}

bool Console::write(std::FILE* stream, const char* format, std::va_list arguments) {
  if (writer_ == nullptr) {
    const bool written = std::vfprintf(stream, format, arguments) >= 0;
    return std::fflush(stream) == 0 && written;
  }
  // Formatted whole first, in a second pass where the first one's room is
  // short (a line with long paths).
  char room[1024];
  // The first pass uses up `arguments`, so the second needs a copy taken beforehand.
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(room, sizeof room, format, arguments);
  bool written = false;
  // `length` leaves out the closing null: 1023 bytes still fit in `room`, 1024 take the second
  // pass with 1025 allocated.
  if (length >= 0 && static_cast<size_t>(length) < sizeof room) {
    written = writer_(stream, room, static_cast<size_t>(length));
  } else if (length >= 0) {
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    // Without memory `written` stays false, so print counts the line as a failed write.
    if (text != nullptr) {
      (void)std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
      written = writer_(stream, text, static_cast<size_t>(length));
      std::free(text);
    }
  }
  va_end(again);
  return written;
}

}  // namespace d88cut
