// Cutting a run of sectors of the current disk into a file.
#ifndef D88CUT_CUT_FILE_H
#define D88CUT_CUT_FILE_H

#include <cstddef>
#include <cstdint>

#include "console.h"
#include "d88/d88_reader.h"
#include "work_buffer.h"

namespace d88cut {

// One file of a disk: where its run of sectors starts, how many bytes of
// the run to drop from the front, and how many to write.
struct CutEntry {
  const char* name;
  int32_t track;  // track index, 2 * c + h on the disks of the set
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
  int32_t skip;
  int32_t length;
};

// The extraction table: the files of each disk kind, in the order they are
// cut. The program disk's three files lie back to back.
inline constexpr CutEntry kProgramDiskCuts[] = {
    {"DRIVER", 51, 25, 1, 16, 1, 0, 0x500},  // track 51 R16, track 52 R1-R4
    {"MUS00", 52, 26, 0, 5, 1, 0, 0x1100},   // track 52 R5-R16, track 53 R1-R5
    {"MUS01", 53, 26, 1, 6, 1, 0, 0xE00},    // track 53 R6-R16, track 54 R1-R3
};
inline constexpr CutEntry kCampaignDiskCuts[] = {
    {"MUS02", 14, 7, 0, 1, 1, 0, 0xE00},  // track 14 R1-R14
};
inline constexpr CutEntry kMapDiskCuts[] = {
    {"MUS03", 14, 7, 0, 14, 1, 0, 0x2A00},  // track 14 R14 to track 17 R7
};

// Every run of the table fits the work buffer.
template <size_t kCount>
constexpr bool allFitWorkBuffer(const CutEntry (&entries)[kCount]) {
  for (const CutEntry& entry : entries) {
    if (!WorkBuffer::holds(entry.skip, entry.length)) {
      return false;
    }
  }
  return true;
}
static_assert(allFitWorkBuffer(kProgramDiskCuts) && allFitWorkBuffer(kCampaignDiskCuts) &&
              allFitWorkBuffer(kMapDiskCuts));

class FileCutter {
 public:
  FileCutter(d88::D88Reader& reader, WorkBuffer& buffer, Console& console)
      : reader_(reader), buffer_(buffer), console_(console) {}

  // Gathers skip + length bytes of the run at (track, c, h, r, n) into the
  // work buffer and writes `length` of them, from byte `skip` on, to the
  // file `name` in the current directory. A run that ends early still gives
  // a file of the full length, zeros after what was read, with a warning.
  // Returns false, with nothing written, when the run's first sector cannot
  // be read in full, and false, with an error line, when the file cannot be
  // made.
  bool cutFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
               int32_t skip, int32_t length);

  bool cut(const CutEntry& entry) {
    return cutFile(entry.name, entry.track, entry.c, entry.h, entry.r, entry.n, entry.skip,
                   entry.length);
  }

 private:
  d88::D88Reader& reader_;
  WorkBuffer& buffer_;
  Console& console_;
};

}  // namespace d88cut

#endif  // D88CUT_CUT_FILE_H
