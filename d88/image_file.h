// A read-only binary byte stream over an image file, addressed by absolute
// 64-bit positions so that no caller depends on where an earlier read left
// the stream.
//
// The stream keeps two blocks of the file. Walking a track reads many small
// headers close together; served from the blocks they cost no system call.
// A second block keeps a track that crosses a block boundary from being read
// again for every sector of a run. Blocks are 8 KiB, so that a look at a
// disk header or one sector costs little; once reading has gone on block
// after block for a while, as a walk over a whole disk does, each read takes
// a larger block, so that a scan of a large image costs few system calls;
// where the caller asks for it (mapScans), those blocks are mapped from the
// file instead of read, which spares the copies.
//
// A read that the system fails is not the end of the file: the stream keeps
// the failure, and from then on every read gives nothing, so that no later
// result can be mistaken for the file's contents. Nor is a read that ends
// before the size the file had at open: the file was cut shorter while it
// was read, and that is a read error too.
#ifndef D88_IMAGE_FILE_H
#define D88_IMAGE_FILE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "d88/mapped_window.h"

namespace d88 {

// Called before each read from the file, with `context`, the position and
// the bytes asked for; a non-zero result makes that read fail with this
// errno value. A seam for tests and fuzz targets, which count what a run
// reads or make a chosen read fail; null (the default) reads as usual.
using ReadHook = int (*)(void* context, int64_t position, size_t count);
void setReadHook(ReadHook hook, void* context);

// Called by open between its look at the path and the open itself, with
// `context` and the path: a seam for tests, which put something else under
// the name there, as another program might; null (the default) does
// nothing.
using OpenSeam = void (*)(void* context, const char* path);
void setOpenSeam(OpenSeam seam, void* context);

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens `path` for binary reading. Only a regular file opens: a FIFO, a
  // socket or a device is refused before it is opened, and again should it
  // turn out to be one once opened (notRegularFile() is then true), and a
  // directory fails with EISDIR. A file whose reads do not end at its size,
  // as files of /proc and /sys (size 0, or a page, whatever they hold), is
  // refused too (sizeNotAsRead() is then true). On failure errno tells why
  // (0 for these two). On Windows `path` is UTF-8 and opened through
  // the wide-character API, so that names outside the ANSI code page can
  // be reached; elsewhere it is passed on as it is.
  bool open(const char* path);
  // Serves reads from the `size` bytes at `bytes` in place of a file; the
  // caller keeps them in place until the next open or close. Reads are
  // then copies: no hook is called, and none fails.
  bool openBytes(const uint8_t* bytes, int64_t size);
  void close();
  bool isOpen() const {
#if defined(_WIN32)
    return memoryOpen_ || stream_ != nullptr;
#else
    return memoryOpen_ || fd_ >= 0;
#endif
  }

  // True when the latest open failed because the path names something
  // other than a regular file or a directory.
  bool notRegularFile() const { return notRegular_; }

  // True when the latest open failed because reading the file does not
  // end where its size says: a byte stands past it, or none at its end.
  bool sizeNotAsRead() const { return sizeNotAsRead_; }

  // Bytes in the file when it was opened; -1 when none is open or the size
  // cannot be told.
  int64_t size();

  // Reads up to `count` bytes starting at `position`; returns how many
  // arrived: fewer at the end of the file, 0 when the position cannot be
  // reached or after a read error.
  size_t readAt(int64_t position, uint8_t* destination, size_t count);

  // As readAt, but a block read for it takes the place of the one that did
  // not serve the latest readAt, and a read so far from the others does
  // not count as going on from them: for looks here and there, as at the
  // disk headers when a file is indexed, that must not push out the block
  // the reads that follow want.
  size_t readAside(int64_t position, uint8_t* destination, size_t count);

