#include "d88put.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/console_output.h"
#include "cmdline/options.h"
#include "cmdline/shown_text.h"
#include "cmdline/sjis_text.h"
#include "command_options.h"
#include "console.h"
#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "formats/path_images.h"
#include "formats/track_losses.h"
#include "opened_image.h"
#include "output_file.h"
#include "set/disk_set.h"
#include "set/put_plan.h"
#include "set/put_text.h"
#include "set/work_buffer.h"

#ifndef D88PUT_VERSION
#define D88PUT_VERSION "unknown"
#endif

namespace d88cut {

namespace {

constexpr char kUsage[] =
    "Usage: d88put IMAGE OUT [FILE...]\n"
    "Writes OUT, a copy of IMAGE in which each FILE's bytes stand in the\n"
    "sectors d88cut cuts it from. A FILE is known by its base name: DRIVER,\n"
    "MUS00, MUS01, MUS02 or MUS03. Without FILE, those of the five that are in\n"
    "the current directory are put. IMAGE may be of any format that d88info\n"
    "reads; OUT is a D88 image and must not exist: it is never overwritten.\n"
    "\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// Bytes copied from IMAGE into OUT in one read.
constexpr size_t kCopyBlockSize = 65536;

struct Put {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  d88::ImageFile fileInput;  // each FILE in turn
  d88set::WorkBuffer buffer;
  std::vector<uint8_t> contents[d88set::kFileCount];
  d88set::FileToPut files[d88set::kFileCount];
  std::string shownFiles[d88set::kFileCount];
  d88set::PutPlan plan;
  bool copyReadFailed = false;  // set when the copy into OUT failed on a read of IMAGE
  int readError = 0;
};

// True when both paths lead to one file; false also where the system
// cannot tell.
bool sameFile(const char* a, const char* b) {
#if defined(_WIN32)
  (void)a;
  (void)b;
  return false;  // no file identity here: OUT that exists is refused anyway
#else
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
#endif
}

// Reads one FILE whole, if it has the size its sectors hold; false, with
// the reason on standard error, when it cannot be put.
bool readFile(Put& put, int32_t file, const std::string& path, Console& console) {
  const std::string shown = d88cmdline::shownPath(path);
  std::vector<uint8_t>& bytes = put.contents[file];
  const std::string why = d88set::readFileToPut(path.c_str(), file, put.fileInput, bytes);
  if (!why.empty()) {
    console.error("d88put: %s: %s\n", shown.c_str(), why.c_str());
    return false;
  }
  put.files[file] = {bytes.data(), static_cast<int64_t>(bytes.size())};
  put.shownFiles[file] = shown;
  return true;
}

// The FILE arguments, or those of the set's files that are in the current
// directory: false, with a line for each, when one cannot be put.
bool readFiles(Put& put, const std::vector<std::string>& paths, Console& console) {
  std::vector<std::string> chosen = paths;
  if (chosen.empty()) {
    for (const d88set::CutEntry& entry : d88set::kSetFiles) {
      if (nameIsTaken(entry.name)) {
        chosen.emplace_back(entry.name);
      }
    }
    if (chosen.empty()) {
      console.error(
          "d88put: no file to put: none of DRIVER, MUS00, MUS01, MUS02 and MUS03 is in the "
          "current directory\n");
      return false;
    }
  }
  bool good = true;
  bool given[d88set::kFileCount] = {};
  for (const std::string& path : chosen) {
    const int32_t file = d88set::fileNamed(path);
    const std::string shown = d88cmdline::shownPath(path);
    if (file < 0) {
      console.error("d88put: %s: not one of the set's files: DRIVER, MUS00, MUS01, MUS02, MUS03\n",
                    shown.c_str());
      good = false;
    } else if (given[file]) {
      console.error("d88put: %s: %s is given twice\n", shown.c_str(), d88set::kSetFiles[file].name);
      good = false;
    } else {
      given[file] = true;
      good = readFile(put, file, path, console) && good;
    }
  }
  return good;
}

// Where the sector that refused a put is on a track the image's file lost
// (a dump cut short or partly broken), what the loss is: the sector is
// not merely absent from the disk.
std::string lostTrackText(const Put& put, int32_t file) {
  const d88fmt::DecodedDisk* decoded = put.image.decoded();
  const d88set::FilePut& refused = put.plan.files[file];
  if (decoded == nullptr || refused.state != d88set::PutState::kMissing) {
    return "";
  }
  const d88fmt::MissingTrack* lost = d88fmt::lostTrack(decoded->losses, refused.at.track);
  if (lost == nullptr) {
    return "";
  }
  return std::string(": the track is missing from the file (") +
         (lost->why == d88fmt::TrackLoss::kCutShort ? "cut short" : "broken") +
         "): " + d88fmt::lossReason(decoded->losses, *lost);
}

// A line for each file that cannot be put, and why.
void refusePlan(const Put& put, Console& console) {
  if (put.plan.readFailed) {
    console.error("d88put: read error: %s\n", readReasonOf(put.reader.readError()));
    return;
  }
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    const d88set::PutState state = put.plan.files[file].state;
    if (state != d88set::PutState::kNotGiven && state != d88set::PutState::kPut) {
      console.error("d88put: %s: %s%s\n", put.shownFiles[file].c_str(),
                    d88set::putRefusal(put.plan, file).c_str(), lostTrackText(put, file).c_str());
    }
  }
}

bool writeCopy(std::FILE* stream, void* context) {
  static uint8_t block[kCopyBlockSize];
  Put& put = *static_cast<Put*>(context);
  d88::ImageFile& file = put.reader.imageFile();
  const int64_t size = file.size();
  put.copyReadFailed = false;
  for (int64_t done = 0; done < size;) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(size - done, kCopyBlockSize));
    const size_t got = file.readAt(done, block, wanted);
    if (got != wanted) {
      put.copyReadFailed = true;
      put.readError = file.endedEarly() ? 0 : file.readError();
      return false;
    }
    d88set::applyPut(put.plan, put.files, done, block, got);
    if (std::fwrite(block, 1, got, stream) != got) {
      return false;
    }
    done += static_cast<int64_t>(got);
  }
  return size >= 0;
}

