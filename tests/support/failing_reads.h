// Reads of an image that fail at a chosen call, as a bad sector or a lost
// device makes them fail, through the image stream's read hook. Also counts
// what the stream asks of its files. One at a time per process.
#ifndef D88_TESTS_FAILING_READS_H
#define D88_TESTS_FAILING_READS_H

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace d88test {

class FailingReads {
 public:
  // Read `failAt` (counted from 1 from here on) fails with `error`; 0
  // makes none fail, the reads are only counted.
  explicit FailingReads(int64_t failAt, int error = EIO);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // Reads made so far, the failed one included, and the bytes they asked.
  int64_t calls() const { return calls_; }
  int64_t bytesAsked() const { return bytesAsked_; }

 private:
  static int onRead(void* context, int64_t position, size_t count);

  int64_t failAt_;
  int error_;
  int64_t calls_ = 0;
  int64_t bytesAsked_ = 0;
};

// Reads of an image file that becomes shorter while it is read, as when
// another program truncates or rewrites it: when the stream asks for read
// `shrinkAt` (counted from 1), the file at `path` is cut to that read's
// position plus `keep` bytes (no longer than it is), before the read is
// made. Counts the reads as FailingReads does. One at a time per process.
class ShrinkingReads {
 public:
  ShrinkingReads(const char* path, int64_t shrinkAt, int64_t keep);
  ~ShrinkingReads();
  ShrinkingReads(const ShrinkingReads&) = delete;
  ShrinkingReads& operator=(const ShrinkingReads&) = delete;

  int64_t calls() const { return calls_; }
  // Whether the file was cut (the read asked for came, and its position
  // plus `keep` lay before the file's end).
  bool cut() const { return cut_; }

 private:
  static int onRead(void* context, int64_t position, size_t count);

  const char* path_;
  int64_t shrinkAt_;
  int64_t keep_;
  int64_t calls_ = 0;
  bool cut_ = false;
};

}  // namespace d88test

#endif  // D88_TESTS_FAILING_READS_H
