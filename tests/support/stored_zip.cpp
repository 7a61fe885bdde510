/*
 * Writes ZIP archives byte by byte, with the entries' data uncompressed. storedZip goes through
 * the entries once, appending each local header and its data to the archive while it gathers the
 * central directory in a second buffer, which follows the last entry and is closed by the end
 * record. Counts and name lengths must fit in 16 bits, sizes and offsets in 32, as putLe drops
 * higher bits.
 */
#include "support/stored_zip.h"

namespace d88test {

uint32_t crc32Of(const Bytes& bytes) {
  // Starting from all ones and inverting at the end gives 0 for empty input.
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320 : 0);
    }
  }
  return ~crc;
}

namespace {

// Lowest byte first: 0x04034B50 in 4 bytes comes out as 50 4B 03 04.
void putLe(Bytes& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// The fields that both headers of a stored entry give from its CRC on: the
// CRC, its size twice (packed and unpacked), and its name's and extra
// field's lengths.
void putCrcSizesAndLengths(Bytes& out, const StoredEntry& entry, uint32_t crc) {
  const auto size = static_cast<uint32_t>(entry.data.size());
  putLe(out, crc, 4);
  putLe(out, size, 4);
  putLe(out, size, 4);
  putLe(out, static_cast<uint32_t>(entry.name.size()), 2);
  putLe(out, static_cast<uint32_t>(entry.extra.size()), 2);
}

}  // namespace

Bytes storedZip(const std::vector<StoredEntry>& entries) {
  Bytes out;
  Bytes directory;
  for (const StoredEntry& entry : entries) {
    const uint32_t crc = crc32Of(entry.data);
    // Taken before the local header is appended, since the directory entry must point at that
    // header's start.
    const auto offset = static_cast<uint32_t>(out.size());
    putLe(out, 0x04034B50, 4);
    // Version needed (2.0), flags, method 0 (stored), time and date.
    for (const uint32_t field : {20U, uint32_t{entry.flags}, 0U, 0U, 0U}) {
      putLe(out, field, 2);
    }
    putCrcSizesAndLengths(out, entry, crc);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.extra.begin(), entry.extra.end());
    out.insert(out.end(), entry.data.begin(), entry.data.end());
    putLe(directory, 0x02014B50, 4);
    for (const uint32_t field : {20U, 20U, uint32_t{entry.flags}, 0U, 0U, 0U}) {
      putLe(directory, field, 2);
    }
    putCrcSizesAndLengths(directory, entry, crc);
    for (int field = 0; field < 3; ++field) {
      putLe(directory, 0, 2);  // comment length, disk, internal attributes
    }
    // External attributes, then the local header's offset.
    putLe(directory, 0, 4);
    putLe(directory, offset, 4);
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    directory.insert(directory.end(), entry.extra.begin(), entry.extra.end());
  }
  const auto directoryAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  putLe(out, 0x06054B50, 4);
  putLe(out, 0, 2);
  putLe(out, 0, 2);
  putLe(out, static_cast<uint32_t>(entries.size()), 2);
  putLe(out, static_cast<uint32_t>(entries.size()), 2);
  putLe(out, static_cast<uint32_t>(directory.size()), 4);
  putLe(out, directoryAt, 4);
  putLe(out, 0, 2);
  return out;
}

Bytes unicodePath(const std::string& stored, const std::string& utf8) {
  Bytes field;
  putLe(field, 0x7075, 2);
  // The length counts what follows it: 1 version byte, 4 CRC bytes and the name, so 8 for a name
  // of 3 bytes.
  putLe(field, static_cast<uint32_t>(5 + utf8.size()), 2);
  field.push_back(1);
  putLe(field, crc32Of(Bytes(stored.begin(), stored.end())), 4);
  field.insert(field.end(), utf8.begin(), utf8.end());
  return field;
}

}  // namespace d88test
