#include "info/image_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/any_image.h"

namespace d88info {

namespace {

constexpr int32_t kSecondSignatureAt = 32;  // where the second look at the sector starts

// Where the current disk stands and its track table as stored: the
// reader takes entries past the disk, and 0, alike as absent, while the
// warnings tell them apart.
DiskPlace placeOfCurrentDisk(const d88::D88Reader& reader, int64_t offset, int64_t fileSize) {
  DiskPlace place;
  place.offset = offset;
  place.fileSize = fileSize;
  place.sizeField = static_cast<uint32_t>(reader.diskSize());
  place.entries.assign(static_cast<size_t>(d88::kTrackCount), 0);
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    place.entries[static_cast<size_t>(track)] = static_cast<uint32_t>(reader.trackEntry(track));
  }
  return place;
}

// The disk the pass has just made current, as its header and its index
// tell it.
void describeCurrentDisk(const d88::D88Reader& reader, const ReportOptions& options,
                         const DiskIndex& index, DiskReport& disk) {
  // A disk whose header could not be read is not current: nothing to tell.
  if (reader.mediaType() < 0) {
    return;
  }
  // Held signed by the reader; shown as the bytes say.
  disk.size = static_cast<uint32_t>(reader.diskSize());
  disk.mediaType = reader.mediaType();
  disk.writeProtected = reader.writeProtected();
  disk.name = reader.diskName();
  disk.tracks = index.presentTracks();
  disk.sectors = options.walkTracks ? index.records() : -1;
  disk.warnings = index.warnings();
}

// The sector's reads as the decoder of a flux or bit-cell disk counted
// them, from the first sector of the track with its ID: the one whose
// record the reader takes.
void addReads(const d88fmt::DecodedDisk* decoded, SectorMark& mark) {
  if (decoded == nullptr || !hasReadFacts(decoded->kind) || mark.at.track < 0 ||
      static_cast<size_t>(mark.at.track) >= decoded->tracks.size()) {
    return;
  }
  for (const d88fmt::DecodedSector& sector :
       decoded->tracks[static_cast<size_t>(mark.at.track)].sectors) {
    if (sector.c == mark.at.c && sector.h == mark.at.h && sector.r == mark.at.r &&
        sector.n == mark.at.n) {
      mark.reads = sector.reads;
      mark.goodReads = sector.goodReads;
      mark.combinedReads = sector.combinedReads;
      return;
    }
  }
}

// The sectors whose bytes a file written from `run` holds: those read in
// full and the part that a short last sector gave.
std::vector<SectorMark> marksOfRun(const d88::D88Reader& reader, const DiskIndex& index,
                                   const d88fmt::DecodedDisk* decoded,
                                   const d88set::CutEntry& entry, const d88set::RunOutcome& run) {
  std::vector<SectorMark> marks;
  const int32_t count = d88set::sectorsHeld(entry, run);
  d88::SectorAddress at = run.first;
  for (int32_t i = 0; i < count; ++i) {
    SectorMark mark = index.mark(at);
    addReads(decoded, mark);
    if (isMarked(mark)) {
      marks.push_back(mark);
    }
    at = reader.nextInRun(at);
  }
  if (run.state == d88set::FileState::kShort && run.failedLength > 0) {
    SectorMark mark = index.mark(run.failed);
    addReads(decoded, mark);
    if (isMarked(mark)) {
      marks.push_back(mark);
    }
  }
  return marks;
}

// Each disk's index is made while the disk is current and dropped when the
// pass moves on: what is kept of a disk is its report's lines.
struct Collector {
  d88::D88Reader& reader;
  const d88fmt::DecodedDisk* decoded;  // null for a D88
  int64_t formSize;                    // of the image the reader reads, in D88 form
  const ReportOptions& options;
  DiskIndex& index;  // the current disk's
  std::vector<d88::KnownSector>& known;
  ImageReport& report;
  FileSink sink;
  void* context;
  int32_t current = -1;  // the current disk's index in the image

