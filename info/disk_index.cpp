#include "info/disk_index.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "set/disk_set.h"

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

// "track 5", "tracks 3, 5-7, 9": consecutive tracks as a range.
std::string tracksText(const std::vector<int32_t>& tracks) {
  std::string text = tracks.size() == 1 ? "track " : "tracks ";
  for (size_t i = 0; i < tracks.size();) {
    size_t last = i;
    while (last + 1 < tracks.size() && tracks[last + 1] == tracks[last] + 1) {
      ++last;
    }
    text += (i == 0 ? "" : ", ") + std::to_string(tracks[i]);
    if (last > i) {
      text += "-" + std::to_string(tracks[last]);
    }
    i = last + 1;
  }
  return text;
}

// The IDs that the identification read and every run of the set's table
// ask of a disk, whatever kind it is taken as: the sweep gathers their
// facts as it passes, so no track is walked again for them.
std::vector<SectorMark> setSectors(const d88::D88Reader& reader, int32_t takenAs) {
  std::vector<SectorMark> sectors;
  SectorMark id;
  id.at = {d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN};
  sectors.push_back(id);
  const bool taken = takenAs >= 0 && takenAs < d88set::kKindCount;
  const bool every = takenAs == kEveryKind;
  const int32_t first = taken ? d88set::kKinds[takenAs].firstFile : 0;
  const int32_t count = taken ? d88set::kKinds[takenAs].fileCount : every ? d88set::kFileCount : 0;
  for (int32_t file = first; file < first + count; ++file) {
    const d88set::CutEntry& entry = d88set::kSetFiles[file];
    const int64_t step = nominalSize(entry.n);
    if (step <= 0) {
      continue;
    }
    SectorMark sector;
    sector.at = {entry.track, entry.c, entry.h, entry.r, entry.n};
    for (int64_t done = 0; done < entry.skip + entry.length; done += step) {
      sectors.push_back(sector);
      sector.at = reader.nextInRun(sector.at);
    }
  }
  std::sort(sectors.begin(), sectors.end(), idBefore);
  sectors.erase(
      std::unique(sectors.begin(), sectors.end(),
                  [](const SectorMark& a, const SectorMark& b) { return sameId(a.at, b.at); }),
      sectors.end());
  return sectors;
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
  return mark.copies > 0 && (mark.status != 0 || mark.deleted ||
                             mark.dataSize != nominalSize(mark.at.n) || mark.copies > 1);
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
  if (mark.reads > 0 && mark.goodReads == 0) {
    parts.push_back("no good read in " + std::to_string(mark.reads) +
                    (mark.reads == 1 ? " revolution" : " revolutions"));
  }
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

// Where a record says it stands.
struct DiskIndex::RecordPlace {
  bool seen = false;
  int64_t at = 0;
  int32_t c = 0;
  int32_t h = 0;
  int32_t track = -1;  // 2 x C + H; -1 for a head other than 0 and 1
};

// One walk of the sweep: every track whose entry gives the same first
// record shares it.
struct DiskIndex::Walk {
  d88::TrackWalk walk;
  int64_t start = 0;
  int64_t end = 0;  // past the last byte of its records so far
  int64_t records = 0;
  std::vector<int32_t> tracks;
  bool present = false;
  size_t group = 0;    // walks of one group have read a header in common
  size_t pack = 0;     // the pack it walks in
  int64_t offset = 0;  // its place less the pack's step
  bool walking = false;
  // Its first record, and the first whose place differs from the first's:
  // for any track, one of them is the first record off the track's place.
  RecordPlace first;
  RecordPlace other;
};

// Two walks that read the same header, and the first such header: from
// there on they read the same records.
struct DiskIndex::Shared {
  size_t first;
  size_t second;
  int64_t at;
};

// Walks that have read a header in common, as sets: each reads the same
// headers as the others from there on, until one of them ends.
class DiskIndex::Convergence {
 public:
  explicit Convergence(size_t walks) : parent_(walks) {
    for (size_t i = 0; i < walks; ++i) {
      parent_[i] = i;
    }
  }

  size_t find(size_t walk) {
    while (parent_[walk] != walk) {
      parent_[walk] = parent_[parent_[walk]];
      walk = parent_[walk];
    }
    return walk;
  }

  // Joins the sets of `a` and `b`; false when they were one already.
  bool join(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) {
      return false;
    }
    parent_[b] = a;
    return true;
  }

 private:
  std::vector<size_t> parent_;
};

