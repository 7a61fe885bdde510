#include "formats/flux_track.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace d88fmt {

namespace {

constexpr double kNominalCellNs = 2000.0;  // MFM at 250 kbit/s
// A disk turning at 300 rpm read in a 360 rpm drive passes the head 1.2
// times faster.
constexpr double kFastDriveFactor = 1.2;

// A revolution of a drive turning at 360 rpm lasts 166.7 ms, and one this
// close to it names such a drive.
constexpr double kFastRevolutionMs = 60000.0 / 360.0;
constexpr double kFastRevolutionTolerance = 0.05;

// The second decoding's clock: at each interval, the mean cell time of the
// runs of MFM (as the first decoding judged them) within kWindow intervals
// either side, the noise of one interval averaged away while the
// slow drift of a drive's speed is followed.
constexpr double kClockRange = 0.2;  // the clock stays within 20 % of the nominal
constexpr size_t kWindow = 512;
// A track of more flux than this (a hundred revolutions of a normal one)
// is decoded once only: the second decoding keeps 11 bytes an interval.
constexpr size_t kMostJudgedIntervals = size_t{1} << 22;
constexpr size_t kClockStep = 16;
constexpr int kClzByte = 24;  // the leading zeros of a byte's top cell in 32 bits
constexpr uint32_t kTopCell = 0x80;
constexpr int64_t kWordCells = 64;
constexpr uint64_t kTopCellOfWord = uint64_t{1} << 63;
constexpr int kShortestRun = 2;  // MFM's runs, which alone say the clock
constexpr int kLongestRun = 4;

// A combination reads a few intervals past its data's CRC, so that a read
// whose cells came out a little short still holds it.
constexpr size_t kSoftTail = 4;
constexpr size_t kMaxSoftReadsPerSector = 8;
// Soft reads a disk keeps, in bytes: beyond it the rest are dropped.
constexpr size_t kMaxSoftBytes = size_t{32} << 20;

// A sector's reads among a track's: the k-th read of one ID in each
// revolution is a read of one sector (as mergeReads counts them).
uint64_t occurrenceKey(uint32_t occurrence, uint32_t id) {
  return static_cast<uint64_t>(occurrence) << 32 | id;
}

// A read whose ID failed its CRC is known by its place alone: the cell of
// its revolution where it stands, which each revolution of a disk turning
// under one index gives alike (the cells, not the time, are counted). Two
// places within this fraction of a revolution (780 cells, 49 bytes, of a
// normal one; sectors stand 190 bytes apart or more) are one.
constexpr int64_t kPlaceFraction = 128;
constexpr int64_t kNoPlace = -1;

uint64_t revolutionKey(size_t record, int32_t revolution) {
  return static_cast<uint64_t>(record) << 32 | static_cast<uint32_t>(revolution);
}

// Soft units are cut to a whole unit: the half unit (1/512 cell) lost is
// far below any bound's margin.
constexpr int kFixedBits = 16;
constexpr uint64_t kFixedOne = uint64_t{1} << kFixedBits;

bool isMfmRun(int run) { return run >= kShortestRun && run <= kLongestRun; }

}  // namespace

bool fastDriveRevolution(double revolutionMs) {
  return revolutionMs > kFastRevolutionMs * (1.0 - kFastRevolutionTolerance) &&
         revolutionMs < kFastRevolutionMs * (1.0 + kFastRevolutionTolerance);
}

void FluxTrackDecoder::decode(const FluxTrackInput& input, DecodedDisk& disk) {
  tickNs_ = input.tickNs;
  const double nominal = kNominalCellNs / input.tickNs / (input.fastDrive ? kFastDriveFactor : 1.0);
  pll_.start(nominal);
  cells_.clear();
  for (size_t i = 0; i < input.revolutionCount; ++i) {
    const FluxRevolution& revolution = input.revolutions[i];
    cells_.startRevolution();
    pll_.run(revolution.intervals, revolution.count, cells_);
  }
  cells_.finish(false);
  revolutions_ += static_cast<int32_t>(input.revolutionCount);
  addTrack(cells_, input.track, reads_, disk);
  size_t intervals = 0;
  for (size_t i = 0; i < input.revolutionCount; ++i) {
    intervals += input.revolutions[i].count;
  }
  // A bad ID may be a sector that no good ID named, missing from the track.
  if (intervals <= kMostJudgedIntervals &&
      (lacksGoodRead(disk.tracks[input.track]) || !reads_.badIds.empty())) {
    redecode(input, nominal);
    recover(disk.tracks[input.track], disk);
  }
}

