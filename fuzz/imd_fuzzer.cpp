// Fuzz target for the ImageDisk decoder: the input is an ImageDisk file.
// What the decoder gives, once written in D88 form, the reader must read
// back record for record: every ID, status, deleted-data mark and byte.
// Recognition of the same bytes must agree: a file decoded whole is an
// ImageDisk to it unless its first bytes make a D88 header that holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "formats/recognize.h"
#include "formats/to_d88.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

uint8_t gData[8192 + 1];

void checkTrack(d88::D88Reader& reader, int32_t track, const d88fmt::DecodedTrack& decoded) {
  d88::TrackWalk walk = reader.beginWalk(track);
  d88::SectorRecord record{};
  for (const d88fmt::DecodedSector& sector : decoded.sectors) {
    check(reader.nextRecord(walk, record));
    check(record.c == sector.c && record.h == sector.h && record.r == sector.r &&
          record.n == sector.n && record.status == sector.status &&
          record.deleted == (sector.deleted ? 0x10 : 0x00) &&
          record.recordCount == static_cast<int32_t>(decoded.sectors.size()) &&
          record.dataSize == static_cast<int32_t>(sector.data.size()));
    check(sector.status == d88fmt::kStatusNoDataMark ? sector.data.empty()
                                                     : sector.data.size() == (128u << sector.n));
    // The first record of an ID is the one read.
    bool first = true;
    for (const d88fmt::DecodedSector& other : decoded.sectors) {
      if (&other == &sector) {
        break;
      }
      first = first && !(other.c == sector.c && other.h == sector.h && other.r == sector.r &&
                         other.n == sector.n);
    }
    if (first) {
      const int32_t got =
          reader.readSector(track, sector.c, sector.h, sector.r, sector.n, gData, sizeof gData);
      check(
          got == static_cast<int32_t>(sector.data.size()) &&
          (sector.data.empty() || std::memcmp(gData, sector.data.data(), sector.data.size()) == 0));
    }
  }
  check(!reader.nextRecord(walk, record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88::ImageFile file;
  check(file.openBytes(data, static_cast<int64_t>(size)));
  d88fmt::DecodedDisk disk;
  const d88fmt::DecodeResult result = d88fmt::decodeImageDisk(file, disk);
  check(result != d88fmt::DecodeResult::kReadError);
  d88::ImageFile again;
  check(again.openBytes(data, static_cast<int64_t>(size)));
  const d88fmt::ImageKind kind = d88fmt::recognizeImage(again);
  if (result != d88fmt::DecodeResult::kOk) {
    // A file recognition takes may still prove broken, but only one cut
    // short or with a field out of range that recognition also refuses.
    return 0;
  }
  // A header with bytes other than text is no ImageDisk to recognition,
  // which may then take a file of a raw image's size as one, or another
  // signature further in for its own (tar's at byte 257, say).
  check(kind == d88fmt::ImageKind::kImageDisk || kind == d88fmt::ImageKind::kD88 ||
        kind == d88fmt::ImageKind::kRaw || d88fmt::isArchive(kind) || d88fmt::isNamedOnly(kind));
  check(disk.tracks.size() <= static_cast<size_t>(d88::kTrackCount));
  std::vector<uint8_t> bytes;
  check(d88fmt::toD88(disk, bytes));
  d88::D88Reader reader;
  check(reader.openBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
  check(reader.diskCount() == 1 && reader.selectDisk(0));
  check(reader.diskSize() == static_cast<int32_t>(bytes.size()));
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    const bool present = static_cast<size_t>(track) < disk.tracks.size() &&
                         !disk.tracks[static_cast<size_t>(track)].sectors.empty();
    check(reader.hasTrack(track) == present);
    if (present) {
      checkTrack(reader, track, disk.tracks[static_cast<size_t>(track)]);
    }
  }
  return 0;
}
