// The one buffer that the identification sector and every cut are read into.
#ifndef D88SET_WORK_BUFFER_H
#define D88SET_WORK_BUFFER_H

#include <cstdint>
#include <cstring>

namespace d88set {

class WorkBuffer {
 public:
  static constexpr int32_t kSize = 327680;

  // True when a run of skip + length bytes, read from the buffer's first
  // byte on, fits.
  static constexpr bool holds(int32_t skip, int32_t length) {
    return skip >= 0 && length >= 0 && skip <= kSize - length;
  }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }

  // Zeroes the first `count` bytes (0 to kSize), so that what a read does
  // not cover shows as zeros rather than as bytes of an earlier read.
  void clear(int32_t count) { std::memset(bytes_, 0, static_cast<size_t>(count)); }

 private:
  uint8_t bytes_[kSize] = {};
};

}  // namespace d88set

#endif  // D88SET_WORK_BUFFER_H
