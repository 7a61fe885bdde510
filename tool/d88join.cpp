/*
 * Joins the disks of several images into one new D88 file, or with --merge writes each disk once
 * from several reads of it. runD88join answers the options and refuses an OUT that exists;
 * openInputs then opens the inputs, and addDisks records their disks in the Join that the later
 * steps share. A plain join streams each disk from its still open input into OUT, while a merge is
 * built whole in memory before OUT is made. The lines about the disks come only after a successful
 * save, so they describe a finished file.
 */
#include "d88join.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/console_output.h"
#include "cmdline/options.h"
#include "cmdline/shown_text.h"
#include "cmdline/sjis_text.h"
#include "command_options.h"
#include "console.h"
#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "d88/le_fields.h"
#include "d88/record_walk.h"
#include "formats/any_image.h"
#include "formats/join_plan.h"
#include "formats/merge_disks.h"
#include "formats/path_images.h"
#include "formats/track_losses.h"
#include "opened_image.h"
#include "output_file.h"
#include "set/disk_set.h"
#include "set/pass_plan.h"

#ifndef D88JOIN_VERSION
#define D88JOIN_VERSION "unknown"
#endif

namespace d88cut {

namespace {

constexpr char kUsage[] =
    "Usage: d88join OUT IN...\n"
    "       d88join --merge OUT IN...\n"
    "Writes OUT, a new D88 image, holding every disk of the images IN in the\n"
    "order given. Each IN may be an image of any format that d88info reads\n"
    "(d88info --formats lists them), or an archive of images.\n"
    "OUT must not exist: it is never overwritten.\n"
    "\n"
    "  --merge     take the images IN as reads of the same disks, and write\n"
    "              each disk once: every sector from its first good read in\n"
    "              any IN, else from the reads combined, else as first read\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

// What a disk's records say of how they were read.
struct Marks {
  // The two counts below overlap: a deleted record with a non-zero status adds one to each, so
  // they need not sum to anything within `records`.
  int64_t records = 0;
  int64_t badStatus = 0;  // a status byte other than 0
  int64_t deleted = 0;    // the deleted-data flag set
};

// One opened image. The reader may read a decoded disk out of `image`, so the two must live
// together, and until OUT is written, since the copy reads from them again.
struct Input {
  std::string shownPath;
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  // Counted by addDisks when a disk enters the plan, before a byte is copied; printDisks shows it
  // as the N of "disk 1 of N".
  int32_t disksCopied = 0;
};

// `input` points into Join::inputs, which owns it.
struct Disk {
  Input* input;
  d88fmt::JoinedDisk joined;
  Marks marks;
};

// The state of one run, filled by openInputs and read by the save and the reports. `disks` follows
// plan.disks() entry for entry. The inputs are held by pointer so that their addresses, kept in
// `disks` and `failedInput`, stay good while the vector grows.
struct Join {
  bool merge = false;  // --merge: the inputs are reads of the same disks
  std::vector<std::unique_ptr<Input>> inputs;
  d88fmt::JoinPlan plan;
  std::vector<Disk> disks;
  // Set when the copy into OUT failed on a read: the input, and errno (0
  // when the input had become shorter).
  const Input* failedInput = nullptr;
  int readError = 0;
};

// Counts the records of the reader's current disk and their marks, each
// record once however the track table points.
Marks countMarks(d88::D88Reader& reader) {
  Marks marks;
  d88::visitEachRecordOnce(reader, [&marks](int32_t, const d88::SectorRecord& record) {
    ++marks.records;
    marks.badStatus += record.status != 0 ? 1 : 0;
    marks.deleted += record.deleted != 0 ? 1 : 0;
  });
  return marks;
}

// Adds the disks of one input to the join: false, with the reason on
// standard error, when the input cannot be joined.
bool addDisks(Join& join, Input& input, Console& console) {
  const char* path = input.shownPath.c_str();
  // Disks from here on are the ones addImage appends for this input; those before belong to
  // earlier inputs.
  const size_t first = join.plan.disks().size();
  // The index passed is that of the last input, so the caller must have pushed `input` onto
  // join.inputs before calling.
  if (!join.plan.addImage(input.reader, static_cast<int32_t>(join.inputs.size() - 1), join.merge)) {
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
    // A disk that cannot be selected keeps zero marks for the moment. Where a read error was
    // behind it, the check after the loop refuses the whole input.
    if (input.reader.selectDisk(joined.index)) {
      marks = countMarks(input.reader);
    }
    join.disks.push_back({&input, joined, marks});
    ++input.disksCopied;
  }
  if (input.reader.readFailed()) {
    console.error("d88join: %s: read error: %s\n", path, readReasonOf(input.reader.readError()));
    return false;
  }
  // A warning, not an error: what was left out does not change the exit status.
  if (!join.plan.leftOut().empty()) {
    console.warn("d88join: %s: %s\n", path, join.plan.leftOut().c_str());
  }
  return true;
}

// Each image of an archive is an input of its own, named "ARCHIVE: ENTRY";
// what is no image is passed over.
bool openEntries(Join& join, d88fmt::PathImages& source, const std::string& shownArchive,
                 Console& console) {
  size_t images = 0;
  for (;;) {
    // A new Input for each entry, because the reader and image of an accepted one are needed again
    // when its disks are copied. One for an entry that is no image is dropped at the end of the
    // pass.
    auto input = std::make_unique<Input>();
    d88fmt::SourceEntry entry;
    if (!source.next(input->reader, input->image, entry)) {
      break;
    }
    input->shownPath =
        shownArchive + ": " + d88cmdline::shownEntryName(entry.name, entry.nameIsUtf8);
    if (entry.verdict != d88fmt::EntryVerdict::kImage) {
      continue;
    }
    ++images;
    // Pushed before addDisks, which takes the last place in join.inputs as this input's index.
    // `input` is empty after the move, hence the reference `added`.
    join.inputs.push_back(std::move(input));
    Input& added = *join.inputs.back();
    // refuseOpened gives true for a refusal, addDisks false; the order matters, as disks are added
    // only from an image that opened.
    if (refuseOpened("d88join", added.shownPath.c_str(), added.reader, added.image, entry.opened,
                     console) ||
        !addDisks(join, added, console)) {
      return false;
    }
  }
  // The loop ends in the same way after the last entry and on a failure; only failure() tells them
  // apart. A failure refuses the whole join, even when images before it were added.
  if (source.failure() == d88arc::Failure::kNone) {
    if (images == 0) {
      console.error("d88join: %s: holds no disk image\n", shownArchive.c_str());
      return false;
    }
    return true;
  }
  // The entry is named only where the failure belongs to one: "ARCHIVE: ENTRY: reason", otherwise
  // "ARCHIVE: reason".
  const std::string entry = source.failedEntry().empty()
                                ? ""
                                : ": " + d88cmdline::shownEntryName(source.failedEntry(), false);
  console.error("d88join: %s%s: %s\n", shownArchive.c_str(), entry.c_str(),
                source.failureText().c_str());
  return false;
}

bool openInputs(Join& join, const std::vector<std::string>& paths, Console& console) {
  // A KryoFlux dump's track files given together are one input.
  for (const d88fmt::ImageSource& source : d88fmt::groupImagePaths(paths)) {
    // Pushed before it is known whether the path is an archive; for an archive this entry is taken
    // out again below.
    join.inputs.push_back(std::make_unique<Input>());
    Input& input = *join.inputs.back();
    input.shownPath = d88cmdline::shownPath(source.path);
    d88fmt::PathImages images;
    const d88fmt::OpenResult result =
        source.tracks.empty() ? images.open(input.reader, input.image, source.path.c_str())
                              : input.image.open(input.reader, source);
    if (images.isArchive()) {
      // A copy, because pop_back destroys the Input that `input` refers to. The entry has to go:
      // an archive's images each become inputs themselves, and one left over would shift their
      // indices and appear in the merge as a read with no disks.
      const std::string shownArchive = input.shownPath;
      join.inputs.pop_back();
      if (!openEntries(join, images, shownArchive, console)) {
        return false;
      }
      continue;
    }
    if (refuseOpened("d88join", input.shownPath.c_str(), input.reader, input.image, result,
                     console) ||
        !addDisks(join, input, console)) {
      return false;
    }
  }
  return true;
}

// The sink that copyDisk hands to copyJoinedDisk; `context` is the stream of OUT. A short write
// counts as a failure.
bool writeToStream(const uint8_t* bytes, size_t length, void* context) {
  return std::fwrite(bytes, 1, length, static_cast<std::FILE*>(context)) == length;
}

// Copies the disk's bytes from its input to `stream`.
bool copyDisk(Join& join, const Disk& disk, std::FILE* stream) {
  bool readFailed = false;
  if (d88fmt::copyJoinedDisk(disk.input->reader, disk.joined, writeToStream, stream, readFailed)) {
    return true;
  }
  // Tells a failing input from a failing OUT. When the write failed, failedInput stays null, and
  // runD88join then blames OUT.
  if (readFailed) {
    const d88::ImageFile& file = disk.input->reader.imageFile();
    join.failedInput = disk.input;
    join.readError = file.endedEarly() ? 0 : file.readError();
  }
  return false;
}

// The writer that runD88join gives saveNewFile for a plain join. It stops at the first disk that
// fails, leaving the reason in `join` for the message.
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

// Numbers the disks across all inputs, from 1. With two disks from a.d88 and one from b.d88, the
// third line starts "disk 3: b.d88, disk 1 of 1".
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
    // With a single revolution there is no later one to recover from, so the counts are left out.
    if (decoded != nullptr && decoded->revolutions > 1) {
      line += ", " + std::to_string(decoded->recoveredLater) + " recovered from a later revolution";
      if (decoded->combined > 0) {
        line += ", " + std::to_string(decoded->combined) + " recovered by combining reads";
      }
    }
    if (decoded != nullptr && decoded->losses.any()) {
      line += ", cut short: " + lossesText(decoded->losses);
    }
    // The line goes in as an argument, not as the format, since a path in it may hold a percent
    // sign.
    console.print("%s\n", line.c_str());
  }
}

