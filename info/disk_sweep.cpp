// The sweep: which records each track holds, walked once in file order.
// It walks the tracks together, in order of the header each reads next,
// so that the image is read front to back once however the table points;
// walks that meet at a header go on as one pack, and once its budget of
// steps is spent, walks that step among other walks' records stop. It
// knows the walks and what each record says of its place; what a record
// of the set's sectors says it leaves to the marks (sector_marks.cpp),
// and what the table and the walks say about the disk to the warnings
// (disk_warnings.cpp).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "info/disk_index.h"
#include "info/disk_index_parts.h"

namespace d88info {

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

using index_parts::kNoWalk;

bool theWalksApart = true;  // see DiskIndex::takeWalksApart

// The lowest (position, pack) first, on storage that the caller keeps.
// Entries queued in rising order before the sweep starts, as the walks
// of a rising table are, are kept in that order and taken from its front;
// the others go to a heap.
class Queue {
 public:
  using Next = std::pair<int64_t, size_t>;
  Queue(std::vector<Next>& heap, std::vector<Next>& rising) : heap_(heap), rising_(rising) {}
  bool empty() const { return next_ == rising_.size() && heap_.empty(); }
  const Next& top() const { return fromRising() ? rising_[next_] : heap_.front(); }
  // Before the first pop only.
  void emplaceFirst(int64_t position, size_t pack) {
    if (rising_.empty() || position > rising_.back().first) {
      rising_.emplace_back(position, pack);
    } else {
      emplace(position, pack);
    }
  }
  void emplace(int64_t position, size_t pack) {
    heap_.emplace_back(position, pack);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<Next>());
  }
  void pop() {
    if (fromRising()) {
      ++next_;
      return;
    }
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<Next>());
    heap_.pop_back();
  }
  template <class Visit>
  void forEach(Visit visit) const {
    for (size_t i = next_; i < rising_.size(); ++i) {
      visit(rising_[i]);
    }
    for (const Next& entry : heap_) {
      visit(entry);
    }
  }

 private:
  bool fromRising() const {
    return next_ < rising_.size() && (heap_.empty() || rising_[next_] < heap_.front());
  }

  std::vector<Next>& heap_;
  std::vector<Next>& rising_;
  size_t next_ = 0;
};

}  // namespace

void DiskIndex::takeWalksApart(bool on) { theWalksApart = on; }

void DiskIndex::build(d88::D88Reader& reader, const DiskPlace& place, bool walkAll,
                      int32_t takenAs) {
  reset();
  takeSetSectors(reader, takenAs);
  classify(place, reader);
  // Kept from one disk to the next, as the sweep's packs are.
  static thread_local std::vector<Walk> walkRoom;
  std::vector<Walk>& walks = walkRoom;
  walks.clear();
  walks.reserve(static_cast<size_t>(trackCount_));
  // Most tables give each track a start past the one before: then no two
  // tracks share a walk, and no map of the starts is needed to tell.
  std::map<int64_t, size_t> byStart;
  bool rising = true;
  static thread_local std::vector<size_t> walkOfRoom;
  std::vector<size_t>& walkOf = walkOfRoom;
  walkOf.assign(static_cast<size_t>(d88::kTrackCount), kNoWalk);
  for (int32_t track = 0; track < trackCount_; ++track) {
    const TrackSummary& summary = tracks_[track];
    const bool ofSet = wanted(track);
    if (!(ofSet || (walkAll && summary.present))) {
      continue;
    }
    const d88::TrackWalk walk = reader.beginWalk(track);
    if (walk.done) {
      continue;
    }
    // The common table: each track's walk its own, past the one before.
    if (rising && (walks.empty() || walk.position > walks.back().start)) {
      walkOf[static_cast<size_t>(track)] = walks.size();
      walks.emplace_back(walk, summary.present, track, ofSet);
      continue;
    }
    if (rising) {
      rising = false;
      for (size_t i = 0; i < walks.size(); ++i) {
        byStart.emplace(walks[i].start, i);
      }
    }
    const auto found = byStart.emplace(walk.position, walks.size());
    const size_t index = found.first->second;
    if (found.second) {
      walks.emplace_back(walk, summary.present, track, ofSet);
    } else {
      walks[index].tracks.push_back(track);
      walks[index].ofSet = walks[index].ofSet || ofSet;
    }
    walkOf[static_cast<size_t>(track)] = index;
  }
  // What the disk holds of the file bounds the steps of walks that never
  // meet: few disks take one for each 128 bytes, and past that the sweep
  // looks for walks inside others' records, which it stops.
  const int64_t diskSize = std::max<int64_t>(reader.diskSize(), 0);
  const int64_t held = std::min(place.offset + diskSize, place.fileSize) - place.offset;
  stepBudget_ = std::max<int64_t>(held, 0) / kBytesPerStep + kSpareSteps;
  std::vector<Shared> shared;
  sweep(reader, walks, walkOf, rising, shared);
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
  warnAboutCuts(walks);
  warnAboutPlaces();
  capWarnings();
}

