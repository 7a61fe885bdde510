// The one geometry a raw sector image has: the disks of the set, double
// sided, 40 cylinders of 16 sectors of 256 bytes. Nothing but the file's
// size tells such an image.
#ifndef D88_FORMATS_RAW_GEOMETRY_H
#define D88_FORMATS_RAW_GEOMETRY_H

#include <cstdint>

namespace d88fmt {

inline constexpr int32_t kRawCylinders = 40;
inline constexpr int32_t kRawHeads = 2;
inline constexpr int32_t kRawSectorsPerTrack = 16;
inline constexpr uint8_t kRawSizeCode = 1;
inline constexpr int32_t kRawSectorSize = 256;
inline constexpr int32_t kRawTracks = kRawCylinders * kRawHeads;
inline constexpr int64_t kRawImageSize =
    int64_t{kRawTracks} * kRawSectorsPerTrack * kRawSectorSize;  // 327,680

}  // namespace d88fmt

#endif  // D88_FORMATS_RAW_GEOMETRY_H
