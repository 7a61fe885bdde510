// A read-only binary byte stream over an image file, addressed by absolute
// 64-bit positions so that no caller depends on where an earlier read left
// the stream.
//
// The stream keeps two aligned blocks of the file. Walking a track reads
// many small headers close together; served from the blocks they cost no
// system call, where a buffered C stream would still seek for each one. A
// second block keeps a track that crosses a block boundary from being read
// again for every sector of a run.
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
  // as a file (a directory, say) or positioned in. On Windows `path` is
  // UTF-8 and opened through the wide-character API, so that names outside
  // the ANSI code page can be reached; elsewhere it is passed on as it is.
  bool open(const char* path);
  void close();
  bool isOpen() const { return stream_ != nullptr; }

  // Bytes in the file; -1 when none is open or the size cannot be told.
  int64_t size();

  // Reads up to `count` bytes starting at `position`; returns how many
  // arrived (0 when the position cannot be reached).
  size_t readAt(int64_t position, uint8_t* destination, size_t count);

  // True only when all `count` bytes at `position` were read.
  bool readExactAt(int64_t position, uint8_t* destination, size_t count) {
    return readAt(position, destination, count) == count;
  }

 private:
  static constexpr int64_t kBlockSize = 8192;
  static constexpr int kBlockCount = 2;

  struct Block {
    uint8_t bytes[kBlockSize];
    int64_t start;   // -1: holds nothing
    int64_t length;  // bytes of the block that the file holds
  };

  bool seekTo(int64_t position);
  void forgetBlocks();
  // The block that holds `position`, read from the file in place of the
  // less recently used one when neither holds it; null when the file has
  // no byte there.
  const Block* blockAt(int64_t position);

  std::FILE* stream_ = nullptr;
  Block blocks_[kBlockCount] = {};
  int lastUsed_ = 0;  // index of the block that served the latest read
};

}  // namespace d88

#endif  // D88_IMAGE_FILE_H
