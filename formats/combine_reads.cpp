#include "formats/combine_reads.h"

#include <algorithm>

#include "formats/mfm.h"

namespace d88fmt {

namespace {

// A combination decodes this many cells of gap before the first interval,
// so that the scan finds the ID's sync whole.
constexpr int kLeadRuns = 4;
constexpr int kLeadRunLength = 2;
constexpr int64_t kLeadCells = int64_t{kLeadRuns} * kLeadRunLength;

constexpr int64_t kCellsPerByte = 16;
// The ID field from its first sync: 3 syncs, the mark, C H R N, the CRC.
constexpr int64_t kIdFieldCells = 10 * kCellsPerByte;
// A data field's bytes besides its data: 3 syncs, the mark, the CRC.
constexpr int64_t kDataFieldExtraBytes = 6;

// The reads of one sector side by side: how sure each decision is.
struct Doubt {
  uint32_t margin;  // soft units from the nearest bound
  size_t index;
  int otherRun;  // the run on the bound's other side
};

uint32_t mean(const SoftRead* const* reads, size_t count, size_t index) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += reads[i]->intervals[index];
  }
  return static_cast<uint32_t>((sum + count / 2) / count);
}

uint32_t median(const SoftRead* const* reads, size_t count, size_t index,
                std::vector<uint16_t>& scratch) {
  scratch.clear();
  for (size_t i = 0; i < count; ++i) {
    scratch.push_back(reads[i]->intervals[index]);
  }
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(count / 2),
                   scratch.end());
  return scratch[count / 2];
}

// A decision is doubtful within a tenth of a cell of a bound between two
// of MFM's runs; reads with more such decisions than this are not tried.
constexpr uint32_t kDoubtfulMargin = kSoftUnitsPerCell / 10;
constexpr int kMostDoubtful = 12;

// The distance of `soft` to the nearer bound between two of MFM's runs.
uint32_t marginOf(uint32_t soft) {
  const uint32_t two = soft > kSoftTwoThree ? soft - kSoftTwoThree : kSoftTwoThree - soft;
  const uint32_t three = soft > kSoftThreeFour ? soft - kSoftThreeFour : kSoftThreeFour - soft;
  return std::min(two, three);
}

class Combiner {
 public:
  // With `anyId`, the reads' ID fields all failed their CRCs: the ID is the
  // one the candidate decodes at the reads' start, part of its content.
  Combiner(const SoftRead& id, bool anyId, CombinedSector& out)
      : id_(id), anyId_(anyId), out_(out) {}

  // Decodes `runs` into cells and scans them: the first read of the
  // sector's ID in them is the candidate's answer, a content when both its
  // CRCs pass (the scan keeps only IDs whose CRC passes).
  void tryRuns(const std::vector<uint8_t>& runs) {
    ++out_.candidates;
    cells_.clear();
    cells_.startRevolution();
    CellTrack::RunWriter writer = cells_.beginRuns(runs.size() + kLeadRuns);
    for (int i = 0; i < kLeadRuns; ++i) {
      writer.append(kLeadRunLength);
    }
    for (const uint8_t run : runs) {
      writer.append(run);
    }
    cells_.endRuns(writer);
    cells_.finish(false);
    scanTrack(cells_, reads_);
    for (const SectorRead& read : reads_.reads) {
      if (anyId_ && !reads_.badIds.empty() && reads_.badIds.front().idCell < read.idCell) {
        // The reads' own ID failed: a later one (another sector's, in a
        // read that runs past its own) is not the one they stand at.
        return;
      }
      if (!anyId_ && (read.c != id_.c || read.h != id_.h || read.r != id_.r || read.n != id_.n)) {
        continue;
      }
      if (out_.candidates == 1) {
        first_ = read;
        firstFound_ = true;
      }
      if (read.hasData && read.dataGood) {
        const auto begin = reads_.pool.begin() + static_cast<std::ptrdiff_t>(read.dataOffset);
        const Content content{
            std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(read.dataSize)),
            read.deleted, idKey(read), read.idCrc, read.dataCrc};
        if (std::find(passed_.begin(), passed_.end(), content) == passed_.end()) {
          passed_.push_back(content);
        }
      }
      return;
    }
  }

  // Whether a run standing from cell `cell` (of the candidates' cells, the
  // lead runs left out) and `length` long lies in the ID or data field the
  // first candidate found: a decision elsewhere (in the gap between them)
  // changes no content, so is not worth a candidate. Everywhere when the
  // first candidate found no field.
  bool inField(int64_t cell, int64_t length) const {
    if (!firstFound_) {
      return true;
    }
    const int64_t at = cell + kLeadCells;
    const int64_t idEnd = first_.idCell + kIdFieldCells;
    const int64_t dataStart =
        first_.endCell -
        (static_cast<int64_t>(first_.dataSize) + kDataFieldExtraBytes) * kCellsPerByte;
    return (at + length > first_.idCell && at < idEnd) ||
           (first_.hasData && at + length > dataStart && at < first_.endCell);
  }

  void finish() {
    out_.passing = static_cast<int32_t>(passed_.size());
    out_.good = passed_.size() == 1;
    if (out_.good) {
      out_.data = passed_.front().data;
      out_.deleted = passed_.front().deleted;
      out_.idCrc = passed_.front().idCrc;
      out_.dataCrc = passed_.front().dataCrc;
      const uint32_t id = passed_.front().id;
      out_.c = static_cast<uint8_t>(id >> 24);
      out_.h = static_cast<uint8_t>(id >> 16);
      out_.r = static_cast<uint8_t>(id >> 8);
      out_.n = static_cast<uint8_t>(id);
    }
  }

 private:
  struct Content {
    std::vector<uint8_t> data;
    bool deleted;
    uint32_t id;  // idKey's
    uint16_t idCrc;
    uint16_t dataCrc;
    bool operator==(const Content& other) const {
      return deleted == other.deleted && id == other.id && data == other.data;
    }
  };

  const SoftRead& id_;
  bool anyId_;
  CombinedSector& out_;
  CellTrack cells_;
  TrackReads reads_;
  SectorRead first_;
  bool firstFound_ = false;
  std::vector<Content> passed_;
};

}  // namespace