  // With every track walked, a disk is swept for the sectors of every kind
  // before the pass reads its identification sector, as soon as the disk
  // before it is done: the pass then finds each sector it reads, the
  // identification sector too, in `known`, and walks no track. A disk
  // whose header cannot be read keeps an empty index.
  void indexAhead(int32_t disk) {
    if (!options.walkTracks || disk >= reader.diskCount() || reader.readFailed()) {
      return;
    }
    known.clear();
    if (reader.selectDisk(disk)) {
      // The runs of the set step through tracks by the set's sector numbers.
      reader.setSectorRange(d88set::kFirstSector, d88set::kLastSector);
      index.build(reader, placeOfCurrentDisk(reader, reader.diskOffset(disk), formSize), true,
                  kEveryKind);
      index.knownSectors(disk, known);
    } else {
      index = DiskIndex();
    }
    reader.useKnownSectors(known.data(), static_cast<int32_t>(known.size()));
  }

  // Without every track walked, the index walks only the tracks that the
  // identification sector and the taken kind's runs lie on, so it is made
  // once the kind is known; the runs then read their sectors from what its
  // sweep found.
  void indexOfCurrentDisk(const d88set::DiskPlan& plan, int64_t offset) {
    if (reader.mediaType() >= 0) {
      index.build(reader, placeOfCurrentDisk(reader, offset, formSize), false, plan.takenAs);
    } else {
      index = DiskIndex();
    }
    known.clear();
    index.knownSectors(plan.index, known);
    reader.useKnownSectors(known.data(), static_cast<int32_t>(known.size()));
  }

  // Called while the disk is current, so its header need not be read again.
  void disk(const d88set::DiskPlan& plan, const d88set::WorkBuffer& buffer) {
    DiskReport& disk = report.disks.at(static_cast<size_t>(plan.index));
    disk.plan = plan;
    disk.offset = reader.diskOffset(plan.index);
    current = plan.index;
    if (!options.walkTracks) {
      indexOfCurrentDisk(plan, disk.offset);
    }
    describeCurrentDisk(reader, options, index, disk);
    if (options.map && reader.mediaType() >= 0) {
      disk.map = mapOfCurrentDisk(reader, decoded);
    }
    disk.format = report.format;
    if (decoded != nullptr && hasReadFacts(decoded->kind)) {
      // Measured, so to a microsecond and 10 bit/s: the digits past those
      // are the arithmetic's.
      disk.read = {decoded->revolutions, roundToWhole(decoded->rotationMs * 1000.0) / 1000.0,
                   roundToWhole(decoded->kbitPerSecond * 100.0) / 100.0, decoded->recoveredLater,
                   decoded->combined};
    }
    if (plan.idLength > 0) {
      SectorMark id =
          index.mark({d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN});
      addReads(decoded, id);
      if (isMarked(id)) {
        disk.idMarks.push_back(id);
      }
    }
    std::copy_n(buffer.data(), disk.idHead.size(), disk.idHead.begin());
    std::copy_n(buffer.data() + kSecondSignatureAt, disk.idAt32.size(), disk.idAt32.begin());
    if (plan.takenAs == d88set::kNoKind) {
      indexAhead(current + 1);
    }
  }

  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer& buffer) {
    FileReport& file = report.files.at(static_cast<size_t>(plan.file));
    file.disk = plan.disk;
    file.state = plan.run.state;
    file.run = plan.run;
    if (file.state == d88set::FileState::kShort || file.state == d88set::FileState::kNotWritten) {
      const FailPlace place{reader.diskOffset(current), formSize, index.headerSize(),
                            decoded != nullptr ? &report.losses : nullptr, report.format};
      file.why = whyFailed(reader, place, plan.run.failed);
    }
    file.marks = marksOfRun(reader, index, decoded, d88set::kSetFiles[plan.file], plan.run);
    if (current >= 0) {
      markRunOnMap(reader, plan.file, plan.run, report.disks.at(static_cast<size_t>(current)).map);
    }
    const bool written =
        file.state == d88set::FileState::kComplete || file.state == d88set::FileState::kShort;
    if (written && sink != nullptr) {
      sink(file, buffer, context);
    }
    const d88set::KindEntry& kind = d88set::kKinds[d88set::kindOfFile(plan.file)];
    if (plan.file == kind.firstFile + kind.fileCount - 1) {
      indexAhead(current + 1);
    }
  }
};

}  // namespace

