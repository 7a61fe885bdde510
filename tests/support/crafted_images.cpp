#include "crafted_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "d88/d88_format.h"
#include "sample_set.h"

namespace d88test {

namespace {

constexpr int32_t kAliasedTracks = 123;
constexpr int32_t kLargestDataSize = 65535;
// Record counts that end no walk here: one above the record's place, or
// 1 for any record past a walk's first.
constexpr int32_t kNeverEnds = 65535;
constexpr int32_t kNotFirst = 1;

// Writes bytes at positions of one file; what is never written stays a
// hole.
class SparseFile {
 public:
  explicit SparseFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
      fail("open");
    }
  }
  ~SparseFile() { (void)::close(fd_); }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  void put(int64_t position, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(position + static_cast<int64_t>(done)));
      if (n <= 0) {
        fail("pwrite");
      }
      done += static_cast<size_t>(n);
    }
  }
  void resize(int64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      fail("ftruncate");
    }
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::perror(what);
    std::abort();
  }
  int fd_;
};

void putLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// A disk header of `size` bytes whose tracks [0, tracks) all start at
// `entry`.
std::vector<uint8_t> diskHeader(int64_t size, int32_t tracks, int64_t entry) {
  std::vector<uint8_t> header(d88::kDiskHeaderSize, 0);
  putLe(header, d88::kDiskSizeOffset, static_cast<uint32_t>(size), 4);
  for (int32_t t = 0; t < tracks; ++t) {
    putLe(
        header,
        static_cast<size_t>(d88::kTrackTableOffset) + static_cast<size_t>(t) * d88::kTrackEntrySize,
        static_cast<uint32_t>(entry), 4);
  }
  return header;
}

// A record header that no d88cut lookup matches (C and H 255, R 0).
void putRecordHeader(std::vector<uint8_t>& bytes, size_t at, int32_t dataSize,
                     int32_t count = kNeverEnds) {
  bytes[at + d88::kSectorCOffset] = 0xFF;
  bytes[at + d88::kSectorHOffset] = 0xFF;
  bytes[at + d88::kSectorROffset] = 0;
  bytes[at + d88::kSectorNOffset] = 1;
  putLe(bytes, at + d88::kRecordCountOffset, static_cast<uint32_t>(count), 2);
  putLe(bytes, at + d88::kSectorDataSizeOffset, static_cast<uint32_t>(dataSize), 2);
}

// The identification sector of `kind` as one record.
std::vector<uint8_t> idRecord(Signature kind) {
  std::vector<uint8_t> record(d88::kSectorHeaderSize + kIdDataSize, 0);
  record[d88::kSectorROffset] = kIdR;
  record[d88::kSectorNOffset] = 1;
  putLe(record, d88::kRecordCountOffset, kNeverEnds, 2);
  putLe(record, d88::kSectorDataSizeOffset, kIdDataSize, 2);
  const SignatureBytes signature = signatureBytes(kind);
  for (size_t i = 0; i < signature.bytes.size(); ++i) {
    record[d88::kSectorHeaderSize + signature.offset + i] = signature.bytes[i];
  }
  return record;
}

constexpr Signature kSetKinds[] = {kProgramSignature, kCampaignSignature, kMapSignature};

// A disk whose tracks all start at one chain of zero-size records, after
// the identification record of `kind` when there is one. With `fromAnyRecord`
// every record counts 65,535, so that a walk may start at any of them and
// goes on for as many; else the walk from the disk's first record goes on
// to the disk's end.
std::vector<uint8_t> aliasedDisk(int64_t diskSize, int32_t tracks, Signature kind,
                                 bool fromAnyRecord = false) {
  std::vector<uint8_t> disk = diskHeader(diskSize, tracks, d88::kDiskHeaderSize);
  if (kind != kNoSignature) {
    const std::vector<uint8_t> id = idRecord(kind);
    disk.insert(disk.end(), id.begin(), id.end());
  }
  const size_t end = static_cast<size_t>(diskSize);
  for (size_t at = disk.size(); at + d88::kSectorHeaderSize <= end; at = disk.size()) {
    disk.resize(at + d88::kSectorHeaderSize);
    const bool first = at == d88::kDiskHeaderSize;
    putRecordHeader(disk, at, 0, fromAnyRecord || first ? kNeverEnds : kNotFirst);
  }
  disk.resize(end, 0);
  return disk;
}

// Bare headers every 16 + 65,535 bytes from `from` to `to`.
void putBareHeaders(SparseFile& file, int64_t from, int64_t to) {
  std::vector<uint8_t> header(d88::kSectorHeaderSize, 0);
  for (int64_t at = from; at + d88::kSectorHeaderSize <= to;
       at += d88::kSectorHeaderSize + kLargestDataSize) {
    putRecordHeader(header, 0, kLargestDataSize, at == from ? kNeverEnds : kNotFirst);
    file.put(at, header);
  }
}

}  // namespace

