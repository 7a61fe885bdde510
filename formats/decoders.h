// One decoder per format, each turning one file into the disk it holds.
//
// A decoder is called once recognition (recognize.h) has taken the file
// for its format. It reads the file through `file`, checking every count,
// offset and length against the file before use, at a cost bounded by the
// file's size, and fills `disk`. kBroken: the structure does not hold
// (an offset past the end, a count out of range, a file cut short);
// kReadError: the file could not be read.
#ifndef D88_FORMATS_DECODERS_H
#define D88_FORMATS_DECODERS_H

#include <cstddef>
#include <cstdint>

#include "d88/image_file.h"
#include "formats/decoded_disk.h"

namespace d88fmt {

enum class DecodeResult { kOk, kBroken, kReadError };

// What a read of `file` that gave less than it asked means: a read error,
// or a file that ends before its structure does.
inline DecodeResult failureOf(const d88::ImageFile& file) {
  return file.readFailed() ? DecodeResult::kReadError : DecodeResult::kBroken;
}

// What an ImageDisk file may make its disk hold: a fill byte stands for a
// whole sector and a sector of no data costs the file one byte, so a small
// file could otherwise ask for far more memory than any floppy disk holds.
// Each record held counts kImdRecordCost bytes (its record and its D88
// sector header) on top of its data, against kImdMaxHeldBytes in all; and
// a track holds no more records than a D88 track's count field can give.
inline constexpr int64_t kImdMaxHeldBytes = int64_t{16} << 20;
inline constexpr int64_t kImdRecordCost = 96;
inline constexpr size_t kImdMaxRecordsPerTrack = 0xFFFF;

DecodeResult decodeScp(d88::ImageFile& file, DecodedDisk& disk);        // scp.cpp
DecodeResult decodeHfe(d88::ImageFile& file, DecodedDisk& disk);        // hfe.cpp, v1 and v3
DecodeResult decodeHxcMfm(d88::ImageFile& file, DecodedDisk& disk);     // hxc_mfm.cpp
DecodeResult decodeImageDisk(d88::ImageFile& file, DecodedDisk& disk);  // imd.cpp
DecodeResult decodeRaw(d88::ImageFile& file, DecodedDisk& disk);        // raw.cpp

}  // namespace d88fmt

#endif  // D88_FORMATS_DECODERS_H
