// A walk over every record of the current disk in which no record is read
// twice, however the track table points: the tracks are walked in order of
// their first record, each only up to the next one's (entries that share a
// start walk nothing but the last). Its cost is bounded by the disk's size.
#ifndef D88_RECORD_WALK_H
#define D88_RECORD_WALK_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"

namespace d88 {

// Calls visit(int32_t track, const SectorRecord&) for each record of the
// reader's current disk, a track's records in track order; the tracks in
// the order their first records stand in the file.
template <class Visit>
void visitEachRecordOnce(D88Reader& reader, Visit&& visit) {
  struct Walk {
    int32_t track;
    TrackWalk walk;
  };
  std::vector<Walk> walks;
  walks.reserve(kTrackCount);
  for (int32_t track = 0; track < kTrackCount; ++track) {
    walks.push_back(
        {track, reader.beginWalk(track)});  // an absent track's is done: it reads nothing
  }
  std::stable_sort(walks.begin(), walks.end(),
                   [](const Walk& a, const Walk& b) { return a.walk.position < b.walk.position; });
  for (size_t i = 0; i < walks.size(); ++i) {
    TrackWalk walk = walks[i].walk;
    if (i + 1 < walks.size()) {
      walk.end = std::min(walk.end, walks[i + 1].walk.position - 1);
    }
    SectorRecord record{};
    while (reader.nextRecord(walk, record)) {
      visit(walks[i].track, record);
    }
  }
}

}  // namespace d88

#endif  // D88_RECORD_WALK_H
