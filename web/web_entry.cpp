// The page's entry into the library: one pass of the set over one or more
// images, reported by d88info's report code and cut as d88cut cuts, with
// the bytes of every file that d88cut would write kept for the page.
//
// The page's worker mounts the chosen files read-only and calls these
// functions in order: d88webBeginPass, d88webExamine for each image, then
// d88webFinishPass; then d88webMap for each disk whose map is opened. The
// JSON texts stay valid until the next call.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/join_plan.h"
#include "formats/recognize.h"
#include "info/cut_lines.h"
#include "info/image_report.h"
#include "info/json_report.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int32_t longestFile() {
  int32_t longest = 0;
  for (const d88set::CutEntry& entry : d88set::kSetFiles) {
    longest = entry.length > longest ? entry.length : longest;
  }
  return longest;
}

// A file's bytes as d88cut writes them, once the pass has cut it.
struct KeptFile {
  bool written = false;
  uint8_t bytes[longestFile()] = {};
};

// The report is made without maps: the page asks for a disk's map
// (d88webMap) when it is opened, for a map is one more walk of every track.
const d88info::ReportOptions kPageReport{true, false};

d88::D88Reader theReader;
d88set::WorkBuffer theWorkBuffer;
d88set::PassState thePass;
std::vector<d88info::ImageReport> theReports;
std::vector<json> theReportFiles;  // each report's "files", kept from its JSON
KeptFile theFiles[d88set::kFileCount];
std::string theText;

void keepFile(const d88info::FileReport& file, const d88set::WorkBuffer& buffer, void*) {
  const d88set::CutEntry& entry = d88set::kSetFiles[file.file];
  KeptFile& kept = theFiles[file.file];
  kept.written = true;
  std::memcpy(kept.bytes, buffer.data() + entry.skip, static_cast<size_t>(entry.length));
}

// Shift_JIS lines travel as numbers, being no UTF-8; the page decodes them.
json byteArray(const char* text) {
  json bytes = json::array();
  for (const char* at = text; *at != '\0'; ++at) {
    bytes.push_back(static_cast<uint8_t>(*at));
  }
  return bytes;
}

// The lines d88cut prints on its way through the image's disks.
json consoleLines(const d88info::ImageReport& report) {
  json console = json::array();
  for (const d88info::CutLine& line : d88info::cutLines(report)) {
    console.push_back(
        {{"stream", line.error ? "err" : "out"}, {"bytes", byteArray(line.text.c_str())}});
  }
  return console;
}

const char* keep(const json& value) {
  // Whatever bytes a name holds, dumping must not fail.
  theText = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return theText.c_str();
}

// Each file as the image that cut it reports it, with that image's number
// (1-based); a file no image cut, as a report of no disk tells it.
json passFiles() {
  json files = json::array();
  for (size_t file = 0; file < static_cast<size_t>(d88set::kFileCount); ++file) {
    json chosen;
    for (size_t image = 0; image < theReports.size(); ++image) {
      const d88info::ImageReport& report = theReports[image];
      if (report.opened && report.files.at(file).state != d88set::FileState::kNoDisk) {
        chosen = theReportFiles[image][file];
        chosen["image"] = image + 1;
        break;
      }
    }
    if (chosen.is_null()) {
      d88info::ImageReport none;
      none.opened = true;
      none.files.at(file).file = static_cast<int32_t>(file);
      chosen = d88info::toJson(none)["files"][file];
      chosen["image"] = nullptr;
    }
    files.push_back(std::move(chosen));
  }
  return files;
}

// The images, but the last, that do not end where their last indexed disk
// ends. Joined with cat, the bytes after such an image's last disk would
// be read as the start of a further disk, so the joined file is not what
// the pass over the separate images saw. (An image of exactly the most
// disks that are indexed ends where its last disk does, though indexing
// stopped at the limit.)
json imagesNotEndingWithADisk() {
  json images = json::array();
  for (size_t image = 0; image + 1 < theReports.size(); ++image) {
    const d88info::ImageReport& report = theReports[image];
    if (!report.opened || report.indexStopPosition != report.fileSize) {
      images.push_back(image + 1);
    }
  }
  return images;
}

// True when a disk of the reader's image has a track that could hold a
// record: its entry past the disk's header, inside the disk and the file.
bool anyTrackHeld(d88::D88Reader& reader) {
  const int64_t fileSize = reader.fileSize();
  for (int32_t disk = 0; disk < reader.diskCount(); ++disk) {
    if (!reader.selectDisk(disk)) {
      continue;
    }
    const int64_t offset = reader.diskOffset(disk);
    for (int32_t track = 0; track < d88::kTrackCount; ++track) {
      const int64_t entry = reader.trackEntry(track);
      if (entry >= d88::kDiskHeaderSize && entry < reader.diskSize() && offset + entry < fileSize) {
        return true;
      }
    }
  }
  return false;
}

