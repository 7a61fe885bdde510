#include "memory_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace d88fuzz {

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

MemoryImage::MemoryImage() {
  fd_ = memfd_create("d88-fuzz-image", MFD_CLOEXEC);
  if (fd_ < 0) {
    fail("memfd_create");
  }
  std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
}

MemoryImage::~MemoryImage() { ::close(fd_); }

// Overwrites in place, then cuts to size: the file keeps its pages from one
// input to the next.
void MemoryImage::assign(const uint8_t* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0) {
      fail("pwrite");
    }
    written += static_cast<size_t>(n);
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    fail("ftruncate");
  }
}

}  // namespace d88fuzz
