// The page's entry into the library: one pass of the set over one or more
// images, as d88cut makes it, reported as JSON and with the bytes of every
// file that d88cut would write kept for the page to offer.
//
// The page's worker mounts the chosen files read-only and calls these
// functions in order: d88webBeginPass, d88webExamine for each image, then
// d88webFinishPass. Everything lives in static storage, as in d88cut; the
// JSON texts stay valid until the next call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "d88/d88_reader.h"
#include "messages.h"
#include "nlohmann/json.hpp"
#include "set/disk_set.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace {

using nlohmann::json;

constexpr int32_t longestFile() {
  int32_t longest = 0;
  for (const d88set::CutEntry& entry : d88set::kSetFiles) {
    longest = entry.length > longest ? entry.length : longest;
  }
  return longest;
}

// A file as the pass left it: its plan, and its bytes when d88cut writes it.
struct KeptFile {
  bool planned = false;
  int32_t image = 0;  // 1-based image of the pass that the disk stood in
  d88set::FilePlan plan{};
  uint8_t bytes[longestFile()] = {};
};

d88::D88Reader theReader;
d88set::WorkBuffer theWorkBuffer;
d88set::PassState thePass;
int32_t theImageCount = 0;
KeptFile theFiles[d88set::kFileCount];
std::string theReport;

constexpr const char* kFoundMessages[d88set::kKindCount] = {
    d88cut::kProgramDiskFound, d88cut::kCampaignDiskFound, d88cut::kMapDiskFound};

bool isWritten(d88set::FileState state) {
  return state == d88set::FileState::kComplete || state == d88set::FileState::kShort;
}

const char* stateKey(d88set::FileState state) {
  switch (state) {
    case d88set::FileState::kComplete:
      return "complete";
    case d88set::FileState::kShort:
      return "short";
    case d88set::FileState::kNotWritten:
      return "notWritten";
    case d88set::FileState::kNoDisk:
      return "noDisk";
  }
  return "noDisk";
}

const char* indexStopKey(d88::IndexStop stop) {
  switch (stop) {
    case d88::IndexStop::kEndOfFile:
      return "endOfFile";
    case d88::IndexStop::kHeaderCutShort:
      return "headerCutShort";
    case d88::IndexStop::kSizeNotPositive:
      return "sizeNotPositive";
    case d88::IndexStop::kDiskLimit:
      return "diskLimit";
    case d88::IndexStop::kPastOffsetLimit:
      return "pastOffsetLimit";
  }
  return "endOfFile";
}

// Bytes of the image, such as a disk's name or a Shift_JIS console line,
// travel as numbers: they need not be UTF-8, and the page decodes them.
json byteArray(const char* text) {
  json bytes = json::array();
  for (const char* at = text; *at != '\0'; ++at) {
    bytes.push_back(static_cast<uint8_t>(*at));
  }
  return bytes;
}

// One line as d88cut prints it, on "out" or "err".
void addLine(json& console, const char* stream, const char* format, const char* name,
             int32_t number) {
  char line[256];
  const int length = name != nullptr ? std::snprintf(line, sizeof line, format, name)
                                     : std::snprintf(line, sizeof line, format, number);
  if (length < 0) {
    return;
  }
  console.push_back({{"stream", stream}, {"bytes", byteArray(line)}});
}

json address(const d88::SectorAddress& at) {
  return {{"track", at.track}, {"c", at.c}, {"h", at.h}, {"r", at.r}, {"n", at.n}};
}

json kindKey(int32_t kind) {
  return kind == d88set::kNoKind ? json(nullptr) : json(d88set::kKinds[kind].key);
}

json signatureKeys(uint32_t signatures) {
  json keys = json::array();
  for (int32_t kind = 0; kind < d88set::kKindCount; ++kind) {
    if ((signatures & (1u << kind)) != 0) {
      keys.push_back(d88set::kKinds[kind].key);
    }
  }
  return keys;
}

json fileReport(int32_t file) {
  const d88set::CutEntry& entry = d88set::kSetFiles[file];
  const KeptFile& kept = theFiles[file];
  json report = {{"name", entry.name},
                 {"kind", d88set::kKinds[d88set::kindOfFile(file)].key},
                 {"length", entry.length}};
  if (!kept.planned) {
    report["state"] = stateKey(d88set::FileState::kNoDisk);
    return report;
  }
  const d88set::RunOutcome& run = kept.plan.run;
  report["state"] = stateKey(run.state);
  report["image"] = kept.image;
  report["disk"] = kept.plan.disk;
  report["bytesRead"] = run.bytesRead;
  report["first"] = address(run.first);
  if (run.state != d88set::FileState::kComplete) {
    report["failed"] = address(run.failed);
    report["failedLength"] = run.failedLength;
  }
  return report;
}

