#include "d88put.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/console_output.h"
#include "cmdline/options.h"
#include "cmdline/shown_text.h"
#include "console.h"
#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "opened_image.h"
#include "output_file.h"
#include "set/disk_set.h"
#include "set/put_plan.h"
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
    "the current directory are put. IMAGE may be a D88, SCP, HFE, ImageDisk or\n"
    "raw image; OUT is a D88 image and must not exist: it is never overwritten.\n"
    "\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// Bytes copied from IMAGE into OUT in one read.
constexpr size_t kCopyBlockSize = 65536;

// What each kind of disk is called in the lines, in the set's order.
constexpr const char* kKindNames[d88set::kKindCount] = {"program", "campaign",
                                                        "map collection campaign"};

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

// The file of the set that `path` names by its base name, or -1.
int32_t fileNamed(const std::string& path) {
  size_t base = path.find_last_of('/');
#if defined(_WIN32)
  const size_t backslash = path.find_last_of("\\:");
  if (backslash != std::string::npos && (base == std::string::npos || backslash > base)) {
    base = backslash;
  }
#endif
  const std::string name = base == std::string::npos ? path : path.substr(base + 1);
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    if (name == d88set::kSetFiles[file].name) {
      return file;
    }
  }
  return -1;
}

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
  const char* name = shown.c_str();
  d88::ImageFile& input = put.fileInput;
  if (!input.open(path.c_str())) {
    if (input.notRegularFile()) {
      console.error("d88put: %s: not a regular file\n", name);
    } else {
      console.error("d88put: %s: cannot open: %s\n", name, readReasonOf(errno));
    }
    return false;
  }
  const int64_t size = input.size();
  const int64_t wanted = d88set::putSizeOf(file);
  if (size != wanted) {
    console.error("d88put: %s: %" PRId64 " bytes, not the %" PRId64 " bytes its sectors hold\n",
                  name, size, wanted);
    return false;
  }
  std::vector<uint8_t>& bytes = put.contents[file];
  bytes.resize(static_cast<size_t>(wanted));
  if (!input.readExactAt(0, bytes.data(), bytes.size())) {
    console.error("d88put: %s: read error: %s\n", name, readReasonOf(input.readError()));
    return false;
  }
  input.close();
  put.files[file] = {bytes.data(), wanted};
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
    const int32_t file = fileNamed(path);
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

std::string sectorText(const d88::SectorAddress& at) {
  return "track " + std::to_string(at.track) + " R" + std::to_string(at.r);
}

// A line for each file that cannot be put, and why.
void refusePlan(const Put& put, Console& console) {
  if (put.plan.readFailed) {
    console.error("d88put: read error: %s\n", readReasonOf(put.reader.readError()));
    return;
  }
  for (int32_t file = 0; file < d88set::kFileCount; ++file) {
    const d88set::FilePut& result = put.plan.files[file];
    const char* name = put.shownFiles[file].c_str();
    const std::string at = sectorText(result.at);
    switch (result.state) {
      case d88set::PutState::kNotGiven:
      case d88set::PutState::kPut:
      case d88set::PutState::kWrongSize:  // told as the file was read
        break;
      case d88set::PutState::kNoDisk:
        console.error("d88put: %s: the image holds no %s disk\n", name,
                      kKindNames[d88set::kindOfFile(file)]);
        break;
      case d88set::PutState::kMissing:
        console.error("d88put: %s: disk %" PRId32 " has no sector %s\n", name, result.disk,
                      at.c_str());
        break;
      case d88set::PutState::kCutShort:
        console.error(
            "d88put: %s: sector %s of disk %" PRId32 " holds %" PRId32 " bytes, not %" PRId32 "\n",
            name, at.c_str(), result.disk, result.atLength, d88::kBaseSectorSize << result.at.n);
        break;
      case d88set::PutState::kOverlapping:
        console.error("d88put: %s: sector %s of disk %" PRId32
                      " lies over bytes the image holds for something else\n",
                      name, at.c_str(), result.disk);
        break;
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
      put.readError = file.readError();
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
    const d88set::FilePut& result = put.plan.files[file];
    if (result.state != d88set::PutState::kPut) {
      continue;
    }
    std::string line = std::string(d88set::kSetFiles[file].name) + ": disk " +
                       std::to_string(result.disk) + " (" + kKindNames[d88set::kindOfFile(file)] +
                       "), " + sectorText(result.first) + " to " + sectorText(result.last) + ", " +
                       std::to_string(result.sectors) + " sectors";
    if (result.marksCleared > 0) {
      const d88set::SectorPut& marked = put.plan.sectors[static_cast<size_t>(result.firstMarked)];
      char marks[32];
      std::snprintf(marks, sizeof marks, "status 0x%02X%s", marked.status,
                    marked.deleted != 0 ? ", deleted" : "");
      line += ", the marks of " + std::to_string(result.marksCleared) + " cleared (" +
              sectorText(marked.address) + ": " + marks + (result.marksCleared > 1 ? ", ..." : "") +
              ")";
    }
    console.print("%s\n", line.c_str());
  }
}

// Opens IMAGE and plans the put: false, with the reasons, when it cannot
// be made.
bool planImage(Put& put, const std::string& imagePath, Console& console) {
  const std::string shownImage = d88cmdline::shownPath(imagePath);
  const d88fmt::OpenResult result = put.image.open(put.reader, imagePath.c_str());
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
  console.writeLinesWith([](std::FILE* stream, const char* text, size_t length) {
    return d88cmdline::writeText(stream, std::string(text, length));
  });
  const d88cmdline::Options arguments = d88cmdline::parseOptions(argc, argv, nullptr);
  if (!arguments.wrong.empty()) {
    console.error("d88put: unknown option %s\n%s", d88cmdline::shownPath(arguments.wrong).c_str(),
                  kUsage);
    return 2;
  }
  if (arguments.help || arguments.version) {
    console.print("%s", arguments.help ? kUsage : "d88put " D88PUT_VERSION "\n");
    return console.failed() ? 1 : 0;
  }
  if (arguments.paths.size() < 2) {
    console.error("%s", kUsage);
    return 2;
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