// --- Merge -------------------------------------------------------------------

// Where the still-bad sectors of each merged disk land: the name of the
// set's file whose run reads each, as the plan of a pass over the merged
// image takes its disks; empty for none.
struct BadPlaces {
  d88::D88Reader* reader;
  const d88fmt::ImagesMerge* merge;
  std::vector<std::vector<std::string>> of;  // per disk, per bad sector
  int32_t current = 0;

  // The bad sectors of the disk last given to disk(); name() relies on `of[current]` having the
  // same length and order.
  const std::vector<d88fmt::BadSector>& bad() const {
    return merge->disks[static_cast<size_t>(current)].bad;
  }
  static bool at(const d88fmt::BadSector& sector, const d88::SectorAddress& address) {
    return sector.track == address.track && sector.c == address.c && sector.h == address.h &&
           sector.r == address.r && sector.n == address.n;
  }
  // The first place found is kept. disk() names the identification sector before file() names any
  // run, so a sector in both is counted as the former. The loop goes on after a match, because
  // several bad sectors can share one address.
  void name(const d88::SectorAddress& address, const char* what) {
    std::vector<std::string>& places = of[static_cast<size_t>(current)];
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i].empty() && at(bad()[i], address)) {
        places[i] = what;
      }
    }
  }
  // Has to come before file() for the same disk: it sets `current` and makes one empty place for
  // each bad sector.
  void disk(const d88set::DiskPlan& plan, const d88set::WorkBuffer&) {
    current = plan.index;
    of[static_cast<size_t>(current)].assign(bad().size(), std::string());
    name({d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN},
         "the identification sector");
  }
  void file(const d88set::FilePlan& plan, const d88set::WorkBuffer&) {
    // Every sector of the file's run is tried, and name() passes over those that are not bad.
    for (const d88::SectorAddress& address : d88set::runSectors(*reader, plan.file)) {
      name(address, d88set::kSetFiles[plan.file].name);
    }
  }
};

