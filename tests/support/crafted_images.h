// Images laid out to make a walk over track records cost as much as the
// format lets it: the layouts that the bounds on bytes read are tested and
// measured on. Each is written straight to a file, holes left unwritten,
// so that a large one costs little disk.
#ifndef D88_TESTS_CRAFTED_IMAGES_H
#define D88_TESTS_CRAFTED_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace d88test {

// `disks` disks of `diskSize` bytes (a multiple of 16). Each has entries for
// tracks 0 to 122 that all point at its first record, the start of a chain
// of zero-size records (16 bytes each) up to the disk's end, none of which
// d88cut looks for. With `withSet` the first three disks begin their chain
// with the identification sector of the program, campaign and map
// collection disk, so that d88cut walks the chain for the set's runs too.
void writeAliasedEntries(const std::string& path, int disks, int64_t diskSize, bool withSet);

// The program disk alone, `diskSize` bytes, every track entry pointing at
// its identification sector, then a chain of zero-size records, then at
// the disk's end the sectors of the program disk's three runs (tracks 51
// to 54): every sector of those runs lies behind the whole chain.
void writeSectorsBehindAChain(const std::string& path, int64_t diskSize);

// One disk of `diskSize` bytes (a multiple of 16) holding one chain of
// zero-size records; the entry of track t points at record t, so that no
// two walks start at one place and each runs on to the end of the chain.
void writeOverlappingWalks(const std::string& path, int64_t diskSize);

// One small disk of two chains, one for the even tracks and one for the
// odd: the entry of track 2i + j points at record i of chain j, so that
// walks meet but end apart. Record 2i has a count of i + 1, so that the
// walk of track 2i + j ends there, after i + 1 records; the others never
// end a walk. Record k of chain j names C k / 2 and, on even k, H j, the
// place of the track whose walk ends there; on odd k the other chain's
// track of that C.
void writeStaggeredWalks(const std::string& path);

// One small disk with two tracks whose walks meet: track 0's records all
// name its place (C0 H0); track 1's first names its own (C0 H1), then it
// reads track 0's, which do not. Both walks end at the same record.
void writeMeetingPlaces(const std::string& path);

// The three disks of the set, each of `diskSize` bytes, whose every track
// entry points at one chain of bare headers: records whose data size field
// says 65,535 bytes, the largest, over bytes that are never written, so
// that a walk reads a whole block for every 16 bytes of header.
void writeBareHeaderChain(const std::string& path, int64_t diskSize);

// One disk of `diskSize` bytes whose tracks `tracks` (at most eight; -1
// for none) start at offsets 0, 1, 4, 5, 8, 9, 12 and 13 of one 16-byte
// cell: chains of
// zero-size records that lie inside one another's records and never meet,
// each running on to the disk's end, so that the walks together step
// eight records for every 16 bytes. `laterTracks` start so in the cell a
// quarter of the way through the disk.
void writeInterleavedWalks(const std::string& path, int64_t diskSize,
                           const std::vector<int32_t>& tracks,
                           const std::vector<int32_t>& laterTracks = {});

// A sparse file of 4 GiB and 1 MiB with two disks: one of 2 GiB less 64 KiB
// without tracks, then one of the largest size (2^31 - 1 bytes) whose every
// track entry points at a chain of bare headers that runs on past 4 GiB, to
// the end of the file.
void writeSparseWalk(const std::string& path);
inline constexpr int64_t kSparseWalkSize = (int64_t{4} << 30) + (int64_t{1} << 20);

// A sparse file of 4 GiB and 1 MiB: a disk of the largest size (2^31 - 1
// bytes) without tracks, then at that offset the program disk, then the
// campaign disk, which starts past the offsets that d88cut examines, then
// a hole to the end.
void writeDiskAtLargestOffset(const std::string& path);

}  // namespace d88test

#endif  // D88_TESTS_CRAFTED_IMAGES_H