namespace {

constexpr size_t kNoWalk = static_cast<size_t>(-1);  // a track that no walk takes

// The lowest (position, pack) first, on storage that the caller keeps.
class Queue {
 public:
  using Next = std::pair<int64_t, size_t>;
  explicit Queue(std::vector<Next>& room) : heap_(room) {}
  bool empty() const { return heap_.empty(); }
  const Next& top() const { return heap_.front(); }
  void emplace(int64_t position, size_t pack) {
    heap_.emplace_back(position, pack);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<Next>());
  }
  void pop() {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<Next>());
    heap_.pop_back();
  }

 private:
  std::vector<Next>& heap_;
};

}  // namespace

bool DiskIndex::wanted(int32_t track) const {
  return track >= 0 && track < d88::kTrackCount && setTracks_[static_cast<size_t>(track)];
}

void DiskIndex::build(d88::D88Reader& reader, const DiskPlace& place, bool walkAll,
                      int32_t takenAs) {
  *this = DiskIndex();
  sectors_ = setSectors(reader, takenAs);
  for (const SectorMark& sector : sectors_) {
    byId_.push_back(sector.at);
    if (sector.at.track >= 0 && sector.at.track < d88::kTrackCount) {
      setTracks_.set(static_cast<size_t>(sector.at.track));
    }
    if (sector.at.c >= 0 && sector.at.c < static_cast<int32_t>(setCs_.size())) {
      setCs_.set(static_cast<size_t>(sector.at.c));
    }
  }
  std::sort(byId_.begin(), byId_.end(), idFirst);
  classify(place, reader);
  std::vector<Walk> walks;
  walks.reserve(static_cast<size_t>(trackCount_));
  // Most tables give each track a start past the one before: then no two
  // tracks share a walk, and no map of the starts is needed to tell.
  std::map<int64_t, size_t> byStart;
  bool rising = true;
  std::vector<size_t> walkOf(static_cast<size_t>(d88::kTrackCount), kNoWalk);
  for (int32_t track = 0; track < trackCount_; ++track) {
    const TrackSummary& summary = tracks_[track];
    const d88::TrackWalk walk = reader.beginWalk(track);
    if (walk.done || !(wanted(track) || (walkAll && summary.present))) {
      continue;
    }
    if (rising && !walks.empty() && walk.position <= walks.back().start) {
      rising = false;
      for (size_t i = 0; i < walks.size(); ++i) {
        byStart.emplace(walks[i].start, i);
      }
    }
    size_t index = walks.size();
    bool fresh = true;
    if (!rising) {
      const auto found = byStart.emplace(walk.position, walks.size());
      index = found.first->second;
      fresh = found.second;
    }
    if (fresh) {
      Walk entry;
      entry.walk = walk;
      entry.start = walk.position;
      entry.end = walk.position;
      entry.present = summary.present;
      walks.push_back(entry);
    }
    walks[index].tracks.push_back(track);
    walkOf[static_cast<size_t>(track)] = index;
  }
  std::vector<Shared> shared;
  sweep(reader, walks, walkOf, shared);
  summarize(walks);
  for (int32_t track = 0; track < trackCount_; ++track) {
    const TrackSummary& summary = tracks_[track];
    if (summary.present) {
      ++presentTracks_;
      records_ += summary.records;
    }
  }
  warnAboutEntries(place);
  warnAboutWalks(walks, shared);
  warnAboutPlaces();
}

void DiskIndex::classify(const DiskPlace& place, const d88::D88Reader& reader) {
  uint32_t lowest = 0;
  for (int32_t track = 0; track < d88::kShortTrackCount; ++track) {
    const uint32_t entry = place.entries[static_cast<size_t>(track)];
    if (entry != 0 && (lowest == 0 || entry < lowest)) {
      lowest = entry;
    }
  }
  if (lowest == static_cast<uint32_t>(d88::kShortDiskHeaderSize)) {
    trackCount_ = d88::kShortTrackCount;
    headerSize_ = d88::kShortDiskHeaderSize;
  }
  // The reader holds the size signed: at 2^31 and above no track is in the
  // disk.
  const int64_t diskSize = reader.diskSize();
  for (int32_t track = 0; track < trackCount_; ++track) {
    const int64_t entry = place.entries[static_cast<size_t>(track)];
    tracks_[track].present = entry >= headerSize_ && entry < diskSize &&
                             place.offset + entry + d88::kSectorHeaderSize <= place.fileSize;
  }
}

