#include "console.h"

namespace d88cut {

void Console::print(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  if (!write(out_, format, arguments)) {
    failed_ = true;
  }
  va_end(arguments);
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
  const bool written = std::vfprintf(stream, format, arguments) >= 0;
  return std::fflush(stream) == 0 && written;
}

}  // namespace d88cut
