#include "read_counter.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace d88test {

ReadCounter::ReadCounter() : start_(read()) {}

uint64_t ReadCounter::bytesRead() const {
  const std::optional<Reading> now = read();
  if (!start_ || !now || now->rchar < start_->rchar + start_->ownBytes) {
    return 0;
  }
  // The value in a reading counts the reads before it, so the later one
  // includes the text of the earlier one.
  return now->rchar - start_->rchar - start_->ownBytes;
}

std::optional<ReadCounter::Reading> ReadCounter::read() {
#if defined(__linux__)
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  char chunk[512];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(got));
  }
  (void)::close(fd);
  const char* field = std::strstr(text.c_str(), "rchar: ");
  if (field == nullptr) {
    return std::nullopt;
  }
  return Reading{std::strtoull(field + std::strlen("rchar: "), nullptr, 10), text.size()};
#else
  return std::nullopt;
#endif
}

}  // namespace d88test
