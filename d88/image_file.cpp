#include "d88/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>

// The module's pread keeps only the low 32 bits of the position, so reads
// go to the file system with the position as a double, exact to 2^53. The
// page's worker mounts each file with WORKERFS, its contents either the
// browser's File (a Blob) or the file's bytes already read, as `parts` of
// `partSize` bytes each. A Blob is read in large slices with
// FileReaderSync, kept as a window of the file: each read of the browser
// costs far more than its bytes, and a walk over the image asks for the
// file block by block. `onImageRead(start, end)`, when the module has it,
// hears of each slice read. Any other file is read by the file system
// itself. The result is the bytes given, or -1 on a read error.
// clang-format off
EM_JS(int, d88ReadImageSlice, (int fd, double position, uint8_t* destination, int count), {
  try {
    var stream = FS.getStream(fd);
    var contents = stream.node.contents;
    var isBlob = typeof Blob !== 'undefined' && contents instanceof Blob;
    if (!isBlob && !(contents && contents.parts)) {
      return FS.read(stream, HEAP8, destination, count, position);
    }
    if (position >= contents.size) {
      return 0;
    }
    var end = Math.min(position + count, contents.size);
    if (!isBlob) {
      var done = 0;
      while (position + done < end) {
        var at = position + done;
        var index = Math.floor(at / contents.partSize);
        var part = contents.parts[index];
        var from = at - index * contents.partSize;
        var take = Math.min(part.length - from, end - at);
        if (!(take > 0)) {
          return -1;
        }
        HEAPU8.set(part.subarray(from, from + take), destination + done);
        done += take;
      }
      return done;
    }
    var kept = stream.d88Window;
    if (!kept || position < kept.start || end > kept.start + kept.bytes.length) {
      var start = position - position % 65536;
      var stop = Math.min(contents.size, Math.max(start + 16777216, end));
      var bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(contents.slice(start, stop)));
      if (bytes.length !== stop - start) {
        return -1;
      }
      kept = {start: start, bytes: bytes};
      stream.d88Window = kept;
      if (Module['onImageRead']) {
        Module['onImageRead'](start, stop);
      }
    }
    HEAPU8.set(kept.bytes.subarray(position - kept.start, end - kept.start), destination);
    return end - position;
  } catch (error) {
    return -1;
  }
});
// clang-format on
#endif

namespace d88 {

namespace {

ReadHook theReadHook = nullptr;
void* theReadHookContext = nullptr;

// The errno value the hook makes a read of the file fail with; 0 for none.
int hookFault(int64_t position, size_t count) {
  return theReadHook != nullptr ? theReadHook(theReadHookContext, position, count) : 0;
}

OpenSeam theOpenSeam = nullptr;
void* theOpenSeamContext = nullptr;

void betweenLookAndOpen(const char* path) {
  if (theOpenSeam != nullptr) {
    theOpenSeam(theOpenSeamContext, path);
  }
}

#if defined(_WIN32)
// The longest path the wide-character calls take, in UTF-16 units with the
// terminating zero.
constexpr int kMaxWidePath = 32768;

// Looks at the path before it is opened, as a device such as COM1 runs its
// driver when opened: only a regular file is opened (`kind` tells what
// else stood there).
std::FILE* openForReading(const char* path, unsigned& kind) {
  // The narrow fopen would read the bytes in the ANSI code page, which
  // cannot spell most names.
  wchar_t widePath[kMaxWidePath];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, kMaxWidePath) == 0) {
    errno = ENOENT;  // not UTF-8, or too long for any file name
    return nullptr;
  }
  struct _stati64 status {};
  if (_wstati64(widePath, &status) != 0) {
    return nullptr;
  }
  kind = status.st_mode & _S_IFMT;
  if (kind != _S_IFREG) {
    return nullptr;
  }
  betweenLookAndOpen(path);
  return _wfopen(widePath, L"rb");
}
#else
// Opening a FIFO for reading would wait for a writer, and opening a
// terminal could make it the controlling one; without blocking, the file
// can be looked at first and refused.
int openWithoutWaiting(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads of a regular file then block as usual.
bool clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
}
#endif

}  // namespace

void setReadHook(ReadHook hook, void* context) {
  theReadHook = hook;
  theReadHookContext = context;
}

void setOpenSeam(OpenSeam seam, void* context) {
  theOpenSeam = seam;
  theOpenSeamContext = context;
}

ImageFile::~ImageFile() { close(); }

