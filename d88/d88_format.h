// Layout of a D88 floppy-disk image file.
//
// A file holds one or more disk images back to back. Each disk starts with a
// fixed-size header (name, media type, disk size, track table), followed by
// its track data. A track is a run of sector records, each a 16-byte sector
// header followed directly by the sector's data. All multi-byte fields are
// little-endian; offsets are in bytes.
#ifndef D88_D88_FORMAT_H
#define D88_D88_FORMAT_H

#include <cstdint>

namespace d88 {

// --- Disk header --------------------------------------------------------

inline constexpr int32_t kDiskHeaderSize = 0x2B0;  // 688 bytes at the start of every disk

inline constexpr int32_t kDiskNameOffset = 0x00;      // NUL-terminated name text
inline constexpr int32_t kDiskNameFieldSize = 17;     // name bytes including the NUL
inline constexpr int32_t kDiskNameMaxLength = 16;     // name bytes kept by the reader
inline constexpr int32_t kWriteProtectOffset = 0x1A;  // 1 byte, non-zero: write-protected
inline constexpr int32_t kMediaTypeOffset = 0x1B;     // 1 byte, kept uninterpreted
// 4 bytes: from the header's first byte to the first byte after the disk.
inline constexpr int32_t kDiskSizeOffset = 0x1C;
inline constexpr int32_t kTrackTableOffset = 0x20;  // track table, kTrackCount entries

inline constexpr int32_t kTrackCount = 164;  // entries in the track table
// Each entry: offset of the track's first record from the disk header's
// first byte; 0 means the track is absent.
inline constexpr int32_t kTrackEntrySize = 4;

// --- Sector record header -----------------------------------------------

inline constexpr int32_t kSectorHeaderSize = 16;

inline constexpr int32_t kSectorCOffset = 0;          // cylinder of the sector ID
inline constexpr int32_t kSectorHOffset = 1;          // head of the sector ID
inline constexpr int32_t kSectorROffset = 2;          // sector number of the sector ID
inline constexpr int32_t kSectorNOffset = 3;          // size code: nominal size 128 << N
inline constexpr int32_t kRecordCountOffset = 4;      // 2 bytes: sector records in this track
inline constexpr int32_t kDensityOffset = 6;          // 1 byte
inline constexpr int32_t kDeletedMarkOffset = 7;      // 1 byte, non-zero: deleted data
inline constexpr int32_t kStatusOffset = 8;           // 1 byte, the drive's result code
inline constexpr int32_t kSectorDataSizeOffset = 14;  // 2 bytes: data bytes after this header

// --- Sector sizes ---------------------------------------------------------

inline constexpr int32_t kBaseSectorSize = 128;  // nominal size of size code 0
inline constexpr int32_t kMaxSizeCode = 23;  // largest code whose size fits a signed 32-bit value

// --- File ------------------------------------------------------------------

inline constexpr int32_t kMaxDisks = 64;  // disks of one file that are indexed

}  // namespace d88

#endif  // D88_D88_FORMAT_H
