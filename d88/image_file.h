// A read-only binary byte stream over an image file, addressed by absolute
// 64-bit positions so that no caller depends on where an earlier read left
// the stream.
//
// The stream keeps one aligned block of the file. Walking a track reads
// many small headers close together; served from the block they cost no
// system call, where a buffered C stream would still seek for each one.
#ifndef D88_IMAGE_FILE_H
#define D88_IMAGE_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88 {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens `path` for binary reading. Fails for anything that cannot be read
  // as a file (a directory, say) or positioned in.
  bool open(const char* path);
  void close();
  bool isOpen() const { return stream_ != nullptr; }

  // Reads up to `count` bytes starting at `position`; returns how many
  // arrived (0 when the position cannot be reached).
  size_t readAt(int64_t position, uint8_t* destination, size_t count);

  // True only when all `count` bytes at `position` were read.
  bool readExactAt(int64_t position, uint8_t* destination, size_t count) {
    return readAt(position, destination, count) == count;
  }

 private:
  static constexpr int64_t kBlockSize = 8192;

  bool seekTo(int64_t position);
  // Makes the block that holds `position` the cached one; false when the
  // file has no byte there.
  bool loadBlock(int64_t position);

  std::FILE* stream_ = nullptr;
  uint8_t block_[kBlockSize] = {};
  int64_t blockStart_ = -1;  // -1: nothing cached
  int64_t blockLength_ = 0;  // bytes of the block that the file holds
};

}  // namespace d88

#endif  // D88_IMAGE_FILE_H