bool FluxTrackDecoder::lacksGoodRead(const DecodedTrack& track) {
  for (const DecodedSector& sector : track.sectors) {
    if (sector.status != kStatusGood) {
      return true;
    }
  }
  return false;
}

void FluxTrackDecoder::firstRuns(size_t revolution, size_t count) {
  // Each interval gave the first decoding one run, ended by a cell of 1.
  const int64_t start = cells_.revolutionStart(static_cast<int>(revolution));
  const int64_t end = revolution + 1 < static_cast<size_t>(cells_.revolutionCount())
                          ? cells_.revolutionStart(static_cast<int>(revolution) + 1)
                          : cells_.storedCells();
  const uint8_t* bytes = cells_.bytes();
  size_t taken = 0;
  int64_t last = start - 1;
  int64_t cell = start;
  while (cell < end && taken < count) {
    if ((cell & 7) != 0 || cell + 8 > end) {
      if (cells_.cellAt(cell) != 0) {
        runs_[taken++] = static_cast<uint8_t>(cell - last);
        last = cell;
      }
      ++cell;
      continue;
    }
    if (cell + kWordCells <= end) {
      // Eight bytes at once, the first cell in the top bit.
      const uint8_t* at = bytes + (cell >> 3);
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) {
        word = word << 8 | at[i];
      }
      while (word != 0 && taken < count) {
        const int bit = __builtin_clzll(word);
        runs_[taken++] = static_cast<uint8_t>(cell + bit - last);
        last = cell + bit;
        word &= ~(kTopCellOfWord >> bit);
      }
      cell += kWordCells;
      continue;
    }
    for (uint32_t byte = bytes[cell >> 3]; byte != 0 && taken < count;) {
      const int bit = __builtin_clz(byte) - kClzByte;
      runs_[taken++] = static_cast<uint8_t>(cell + bit - last);
      last = cell + bit;
      byte &= ~(kTopCell >> bit);
    }
    cell += 8;
  }
  for (; taken < count; ++taken) {
    runs_[taken] = kShortestRun;  // not reached: each interval made a run
  }
}

void FluxTrackDecoder::judge(const FluxRevolution& revolution, size_t revolutionIndex,
                             double nominal) {
  const size_t count = revolution.count;
  const uint32_t* intervals = revolution.intervals;
  runs_.resize(count);
  const double low = nominal * (1.0 - kClockRange);
  const double high = nominal * (1.0 + kClockRange);
  firstRuns(revolutionIndex, count);
  const size_t first = soft_.size();
  soft_.resize(first + count);
  runEnds_.resize(first + count);
  uint16_t* soft = soft_.data() + first;
  int64_t* runEnd = runEnds_.data() + first;
  CellTrack::RunWriter writer = judged_.beginRuns(count);
  int64_t end = judged_.storedCells();
  // The ticks and cells of the runs of MFM in the window, kept as it moves.
  uint64_t ticks = 0;
  uint64_t cells = 0;
  size_t from = 0;  // the window is [from, to)
  size_t to = 0;
  const auto take = [&](size_t i, bool in) {
    if (isMfmRun(runs_[i])) {
      ticks = in ? ticks + intervals[i] : ticks - intervals[i];
      cells = in ? cells + runs_[i] : cells - runs_[i];
    }
  };
  // The clock changes slowly beside the window: it is taken anew every
  // kClockStep intervals.
  for (size_t at = 0; at < count; at += kClockStep) {
    const size_t centre = std::min(count - 1, at + kClockStep / 2);
    const size_t wantFrom = centre > kWindow ? centre - kWindow : 0;
    const size_t wantTo = std::min(count, centre + kWindow + 1);
    for (; to < wantTo; ++to) {
      take(to, true);
    }
    for (; from < wantFrom; ++from) {
      take(from, false);
    }
    double local = cells == 0 ? nominal : static_cast<double>(ticks) / static_cast<double>(cells);
    local = std::min(high, std::max(low, local));
    // Soft units a tick in fixed point: a multiplication and a shift an
    // interval, and the intervals past kMaxInterval ticks cut before it.
    const uint64_t localUnits =
        static_cast<uint64_t>(kSoftUnitsPerCell / local * static_cast<double>(kFixedOne));
    const size_t stop = std::min(count, at + kClockStep);
    for (size_t i = at; i < stop; ++i) {
      const uint64_t units = (uint64_t{intervals[i]} * localUnits) >> kFixedBits;
      soft[i] = static_cast<uint16_t>(units < kMaxSoftInterval ? units : kMaxSoftInterval);
      const int run = runOfSoft(soft[i], CellTrack::kMaxRun);
      writer.append(run);
      end += run;
      runEnd[i] = end;
    }
  }
  judged_.endRuns(writer);
}