std::string mediaName(int32_t type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default: {
      char text[16];
      (void)std::snprintf(text, sizeof text, "media 0x%02X", static_cast<unsigned>(type) & 0xFFu);
      return text;
    }
  }
}

std::string idBytesText(const DiskReport& disk, int32_t first) {
  const std::array<uint8_t, 8>& bytes = first == 0 ? disk.idHead : disk.idAt32;
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char pair[4] = "--";
    if (first + static_cast<int32_t>(i) < disk.plan.idLength) {
      (void)std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    }
    text += (i == 0 ? "" : " ") + std::string(pair);
  }
  return text;
}

// Beyond 2^52 every double is whole already.
double roundToWhole(double value) {
  constexpr double kAllWhole = 4503599627370496.0;  // 2^52
  if (!(std::fabs(value) < kAllWhole)) {
    return value;
  }
  // Toward zero, then the rest, which is exact below 2^52.
  const double whole = static_cast<double>(static_cast<int64_t>(value));
  const double rest = value - whole;
  const double rounded = rest >= 0.5 ? whole + 1.0 : rest <= -0.5 ? whole - 1.0 : whole;
  return std::copysign(rounded, value);  // -0.5 to -0 round to -0
}

bool hasReadFacts(d88fmt::ImageKind format) {
  return format == d88fmt::ImageKind::kScp || format == d88fmt::ImageKind::kHfe ||
         format == d88fmt::ImageKind::kHfeV3 || format == d88fmt::ImageKind::kKryoFlux ||
         format == d88fmt::ImageKind::kHxcMfm;
}

namespace {

// Opens `path` through `image`: true when the reader holds its disks.
// Otherwise, or for an archive, the report says why not, or what it is.
bool openImage(d88fmt::AnyImage& image, d88fmt::OpenResult result, d88::D88Reader& reader,
               ImageReport& report) {
  report.format = image.kind();
  report.formatKnown = result != d88fmt::OpenResult::kCannotOpen;
  switch (result) {
    case d88fmt::OpenResult::kOpened:
      break;
    case d88fmt::OpenResult::kCannotOpen:
      report.error = reader.notRegularFile()  ? "not a regular file"
                     : reader.sizeNotAsRead() ? "reading it does not end at its size"
                                              : std::strerror(reader.openError());
      return false;
    case d88fmt::OpenResult::kBroken:
      report.undecodable = true;
      report.error = std::string("broken ") + d88fmt::kindName(report.format) +
                     " image: its structure does not hold (a count out of range, an offset "
                     "past the end of the file, or the file cut short)";
      return false;
    case d88fmt::OpenResult::kReadError:
      report.undecodable = true;
      report.error = std::string("read error: ") + std::strerror(image.readError());
      return false;
    case d88fmt::OpenResult::kNotRead:
      report.undecodable = true;
      report.error =
          std::string(d88fmt::kindName(report.format)) + " image: " + d88fmt::kConvertAdvice;
      return false;
  }
  if (d88fmt::isArchive(report.format)) {
    // Its bytes are compressed images, not disks: none is looked for.
    report.opened = true;
    report.fileSize = reader.fileSize();
    report.indexStopPosition = report.fileSize;
    return false;
  }
  report.opened = true;
  if (image.decoded() != nullptr) {
    report.losses = image.decoded()->losses;
    report.fileSize = image.fileSize();
    report.indexStop = d88::IndexStop::kEndOfFile;
    report.indexStopPosition = report.fileSize;
  } else {
    report.fileSize = reader.fileSize();
    report.indexStop = reader.indexStop();
    report.indexStopPosition = reader.indexStopPosition();
  }
  return true;
}

}  // namespace