// Walks that have met at one header read the same records from there on,
// so a pack reads each of them once for all its members. They differ only
// in their places: a member's place is the pack's step plus its offset,
// and a record whose count is K is the last of the members whose offset
// makes their place K - 1. Looking those up by offset, and counting each
// member's records from its offset when it stops, costs one step per
// record and a few per member, however many walks the pack holds.
struct DiskIndex::Pack {
  d88::TrackWalk walk;          // the next header of all; its place is not used
  int64_t steps = 0;            // records the pack has read
  int64_t active = 0;           // members still walking
  std::vector<size_t> members;  // may still hold some that have stopped
  // Members walking, by offset (in the order they joined among equals):
  // most packs hold one member, which a sorted vector keeps without a node.
  std::vector<std::pair<int64_t, size_t>> byOffset;
  int64_t lowestOffset = INT64_MAX;  // bounds of the offsets that members have had
  int64_t highestOffset = INT64_MIN;
  std::vector<size_t> fresh;    // present members that have read no record yet
  std::vector<size_t> waiting;  // present members with a first record but no other
  int32_t lastTrack = -1;       // the place of the last record, which the waiting share...
  bool mixed = false;           // ...unless packs with other places joined since

  // As made, but keeping the room its containers have.
  void reset() {
    steps = 0;
    active = 0;
    members.clear();
    byOffset.clear();
    lowestOffset = INT64_MAX;
    highestOffset = INT64_MIN;
    fresh.clear();
    waiting.clear();
    lastTrack = -1;
    mixed = false;
  }
};

// The walks are stepped in order of the header each reads next, so the
// image is read front to back whatever order the entries give; walks that
// reach one header go on as one pack.
void DiskIndex::sweep(d88::D88Reader& reader, std::vector<Walk>& walks,
                      const std::vector<size_t>& walkOf, std::vector<Shared>& shared) {
  Convergence convergence(walks.size());
  // The packs and the queue keep their room from one disk to the next:
  // the disks of an image are mostly alike, so after the first few, a
  // sweep allocates nothing for them.
  static thread_local std::vector<Pack> packRoom;
  static thread_local std::vector<std::pair<int64_t, size_t>> queueRoom;
  std::vector<Pack>& packs = packRoom;
  if (packs.size() < walks.size()) {
    packs.resize(walks.size());
  }
  queueRoom.clear();
  Queue queue(queueRoom);
  for (size_t i = 0; i < walks.size(); ++i) {
    Pack& pack = packs[i];
    pack.reset();
    pack.walk = walks[i].walk;
    join(pack, i, walks, i, 0);
    queue.emplace(pack.walk.position, i);
  }
  std::vector<size_t> here;
  while (!queue.empty()) {
    const int64_t at = queue.top().first;
    here.clear();
    while (!queue.empty() && queue.top().first == at) {
      here.push_back(queue.top().second);
      queue.pop();
    }
    // The pack with the most members takes in the others.
    const size_t into = *std::max_element(here.begin(), here.end(), [&packs](size_t a, size_t b) {
      return packs[a].active < packs[b].active;
    });
    Pack& pack = packs[into];
    d88::SectorRecord record{};
    ++recordSteps_;
    if (!reader.nextRecord(pack.walk, record)) {
      // The same header ends every walk that reaches it.
      for (size_t index : here) {
        stopAll(packs[index], walks);
      }
      continue;
    }
    if (here.size() > 1) {
      noteMeeting(here, packs, walks, convergence, shared, at);
      for (size_t index : here) {
        if (index != into) {
          takeIn(pack, into, packs[index], walks);
        }
      }
    }
    // A pack that is ahead of none goes on without the queue.
    while (noteRecord(pack, into, walks, walkOf, record) &&
           (queue.empty() || pack.walk.position < queue.top().first)) {
      ++recordSteps_;
      if (!reader.nextRecord(pack.walk, record)) {
        stopAll(pack, walks);
        break;
      }
    }
    if (pack.active > 0) {
      queue.emplace(pack.walk.position, into);
    }
  }
  for (size_t i = 0; i < walks.size(); ++i) {
    walks[i].group = convergence.find(i);
  }
}