void FluxTrackDecoder::redecode(const FluxTrackInput& input, double nominal) {
  judged_.clear();
  soft_.clear();
  runEnds_.clear();
  revolutionEnds_.clear();
  for (size_t i = 0; i < input.revolutionCount; ++i) {
    judged_.startRevolution();
    judge(input.revolutions[i], i, nominal);
    revolutionEnds_.push_back(soft_.size());
  }
  judged_.finish(false);
  scanTrack(judged_, reads_);
}

bool FluxTrackDecoder::softReadOf(const SectorRead& read, size_t span, SoftRead& out) const {
  // The interval whose run holds the sync's first cell, and the one after
  // the run that holds the last cell of the data's CRC.
  const size_t begin = static_cast<size_t>(
      std::upper_bound(runEnds_.begin(), runEnds_.end(), read.idCell) - runEnds_.begin());
  if (read.revolution < 0 || static_cast<size_t>(read.revolution) >= revolutionEnds_.size() ||
      begin >= runEnds_.size()) {
    return false;
  }
  const size_t limit = revolutionEnds_[static_cast<size_t>(read.revolution)];
  const size_t end = std::min(limit, begin + span);
  if (end <= begin) {
    return false;
  }
  out.c = read.c;
  out.h = read.h;
  out.r = read.r;
  out.n = read.n;
  out.intervals.assign(soft_.begin() + static_cast<std::ptrdiff_t>(begin),
                       soft_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

size_t FluxTrackDecoder::spanOf(const SectorRead& read) const {
  if (!read.hasData) {
    return 0;
  }
  const auto first = std::upper_bound(runEnds_.begin(), runEnds_.end(), read.idCell);
  const auto last = std::upper_bound(runEnds_.begin(), runEnds_.end(), read.endCell - 1);
  return static_cast<size_t>(last - first) + 1 + kSoftTail;
}

void FluxTrackDecoder::recover(DecodedTrack& track, DecodedDisk& disk) {
  // Each record's key, as mergeReads made them: records stand in the order
  // of their first reads, so the k-th record of an ID is its k-th sector.
  std::unordered_map<uint64_t, size_t> recordOf;
  std::unordered_map<uint32_t, uint32_t> seen;
  for (size_t i = 0; i < track.sectors.size(); ++i) {
    const DecodedSector& s = track.sectors[i];
    SectorRead id;
    id.c = s.c;
    id.h = s.h;
    id.r = s.r;
    id.n = s.n;
    const uint32_t key = idKey(id);
    recordOf.emplace(occurrenceKey(seen[key]++, key), i);
  }
  // The second decoding's reads of each record that lacks a good one; an ID
  // the first decoding never read is a record of its own, placed after the
  // record read before it.
  const size_t known = track.sectors.size();
  std::vector<std::vector<size_t>> readsOf(known);
  // Where each record stands: after which first record, and in which order.
  std::vector<std::pair<int64_t, size_t>> place(known);
  for (size_t i = 0; i < known; ++i) {
    place[i] = {static_cast<int64_t>(i), 0};
  }
  int32_t revolution = -1;
  int64_t previous = -1;
  // Where the second decoding read each record first, as a cell of its
  // revolution, and the revolutions that named it.
  std::vector<int64_t> offsetOf(known, kNoPlace);
  std::unordered_set<uint64_t> namedIn;
  for (size_t i = 0; i < reads_.reads.size(); ++i) {
    const SectorRead& read = reads_.reads[i];
    if (read.revolution != revolution) {
      revolution = read.revolution;
      seen.clear();
      previous = -1;
    }
    const uint32_t key = idKey(read);
    auto found = recordOf.find(occurrenceKey(seen[key]++, key));
    if (found == recordOf.end()) {
      DecodedSector added;
      added.c = read.c;
      added.h = read.h;
      added.r = read.r;
      added.n = read.n;
      added.status = kStatusNoDataMark;
      added.reads = 0;
      added.goodReads = 0;
      added.takenFromRevolution = read.revolution;
      found = recordOf.emplace(occurrenceKey(seen[key] - 1, key), track.sectors.size()).first;
      place.emplace_back(previous < 0 ? -1 : place[static_cast<size_t>(previous)].first,
                         track.sectors.size());
      track.sectors.push_back(added);
      readsOf.emplace_back();
    }
    DecodedSector& sector = track.sectors[found->second];
    previous = static_cast<int64_t>(found->second);
    if (offsetOf.size() <= found->second) {
      offsetOf.resize(found->second + 1, kNoPlace);
    }
    if (offsetOf[found->second] == kNoPlace) {
      offsetOf[found->second] = read.idCell - judged_.revolutionStart(read.revolution);
    }
    namedIn.insert(revolutionKey(found->second, read.revolution));
    if (found->second >= known) {
      ++sector.reads;
    }
    if (sector.status != kStatusGood) {
      readsOf[found->second].push_back(i);
    }
  }
  offsetOf.resize(track.sectors.size(), kNoPlace);
  std::vector<std::vector<size_t>> badOf(track.sectors.size());
  std::vector<size_t> orphans;
  placeBadIds(offsetOf, namedIn, badOf, orphans);
  for (size_t i = 0; i < track.sectors.size(); ++i) {
    if (track.sectors[i].status != kStatusGood) {
      recoverSector(readsOf[i], badOf[i], track.sectors[i], disk);
    }
  }
  recoverOrphans(orphans, offsetOf, place, track, disk);
  if (track.sectors.size() > known) {
    std::vector<size_t> order(track.sectors.size());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&place](size_t a, size_t b) { return place[a] < place[b]; });
    std::vector<DecodedSector> sorted;
    sorted.reserve(order.size());
    for (const size_t i : order) {
      sorted.push_back(std::move(track.sectors[i]));
    }
    track.sectors = std::move(sorted);
  }
}