ImageReport reportImage(d88::D88Reader& reader, d88set::WorkBuffer& buffer, const std::string& path,
                        d88set::PassState& state, const ReportOptions& options, FileSink sink,
                        void* context) {
  return reportImage(reader, buffer, d88fmt::ImageSource{path, {}}, state, options, sink, context);
}

ImageReport reportImage(d88::D88Reader& reader, d88set::WorkBuffer& buffer,
                        const d88fmt::ImageSource& source, d88set::PassState& state,
                        const ReportOptions& options, FileSink sink, void* context) {
  ImageReport report;
  report.path = source.path;
  // A decoded disk lives in `image` while the reader reads it; an image
  // that did not decode has left the reader closed.
  d88fmt::AnyImage image;
  const d88fmt::OpenResult opened = image.open(reader, source);
  reportOpened(reader, buffer, image, opened, report, state, options, sink, context);
  return report;
}

void reportOpened(d88::D88Reader& reader, d88set::WorkBuffer& buffer, d88fmt::AnyImage& image,
                  d88fmt::OpenResult opened, ImageReport& report, d88set::PassState& state,
                  const ReportOptions& options, FileSink sink, void* context) {
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    report.files.at(static_cast<size_t>(file)).file = file;
  }
  if (!openImage(image, opened, reader, report)) {
    return;
  }
  const d88fmt::DecodedDisk* decoded = image.decoded();
  const int64_t formSize = reader.fileSize();
  report.disks.resize(static_cast<size_t>(reader.diskCount()));
  // With every track walked, each disk is indexed before the pass reads it,
  // and the pass then walks no track. Otherwise each disk's index needs its
  // kind, known only once its identification sector has been read.
  DiskIndex index;
  std::vector<d88::KnownSector> known;
  Collector collector{reader, decoded, formSize, options, index, known, report, sink, context};
  collector.indexAhead(0);
  d88set::planPass(reader, buffer, state, collector);
  // The table dies here, and so do the bytes of a decoded disk; the reader
  // outlives them.
  reader.useKnownSectors(nullptr, 0);
  if (decoded != nullptr) {
    (void)reader.open(nullptr);
  }
  if (reader.readFailed()) {
    // Nothing read from the image can be trusted to be its contents, and
    // d88cut fails on it: reported as an image that could not be read.
    report.opened = false;
    report.readFailed = true;
    report.fileSize = -1;
    report.disks.clear();
    for (FileReport& file : report.files) {
      const int32_t which = file.file;
      file = FileReport{};
      file.file = which;
    }
    report.error = std::string("read error: ") + std::strerror(reader.readError());
  }
}

bool joinedByD88join(const std::vector<JoinPart>& parts, const std::vector<size_t>& order) {
  return std::any_of(order.begin(), order.end(),
                     [&](size_t index) { return parts[index].decoded; });
}

JoinPart joinPartOf(const ImageReport& report) {
  JoinPart part;
  part.opened = report.opened;
  part.fileSize = report.fileSize;
  part.endsWithItsLastDisk =
      report.indexStop == d88::IndexStop::kEndOfFile && report.indexStopPosition == report.fileSize;
  part.diskCount = static_cast<int32_t>(report.disks.size());
  part.lastOffset = report.disks.empty() ? 0 : report.disks.back().offset;
  part.decoded = report.format != d88fmt::ImageKind::kD88;
  // A decoded disk's offset and size are those of its D88 form, which is
  // whole; d88join leaves out a disk whose size field gives no bytes.
  const int64_t end = part.decoded ? INT64_MAX : report.fileSize;
  for (const DiskReport& disk : report.disks) {
    if (disk.size > 0 && disk.size <= INT32_MAX) {
      part.joinedSize = static_cast<int64_t>(disk.offset) + disk.size;
      part.disksWhole = part.disksWhole && part.joinedSize <= end;
    }
    if (disk.plan.signatures != 0) {
      part.setDisks.push_back(
          {disk.plan.index, disk.offset, disk.plan.idLength, disk.plan.signatures});
    }
  }
  return part;
}