void writeAliasedEntries(const std::string& path, int disks, int64_t diskSize, bool withSet) {
  SparseFile file(path);
  for (int k = 0; k < disks; ++k) {
    const Signature kind = withSet && k < 3 ? kSetKinds[k] : kNoSignature;
    file.put(k * diskSize, aliasedDisk(diskSize, kAliasedTracks, kind));
  }
  file.resize(disks * diskSize);
}

void writeSectorsBehindAChain(const std::string& path, int64_t diskSize) {
  struct TrackId {
    int c;
    int h;
    int firstR;
  };
  constexpr TrackId kRunTracks[] = {{25, 1, 16}, {26, 0, 1}, {26, 1, 1}, {27, 0, 1}};
  std::vector<uint8_t> tail;
  for (const TrackId& track : kRunTracks) {
    for (int r = track.firstR; r <= 16; ++r) {
      const size_t at = tail.size();
      tail.resize(at + d88::kSectorHeaderSize + kIdDataSize, static_cast<uint8_t>(r));
      putRecordHeader(tail, at, kIdDataSize, kNotFirst);
      tail[at + d88::kSectorCOffset] = static_cast<uint8_t>(track.c);
      tail[at + d88::kSectorHOffset] = static_cast<uint8_t>(track.h);
      tail[at + d88::kSectorROffset] = static_cast<uint8_t>(r);
    }
  }
  const int64_t chainEnd = diskSize - static_cast<int64_t>(tail.size());
  std::vector<uint8_t> disk = aliasedDisk(chainEnd, d88::kTrackCount, kProgramSignature);
  putLe(disk, d88::kDiskSizeOffset, static_cast<uint32_t>(diskSize), 4);
  disk.insert(disk.end(), tail.begin(), tail.end());
  SparseFile file(path);
  file.put(0, disk);
  file.resize(diskSize);
}

void writeOverlappingWalks(const std::string& path, int64_t diskSize) {
  std::vector<uint8_t> disk = aliasedDisk(diskSize, 0, kNoSignature, true);
  for (int32_t t = 0; t < d88::kTrackCount; ++t) {
    putLe(
        disk,
        static_cast<size_t>(d88::kTrackTableOffset) + static_cast<size_t>(t) * d88::kTrackEntrySize,
        static_cast<uint32_t>(d88::kDiskHeaderSize + t * d88::kSectorHeaderSize), 4);
  }
  SparseFile file(path);
  file.put(0, disk);
  file.resize(diskSize);
}

void writeStaggeredWalks(const std::string& path) {
  constexpr int32_t kWalks = d88::kTrackCount / 2;  // on each chain
  constexpr int32_t kRecords = 2 * kWalks + 20;
  constexpr int64_t kChainSize = int64_t{kRecords} * d88::kSectorHeaderSize;
  std::vector<uint8_t> disk =
      diskHeader(d88::kDiskHeaderSize + 2 * kChainSize, d88::kTrackCount, d88::kDiskHeaderSize);
  for (int32_t t = 0; t < d88::kTrackCount; ++t) {
    const int64_t first =
        d88::kDiskHeaderSize + (t % 2) * kChainSize + int64_t{t / 2} * d88::kSectorHeaderSize;
    putLe(
        disk,
        static_cast<size_t>(d88::kTrackTableOffset) + static_cast<size_t>(t) * d88::kTrackEntrySize,
        static_cast<uint32_t>(first), 4);
  }
  for (int32_t chain = 0; chain < 2; ++chain) {
    for (int32_t k = 0; k < kRecords; ++k) {
      const size_t at = disk.size();
      disk.resize(at + d88::kSectorHeaderSize);
      const bool even = k % 2 == 0;
      putRecordHeader(disk, at, 0, even && k / 2 < kWalks ? k / 2 + 1 : kNeverEnds);
      disk[at + d88::kSectorCOffset] = static_cast<uint8_t>(k / 2);
      disk[at + d88::kSectorHOffset] = static_cast<uint8_t>(even ? chain : 1 - chain);
    }
  }
  SparseFile file(path);
  file.put(0, disk);
}