void DiskIndex::join(Pack& pack, size_t packIndex, std::vector<Walk>& walks, size_t index,
                     int64_t place) {
  Walk& walk = walks[index];
  walk.pack = packIndex;
  walk.offset = place - pack.steps;
  walk.walking = true;
  pack.members.push_back(index);
  const auto after = std::upper_bound(
      pack.byOffset.begin(), pack.byOffset.end(), walk.offset,
      [](int64_t offset, const std::pair<int64_t, size_t>& entry) { return offset < entry.first; });
  pack.byOffset.insert(after, {walk.offset, index});
  pack.lowestOffset = std::min(pack.lowestOffset, walk.offset);
  pack.highestOffset = std::max(pack.highestOffset, walk.offset);
  ++pack.active;
  if (!walk.first.seen) {
    pack.fresh.push_back(index);
  }
}

void DiskIndex::takeIn(Pack& pack, size_t packIndex, Pack& other, std::vector<Walk>& walks) {
  for (size_t index : other.members) {
    if (walks[index].walking) {
      join(pack, packIndex, walks, index, other.steps + walks[index].offset);
    }
  }
  if (!other.waiting.empty()) {
    pack.waiting.insert(pack.waiting.end(), other.waiting.begin(), other.waiting.end());
    pack.mixed = true;
  }
  other.reset();
}

// Of the present walks that read one header, each joins the set of the
// one before it in walk order: a pair of sets that had not met yet is told.
void DiskIndex::noteMeeting(const std::vector<size_t>& here, const std::vector<Pack>& packs,
                            const std::vector<Walk>& walks, Convergence& convergence,
                            std::vector<Shared>& shared, int64_t at) {
  std::vector<size_t> present;
  for (size_t index : here) {
    for (size_t member : packs[index].members) {
      if (walks[member].walking && walks[member].present) {
        present.push_back(member);
      }
    }
  }
  std::sort(present.begin(), present.end());
  for (size_t k = 1; k < present.size(); ++k) {
    if (convergence.join(present[k - 1], present[k])) {
      shared.push_back({present[k - 1], present[k], at});
    }
  }
}

void DiskIndex::stop(Pack& pack, Walk& walk) {
  walk.records = pack.steps + walk.offset;
  walk.end = pack.walk.position;
  walk.walking = false;
  --pack.active;
}

void DiskIndex::stopAll(Pack& pack, std::vector<Walk>& walks) {
  for (size_t index : pack.members) {
    if (walks[index].walking) {
      stop(pack, walks[index]);
    }
  }
}

bool DiskIndex::walksIn(const std::vector<Walk>& walks, size_t index, size_t packIndex) {
  return index != kNoWalk && walks[index].walking && walks[index].pack == packIndex;
}

