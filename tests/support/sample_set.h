// Made-up disks of the set, built with the image builder: an identification
// sector carrying the chosen signatures and the tracks that the set's files
// lie on, with pseudo-random sector data that tests can recompute.
#ifndef D88_TESTS_SAMPLE_SET_H
#define D88_TESTS_SAMPLE_SET_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

namespace d88test {

// Where the identification sector stands on every sample disk: track 0,
// C 0, H 0, R 4, N 1, 256 bytes.
inline constexpr int32_t kIdTrack = 0;
inline constexpr int32_t kIdR = 4;
inline constexpr int32_t kIdDataSize = 256;

// Which signatures the identification sector carries.
enum Signature : unsigned {
  kNoSignature = 0,
  kProgramSignature = 1u << 0,   // CB 47 28 06 at byte 0
  kCampaignSignature = 1u << 1,  // "Campaign" at byte 32
  kMapSignature = 1u << 2,       // half-width katakana at byte 0
};

using SectorPlace = std::pair<int, int>;  // track index, R

// Where one signature stands in the identification sector, and its bytes.
struct SignatureBytes {
  size_t offset;
  Bytes bytes;
};

// `kind` is one of the three signatures (not kNoSignature).
SignatureBytes signatureBytes(Signature kind);

// The identification sector's data up to and including `signature`, zeros
// before it: an overlay that puts those bytes in place.
Bytes signatureOverlay(const SignatureBytes& signature);

struct SampleDisk {
  unsigned signatures = kNoSignature;
  uint32_t seed = 1;
  std::string name;
  // Sectors left out of the image, and sectors stored with fewer bytes.
  std::set<SectorPlace> missing;
  std::map<SectorPlace, size_t> shortened;
  // Bytes laid over the start of a sector's data.
  std::map<SectorPlace, Bytes> overlays;
  // What a dump of a worn disk records of a sector: its status byte and
  // deleted-data flag, and the status bytes of further records with its ID
  // stored right after it (their data is the sector's, its first byte
  // inverted).
  std::map<SectorPlace, uint8_t> status;
  std::map<SectorPlace, uint8_t> deleted;
  std::map<SectorPlace, std::vector<uint8_t>> copies;
  // Track indexes stored; empty: track 0 and every track a file of the set
  // lies on (14 to 17, 51 to 54).
  std::set<int> tracks;

  Bytes build() const;
};

SampleDisk sampleDisk(unsigned signatures, uint32_t seed, std::string name);

// The sample disks the tests use most, each with its usual seed and a
// one-letter name, and an image of disks built and stored back to back.
SampleDisk program(uint32_t seed = 1);
SampleDisk campaign(uint32_t seed = 2);
SampleDisk mapDisk(uint32_t seed = 3);
SampleDisk stranger(uint32_t seed = 9);
Bytes image(const std::vector<SampleDisk>& disks);

// The data of sector R of `track` on a sample disk made with `seed`.
Bytes sectorData(uint32_t seed, int track, int r);

// `count` consecutive 256-byte sectors from (track, r), 16 to a track.
Bytes runData(uint32_t seed, int track, int r, int count);

// The bytes a file of the set must hold when cut from a whole sample disk.
Bytes expectedFile(const std::string& name, uint32_t seed);

// A quick whole set: program, campaign and map collection disks in order,
// each storing `tracks` (empty: as SampleDisk::tracks); as one image, or
// each disk built alone.
Bytes sampleSetImage(const std::set<int>& tracks = {});
std::vector<Bytes> sampleSetDisks(const std::set<int>& tracks = {});

// Every track index of a whole 2D disk: 40 cylinders, 2 heads.
std::set<int> whole2dDiskTracks();

// A disk of some other set, of the large 2HD size: every track of 77
// cylinders and 2 heads stored, 8 sectors of 1,024 bytes each (about
// 1.2 MB), and no signature.
Bytes strangerDisk2hd(uint32_t seed);

}  // namespace d88test

#endif  // D88_TESTS_SAMPLE_SET_H