int64_t FluxTrackDecoder::placeOf(const BadIdRead& read) const {
  return read.idCell - judged_.revolutionStart(read.revolution);
}

int64_t FluxTrackDecoder::toleranceOf(int32_t revolution) const {
  const int64_t start = judged_.revolutionStart(revolution);
  const int64_t end = revolution + 1 < judged_.revolutionCount()
                          ? judged_.revolutionStart(revolution + 1)
                          : judged_.storedCells();
  return (end - start) / kPlaceFraction;
}

void FluxTrackDecoder::placeBadIds(const std::vector<int64_t>& offsetOf,
                                   std::unordered_set<uint64_t>& namedIn,
                                   std::vector<std::vector<size_t>>& badOf,
                                   std::vector<size_t>& orphans) const {
  // A bad ID is a read of the record whose place is nearest to its own,
  // within the tolerance, in a revolution that named the record by no
  // other ID, good or bad (a sector is read once a revolution; a second ID
  // at its place is not it); one standing near no record is an orphan,
  // which reads of other revolutions at its place may make a sector.
  std::vector<std::pair<int64_t, size_t>> places;
  for (size_t i = 0; i < offsetOf.size(); ++i) {
    if (offsetOf[i] != kNoPlace) {
      places.emplace_back(offsetOf[i], i);
    }
  }
  std::sort(places.begin(), places.end());
  for (size_t i = 0; i < reads_.badIds.size(); ++i) {
    const BadIdRead& bad = reads_.badIds[i];
    const int64_t at = placeOf(bad);
    const int64_t tolerance = toleranceOf(bad.revolution);
    const auto next =
        std::lower_bound(places.begin(), places.end(), std::pair<int64_t, size_t>{at, 0});
    const std::pair<int64_t, size_t>* nearest = nullptr;
    if (next != places.end()) {
      nearest = &*next;
    }
    if (next != places.begin() &&
        (nearest == nullptr || at - (next - 1)->first < nearest->first - at)) {
      nearest = &*(next - 1);
    }
    const int64_t distance =
        nearest == nullptr ? 0 : std::max(at - nearest->first, nearest->first - at);
    if (nearest == nullptr || distance > tolerance) {
      orphans.push_back(i);
      continue;
    }
    if (namedIn.insert(revolutionKey(nearest->second, bad.revolution)).second) {
      badOf[nearest->second].push_back(i);
    }
  }
}