bool ImageFile::openBytes(const uint8_t* bytes, int64_t size) {
  close();
  notRegular_ = false;
  sizeNotAsRead_ = false;
  if (size < 0 || (bytes == nullptr && size > 0)) {
    errno = EINVAL;
    return false;
  }
  memory_ = bytes;
  memorySize_ = size;
  memoryOpen_ = true;
  return true;
}

bool ImageFile::open(const char* path) {
  close();
  notRegular_ = false;
  sizeNotAsRead_ = false;
#if defined(_WIN32)
  unsigned kind = _S_IFREG;
  std::FILE* stream = openForReading(path, kind);
  if (stream == nullptr) {
    if (kind != _S_IFREG) {
      notRegular_ = kind != _S_IFDIR;
      errno = notRegular_ ? 0 : EISDIR;
    }
    return false;
  }
  struct _stati64 status {};
  if (_fstati64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    const bool directory = (status.st_mode & _S_IFMT) == _S_IFDIR;
    (void)std::fclose(stream);
    notRegular_ = !directory;
    errno = directory ? EISDIR : 0;
    return false;
  }
  // The blocks do the buffering; should this fail, reads still work.
  (void)std::setvbuf(stream, nullptr, _IONBF, 0);
  stream_ = stream;
  knownSize_ = static_cast<int64_t>(status.st_size);
#else
  // Looked at before it is opened: opening a FIFO lets a writer that waits
  // for a reader go on, and opening a device runs its driver.
  struct stat status {};
  if (::stat(path, &status) != 0) {
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    notRegular_ = !S_ISDIR(status.st_mode);
    errno = notRegular_ ? 0 : EISDIR;
    return false;
  }
  betweenLookAndOpen(path);
  const int fd = openWithoutWaiting(path);
  if (fd < 0) {
    // Replaced meanwhile by a socket, which cannot be opened at all.
    const int error = errno;
    notRegular_ =
        ::stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    errno = notRegular_ ? 0 : error;
    return false;
  }
  // Looked at again once open, for what was put under the name meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !clearNonBlocking(fd)) {
    const int error = errno;
    const bool stated = ::fstat(fd, &status) == 0;
    (void)::close(fd);
    if (stated && S_ISDIR(status.st_mode)) {
      errno = EISDIR;
    } else if (stated && !S_ISREG(status.st_mode)) {
      notRegular_ = true;
      errno = 0;
    } else {
      errno = error;
    }
    return false;
  }
  fd_ = fd;
  knownSize_ = static_cast<int64_t>(status.st_size);
#endif
  const int64_t fileSize = size();
  if (fileSize < 0 || !readsEndAtSize(fileSize)) {
    close();
    sizeNotAsRead_ = true;
    errno = 0;
    return false;
  }
  return true;
}

bool ImageFile::readsEndAtSize(int64_t size) {
  // Two bytes from the last one: exactly one must arrive (none from 0 for
  // an empty file). A regular file's read gives what it holds up to the
  // count, so one read tells.
  const int64_t from = size > 0 ? size - 1 : 0;
  const int64_t expected = size > 0 ? 1 : 0;
  uint8_t bytes[2];
  const int64_t got = readFile(from, bytes, sizeof bytes);
  if (got < 0) {
    // Not a size mismatch: the failure is kept, and every read gives nothing.
    readError_ = errno != 0 ? errno : EIO;
    return true;
  }
  return got == expected;
}

void ImageFile::close() {
#if defined(_WIN32)
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);  // read only: nothing is lost if closing fails
    stream_ = nullptr;
  }
#else
  if (fd_ >= 0) {
    (void)::close(fd_);  // read only: nothing is lost if closing fails
    fd_ = -1;
  }
#endif
  memory_ = nullptr;
  memorySize_ = 0;
  memoryOpen_ = false;
  forgetBlocks();
  readError_ = 0;
  endedEarly_ = false;
  knownSize_ = -1;
  blocksMapped_ = 0;
  windowsSlow_ = 0;
  readUntil_ = 0;
  slowInARow_ = 0;
}

void ImageFile::forgetBlocks() {
  for (Block& block : blocks_) {
    (void)block.window.unmap();  // a failure is forgotten with the file
    block.bytes = block.storage;
    block.start = -1;
    block.span = 0;
    block.length = 0;
  }
  lastUsed_ = 0;
  sequentialEnd_ = -1;
  streak_ = 0;
}

