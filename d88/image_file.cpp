#include "d88/image_file.h"

#include <limits>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace d88 {

ImageFile::~ImageFile() { close(); }

bool ImageFile::open(const char* path) {
  close();
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) {
    return false;
  }
  stream_ = stream;
  // Some systems open a directory for reading and fail only at the first
  // read; an empty file, by contrast, just ends. Probe once to tell them
  // apart.
  if (!seekTo(0) || (std::fgetc(stream_) == EOF && std::ferror(stream_) != 0)) {
    close();
    return false;
  }
  return true;
}

void ImageFile::close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

size_t ImageFile::readAt(int64_t position, uint8_t* destination, size_t count) {
  if (stream_ == nullptr || !seekTo(position)) {
    return 0;
  }
  return std::fread(destination, 1, count, stream_);
}

bool ImageFile::seekTo(int64_t position) {
  if (position < 0) {
    return false;
  }
#if defined(_WIN32)
  // long is 32 bits there; the 64-bit seek keeps large images reachable.
  return _fseeki64(stream_, position, SEEK_SET) == 0;
#else
  if (position > std::numeric_limits<off_t>::max()) {
    return false;
  }
  return fseeko(stream_, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

}  // namespace d88