bool FluxTrackDecoder::badSoftReadOf(const BadIdRead& bad, size_t span, const DecodedSector& id,
                                     SoftRead& out) const {
  SectorRead read;
  read.revolution = bad.revolution;
  read.idCell = bad.idCell;
  read.c = id.c;
  read.h = id.h;
  read.r = id.r;
  read.n = id.n;
  return softReadOf(read, span, out);
}

void FluxTrackDecoder::recoverOrphans(const std::vector<size_t>& orphans,
                                      const std::vector<int64_t>& offsetOf,
                                      std::vector<std::pair<int64_t, size_t>>& place,
                                      DecodedTrack& track, DecodedDisk& disk) {
  // Orphans at one place (within the tolerance of the first), two or more,
  // are reads of a sector that no good ID named: combined, the ID they
  // decode is the sector's. The reads are as long as the track's longest
  // sector read; the orphans' soft intervals together stay within the
  // track's intervals, so that a track of bad IDs costs what its size does.
  size_t span = 0;
  for (const SectorRead& read : reads_.reads) {
    span = std::max(span, spanOf(read));
  }
  if (span == 0) {
    return;
  }
  std::vector<size_t> sorted = orphans;
  std::stable_sort(sorted.begin(), sorted.end(), [this](size_t a, size_t b) {
    return placeOf(reads_.badIds[a]) < placeOf(reads_.badIds[b]);
  });
  size_t work = 0;
  for (size_t from = 0; from < sorted.size();) {
    const BadIdRead& first = reads_.badIds[sorted[from]];
    const int64_t at = placeOf(first);
    const int64_t tolerance = toleranceOf(first.revolution);
    softReads_.clear();
    std::unordered_set<int32_t> revolutions;  // one read a revolution
    size_t to = from;
    for (; to < sorted.size() && placeOf(reads_.badIds[sorted[to]]) - at <= tolerance; ++to) {
      const BadIdRead& bad = reads_.badIds[sorted[to]];
      if (softReads_.size() == kMaxSoftReadsPerSector ||
          !revolutions.insert(bad.revolution).second) {
        continue;
      }
      if (work + span > soft_.size()) {
        return;
      }
      work += span;
      SoftRead soft;
      if (badSoftReadOf(bad, span, DecodedSector{}, soft)) {
        softReads_.push_back(std::move(soft));
      }
    }
    from = to;
    if (softReads_.size() < 2) {
      continue;
    }
    addOrphan(combineReadsOfAnyId(softReads_.data(), softReads_.size()), first, offsetOf, place,
              track, disk);
  }
}

void FluxTrackDecoder::addOrphan(const CombinedSector& combined, const BadIdRead& first,
                                 const std::vector<int64_t>& offsetOf,
                                 std::vector<std::pair<int64_t, size_t>>& place,
                                 DecodedTrack& track, DecodedDisk& disk) const {
  if (!combined.good) {
    return;
  }
  // An ID the track already holds stood away from that sector's place: the
  // reads do not say which of the two it was.
  for (const DecodedSector& s : track.sectors) {
    if (s.c == combined.c && s.h == combined.h && s.r == combined.r && s.n == combined.n) {
      return;
    }
  }
  DecodedSector added;
  added.c = combined.c;
  added.h = combined.h;
  added.r = combined.r;
  added.n = combined.n;
  added.status = kStatusGood;
  added.deleted = combined.deleted;
  added.data = combined.data;
  added.reads = combined.readsUsed;
  added.goodReads = 0;
  added.combinedReads = combined.readsUsed;
  added.takenFromRevolution = first.revolution;
  // After the record read last before its place.
  const int64_t at = placeOf(first);
  int64_t after = -1;
  int64_t best = kNoPlace;
  for (size_t i = 0; i < offsetOf.size() && i < place.size(); ++i) {
    if (offsetOf[i] != kNoPlace && offsetOf[i] < at && offsetOf[i] > best) {
      best = offsetOf[i];
      after = place[i].first;
    }
  }
  place.emplace_back(after, track.sectors.size());
  track.sectors.push_back(std::move(added));
  ++disk.combined;
}

