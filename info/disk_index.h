// One sweep over the records of a disk, for what a careful lister tells
// about it: which tracks are really there, how many records they hold,
// where track entries share or overlap records, and what the records of
// the sectors that the set's runs read say about those sectors (status,
// deleted-data flag, data size, repeated IDs).
//
// The tracks are walked together in order of file position, so that the
// image is read front to back once however the track table points, and
// only a summary per track and the facts of the set's sectors are kept:
// what the index holds is bounded by what is reported, not by what the
// image's fields claim.
//
// In three parts: the sweep (disk_sweep.cpp), the marks of the set's
// sectors (sector_marks.cpp), and the warnings (disk_warnings.cpp), each
// of which says at its top what it knows and leaves to the others.
#ifndef D88INFO_DISK_INDEX_H
#define D88INFO_DISK_INDEX_H

#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"

namespace d88info {

// What the records of a track say about one sector ID.
struct SectorMark {
  d88::SectorAddress at{};
  int32_t copies = 0;     // records with this ID on the track; 0: none
  int32_t status = 0;     // the status byte of the first, the one a read takes
  bool deleted = false;   // its deleted-data flag
  int32_t dataSize = 0;   // its data size field
  int32_t cleanCopy = 0;  // 1-based place among the copies of the first with status 0; 0: none
  int64_t position = 0;   // file offset of the first's header
  // A disk decoded from flux or bit cells: the revolutions that held an
  // ID of the sector, and how many of those reads were good. 0 and 0 for
  // any other disk.
  int32_t reads = 0;
  int32_t goodReads = 0;
  // Recovered by combining this many reads, where no read alone was good;
  // 0 for a plain read.
  int32_t combinedReads = 0;
};

// True when the sector's bytes may not be what the disk held: a status
// other than 0, the deleted-data flag, a data size other than the ID's, or
// more than one record with its ID.
bool isMarked(const SectorMark& mark);

// A short English text of what makes the sector marked.
std::string markMeaning(const SectorMark& mark);

struct DiskWarning {
  std::string code;
  std::string text;
  std::vector<int32_t> tracks;  // the tracks it concerns; empty for one about the disk
};

// Where the current disk of a reader stands in its file, and its track
// table as stored (kTrackCount entries).
struct DiskPlace {
  int64_t offset = 0;
  int64_t fileSize = 0;
  uint32_t sizeField = 0;
  std::vector<uint32_t> entries;
};

// For DiskIndex::build: a disk whose kind is not known yet, whose index
// tells of the runs of every kind's files.
inline constexpr int32_t kEveryKind = -2;

class DiskIndex {
 public:
  // Sweeps the current disk of `reader`, taken as kind `takenAs` of the set
  // (or d88set::kNoKind, or kEveryKind). The sectors it tells of are the identification
  // sector and those of the runs of that kind's files: no other file is
  // cut from the disk. With `walkAll` every track that is present is
  // walked; without, only the tracks those sectors lie on, and the record
  // count and the warnings that need walks cover those alone.
  void build(d88::D88Reader& reader, const DiskPlace& place, bool walkAll, int32_t takenAs);

  int32_t presentTracks() const { return presentTracks_; }
  // The disk header's size as the track table's length gives it: shorter
  // for a table of kShortTrackCount entries.
  int32_t headerSize() const { return headerSize_; }
  // Records on the present tracks.
  int64_t records() const { return records_; }
  // Warnings of one kind about runs of tracks are told as one, and at most
  // kMaxWarnings of one kind are kept: a last one ("warningsLeftOut") then
  // tells how many more of each kind are left out.
  const std::vector<DiskWarning>& warnings() const { return warnings_; }
  static constexpr int32_t kMaxWarnings = 8;

  // Records read while the index was built, each failed read counted too.
  // Walks that never meet could step one record for each byte, where walks
  // that do not lie inside one another's records step at most one for each
  // 16. Once the sweep has taken one step for each kBytesPerStep bytes the
  // disk holds of the file, and kSpareSteps, a walk whose next header lies
  // inside another walk's records stops there (a "walksStopped" warning
  // names it), but for the walks of the tracks of the set's sectors.
  int64_t recordSteps() const { return recordSteps_; }
  static constexpr int64_t kBytesPerStep = 128;
  static constexpr int64_t kSpareSteps = 4096;

  // The walks that the sweep took one by one, in table order, without its
  // queue: those of a rising table, up to the first whose records run
  // into the next one's start. The rest went through the queue, as the
  // walks of any other table do.
  int64_t walksApart() const { return walksApart_; }
  // For tests: whether the sweep takes a rising table's walks one by one
  // (the default); off, every walk goes through the queue. Either way the
  // index is the same.
  static void takeWalksApart(bool on);

