// The plan of a pass over the disks of one image: which disk is taken as
// which kind of the set, and what each of its files' runs yields. Every
// command that cuts or reports the set's files decides through planPass, so
// they cannot disagree.
#ifndef D88SET_PASS_PLAN_H
#define D88SET_PASS_PLAN_H

#include <cstdint>
#include <vector>

#include "d88/d88_reader.h"
#include "set/disk_set.h"
#include "set/work_buffer.h"

namespace d88set {

struct DiskPlan {
  int32_t index;        // 0-based in the image, for D88Reader::selectDisk
  int32_t position;     // 1-based, counted over the whole pass
  int32_t idLength;     // bytes the identification-sector read gave; 0: missing
  uint32_t signatures;  // bit k: the identification sector passes kind k's test
  int32_t takenAs;      // the kind the disk is taken as, or kNoKind
  // A kind whose test the disk passes but that an earlier disk was taken
  // as, and that disk's position; kNoKind and 0 when there is none.
  int32_t passedOverKind;
  int32_t passedOverFor;
};

enum class FileState {
  kComplete,    // the whole run was read
  kShort,       // the run ends early: the file is written padded with zeros
  kNotWritten,  // the run's first sector is missing or short: no file
  kNoDisk,      // no disk was taken as the file's kind
};

// What gathering one file's run into the work buffer yielded.
struct RunOutcome {
  FileState state;
  int32_t bytesRead;          // of skip + length, as readSectors counts
  d88::SectorAddress first;   // the run's first sector
  d88::SectorAddress last;    // the last sector read in full (complete or short)
  d88::SectorAddress failed;  // short or not written: the sector not read in full
  int32_t failedLength;       // what that sector's read gave: 0 when missing
};

struct FilePlan {
  int32_t file;  // index in kSetFiles
  int32_t disk;  // position of the disk cut from, 0 when none
  RunOutcome run;
};

// Found marks carried through a pass. A fresh state starts a pass; handing
// the same state to the next image continues the pass as if that image's
// disks followed the earlier ones in one file.
struct PassState {
  int32_t foundAt[kKindCount] = {};  // position of the disk taken as each kind, 0: none
  int32_t disksSeen = 0;

  bool complete() const {
    for (int32_t at : foundAt) {
      if (at == 0) {
        return false;
      }
    }
    return true;
  }
};

// Makes disk `index` current with the set's sector range and reads its
// identification sector into the first kIdSectorSize bytes of `buffer`,
// zeros where the sector is missing or shorter. Returns the bytes read.
int32_t readIdSector(d88::D88Reader& reader, int32_t index, WorkBuffer& buffer);

// Decides what a disk whose identification sector passes the tests of
// `signatures` (as signaturesIn tells) is taken as, and marks its kind
// found.
DiskPlan decideDisk(int32_t index, int32_t idLength, uint32_t signatures, PassState& state);

// Gathers skip + length bytes of the run at `start` of the current disk
// into `buffer`, zeros past what was read.
RunOutcome gatherRun(d88::D88Reader& reader, const d88::SectorAddress& start, int32_t skip,
                     int32_t length, WorkBuffer& buffer);

// The sectors that the run of file `file` of kSetFiles reads on the
// reader's current disk (whose sector range readIdSector set), in run
// order, as gatherRun steps through them; none for a size code outside
// the format's.
std::vector<d88::SectorAddress> runSectors(const d88::D88Reader& reader, int32_t file);

// How many sectors of `run`, from its first in run order, a file written
// from it holds in full: every sector of a complete run, those read in
// full of a short one, none where nothing was written.
int32_t sectorsHeld(const CutEntry& entry, const RunOutcome& run);

// One pass over the disks of the reader's open image. For each disk, in
// file order, `visitor.disk(const DiskPlan&, const WorkBuffer&)` is called
// while the buffer holds the disk's identification sector; for each file of a
// disk taken as a kind, in table order, its run is gathered into `buffer`
// and `visitor.file(const FilePlan&, const WorkBuffer&)` is called before
// the next read. Files of a kind that no disk was taken as are left to
// the caller: `state` tells which.
//
// A read error ends the pass where it struck (reader.readFailed() tells):
// the disk whose identification sector, or the file whose run, it struck is
// not handed to the visitor, since what was read of it may be anything.
template <class Visitor>
void planPass(d88::D88Reader& reader, WorkBuffer& buffer, PassState& state, Visitor& visitor) {
  const int32_t count = reader.diskCount();
  for (int32_t index = 0; index < count && !reader.readFailed(); ++index) {
    const int32_t idLength = readIdSector(reader, index, buffer);
    if (reader.readFailed()) {
      return;
    }
    const DiskPlan disk = decideDisk(index, idLength, signaturesIn(buffer.data()), state);
    visitor.disk(disk, buffer);
    if (disk.takenAs == kNoKind) {
      continue;
    }
    const KindEntry& kind = kKinds[disk.takenAs];
    for (int32_t file = kind.firstFile; file < kind.firstFile + kind.fileCount; ++file) {
      const CutEntry& entry = kSetFiles[file];
      const FilePlan plan{file, disk.position,
                          gatherRun(reader, {entry.track, entry.c, entry.h, entry.r, entry.n},
                                    entry.skip, entry.length, buffer)};
      if (reader.readFailed()) {
        return;
      }
      visitor.file(plan, buffer);
    }
  }
}

}  // namespace d88set

#endif  // D88SET_PASS_PLAN_H
