// The fields of a ZIP file that are read outside the library that unpacks
// it: where an archive is split over several files, and (for the zlib
// unpacker) its directory and local headers.
#ifndef D88_ARCHIVE_ZIP_LAYOUT_H
#define D88_ARCHIVE_ZIP_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace d88arc {

inline constexpr uint32_t kZipLocalSignature = 0x04034B50;
inline constexpr uint32_t kZipCentralSignature = 0x02014B50;
inline constexpr uint32_t kZipEndSignature = 0x06054B50;
// The first four bytes of the first part of a split or spanned archive.
inline constexpr uint32_t kZipSplitMarker = 0x08074B50;
inline constexpr uint32_t kZipSplitMarkerSingle = 0x30304B50;  // "PK00"

// End of central directory record.
inline constexpr size_t kZipEndSize = 22;
inline constexpr size_t kZipEndDiskOffset = 4;
inline constexpr size_t kZipEndDirectoryDiskOffset = 6;
inline constexpr size_t kZipEndEntriesOffset = 10;
inline constexpr size_t kZipEndDirectorySizeOffset = 12;
inline constexpr size_t kZipEndDirectoryOffset = 16;
inline constexpr size_t kZipEndCommentLengthOffset = 20;
inline constexpr size_t kZipMaxComment = 65535;

// Central directory header.
inline constexpr size_t kZipCentralSize = 46;
inline constexpr size_t kZipCentralFlagsOffset = 8;
inline constexpr size_t kZipCentralMethodOffset = 10;
inline constexpr size_t kZipCentralCrcOffset = 16;
inline constexpr size_t kZipCentralPackedOffset = 20;
inline constexpr size_t kZipCentralUnpackedOffset = 24;
inline constexpr size_t kZipCentralNameLengthOffset = 28;
inline constexpr size_t kZipCentralExtraLengthOffset = 30;
inline constexpr size_t kZipCentralCommentLengthOffset = 32;
inline constexpr size_t kZipCentralDiskOffset = 34;
inline constexpr size_t kZipCentralLocalOffset = 42;

// Local file header.
inline constexpr size_t kZipLocalSize = 30;
inline constexpr size_t kZipLocalNameLengthOffset = 26;
inline constexpr size_t kZipLocalExtraLengthOffset = 28;

inline constexpr uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr uint16_t kZipFlagUtf8 = 0x0800;
inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;
// A 32-bit field of this value stands for one held in a ZIP64 field.
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;

// Extra field: a 2-byte ID and a 2-byte length before its data.
inline constexpr size_t kZipExtraHeaderSize = 4;
// Info-ZIP Unicode Path: a version (1), the CRC-32 of the header's name,
// then the name as UTF-8.
inline constexpr uint16_t kZipUnicodePathId = 0x7075;
inline constexpr size_t kZipUnicodePathNameOffset = 5;
inline constexpr uint8_t kZipUnicodePathVersion = 1;

}  // namespace d88arc

#endif  // D88_ARCHIVE_ZIP_LAYOUT_H
