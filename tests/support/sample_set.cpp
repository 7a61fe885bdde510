/*
 * Makes D88 images in memory from SampleDisk descriptions and recomputes the bytes that a cut of
 * them must give. Both sides draw on sectorData, which depends on nothing but seed, track and R,
 * so expectedFile needs no image to answer. SampleDisk::build starts from that data, or from
 * idSectorData in the identification sector, and then applies the description's overlays,
 * shortening and status changes in a fixed order. The seed given to expectedFile must be that of
 * the disk the file was cut from.
 */
#include "sample_set.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace d88test {

namespace {

constexpr int kSectorsPerTrack = 16;
constexpr size_t kSectorSize = 256;
// Track 0 holds the identification sector; the files lie on 14 to 17 and
// 51 to 54.
const std::set<int> kAllTracks = {0, 14, 15, 16, 17, 51, 52, 53, 54};

// Overwrites in place and does not grow `data`: `offset` plus the length of `bytes` must not pass
// its end.
void overlay(Bytes& data, const Bytes& bytes, size_t offset) {
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes idSectorData(unsigned signatures, uint32_t seed) {
  constexpr Signature kKinds[] = {kProgramSignature, kMapSignature, kCampaignSignature};
  Bytes data = sectorData(seed, kIdTrack, kIdR);
  // The pattern must not carry a signature by chance.
  for (Signature kind : kKinds) {
    // Zeroing the first byte is enough, as none of the signatures starts with 0. All kinds are
    // cleared before any is laid down, because the program and map signatures share offset 0 and a
    // later clearing would damage one already placed.
    data[signatureBytes(kind).offset] = 0;
  }
  for (Signature kind : kKinds) {
    if ((signatures & kind) != 0) {
      const SignatureBytes signature = signatureBytes(kind);
      overlay(data, signature.bytes, signature.offset);
    }
  }
  return data;
}

}  // namespace

SignatureBytes signatureBytes(Signature kind) {
  switch (kind) {
    case kProgramSignature:
      return {0, {0xCB, 0x47, 0x28, 0x06}};
    case kCampaignSignature:
      return {32, {'C', 'a', 'm', 'p', 'a', 'i', 'g', 'n'}};
    case kMapSignature:
      // Half-width katakana, Shift_JIS.
      return {0, {0xB7, 0xAC, 0xDD, 0xCD, 0xDF, 0xB0, 0xDD}};
    case kNoSignature:
      break;
  }
  throw std::invalid_argument("no signature");
}

// Laid over a sector, the leading zeros also wipe what stood before the signature: the campaign
// overlay is 32 zeros and 8 letters, and so removes a signature at byte 0.
Bytes signatureOverlay(const SignatureBytes& signature) {
  Bytes data(signature.offset, 0);
  data.insert(data.end(), signature.bytes.begin(), signature.bytes.end());
  return data;
}

Bytes sectorData(uint32_t seed, int track, int r) {
  // Seeds stand 4096 apart and tracks 16, so with 80 tracks the most that is added is 79 * 16 + 16
  // = 1280 and pattern numbers do not collide. Seed 1, track 14, R 1 gives 4096 + 224 + 1 = 4321.
  return pattern(seed * 4096u + static_cast<uint32_t>(track * kSectorsPerTrack + r), kSectorSize);
}

Bytes runData(uint32_t seed, int track, int r, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const Bytes data = sectorData(seed, track, r);
    out.insert(out.end(), data.begin(), data.end());
    // R counts from 1, so a run goes from R 16 to R 1 of the next track: DRIVER, five sectors from
    // track 51 R 16, continues with track 52 R 1 to R 4.
    if (++r > kSectorsPerTrack) {
      r = 1;
      ++track;
    }
  }
  return out;
}

Bytes expectedFile(const std::string& name, uint32_t seed) {
  struct Run {
    const char* name;
    int track, r, count;
  };
  static const Run kRuns[] = {
      {"DRIVER", 51, 16, 5}, {"MUS00", 52, 5, 17},  {"MUS01", 53, 6, 14},
      {"MUS02", 14, 1, 14},  {"MUS03", 14, 14, 42},
  };
  for (const Run& run : kRuns) {
    if (name == run.name) {
      return runData(seed, run.track, run.r, run.count);
    }
  }
  throw std::invalid_argument("no such file of the set: " + name);
}

SampleDisk sampleDisk(unsigned signatures, uint32_t seed, std::string name) {
  SampleDisk disk;
  disk.signatures = signatures;
  disk.seed = seed;
  disk.name = std::move(name);
  return disk;
}

