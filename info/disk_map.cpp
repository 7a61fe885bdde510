/*
 * Builds a picture of one disk as rows of sectors, then overlays which files of the set use which
 * sectors, and prints the result. The DiskMap is the state that ties the steps together: it has to
 * be made from the reader's records first, since marking a file's run on a map that was not made
 * does nothing. Marking may add sectors or whole tracks that the walk did not put there, so the
 * text is complete only once the runs of all files have been marked.
 */
#include "info/disk_map.h"

#include <algorithm>
#include <cstdio>

#include "d88/d88_format.h"
#include "d88/record_walk.h"

namespace d88info {

namespace {

bool sameId(const MapSector& a, const MapSector& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

// A later revolution's read taken where an earlier one was bad.
bool recoveredLater(const d88fmt::DecodedSector& sector) {
  return sector.status == d88fmt::kStatusGood && sector.takenFromRevolution > 0 &&
         sector.goodReads < sector.reads;
}

// The record's status on the map, from what its header says; a copy of
// an ID is marked after the walk.
MapStatus statusOf(const d88::SectorRecord& record, const d88fmt::DecodedSector* decoded) {
  // The mask keeps the shift within 0 to 7, so an N of 8 would give the nominal size of N 0; the
  // separate test for N above 7 below marks such a record whatever its size.
  const int64_t nominal = static_cast<int64_t>(d88::kBaseSectorSize) << (record.n & 0x07);
  // Tested before the header's marks, so a combined sector shows as combined even if its record
  // carries a status or a deleted mark.
  if (decoded != nullptr && decoded->combinedReads > 0) {
    return MapStatus::kCombined;
  }
  if (record.status != 0 || record.deleted != 0 || record.dataSize != nominal || record.n > 7) {
    return MapStatus::kMarked;
  }
  return decoded != nullptr && recoveredLater(*decoded) ? MapStatus::kRecovered : MapStatus::kGood;
}

// Compares each pair, which the cap of kMostSectors a track keeps to 32640 at most. A copy's mark
// replaces any status given before, recovered and combined included.
void markCopies(MapTrack& track) {
  std::vector<MapSector>& sectors = track.sectors;
  for (size_t i = 0; i < sectors.size(); ++i) {
    for (size_t j = i + 1; j < sectors.size(); ++j) {
      if (sameId(sectors[i], sectors[j])) {
        sectors[i].status = MapStatus::kMarked;
        sectors[j].status = MapStatus::kMarked;
      }
    }
  }
}

// The insert at the lower bound keeps the tracks rising, which the next search relies on. A later
// insert may move the tracks, so the reference holds only until then.
MapTrack& trackOf(DiskMap& map, int32_t track) {
  auto at = std::lower_bound(map.tracks.begin(), map.tracks.end(), track,
                             [](const MapTrack& one, int32_t index) { return one.track < index; });
  if (at == map.tracks.end() || at->track != track) {
    at = map.tracks.insert(at, MapTrack{track, {}});
  }
  return *at;
}

// The first record of the sector's ID on its track (the one a read takes),
// added as missing when the track has none.
MapSector& sectorOf(DiskMap& map, const d88::SectorAddress& at) {
  MapTrack& track = trackOf(map, at.track);
  const MapSector wanted{at.c, at.h, at.r, at.n, MapStatus::kMissing, 0};
  for (MapSector& sector : track.sectors) {
    if (sameId(sector, wanted)) {
      return sector;
    }
  }
  track.sectors.push_back(wanted);
  return track.sectors.back();
}

}  // namespace

DiskMap mapOfCurrentDisk(d88::D88Reader& reader, const d88fmt::DecodedDisk* decoded) {
  DiskMap map;
  map.made = true;
  int64_t kept = 0;
  MapTrack row{-1, {}};
  const auto endRow = [&map, &row] {
    if (!row.sectors.empty()) {
      markCopies(row);
      // A track whose records were all left out has an empty row and so gets no entry here.
      trackOf(map, row.track) = std::move(row);
    }
    row = MapTrack{-1, {}};
  };
  // A track's records come one after the other.
  d88::visitEachRecordOnce(reader, [&](int32_t track, const d88::SectorRecord& record) {
    if (track != row.track) {
      endRow();
      row.track = track;
    }
    if (static_cast<int32_t>(row.sectors.size()) >= DiskMap::kMostSectors ||
        kept >= DiskMap::kMostRecords) {
      // The walk goes on past the caps, so that the count of records left out is complete.
      ++map.leftOut;
      return;
    }
    // Once a cap is reached, the rest of the track is left out too, so the row's size is the
    // record's place on its track and picks the decoded sector at that place.
    const size_t index = row.sectors.size();
    const d88fmt::DecodedSector* read = nullptr;
    if (decoded != nullptr && static_cast<size_t>(track) < decoded->tracks.size() &&
        index < decoded->tracks[static_cast<size_t>(track)].sectors.size()) {
      read = &decoded->tracks[static_cast<size_t>(track)].sectors[index];
    }
    row.sectors.push_back({record.c, record.h, record.r, record.n, statusOf(record, read), 0});
    ++kept;
  });
  // No change of track follows the last one, so its row is ended here.
  endRow();
  return map;
}

void markRunOnMap(const d88::D88Reader& reader, int32_t file, const d88set::RunOutcome& run,
                  DiskMap& map) {
  if (!map.made || run.state == d88set::FileState::kNoDisk) {
    return;
  }
  const d88set::CutEntry& entry = d88set::kSetFiles[file];
  const uint32_t bit = 1u << static_cast<uint32_t>(file);
  const int32_t count = d88set::sectorsHeld(entry, run);
  d88::SectorAddress at = run.first;
  for (int32_t i = 0; i < count; ++i) {
    sectorOf(map, at).files |= bit;
    at = reader.nextInRun(at);
  }
  if (run.state != d88set::FileState::kComplete) {
    // The sectors held are marked above; the one where the run stopped is marked apart, and is
    // shown as missing only if no byte of it was had, whatever status it bore.
    MapSector& failed = sectorOf(map, run.failed);
    failed.files |= bit;
    if (run.failedLength == 0) {
      failed.status = MapStatus::kMissing;
    }
  }
}

char mapStatusLetter(MapStatus status) {
  switch (status) {
    case MapStatus::kMarked:
      return 'm';
    case MapStatus::kRecovered:
      return 'r';
    case MapStatus::kCombined:
      return 'c';
    case MapStatus::kMissing:
      return 'x';
    case MapStatus::kGood:
      break;
  }
  return '.';
}

// The lowest bit set wins: files of 4 is bit 2, which gives '3'.
char mapFileMark(const MapSector& sector) {
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    if ((sector.files & (1u << static_cast<uint32_t>(file))) != 0) {
      return static_cast<char>('1' + file);
    }
  }
  return '-';
}

std::string mapText(const DiskMap& map) {
  std::string text =
      "    map: a cell a sector: R in hex; . read well, m marked, r recovered from a later\n"
      "    revolution, c combined from several reads, x missing; the file whose bytes it\n"
      "    holds (1 DRIVER, 2 MUS00, 3 MUS01, 4 MUS02, 5 MUS03), - none\n";
  for (const MapTrack& track : map.tracks) {
    char head[24];
    (void)std::snprintf(head, sizeof head, "    track %3d:", static_cast<int>(track.track));
    text += head;
    for (const MapSector& sector : track.sectors) {
      char cell[8];
      (void)std::snprintf(cell, sizeof cell, " %02X%c%c", static_cast<unsigned>(sector.r) & 0xFFu,
                          mapStatusLetter(sector.status), mapFileMark(sector));
      text += cell;
    }
    text += '\n';
  }
  if (map.leftOut > 0) {
    text += "    (" + std::to_string(map.leftOut) + " more records left out of the map)\n";
  }
  return text;
}

}  // namespace d88info
