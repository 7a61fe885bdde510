#include "set/put_plan.h"

#include <algorithm>

#include "d88/d88_format.h"

namespace d88set {

namespace {

// The two mark bytes of a record header, status and deleted-data flag,
// as one range.
constexpr int32_t kMarksStart = d88::kDeletedMarkOffset;
constexpr int32_t kMarksEnd = d88::kStatusOffset + 1;
static_assert(d88::kStatusOffset == d88::kDeletedMarkOffset + 1, "the marks stand side by side");

// Bytes of the image, [begin, end).
struct Span {
  int64_t begin;
  int64_t end;
  int64_t header;  // a record header's position when the span is one; -1 otherwise
};

// What a put writes: its data, or its marks when they change.
struct Write {
  int64_t begin;
  int64_t end;
  int64_t header;  // the position of the record written
  int32_t sector;  // index in PutPlan::sectors
};

bool overlaps(int64_t begin, int64_t end, int64_t otherBegin, int64_t otherEnd) {
  return begin < otherEnd && otherBegin < end;
}

// Walks the pass's plan as planPass makes it and keeps, beside the sectors
// each given file goes into, what the pass reads to decide and to cut: the
// disk headers, the identification sectors, the runs of the files not put
// and the tracks whose headers it walks. A put that wrote over one of them
// would make the cut of the copy differ from what was put. The headers are
// checked once the writes are known, by walking the tracks again, so that
// what is kept is the writes and a few spans and tracks per disk, however
// many records the tracks hold.
class PutVisitor {
 public:
  PutVisitor(d88::D88Reader& reader, const FileToPut (&files)[kFileCount], PutPlan& plan)
      : reader_(reader), files_(files), plan_(plan) {}

  void disk(const DiskPlan& disk, const WorkBuffer&) {
    diskStart_ = reader_.diskOffset(disk.index);
    diskEnd_ = diskStart_ + reader_.diskSize();
    disks_.push_back({disk.index, {kIdTrack}});
    guards_.push_back({diskStart_, diskStart_ + d88::kDiskHeaderSize, -1});
    int64_t position = 0;
    int32_t dataSize = 0;
    if (reader_.locateSector({kIdTrack, kIdC, kIdH, kIdR, kIdN}, position, dataSize)) {
      guardData(position, std::min(dataSize, kIdSectorSize));
    }
  }

  void file(const FilePlan& file, const WorkBuffer&) {
    const RunOutcome& run = file.run;
    const int32_t lastTrack = std::max(run.last.track, run.failed.track);
    for (int32_t track = run.first.track; track <= lastTrack; ++track) {
      disks_.back().tracks.push_back(track);
    }
    FilePut& put = plan_.files[file.file];
    put.disk = file.disk;
    put.first = run.first;
    if (files_[file.file].bytes == nullptr || put.state == PutState::kWrongSize) {
      guardRead(run);
      return;
    }
    if (run.state != FileState::kComplete) {
      put.state = run.failedLength == 0 ? PutState::kMissing : PutState::kCutShort;
      put.at = run.failed;
      put.atLength = run.failedLength;
      return;
    }
    put.last = run.last;
    put.state = PutState::kPut;
    addSectors(file.file, run);
  }

  // Refuses each write that lies over another or over what the pass reads,
  // once the pass is done.
  void finish() {
    std::sort(writes_.begin(), writes_.end(),
              [](const Write& a, const Write& b) { return a.begin < b.begin; });
    int64_t reach = INT64_MIN;
    int32_t reacher = -1;
    for (const Write& write : writes_) {
      if (write.begin < reach) {
        refuse(write.sector);
        refuse(reacher);
      }
      if (write.end > reach) {
        reach = write.end;
        reacher = write.sector;
      }
    }
    for (const Span& span : guards_) {
      check(span);
    }
    if (!writes_.empty()) {
      for (const DiskTracks& disk : disks_) {
        checkHeaders(disk);
      }
    }
  }

 private:
  // A disk of the pass and the tracks whose headers the pass walks on it.
  struct DiskTracks {
    int32_t index;
    std::vector<int32_t> tracks;
  };

  // The sectors of a complete run, in the order the cut reads them.
  void addSectors(int32_t file, const RunOutcome& run) {
    const CutEntry& entry = kSetFiles[file];
    const int32_t runLength = entry.skip + entry.length;
    const int32_t step = d88::kBaseSectorSize << run.first.n;
    d88::SectorAddress at = run.first;
    for (int32_t start = 0; start < runLength; start += step, at = reader_.nextInRun(at)) {
      const int32_t end = std::min(start + step, runLength);
      const int32_t from = std::max(start, entry.skip);
      if (from >= end) {
        continue;  // a sector of the bytes the cut drops
      }
      int64_t position = 0;
      int32_t dataSize = 0;
      uint8_t header[d88::kSectorHeaderSize];
      if (!reader_.locateSector(at, position, dataSize) ||
          !reader_.imageFile().readExactAt(position, header, sizeof header)) {
        plan_.readFailed = true;  // the run was read whole a moment ago
        return;
      }
      const SectorPut sector{file,
                             position,
                             from - start,
                             from - entry.skip,
                             end - from,
                             at,
                             header[d88::kStatusOffset],
                             header[d88::kDeletedMarkOffset]};
      addSector(sector);
    }
  }

