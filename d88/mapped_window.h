// A window of a file mapped into memory, for scans that pass over most of
// a large image: the kernel then maps the file's cached pages where a read
// would copy them, which is most of a read's cost. Linux only; elsewhere
// every map is declined and the caller reads.
//
// A mapped page that cannot be read (the file was cut shorter, or the disk
// fails) would end the process with SIGBUS. The pages are therefore faulted
// in when mapped, and a failure there is a read error like any other. For
// what happens after, while the window is in use, a handler of SIGBUS puts
// zeros in place of the whole window and notes the fault (faulted()): the
// reads go on over zeros, and the stream that owns the window then fails.
// The handler is installed with the first window mapped and stays; a
// SIGBUS that is not a window's is handled as it was before.
#ifndef D88_MAPPED_WINDOW_H
#define D88_MAPPED_WINDOW_H

#include <cstddef>
#include <cstdint>

namespace d88 {

class MappedWindow {
 public:
  enum class Result {
    kMapped,
    kDeclined,  // not mapped, nothing failed: read the bytes instead
    kSlow,      // not mapped, as its first pages were slow to fault in: read them
    kFailed,    // the bytes could not be read; errno tells why
  };

  MappedWindow() = default;
  ~MappedWindow() { (void)unmap(); }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // Maps `length` bytes of the file `fd` from `start`, which the file holds
  // (`start` a multiple of the page size, or the map is declined), and
  // faults them in; with `judged`, given up for a read where its first
  // pages are slow to fault in (see kProbeSize). An earlier mapping of this
  // window is dropped first.
  Result map(int fd, int64_t start, size_t length, bool judged);
  // Drops the mapping; true when a page of it could not be read.
  bool unmap();

  const uint8_t* bytes() const { return bytes_; }

  // True when a page of the window mapped now could not be read after it
  // was mapped: its bytes are zeros since.
  bool faulted() const;

  // Whether this system maps windows at all: Linux 5.14 or later, which
  // faults a window's pages in when asked, and not a user-mode emulator,
  // which does not.
  static bool available();

  // A window whose first kProbeSize bytes take longer than kSlowPerMiB for
  // each MiB to fault in is not mapped (Result::kSlow). Where the page
  // cache holds the file in large folios, those map in about 4 µs (a whole
  // 2 MiB window in about as long); where it holds it in single pages (a
  // file written 64 KiB or 1.28 MB at a time, say), they take 20 to 25 µs,
  // and the whole window 75 to 95 µs and as long again to unmap, more than
  // a read of it.
  static constexpr size_t kProbeSize = size_t{256} * 1024;
  static constexpr int64_t kSlowPerMiB = 25000;  // nanoseconds
  // For tests: windows judged slow or not by `slow`, called with the
  // file offset of each, in place of the time their first pages take;
  // null judges by the time again.
  static void judgeWindowsBy(bool (*slow)(int64_t start));

 private:
  const uint8_t* bytes_ = nullptr;
  size_t length_ = 0;
  int slot_ = -1;  // in the table the SIGBUS handler looks at
};

}  // namespace d88

#endif  // D88_MAPPED_WINDOW_H
