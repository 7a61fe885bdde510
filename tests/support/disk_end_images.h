// Campaign disks whose size field ends among the records of their tracks:
// the walks at the disk's end, where only a track's first header may start
// right at the end and a header that starts inside the disk is read whole.
#ifndef D88_TESTS_DISK_END_IMAGES_H
#define D88_TESTS_DISK_END_IMAGES_H

#include <cstdint>

#include "image_builder.h"

namespace d88test {

// The identification sector (track 0) and two sectors of track 14, R1
// filled with 0x11 and R2 with 0x22: 688 + 3 x 272 = 1,504 bytes. The size
// field is R2's header's offset plus `past`: with 0 that header starts right
// at the disk's end and is not the disk's; with 1 it starts inside the disk
// and is read.
Bytes campaignEndingAtItsSecondSector(uint32_t past);

// `sectors` sectors of track 14, R1 filled with 0x11, R2 with 0x22, and
// so on, then the identification sector, whose header starts right at the
// disk's end: track 0's entry, equal to the disk size, makes it the first
// header of track 0, which is read, while track 14's walk reaches it as a
// later header, which is not. With `twoWalks` track 15's entry points at
// the last of track 14's sectors, so that two walks, met there, reach the
// end together.
Bytes campaignWithItsIdAtTheEnd(int32_t sectors, bool twoWalks);

}  // namespace d88test

#endif  // D88_TESTS_DISK_END_IMAGES_H