namespace {

// Decides the disks of `part` once more from their signatures, as the
// disks of a file that starts at `base`, continuing `state`. False once a
// disk lies beyond what d88cut examines of one file: past the most disks,
// or past a signed 32-bit offset. A disk without a signature only counts,
// and offsets only grow, so the disks of the set and the last disk tell
// where that limit falls.
bool replayDisks(const JoinPart& part, int64_t base, d88set::PassState& state) {
  const int32_t seenBefore = state.disksSeen;
  const auto beyond = [&](int32_t index, int32_t offset) {
    return seenBefore + index >= d88::kMaxDisks || base + offset > INT32_MAX;
  };
  for (const JoinDisk& disk : part.setDisks) {
    if (beyond(disk.index, disk.offset)) {
      return false;
    }
    state.disksSeen = seenBefore + disk.index;
    (void)d88set::decideDisk(disk.index, disk.idLength, disk.signatures, state);
  }
  if (part.diskCount > 0 && beyond(part.diskCount - 1, part.lastOffset)) {
    return false;
  }
  state.disksSeen = seenBefore + part.diskCount;
  return true;
}

// True when `order`, joined with cat, gives d88cut the whole set: the disks
// it examines of the joined file carry all three kinds, and every image
// before the one that completes the set ends exactly where its last disk
// ends, so that the chain of disks goes on into the next image.
bool joinWorks(const std::vector<JoinPart>& parts, const std::vector<size_t>& order) {
  d88set::PassState state;
  int64_t base = 0;
  for (size_t index : order) {
    const JoinPart& part = parts[index];
    const bool examinedWhole = replayDisks(part, base, state);
    if (state.complete()) {
      return true;
    }
    if (!examinedWhole || !part.endsWithItsLastDisk) {
      return false;
    }
    base += part.fileSize;
  }
  return false;
}

// True when d88join, given `order`, writes an image that gives d88cut the
// whole set: it copies every disk of every image, refusing a disk cut
// short, more disks than the reader indexes or a disk past a signed 32-bit
// offset, so each image must be examined whole.
bool d88joinWorks(const std::vector<JoinPart>& parts, const std::vector<size_t>& order) {
  d88set::PassState state;
  int64_t base = 0;
  for (size_t index : order) {
    const JoinPart& part = parts[index];
    if (!part.disksWhole || !replayDisks(part, base, state)) {
      return false;
    }
    base += part.joinedSize;
  }
  return state.complete();
}

bool completeAlone(const JoinPart& part) {
  d88set::PassState state;
  (void)replayDisks(part, 0, state);
  return state.complete();
}

}  // namespace

std::vector<size_t> joinOrder(const std::vector<JoinPart>& parts) {
  std::vector<size_t> useful;
  for (size_t i = 0; i < parts.size(); ++i) {
    const JoinPart& part = parts[i];
    // Each image on its own, whatever pass its report was made in.
    if (!part.opened || completeAlone(part)) {
      return {};
    }
    if (!part.setDisks.empty()) {
      useful.push_back(i);
    }
  }
  // Few images are ever given; beyond a handful only the given order is
  // tried.
  constexpr size_t kMaxPermuted = 6;
  std::vector<size_t> order = useful;
  do {
    if (joinedByD88join(parts, order) ? d88joinWorks(parts, order) : joinWorks(parts, order)) {
      return order;
    }
  } while (useful.size() <= kMaxPermuted && std::next_permutation(order.begin(), order.end()));
  return {};
}

std::vector<size_t> joinOrder(const std::vector<ImageReport>& reports) {
  std::vector<JoinPart> parts;
  parts.reserve(reports.size());
  for (const ImageReport& report : reports) {
    parts.push_back(joinPartOf(report));
  }
  return joinOrder(parts);
}

}  // namespace d88info