  // What the track says of `at`, one of the set's sectors; copies is 0 when
  // the sector was not found or is not one of them.
  SectorMark mark(const d88::SectorAddress& at) const;

  // Adds the set's sectors as the sweep found them to `table`, as those of
  // disk `disk`, for D88Reader::useKnownSectors: a read of one of them then
  // walks no track.
  void knownSectors(int32_t disk, std::vector<d88::KnownSector>& table) const;

 private:
  struct TrackSummary {
    bool present = false;
    int64_t records = 0;
    int64_t atPlace = 0;   // records whose C and H give the track's place
    int64_t offPlace = 0;  // records whose C or H is not the track's place
    int64_t firstOffPlaceAt = 0;
    int32_t firstOffPlaceC = 0;
    int32_t firstOffPlaceH = 0;
  };
  struct RecordPlace;
  struct Walk;
  struct Shared;
  struct Pack;
  class Convergence;
  class LonePlaces;

  void reset();
  void classify(const DiskPlace& place, const d88::D88Reader& reader);
  void sweep(d88::D88Reader& reader, std::vector<Walk>& walks, const std::vector<size_t>& walkOf,
             bool rising, std::vector<Shared>& shared);
  size_t sweepApart(d88::D88Reader& reader, std::vector<Walk>& walks,
                    const std::vector<size_t>& walkOf, std::vector<Pack>& packs);
  static void join(Pack& pack, size_t packIndex, std::vector<Walk>& walks, size_t index,
                   int64_t place);
  static void takeIn(Pack& pack, size_t packIndex, Pack& other, std::vector<Walk>& walks);
  static void noteMeeting(const std::vector<size_t>& here, const std::vector<Pack>& packs,
                          const std::vector<Walk>& walks, Convergence& convergence,
                          std::vector<Shared>& shared, int64_t at);
  static void stop(Pack& pack, Walk& walk);
  static void stopAll(Pack& pack, std::vector<Walk>& walks);
  static bool walksIn(const std::vector<Walk>& walks, size_t index, size_t packIndex);
  bool noteRecord(Pack& pack, size_t packIndex, std::vector<Walk>& walks,
                  const std::vector<size_t>& walkOf, const d88::SectorRecord& record);
  static bool alone(const Pack& pack);
  bool runAlone(d88::D88Reader& reader, Pack& pack, size_t packIndex, std::vector<Walk>& walks,
                const std::vector<size_t>& walkOf, int64_t before);
  void noteSetSectors(size_t packIndex, const std::vector<Walk>& walks,
                      const std::vector<size_t>& walkOf, const d88::SectorRecord& record);
  static bool stopAt(Pack& pack, std::vector<Walk>& walks, int64_t offset);
  static void notePlaces(Pack& pack, std::vector<Walk>& walks, const RecordPlace& place);
  void noteSector(int32_t track, const d88::SectorRecord& record);
  void summarize(const std::vector<Walk>& walks);
  void summarize(const Walk& walk, int32_t track);
  void takeSetSectors(const d88::D88Reader& reader, int32_t takenAs);
  void warnAboutEntries(const DiskPlace& place);
  static bool overlapAmongApart(const std::vector<Walk>& walks);
  void warnAboutWalks(const std::vector<Walk>& walks, const std::vector<Shared>& shared);
  void warnAboutCuts(const std::vector<Walk>& walks);
  void capWarnings();
  void warnAboutPlaces();
  static bool stopInside(std::vector<size_t>& here, std::vector<Pack>& packs,
                         std::vector<Walk>& walks,
                         const std::vector<std::pair<int64_t, size_t>>& lows, int64_t at);
  bool wanted(int32_t track) const {
    return track >= 0 && track < d88::kTrackCount && setTracks_[static_cast<size_t>(track)];
  }

  // reset() gives each of these its value here again.
  int32_t trackCount_ = d88::kTrackCount;
  int32_t headerSize_ = d88::kDiskHeaderSize;
  TrackSummary tracks_[d88::kTrackCount] = {};
  std::vector<SectorMark> sectors_;          // the set's sectors, by track and ID
  std::vector<d88::SectorAddress> byId_;     // their addresses by ID, then track
  std::bitset<256> setCs_;                   // the C values among them
  std::bitset<256> setNs_;                   // and the N values
  std::bitset<d88::kTrackCount> setTracks_;  // the tracks they lie on
  int64_t recordSteps_ = 0;
  int64_t walksApart_ = 0;
  int64_t stepBudget_ = 0;
  int32_t presentTracks_ = 0;
  int64_t records_ = 0;
  int32_t entriesAmiss_ = 0;    // entries other than 0 of tracks not present
  int32_t tracksOffPlace_ = 0;  // tracks with records off their place
  std::vector<DiskWarning> warnings_;
};

}  // namespace d88info

#endif  // D88INFO_DISK_INDEX_H