void FluxTrackDecoder::recoverSector(const std::vector<size_t>& reads,
                                     const std::vector<size_t>& badReads, DecodedSector& sector,
                                     DecodedDisk& disk) {
  int32_t good = 0;
  const SectorRead* first = nullptr;
  size_t span = 0;
  int checked = 0;
  for (const size_t index : reads) {
    const SectorRead& read = reads_.reads[index];
    span = std::max(span, spanOf(read));
    checked += read.hasData ? 1 : 0;
    SoftRead soft;
    if (read.dataGood && softReadOf(read, spanOf(read), soft) &&
        !tooDoubtful(soft.intervals.data(), soft.intervals.size())) {
      ++good;
      first = first == nullptr ? &read : first;
    }
  }
  if (first != nullptr) {
    // A plain good read, which the second clock alone gave.
    const auto begin = reads_.pool.begin() + static_cast<std::ptrdiff_t>(first->dataOffset);
    sector.data.assign(begin, begin + static_cast<std::ptrdiff_t>(first->dataSize));
    sector.status = kStatusGood;
    sector.deleted = first->deleted;
    // The second clock may find the sector's ID in revolutions the first
    // did not: those are reads of it too, one a revolution at most.
    sector.reads = std::max(sector.reads, static_cast<int32_t>(reads.size()));
    sector.goodReads = good;
    if (first->revolution != reads_.reads[reads.front()].revolution) {
      ++disk.recoveredLater;
    }
    sector.takenFromRevolution = first->revolution;
    return;
  }
  softReads_.clear();
  for (const size_t index : reads) {
    SoftRead soft;
    if (span > 0 && softReads_.size() < kMaxSoftReadsPerSector &&
        softReadOf(reads_.reads[index], span, soft)) {
      softReads_.push_back(std::move(soft));
    }
  }
  // The reads whose ID failed at the sector's place, named by its ID: no
  // data field of theirs was checked, so they spend none of the budget.
  for (const size_t index : badReads) {
    SoftRead soft;
    if (span > 0 && softReads_.size() < kMaxSoftReadsPerSector &&
        badSoftReadOf(reads_.badIds[index], span, sector, soft)) {
      softReads_.push_back(std::move(soft));
    }
  }
  // Each data field the second decoding checked was a chance for a wrong
  // content to pass: the combination has what is left of the sector's
  // budget of checks beyond the first decoding's.
  const CombinedSector combined =
      combineReads(softReads_.data(), softReads_.size(), kMaxCombineCandidates - checked);
  if (combined.good) {
    sector.data = combined.data;
    sector.status = kStatusGood;
    sector.deleted = combined.deleted;
    sector.combinedReads = combined.readsUsed;
    // Reads whose ID failed are reads of it too.
    sector.reads = std::max(sector.reads, combined.readsUsed);
    ++disk.combined;
    return;
  }
  if (sector.status == kStatusNoDataMark) {
    // The first decoding found no data of it; the second may have.
    for (const size_t index : reads) {
      const SectorRead& read = reads_.reads[index];
      if (read.hasData) {
        const auto begin = reads_.pool.begin() + static_cast<std::ptrdiff_t>(read.dataOffset);
        sector.data.assign(begin, begin + static_cast<std::ptrdiff_t>(read.dataSize));
        sector.status = kStatusDataCrcError;
        sector.deleted = read.deleted;
        sector.takenFromRevolution = read.revolution;
        break;
      }
    }
  }
  for (SoftRead& soft : softReads_) {
    const size_t bytes = soft.intervals.size() * sizeof(uint16_t);
    if (softBytes_ + bytes > kMaxSoftBytes) {
      break;
    }
    softBytes_ += bytes;
    sector.softReads.push_back(std::move(soft));
  }
}

}  // namespace d88fmt