  // The `count` bytes at `position` where they lie whole in one block,
  // read from the file if need be, as readAt would give them; null when
  // they do not (they straddle two blocks, or the file ends first) or the
  // read failed, and readAt then tells which. Valid until the next read.
  const uint8_t* view(int64_t position, size_t count) {
    // Most views lie in the block that served the read before, the first
    // block that holds the position.
    static_assert(kBlockCount == 2, "one earlier block to look at");
    const Block& last = blocks_[lastUsed_];
    const int64_t offset = position - last.start;
    if (readError_ == 0 && last.start >= 0 && position >= last.start && offset < last.length &&
        count <= static_cast<size_t>(last.length - offset) &&
        !(lastUsed_ > 0 && blocks_[0].start >= 0 && position >= blocks_[0].start &&
          position - blocks_[0].start < blocks_[0].span)) {
      return last.bytes + offset;
    }
    return viewElsewhere(position, count);
  }

  // The bytes of the block that holds `position`, read from the file if
  // need be, as view gives them: `from` is the file position of the first,
  // `to` past the last that the file holds. Null when the file holds no
  // byte there or the read failed.
  const uint8_t* block(int64_t position, int64_t& from, int64_t& to) {
    // Most are asked of the block that served the read before, as in view.
    const Block& last = blocks_[lastUsed_];
    if (readError_ == 0 && position >= last.start && position - last.start < last.length &&
        !(lastUsed_ > 0 && position >= blocks_[0].start &&
          position - blocks_[0].start < blocks_[0].span)) {
      from = last.start;
      to = last.start + last.length;
      return last.bytes;
    }
    const uint8_t* bytes = view(position, 1);
    if (bytes == nullptr) {
      return nullptr;
    }
    if (memoryOpen_) {
      // The bytes in memory are one block.
      from = 0;
      to = memorySize_;
      return memory_;
    }
    const Block& held = blocks_[lastUsed_];
    from = held.start;
    to = held.start + held.length;
    return held.bytes;
  }

  // True only when all `count` bytes at `position` were read.
  bool readExactAt(int64_t position, uint8_t* destination, size_t count) {
    return readAt(position, destination, count) == count;
  }

  // True once a read from the file failed since it was opened; readError()
  // is then the system's errno value for it. A mapped block whose pages
  // could not be read after they were mapped is a read error too (EIO).
  bool readFailed() const { return readError_ != 0 || windowFaulted(); }
  int readError() const { return readError_ != 0 ? readError_ : windowFaulted() ? EIO : 0; }
  // True when the read error is a read that ended before the size the file
  // had at open (readError() is then EIO): the file became shorter while
  // it was read.
  bool endedEarly() const { return endedEarly_; }

  // Whether the large blocks of a scan are mapped from the file rather than
  // read (where the system can: Linux). A scan then costs far less than
  // the copies of its reads, but a page of a mapped block that fails to be
  // read after it was mapped is met with a signal: a handler of SIGBUS
  // turns it into a read error (see MappedWindow), so that a program that
  // handles SIGBUS itself must not turn this on. A window whose first
  // pages turn out slow to map (see MappedWindow::kProbeSize) is read
  // instead, and the next few with it. Off by default; it holds for every
  // file opened after.
  void mapScans(bool on) { mapScans_ = on; }
  // How many blocks have been mapped since the file was opened, and how
  // many windows were found slow to map and read instead.
  int64_t blocksMapped() const { return blocksMapped_; }
  int64_t windowsSlow() const { return windowsSlow_; }

 private:
  static constexpr int64_t kBlockSize = 8192;         // alignment and size of a single look
  static constexpr int64_t kLargeBlockSize = 131072;  // a block read in a scan
  // A block mapped in a scan is a window of this size on a multiple of it:
  // windows on 2 MiB boundaries of the file take the kernel's large folios
  // of cache as they are, and map many times as fast as others.
  static constexpr int64_t kMappedBlockSize = int64_t{2} * 1024 * 1024;
  // Blocks read one right after the other before reads take large blocks.
  // d88cut's runs read at most a few tracks in a row, so the blocks it
  // reads stay small.
  static constexpr int kScanAfter = 8;
  static constexpr int kBlockCount = 2;