// As made, but keeping the room of its lists: an index is built again for
// each disk of an image.
void DiskIndex::reset() {
  trackCount_ = d88::kTrackCount;
  headerSize_ = d88::kDiskHeaderSize;
  std::fill(std::begin(tracks_), std::end(tracks_), TrackSummary());
  sectors_.clear();
  byId_.clear();
  setCs_.reset();
  setNs_.reset();
  setTracks_.reset();
  recordSteps_ = 0;
  walksApart_ = 0;
  stepBudget_ = 0;
  presentTracks_ = 0;
  records_ = 0;
  entriesAmiss_ = 0;
  tracksOffPlace_ = 0;
  warnings_.clear();
}

void DiskIndex::classify(const DiskPlace& place, const d88::D88Reader& reader) {
  // The lowest entry other than 0, less 1: an entry of 0 less 1 is the
  // largest value, which no other entry's is below.
  uint32_t lowestLess1 = UINT32_MAX;
  for (int32_t track = 0; track < d88::kShortTrackCount; ++track) {
    lowestLess1 = std::min(lowestLess1, place.entries[static_cast<size_t>(track)] - 1);
  }
  if (lowestLess1 == static_cast<uint32_t>(d88::kShortDiskHeaderSize) - 1) {
    trackCount_ = d88::kShortTrackCount;
    headerSize_ = d88::kShortDiskHeaderSize;
  }
  // The reader holds the size signed: at 2^31 and above no track is in the
  // disk.
  const int64_t diskSize = reader.diskSize();
  int32_t amiss = 0;
  for (int32_t track = 0; track < trackCount_; ++track) {
    const int64_t entry = place.entries[static_cast<size_t>(track)];
    const bool present = entry >= headerSize_ && entry < diskSize &&
                         place.offset + entry + d88::kSectorHeaderSize <= place.fileSize;
    tracks_[track].present = present;
    amiss += entry != 0 && !present ? 1 : 0;
  }
  entriesAmiss_ = amiss;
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
  int64_t low = INT64_MAX;      // the lowest start of its members: its records run on from there
  bool ofSet = false;           // a member walks a track of the set's sectors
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
    low = INT64_MAX;
    ofSet = false;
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
                      const std::vector<size_t>& walkOf, bool rising, std::vector<Shared>& shared) {
  // The packs and the queue keep their room from one disk to the next:
  // the disks of an image are mostly alike, so after the first few, a
  // sweep allocates nothing for them.
  static thread_local std::vector<Pack> packRoom;
  static thread_local std::vector<std::pair<int64_t, size_t>> queueRoom;
  static thread_local std::vector<std::pair<int64_t, size_t>> risingRoom;
  std::vector<Pack>& packs = packRoom;
  if (packs.size() < walks.size()) {
    packs.resize(walks.size());
  }
  // The walks that sweepApart ended; the one after them, if any, it hands
  // on as a pack that has run into the next walk's start.
  const bool inTurn = rising && theWalksApart;
  const size_t apart = inTurn ? sweepApart(reader, walks, walkOf, packs) : 0;
  walksApart_ = static_cast<int64_t>(apart);
  if (apart == walks.size()) {
    for (size_t i = 0; i < walks.size(); ++i) {
      walks[i].group = i;
    }
    return;
  }
  Convergence convergence(walks.size());
  queueRoom.clear();
  risingRoom.clear();
  Queue queue(queueRoom, risingRoom);
  for (size_t i = inTurn ? apart + 1 : 0; i < walks.size(); ++i) {
    Pack& pack = packs[i];
    pack.reset();
    pack.walk = walks[i].walk;
    join(pack, i, walks, i, 0);
    queue.emplaceFirst(pack.walk.position, i);
  }
  if (inTurn) {
    queue.emplace(packs[apart].walk.position, apart);
  }
  std::vector<size_t> here;
  // The starts of the active packs' records, kept once the steps are
  // spent, and made again when a pack ends or takes in another.
  std::vector<std::pair<int64_t, size_t>> lows;
  bool lowsStale = true;
  while (!queue.empty()) {
    const int64_t at = queue.top().first;
    here.clear();
    while (!queue.empty() && queue.top().first == at) {
      here.push_back(queue.top().second);
      queue.pop();
    }
    // Only a walk's first header may start right at the disk's end: walks
    // that have read a record end there, and the others read on.
    if (at == packs[here.front()].walk.end) {
      size_t kept = 0;
      for (size_t index : here) {
        if (packs[index].steps > 0) {
          stopAll(packs[index], walks);
          lowsStale = true;
        } else {
          here[kept++] = index;
        }
      }
      here.resize(kept);
      if (here.empty()) {
        continue;
      }
    }
    // A pack that runs on alone between two turns reads only its own
    // headers, at most one for each 16 bytes it passes: the steps are
    // looked at only here.
    if (recordSteps_ >= stepBudget_) {
      if (lowsStale) {
        lows.clear();
        queue.forEach([&lows, &packs](const std::pair<int64_t, size_t>& entry) {
          lows.emplace_back(packs[entry.second].low, entry.second);
        });
        for (size_t index : here) {
          lows.emplace_back(packs[index].low, index);
        }
        std::sort(lows.begin(), lows.end());
        lowsStale = false;
      }
      lowsStale = stopInside(here, packs, walks, lows, at);
      if (here.empty()) {
        continue;
      }
    }
    // The pack with the most members takes in the others.
    const size_t into = *std::max_element(here.begin(), here.end(), [&packs](size_t a, size_t b) {
      return packs[a].active < packs[b].active;
    });
    Pack& pack = packs[into];
    d88::SectorRecord record{};
    bool going = false;
    if (here.size() == 1 && pack.steps == 0 && alone(pack)) {
      // A walk alone from its first header (the common case: one walk a
      // track, a rising table) is read in batches from the start.
      going = runAlone(reader, pack, into, walks, walkOf,
                       queue.empty() ? INT64_MAX : queue.top().first);
    } else {
      ++recordSteps_;
      if (!reader.nextRecord(pack.walk, record)) {
        // The same header ends every walk that reaches it.
        for (size_t index : here) {
          stopAll(packs[index], walks);
        }
        lowsStale = true;
        continue;
      }
      if (here.size() > 1) {
        lowsStale = true;
        noteMeeting(here, packs, walks, convergence, shared, at);
        for (size_t index : here) {
          if (index != into) {
            takeIn(pack, into, packs[index], walks);
          }
        }
      }
      going = noteRecord(pack, into, walks, walkOf, record);
    }
    // A pack that is ahead of none goes on without the queue.
    while (going && (queue.empty() || pack.walk.position < queue.top().first)) {
      if (alone(pack)) {
        going = runAlone(reader, pack, into, walks, walkOf,
                         queue.empty() ? INT64_MAX : queue.top().first);
        continue;
      }
      ++recordSteps_;
      if (!reader.nextRecord(pack.walk, record)) {
        stopAll(pack, walks);
        break;
      }
      going = noteRecord(pack, into, walks, walkOf, record);
    }
    if (pack.active > 0) {
      queue.emplace(pack.walk.position, into);
    } else {
      lowsStale = true;
    }
  }
  for (size_t i = 0; i < walks.size(); ++i) {
    walks[i].group = convergence.find(i);
  }
}

