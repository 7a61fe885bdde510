/*
 * Cuts an image, puts a seeded choice of files back into a copy of it, cuts the copy, and compares
 * the two cuts and the bytes of both images. The plan for the put is checked against the first cut
 * and the independent model before a byte is written, and a plan that is not ready ends the trip
 * there. Cuts and plans share one reader and one work buffer, so each step opens its image first,
 * and a cut keeps its own copy of the file bytes. A failure travels up as a message; an empty
 * string means no check failed.
 */
#include "put_round_trip.h"

#include <cstring>
#include <memory>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "image_model.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/put_plan.h"
#include "set/work_buffer.h"

namespace d88fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// What a cut gives of each file: its state and, when written, its bytes.
struct Cut {
  d88set::FileState state[d88set::kFileCount];
  // Copies, as the next pass reuses the work buffer; empty for a file that is not written.
  Bytes bytes[d88set::kFileCount];
};

class CutCollector {
 public:
  explicit CutCollector(Cut& cut) : cut_(cut) {}
  void disk(const d88set::DiskPlan&, const d88set::WorkBuffer&) {}
  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer& buffer) {
    const d88set::CutEntry& entry = d88set::kSetFiles[plan.file];
    cut_.state[plan.file] = plan.run.state;
    if (plan.run.state == d88set::FileState::kComplete ||
        plan.run.state == d88set::FileState::kShort) {
      // The buffer holds the run from its first sector, so the file starts `skip` bytes in. A
      // short file is taken at its full length too.
      cut_.bytes[plan.file].assign(buffer.data() + entry.skip,
                                   buffer.data() + entry.skip + entry.length);
    }
  }

 private:
  Cut& cut_;
};

// The reader and buffer of every check, large, made once.
struct Tools {
  d88::D88Reader reader;
  d88set::WorkBuffer buffer;
};

Tools& tools() {
  static const std::unique_ptr<Tools> theTools(new Tools);
  return *theTools;
}

Cut cutOf(const uint8_t* data, size_t size) {
  Tools& t = tools();
  Cut cut;
  // Set before the open, so that an image that does not open reads as one without disks instead of
  // leaving the states indeterminate.
  for (d88set::FileState& state : cut.state) {
    state = d88set::FileState::kNoDisk;
  }
  if (!t.reader.openBytes(data, static_cast<int64_t>(size))) {
    return cut;
  }
  CutCollector collector(cut);
  d88set::PassState state;
  d88set::planPass(t.reader, t.buffer, state, collector);
  return cut;
}

// A xorshift step: 1 becomes 8193 by the first shift, stays so at the second and ends as 270369. A
// state of 0 stays 0.
uint32_t nextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// The image with the plan applied, in two blocks split at `split`, so that
// a record across a block boundary is put in both parts.
Bytes applied(const d88set::PutPlan& plan, const d88set::FileToPut (&files)[d88set::kFileCount],
              const uint8_t* data, size_t size, size_t split) {
  Bytes out(data, data + size);
  d88set::applyPut(plan, files, 0, out.data(), split);
  d88set::applyPut(plan, files, static_cast<int64_t>(split), out.data() + split, size - split);
  return out;
}

// The bytes a plan may change: the data it writes and its records' marks.
std::vector<bool> changeable(const d88set::PutPlan& plan, size_t size) {
  std::vector<bool> may(size, false);
  for (const d88set::SectorPut& sector : plan.sectors) {
    const int64_t begin = sector.position + d88::kSectorHeaderSize + sector.dataOffset;
    for (int64_t at = begin; at < begin + sector.length; ++at) {
      may[static_cast<size_t>(at)] = true;
    }
    // The marks stand in the record's header, ahead of the data range above, so they are added one
    // by one.
    may[static_cast<size_t>(sector.position + d88::kStatusOffset)] = true;
    may[static_cast<size_t>(sector.position + d88::kDeletedMarkOffset)] = true;
  }
  return may;
}

// Each record put is the one the model reads for its sector, on its disk.
std::string checkRecords(const d88set::PutPlan& plan, const uint8_t* data, size_t size) {
  ImageModel model(data, size);
  for (const d88set::SectorPut& sector : plan.sectors) {
    // The plan counts disks from 1, the model from 0.
    model.selectDisk(plan.files[sector.file].disk - 1);
    const d88::SectorAddress& at = sector.address;
    const ModelRecord* first = nullptr;
    for (const ModelRecord& record : model.records(at.track)) {
      if (record.c == at.c && record.h == at.h && record.r == at.r && record.n == at.n) {
        // Several records of a track may share an ID and a read takes the first, so a plan that
        // chose a later copy fails below.
        first = &record;
        break;
      }
    }
    if (first == nullptr || first->dataPosition != sector.position + d88::kSectorHeaderSize) {
      return "a record put is not the one the cut reads";
    }
    // `data` is the image before the put, so the plan must carry the marks as they were, not as
    // cleared.
    if (first->status != sector.status || first->deleted != sector.deleted) {
      return "a record's marks are not told as the image holds them";
    }
  }
  return "";
}