int longRunOfSoft(uint32_t soft, int maxRun) {
  const uint32_t cells = (soft + kSoftUnitsPerCell / 2) / kSoftUnitsPerCell;
  const uint32_t run = cells < 5 ? 5 : cells;
  return run < static_cast<uint32_t>(maxRun) ? static_cast<int>(run) : maxRun;
}

bool tooDoubtful(const uint16_t* soft, size_t count) {
  // Within the margin of either bound, as two unsigned ranges, so that the
  // loop has no branch.
  constexpr uint32_t kWidth = 2 * kDoubtfulMargin;
  int doubtful = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t value = soft[i];
    doubtful += static_cast<int>(value - (kSoftTwoThree - kDoubtfulMargin) < kWidth) +
                static_cast<int>(value - (kSoftThreeFour - kDoubtfulMargin) < kWidth);
  }
  return doubtful > kMostDoubtful;
}

namespace {

CombinedSector combine(const SoftRead* reads, size_t count, int candidates, bool anyId) {
  CombinedSector out;
  const int budget = std::min(candidates, kMaxCombineCandidates);
  if (count == 0 || budget < 1) {
    return out;
  }
  const SoftRead& id = reads[0];
  std::vector<const SoftRead*> same;
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    const SoftRead& read = reads[i];
    if (read.c != id.c || read.h != id.h || read.r != id.r || read.n != id.n ||
        read.intervals.empty()) {
      continue;
    }
    length = same.empty() ? read.intervals.size() : std::min(length, read.intervals.size());
    same.push_back(&read);
  }
  out.readsUsed = static_cast<int32_t>(same.size());
  if (same.empty()) {
    return out;
  }
  Combiner combiner(id, anyId, out);
  std::vector<uint8_t> runs(length);
  std::vector<uint32_t> softs(length);
  for (size_t i = 0; i < length; ++i) {
    softs[i] = mean(same.data(), same.size(), i);
    runs[i] = static_cast<uint8_t>(runOfSoft(softs[i], CellTrack::kMaxRun));
  }
  // Reads so noisy that a few flips could not reach their errors: each
  // candidate would only be a chance for a wrong content to pass.
  std::vector<uint16_t> averaged(softs.begin(), softs.end());
  if (tooDoubtful(averaged.data(), averaged.size())) {
    return out;
  }
  combiner.tryRuns(runs);
  int left = budget - 1;
  if (same.size() >= 3 && left > 0) {
    // Three reads or more: each decision by the read in the middle.
    std::vector<uint8_t> voted(length);
    std::vector<uint16_t> scratch;
    for (size_t i = 0; i < length; ++i) {
      voted[i] = static_cast<uint8_t>(
          runOfSoft(median(same.data(), same.size(), i, scratch), CellTrack::kMaxRun));
    }
    if (voted != runs) {
      combiner.tryRuns(voted);
      --left;
    }
  }
  // The least sure decisions in the fields, one at a time on the other side
  // of their bound: the doubt of a decision between two of MFM's runs is
  // its distance to the nearer bound between them.
  std::vector<Doubt> doubts;
  int64_t cell = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t soft = softs[i];
    // Only a decision within a quarter of a cell of a bound is worth a
    // flip: farther, two reads averaged are wrong once in tens of thousands.
    const uint32_t margin = marginOf(soft);
    if (margin < kSoftUnitsPerCell / 4 && combiner.inField(cell, runs[i])) {
      const uint32_t bound = soft > kSoftTwoThree ? soft - kSoftTwoThree : kSoftTwoThree - soft;
      const bool nearTwoThree = bound == margin;
      const uint32_t at = nearTwoThree ? kSoftTwoThree : kSoftThreeFour;
      const int below = nearTwoThree ? 2 : 3;
      doubts.push_back(Doubt{margin, i, soft >= at ? below : below + 1});
    }
    cell += runs[i];
  }
  const size_t flips = std::min(static_cast<size_t>(left), doubts.size());
  std::partial_sort(doubts.begin(), doubts.begin() + static_cast<std::ptrdiff_t>(flips),
                    doubts.end(), [](const Doubt& a, const Doubt& b) {
                      return a.margin != b.margin ? a.margin < b.margin : a.index < b.index;
                    });
  for (size_t i = 0; i < flips; ++i) {
    const Doubt& doubt = doubts[i];
    const uint8_t was = runs[doubt.index];
    runs[doubt.index] = static_cast<uint8_t>(doubt.otherRun);
    combiner.tryRuns(runs);
    runs[doubt.index] = was;
  }
  combiner.finish();
  return out;
}

}  // namespace

CombinedSector combineReads(const SoftRead* reads, size_t count, int candidates) {
  return combine(reads, count, candidates, false);
}

CombinedSector combineReadsOfAnyId(const SoftRead* reads, size_t count, int candidates) {
  return combine(reads, count, candidates, true);
}

}  // namespace d88fmt
