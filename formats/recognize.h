// Tells which format an image file is in, from its first bytes alone.
//
// A D88 file has no signature, so a file whose first bytes make a
// plausible D88 header (its size field within the file, its track entries
// inside the disk) is a D88, whatever its name says. Otherwise a file
// whose signature and header hold (counts in range, as far as the file
// holds the header) is of that format, even when its tracks then turn
// out broken or cut short: it is a damaged file of that format, and its
// decoder says which tracks it lacks. Formats these tools only name
// (named_formats.h) and archives are told the same way. A file of exactly
// a raw image's size is a raw image. Anything else is a D88, as every
// file was before other formats were read.
#ifndef D88_FORMATS_RECOGNIZE_H
#define D88_FORMATS_RECOGNIZE_H

#include <cstddef>
#include <cstdint>

#include "d88/image_file.h"
#include "formats/decoded_disk.h"

namespace d88fmt {

// Reads through `file`, whose blocks already hold the first bytes once a
// reader has indexed it. A file that cannot be read is kD88: the reader
// then reports what it found.
ImageKind recognizeImage(d88::ImageFile& file);
// The same, with the file's first `length` bytes already at hand (as
// D88Reader::firstBytes keeps them; at most a disk header's are looked at),
// so that a file whose first bytes name no other format is not read again.
ImageKind recognizeImage(d88::ImageFile& file, const uint8_t* first, size_t length);

// Whether the first `length` bytes of a file of `fileSize` bytes make a D88
// disk header that a writer could have written, its size field anywhere
// (a D88 cut short is one too): what tells a D88 in an archive from the
// readme beside it, which has no signature either.
bool startsAsD88(const uint8_t* first, size_t length, int64_t fileSize);

}  // namespace d88fmt

#endif  // D88_FORMATS_RECOGNIZE_H