// The common disk: a rising table whose walks each end before the next
// one starts. The sweep then takes the walks one by one in table order,
// each alone from its first header up to the next one's start, and
// sweepApart does so as runAlone reads such a walk, with the same reads,
// steps and facts, less what runAlone keeps for a pack: a walk has one
// track, no walk is queued, and the set's sectors are looked for only on
// the walks of their tracks (no other walk reads them for its track).
// Returns how many walks it ended, in table order; a walk that runs into
// the next one's start it leaves in `packs` as runAlone leaves its pack,
// for the sweep to go on from there.
// What the records of a walk alone say of their places, as notePlaces
// and runAlone keep it: the walk's first record, the first whose place
// differs from the first's, and how many name the walk's track. Records
// come in runs of one C, H and count (a track's records, mostly), and
// only where a run starts is there anything to note.
class DiskIndex::LonePlaces {
 public:
  LonePlaces(Walk& walk, int32_t trackCount)
      : walk_(walk),
        ownPlace_(static_cast<uint32_t>(walk.tracks.front() >> 1) |
                  static_cast<uint32_t>(walk.tracks.front() & 1) << 8),
        trackCount_(trackCount) {}

  void note(const d88::RecordHeader& header) {
    const uint64_t key = static_cast<uint64_t>(header.c()) |
                         static_cast<uint64_t>(header.h()) << 8 |
                         static_cast<uint64_t>(header.recordCount()) << 16;
    if (key != lastKey_) {
      startRun(header, key);
    }
  }