Bytes SampleDisk::build() const {
  DiskBuilder disk;
  disk.name(name).mediaType(0x00);
  for (int track : tracks.empty() ? kAllTracks : tracks) {
    // Sectors stand rotated on each track, as many writers store them.
    for (int i = 0; i < kSectorsPerTrack; ++i) {
      // Each track starts 5 further on and still gets each R once: track 14 starts at 70 % 16 + 1
      // = R 7 and ends at R 6.
      const int r = (i + track * 5) % kSectorsPerTrack + 1;
      const SectorPlace place{track, r};
      if (missing.count(place) != 0) {
        continue;
      }
      SectorRecord record;
      record.c = static_cast<uint8_t>(track / 2);
      record.h = static_cast<uint8_t>(track % 2);
      record.r = static_cast<uint8_t>(r);
      record.n = 1;
      record.data = track == kIdTrack && r == kIdR ? idSectorData(signatures, seed)
                                                   : sectorData(seed, track, r);
      // Overlays come before shortening, while the data still has its full 256 bytes to write
      // over.
      if (auto it = overlays.find(place); it != overlays.end()) {
        overlay(record.data, it->second, 0);
      }
      if (auto it = shortened.find(place); it != shortened.end()) {
        record.data.resize(it->second);
      }
      if (auto it = status.find(place); it != status.end()) {
        record.status = it->second;
      }
      if (auto it = deleted.find(place); it != deleted.end()) {
        record.deleted = it->second;
      }
      const auto further = copies.find(place);
      // Taken before `record` is moved from, and after the changes above, so that further records
      // carry the same overlays and length.
      SectorRecord copy = record;
      disk.sector(track, std::move(record));
      if (further != copies.end()) {
        copy.deleted = 0;
        // A sector shortened to 0 bytes has no first byte to invert.
        if (!copy.data.empty()) {
          copy.data[0] = static_cast<uint8_t>(~copy.data[0]);
        }
        for (uint8_t code : further->second) {
          copy.status = code;
          disk.sector(track, copy);
        }
      }
    }
  }
  return disk.build();
}

SampleDisk program(uint32_t seed) { return sampleDisk(kProgramSignature, seed, "P"); }
SampleDisk campaign(uint32_t seed) { return sampleDisk(kCampaignSignature, seed, "C"); }
SampleDisk mapDisk(uint32_t seed) { return sampleDisk(kMapSignature, seed, "M"); }
SampleDisk stranger(uint32_t seed) { return sampleDisk(kNoSignature, seed, "S"); }

Bytes image(const std::vector<SampleDisk>& disks) {
  std::vector<Bytes> built;
  built.reserve(disks.size());
  for (const SampleDisk& disk : disks) {
    built.push_back(disk.build());
  }
  return concat(built);
}

std::vector<Bytes> sampleSetDisks(const std::set<int>& tracks) {
  std::vector<Bytes> disks;
  // The seeds match the defaults of program(), campaign() and mapDisk(), so expectedFile takes the
  // same ones for either kind of image.
  for (SampleDisk disk :
       {sampleDisk(kProgramSignature, 1, "PROGRAM"), sampleDisk(kCampaignSignature, 2, "CAMPAIGN"),
        sampleDisk(kMapSignature, 3, "MAP COLLECTION")}) {
    disk.tracks = tracks;
    disks.push_back(disk.build());
  }
  return disks;
}

Bytes sampleSetImage(const std::set<int>& tracks) { return concat(sampleSetDisks(tracks)); }

std::set<int> whole2dDiskTracks() {
  constexpr int k2dTracks = 80;
  std::set<int> tracks;
  for (int track = 0; track < k2dTracks; ++track) {
    tracks.insert(track);
  }
  return tracks;
}

Bytes strangerDisk2hd(uint32_t seed) {
  constexpr int kCylinders = 77;
  constexpr int kHeads = 2;
  constexpr int kSectors = 8;
  constexpr uint8_t kSizeCode = 3;  // 128 << 3 = 1,024 bytes
  constexpr uint8_t kMedia2hd = 0x20;
  DiskBuilder disk;
  disk.name("STRANGER").mediaType(kMedia2hd);
  for (int track = 0; track < kCylinders * kHeads; ++track) {
    for (int r = 1; r <= kSectors; ++r) {
      SectorRecord record;
      record.c = static_cast<uint8_t>(track / kHeads);
      record.h = static_cast<uint8_t>(track % kHeads);
      record.r = static_cast<uint8_t>(r);
      record.n = kSizeCode;
      record.data = pattern(seed * 65536u + static_cast<uint32_t>(track * kSectors + r),
                            size_t{128} << kSizeCode);
      disk.sector(track, std::move(record));
    }
  }
  return disk.build();
}

}  // namespace d88test
