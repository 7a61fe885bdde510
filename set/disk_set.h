// The disk set: the three kinds of disk it holds, how each is recognized,
// and the files cut from each. Everything that decides what a pass over an
// image does is stated here once; the commands only report or act on it.
#ifndef D88SET_DISK_SET_H
#define D88SET_DISK_SET_H

#include <cstddef>
#include <cstdint>

#include "set/work_buffer.h"

namespace d88set {

template <class T, size_t kCount>
constexpr int32_t countOf(const T (&)[kCount]) {
  return static_cast<int32_t>(kCount);
}

// --- Identification sector -------------------------------------------------

// Track 0, C 0, H 0, R 4, N 1 of every disk of the set: 256 bytes whose
// first bytes carry the disk's signature.
inline constexpr int32_t kIdTrack = 0;
inline constexpr int32_t kIdC = 0;
inline constexpr int32_t kIdH = 0;
inline constexpr int32_t kIdR = 4;
inline constexpr int32_t kIdN = 1;
inline constexpr int32_t kIdSectorSize = 256;

// Sector numbers of every track of the set's disks; runs step by them.
inline constexpr int32_t kFirstSector = 1;
inline constexpr int32_t kLastSector = 16;

// --- Kinds of disk ---------------------------------------------------------

// In recognition order: a disk is tested against the kinds in this order
// and taken as the first kind whose test it passes and that was not found
// on an earlier disk.
enum DiskKind : int32_t {
  kProgramDisk = 0,
  kCampaignDisk = 1,
  kMapCollectionDisk = 2,
};
inline constexpr int32_t kKindCount = 3;
inline constexpr int32_t kNoKind = -1;

inline constexpr uint8_t kProgramSignature[] = {0xCB, 0x47, 0x28, 0x06};
inline constexpr uint8_t kCampaignSignature[] = {'C', 'a', 'm', 'p', 'a', 'i', 'g', 'n'};
// "ｷｬﾝﾍﾟｰﾝ" in half-width katakana, Shift_JIS.
inline constexpr uint8_t kMapCollectionSignature[] = {0xB7, 0xAC, 0xDD, 0xCD, 0xDF, 0xB0, 0xDD};

// --- Files -------------------------------------------------------------------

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

// The extraction table, in the order the files are cut: each kind's files
// stand together, kinds in recognition order. The program disk's three
// files lie back to back.
inline constexpr CutEntry kSetFiles[] = {
    {"DRIVER", 51, 25, 1, 16, 1, 0, 0x500},  // track 51 R16, track 52 R1-R4
    {"MUS00", 52, 26, 0, 5, 1, 0, 0x1100},   // track 52 R5-R16, track 53 R1-R5
    {"MUS01", 53, 26, 1, 6, 1, 0, 0xE00},    // track 53 R6-R16, track 54 R1-R3
    {"MUS02", 14, 7, 0, 1, 1, 0, 0xE00},     // campaign disk: track 14 R1-R14
    {"MUS03", 14, 7, 0, 14, 1, 0, 0x2A00},   // map collection disk: track 14 R14 to track 17 R7
};
inline constexpr int32_t kFileCount = countOf(kSetFiles);

struct KindEntry {
  const char* key;  // the kind's name in machine-readable reports
  int32_t offset;   // where the signature stands in the identification sector
  const uint8_t* signature;
  int32_t length;
  int32_t firstFile;  // the kind's files in kSetFiles
  int32_t fileCount;
};

inline constexpr KindEntry kKinds[kKindCount] = {
    {"program", 0, kProgramSignature, countOf(kProgramSignature), 0, 3},
    {"campaign", 32, kCampaignSignature, countOf(kCampaignSignature), 3, 1},
    {"mapCollection", 0, kMapCollectionSignature, countOf(kMapCollectionSignature), 4, 1},
};

// The kind whose files include file `file` of kSetFiles.
constexpr int32_t kindOfFile(int32_t file) {
  for (int32_t kind = 0; kind < kKindCount; ++kind) {
    if (file >= kKinds[kind].firstFile && file < kKinds[kind].firstFile + kKinds[kind].fileCount) {
      return kind;
    }
  }
  return kNoKind;
}

// The table is consistent: every file belongs to exactly one kind, in
// order; every run fits the work buffer; every signature lies inside the
// identification sector.
constexpr bool setTablesAreConsistent() {
  int32_t next = 0;
  for (const KindEntry& kind : kKinds) {
    if (kind.firstFile != next || kind.fileCount <= 0 || kind.offset < 0 ||
        kind.offset + kind.length > kIdSectorSize) {
      return false;
    }
    next += kind.fileCount;
  }
  for (const CutEntry& entry : kSetFiles) {
    if (!WorkBuffer::holds(entry.skip, entry.length)) {
      return false;
    }
  }
  return next == kFileCount && WorkBuffer::kSize >= kIdSectorSize;
}
static_assert(setTablesAreConsistent());

// Which kinds' tests an identification sector of kIdSectorSize bytes
// passes: bit k set for kind k.
uint32_t signaturesIn(const uint8_t* idSector);

}  // namespace d88set

#endif  // D88SET_DISK_SET_H
