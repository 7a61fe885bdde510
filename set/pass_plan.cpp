#include "set/pass_plan.h"

namespace d88set {

int32_t readIdSector(d88::D88Reader& reader, int32_t index, WorkBuffer& buffer) {
  // A failed select leaves no disk current, so the read below finds
  // nothing and the sector shows as zeros.
  (void)reader.selectDisk(index);
  reader.setSectorRange(kFirstSector, kLastSector);
  // Only this disk's bytes may decide: zeros where its sector is missing or
  // shorter, never what an earlier read left.
  buffer.clear(kIdSectorSize);
  return reader.readSector(kIdTrack, kIdC, kIdH, kIdR, kIdN, buffer.data(), kIdSectorSize);
}

DiskPlan decideDisk(int32_t index, int32_t idLength, uint32_t signatures, PassState& state) {
  DiskPlan plan{index, ++state.disksSeen, idLength, signatures, kNoKind, kNoKind, 0};
  for (int32_t kind = 0; kind < kKindCount; ++kind) {
    if ((plan.signatures & (1u << kind)) == 0) {
      continue;
    }
    if (state.foundAt[kind] != 0) {
      if (plan.passedOverKind == kNoKind) {
        plan.passedOverKind = kind;
        plan.passedOverFor = state.foundAt[kind];
      }
      continue;
    }
    plan.takenAs = kind;
    state.foundAt[kind] = plan.position;
    break;
  }
  return plan;
}

namespace {

// The address of sector `count` of a run (0 is the first).
d88::SectorAddress sectorOfRun(const d88::D88Reader& reader, d88::SectorAddress at, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    at = reader.nextInRun(at);
  }
  return at;
}

}  // namespace

std::vector<d88::SectorAddress> runSectors(const d88::D88Reader& reader, int32_t file) {
  std::vector<d88::SectorAddress> sectors;
  if (file < 0 || file >= kFileCount) {
    return sectors;
  }
  const CutEntry& entry = kSetFiles[file];
  if (entry.n < 0 || entry.n > d88::kMaxSizeCode) {
    return sectors;
  }
  const int64_t step = int64_t{d88::kBaseSectorSize} << entry.n;
  d88::SectorAddress at{entry.track, entry.c, entry.h, entry.r, entry.n};
  for (int64_t done = 0; done < entry.skip + entry.length; done += step) {
    sectors.push_back(at);
    at = reader.nextInRun(at);
  }
  return sectors;
}

int32_t sectorsHeld(const CutEntry& entry, const RunOutcome& run) {
  const int32_t step = d88::kBaseSectorSize << (run.first.n & 0x07);
  if (run.state == FileState::kComplete) {
    return (entry.skip + entry.length - 1) / step + 1;
  }
  return run.state == FileState::kShort ? run.bytesRead / step : 0;
}

RunOutcome gatherRun(d88::D88Reader& reader, const d88::SectorAddress& start, int32_t skip,
                     int32_t length, WorkBuffer& buffer) {
  RunOutcome outcome{FileState::kNotWritten, 0, start, start, start, 0};
  if (!WorkBuffer::holds(skip, length) || start.n < 0 || start.n > d88::kMaxSizeCode) {
    return outcome;
  }
  const int32_t runLength = skip + length;
  // A run that ends early must leave zeros behind it, not an earlier file.
  buffer.clear(runLength);
  const int32_t gathered =
      reader.readSectors(start.track, start.c, start.h, start.r, start.n, buffer.data(), runLength);
  outcome.bytesRead = gathered;
  const int32_t step = d88::kBaseSectorSize << start.n;
  const int32_t whole = gathered / step;  // sectors read in full
  if (gathered == runLength) {
    outcome.state = FileState::kComplete;
    outcome.last = sectorOfRun(reader, start, (runLength - 1) / step);
    return outcome;
  }
  outcome.state = gathered == 0 ? FileState::kNotWritten : FileState::kShort;
  if (whole > 0) {
    outcome.last = sectorOfRun(reader, start, whole - 1);
    outcome.failed = reader.nextInRun(outcome.last);
  }
  // Read the sector that stopped the run once more, into the place where
  // the run left its bytes, to tell a missing sector from a short one.
  const int32_t piece = runLength - gathered < step ? runLength - gathered : step;
  const d88::SectorAddress& failed = outcome.failed;
  outcome.failedLength = reader.readSector(failed.track, failed.c, failed.h, failed.r, failed.n,
                                           buffer.data() + gathered, piece);
  return outcome;
}

}  // namespace d88set