// Whether a file's refusal is the one its cut calls for.
bool refusalFits(d88set::PutState put, d88set::FileState cut) {
  switch (put) {
    case d88set::PutState::kNoDisk:
      return cut == d88set::FileState::kNoDisk;
    case d88set::PutState::kMissing:
    case d88set::PutState::kCutShort:
      return cut == d88set::FileState::kShort || cut == d88set::FileState::kNotWritten;
    case d88set::PutState::kPut:
    // The one refusal here that goes with a whole run: the file itself could be cut.
    case d88set::PutState::kOverlapping:
      return cut == d88set::FileState::kComplete;
    case d88set::PutState::kNotGiven:
    // checkPlan asks only about files that were given, and choose() sizes their contents, so
    // either state is a failure.
    case d88set::PutState::kWrongSize:
      break;
  }
  return false;
}

struct Choice {
  // These point into `contents`. Moving a Choice keeps the vectors' storage and so the pointers; a
  // copy would still point into the original.
  d88set::FileToPut files[d88set::kFileCount];
  Bytes contents[d88set::kFileCount];
  bool unchanged = true;  // every file given is the bytes it was cut as
};

Choice choose(const Cut& cut, uint32_t seed) {
  Choice choice;
  uint32_t state = seed * 2654435761u + 1u;
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    // 0 leaves the file out; 1 gives its cut bytes back if its run was complete; anything else
    // gives random bytes. Seed 0 starts the state at 1, so its first draw is 270369 % 4 = 1.
    const uint32_t draw = nextRandom(state) % 4;
    if (draw == 0) {
      continue;  // not given
    }
    Bytes& bytes = choice.contents[file];
    if (draw == 1 && cut.state[file] == d88set::FileState::kComplete) {
      bytes = cut.bytes[file];
    } else {
      bytes.resize(static_cast<size_t>(d88set::putSizeOf(file)));
      for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(nextRandom(state));
      }
      choice.unchanged = false;
    }
    choice.files[file] = {bytes.data(), static_cast<int64_t>(bytes.size())};
  }
  return choice;
}

d88set::PutPlan planOf(const uint8_t* data, size_t size, const Choice& choice) {
  Tools& t = tools();
  (void)t.reader.openBytes(data, static_cast<int64_t>(size));
  return d88set::planPut(t.reader, t.buffer, choice.files);
}

std::string checkPlan(const d88set::PutPlan& plan, const Cut& cut, const Choice& choice) {
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    const d88set::PutState state = plan.files[file].state;
    if (choice.files[file].bytes == nullptr) {
      if (state != d88set::PutState::kNotGiven) {
        return "a file not given has a state";
      }
    } else if (!refusalFits(state, cut.state[file])) {
      return "a file's state is not what its cut calls for";
    }
  }
  return "";
}

}  // namespace

std::string checkPutRoundTrip(const uint8_t* data, size_t size, uint32_t seed, int* putCount) {
  *putCount = 0;
  const Cut before = cutOf(data, size);
  const Choice choice = choose(before, seed);
  const d88set::PutPlan plan = planOf(data, size, choice);
  if (plan.readFailed) {
    return "a read of bytes in memory failed";
  }
  std::string failure = checkPlan(plan, before, choice);
  // A refusal that fits its cut is a pass: the message is empty and `putCount` stays 0.
  if (!failure.empty() || !plan.ready()) {
    return failure;
  }
  failure = checkRecords(plan, data, size);
  if (!failure.empty()) {
    return failure;
  }
  // The split is below the size, and an empty image avoids the division by zero: seed 1000 over
  // 688 bytes splits at 312.
  const Bytes out = applied(plan, choice.files, data, size, size == 0 ? 0 : seed % size);
  const std::vector<bool> may = changeable(plan, size);
  for (size_t at = 0; at < size; ++at) {
    if (!may[at] && out[at] != data[at]) {
      return "a byte outside the records put changed";
    }
    // Clearing a mark writes 0, so a changed byte is accepted only where the plan may write and
    // the result is 0.
    const bool mark = may[at] && out[at] == 0;
    if (choice.unchanged && out[at] != data[at] && !mark) {
      return "files put as they were cut changed a byte other than a mark";
    }
  }
  const Cut after = cutOf(out.data(), out.size());
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    // A file given must come back complete with its chosen contents; one left out must keep both
    // state and bytes, even when it was short or had no disk.
    if (choice.files[file].bytes != nullptr) {
      ++*putCount;
      if (after.state[file] != d88set::FileState::kComplete ||
          after.bytes[file] != choice.contents[file]) {
        return "the cut of the copy does not give a file put";
      }
    } else if (after.state[file] != before.state[file] || after.bytes[file] != before.bytes[file]) {
      return "the cut of the copy changed a file not put";
    }
  }
  return "";
}

}  // namespace d88fuzz
