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

#include "d88/image_file.h"
#include "formats/decoded_disk.h"

namespace d88fmt {

enum class DecodeResult { kOk, kBroken, kReadError };

// What a read of `file` that gave less than it asked means: a read error,
// or a file that ends before its structure does.
inline DecodeResult failureOf(const d88::ImageFile& file) {
  return file.readFailed() ? DecodeResult::kReadError : DecodeResult::kBroken;
}

DecodeResult decodeScp(d88::ImageFile& file, DecodedDisk& disk);        // scp.cpp
DecodeResult decodeHfe(d88::ImageFile& file, DecodedDisk& disk);        // hfe.cpp, v1 and v3
DecodeResult decodeHxcMfm(d88::ImageFile& file, DecodedDisk& disk);     // hxc_mfm.cpp
DecodeResult decodeImageDisk(d88::ImageFile& file, DecodedDisk& disk);  // imd.cpp
DecodeResult decodeRaw(d88::ImageFile& file, DecodedDisk& disk);        // raw.cpp

}  // namespace d88fmt

#endif  // D88_FORMATS_DECODERS_H
