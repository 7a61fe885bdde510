// The marks: what the records of the set's sectors say about those
// sectors (status, deleted-data flag, data size, repeated IDs), gathered
// as the sweep passes them, and the table of where they stand that the
// reader then reads them from. Which records the sweep passes, and for
// which tracks, it leaves to the sweep (disk_sweep.cpp).
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "info/disk_index.h"
#include "info/disk_index_parts.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"

namespace d88info {

namespace {

std::string hexByte(int32_t value) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
  return text;
}

// The result codes that most writers store in the status byte.
std::string statusMeaning(int32_t status) {
  switch (status) {
    case 0x10:
      return "deleted data";
    case 0xA0:
      return "CRC error in the ID field";
    case 0xB0:
      return "CRC error in the data field";
    case 0xE0:
      return "no address mark";
    case 0xF0:
      return "no data mark";
    default:
      return "status " + hexByte(status);
  }
}

int64_t nominalSize(int32_t n) {
  return n >= 0 && n <= d88::kMaxSizeCode ? int64_t{d88::kBaseSectorSize} << n : -1;
}

bool sameId(const d88::SectorAddress& a, const d88::SectorAddress& b) {
  return a.track == b.track && a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

bool idBefore(const SectorMark& a, const SectorMark& b) {
  return std::tie(a.at.track, a.at.c, a.at.h, a.at.r, a.at.n) <
         std::tie(b.at.track, b.at.c, b.at.h, b.at.r, b.at.n);
}

// By ID first, then track.
bool idFirst(const d88::SectorAddress& a, const d88::SectorAddress& b) {
  return std::tie(a.c, a.h, a.r, a.n, a.track) < std::tie(b.c, b.h, b.r, b.n, b.track);
}

// The IDs that the identification read and every run of the set's table
// ask of a disk, whatever kind it is taken as: the sweep gathers their
// facts as it passes, so no track is walked again for them.
std::vector<d88::SectorAddress> setSectors(const d88::D88Reader& reader, int32_t takenAs) {
  std::vector<d88::SectorAddress> sectors;
  sectors.push_back({d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN});
  const bool taken = takenAs >= 0 && takenAs < d88set::kKindCount;
  const bool every = takenAs == kEveryKind;
  const int32_t first = taken ? d88set::kKinds[takenAs].firstFile : 0;
  const int32_t count = taken ? d88set::kKinds[takenAs].fileCount : every ? d88set::kFileCount : 0;
  for (int32_t file = first; file < first + count; ++file) {
    const std::vector<d88::SectorAddress> run = d88set::runSectors(reader, file);
    sectors.insert(sectors.end(), run.begin(), run.end());
  }
  return sectors;
}

bool sameAddresses(const std::vector<d88::SectorAddress>& a,
                   const std::vector<d88::SectorAddress>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameId);
}

// The sweep walks only the tracks of the table it takes a disk to have,
// while the reader walks every entry: the set's sectors must lie on tracks
// that both walk, or the sweep could not speak for them.
constexpr bool setSectorsLieInTheShortTable() {
  if (d88set::kIdTrack >= d88::kShortTrackCount) {
    return false;
  }
  constexpr int32_t kPerTrack = d88set::kLastSector - d88set::kFirstSector + 1;
  for (const d88set::CutEntry& entry : d88set::kSetFiles) {
    const int32_t step = d88::kBaseSectorSize << entry.n;
    const int32_t sectors = (entry.skip + entry.length + step - 1) / step;
    const int32_t lastTrack = entry.track + (entry.r - d88set::kFirstSector + sectors) / kPerTrack;
    if (lastTrack >= d88::kShortTrackCount) {
      return false;
    }
  }
  return true;
}
static_assert(setSectorsLieInTheShortTable(), "a set sector lies beyond the short track table");

}  // namespace

bool isMarked(const SectorMark& mark) {
  return mark.copies > 0 &&
         (mark.status != 0 || mark.deleted || mark.dataSize != nominalSize(mark.at.n) ||
          mark.copies > 1 || mark.combinedReads > 0);
}