  // The records, up to the walk's next place `next`, that name its track.
  int64_t atPlace(int64_t next) const {
    return atPlace_ +
           (lastKey_ != kNoKey && (lastKey_ & kPlaceBits) == ownPlace_ ? next - runStart_ : 0);
  }
  // The track the last record names (-1: none), and the count it states;
  // -1 and 0 before any.
  int32_t lastTrack() const { return lastTrack_; }
  int64_t lastCount() const {
    return lastKey_ == kNoKey ? 0 : static_cast<int64_t>(lastKey_ >> 16);
  }

 private:
  static constexpr uint64_t kNoKey = uint64_t{1} << 32;  // no record's
  static constexpr uint64_t kPlaceBits = 0xFFFF;         // C and H

  void startRun(const d88::RecordHeader& header, uint64_t key) {
    const bool newPlace = lastKey_ == kNoKey || ((lastKey_ ^ key) & kPlaceBits) != 0;
    atPlace_ = atPlace(header.index());
    runStart_ = header.index();
    lastKey_ = key;
    if (!newPlace) {
      return;
    }
    const int32_t c = header.c();
    const int32_t h = header.h();
    const int32_t track = 2 * c + h;
    lastTrack_ = h <= 1 && track < trackCount_ ? track : -1;
    if (!walk_.first.seen) {
      take(walk_.first, header);
    } else if (!walk_.other.seen && lastTrack_ != walk_.first.track) {
      take(walk_.other, header);
    }
  }

  // Field by field, with no place made first and copied: a copy's wide
  // loads of the narrow stores just made would wait for them.
  void take(RecordPlace& place, const d88::RecordHeader& header) const {
    place.seen = true;
    place.at = header.position();
    place.c = header.c();
    place.h = header.h();
    place.track = lastTrack_;
  }

  Walk& walk_;
  const uint32_t ownPlace_;  // C and H of the walk's track
  const int32_t trackCount_;
  uint64_t lastKey_ = kNoKey;  // C, H and count of the last record
  int64_t runStart_ = 0;       // the place of the first record of its run
  int64_t atPlace_ = 0;        // of the runs before it
  int32_t lastTrack_ = -1;
};

