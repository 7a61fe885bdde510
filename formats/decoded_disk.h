// A disk as a decoder of a non-D88 image gives it: for each track index,
// the sector records it found, in the order they stand on the track, each
// with its ID, what the read said of it and its bytes. Written out in D88
// form (to_d88.h) it is read like any other disk.
#ifndef D88_FORMATS_DECODED_DISK_H
#define D88_FORMATS_DECODED_DISK_H

#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_format.h"
#include "formats/combine_reads.h"

namespace d88fmt {

// What kind of file an image is, as its first bytes and its structure say.
enum class ImageKind {
  kD88,        // no other signature holds: read as D88, as ever
  kScp,        // flux transitions of each revolution
  kHfe,        // bit cells, HFE version 1
  kHfeV3,      // bit cells, HFE version 3 (with opcodes)
  kKryoFlux,   // flux of each revolution, one stream file a track
  kHxcMfm,     // bit cells, HxC MFM bitstream
  kImageDisk,  // ImageDisk sector records
  kRaw,        // raw sectors, 40 x 2 x 16 x 256 bytes
  kZip,        // archives: named, never read as a disk
  kGzip,
  kLzh,
  k7z,
  kRar,
};

// D88 record status bytes that a decoder gives a sector.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusIdCrcError = 0xA0;
inline constexpr uint8_t kStatusDataCrcError = 0xB0;
inline constexpr uint8_t kStatusNoDataMark = 0xF0;

struct DecodedSector {
  uint8_t c = 0;
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  uint8_t status = kStatusGood;
  bool deleted = false;  // written under a deleted-data mark
  // The record's density byte in D88 form: 0x00 double (every decoder's),
  // 0x40 single; a D88 disk read for a merge keeps its own.
  uint8_t density = 0x00;
  // 128 << n bytes as read (empty for a status of kStatusNoDataMark).
  std::vector<uint8_t> data;
  // Flux and bit-cell formats: how many revolutions held an ID of this
  // sector, how many of those reads had both CRCs good, and the revolution
  // (from 0) whose read the record holds. Sector formats: 1, 1 or 0, 0.
  int32_t reads = 1;
  int32_t goodReads = 1;
  int32_t takenFromRevolution = 0;
  // Flux formats: a good record that no single read gave, recovered by
  // combining this many reads (combine_reads.h); 0 for a plain read.
  int32_t combinedReads = 0;
  // Flux formats: where no read was good, even combined, the reads of it
  // that another dump's reads can be combined with (bounded in number and
  // in the disk's bytes); empty otherwise.
  std::vector<SoftRead> softReads;
};

struct DecodedTrack {
  std::vector<DecodedSector> sectors;
};

struct DecodedDisk {
  ImageKind kind = ImageKind::kD88;
  // Indexed by track index (2 x C + H); a track with no sector is absent.
  std::vector<DecodedTrack> tracks;  // at most d88::kTrackCount
  bool writeProtected = false;
  // The header's name and media type in D88 form: none and 2D for every
  // decoder; a D88 disk read for a merge keeps its own.
  std::string name;
  uint8_t mediaType = 0x00;
  // Flux and bit-cell formats (0 for the others): revolutions read per
  // track, the measured time of one revolution and the data rate.
  int32_t revolutions = 0;
  double rotationMs = 0.0;
  double kbitPerSecond = 0.0;
  // Sectors whose record holds a good read from a revolution after the
  // first, where the first read of them was bad.
  int32_t recoveredLater = 0;
  // Sectors whose record was recovered by combining reads.
  int32_t combined = 0;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_DECODED_DISK_H