  // The bytes are left as they are until a read fills them: zeroing 128
  // KiB would touch every page of them, which most runs never use. They
  // start on a cache line: the system copies a read into bytes that start
  // 8 bytes past one about a tenth slower than into bytes that start on
  // one, and a scan of a large image is mostly that copy.
  static constexpr size_t kBlockAlignment = 64;
  struct Block {
    alignas(kBlockAlignment) uint8_t storage[kLargeBlockSize];
    const uint8_t* bytes = storage;  // the storage, or the window mapped
    MappedWindow window;
    int64_t start = -1;  // -1: holds nothing
    int64_t span = 0;    // bytes asked of the file from `start`
    int64_t length = 0;  // bytes of them that the file holds
  };

  void forgetBlocks();
  // The block that holds `position`, read from the file in place of the
  // less recently used one when neither holds it; null when the file has
  // no byte there or the read failed.
  const Block* blockAt(int64_t position, bool aside = false);
  const uint8_t* viewElsewhere(int64_t position, size_t count);
  size_t copyOut(int64_t position, uint8_t* destination, size_t count, bool aside);
  void clear(Block& block);
  // Fills `block` with up to `span` bytes from `start` (at most
  // kLargeBlockSize); false on a read error.
  bool fill(Block& block, int64_t start, int64_t span);
  // Maps the kMappedBlockSize bytes from `start` into `block`: false, the
  // block left empty to be read, where the system declines; a failure is
  // kept in readError_.
  bool mapBlock(Block& block, int64_t start);
  bool windowFaulted() const {
    if (blocksMapped_ == 0) {
      return false;  // the common case, with no call out
    }
    for (const Block& block : blocks_) {
      if (block.window.faulted()) {
        return true;
      }
    }
    return false;
  }
  // Whether the file's last byte is where its size says, in one read of
  // two bytes from there; a read error is kept as any other is.
  bool readsEndAtSize(int64_t size);
  // One read of the file at `position`; -1 with errno set on failure.
  int64_t readFile(int64_t position, uint8_t* destination, size_t count);

#if defined(_WIN32)
  std::FILE* stream_ = nullptr;
#else
  int fd_ = -1;
#endif
  Block blocks_[kBlockCount];
  int lastUsed_ = 0;            // index of the block that served the latest read
  int64_t sequentialEnd_ = -1;  // where the latest block read from the file ended
  int streak_ = 0;              // blocks read in a row, each where the one before ended
  int readError_ = 0;
  bool endedEarly_ = false;
  // The size the system gave at open, -1 when it gave none: a read cut
  // short there is the end of the file, and no further read is needed to
  // learn it.
  int64_t knownSize_ = -1;
  bool notRegular_ = false;
  bool sizeNotAsRead_ = false;
  bool mapScans_ = false;
  int64_t blocksMapped_ = 0;  // since the file was opened
  int64_t windowsSlow_ = 0;
  // After a window slow to map, the scan reads its bytes (up to
  // readUntil_) and then tries the next, and after each further slow
  // window in a row reads twice as many, up to four windows (8 MiB): the
  // cache may hold parts of a file in large folios and parts in single
  // pages, where a window read that could have been mapped costs about a
  // read of it. But a window tried in vain costs about a third of a read
  // (see MappedWindow::kProbeSize; mostly the calls that map and unmap
  // it), and a file that the cache holds in single pages is mostly so
  // throughout: once the first kSlowToReadAll windows judged are all slow,
  // the scan reads the rest of the file. The first kWarmUpWindows mapped
  // are not judged.
  int64_t readUntil_ = 0;
  int slowInARow_ = 0;
  static constexpr int kSlowToReadAll = 2;
  static constexpr int kWarmUpWindows = 1;
  static constexpr int kLongestReadAfterSlow = 3;  // 2^2 windows
  // openBytes: the bytes read in place of a file (memoryOpen_ tells, since
  // an empty image may have no bytes to point at).
  const uint8_t* memory_ = nullptr;
  int64_t memorySize_ = 0;
  bool memoryOpen_ = false;
};

}  // namespace d88

#endif  // D88_IMAGE_FILE_H
