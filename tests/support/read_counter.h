// Bytes this process has read from files, as Linux counts them in
// /proc/self/io (rchar): every byte that a read-like system call returned,
// whether it came from the disk or the page cache. It shows what a run
// really asks of an image, which a timing alone does not.
#ifndef D88_TESTS_READ_COUNTER_H
#define D88_TESTS_READ_COUNTER_H

#include <cstdint>
#include <optional>

namespace d88test {

class ReadCounter {
 public:
  // Starts counting; where the system keeps no such count, available()
  // is false and every reading is 0.
  ReadCounter();

  bool available() const { return start_.has_value(); }

  // Bytes read since construction, leaving out the counter's own reads.
  uint64_t bytesRead() const;

 private:
  struct Reading {
    uint64_t rchar;
    uint64_t ownBytes;  // the length of the text read to learn rchar
  };
  static std::optional<Reading> read();

  std::optional<Reading> start_;
};

}  // namespace d88test

#endif  // D88_TESTS_READ_COUNTER_H