  void addSector(const SectorPut& sector) {
    FilePut& put = plan_.files[sector.file];
    const int32_t index = static_cast<int32_t>(plan_.sectors.size());
    plan_.sectors.push_back(sector);
    ++put.sectors;
    const int64_t dataBegin = sector.position + d88::kSectorHeaderSize + sector.dataOffset;
    const int64_t dataEnd = dataBegin + sector.length;
    if (dataEnd > diskEnd_) {
      refuse(index);  // bytes of what follows the disk would change
    }
    writes_.push_back({dataBegin, dataEnd, sector.position, index});
    if (sector.status != 0 || sector.deleted != 0) {
      if (put.marksCleared++ == 0) {
        put.firstMarked = index;
      }
      writes_.push_back(
          {sector.position + kMarksStart, sector.position + kMarksEnd, sector.position, index});
    }
  }

  // The bytes a file not put is cut from: they must stay as they are.
  void guardRead(const RunOutcome& run) {
    if (run.bytesRead <= 0 && run.failedLength <= 0) {
      return;
    }
    const int32_t step = d88::kBaseSectorSize << run.first.n;
    d88::SectorAddress at = run.first;
    const int32_t sectors = run.bytesRead / step + (run.failedLength > 0 ? 1 : 0);
    for (int32_t i = 0; i < sectors; ++i, at = reader_.nextInRun(at)) {
      int64_t position = 0;
      int32_t dataSize = 0;
      if (reader_.locateSector(at, position, dataSize)) {
        guardData(position, std::min(dataSize, step));
      }
    }
  }

  void guardData(int64_t position, int32_t length) {
    const int64_t begin = position + d88::kSectorHeaderSize;
    guards_.push_back({begin, begin + length, -1});
  }

  // Every header of the disk's walked tracks, as far as a walk of each
  // reaches: the pass finds its sectors by these, so none may change.
  // Tracks that start at one record are walked once.
  void checkHeaders(const DiskTracks& disk) {
    if (!reader_.selectDisk(disk.index)) {
      return;
    }
    std::vector<int64_t> walked;
    for (const int32_t track : disk.tracks) {
      d88::TrackWalk walk = reader_.beginWalk(track);
      if (walk.done || std::find(walked.begin(), walked.end(), walk.position) != walked.end()) {
        continue;
      }
      walked.push_back(walk.position);
      d88::SectorRecord record{};
      while (reader_.nextRecord(walk, record)) {
        check({record.position, record.position + d88::kSectorHeaderSize, record.position});
      }
    }
  }

  // Refuses each write that lies over `span`, other than one of the
  // record whose header the span is. The writes that do not lie over one
  // another are in order of their ends too: the first that ends after the
  // span begins, then each after it that begins before the span ends.
  void check(const Span& span) {
    auto it = std::upper_bound(writes_.begin(), writes_.end(), span.begin,
                               [](int64_t at, const Write& write) { return at < write.end; });
    for (; it != writes_.end() && it->begin < span.end; ++it) {
      if (overlaps(it->begin, it->end, span.begin, span.end) && span.header != it->header) {
        refuse(it->sector);
      }
    }
  }

  void refuse(int32_t sector) {
    if (sector < 0) {
      return;
    }
    const SectorPut& put = plan_.sectors[static_cast<size_t>(sector)];
    FilePut& file = plan_.files[put.file];
    if (file.state == PutState::kPut) {
      file.state = PutState::kOverlapping;
      file.at = put.address;
    }
  }

  d88::D88Reader& reader_;
  const FileToPut (&files_)[kFileCount];
  PutPlan& plan_;
  int64_t diskStart_ = 0;
  int64_t diskEnd_ = 0;
  std::vector<Write> writes_;
  std::vector<Span> guards_;  // disk headers and the data the pass reads
  std::vector<DiskTracks> disks_;
};

}  // namespace

PutPlan planPut(d88::D88Reader& reader, WorkBuffer& buffer, const FileToPut (&files)[kFileCount]) {
  PutPlan plan;
  for (int32_t file = 0; file < kFileCount; ++file) {
    if (files[file].bytes != nullptr) {
      plan.files[file].state =
          files[file].size == putSizeOf(file) ? PutState::kNoDisk : PutState::kWrongSize;
    }
  }
  PutVisitor visitor(reader, files, plan);
  PassState state;
  planPass(reader, buffer, state, visitor);
  visitor.finish();
  plan.readFailed = plan.readFailed || reader.readFailed();
  return plan;
}

void applyPut(const PutPlan& plan, const FileToPut (&files)[kFileCount], int64_t position,
              uint8_t* block, size_t length) {
  const int64_t blockEnd = position + static_cast<int64_t>(length);
  for (const SectorPut& sector : plan.sectors) {
    const int64_t dataBegin = sector.position + d88::kSectorHeaderSize + sector.dataOffset;
    const int64_t begin = std::max(dataBegin, position);
    const int64_t end = std::min(dataBegin + sector.length, blockEnd);
    if (begin < end) {
      std::copy(files[sector.file].bytes + sector.fileOffset + (begin - dataBegin),
                files[sector.file].bytes + sector.fileOffset + (end - dataBegin),
                block + (begin - position));
    }
    for (const int32_t mark : {d88::kStatusOffset, d88::kDeletedMarkOffset}) {
      const int64_t at = sector.position + mark;
      if (at >= position && at < blockEnd) {
        block[at - position] = 0x00;
      }
    }
  }
}

}  // namespace d88set
