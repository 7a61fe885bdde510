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
  kZip,        // archives: their entries are the images (formats/path_images.h)
  kGzip,
  kLzh,
  k7z,
  kRar,
  kXz,
  kBzip2,
  kTar,
  // Formats known by their signature and header, named, never read.
  kExtendedDsk,
  kCpcDsk,
  kTeledisk,
  kDmk,
  kWoz,
  kA2r,
  kIpf,
  k86f,
  kMfi,
  kFdi,  // the PC-98 formats
  kHdm,
  kNfd,
  kDim,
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

// Why a track that the file names gives no sectors.
enum class TrackLoss {
  kCutShort,  // its data runs past the end of the file
  kBroken,    // its header, or a field of it, does not hold
};

// A track index is 2 x C + H.
inline constexpr int32_t kIndexHeads = 2;

struct MissingTrack {
  int32_t track = 0;  // index, 2 x C + H
  TrackLoss why = TrackLoss::kCutShort;
  // The file's size when cut short; otherwise where the track's header,
  // or the field that does not hold, stands.
  int64_t at = 0;
};

// The tracks of a damaged file that give no sectors, so that a report can
// name them and a merge fill them from another read.
struct TrackLosses {
  std::vector<MissingTrack> tracks;  // ascending by track
  // Where a file of records, one after the other, stops holding: the
  // records from here on are not read, so which tracks they held is not
  // known. -1: every record was read.
  int64_t unreadFrom = -1;
  TrackLoss unreadWhy = TrackLoss::kCutShort;
  // A dump of one file a track (KryoFlux): each track's `at` is an offset
  // in its own file, not in one file of the whole disk.
  bool inTrackFiles = false;

  bool any() const { return !tracks.empty() || unreadFrom >= 0; }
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
  // Tracks the file names whose data is broken or missing: absent above.
  TrackLosses losses;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_DECODED_DISK_H