// Runs the set's pass over the merged image in memory, with BadPlaces as its visitor; nothing is
// cut to files.
std::vector<std::vector<std::string>> placesOfBad(const std::vector<uint8_t>& image,
                                                  const d88fmt::ImagesMerge& merge) {
  d88::D88Reader reader;
  BadPlaces places{&reader, &merge, {}, 0};
  // Sized before the pass, because disk() indexes `of` by the disk's number.
  places.of.resize(merge.disks.size());
  if (reader.openBytes(image.data(), static_cast<int64_t>(image.size()))) {
    d88set::WorkBuffer buffer;
    d88set::PassState state;
    d88set::planPass(reader, buffer, state, places);
  }
  // A disk the pass did not visit, or an image that did not open, still has no places here.
  // Resizing adds empty ones, so its bad sectors count as on no file of the set.
  for (size_t disk = 0; disk < places.of.size(); ++disk) {
    places.of[disk].resize(merge.disks[disk].bad.size());
  }
  return places.of;
}

// "2 in MUS00, 1 on no file of the set": the bad sectors counted by the
// place they land in, in the order they stand on the disk.
std::string badPlaceCounts(const std::vector<std::string>& places) {
  std::vector<std::pair<std::string, int32_t>> counts;
  for (const std::string& place : places) {
    const std::string shown = place.empty() ? "on no file of the set" : "in " + place;
    // A linear search over a list instead of a sorted map, which keeps the places in the order
    // they first appear. MUS01, none, MUS01 gives "2 in MUS01, 1 on no file of the set".
    auto found = std::find_if(counts.begin(), counts.end(),
                              [&shown](const auto& count) { return count.first == shown; });
    if (found == counts.end()) {
      counts.emplace_back(shown, 1);
    } else {
      ++found->second;
    }
  }
  std::string text;
  for (const auto& count : counts) {
    text += (text.empty() ? "" : ", ") + std::to_string(count.second) + " " + count.first;
  }
  return text;
}