size_t DiskIndex::sweepApart(d88::D88Reader& reader, std::vector<Walk>& walks,
                             const std::vector<size_t>& walkOf, std::vector<Pack>& packs) {
  for (size_t i = 0; i < walks.size(); ++i) {
    Walk& walk = walks[i];
    // noteSetSectors looks for the walks of pack i.
    walk.pack = i;
    walk.offset = 0;
    walk.walking = true;
    LonePlaces places(walk, trackCount_);
    d88::TrackWalk at = walk.walk;
    const int64_t before = i + 1 < walks.size() ? walks[i + 1].start : INT64_MAX;
    const int64_t count =
        walk.ofSet ? reader.visitRecords(at, before,
                                         [&](const d88::RecordHeader& header) {
                                           places.note(header);
                                           if (setCs_[static_cast<size_t>(header.c())] &&
                                               setNs_[static_cast<size_t>(header.n())]) {
                                             noteSetSectors(i, walks, walkOf, header.record());
                                           }
                                           return true;
                                         })
                   : reader.visitRuns(at, before, [&places](const d88::RecordHeader& header) {
                       places.note(header);
                     });
    tracks_[walk.tracks.front()].atPlace += places.atPlace(at.index);
    recordSteps_ += count;
    if (!at.done) {
      Pack& pack = packs[i];
      pack.reset();
      pack.walk = at;
      pack.steps = count;
      join(pack, i, walks, i, count);
      if (walk.first.seen && !walk.other.seen) {
        pack.waiting.push_back(i);
      }
      pack.lastTrack = places.lastTrack();
      return i;
    }
    // The read that found no record is a step too: the walk ended at a
    // record only if the last one read is the last its count makes it
    // (its place, one less than the walk's next, is its count less 1).
    recordSteps_ += count > 0 && places.lastCount() == at.index ? 0 : 1;
    walk.records = count;
    walk.end = at.position;
    walk.walking = false;
  }
  return walks.size();
}

// Once the steps are spent, a pack of no track of the set's sectors stops
// where its next header lies inside the records of another pack, one
// whose records began before that header (and reach past it, as every
// pack in the queue is at or past it): walks that step among one
// another's records without meeting are the cost that the budget bounds.
// Of a tangle of such walks, each stops at its turn but the last, which
// then lies inside no walk that goes on. `lows` holds the start of every
// active pack's records, lowest first.
bool DiskIndex::stopInside(std::vector<size_t>& here, std::vector<Pack>& packs,
                           std::vector<Walk>& walks,
                           const std::vector<std::pair<int64_t, size_t>>& lows, int64_t at) {
  int64_t lowest = INT64_MAX;  // of the packs not here
  for (const auto& [low, index] : lows) {
    if (std::find(here.begin(), here.end(), index) == here.end()) {
      lowest = low;
      break;
    }
  }
  if (lowest >= at) {
    return false;
  }
  size_t kept = 0;
  for (size_t index : here) {
    Pack& pack = packs[index];
    if (pack.ofSet) {
      here[kept++] = index;
      continue;
    }
    for (size_t member : pack.members) {
      walks[member].cut = walks[member].cut || walks[member].walking;
    }
    stopAll(pack, walks);
  }
  const bool stopped = kept < here.size();
  here.resize(kept);
  return stopped;
}

