// Fuzz target for opening an image of any format: the input is any file.
// It is opened through AnyImage from a file, and every disk the reader
// then holds is walked and each record read. A D88 (and an archive, which
// is read as one) must read exactly as the reader alone reads the file,
// with no read more; a decoded disk is one D88 disk; recognition of the
// same bytes in memory names the same kind. The image merged with itself
// (as d88join --merge does) holds only records the image holds, each with
// its status: the merge invents nothing, and calls nothing good that the
// image's reads (or its decoder's combining of them) did not.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "formats/merge_disks.h"
#include "formats/recognize.h"
#include "memory_image.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Record steps per input, so that a disk of thousands of tiny records
// cannot make one input run for long.
constexpr int64_t kStepBudget = 200000;

uint8_t gData[65536];

bool startsWith(const uint8_t* data, size_t size, const char* text) {
  const size_t length = std::strlen(text);
  return size >= length && std::memcmp(data, text, length) == 0;
}

struct Reads {
  int64_t count = 0;
  static int hook(void* context, int64_t, size_t) {
    ++static_cast<Reads*>(context)->count;
    return 0;
  }
};

// Every record of every track of every disk, read alone.
void walkAll(d88::D88Reader& reader) {
  int64_t steps = 0;
  for (int32_t disk = 0; disk < reader.diskCount() && steps < kStepBudget; ++disk) {
    check(reader.selectDisk(disk));
    for (int32_t track = 0; track < d88::kTrackCount && steps < kStepBudget; ++track) {
      d88::TrackWalk walk = reader.beginWalk(track);
      d88::SectorRecord record{};
      while (steps < kStepBudget && reader.nextRecord(walk, record)) {
        ++steps;
        const int32_t got =
            reader.readSector(track, record.c, record.h, record.r, record.n, gData, sizeof gData);
        // The first record of the ID is read, which need not be this one.
        check(got >= 0 && got <= 0xFFFF);
      }
    }
  }
}

// A record of `read` with the ID, status and bytes of `sector`, and good
// if it is.
bool heldBy(const d88fmt::DecodedTrack& read, const d88fmt::DecodedSector& sector) {
  for (const d88fmt::DecodedSector& copy : read.sectors) {
    if (copy.c == sector.c && copy.h == sector.h && copy.r == sector.r && copy.n == sector.n &&
        copy.status == sector.status && copy.deleted == sector.deleted &&
        copy.data == sector.data) {
      return true;
    }
  }
  return false;
}

void checkSelfMerge(d88::D88Reader& reader, const d88fmt::AnyImage& any) {
  const d88fmt::MergeSource source{&reader, any.decoded()};
  const d88fmt::MergeSource sources[] = {source, source};
  std::vector<uint8_t> out;
  const d88fmt::ImagesMerge merge = d88fmt::mergeImages(sources, 2, out);
  if (merge.verdict == d88fmt::ImagesVerdict::kReadError) {
    return;
  }
  check(merge.verdict == d88fmt::ImagesVerdict::kMerged);
  d88::D88Reader merged;
  check(merged.openBytes(out.data(), static_cast<int64_t>(out.size())) || out.empty());
  check(merged.diskCount() == reader.diskCount());
  for (int32_t disk = 0; disk < merged.diskCount(); ++disk) {
    const d88fmt::MergeResult& result = merge.disks[static_cast<size_t>(disk)];
    // The same reads twice: nothing good from the copy.
    check(result.goodFrom[1] == 0);
    d88fmt::DecodedDisk read;
    d88fmt::DecodedDisk written;
    check(d88fmt::readD88Disk(reader, disk, read));
    check(d88fmt::readD88Disk(merged, disk, written));
    int32_t sectors = 0;
    int32_t good = 0;
    for (size_t track = 0; track < written.tracks.size(); ++track) {
      for (const d88fmt::DecodedSector& sector : written.tracks[track].sectors) {
        check(track < read.tracks.size() && heldBy(read.tracks[track], sector));
        ++sectors;
        good += d88fmt::isGoodStatus(sector.status) ? 1 : 0;
      }
    }
    check(sectors == result.sectors && good == result.goodFrom[0] + result.combined);
    check(static_cast<size_t>(sectors - good) == result.bad.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static d88fuzz::MemoryImage image;
  image.assign(data, size);

  Reads plainReads;
  d88::setReadHook(&Reads::hook, &plainReads);
  d88::D88Reader plain;
  check(plain.open(image.path()));
  d88::setReadHook(nullptr, nullptr);

  Reads anyReads;
  d88::setReadHook(&Reads::hook, &anyReads);
  d88::D88Reader reader;
  d88fmt::AnyImage any;
  const d88fmt::OpenResult result = any.open(reader, image.path());
  d88::setReadHook(nullptr, nullptr);

  d88::ImageFile memory;
  check(memory.openBytes(data, static_cast<int64_t>(size)));
  const d88fmt::ImageKind kind = d88fmt::recognizeImage(memory);
  check(kind == any.kind() || result == d88fmt::OpenResult::kReadError);

  check(result != d88fmt::OpenResult::kCannotOpen && result != d88fmt::OpenResult::kReadError);
  if (kind == d88fmt::ImageKind::kD88 || d88fmt::isArchive(kind)) {
    check(result == d88fmt::OpenResult::kOpened && any.decoded() == nullptr);
    check(reader.diskCount() == plain.diskCount() && reader.indexStop() == plain.indexStop());
    // Only a signature makes recognition look past the bytes the reader
    // read already.
    if (kind == d88fmt::ImageKind::kD88 && !startsWith(data, size, "SCP") &&
        !startsWith(data, size, "HXC") && !startsWith(data, size, "IMD ")) {
      check(anyReads.count == plainReads.count);
    }
  } else if (d88fmt::isNamedOnly(kind)) {
    check(result == d88fmt::OpenResult::kNotRead && reader.diskCount() == 0 &&
          !reader.imageFile().isOpen());
  } else if (result == d88fmt::OpenResult::kOpened) {
    check(any.decoded() != nullptr && any.decoded()->kind == kind);
    check(reader.diskCount() == 1);
    // A damaged image opens only with a track to read.
    bool anySector = false;
    for (const d88fmt::DecodedTrack& track : any.decoded()->tracks) {
      anySector = anySector || !track.sectors.empty();
    }
    check(anySector || !any.decoded()->losses.any());
  } else {
    check(result == d88fmt::OpenResult::kBroken && reader.diskCount() == 0 &&
          !reader.imageFile().isOpen());
  }
  walkAll(reader);
  if (reader.diskCount() > 0 && !reader.readFailed()) {
    checkSelfMerge(reader, any);
  }
  return 0;
}
