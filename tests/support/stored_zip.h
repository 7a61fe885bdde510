// ZIP files of stored entries, made in the tests as a writer of any system
// may make them: names stored as given, a flag word, extra fields.
#ifndef D88_TESTS_STORED_ZIP_H
#define D88_TESTS_STORED_ZIP_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace d88test {

uint32_t crc32Of(const Bytes& bytes);

struct StoredEntry {
  std::string name;  // the bytes stored as its name
  uint16_t flags;
  Bytes extra;
  Bytes data;
};

Bytes storedZip(const std::vector<StoredEntry>& entries);

// Info-ZIP's Unicode path field: version 1, the CRC-32 of the stored
// name, the name as UTF-8.
Bytes unicodePath(const std::string& stored, const std::string& utf8);

}  // namespace d88test

#endif  // D88_TESTS_STORED_ZIP_H