size_t ImageFile::readAt(int64_t position, uint8_t* destination, size_t count) {
  if (!isOpen() || readFailed() || position < 0) {
    return 0;
  }
  if (memoryOpen_) {
    // Bytes in memory need no blocks: each read is the copy a file's
    // blocks would give.
    if (position >= memorySize_) {
      return 0;
    }
    const int64_t available = memorySize_ - position;
    const size_t take =
        count < static_cast<uint64_t>(available) ? count : static_cast<size_t>(available);
    std::memcpy(destination, memory_ + position, take);
    return take;
  }
  // Most reads lie whole in the block that served the one before: taken
  // from it here when blockAt would pick it too, being the first block
  // that holds the position.
  const Block& last = blocks_[lastUsed_];
  if (last.start >= 0 && position >= last.start && position - last.start < last.span &&
      position - last.start < last.length &&
      count <= static_cast<size_t>(last.length - (position - last.start))) {
    bool earlier = false;
    for (int slot = 0; slot < lastUsed_; ++slot) {
      const Block& block = blocks_[slot];
      earlier = earlier || (block.start >= 0 && position >= block.start &&
                            position - block.start < block.span);
    }
    if (!earlier) {
      std::memcpy(destination, last.bytes + (position - last.start), count);
      return count;
    }
  }
  return copyOut(position, destination, count, false);
}

const uint8_t* ImageFile::viewElsewhere(int64_t position, size_t count) {
  if (!isOpen() || readFailed() || position < 0) {
    return nullptr;
  }
  if (memoryOpen_) {
    return position < memorySize_ && count <= static_cast<uint64_t>(memorySize_ - position)
               ? memory_ + position
               : nullptr;
  }
  const Block* block = blockAt(position);
  if (block == nullptr) {
    return nullptr;
  }
  const int64_t offset = position - block->start;
  return offset < block->length && count <= static_cast<size_t>(block->length - offset)
             ? block->bytes + offset
             : nullptr;
}

size_t ImageFile::readAside(int64_t position, uint8_t* destination, size_t count) {
  if (!isOpen() || readFailed() || position < 0) {
    return 0;
  }
  if (memoryOpen_) {
    return readAt(position, destination, count);
  }
  return copyOut(position, destination, count, true);
}

