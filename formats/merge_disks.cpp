#include "formats/merge_disks.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "d88/d88_format.h"
#include "d88/record_walk.h"
#include "formats/combine_reads.h"
#include "formats/decoders.h"
#include "formats/to_d88.h"

namespace d88fmt {

namespace {

// The status a controller gives a sector read under a deleted-data mark.
constexpr uint8_t kStatusDeletedData = 0x10;

// One input's record of a sector ID.
struct Copy {
  int32_t input;
  const DecodedSector* sector;
};

// Every record of one sector ID on one track, in input order and, within
// an input, in track order.
struct Slot {
  std::vector<Copy> copies;
};

uint32_t idKey(const DecodedSector& sector) {
  return uint32_t{sector.c} << 24 | uint32_t{sector.h} << 16 | uint32_t{sector.r} << 8 |
         uint32_t{sector.n};
}

bool sameContent(const DecodedSector& a, const DecodedSector& b) {
  return a.deleted == b.deleted && a.data == b.data;
}

BadSector placeOf(int32_t track, const Copy& copy) {
  const DecodedSector& sector = *copy.sector;
  return {track, sector.c, sector.h, sector.r, sector.n, sector.status, copy.input};
}

// The slots of track `track` in the order they stand: an ID that no
// earlier input holds stands after the one its input holds before it (at
// the front after none), so that a sector one input lacks takes its place.
std::vector<Slot> slotsOf(const DecodedDisk* const* inputs, size_t count, size_t track) {
  constexpr size_t kNone = SIZE_MAX;
  std::vector<Slot> slots;
  std::vector<size_t> next;  // the slot after each, kNone after the last
  size_t head = kNone;
  std::map<uint32_t, size_t> slotOf;
  for (size_t input = 0; input < count; ++input) {
    if (track >= inputs[input]->tracks.size()) {
      continue;
    }
    size_t previous = kNone;
    for (const DecodedSector& sector : inputs[input]->tracks[track].sectors) {
      const auto found = slotOf.emplace(idKey(sector), slots.size());
      const size_t slot = found.first->second;
      if (found.second) {
        slots.emplace_back();
        next.push_back(previous == kNone ? head : next[previous]);
        (previous == kNone ? head : next[previous]) = slot;
      }
      slots[slot].copies.push_back({static_cast<int32_t>(input), &sector});
      previous = slot;
    }
  }
  std::vector<Slot> ordered;
  ordered.reserve(slots.size());
  for (size_t slot = head; slot != kNone; slot = next[slot]) {
    ordered.push_back(std::move(slots[slot]));
  }
  return ordered;
}

// The first good copy of a slot; each input's first good copy must hold
// what it does. Null when none is good, or when one differs (`differing`
// then names the input).
const Copy* firstGood(const Slot& slot, size_t count, int32_t& differing) {
  const Copy* good = nullptr;
  std::vector<bool> seen(count, false);
  differing = -1;
  for (const Copy& copy : slot.copies) {
    const size_t input = static_cast<size_t>(copy.input);
    if (!isGoodStatus(copy.sector->status) || seen[input]) {
      continue;
    }
    seen[input] = true;
    if (good == nullptr) {
      good = &copy;
    } else if (!sameContent(*good->sector, *copy.sector)) {
      differing = copy.input;
      return good;
    }
  }
  return good;
}

// Where no input read a sector good: its reads that the inputs kept,
// combined, when more than one input adds reads of its own (the decoder
// of each has tried its own already).
CombinedSector combineAcross(const Slot& slot) {
  std::vector<SoftRead> reads;
  int32_t lastInput = -1;
  int32_t inputs = 0;
  for (const Copy& copy : slot.copies) {
    if (copy.sector->softReads.empty()) {
      continue;
    }
    for (const SoftRead& read : copy.sector->softReads) {
      // The same file given twice adds nothing its decoder did not try.
      if (std::none_of(reads.begin(), reads.end(), [&read](const SoftRead& kept) {
            return kept.intervals == read.intervals;
          })) {
        inputs += copy.input != lastInput ? 1 : 0;
        lastInput = copy.input;
        reads.push_back(read);
      }
    }
  }
  if (inputs < 2) {
    return CombinedSector{};
  }
  return combineReads(reads.data(), reads.size());
}

// The copy whose record a bad sector keeps: the first that holds data,
// since its bytes say more than a filler, else the first.
const Copy& firstRead(const Slot& slot) {
  for (const Copy& copy : slot.copies) {
    if (!copy.sector->data.empty()) {
      return copy;
    }
  }
  return slot.copies.front();
}

DecodedSector recordOf(const DecodedSector& sector) {
  DecodedSector record = sector;
  std::vector<SoftRead>().swap(record.softReads);
  return record;
}

// Merges one slot into `out`; false when two inputs' good reads differ.
bool mergeSlot(int32_t track, const Slot& slot, size_t count, DecodedTrack& out,
               MergeResult& result) {
  ++result.sectors;
  int32_t differing = -1;
  const Copy* good = firstGood(slot, count, differing);
  if (differing >= 0) {
    result.verdict = MergeVerdict::kReadsDiffer;
    result.differing = placeOf(track, *good);
    result.firstInput = good->input;
    result.otherInput = differing;
    return false;
  }
  if (good != nullptr) {
    out.sectors.push_back(recordOf(*good->sector));
    // What its decoder made by combining reads is told apart from a read.
    ++(good->sector->combinedReads > 0 ? result.combined
                                       : result.goodFrom[static_cast<size_t>(good->input)]);
    return true;
  }
  const CombinedSector combined = combineAcross(slot);
  if (combined.good) {
    DecodedSector record = recordOf(*slot.copies.front().sector);
    record.status = kStatusGood;
    record.deleted = combined.deleted;
    record.data = combined.data;
    record.combinedReads = combined.readsUsed;
    out.sectors.push_back(std::move(record));
    ++result.combined;
    return true;
  }
  const Copy& first = firstRead(slot);
  out.sectors.push_back(recordOf(*first.sector));
  result.bad.push_back(placeOf(track, first));
  return true;
}

}  // namespace

bool isGoodStatus(uint8_t status) { return status == kStatusGood || status == kStatusDeletedData; }

namespace {

// What became of the tracks each input lost: a track of which the merged
// disk holds sectors was filled from another input; one of none stays
// missing, in out.losses, with the first input's reason.
void noteLostTracks(const DecodedDisk* const* inputs, size_t count, DecodedDisk& out,
                    MergeResult& result) {
  for (size_t input = 0; input < count; ++input) {
    result.lost.push_back(inputs[input]->losses);
    for (const MissingTrack& missing : inputs[input]->losses.tracks) {
      const size_t track = static_cast<size_t>(missing.track);
      if (track >= out.tracks.size() || out.tracks[track].sectors.empty()) {
        addMissingTrack(out, missing.track, missing.why, missing.at);
      }
    }
  }
  std::vector<int32_t> filled;
  for (size_t input = 0; input < count; ++input) {
    for (const MissingTrack& missing : inputs[input]->losses.tracks) {
      const size_t track = static_cast<size_t>(missing.track);
      if (track < out.tracks.size() && !out.tracks[track].sectors.empty()) {
        filled.push_back(missing.track);
      }
    }
  }
  std::sort(filled.begin(), filled.end());
  result.tracksFilled =
      static_cast<int32_t>(std::unique(filled.begin(), filled.end()) - filled.begin());
  result.stillMissing = out.losses.tracks;
}

}  // namespace

MergeResult mergeDisks(const DecodedDisk* const* inputs, size_t count, DecodedDisk& out) {
  MergeResult result;
  result.goodFrom.assign(count, 0);
  out = DecodedDisk{};
  if (count == 0) {
    return result;
  }
  out.name = inputs[0]->name;
  out.mediaType = inputs[0]->mediaType;
  out.writeProtected = inputs[0]->writeProtected;
  size_t tracks = 0;
  for (size_t input = 0; input < count; ++input) {
    tracks = std::max(tracks, inputs[input]->tracks.size());
  }
  out.tracks.resize(tracks);
  for (size_t track = 0; track < tracks; ++track) {
    for (const Slot& slot : slotsOf(inputs, count, track)) {
      if (!mergeSlot(static_cast<int32_t>(track), slot, count, out.tracks[track], result)) {
        out = DecodedDisk{};
        return result;
      }
    }
  }
  noteLostTracks(inputs, count, out, result);
  return result;
}

bool readD88Disk(d88::D88Reader& reader, int32_t index, DecodedDisk& disk) {
  disk = DecodedDisk{};
  if (!reader.selectDisk(index)) {
    return false;
  }
  disk.name = reader.diskName();
  disk.mediaType = static_cast<uint8_t>(reader.mediaType());
  disk.writeProtected = reader.writeProtected();
  // A record's bytes are those inside both the disk and the file.
  const int64_t diskEnd =
      std::min(reader.diskOffset(index) + int64_t{reader.diskSize()}, reader.imageFile().size());
  bool readOk = true;
  d88::visitEachRecordOnce(reader, [&](int32_t track, const d88::SectorRecord& record) {
    const int64_t start = record.position + d88::kSectorHeaderSize;
    const int64_t held = std::max<int64_t>(0, std::min<int64_t>(record.dataSize, diskEnd - start));
    DecodedSector sector;
    sector.c = static_cast<uint8_t>(record.c);
    sector.h = static_cast<uint8_t>(record.h);
    sector.r = static_cast<uint8_t>(record.r);
    sector.n = static_cast<uint8_t>(record.n);
    sector.status = static_cast<uint8_t>(record.status);
    sector.deleted = record.deleted != 0;
    sector.density = static_cast<uint8_t>(record.density);
    sector.goodReads = isGoodStatus(sector.status) ? 1 : 0;
    sector.data.resize(static_cast<size_t>(held));
    if (held > 0 &&
        !reader.imageFile().readExactAt(start, sector.data.data(), sector.data.size())) {
      readOk = false;
      return;
    }
    if (disk.tracks.size() <= static_cast<size_t>(track)) {
      disk.tracks.resize(static_cast<size_t>(track) + 1);
    }
    disk.tracks[static_cast<size_t>(track)].sectors.push_back(std::move(sector));
  });
  return readOk && !reader.readFailed();
}

void addReadFacts(const DecodedDisk& facts, DecodedDisk& disk) {
  const size_t tracks = std::min(facts.tracks.size(), disk.tracks.size());
  for (size_t track = 0; track < tracks; ++track) {
    const std::vector<DecodedSector>& from = facts.tracks[track].sectors;
    std::vector<DecodedSector>& to = disk.tracks[track].sectors;
    if (from.size() != to.size()) {
      continue;
    }
    for (size_t i = 0; i < to.size(); ++i) {
      if (idKey(from[i]) != idKey(to[i])) {
        continue;
      }
      to[i].reads = from[i].reads;
      to[i].goodReads = from[i].goodReads;
      to[i].takenFromRevolution = from[i].takenFromRevolution;
      to[i].combinedReads = from[i].combinedReads;
      to[i].softReads = from[i].softReads;
    }
  }
  disk.losses = facts.losses;
}

ImagesMerge mergeImages(const MergeSource* sources, size_t count, std::vector<uint8_t>& out) {
  ImagesMerge merge;
  if (count == 0) {
    return merge;
  }
  const int32_t disks = sources[0].reader->diskCount();
  for (size_t input = 1; input < count; ++input) {
    if (sources[input].reader->diskCount() != disks) {
      merge.verdict = ImagesVerdict::kDiskCountsDiffer;
      merge.input = static_cast<int32_t>(input);
      return merge;
    }
  }
  const size_t start = out.size();
  std::vector<DecodedDisk> read(count);
  std::vector<const DecodedDisk*> inputs(count);
  for (int32_t disk = 0; disk < disks; ++disk) {
    merge.disk = disk;
    for (size_t input = 0; input < count; ++input) {
      if (!readD88Disk(*sources[input].reader, disk, read[input])) {
        merge.verdict = ImagesVerdict::kReadError;
        merge.input = static_cast<int32_t>(input);
        out.resize(start);
        return merge;
      }
      if (sources[input].facts != nullptr) {
        addReadFacts(*sources[input].facts, read[input]);
      }
      inputs[input] = &read[input];
    }
    DecodedDisk merged;
    merge.disks.push_back(mergeDisks(inputs.data(), count, merged));
    if (merge.disks.back().verdict != MergeVerdict::kMerged) {
      merge.verdict = ImagesVerdict::kReadsDiffer;
      out.resize(start);
      return merge;
    }
    // The reader looks for no disk that starts past a signed 32-bit offset.
    if (out.size() - start > static_cast<size_t>(INT32_MAX) || !toD88(merged, out)) {
      merge.verdict = ImagesVerdict::kTooLarge;
      out.resize(start);
      return merge;
    }
  }
  return merge;
}

}  // namespace d88fmt