void printPut(const Put& put, Console& console) {
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    if (put.plan.files[file].state == d88set::PutState::kPut) {
      console.print("%s: %s\n", d88set::kSetFiles[file].name,
                    d88set::putPlace(put.plan, file).c_str());
    }
  }
}

// IMAGE as an archive: the one image inside it, opened in put's reader,
// its name after the archive's in `shown`. OUT is one image's copy, so an
// archive of several images is refused: they are joined first.
bool openArchived(Put& put, d88fmt::PathImages& images, std::string& shown,
                  d88fmt::OpenResult& result, Console& console) {
  const std::string archive = shown;
  // The entries after the image are looked at through a reader of their
  // own, which leaves the image in put's.
  const auto spareReader = std::make_unique<d88::D88Reader>();
  d88fmt::AnyImage spareImage;
  bool found = false;
  d88fmt::SourceEntry entry;
  while (images.next(found ? *spareReader : put.reader, found ? spareImage : put.image, entry)) {
    if (entry.verdict != d88fmt::EntryVerdict::kImage) {
      continue;
    }
    if (found) {
      console.error(
          "d88put: %s holds more than one image: join them into one D88 first, "
          "with d88join\n",
          archive.c_str());
      return false;
    }
    found = true;
    result = entry.opened;
    shown = archive + ": " + d88cmdline::shownEntryName(entry.name, entry.nameIsUtf8);
  }
  if (images.failure() != d88arc::Failure::kNone) {
    const std::string name = images.failedEntry().empty()
                                 ? ""
                                 : ": " + d88cmdline::shownEntryName(images.failedEntry(), false);
    console.error("d88put: %s%s: %s\n", archive.c_str(), name.c_str(),
                  images.failureText().c_str());
    return false;
  }
  if (!found) {
    console.error("d88put: %s: holds no disk image\n", archive.c_str());
    return false;
  }
  return true;
}

// Opens IMAGE and plans the put: false, with the reasons, when it cannot
// be made.
bool planImage(Put& put, const std::string& imagePath, Console& console) {
  std::string shownImage = d88cmdline::shownPath(imagePath);
  d88fmt::PathImages images;
  d88fmt::OpenResult result = images.open(put.reader, put.image, imagePath.c_str());
  if (images.isArchive() && !openArchived(put, images, shownImage, result, console)) {
    return false;
  }
  if (refuseOpened("d88put", shownImage.c_str(), put.reader, put.image, result, console)) {
    return false;
  }
  put.plan = d88set::planPut(put.reader, put.buffer, put.files);
  if (!put.plan.ready()) {
    refusePlan(put, console);
    return false;
  }
  return true;
}

int saveOut(Put& put, const char* outPath, const std::string& shownOut, Console& console) {
  errno = 0;
  const SaveResult saved = saveNewFile(outPath, writeCopy, &put);
  const int error = errno;  // kept through the cleanup, as d88join does
  const std::string why = error != 0 ? std::string(": ") + std::strerror(error) : std::string();
  switch (saved) {
    case SaveResult::kSaved:
      printPut(put, console);
      console.tellFailedPrint("d88put");
      return console.failed() ? 1 : 0;
    case SaveResult::kExists:
      console.error("d88put: %s exists: d88put writes only a new file\n", shownOut.c_str());
      return 1;
    case SaveResult::kNotCreated:
      console.error("d88put: cannot create %s%s\n", shownOut.c_str(), why.c_str());
      return 1;
    case SaveResult::kNotWritten:
      if (put.copyReadFailed) {
        console.error("d88put: read error: %s\n", put.readError != 0
                                                      ? std::strerror(put.readError)
                                                      : "the image ended before its size");
      } else {
        console.error("d88put: cannot write %s%s\n", shownOut.c_str(), why.c_str());
      }
      return 1;
  }
  return 1;
}

// The state of a run: large (the work buffer, the copy's reader), so kept
// out of the stack, and made afresh for each run.
Put thePut;

}  // namespace

int runD88put(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
  writeUtf8Lines(console);
  const d88cmdline::Options arguments = d88cmdline::parseOptions(argc, argv, nullptr);
  const int answered =
      answerOptions(arguments, "d88put", kUsage, "d88put " D88PUT_VERSION "\n", 2, console);
  if (answered >= 0) {
    return answered;
  }
  const std::string& imagePath = arguments.paths[0];
  const char* outPath = arguments.paths[1].c_str();
  const std::string shownOut = d88cmdline::shownPath(arguments.paths[1]);
  // Before anything is read; the save refuses a name taken meanwhile.
  if (sameFile(imagePath.c_str(), outPath)) {
    console.error("d88put: %s is IMAGE: d88put writes only a new file\n", shownOut.c_str());
    return 1;
  }
  if (nameIsTaken(outPath)) {
    console.error("d88put: %s exists: d88put writes only a new file\n", shownOut.c_str());
    return 1;
  }
  Put& put = thePut;
  put.reader.open(nullptr);
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    put.contents[file].clear();
    put.files[file] = {};
    put.shownFiles[file].clear();
  }
  const std::vector<std::string> files(arguments.paths.begin() + 2, arguments.paths.end());
  if (!readFiles(put, files, console) || !planImage(put, imagePath, console)) {
    return 1;
  }
  return saveOut(put, outPath, shownOut, console);
}

}  // namespace d88cut
