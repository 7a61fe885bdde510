// The parts of the disk index that its sweep, its marks and its warnings
// share: where a record stands, and what a walk and a meeting of walks
// are. Only the index's own files include it.
#ifndef D88INFO_DISK_INDEX_PARTS_H
#define D88INFO_DISK_INDEX_PARTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d88/d88_reader.h"
#include "info/disk_index.h"

namespace d88info {

namespace index_parts {

// The tracks of a walk: almost always one, kept without an allocation.
class TrackList {
 public:
  explicit TrackList(int32_t first) : first_(first), count_(1) {}
  void push_back(int32_t track) {
    if (count_ == 0) {
      first_ = track;
    } else {
      more_.push_back(track);
    }
    ++count_;
  }
  size_t size() const { return count_; }
  int32_t front() const { return first_; }
  int32_t operator[](size_t i) const { return i == 0 ? first_ : more_[i - 1]; }
  std::vector<int32_t> all() const {
    std::vector<int32_t> tracks;
    tracks.reserve(count_);
    if (count_ > 0) {
      tracks.push_back(first_);
    }
    tracks.insert(tracks.end(), more_.begin(), more_.end());
    return tracks;
  }

 private:
  int32_t first_ = -1;
  size_t count_ = 0;
  std::vector<int32_t> more_;
};

// A track that no walk takes.
inline constexpr size_t kNoWalk = static_cast<size_t>(-1);

}  // namespace index_parts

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
  // Made with its members' own values, not zeroed whole first (a walk
  // is made for each track of each disk), for its first track.
  Walk(const d88::TrackWalk& begun, bool isPresent, int32_t track, bool isOfSet)
      : walk(begun),
        start(begun.position),
        end(begun.position),
        tracks(track),
        present(isPresent),
        ofSet(isOfSet) {}

  d88::TrackWalk walk;
  int64_t start = 0;
  int64_t end = 0;  // past the last byte of its records so far
  int64_t records = 0;
  index_parts::TrackList tracks;
  size_t group = 0;    // walks of one group have read a header in common
  size_t pack = 0;     // the pack it walks in
  int64_t offset = 0;  // its place less the pack's step
  // Side by side, so that making a walk stores them at once.
  bool present = false;
  bool walking = false;
  bool ofSet = false;  // it walks a track of the set's sectors
  bool cut = false;    // stopped once the sweep's steps were spent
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

}  // namespace d88info

#endif  // D88INFO_DISK_INDEX_PARTS_H
