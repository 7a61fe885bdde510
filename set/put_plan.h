// Putting files back: the inverse of a pass. planPut walks the same plan
// that d88cut cuts by (planPass) and, for each file given, names the
// records its bytes go into, in the order the cut reads them, so that the
// cut and the put cannot drift apart. The command and the page both put
// files back through it.
#ifndef D88SET_PUT_PLAN_H
#define D88SET_PUT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d88/d88_reader.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace d88set {

// The bytes of one file to put back, or none (bytes null): indexed as
// kSetFiles.
struct FileToPut {
  const uint8_t* bytes = nullptr;
  int64_t size = 0;
};

enum class PutState {
  kNotGiven,     // no bytes were given for the file
  kPut,          // every sector of its run is named in the plan
  kWrongSize,    // its size is not the length its run holds
  kNoDisk,       // no disk of the image was taken as its kind
  kMissing,      // a sector of its run is not on the disk (`at` names it)
  kCutShort,     // a sector of its run holds fewer bytes than its size (`at`)
  kOverlapping,  // a sector's bytes lie over bytes the pass reads for
                 // something else, or past its disk's end (`at`)
};

// One record that a put writes: its data from `dataOffset` on takes
// `length` bytes of the file from `fileOffset` on, and its status and
// deleted-data mark become 0.
struct SectorPut {
  int32_t file;        // index in kSetFiles
  int64_t position;    // the record header's file offset
  int32_t dataOffset;  // where in the record's data the bytes go
  int32_t fileOffset;
  int32_t length;
  d88::SectorAddress address;
  uint8_t status;  // the marks as IMAGE holds them
  uint8_t deleted;
};

struct FilePut {
  PutState state = PutState::kNotGiven;
  int32_t disk = 0;  // position in the pass of the disk put on; 0 when none
  d88::SectorAddress first{};
  d88::SectorAddress last{};
  d88::SectorAddress at{};   // the sector that refused the put
  int32_t atLength = 0;      // kCutShort: the bytes that sector holds
  int32_t sectors = 0;       // records written
  int32_t marksCleared = 0;  // of them, records whose status or deleted flag was set
  int32_t firstMarked = -1;  // index in PutPlan::sectors of the first of those
};

struct PutPlan {
  FilePut files[kFileCount];
  std::vector<SectorPut> sectors;  // in file order, each file's in run order
  bool readFailed = false;         // a read of the image failed: nothing may be put

  // True when every file given can be put and the image was read whole.
  bool ready() const {
    if (readFailed) {
      return false;
    }
    for (const FilePut& file : files) {
      if (file.state != PutState::kNotGiven && file.state != PutState::kPut) {
        return false;
      }
    }
    return true;
  }
};

// The size a file to put must have: the length its run holds.
constexpr int64_t putSizeOf(int32_t file) { return kSetFiles[file].length; }

// Plans the put of `files` into the disks of the reader's open image: one
// pass as planPass makes it, with the same recognition and the same
// sectors. Reads the image; writes nothing.
PutPlan planPut(d88::D88Reader& reader, WorkBuffer& buffer, const FileToPut (&files)[kFileCount]);

// Writes what the plan puts into `block`, the `length` bytes of the image
// from byte `position` on, in place: a copy of the image block by block
// patched so is the image with the files put back.
void applyPut(const PutPlan& plan, const FileToPut (&files)[kFileCount], int64_t position,
              uint8_t* block, size_t length);

}  // namespace d88set

#endif  // D88SET_PUT_PLAN_H