// The tracks the inputs' files lost, as the plain join's line says them;
// how many of them another input filled; those none did.
std::string lostTracksText(const Join& join, const d88fmt::MergeResult& result) {
  std::string text;
  for (size_t input = 0; input < result.lost.size() && input < join.inputs.size(); ++input) {
    if (result.lost[input].any()) {
      text += ", " + join.inputs[input]->shownPath +
              " cut short: " + d88fmt::lossesText(result.lost[input]);
    }
  }
  // Nothing was lost, so a count of filled tracks would only say 0; the disk's line stays as it
  // is.
  if (text.empty()) {
    return text;
  }
  text += ", " + std::to_string(result.tracksFilled) + " lost tracks filled from another input";
  if (!result.stillMissing.empty()) {
    text += ", still missing: " + d88fmt::trackRunsText(result.stillMissing);
  }
  return text;
}

// `places` must come from placesOfBad for this same merge, as both are indexed by disk. goodFrom
// is indexed by input, in the order the sources were given to mergeImages.
void printMerged(const Join& join, const d88fmt::ImagesMerge& merge,
                 const std::vector<std::vector<std::string>>& places, Console& console) {
  for (size_t disk = 0; disk < merge.disks.size(); ++disk) {
    const d88fmt::MergeResult& result = merge.disks[disk];
    std::string line =
        "disk " + std::to_string(disk + 1) + ": " + std::to_string(result.sectors) + " sectors";
    for (size_t input = 0; input < join.inputs.size(); ++input) {
      line += ", " + std::to_string(result.goodFrom[input]) + " good from " +
              join.inputs[input]->shownPath;
    }
    line += ", " + std::to_string(result.combined) + " recovered by combining reads, " +
            std::to_string(result.bad.size()) + " still bad";
    if (!result.bad.empty()) {
      line += ": " + badPlaceCounts(places[disk]);
    }
    line += lostTracksText(join, result);
    console.print("%s\n", line.c_str());
  }
}