void writeMeetingPlaces(const std::string& path) {
  struct Record {
    int32_t at;
    int32_t h;
    int32_t dataSize;
    int32_t count;
  };
  constexpr int32_t kFirst = d88::kDiskHeaderSize;
  constexpr Record kRecords[] = {
      {kFirst, 0, 32, kNeverEnds},       // track 0's first, its data holding track 1's
      {kFirst + 16, 1, 16, kNeverEnds},  // track 1's first
      {kFirst + 48, 0, 0, kNeverEnds},   // where both walks meet
      {kFirst + 64, 0, 0, 3},            // the last of both
  };
  constexpr int32_t kSize = kFirst + 80;
  std::vector<uint8_t> disk = diskHeader(kSize, 0, 0);
  disk.resize(kSize, 0);
  putLe(disk, d88::kTrackTableOffset, kFirst, 4);
  putLe(disk, d88::kTrackTableOffset + d88::kTrackEntrySize, kFirst + 16, 4);
  for (const Record& record : kRecords) {
    const size_t at = static_cast<size_t>(record.at);
    putRecordHeader(disk, at, record.dataSize, record.count);
    disk[at + d88::kSectorCOffset] = 0;
    disk[at + d88::kSectorHOffset] = static_cast<uint8_t>(record.h);
  }
  SparseFile file(path);
  file.put(0, disk);
}

void writeBareHeaderChain(const std::string& path, int64_t diskSize) {
  SparseFile file(path);
  for (int k = 0; k < 3; ++k) {
    const int64_t base = k * diskSize;
    file.put(base, diskHeader(diskSize, d88::kTrackCount, d88::kDiskHeaderSize));
    const std::vector<uint8_t> id = idRecord(kSetKinds[k]);
    file.put(base + d88::kDiskHeaderSize, id);
    putBareHeaders(file, base + d88::kDiskHeaderSize + static_cast<int64_t>(id.size()),
                   base + diskSize);
  }
  file.resize(3 * diskSize);
}

void writeSparseWalk(const std::string& path) {
  constexpr int64_t kFirstSize = (int64_t{2} << 30) - 65536;
  constexpr int64_t kSecondSize = 0x7FFFFFFF;
  SparseFile file(path);
  file.put(0, diskHeader(kFirstSize, 0, 0));
  file.put(kFirstSize, diskHeader(kSecondSize, d88::kTrackCount, d88::kDiskHeaderSize));
  putBareHeaders(file, kFirstSize + d88::kDiskHeaderSize, kSparseWalkSize);
  file.resize(kSparseWalkSize);
}

void writeInterleavedWalks(const std::string& path, int64_t diskSize,
                           const std::vector<int32_t>& tracks,
                           const std::vector<int32_t>& laterTracks) {
  // The walks start at these offsets of one 16-byte cell: their zero-size
  // headers overlap, and no two are ever at one place. Byte 1, 5, 9 and 13
  // of every cell (each a C, H or record count byte of some walk) hold 1,
  // every other byte 0: each data size is 0, and each count is 1 or 256.
  // A walk ends at the record whose place is its count less 1, at place 0
  // or 255: the cells that hold those records' counts, from the start of
  // each group of walks, hold 3.
  constexpr int64_t kStarts[] = {0, 1, 4, 5, 8, 9, 12, 13};
  constexpr size_t kCountBytes[] = {1, 5, 9, 13};
  constexpr int64_t kCell = d88::kSectorHeaderSize;
  std::vector<uint8_t> disk = diskHeader(diskSize, 0, 0);
  const auto enter = [&disk, &kStarts](const std::vector<int32_t>& group, int64_t cell) {
    for (size_t k = 0; k < group.size() && k < std::size(kStarts); ++k) {
      if (group[k] < 0) {
        continue;
      }
      putLe(disk,
            static_cast<size_t>(d88::kTrackTableOffset) +
                static_cast<size_t>(group[k]) * d88::kTrackEntrySize,
            static_cast<uint32_t>(d88::kDiskHeaderSize + cell * kCell + kStarts[k]), 4);
    }
  };
  const int64_t later = (diskSize - d88::kDiskHeaderSize) / kCell / 4;
  enter(tracks, 0);
  enter(laterTracks, later);
  for (int64_t cell = 0; d88::kDiskHeaderSize + (cell + 1) * kCell <= diskSize; ++cell) {
    const size_t at = disk.size();
    disk.resize(at + kCell, 0);
    const int64_t place = cell >= later && !laterTracks.empty() ? cell - later : cell;
    const bool ending = place <= 1 || place == 255 || place == 256;
    for (size_t byte : kCountBytes) {
      disk[at + byte] = ending ? 3 : 1;
    }
  }
  disk.resize(static_cast<size_t>(diskSize), 0);
  SparseFile file(path);
  file.put(0, disk);
}

void writeDiskAtLargestOffset(const std::string& path) {
  constexpr int64_t kFirstSize = 0x7FFFFFFF;
  SparseFile file(path);
  file.put(0, diskHeader(kFirstSize, 0, 0));
  const std::vector<uint8_t> program = image({d88test::program()});
  file.put(kFirstSize, program);
  file.put(kFirstSize + static_cast<int64_t>(program.size()), image({d88test::campaign()}));
  file.resize(kSparseWalkSize);
}

}  // namespace d88test
