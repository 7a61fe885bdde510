#include "d88join.h"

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
#include "console.h"
#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "d88/le_fields.h"
#include "formats/any_image.h"
#include "formats/join_plan.h"
#include "output_file.h"

#ifndef D88JOIN_VERSION
#define D88JOIN_VERSION "unknown"
#endif

namespace d88cut {

namespace {

constexpr char kUsage[] =
    "Usage: d88join OUT IN...\n"
    "Writes OUT, a new D88 image, holding every disk of the images IN in the\n"
    "order given. Each IN may be a D88, SCP, HFE, ImageDisk or raw image.\n"
    "OUT must not exist: it is never overwritten.\n"
    "\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// What a disk's records say of how they were read.
struct Marks {
  int64_t records = 0;
  int64_t badStatus = 0;  // a status byte other than 0
  int64_t deleted = 0;    // the deleted-data flag set
};

struct Input {
  std::string shownPath;
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  int32_t disksCopied = 0;
};

struct Disk {
  Input* input;
  d88fmt::JoinedDisk joined;
  Marks marks;
};

struct Join {
  std::vector<std::unique_ptr<Input>> inputs;
  d88fmt::JoinPlan plan;
  std::vector<Disk> disks;
  // Set when the copy into OUT failed on a read: the input, and errno (0
  // when the input had become shorter).
  const Input* failedInput = nullptr;
  int readError = 0;
};

const char* reasonOf(int error) { return error != 0 ? std::strerror(error) : "read error"; }

// Counts the records of the reader's current disk and their marks. The
// tracks are walked in order of their first record, each only up to the
// next one's (entries that share a start walk nothing but the last), so
// that no record is read twice however the entries point: the cost is
// bounded by the disk's size.
Marks countMarks(d88::D88Reader& reader) {
  std::vector<d88::TrackWalk> walks;
  walks.reserve(d88::kTrackCount);
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    walks.push_back(reader.beginWalk(track));  // an absent track's is done: it reads nothing
  }
  std::sort(walks.begin(), walks.end(), [](const d88::TrackWalk& a, const d88::TrackWalk& b) {
    return a.position < b.position;
  });
  Marks marks;
  for (size_t i = 0; i < walks.size(); ++i) {
    d88::TrackWalk walk = walks[i];
    if (i + 1 < walks.size()) {
      walk.end = std::min(walk.end, walks[i + 1].position - 1);
    }
    d88::SectorRecord record{};
    while (reader.nextRecord(walk, record)) {
      ++marks.records;
      marks.badStatus += record.status != 0 ? 1 : 0;
      marks.deleted += record.deleted != 0 ? 1 : 0;
    }
  }
  return marks;
}

bool refuseOpened(Input& input, d88fmt::OpenResult result, Console& console) {
  const std::string why = d88fmt::whyNotJoined(result, input.reader, input.image);
  if (why.empty()) {
    return false;
  }
  console.error("d88join: %s: %s\n", input.shownPath.c_str(), why.c_str());
  return true;
}

// Adds the disks of one input to the join: false, with the reason on
// standard error, when the input cannot be joined.
bool addDisks(Join& join, Input& input, Console& console) {
  const char* path = input.shownPath.c_str();
  const size_t first = join.plan.disks().size();
  if (!join.plan.addImage(input.reader, static_cast<int32_t>(join.inputs.size() - 1))) {
    const d88fmt::JoinRefusal& refusal = join.plan.refusal();
    if (refusal.aboutImage) {
      console.error("d88join: %s: %s\n", path, refusal.text.c_str());
    } else {
      console.error("d88join: %s\n", refusal.text.c_str());
    }
    return false;
  }
  for (size_t i = first; i < join.plan.disks().size(); ++i) {
    const d88fmt::JoinedDisk& joined = join.plan.disks()[i];
    Marks marks;
    if (input.reader.selectDisk(joined.index)) {
      marks = countMarks(input.reader);
    }
    join.disks.push_back({&input, joined, marks});
    ++input.disksCopied;
  }
  if (input.reader.readFailed()) {
    console.error("d88join: %s: read error: %s\n", path, reasonOf(input.reader.readError()));
    return false;
  }
  if (!join.plan.leftOut().empty()) {
    console.warn("d88join: %s: %s\n", path, join.plan.leftOut().c_str());
  }
  return true;
}

bool openInputs(Join& join, const std::vector<std::string>& paths, Console& console) {
  for (const std::string& path : paths) {
    join.inputs.push_back(std::make_unique<Input>());
    Input& input = *join.inputs.back();
    input.shownPath = d88cmdline::shownPath(path);
    const d88fmt::OpenResult result = input.image.open(input.reader, path.c_str());
    if (refuseOpened(input, result, console) || !addDisks(join, input, console)) {
      return false;
    }
  }
  return true;
}

bool writeToStream(const uint8_t* bytes, size_t length, void* context) {
  return std::fwrite(bytes, 1, length, static_cast<std::FILE*>(context)) == length;
}

// Copies the disk's bytes from its input to `stream`.
bool copyDisk(Join& join, const Disk& disk, std::FILE* stream) {
  bool readFailed = false;
  if (d88fmt::copyJoinedDisk(disk.input->reader, disk.joined, writeToStream, stream, readFailed)) {
    return true;
  }
  if (readFailed) {
    join.failedInput = disk.input;
    join.readError = disk.input->reader.imageFile().readError();
  }
  return false;
}

bool writeDisks(std::FILE* stream, void* context) {
  Join& join = *static_cast<Join*>(context);
  join.failedInput = nullptr;
  for (const Disk& disk : join.disks) {
    if (!copyDisk(join, disk, stream)) {
      return false;
    }
  }
  return true;
}

void printDisks(const Join& join, Console& console) {
  for (size_t i = 0; i < join.disks.size(); ++i) {
    const Disk& disk = join.disks[i];
    const d88fmt::AnyImage& image = disk.input->image;
    std::string line =
        "disk " + std::to_string(i + 1) + ": " + disk.input->shownPath + ", disk " +
        std::to_string(disk.joined.index + 1) + " of " + std::to_string(disk.input->disksCopied) +
        " (" + d88fmt::kindName(image.kind()) + "): " + std::to_string(disk.marks.records) +
        " records, " + std::to_string(disk.marks.badStatus) + " with a non-zero status, " +
        std::to_string(disk.marks.deleted) + " deleted";
    const d88fmt::DecodedDisk* decoded = image.decoded();
    if (decoded != nullptr && decoded->revolutions > 1) {
      line += ", " + std::to_string(decoded->recoveredLater) + " recovered from a later revolution";
    }
    console.print("%s\n", line.c_str());
  }
}

void refuseExisting(const std::string& shownOut, Console& console) {
  console.error("d88join: %s exists: d88join writes only a new file\n", shownOut.c_str());
}

}  // namespace

