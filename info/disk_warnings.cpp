// The warnings: what the track table and the walks say about the disk
// (entries that point nowhere a track can be, tracks that share or
// overlap records, walks stopped, records off their track's place), from
// the table as stored and the facts the sweep (disk_sweep.cpp) gathered.
// Nothing here reads the image.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "info/disk_index.h"
#include "info/disk_index_parts.h"

namespace d88info {

namespace {

// Two tracks that share or overlap records, `other` after `one` in the
// order the warnings are told: at `at` for shared records; for overlaps,
// `other`'s records from `at` to `end` over `one`'s.
struct Pairing {
  int32_t one;
  int32_t other;
  int64_t at;
  int64_t end;
  int64_t oneStart;
  int64_t oneEnd;
};

// Runs of this many pairings or more are told as one.
constexpr size_t kRunToMerge = 3;

// The length of the run of pairings from `first`, each with the next track
// after the one before: of each track with the next (a chain, as walks
// that meet one after the other are told), or of one track with each
// (as tracks that overlap one are told).
size_t runOf(const std::vector<Pairing>& pairs, size_t first, bool chain) {
  size_t run = 1;
  if (chain && pairs[first].other != pairs[first].one + 1) {
    return run;
  }
  while (first + run < pairs.size()) {
    const Pairing& before = pairs[first + run - 1];
    const Pairing& next = pairs[first + run];
    const bool goesOn = next.other == before.other + 1 &&
                        (chain ? next.one == before.other : next.one == before.one);
    if (!goesOn) {
      break;
    }
    ++run;
  }
  return run;
}

// Tracks `from` to `to`.
std::vector<int32_t> tracksFrom(int32_t from, int32_t to) {
  std::vector<int32_t> tracks;
  for (int32_t track = from; track <= to; ++track) {
    tracks.push_back(track);
  }
  return tracks;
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

}  // namespace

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
  if (entriesAmiss_ == 0) {
    return;  // the common disk: every entry other than 0 is of a track present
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
  // Most disks have none of these: the texts are made only for a warning.
  const auto warnTracks = [this](const char* code, const std::vector<int32_t>& tracks,
                                 const char* where, int64_t bytes, const char* after) {
    if (tracks.empty()) {
      return;
    }
    const bool one = tracks.size() == 1;
    warnings_.push_back(
        {code,
         tracksText(tracks) + (one ? ": its entry points " : ": their entries point ") + where +
             std::to_string(bytes) + after +
             (one ? ", so the track is not present" : ", so the tracks are not present"),
         tracks});
  };
  warnTracks("trackInHeader", inHeader, "inside the disk header (below ", headerSize_, " bytes)");
  warnTracks("trackPastDiskEnd", pastDisk, "at or past the disk's end (its size is ",
             place.sizeField, " bytes)");
  warnTracks("trackPastEndOfFile", pastFile, "where the file holds no whole record (it ends at ",
             place.fileSize, " bytes)");
}

// Walks that the sweep took apart, the common case, each have one track
// and share no record: of what is warned of below, only records that run
// past the next walk's start can be there, and one pass tells.
bool DiskIndex::overlapAmongApart(const std::vector<Walk>& walks) {
  int64_t reach = INT64_MIN;  // of the walks before with records
  for (const Walk& walk : walks) {
    if (walk.present && walk.records > 0) {
      if (walk.start < reach) {
        return true;
      }
      reach = std::max(reach, walk.end);
    }
  }
  return false;
}

void DiskIndex::warnAboutWalks(const std::vector<Walk>& walks, const std::vector<Shared>& shared) {
  if (walksApart_ == static_cast<int64_t>(walks.size()) && !overlapAmongApart(walks)) {
    return;
  }
  char text[512];
  for (const Walk& walk : walks) {
    if (walk.present && walk.tracks.size() > 1) {
      (void)std::snprintf(text, sizeof text,
                          "%s have the same entry (offset %" PRId64 "): they share every record",
                          tracksText(walk.tracks.all()).c_str(), walk.start);
      warnings_.push_back({"tracksShareRecords", text, walk.tracks.all()});
    }
  }
  std::vector<Pairing> pairs;
  for (const Shared& pair : shared) {
    const int32_t one = walks[pair.first].tracks.front();
    const int32_t other = walks[pair.second].tracks.front();
    pairs.push_back({std::min(one, other), std::max(one, other), pair.at, 0, 0, 0});
  }
  for (size_t i = 0; i < pairs.size();) {
    const size_t run = runOf(pairs, i, true);
    const Pairing& first = pairs[i];
    const Pairing& last = pairs[i + run - 1];
    if (run < kRunToMerge) {
      for (size_t k = i; k < i + run; ++k) {
        (void)std::snprintf(text, sizeof text,
                            "track %" PRId32 " and track %" PRId32
                            " share records from offset %" PRId64 " on",
                            pairs[k].one, pairs[k].other, pairs[k].at);
        warnings_.push_back({"tracksShareRecords", text, {pairs[k].one, pairs[k].other}});
      }
    } else {
      const std::vector<int32_t> tracks = tracksFrom(first.one, last.other);
      (void)std::snprintf(text, sizeof text,
                          "%s share records, each with the next, from offsets %" PRId64
                          " (tracks %" PRId32 " and %" PRId32 ") to %" PRId64 " (tracks %" PRId32
                          " and %" PRId32 ") on",
                          tracksText(tracks).c_str(), first.at, first.one, first.other, last.at,
                          last.one, last.other);
      warnings_.push_back({"tracksShareRecords", text, tracks});
    }
    i += run;
  }
  std::vector<size_t> order;
  order.reserve(walks.size());
  for (size_t i = 0; i < walks.size(); ++i) {
    if (walks[i].present && walks[i].records > 0) {
      order.push_back(i);
    }
  }
  // A rising table gives them in order already.
  const auto byStart = [&walks](size_t a, size_t b) { return walks[a].start < walks[b].start; };
  if (!std::is_sorted(order.begin(), order.end(), byStart)) {
    std::sort(order.begin(), order.end(), byStart);
  }
  // Of the walks before, the one whose records reach furthest.
  std::vector<Pairing> overlaps;
  size_t widest = order.empty() ? 0 : order.front();
  for (size_t k = 1; k < order.size(); ++k) {
    const Walk& walk = walks[order[k]];
    const Walk& other = walks[widest];
    if (walk.start < other.end && walk.group != other.group) {
      // Kept as a pairing of the other track with this one, so that runs
      // of tracks overlapping one track read as one.
      overlaps.push_back({other.tracks.front(), walk.tracks.front(), walk.start, walk.end,
                          other.start, other.end});
    }
    if (walk.end > other.end) {
      widest = order[k];
    }
  }
  for (size_t i = 0; i < overlaps.size();) {
    const size_t run = runOf(overlaps, i, false);
    const Pairing& first = overlaps[i];
    const Pairing& last = overlaps[i + run - 1];
    if (run < kRunToMerge) {
      for (size_t k = i; k < i + run; ++k) {
        const Pairing& pair = overlaps[k];
        (void)std::snprintf(text, sizeof text,
                            "track %" PRId32 "'s records (offset %" PRId64 " to %" PRId64
                            ") overlap track %" PRId32 "'s (offset %" PRId64 " to %" PRId64 ")",
                            pair.other, pair.at, pair.end, pair.one, pair.oneStart, pair.oneEnd);
        warnings_.push_back({"tracksOverlap", text, {pair.other, pair.one}});
      }
    } else {
      std::vector<int32_t> tracks = tracksFrom(first.other, last.other);
      (void)std::snprintf(text, sizeof text,
                          "%s: their records (offset %" PRId64 " to %" PRId64 " for track %" PRId32
                          ", to offset %" PRId64 " to %" PRId64 " for track %" PRId32
                          ") overlap track %" PRId32 "'s (offset %" PRId64 " to %" PRId64 ")",
                          tracksText(tracks).c_str(), first.at, first.end, first.other, last.at,
                          last.end, last.other, first.one, first.oneStart, first.oneEnd);
      tracks.push_back(first.one);
      warnings_.push_back({"tracksOverlap", text, tracks});
    }
    i += run;
  }
}

// At most kMaxWarnings of one kind are told, in the order they came; the
// rest are counted in a last warning, by kind.
void DiskIndex::capWarnings() {
  std::vector<std::pair<std::string, int32_t>> counts;  // by kind, in order of the first
  std::vector<bool> keep;
  int32_t left = 0;
  for (const DiskWarning& warning : warnings_) {
    auto kind = std::find_if(counts.begin(), counts.end(),
                             [&warning](const auto& entry) { return entry.first == warning.code; });
    if (kind == counts.end()) {
      counts.emplace_back(warning.code, 0);
      kind = counts.end() - 1;
    }
    keep.push_back(++kind->second <= kMaxWarnings);
    left += keep.back() ? 0 : 1;
  }
  if (left == 0) {
    return;
  }
  std::vector<DiskWarning> kept;
  for (size_t i = 0; i < warnings_.size(); ++i) {
    if (keep[i]) {
      kept.push_back(std::move(warnings_[i]));
    }
  }
  std::string text = std::to_string(left) + (left == 1 ? " more warning" : " more warnings") +
                     " about this disk " + (left == 1 ? "is" : "are") + " left out (";
  bool firstKind = true;
  for (const auto& [code, count] : counts) {
    if (count > kMaxWarnings) {
      text += (firstKind ? "" : ", ") + code + ": " + std::to_string(count - kMaxWarnings);
      firstKind = false;
    }
  }
  kept.push_back({"warningsLeftOut", text + ")", {}});
  warnings_ = std::move(kept);
}

void DiskIndex::warnAboutCuts(const std::vector<Walk>& walks) {
  // Only the queue's sweep stops a walk for its steps.
  if (walksApart_ == static_cast<int64_t>(walks.size())) {
    return;
  }
  std::vector<int32_t> tracks;
  for (const Walk& walk : walks) {
    if (walk.cut) {
      const std::vector<int32_t> all = walk.tracks.all();
      tracks.insert(tracks.end(), all.begin(), all.end());
    }
  }
  if (tracks.empty()) {
    return;
  }
  std::sort(tracks.begin(), tracks.end());
  const bool one = tracks.size() == 1;
  char text[512];
  (void)std::snprintf(text, sizeof text,
                      "%s: %s among other tracks' records without meeting them; the index "
                      "stopped %s there once it had taken %" PRId64
                      " record steps (one for each %" PRId64 " bytes of the disk, and %" PRId64
                      "), so %s counted only up to there",
                      tracksText(tracks).c_str(), one ? "its headers lie" : "their headers lie",
                      one ? "its walk" : "their walks", stepBudget_, kBytesPerStep, kSpareSteps,
                      one ? "its records are" : "their records are");
  warnings_.push_back({"walksStopped", text, tracks});
}

void DiskIndex::warnAboutPlaces() {
  if (tracksOffPlace_ == 0) {
    return;
  }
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
