// Writes a decoded disk in D88 form, so that the reader reads it as it
// reads any D88 disk.
#ifndef D88_FORMATS_TO_D88_H
#define D88_FORMATS_TO_D88_H

#include <cstdint>
#include <vector>

#include "formats/decoded_disk.h"

namespace d88fmt {

// Appends `disk` to `out` as one D88 disk: the name, media type and
// write-protect flag of the disk (a decoder's: none, 2D), its tracks in
// rising index and the records of each in the order the decoder found
// them, each with its ID, status, deleted-data mark, bytes and density (a
// decoder's: double). False when the disk
// cannot be written so (a track index outside the table, a sector of more
// than 65,535 bytes, a disk past 2^31 - 1 bytes); `out` is then as it was.
bool toD88(const DecodedDisk& disk, std::vector<uint8_t>& out);

}  // namespace d88fmt

#endif  // D88_FORMATS_TO_D88_H