// Why a merge was refused, on standard error.
void refuseMerge(const Join& join, const d88fmt::ImagesMerge& merge, Console& console) {
  // The two lists run in parallel in input order, so that an index into one fits the other.
  std::vector<std::string> names;
  std::vector<const d88::D88Reader*> readers;
  for (const std::unique_ptr<Input>& input : join.inputs) {
    names.push_back(input->shownPath);
    readers.push_back(&input->reader);
  }
  console.error("d88join: %s\n", d88fmt::whyNotMerged(merge, names, readers).c_str());
}

// The writer for a merge: `context` is the finished image, written in one call.
bool writeBytes(std::FILE* stream, void* context) {
  const std::vector<uint8_t>& bytes = *static_cast<const std::vector<uint8_t>*>(context);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

void refuseExisting(const std::string& shownOut, Console& console) {
  console.error("d88join: %s exists: d88join writes only a new file\n", shownOut.c_str());
}

}  // namespace

int runD88join(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Console console(out, err);
  // The lines name paths, UTF-8: on a Windows console, as wide characters.
  writeUtf8Lines(console);
  const d88cmdline::Options arguments = d88cmdline::parseOptions(argc, argv, "--merge");
  // Two paths at least: OUT and one IN.
  const int answered =
      answerOptions(arguments, "d88join", kUsage, "d88join " D88JOIN_VERSION "\n", 2, console);
  if (answered >= 0) {
    return answered;
  }
  // Points into `arguments`, which lives until the function returns.
  const char* outPath = arguments.paths[0].c_str();
  const std::string shownOut = d88cmdline::shownPath(arguments.paths[0]);
  // Before any input is read; the save refuses a name taken meanwhile.
  if (nameIsTaken(outPath)) {
    refuseExisting(shownOut, console);
    return 1;
  }
  Join join;
  join.merge = arguments.extra;
  const std::vector<std::string> inputs(arguments.paths.begin() + 1, arguments.paths.end());
  if (!openInputs(join, inputs, console)) {
    return 1;
  }
  std::vector<uint8_t> merged;
  d88fmt::ImagesMerge merge;
  // The merge is complete before saveNewFile is called, so a refused merge leaves no OUT behind.
  if (join.merge) {
    std::vector<d88fmt::MergeSource> sources;
    for (const std::unique_ptr<Input>& input : join.inputs) {
      // The order of the inputs carries over to the counts in the result, which printMerged
      // matches to paths by index. decoded() may be null.
      sources.push_back({&input->reader, input->image.decoded()});
    }
    merge = d88fmt::mergeImages(sources.data(), sources.size(), merged);
    if (merge.verdict != d88fmt::ImagesVerdict::kMerged) {
      refuseMerge(join, merge, console);
      return 1;
    }
  }
  // Cleared so that a failure for which the system gives no reason does not show one left from
  // reading the inputs.
  errno = 0;
  const SaveResult saved = join.merge ? saveNewFile(outPath, writeBytes, &merged)
                                      : saveNewFile(outPath, writeDisks, &join);
  // What the system said of the failure, kept through the cleanup after it
  // (which fails seldom, and changes errno only then).
  const int error = errno;
  // Gives ": REASON" to append to a message, or nothing when the saved errno is 0.
  const auto why = [error] {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
  };
  switch (saved) {
    case SaveResult::kSaved:
      if (join.merge) {
        printMerged(join, merge, placesOfBad(merged, merge), console);
      } else {
        printDisks(join, console);
      }
      // When the report cannot be printed the status is 1, although OUT has been saved.
      console.tellFailedPrint("d88join");
      return console.failed() ? 1 : 0;
    case SaveResult::kExists:
      refuseExisting(shownOut, console);
      return 1;
    case SaveResult::kNotCreated:
      console.error("d88join: cannot create %s%s\n", shownOut.c_str(), why().c_str());
      return 1;
    case SaveResult::kNotWritten:
      // Set only by copyDisk, so a merge always takes the other branch: its inputs were read
      // before the save began.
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
