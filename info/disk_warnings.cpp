// The warnings: what the track table and the walks say about the disk
// (entries that point nowhere a track can be, tracks that share or
// overlap records, walks stopped, records off their track's place), from
// the table as stored and the facts the sweep (disk_sweep.cpp) gathered.
// Nothing here reads the image.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "info/disk_index.h"
#include "info/disk_index_parts.h"

namespace d88info {

namespace {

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
                          tracksText(walk.tracks.all()).c_str(), walk.start);
      warnings_.push_back({"tracksShareRecords", text, walk.tracks.all()});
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

void DiskIndex::warnAboutCuts(const std::vector<Walk>& walks) {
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
                      " record steps (one for each 16 bytes of the disk, and %" PRId64
                      "), so %s counted only up to there",
                      tracksText(tracks).c_str(), one ? "its headers lie" : "their headers lie",
                      one ? "its walk" : "their walks", stepBudget_, kSpareSteps,
                      one ? "its records are" : "their records are");
  warnings_.push_back({"walksStopped", text, tracks});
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
