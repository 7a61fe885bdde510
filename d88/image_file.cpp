#include "d88/image_file.h"

#include <cstring>
#include <limits>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace d88 {

namespace {

#if defined(_WIN32)
// The longest path the wide-character calls take, in UTF-16 units with the
// terminating zero.
constexpr int kMaxWidePath = 32768;
#endif

std::FILE* openForReading(const char* path) {
#if defined(_WIN32)
  // The narrow fopen would read the bytes in the ANSI code page, which
  // cannot spell most names.
  wchar_t widePath[kMaxWidePath];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, kMaxWidePath) == 0) {
    return nullptr;  // not UTF-8, or too long for any file name
  }
  return _wfopen(widePath, L"rb");
#else
  return std::fopen(path, "rb");
#endif
}

}  // namespace

ImageFile::~ImageFile() { close(); }

bool ImageFile::open(const char* path) {
  close();
  std::FILE* stream = openForReading(path);
  if (stream == nullptr) {
    return false;
  }
  stream_ = stream;
  // The block cache does the buffering; should this fail, reads still work.
  (void)std::setvbuf(stream_, nullptr, _IONBF, 0);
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
    (void)std::fclose(stream_);  // read only: nothing is lost if closing fails
    stream_ = nullptr;
  }
  forgetBlocks();
}

void ImageFile::forgetBlocks() {
  for (Block& block : blocks_) {
    block.start = -1;
    block.length = 0;
  }
  lastUsed_ = 0;
}

size_t ImageFile::readAt(int64_t position, uint8_t* destination, size_t count) {
  if (stream_ == nullptr || position < 0) {
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    const int64_t at = position + static_cast<int64_t>(done);
    const Block* block = blockAt(at);
    if (block == nullptr) {
      break;
    }
    const int64_t offset = at - block->start;
    const int64_t available = block->length - offset;
    const size_t take = count - done < static_cast<size_t>(available)
                            ? count - done
                            : static_cast<size_t>(available);
    std::memcpy(destination + done, block->bytes + offset, take);
    done += take;
  }
  return done;
}

const ImageFile::Block* ImageFile::blockAt(int64_t position) {
  const int64_t start = position - position % kBlockSize;
  int slot = 0;
  while (slot < kBlockCount && blocks_[slot].start != start) {
    ++slot;
  }
  if (slot == kBlockCount) {
    slot = (lastUsed_ + 1) % kBlockCount;
    Block& block = blocks_[slot];
    block.start = -1;
    if (!seekTo(start)) {
      return nullptr;
    }
    block.length = static_cast<int64_t>(std::fread(block.bytes, 1, sizeof block.bytes, stream_));
    block.start = start;
  }
  lastUsed_ = slot;
  const Block& block = blocks_[slot];
  // A block shorter than kBlockSize ends at the end of the file.
  return position - block.start < block.length ? &block : nullptr;
}

int64_t ImageFile::size() {
  if (stream_ == nullptr) {
    return -1;
  }
  // Every read seeks to its own position first, so moving the stream to
  // the end here disturbs nothing.
#if defined(_WIN32)
  if (_fseeki64(stream_, 0, SEEK_END) != 0) {
    return -1;
  }
  return _ftelli64(stream_);
#else
  if (fseeko(stream_, 0, SEEK_END) != 0) {
    return -1;
  }
  return static_cast<int64_t>(ftello(stream_));
#endif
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