void DiskIndex::join(Pack& pack, size_t packIndex, std::vector<Walk>& walks, size_t index,
                     int64_t place) {
  Walk& walk = walks[index];
  walk.pack = packIndex;
  walk.offset = place - pack.steps;
  walk.walking = true;
  pack.members.push_back(index);
  // Most join a pack of none, or come after all its members.
  if (pack.byOffset.empty() || walk.offset >= pack.byOffset.back().first) {
    pack.byOffset.emplace_back(walk.offset, index);
  } else {
    const auto after =
        std::upper_bound(pack.byOffset.begin(), pack.byOffset.end(), walk.offset,
                         [](int64_t offset, const std::pair<int64_t, size_t>& entry) {
                           return offset < entry.first;
                         });
    pack.byOffset.insert(after, {walk.offset, index});
  }
  pack.lowestOffset = std::min(pack.lowestOffset, walk.offset);
  pack.highestOffset = std::max(pack.highestOffset, walk.offset);
  pack.low = std::min(pack.low, walk.start);
  pack.ofSet = pack.ofSet || walk.ofSet;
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
  // those whose track walks in the pack. Most records have a C or an N
  // that none of them has.
  if (setCs_[static_cast<size_t>(record.c)] && setNs_[static_cast<size_t>(record.n)]) {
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

// The common pack: one walk, whose place is the pack's step (it has met
// none that read more records before it). Its records are read in
// batches up to the next pack's header, and each needs only what changes
// for one walk: the track whose place it names, a change of place, the
// set's sectors, and the end of the walk, which is the reader's own (the
// record whose place is its count less 1). The same facts as noteRecord
// gathers, one record at a time, for every pack; false once the walk has
// ended.
bool DiskIndex::alone(const Pack& pack) {
  // noteRecord leaves the pack not mixed, and no member fresh; a pack
  // that has read nothing yet holds its one member fresh, which runAlone
  // then takes to be its first record's.
  return !pack.mixed && pack.byOffset.size() == 1 && pack.byOffset.front().first == 0;
}

bool DiskIndex::runAlone(d88::D88Reader& reader, Pack& pack, size_t packIndex,
                         std::vector<Walk>& walks, const std::vector<size_t>& walkOf,
                         int64_t before) {
  const size_t member = pack.byOffset.front().second;
  // Kept in locals, which the stores to the summaries cannot touch; the
  // place of the last record and whether a member is fresh change only
  // in notePlaces.
  const size_t* const owners = walkOf.data();
  const int32_t trackCount = trackCount_;
  int32_t lastTrack = pack.lastTrack;
  bool fresh = !pack.fresh.empty();
  bool counted = false;  // the last record read is the one its count makes the last
  const int64_t count =
      reader.visitRecords(pack.walk, before, [&](const d88::RecordHeader& header) {
        const int32_t c = header.c();
        const int32_t h = header.h();
        const int32_t track = 2 * c + h;
        const bool named = h <= 1 && track < trackCount;
        if (named && owners[track] == member) {
          ++tracks_[track].atPlace;
        }
        if ((named ? track : -1) != lastTrack || fresh) {
          notePlaces(pack, walks, {true, header.position(), c, h, named ? track : -1});
          lastTrack = pack.lastTrack;
          fresh = !pack.fresh.empty();
        }
        if (setCs_[static_cast<size_t>(c)] && setNs_[static_cast<size_t>(header.n())]) {
          noteSetSectors(packIndex, walks, walkOf, header.record());
        }
        counted = header.index() == header.recordCount() - 1;
        return true;
      });
  recordSteps_ += count;
  pack.steps += count;
  if (!pack.walk.done) {
    return true;
  }
  if (count > 0 && counted) {
    // Its one member, at offset 0, is the one the record ends.
    stop(pack, walks[member]);
    pack.byOffset.clear();
    return pack.active > 0;
  }
  // The read that found no record is a step too.
  ++recordSteps_;
  stopAll(pack, walks);
  return false;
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
  // The first record of a walk alone: it is its first, and the walk waits
  // for a record of another place.
  if (pack.fresh.size() == 1 && pack.waiting.empty()) {
    const size_t index = pack.fresh.front();
    pack.fresh.clear();
    if (walks[index].walking) {
      walks[index].first = place;
      pack.waiting.push_back(index);
    }
    pack.mixed = false;
    pack.lastTrack = place.track;
    return;
  }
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
    // Most walks have one track, which needs no look at a list.
    summarize(walk, walk.tracks.front());
    for (size_t i = 1; i < walk.tracks.size(); ++i) {
      summarize(walk, walk.tracks[i]);
    }
  }
}

void DiskIndex::summarize(const Walk& walk, int32_t track) {
  TrackSummary& summary = tracks_[track];
  summary.records = walk.records;
  if (!walk.present) {
    return;
  }
  summary.offPlace = walk.records - summary.atPlace;
  tracksOffPlace_ += summary.offPlace > 0 ? 1 : 0;
  const RecordPlace& first = walk.first.track != track ? walk.first : walk.other;
  summary.firstOffPlaceAt = first.at;
  summary.firstOffPlaceC = first.c;
  summary.firstOffPlaceH = first.h;
}

}  // namespace d88info