size_t ImageFile::copyOut(int64_t position, uint8_t* destination, size_t count, bool aside) {
  size_t done = 0;
  while (done < count) {
    const int64_t at = position + static_cast<int64_t>(done);
    const Block* block = blockAt(at, aside);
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

const ImageFile::Block* ImageFile::blockAt(int64_t position, bool aside) {
  int slot = 0;
  while (slot < kBlockCount && !(blocks_[slot].start >= 0 && position >= blocks_[slot].start &&
                                 position - blocks_[slot].start < blocks_[slot].span)) {
    ++slot;
  }
  if (slot == kBlockCount) {
    const int64_t start = position - position % kBlockSize;
    const int streak = start == sequentialEnd_ ? streak_ + 1 : 0;
    const bool large = !aside && streak >= kScanAfter;
    slot = (lastUsed_ + 1) % kBlockCount;
    Block& block = blocks_[slot];
    // Mapped, a block is the whole window on 2 MiB boundaries that holds
    // the position; where the system declines, it is read.
    bool mapped = false;
    if (large && mapScans_ && start >= readUntil_) {
      mapped = mapBlock(block, position - position % kMappedBlockSize);
      if (!mapped && readError_ != 0) {
        return nullptr;
      }
    }
    if (!mapped && !fill(block, start, large ? kLargeBlockSize : kBlockSize)) {
      return nullptr;
    }
    if (!aside) {
      streak_ = streak;
      sequentialEnd_ = block.start + block.span;
    }
  }
  if (!aside) {
    lastUsed_ = slot;
  }
  const Block& block = blocks_[slot];
  // A block shorter than its span ends at the end of the file.
  return position - block.start < block.length ? &block : nullptr;
}

void ImageFile::clear(Block& block) {
  // Every read looks at readFailed() first, so a window that faulted is
  // never dropped here: its fault stays to be seen.
  (void)block.window.unmap();
  block.bytes = block.storage;
  block.start = -1;
  block.span = 0;
  block.length = 0;
}

bool ImageFile::fill(Block& block, int64_t start, int64_t span) {
  clear(block);
  int64_t length = 0;
  while (length < span) {
    const int64_t got =
        readFile(start + length, block.storage + length, static_cast<size_t>(span - length));
    if (got < 0) {
      readError_ = errno != 0 ? errno : EIO;
      return false;
    }
    if (got == 0) {
      if (knownSize_ >= 0 && start + length < knownSize_) {
        // The file has become shorter since it was opened: what its bytes
        // were there cannot be told, so this is no end but a failure.
        readError_ = EIO;
        endedEarly_ = true;
        return false;
      }
      break;  // the end of the file
    }
    length += got;
    if (knownSize_ >= 0 && start + length >= knownSize_ && length < span) {
      break;  // a read cut short where the file ends
    }
  }
  block.start = start;
  block.span = span;
  block.length = length;
  return true;
}

bool ImageFile::mapBlock(Block& block, int64_t start) {
  clear(block);
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
  (void)start;
  return false;
#else
  const int64_t span = kMappedBlockSize;
  // Only what the file held at open is mapped: a page past its end would
  // fault. A block past it holds nothing, as a read there finds nothing.
  if (knownSize_ < 0) {
    return false;
  }
  const int64_t length = start < knownSize_ ? std::min(span, knownSize_ - start) : 0;
  if (length > 0) {
    const int fault = hookFault(start, static_cast<size_t>(length));
    if (fault != 0) {
      readError_ = fault;
      return false;
    }
    // The first window mapped is not judged: a scan reads its first
    // blocks in small pieces, which cost more than mapping them however
    // the cache holds them, and a file of one window is mapped whole.
    const bool judged = blocksMapped_ + windowsSlow_ >= kWarmUpWindows;
    switch (block.window.map(fd_, start, static_cast<size_t>(length), judged)) {
      case MappedWindow::Result::kMapped:
        break;
      case MappedWindow::Result::kDeclined:
        return false;
      case MappedWindow::Result::kSlow:
        // This window is read, and after each further slow one in a row
        // twice as many windows as after the one before; a file whose
        // first windows are slow is read to its end.
        slowInARow_ = std::min(slowInARow_ + 1, kLongestReadAfterSlow);
        readUntil_ = start + length + ((kMappedBlockSize << (slowInARow_ - 1)) - kMappedBlockSize);
        if (++windowsSlow_ == kSlowToReadAll && blocksMapped_ <= kWarmUpWindows) {
          readUntil_ = INT64_MAX;
        }
        return false;
      case MappedWindow::Result::kFailed:
        readError_ = errno != 0 ? errno : EIO;
        return false;
    }
    block.bytes = block.window.bytes();
    ++blocksMapped_;
    slowInARow_ = 0;
  }
  block.start = start;
  block.span = span;
  block.length = length;
  return true;
#endif
}

int64_t ImageFile::readFile(int64_t position, uint8_t* destination, size_t count) {
  const int fault = hookFault(position, count);
  if (fault != 0) {
    errno = fault;
    return -1;
  }
#if defined(_WIN32)
  // long is 32 bits there; the 64-bit seek keeps large images reachable.
  if (_fseeki64(stream_, position, SEEK_SET) != 0) {
    return -1;
  }
  errno = 0;
  const size_t got = std::fread(destination, 1, count, stream_);
  if (got == 0 && std::ferror(stream_) != 0) {
    if (errno == 0) {
      errno = EIO;
    }
    return -1;
  }
  return static_cast<int64_t>(got);
#elif defined(__EMSCRIPTEN__)
  const int got =
      d88ReadImageSlice(fd_, static_cast<double>(position), destination, static_cast<int>(count));
  if (got < 0) {
    errno = EIO;
    return -1;
  }
  return got;
#else
  if (position > std::numeric_limits<off_t>::max()) {
    return 0;  // no file holds a byte there
  }
  for (;;) {
    const ssize_t got = ::pread(fd_, destination, count, static_cast<off_t>(position));
    if (got >= 0 || errno != EINTR) {
      return static_cast<int64_t>(got);
    }
  }
#endif
}

int64_t ImageFile::size() {
  if (!isOpen()) {
    return -1;
  }
  if (memoryOpen_) {
    return memorySize_;
  }
  if (knownSize_ >= 0) {
    // The size at open, whatever the file has become since: a read that
    // ends before it is a read error, and every caller measures the image
    // by the same size.
    return knownSize_;
  }
#if defined(_WIN32)
  // Every read seeks to its own position first, so moving the stream to
  // the end here disturbs nothing.
  if (_fseeki64(stream_, 0, SEEK_END) != 0) {
    return -1;
  }
  return _ftelli64(stream_);
#else
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    return -1;
  }
  return static_cast<int64_t>(status.st_size);
#endif
}

}  // namespace d88