int runD88join(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
  // The lines name paths, UTF-8: on a Windows console, as wide characters.
  console.writeLinesWith([](std::FILE* stream, const char* text, size_t length) {
    return d88cmdline::writeText(stream, std::string(text, length));
  });
  const d88cmdline::Options arguments = d88cmdline::parseOptions(argc, argv, nullptr);
  if (!arguments.wrong.empty()) {
    console.error("d88join: unknown option %s\n%s", d88cmdline::shownPath(arguments.wrong).c_str(),
                  kUsage);
    return 2;
  }
  if (arguments.help || arguments.version) {
    console.print("%s", arguments.help ? kUsage : "d88join " D88JOIN_VERSION "\n");
    return console.failed() ? 1 : 0;
  }
  if (arguments.paths.size() < 2) {
    console.error("%s", kUsage);
    return 2;
  }
  const char* outPath = arguments.paths[0].c_str();
  const std::string shownOut = d88cmdline::shownPath(arguments.paths[0]);
  // Before any input is read; the save refuses a name taken meanwhile.
  if (nameIsTaken(outPath)) {
    refuseExisting(shownOut, console);
    return 1;
  }
  Join join;
  const std::vector<std::string> inputs(arguments.paths.begin() + 1, arguments.paths.end());
  if (!openInputs(join, inputs, console)) {
    return 1;
  }
  errno = 0;
  const SaveResult saved = saveNewFile(outPath, writeDisks, &join);
  // What the system said of the failure, kept through the cleanup after it
  // (which fails seldom, and changes errno only then).
  const int error = errno;
  const auto why = [error] {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
  };
  switch (saved) {
    case SaveResult::kSaved:
      printDisks(join, console);
      return console.failed() ? 1 : 0;
    case SaveResult::kExists:
      refuseExisting(shownOut, console);
      return 1;
    case SaveResult::kNotCreated:
      console.error("d88join: cannot create %s%s\n", shownOut.c_str(), why().c_str());
      return 1;
    case SaveResult::kNotWritten:
      if (join.failedInput != nullptr) {
        console.error(
            "d88join: %s: read error: %s\n", join.failedInput->shownPath.c_str(),
            join.readError != 0 ? std::strerror(join.readError) : "the file ended before its disk");
      } else {
        console.error("d88join: cannot write %s%s\n", shownOut.c_str(), why().c_str());
      }
      return 1;
  }
  return 1;
}

}  // namespace d88cut
