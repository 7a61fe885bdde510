// Little-endian field readers. Fields are assembled byte by byte, so the
// host's byte order never matters.
#ifndef D88_LE_FIELDS_H
#define D88_LE_FIELDS_H

#include <cstdint>

namespace d88 {

// The one primitive: `width` bytes (1 to 4) at `bytes`, lowest byte first.
inline uint32_t readLittleEndian(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

inline uint16_t readLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(readLittleEndian(bytes, 2));
}

inline uint32_t readLe32(const uint8_t* bytes) { return readLittleEndian(bytes, 4); }

// A 32-bit field held as a signed value: 2^31 and above read as negative.
// Spelled out rather than cast, since the cast is not defined for such
// values before C++20.
inline int32_t readLe32Signed(const uint8_t* bytes) {
  const uint32_t value = readLe32(bytes);
  if (value <= 0x7FFFFFFFu) {
    return static_cast<int32_t>(value);
  }
  return -static_cast<int32_t>(~value) - 1;
}

}  // namespace d88

#endif  // D88_LE_FIELDS_H