// The images of the pass joined into one D88, as d88join writes them.
// The page holds the result whole, so it is bounded as a file it reads.
constexpr int64_t kMostJoined = int64_t{512} * 1024 * 1024;
d88fmt::JoinPlan theJoin;
std::vector<uint8_t> theJoined;
int32_t theJoinedImages = 0;

// The lines of `text`, each without its '\n'.
std::vector<std::string> linesOf(const char* text) {
  std::vector<std::string> lines;
  for (const char* at = text; *at != '\0';) {
    const char* end = std::strchr(at, '\n');
    lines.emplace_back(at, end == nullptr ? std::strlen(at) : static_cast<size_t>(end - at));
    at = end == nullptr ? at + std::strlen(at) : end + 1;
  }
  return lines;
}

bool appendJoined(const uint8_t* bytes, size_t length, void*) {
  theJoined.insert(theJoined.end(), bytes, bytes + length);
  return true;
}

}  // namespace

extern "C" {

// Whether the file at `path`, an entry of an archive, is to be examined as
// an image: 0 for an empty file, and for one that no other format's
// signature names and in which no disk has a track (a readme, a list of
// sums). A file that cannot be opened or read is examined, so that the
// report says what failed.
int32_t d88webIsImage(const char* path) {
  d88::D88Reader& reader = theReader;
  if (!reader.open(path)) {
    return 1;
  }
  int32_t image = 1;
  if (reader.fileSize() == 0) {
    image = 0;
  } else if (d88fmt::recognizeImage(reader.imageFile(), reader.firstBytes(),
                                    static_cast<size_t>(reader.firstBytesLength())) ==
             d88fmt::ImageKind::kD88) {
    image = anyTrackHeld(reader) || reader.readFailed() ? 1 : 0;
  }
  (void)reader.open(nullptr);
  return image;
}

// Whether the file at `path` is a KryoFlux stream, as its first bytes say:
// a track file given with others of its dump is then read with them, as
// the commands read them given together (d88fmt::groupImagePaths).
int32_t d88webIsKryoFluxStream(const char* path) {
  d88::D88Reader& reader = theReader;
  if (!reader.open(path)) {
    return 0;
  }
  const bool stream = d88fmt::recognizeImage(reader.imageFile(), reader.firstBytes(),
                                             static_cast<size_t>(reader.firstBytesLength())) ==
                      d88fmt::ImageKind::kKryoFlux;
  (void)reader.open(nullptr);
  return stream ? 1 : 0;
}

// Starts a new pass: no disk found yet, no file kept.
void d88webBeginPass() {
  thePass = d88set::PassState{};
  theReports.clear();
  theReportFiles.clear();
  for (KeptFile& kept : theFiles) {
    kept.written = false;
  }
  (void)theReader.open(nullptr);
}

// Examines the image at `path` as the next of the pass and returns its
// report: d88info's JSON report of it (`info`) and the lines d88cut prints
// (`console`). Every track is walked, as d88info walks them.
const char* d88webExamine(const char* path) {
  theReports.push_back(d88info::reportImage(theReader, theWorkBuffer, path, thePass, kPageReport,
                                            keepFile, nullptr));
  (void)theReader.open(nullptr);
  const d88info::ImageReport& report = theReports.back();
  json info = d88info::toJson(report);
  // The pass's files are told as the report tells them; making the whole
  // report again at the end of the pass, for them alone, would cost as
  // much as making it here.
  theReportFiles.push_back(info["files"]);
  return keep({{"image", theReports.size()},
               {"diskCount", report.disks.size()},
               {"info", std::move(info)},
               {"console", consoleLines(report)}});
}

// Ends the pass and returns the state of each of the set's files, the
// order in which the images, joined, would give the whole set when no
// single one does, and where the pass differs from d88cut on the images
// joined: images with bytes after their last disk, and disks past the
// number that d88cut examines in one file.
const char* d88webFinishPass() {
  json order = json::array();
  for (size_t image : d88info::joinOrder(theReports)) {
    order.push_back(image + 1);
  }
  const bool pastDiskLimit = thePass.disksSeen > d88::kMaxDisks;
  return keep({{"images", theReports.size()},
               {"disksSeen", thePass.disksSeen},
               {"complete", thePass.complete()},
               {"joinOrder", std::move(order)},
               {"notEndingWithADisk", imagesNotEndingWithADisk()},
               {"pastDiskLimit", pastDiskLimit},
               {"maxDisks", d88::kMaxDisks},
               {"files", passFiles()}});
}

// The pass's image `image` (0-based) and its disk `disk` (0-based), or
// null when the pass has no such disk.
const d88info::ImageReport* reportWithDisk(int32_t image, int32_t disk) {
  if (image < 0 || static_cast<size_t>(image) >= theReports.size()) {
    return nullptr;
  }
  const d88info::ImageReport& report = theReports[static_cast<size_t>(image)];
  return disk >= 0 && static_cast<size_t>(disk) < report.disks.size() ? &report : nullptr;
}

// The bytes that the map of disk `disk` of the pass's image `image` reads:
// {"start", "end"} for a D88, whose disk is read alone, its header and
// its size field's bytes, and the header of a record that may start at
// its end (all within the file); {"whole": true} for an image of another
// format, whose disks come from decoding it all; {} for no such disk.
const char* d88webMapBytes(int32_t image, int32_t disk) {
  const d88info::ImageReport* report = reportWithDisk(image, disk);
  if (report == nullptr) {
    return keep(json::object());
  }
  if (report->format != d88fmt::ImageKind::kD88) {
    return keep({{"whole", true}});
  }
  const d88info::DiskReport& shown = report->disks[static_cast<size_t>(disk)];
  // The reader takes a size field of 2^31 and above as negative: no
  // track of such a disk is walked.
  const int64_t size = shown.size > static_cast<uint32_t>(INT32_MAX) ? 0 : int64_t{shown.size};
  const int64_t start = shown.offset;
  const int64_t end =
      std::min(report->fileSize,
               start + std::max<int64_t>(size, d88::kDiskHeaderSize) + d88::kSectorHeaderSize);
  return keep({{"start", start}, {"end", std::max(start, end)}});
}

// The map of disk `disk` (0-based) of the pass's image `image` (0-based,
// as d88webExamine numbered them from 1), read again from `path`: the same
// file, or with `alone`, the bytes d88webMapBytes named, which hold the
// disk alone. Gives {"map"} as d88info --json --map gives it, with the
// sectors of the files the pass cut from that disk; or {"error"}, in the
// report's words.
const char* d88webMap(int32_t image, int32_t disk, const char* path, int32_t alone) {
  const auto failed = [](const std::string& why) { return keep({{"error", why}}); };
  const d88info::ImageReport* found = reportWithDisk(image, disk);
  if (found == nullptr) {
    return failed("no such disk in the pass");
  }
  const d88info::ImageReport& report = *found;
  const d88info::DiskReport& shown = report.disks[static_cast<size_t>(disk)];
  d88::D88Reader& reader = theReader;
  d88fmt::AnyImage opened;
  const d88fmt::OpenResult result = opened.open(reader, path);
  const auto readError = []() {
    return std::string("read error: ") + (theReader.readError() != 0
                                              ? std::strerror(theReader.readError())
                                              : "the file has changed");
  };
  const int32_t wanted = alone != 0 ? 0 : disk;
  if (result != d88fmt::OpenResult::kOpened || d88fmt::isArchive(opened.kind()) ||
      (alone != 0 ? reader.diskCount() < 1
                  : static_cast<size_t>(reader.diskCount()) != report.disks.size())) {
    (void)reader.open(nullptr);
    return failed(result == d88fmt::OpenResult::kCannotOpen ? "the file cannot be opened again"
                                                            : readError());
  }
  reader.setSectorRange(d88set::kFirstSector, d88set::kLastSector);
  d88info::DiskMap map;
  if (reader.selectDisk(wanted)) {
    map = d88info::mapOfCurrentDisk(reader, opened.decoded());
    // The runs in the order the pass read them: by the set's file order.
    for (const d88info::FileReport& file : report.files) {
      if (file.state != d88set::FileState::kNoDisk && file.disk == shown.plan.position) {
        d88info::markRunOnMap(reader, file.file, file.run, map);
      }
    }
  }
  const bool readFailed = reader.readFailed() || !map.made;
  const std::string why = readFailed ? readError() : std::string();
  (void)reader.open(nullptr);
  if (readFailed) {
    return failed(why);
  }
  return keep({{"map", d88info::mapJson(map)}});
}

// Starts a join of the pass's images: none added yet.
void d88webJoinBegin() {
  theJoin = d88fmt::JoinPlan{};
  theJoined.clear();
  theJoined.shrink_to_fit();
  theJoinedImages = 0;
}

// Adds the disks of the image at `path` to the join, copied at once, and
// returns what became of it: {"joined": true, "leftOut"} or {"joined":
// false, "why", "aboutImage"}, in d88join's words.
const char* d88webJoinAdd(const char* path) {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  const d88fmt::OpenResult opened = image.open(reader, path);
  const auto refused = [](const std::string& why, bool aboutImage) {
    return keep({{"joined", false}, {"why", why}, {"aboutImage", aboutImage}});
  };
  const std::string why = d88fmt::whyNotJoined(opened, reader, image);
  if (!why.empty()) {
    return refused(why, true);
  }
  const size_t first = theJoin.disks().size();
  if (!theJoin.addImage(reader, theJoinedImages)) {
    return refused(theJoin.refusal().text, theJoin.refusal().aboutImage);
  }
  if (theJoin.size() > kMostJoined) {
    return refused("the joined image would pass 512 MiB, which the page does not make", false);
  }
  for (size_t disk = first; disk < theJoin.disks().size(); ++disk) {
    bool readFailed = false;
    if (!d88fmt::copyJoinedDisk(reader, theJoin.disks()[disk], appendJoined, nullptr, readFailed)) {
      return refused(std::string("read error: ") + (reader.readError() != 0
                                                        ? std::strerror(reader.readError())
                                                        : "the file ended before its disk"),
                     true);
    }
  }
  ++theJoinedImages;
  return keep({{"joined", true}, {"leftOut", theJoin.leftOut()}});
}

// Merges the `count` images at `paths` (one a line), which are reads of
// the same disks, into one D88, as d88join --merge writes it; `names` (one
// a line) name them in what is said of a refusal. Returns
// {"joined": true, "disks"} or {"joined": false, "why", "aboutImage"},
// with "image" the 0-based image a refusal is about.
const char* d88webMergeImages(int32_t count, const char* names, const char* paths) {
  d88webJoinBegin();
  const std::vector<std::string> shown = linesOf(names);
  const std::vector<std::string> mounted = linesOf(paths);
  std::vector<std::unique_ptr<d88::D88Reader>> readers;
  std::vector<std::unique_ptr<d88fmt::AnyImage>> images;
  std::vector<d88fmt::MergeSource> sources;
  std::vector<const d88::D88Reader*> opened;
  const auto refused = [](const std::string& why, bool aboutImage, int32_t image) {
    return keep({{"joined", false}, {"why", why}, {"aboutImage", aboutImage}, {"image", image}});
  };
  if (count < 0 || static_cast<size_t>(count) != mounted.size()) {
    return refused("the page named its images wrongly", false, 0);
  }
  for (int32_t image = 0; image < count; ++image) {
    readers.push_back(std::make_unique<d88::D88Reader>());
    images.push_back(std::make_unique<d88fmt::AnyImage>());
    const std::string& path = mounted[static_cast<size_t>(image)];
    const d88fmt::OpenResult result = images.back()->open(*readers.back(), path.c_str());
    const std::string why = d88fmt::whyNotJoined(result, *readers.back(), *images.back());
    if (!why.empty()) {
      return refused(why, true, image);
    }
    if (!theJoin.addImage(*readers.back(), image, /*merge=*/true)) {
      return refused(theJoin.refusal().text, theJoin.refusal().aboutImage, image);
    }
    sources.push_back({readers.back().get(), images.back()->decoded()});
    opened.push_back(readers.back().get());
  }
  if (static_cast<size_t>(count) != shown.size()) {
    return refused("the page named its images wrongly", false, 0);
  }
  const d88fmt::ImagesMerge merge = d88fmt::mergeImages(sources.data(), sources.size(), theJoined);
  if (merge.verdict != d88fmt::ImagesVerdict::kMerged) {
    theJoined.clear();
    return refused(d88fmt::whyNotMerged(merge, shown, opened), false, 0);
  }
  if (static_cast<int64_t>(theJoined.size()) > kMostJoined) {
    theJoined.clear();
    return refused("the merged image would pass 512 MiB, which the page does not make", false, 0);
  }
  return keep({{"joined", true}, {"disks", merge.disks.size()}});
}

// The joined image's bytes, and how many.
const uint8_t* d88webJoinData() { return theJoined.data(); }

int32_t d88webJoinLength() { return static_cast<int32_t>(theJoined.size()); }

// The bytes of file `file` of the set as d88cut writes them, and how many:
// 0 when d88cut writes no such file.
const uint8_t* d88webFileData(int32_t file) {
  return file >= 0 && file < d88set::kFileCount ? theFiles[file].bytes : nullptr;
}

int32_t d88webFileLength(int32_t file) {
  if (file < 0 || file >= d88set::kFileCount || !theFiles[file].written) {
    return 0;
  }
  return d88set::kSetFiles[file].length;
}

}  // extern "C"
