// An input handed to code that opens files by path, without touching the
// disk: the bytes live in an anonymous memory file reached through
// /proc/self/fd.
#ifndef D88_FUZZ_MEMORY_IMAGE_H
#define D88_FUZZ_MEMORY_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace d88fuzz {

class MemoryImage {
 public:
  MemoryImage();
  ~MemoryImage();
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  // Replaces the file's contents with `size` bytes of `data`.
  void assign(const uint8_t* data, size_t size);
  const char* path() const { return path_; }

 private:
  int fd_ = -1;
  char path_[64] = {};
};

}  // namespace d88fuzz

#endif  // D88_FUZZ_MEMORY_IMAGE_H