std::string markMeaning(const SectorMark& mark) {
  std::vector<std::string> parts;
  if (mark.status != 0) {
    parts.push_back(statusMeaning(mark.status));
  }
  // The status of deleted data says it already.
  if (mark.deleted && mark.status != 0x10) {
    parts.emplace_back("deleted-data flag set");
  }
  if (mark.dataSize != nominalSize(mark.at.n)) {
    parts.push_back("data size field " + std::to_string(mark.dataSize) + ", not " +
                    std::to_string(nominalSize(mark.at.n)));
  }
  if (mark.copies > 1) {
    std::string copies =
        std::to_string(mark.copies) + " records with this ID on the track, the first taken";
    if (mark.cleanCopy == 1) {
      copies += " (its status is clean)";
    } else if (mark.cleanCopy > 1) {
      copies += "; copy " + std::to_string(mark.cleanCopy) + " has a clean status";
    } else {
      copies += "; none has a clean status";
    }
    parts.push_back(copies);
  }
  if (mark.combinedReads > 0) {
    // Good, but from no single read: named apart from a plain good read.
    parts.push_back(mark.combinedReads == 1
                        ? std::string("recovered from 1 read by trying its least sure cells")
                        : "recovered by combining " + std::to_string(mark.combinedReads) +
                              " reads");
  } else if (mark.reads > 0 && mark.goodReads == 0) {
    parts.push_back("no good read in " + std::to_string(mark.reads) +
                    (mark.reads == 1 ? " revolution" : " revolutions"));
  }
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

// The disks of an image ask for the same sectors, mostly: what was made
// of the sectors the last disk asked for is kept, and taken again when the
// next asks for the same. Which they are follows from the kind and the
// reader's sector range alone, so the list is made again only when one
// of those changes.
void DiskIndex::takeSetSectors(const d88::D88Reader& reader, int32_t takenAs) {
  struct Made {
    bool valid = false;
    int32_t takenAs = 0;
    int32_t firstSector = 0;
    int32_t lastSector = 0;
    std::vector<d88::SectorAddress> asked;
    std::vector<SectorMark> sectors;
    std::vector<d88::SectorAddress> byId;
    std::bitset<256> cs;
    std::bitset<256> ns;
    std::bitset<d88::kTrackCount> tracks;
  };
  static thread_local Made made;
  const bool same = made.valid && made.takenAs == takenAs &&
                    made.firstSector == reader.firstSector() &&
                    made.lastSector == reader.lastSector();
  std::vector<d88::SectorAddress> asked;
  if (!same) {
    asked = setSectors(reader, takenAs);
  }
  if (!same && !sameAddresses(asked, made.asked)) {
    made = Made();
    for (const d88::SectorAddress& at : asked) {
      SectorMark sector;
      sector.at = at;
      made.sectors.push_back(sector);
    }
    std::sort(made.sectors.begin(), made.sectors.end(), idBefore);
    made.sectors.erase(
        std::unique(made.sectors.begin(), made.sectors.end(),
                    [](const SectorMark& a, const SectorMark& b) { return sameId(a.at, b.at); }),
        made.sectors.end());
    for (const SectorMark& sector : made.sectors) {
      made.byId.push_back(sector.at);
      if (sector.at.track >= 0 && sector.at.track < d88::kTrackCount) {
        made.tracks.set(static_cast<size_t>(sector.at.track));
      }
      if (sector.at.c >= 0 && sector.at.c < static_cast<int32_t>(made.cs.size())) {
        made.cs.set(static_cast<size_t>(sector.at.c));
      }
      if (sector.at.n >= 0 && sector.at.n < static_cast<int32_t>(made.ns.size())) {
        made.ns.set(static_cast<size_t>(sector.at.n));
      }
    }
    std::sort(made.byId.begin(), made.byId.end(), idFirst);
    made.asked = std::move(asked);
  }
  made.valid = true;
  made.takenAs = takenAs;
  made.firstSector = reader.firstSector();
  made.lastSector = reader.lastSector();
  sectors_ = made.sectors;
  byId_ = made.byId;
  setCs_ = made.cs;
  setNs_ = made.ns;
  setTracks_ = made.tracks;
}

// Kept apart from noteRecord, which runs for every record, so that it
// stays small enough to be inlined in the sweep's loop.
void DiskIndex::noteSetSectors(size_t packIndex, const std::vector<Walk>& walks,
                               const std::vector<size_t>& walkOf, const d88::SectorRecord& record) {
  const d88::SectorAddress id{-1, record.c, record.h, record.r, record.n};
  for (auto it = std::lower_bound(byId_.begin(), byId_.end(), id, idFirst);
       it != byId_.end() && sameId({it->track, id.c, id.h, id.r, id.n}, *it); ++it) {
    if (walksIn(walks, walkOf[static_cast<size_t>(it->track)], packIndex)) {
      noteSector(it->track, record);
    }
  }
}

void DiskIndex::noteSector(int32_t track, const d88::SectorRecord& record) {
  SectorMark probe;
  probe.at = {track, record.c, record.h, record.r, record.n};
  const auto found = std::lower_bound(sectors_.begin(), sectors_.end(), probe, idBefore);
  if (found == sectors_.end() || !sameId(found->at, probe.at)) {
    return;
  }
  SectorMark& sector = *found;
  ++sector.copies;
  if (sector.copies == 1) {
    sector.status = record.status;
    sector.deleted = record.deleted != 0;
    sector.dataSize = record.dataSize;
    sector.position = record.position;
  }
  if (record.status == 0 && sector.cleanCopy == 0) {
    sector.cleanCopy = sector.copies;
  }
}

SectorMark DiskIndex::mark(const d88::SectorAddress& at) const {
  SectorMark probe;
  probe.at = at;
  const auto found = std::lower_bound(sectors_.begin(), sectors_.end(), probe, idBefore);
  if (found == sectors_.end() || !sameId(found->at, at)) {
    return probe;
  }
  return *found;
}

void DiskIndex::knownSectors(int32_t disk, std::vector<d88::KnownSector>& table) const {
  table.reserve(table.size() + sectors_.size());
  for (const SectorMark& sector : sectors_) {
    const d88::SectorAddress& at = sector.at;
    table.push_back({disk, at.track, at.c, at.h, at.r, at.n, sector.copies > 0, sector.position,
                     sector.dataSize});
  }
}

}  // namespace d88info
