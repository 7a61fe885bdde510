// Offsets and sizes of the headers that recognition looks at, and of
// ImageDisk's records.
#ifndef D88_FORMATS_FORMAT_LAYOUTS_H
#define D88_FORMATS_FORMAT_LAYOUTS_H

#include <cstddef>
#include <cstdint>

namespace d88fmt {

// --- SCP --------------------------------------------------------------------

inline constexpr char kScpSignature[] = "SCP";
inline constexpr size_t kScpRevolutionsOffset = 0x05;
inline constexpr size_t kScpFirstTrackOffset = 0x06;
inline constexpr size_t kScpLastTrackOffset = 0x07;
inline constexpr size_t kScpFluxWidthOffset = 0x09;  // 0 means 16
inline constexpr uint8_t kScpFluxWidth16 = 16;
inline constexpr size_t kScpHeadsOffset = 0x0A;  // 0 both, 1 side 0, 2 side 1
inline constexpr uint8_t kScpHeadsMax = 2;
inline constexpr size_t kScpTrackTableOffset = 0x10;
inline constexpr int32_t kScpTrackCount = 168;
inline constexpr size_t kScpTrackEntrySize = 4;
inline constexpr size_t kScpHeaderSize = kScpTrackTableOffset + kScpTrackCount * kScpTrackEntrySize;
inline constexpr char kScpTrackSignature[] = "TRK";
inline constexpr size_t kScpTrackNumberOffset = 3;
inline constexpr size_t kScpTrackHeaderFixed = 4;       // "TRK" and the track number
inline constexpr int64_t kScpRevolutionEntrySize = 12;  // duration, count, offset

// --- HFE --------------------------------------------------------------------

inline constexpr char kHfeV1Signature[] = "HXCPICFE";
inline constexpr char kHfeV3Signature[] = "HXCHFEV3";
inline constexpr size_t kHfeRevisionOffset = 0x08;
inline constexpr size_t kHfeTrackCountOffset = 0x09;
inline constexpr size_t kHfeSideCountOffset = 0x0A;
inline constexpr size_t kHfeTrackTableBlockOffset = 0x12;  // 2 bytes
inline constexpr size_t kHfeHeaderFieldsSize = 0x1A;       // through the alternative encodings
inline constexpr int64_t kHfeBlockSize = 512;
inline constexpr size_t kHfeTrackEntrySize = 4;  // block and length, 2 bytes each

// --- KryoFlux stream -------------------------------------------------------

inline constexpr uint8_t kKryoFluxOob = 0x0D;        // an out-of-band block's first byte
inline constexpr size_t kKryoFluxOobHeaderSize = 4;  // 0x0D, type, 16-bit size

// --- HxC MFM ----------------------------------------------------------------

inline constexpr char kHxcMfmSignature[] = "HXCMFM";  // and a 0 byte
inline constexpr size_t kHxcMfmSignatureSize = 7;
inline constexpr size_t kHxcMfmTrackCountOffset = 7;  // 2 bytes
inline constexpr size_t kHxcMfmSideCountOffset = 9;
inline constexpr size_t kHxcMfmBitRateOffset = 12;    // 2 bytes, kbit/s
inline constexpr size_t kHxcMfmTrackListOffset = 15;  // 4 bytes
inline constexpr size_t kHxcMfmHeaderSize = 19;
// Track number (2), side (1), size in bytes (4), offset (4).
inline constexpr size_t kHxcMfmEntrySize = 11;
inline constexpr size_t kHxcMfmEntrySideOffset = 2;
inline constexpr size_t kHxcMfmEntrySizeOffset = 3;
inline constexpr size_t kHxcMfmEntryOffsetOffset = 7;

// --- ImageDisk --------------------------------------------------------------

inline constexpr char kImdSignature[] = "IMD ";
inline constexpr uint8_t kImdHeaderEnd = 0x1A;
// Track record: mode, cylinder, head and map flags, sector count, size code.
inline constexpr size_t kImdTrackHeaderSize = 5;
inline constexpr size_t kImdModeOffset = 0;
inline constexpr size_t kImdCylinderOffset = 1;
inline constexpr size_t kImdHeadOffset = 2;
inline constexpr size_t kImdCountOffset = 3;
inline constexpr size_t kImdSizeCodeOffset = 4;
inline constexpr uint8_t kImdMaxMode = 5;  // 0-2 FM, 3-5 MFM
inline constexpr uint8_t kImdCylinderMapFlag = 0x80;
inline constexpr uint8_t kImdHeadMapFlag = 0x40;
inline constexpr uint8_t kImdHeadNumberMask = 0x3F;
inline constexpr uint8_t kImdMaxSizeCode = 6;  // 128 << 6 = 8192 bytes
inline constexpr uint8_t kImdMaxSectorType = 8;

}  // namespace d88fmt

#endif  // D88_FORMATS_FORMAT_LAYOUTS_H
