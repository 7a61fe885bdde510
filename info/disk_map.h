// A map of a disk: each present track's records in the order stored, each
// with its ID, what the dump says of how it was read, and the file of the
// set that holds its bytes. The page draws it; d88info --map prints it as
// text, one row a track.
#ifndef D88INFO_DISK_MAP_H
#define D88INFO_DISK_MAP_H

#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/decoded_disk.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"

namespace d88info {

enum class MapStatus {
  kGood,       // read well, and the only record of its ID on the track
  kRecovered,  // the first read was bad, a later revolution's good
  kCombined,   // no read was good; a good record made by combining reads
  kMarked,     // its bytes may be wrong: a status, a deleted mark, a size, a copy
  kMissing,    // a sector of a file's run that the track lacks
};

// The status's letter in the text map and the JSON report: . read well,
// m marked, r recovered, c combined, x missing.
char mapStatusLetter(MapStatus status);

struct MapSector {
  int32_t c = 0;
  int32_t h = 0;
  int32_t r = 0;
  int32_t n = 0;
  MapStatus status = MapStatus::kGood;
  // The files of the set whose bytes it holds, a bit each by their index
  // in d88set::kSetFiles.
  uint32_t files = 0;
};

// The file of the set whose bytes the sector holds, as the map tells it:
// its number, 1 to 5, or - for none. The runs of one disk's files do not
// meet, so a sector holds bytes of one file at most.
char mapFileMark(const MapSector& sector);

struct MapTrack {
  int32_t track = 0;
  std::vector<MapSector> sectors;
};

struct DiskMap {
  bool made = false;
  std::vector<MapTrack> tracks;  // present tracks, in rising order
  // Records past kMostSectors of a track, or past kMostRecords of the
  // disk, left out of the map.
  int64_t leftOut = 0;
  static constexpr int32_t kMostSectors = 256;
  static constexpr int64_t kMostRecords = 65536;
};

// The map of the reader's current disk. Each track is walked only up to
// the start of the next track's records, so that no record is read twice
// however the table points: the cost is bounded by the disk's size, and
// what is kept by kMostRecords. `decoded` (null for a D88) tells which
// records a later revolution recovered.
DiskMap mapOfCurrentDisk(d88::D88Reader& reader, const d88fmt::DecodedDisk* decoded);

// Gives the sectors of `file`'s run on the map its bit: its sectors read in
// full and a short last one; the sector that its run lacks, as missing.
void markRunOnMap(const d88::D88Reader& reader, int32_t file, const d88set::RunOutcome& run,
                  DiskMap& map);

// The map as text: a row a track, "track T: " and a cell a sector,
// R in hex, then the status's letter and the file's number (1 to 5) where
// either is there; a legend before the rows.
std::string mapText(const DiskMap& map);

}  // namespace d88info

#endif  // D88INFO_DISK_MAP_H
