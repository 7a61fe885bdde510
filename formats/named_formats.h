// The formats that these tools know by their signature and header, and
// name, but do not read: a user holding one is told what it is and to
// convert it, rather than shown it as a broken D88.
#ifndef D88_FORMATS_NAMED_FORMATS_H
#define D88_FORMATS_NAMED_FORMATS_H

#include <cstddef>
#include <cstdint>

#include "formats/decoded_disk.h"

namespace d88fmt {

// The named format whose signature and header `head` (the file's first
// `length` bytes, at most a D88 disk header's) and the file's size make;
// kD88 when none does. A plausible D88 header is the caller's to weigh
// first: it outweighs all of these.
ImageKind namedFormat(const uint8_t* head, size_t length, int64_t fileSize);

}  // namespace d88fmt

#endif  // D88_FORMATS_NAMED_FORMATS_H