bool DiskIndex::noteRecord(Pack& pack, size_t packIndex, std::vector<Walk>& walks,
                           const std::vector<size_t>& walkOf, const d88::SectorRecord& record) {
  // The pack stops its members itself, by their places.
  pack.walk.done = false;
  RecordPlace place;
  place.seen = true;
  place.at = record.position;
  place.c = record.c;
  place.h = record.h;
  // On the disks of the double-sided kinds the track index is 2 x C + H: a
  // record counts for the one track, if any, whose place it names.
  const int32_t track = 2 * record.c + record.h;
  if (record.h <= 1 && track < trackCount_) {
    place.track = track;
    const size_t owner = walkOf[static_cast<size_t>(track)];
    // Only a present track's count is told, and its walk is present.
    if (walksIn(walks, owner, packIndex)) {
      ++tracks_[track].atPlace;
    }
  }
  // Most records stand where the one before did, for walks all of which
  // have had their first: nothing changes for them, and the call is saved.
  if (!pack.fresh.empty() || pack.mixed || place.track != pack.lastTrack) {
    notePlaces(pack, walks, place);
  }
  // The set's sectors with this ID, on any track: the record counts for
  // those whose track walks in the pack. Most records have a C that none
  // of them has.
  if (setCs_[static_cast<size_t>(record.c)]) {
    noteSetSectors(packIndex, walks, walkOf, record);
  }
  // The record is the last of the members whose place is its count - 1.
  ++pack.steps;
  const int64_t offset = record.recordCount - pack.steps;
  if (offset < pack.lowestOffset || offset > pack.highestOffset) {
    return true;
  }
  return stopAt(pack, walks, offset);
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

// Stops the members whose offset is `offset`; false when none walks on.
bool DiskIndex::stopAt(Pack& pack, std::vector<Walk>& walks, int64_t offset) {
  const auto last = std::equal_range(
      pack.byOffset.begin(), pack.byOffset.end(), std::pair<int64_t, size_t>{offset, 0},
      [](const std::pair<int64_t, size_t>& a, const std::pair<int64_t, size_t>& b) {
        return a.first < b.first;
      });
  for (auto it = last.first; it != last.second; ++it) {
    stop(pack, walks[it->second]);
  }
  pack.byOffset.erase(last.first, last.second);
  return pack.active > 0;
}

// Each present walk keeps its first record, and the first after it whose
// place differs: for any track, one of them is the first record off the
// track's place. A walk waits for the second while the places stay its
// first's, which the waiting members of a pack share.
void DiskIndex::notePlaces(Pack& pack, std::vector<Walk>& walks, const RecordPlace& place) {
  for (size_t index : pack.fresh) {
    if (walks[index].walking) {
      walks[index].first = place;
      pack.waiting.push_back(index);
    }
  }
  pack.fresh.clear();
  if (!pack.mixed && place.track == pack.lastTrack) {
    return;
  }
  size_t kept = 0;
  for (size_t index : pack.waiting) {
    Walk& walk = walks[index];
    if (!walk.walking) {
      continue;
    }
    if (walk.first.track != place.track) {
      walk.other = place;
    } else {
      pack.waiting[kept++] = index;
    }
  }
  pack.waiting.resize(kept);
  pack.mixed = false;
  pack.lastTrack = place.track;
}

void DiskIndex::summarize(const std::vector<Walk>& walks) {
  for (const Walk& walk : walks) {
    for (int32_t track : walk.tracks) {
      TrackSummary& summary = tracks_[track];
      summary.records = walk.records;
      if (!walk.present) {
        continue;
      }
      summary.offPlace = walk.records - summary.atPlace;
      const RecordPlace& first = walk.first.track != track ? walk.first : walk.other;
      summary.firstOffPlaceAt = first.at;
      summary.firstOffPlaceC = first.c;
      summary.firstOffPlaceH = first.h;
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
  for (const SectorMark& sector : sectors_) {
    const d88::SectorAddress& at = sector.at;
    table.push_back({disk, at.track, at.c, at.h, at.r, at.n, sector.copies > 0, sector.position,
                     sector.dataSize});
  }
}

void DiskIndex::warnAboutEntries(const DiskPlace& place) {
  char text[512];
  if (trackCount_ == d88::kShortTrackCount) {
    (void)std::snprintf(text, sizeof text,
                        "the track table has %" PRId32
                        " entries: the first track starts at offset %" PRId32
                        ", right after a %" PRId32 "-byte header; entries %" PRId32 " to %" PRId32
                        " are that track's bytes, not tracks",
                        d88::kShortTrackCount, d88::kShortDiskHeaderSize, d88::kShortDiskHeaderSize,
                        d88::kShortTrackCount, d88::kTrackCount - 1);
    warnings_.push_back({"trackTable160", text, {}});
  }
  const int64_t diskEnd = place.offset + place.sizeField;
  if (diskEnd > place.fileSize) {
    (void)std::snprintf(text, sizeof text,
                        "the disk's size field (%" PRIu32 " bytes) reaches %" PRId64
                        " bytes past the end of the file, to offset %" PRId64,
                        place.sizeField, diskEnd - place.fileSize, diskEnd);
    warnings_.push_back({"sizePastEndOfFile", text, {}});
  }
  std::vector<int32_t> inHeader;
  std::vector<int32_t> pastDisk;
  std::vector<int32_t> pastFile;
  // The reader's signed view: a size of 2^31 and above holds no track.
  const int64_t diskSize = place.sizeField <= 0x7FFFFFFFu ? int64_t{place.sizeField} : 0;
  for (int32_t track = 0; track < trackCount_; ++track) {
    const int64_t entry = place.entries[static_cast<size_t>(track)];
    if (entry == 0) {
      continue;
    }
    if (entry < headerSize_) {
      inHeader.push_back(track);
    } else if (entry >= diskSize) {
      pastDisk.push_back(track);
    } else if (!tracks_[track].present) {
      pastFile.push_back(track);
    }
  }
  const auto warnTracks = [this](const char* code, const std::vector<int32_t>& tracks,
                                 const std::string& where) {
    if (tracks.empty()) {
      return;
    }
    const bool one = tracks.size() == 1;
    warnings_.push_back(
        {code,
         tracksText(tracks) + (one ? ": its entry points " : ": their entries point ") + where +
             (one ? ", so the track is not present" : ", so the tracks are not present"),
         tracks});
  };
  warnTracks("trackInHeader", inHeader,
             "inside the disk header (below " + std::to_string(headerSize_) + " bytes)");
  warnTracks(
      "trackPastDiskEnd", pastDisk,
      "at or past the disk's end (its size is " + std::to_string(place.sizeField) + " bytes)");
  warnTracks("trackPastEndOfFile", pastFile,
             "where the file holds no whole record (it ends at " + std::to_string(place.fileSize) +
                 " bytes)");
}

void DiskIndex::warnAboutWalks(const std::vector<Walk>& walks, const std::vector<Shared>& shared) {
  char text[512];
  for (const Walk& walk : walks) {
    if (walk.present && walk.tracks.size() > 1) {
      (void)std::snprintf(text, sizeof text,
                          "%s have the same entry (offset %" PRId64 "): they share every record",
                          tracksText(walk.tracks).c_str(), walk.start);
      warnings_.push_back({"tracksShareRecords", text, walk.tracks});
    }
  }
  for (const Shared& pair : shared) {
    const Walk& first = walks[pair.first];
    const Walk& second = walks[pair.second];
    const int32_t one = first.tracks.front();
    const int32_t other = second.tracks.front();
    const std::vector<int32_t> tracks = {std::min(one, other), std::max(one, other)};
    (void)std::snprintf(text, sizeof text,
                        "track %" PRId32 " and track %" PRId32 " share records from offset %" PRId64
                        " on",
                        tracks[0], tracks[1], pair.at);
    warnings_.push_back({"tracksShareRecords", text, tracks});
  }
  std::vector<size_t> order;
  order.reserve(walks.size());
  for (size_t i = 0; i < walks.size(); ++i) {
    if (walks[i].present && walks[i].records > 0) {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(),
            [&walks](size_t a, size_t b) { return walks[a].start < walks[b].start; });
  // Of the walks before, the one whose records reach furthest.
  size_t widest = order.empty() ? 0 : order.front();
  for (size_t k = 1; k < order.size(); ++k) {
    const Walk& walk = walks[order[k]];
    const Walk& other = walks[widest];
    if (walk.start < other.end && walk.group != other.group) {
      (void)std::snprintf(text, sizeof text,
                          "track %" PRId32 "'s records (offset %" PRId64 " to %" PRId64
                          ") overlap track %" PRId32 "'s (offset %" PRId64 " to %" PRId64 ")",
                          walk.tracks.front(), walk.start, walk.end, other.tracks.front(),
                          other.start, other.end);
      warnings_.push_back({"tracksOverlap", text, {walk.tracks.front(), other.tracks.front()}});
    }
    if (walk.end > other.end) {
      widest = order[k];
    }
  }
}

void DiskIndex::warnAboutPlaces() {
  std::vector<int32_t> tracks;
  int64_t records = 0;
  for (int32_t track = 0; track < trackCount_; ++track) {
    if (tracks_[track].offPlace > 0) {
      tracks.push_back(track);
      records += tracks_[track].offPlace;
    }
  }
  if (tracks.empty()) {
    return;
  }
  const TrackSummary& first = tracks_[tracks.front()];
  char text[512];
  (void)std::snprintf(text, sizeof text,
                      "%s: %" PRId64
                      " record%s a C or H other than the track's place (track = 2 x C + "
                      "H), the first at offset %" PRId64 " with C%" PRId32 " H%" PRId32
                      " on track %" PRId32 " (info only: some disks are formatted so on purpose)",
                      tracksText(tracks).c_str(), records, records == 1 ? " carries" : "s carry",
                      first.firstOffPlaceAt, first.firstOffPlaceC, first.firstOffPlaceH,
                      tracks.front());
  warnings_.push_back({"recordPlace", text, tracks});
}

}  // namespace d88info