// Reports each disk and keeps each file as the pass decides them, with the
// lines that d88cut prints for them.
class PageVisitor {
 public:
  PageVisitor(json& disks, json& console) : disks_(disks), console_(console) {}

  void disk(const d88set::DiskPlan& plan) {
    json disk = {{"position", plan.position},
                 {"index", plan.index},
                 {"offset", theReader.diskOffset(plan.index)},
                 {"name", byteArray(theReader.diskName())},
                 {"mediaType", theReader.mediaType()},
                 {"size", theReader.diskSize()},
                 {"writeProtected", theReader.writeProtected()},
                 {"idLength", plan.idLength},
                 {"signatures", signatureKeys(plan.signatures)},
                 {"takenAs", kindKey(plan.takenAs)},
                 {"passedOver", kindKey(plan.passedOverKind)}};
    if (plan.passedOverKind != d88set::kNoKind) {
      disk["passedOverFor"] = plan.passedOverFor;
    }
    disks_.push_back(std::move(disk));
    if (plan.takenAs != d88set::kNoKind) {
      addLine(console_, "out", kFoundMessages[plan.takenAs], nullptr, plan.position);
    }
  }

  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer& buffer) {
    const d88set::CutEntry& entry = d88set::kSetFiles[plan.file];
    KeptFile& kept = theFiles[plan.file];
    kept.planned = true;
    kept.image = theImageCount;
    kept.plan = plan;
    if (!isWritten(plan.run.state)) {
      return;
    }
    std::memcpy(kept.bytes, buffer.data() + entry.skip, static_cast<size_t>(entry.length));
    addLine(console_, "out", d88cut::kCutting, entry.name, 0);
    if (plan.run.state == d88set::FileState::kShort) {
      addLine(console_, "err", d88cut::kCannotReadToEnd, entry.name, 0);
    }
  }

 private:
  json& disks_;
  json& console_;
};

const char* keep(const json& report) {
  // Whatever the bytes, dumping must not fail: nothing here may throw.
  theReport = report.dump(-1, ' ', false, json::error_handler_t::replace);
  return theReport.c_str();
}

}  // namespace

extern "C" {

// Starts a new pass: no disk found yet, no file kept.
void d88webBeginPass() {
  thePass = d88set::PassState{};
  theImageCount = 0;
  for (KeptFile& kept : theFiles) {
    kept.planned = false;
  }
  (void)theReader.open(nullptr);
}

// Examines the image at `path` as the next of the pass and returns its
// report: the file, its disks and the lines d88cut prints for them.
const char* d88webExamine(const char* path) {
  ++theImageCount;
  json report = {{"image", theImageCount}};
  json console = json::array();
  if (!theReader.open(path)) {
    report["opened"] = false;
    report["openError"] = theReader.openError();
    addLine(console, "err", d88cut::kCannotOpen, nullptr, 0);
    report["console"] = std::move(console);
    return keep(report);
  }
  json disks = json::array();
  PageVisitor visitor(disks, console);
  d88set::planPass(theReader, theWorkBuffer, thePass, visitor);
  report["opened"] = true;
  report["fileSize"] = theReader.fileSize();
  report["diskCount"] = theReader.diskCount();
  report["indexStop"] = indexStopKey(theReader.indexStop());
  report["indexStopPosition"] = theReader.indexStopPosition();
  report["disks"] = std::move(disks);
  report["console"] = std::move(console);
  (void)theReader.open(nullptr);
  return keep(report);
}

// Ends the pass and returns the state of each of the five files.
const char* d88webFinishPass() {
  json files = json::array();
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    files.push_back(fileReport(file));
  }
  json foundAt = json::object();
  for (int32_t kind = 0; kind < d88set::kKindCount; ++kind) {
    foundAt[d88set::kKinds[kind].key] = thePass.foundAt[kind];
  }
  return keep({{"images", theImageCount},
               {"disksSeen", thePass.disksSeen},
               {"complete", thePass.complete()},
               {"foundAt", std::move(foundAt)},
               {"files", std::move(files)}});
}

// The bytes of file `file` of the set as d88cut writes them, and how many:
// 0 when d88cut writes no such file.
const uint8_t* d88webFileData(int32_t file) {
  return file >= 0 && file < d88set::kFileCount ? theFiles[file].bytes : nullptr;
}

int32_t d88webFileLength(int32_t file) {
  if (file < 0 || file >= d88set::kFileCount || !theFiles[file].planned ||
      !isWritten(theFiles[file].plan.run.state)) {
    return 0;
  }
  return d88set::kSetFiles[file].length;
}

}  // extern "C"
