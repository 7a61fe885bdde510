// Several reads of one disk made into one.
//
// Each input is one read (a dump) of the same disk, in any format, as a
// DecodedDisk: a D88 disk read with readD88Disk, another format's disk as
// its decoder gave it. The merge makes one record of every sector ID (a
// track index and C, H, R, N) that any input holds: the first good read
// of it in the inputs' order (a repeated ID on one track is several reads
// too), else one combination of the reads that every input kept of it
// (combine_reads.h), else its first read that holds data, with its status,
// else its first read. A track or a sector that one input lacks is so
// taken from another. A disk that is not a read of the same disk as the
// others is found where two inputs' good reads of one sector differ: the
// merge is then refused, and says where.
//
// Everything works on disks in memory, so that the commands and the page
// merge the same way.
#ifndef D88_FORMATS_MERGE_DISKS_H
#define D88_FORMATS_MERGE_DISKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/decoded_disk.h"

namespace d88fmt {

// A status that says the read of the sector held: none, or the deleted
// data that a controller reports for a sector under a deleted-data mark.
bool isGoodStatus(uint8_t status);

// A sector of the merged disk that is still bad.
struct BadSector {
  int32_t track;
  uint8_t c;
  uint8_t h;
  uint8_t r;
  uint8_t n;
  uint8_t status;
  int32_t input;  // the input whose read the record holds, from 0
};

enum class MergeVerdict {
  kMerged,
  kReadsDiffer,  // two inputs hold good reads of one sector that differ
};

struct MergeResult {
  MergeVerdict verdict = MergeVerdict::kMerged;
  // kReadsDiffer: the first sector found so, and the two inputs (from 0):
  // the first with a good read of it, and the first whose good read differs.
  BadSector differing{};
  int32_t firstInput = 0;
  int32_t otherInput = 0;
  // kMerged: the sectors of the merged disk; those whose good read came
  // from each input; those made good by combining reads (across the
  // inputs, or by an input's decoder); those still bad, in the order they
  // stand on the disk.
  int32_t sectors = 0;
  std::vector<int32_t> goodFrom;
  int32_t combined = 0;
  std::vector<BadSector> bad;
  // The tracks each input's file lost (DecodedDisk::losses), one entry an
  // input; of the tracks any of them lost, those the merged disk holds
  // sectors of, taken from another input; and those it still lacks,
  // ascending, each with the first input's reason.
  std::vector<TrackLosses> lost;
  int32_t tracksFilled = 0;
  std::vector<MissingTrack> stillMissing;
};

// Merges the disks `inputs[0..count)` (count at least 1) into `out`: its
// tracks and sectors as above, each track's sectors in the order its first
// input holding the track has them, a sector only a later input holds
// after the one that input holds before it;
// the header (name, media type, write protection) of the first input; the
// tracks an input lost that no other gives a sector of, in out.losses. A
// combined sector has status kStatusGood and `combinedReads` set. Cost:
// the inputs' records and bytes, once each, and one combination of reads
// for each sector that no input read good.
MergeResult mergeDisks(const DecodedDisk* const* inputs, size_t count, DecodedDisk& out);

// Makes disk `index` of `reader` current and reads it into `disk` (kind
// kD88): every record
// once, each with its ID, status, deleted mark, density and the bytes its
// data size field gives, as far as the disk holds them; its header's name,
// media type and write protection. Reads of a record's bytes that fail
// give false (reader.readFailed() then tells), as does a disk that
// cannot be made current.
bool readD88Disk(d88::D88Reader& reader, int32_t index, DecodedDisk& disk);

// Gives the sectors of `disk`, read with readD88Disk from the D88 form of
// a decoded disk, what the decoder found of their reads (`facts`, with no
// bytes kept): the counts of reads and the soft reads that a merge
// combines, and the tracks its file lost. Tracks whose records do not pair
// one by one are left as read.
void addReadFacts(const DecodedDisk& facts, DecodedDisk& disk);

// One image to merge: its reader, and for a decoded image the decoder's
// facts of it (AnyImage::decoded()); null for a D88.
struct MergeSource {
  d88::D88Reader* reader;
  const DecodedDisk* facts;
};

enum class ImagesVerdict {
  kMerged,
  kDiskCountsDiffer,  // `input` holds another number of disks than the first
  kReadsDiffer,       // disk `disk`: see its MergeResult
  kReadError,         // reading disk `disk` of `input` failed
  kTooLarge,          // disk `disk` merged does not fit in a D88 file
};

struct ImagesMerge {
  ImagesVerdict verdict = ImagesVerdict::kMerged;
  int32_t disk = 0;                // from 0, where the verdict is not kMerged
  int32_t input = 0;               // from 0, for kDiskCountsDiffer and kReadError
  std::vector<MergeResult> disks;  // one per disk merged
};

// Merges disk k of every source into disk k of `out` (appended in D88
// form), for each k: every source must hold as many disks as the first.
// One disk of every source is held at a time, beside `out`. On any verdict
// but kMerged, `out` is as it was.
ImagesMerge mergeImages(const MergeSource* sources, size_t count, std::vector<uint8_t>& out);

}  // namespace d88fmt

#endif  // D88_FORMATS_MERGE_DISKS_H
