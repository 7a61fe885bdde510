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

}  // namespace d88test

#endif  // D88_TESTS_FAILING_READS_H
