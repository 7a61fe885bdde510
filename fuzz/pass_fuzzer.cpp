// Fuzz target for the whole pass of d88cut over one image. The console
// lines are caught and checked against an independent reading of the
// image (image_model.h) and against the files the pass left: each kind is
// recognized at most once, each "cutting" line stands for a file whose
// bytes are its run's, and a warning follows exactly the runs that end
// early. Output files go to a scratch directory made once and emptied
// after each input; it is removed when the process ends, also when SIGINT
// or SIGTERM stops it (a Ctrl-C, or libFuzzer's own stop) or a check fails.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "d88cut.h"
#include "formats/any_image.h"
#include "formats/path_images.h"
#include "image_model.h"
#include "info/cut_lines.h"
#include "info/image_report.h"
#include "memory_image.h"
#include "set/disk_set.h"
#include "set/messages.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- the set's tables ----------------------------------------------------------
// The signatures, the recognition order, the extraction table and the
// sector range come from the set's one table (set/disk_set.h), and the
// recognition lines from the tool's messages; what the pass does with them
// is modelled here over image_model.h.

using d88set::kFirstSector;
using d88set::kIdSectorSize;
using d88set::kKindCount;
using d88set::kLastSector;

// --- the scratch directory ----------------------------------------------------

char gScratch[] = "/tmp/d88cut-fuzz-XXXXXX";
int gScratchFd = -1;  // open while the directory exists

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the directory and what the pass left in it, with calls that are
// safe in a signal handler: the names come from the directory itself.
void removeScratch() {
  if (gScratchFd < 0) {
    return;
  }
  alignas(dirent64) char entries[4096];
  (void)lseek(gScratchFd, 0, SEEK_SET);
  for (ssize_t length; (length = getdents64(gScratchFd, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (!isDotEntry(entry->d_name)) {
        (void)unlinkat(gScratchFd, entry->d_name, 0);
      }
      at += entry->d_reclen;
    }
  }
  (void)close(gScratchFd);
  gScratchFd = -1;
  (void)rmdir(gScratch);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pass_fuzzer: %s\n", what);
  removeScratch();
  std::abort();
}

void check(bool condition, const char* what) {
  if (!condition) {
    fail(what);
  }
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
struct sigaction gPreviousActions[2];

// Removes the scratch directory, then does what was done before: libFuzzer
// prints its statistics and ends the process. Should that return, the
// signal's default action ends it, as there is no directory to go on in.
extern "C" void onStop(int signal, siginfo_t* info, void* context) {
  removeScratch();
  const struct sigaction& previous = gPreviousActions[signal == SIGINT ? 0 : 1];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  (void)sigaction(signal, &fallback, nullptr);
  (void)raise(signal);
}

void removeScratchOnStop() {
  for (size_t i = 0; i < 2; ++i) {
    struct sigaction action {};
    action.sa_sigaction = onStop;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(kStopSignals[i], nullptr, &gPreviousActions[i]) != 0) {
      fail("sigaction");
    }
    // An ignored signal stops nothing.
    if ((gPreviousActions[i].sa_flags & SA_SIGINFO) == 0 &&
        gPreviousActions[i].sa_handler == SIG_IGN) {
      continue;
    }
    if (sigaction(kStopSignals[i], &action, nullptr) != 0) {
      fail("sigaction");
    }
  }
}

// The process works in the directory from the first input on.
struct Scratch {
  Scratch() {
    if (mkdtemp(gScratch) == nullptr) {
      fail("mkdtemp");
    }
    gScratchFd = open(gScratch, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gScratchFd < 0 || chdir(gScratch) != 0) {
      fail("scratch directory");
    }
    removeScratchOnStop();
  }
  ~Scratch() { removeScratch(); }
};

// --- what the pass may cost ------------------------------------------------------

// Bytes the image stream asks of its files while the hook is set: what a
// run reads, whatever the images in it make its walks do.
int64_t gBytesAsked = 0;

int countBytes(void* /*context*/, int64_t /*position*/, size_t count) {
  gBytesAsked += static_cast<int64_t>(count);
  return 0;
}

// d88cut reads at most 16 times the image's size, and 1 MiB beside for
// the blocks that reads are rounded to.
bool withinReadBound(int64_t bytes, size_t size) {
  return bytes <= 16 * static_cast<int64_t>(size) + (int64_t{1} << 20);
}

// --- what the pass must have done -----------------------------------------------

std::string formatted(const char* format, int number) {
  char line[512];
  std::snprintf(line, sizeof line, format, number);
  return line;
}

std::string formatted(const char* format, const char* name) {
  char line[512];
  std::snprintf(line, sizeof line, format, name);
  return line;
}

using Files = std::map<std::string, Bytes>;

// A marked sector as the report must list it: track, C, H, R, N, status,
// deleted, data size, copies, clean copy (0: none).
using Mark = std::vector<int64_t>;
using Marks = std::vector<Mark>;

// What a pass over the image must print and leave behind, and the marks
// the report must give each file it writes and each identification
// sector.
struct Pass {
  std::string text;
  Files files;
  std::map<std::string, Marks> marks;
  std::map<int32_t, Marks> idMarks;  // by disk index; only disks whose sector was read
};

// The records of the track with the sector's ID: the first is the one read.
// Empty when the sector is clean.
Marks markOf(d88fuzz::ImageModel& model, int32_t track, int32_t c, int32_t h, int32_t r,
             int32_t n) {
  int64_t copies = 0;
  int64_t cleanCopy = 0;
  const d88fuzz::ModelRecord* first = nullptr;
  for (const d88fuzz::ModelRecord& record : model.records(track)) {
    if (record.c != c || record.h != h || record.r != r || record.n != n) {
      continue;
    }
    ++copies;
    first = first == nullptr ? &record : first;
    if (record.status == 0 && cleanCopy == 0) {
      cleanCopy = copies;
    }
  }
  if (first == nullptr) {
    return {};
  }
  const bool marked = first->status != 0 || first->deleted != 0 ||
                      first->dataSize != (int64_t{d88::kBaseSectorSize} << n) || copies > 1;
  if (!marked) {
    return {};
  }
  return {{track, c, h, r, n, first->status, first->deleted != 0 ? 1 : 0, first->dataSize, copies,
           cleanCopy}};
}

// The marks of the sectors whose bytes land in the file: every sector read
// in full, and the part a short sector gave once the file has begun.
Marks marksOfRun(d88fuzz::ImageModel& model, const d88set::CutEntry& entry) {
  Marks marks;
  const int64_t step = int64_t{d88::kBaseSectorSize} << entry.n;
  const int64_t runLength = entry.skip + entry.length;
  int32_t track = entry.track;
  int32_t c = entry.c;
  int32_t h = entry.h;
  int32_t r = entry.r;
  Bytes scratch(static_cast<size_t>(step));
  for (int64_t done = 0; done < runLength; done += step) {
    const int32_t piece = static_cast<int32_t>(std::min(step, runLength - done));
    const int32_t got = model.readSector(track, c, h, r, entry.n, scratch.data(), piece);
    if (got == 0 || (got < piece && done == 0)) {
      break;
    }
    for (const Mark& mark : markOf(model, track, c, h, r, entry.n)) {
      marks.push_back(mark);
    }
    if (got < piece) {
      break;
    }
    d88fuzz::ImageModel::stepRun(kFirstSector, kLastSector, track, c, h, r);
  }
  return marks;
}

// The lines and files of one recognized disk's cuts.
void addCuts(const d88set::KindEntry& kind, d88fuzz::ImageModel& model, Pass& pass) {
  for (int32_t i = kind.firstFile; i < kind.firstFile + kind.fileCount; ++i) {
    const d88set::CutEntry& entry = d88set::kSetFiles[i];
    const int32_t runLength = entry.skip + entry.length;
    Bytes run(static_cast<size_t>(runLength), 0);
    const int32_t gathered = model.readSectors(entry.track, entry.c, entry.h, entry.r, entry.n,
                                               kFirstSector, kLastSector, run.data(), runLength);
    if (gathered == 0) {
      continue;  // no line and no file
    }
    pass.text += formatted(d88set::kCutting, entry.name);
    if (gathered < runLength) {
      pass.text += formatted(d88set::kCannotReadToEnd, entry.name);
    }
    pass.files[entry.name] = Bytes(run.begin() + entry.skip, run.end());
    pass.marks[entry.name] = marksOfRun(model, entry);
  }
}

// Each disk in file order: its identification sector, zeros past what the
// sector holds, against the signatures of the kinds not found yet.
Pass expectedPass(d88fuzz::ImageModel& model) {
  Pass pass;
  bool found[kKindCount] = {};
  for (int32_t disk = 0; disk < model.diskCount(); ++disk) {
    model.selectDisk(disk);
    uint8_t id[kIdSectorSize] = {};
    if (model.readSector(d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN,
                         id, kIdSectorSize) > 0) {
      pass.idMarks[disk] =
          markOf(model, d88set::kIdTrack, d88set::kIdC, d88set::kIdH, d88set::kIdR, d88set::kIdN);
    }
    for (int32_t k = 0; k < kKindCount; ++k) {
      const d88set::KindEntry& kind = d88set::kKinds[k];
      if (found[k] ||
          std::memcmp(id + kind.offset, kind.signature, static_cast<size_t>(kind.length)) != 0) {
        continue;
      }
      pass.text += formatted(d88set::kDiskFoundMessages[k], disk + 1);
      addCuts(kind, model, pass);
      found[k] = true;
      break;
    }
  }
  return pass;
}

Bytes readWhole(const char* name) {
  Bytes bytes;
  std::FILE* stream = std::fopen(name, "rb");
  check(stream != nullptr, "cannot read an output file");
  uint8_t block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) {
    bytes.insert(bytes.end(), block, block + n);
  }
  std::fclose(stream);
  return bytes;
}

// Compares what the scratch directory holds with the files expected, and
// empties it.
void checkAndEmpty(const Files& expected) {
  DIR* listing = opendir(".");
  check(listing != nullptr, "cannot list the scratch directory");
  size_t matched = 0;
  while (const dirent* entry = readdir(listing)) {
    if (isDotEntry(entry->d_name)) {
      continue;
    }
    const auto file = expected.find(entry->d_name);
    check(file != expected.end(), "a file without its cutting line");
    check(readWhole(entry->d_name) == file->second, "a file that is not its run's bytes");
    ++matched;
    unlink(entry->d_name);
  }
  closedir(listing);
  check(matched == expected.size(), "a cutting line without its file");
}

// Removes whatever a run left in the scratch directory.
void emptyScratch() {
  DIR* listing = opendir(".");
  check(listing != nullptr, "cannot list the scratch directory");
  while (const dirent* entry = readdir(listing)) {
    if (!isDotEntry(entry->d_name)) {
      unlink(entry->d_name);
    }
  }
  closedir(listing);
}

// d88info's report of the image must tell the same pass: the lines it
// implies and the bytes of every file it says d88cut writes.
void collectReportedFile(const d88info::FileReport& file, const d88set::WorkBuffer& buffer,
                         void* context) {
  const d88set::CutEntry& entry = d88set::kSetFiles[file.file];
  const uint8_t* start = buffer.data() + entry.skip;
  static_cast<Pass*>(context)->files[entry.name] = Bytes(start, start + entry.length);
}

Marks reportedMarks(const std::vector<d88info::SectorMark>& marks) {
  Marks out;
  for (const d88info::SectorMark& mark : marks) {
    out.push_back({mark.at.track, mark.at.c, mark.at.h, mark.at.r, mark.at.n, mark.status,
                   mark.deleted ? 1 : 0, mark.dataSize, mark.copies, mark.cleanCopy});
  }
  return out;
}

Pass reportedPass(const char* path) {
  static d88::D88Reader reader;
  static d88set::WorkBuffer buffer;
  Pass pass;
  d88set::PassState state;
  const d88info::ImageReport report =
      d88info::reportImage(reader, buffer, path, state, {}, collectReportedFile, &pass);
  check(report.opened, "d88info could not open the image");
  for (const d88info::CutLine& line : d88info::cutLines(report)) {
    pass.text += line.text;
  }
  for (const d88info::FileReport& file : report.files) {
    if (file.state == d88set::FileState::kComplete || file.state == d88set::FileState::kShort) {
      pass.marks[d88set::kSetFiles[file.file].name] = reportedMarks(file.marks);
    } else {
      check(file.marks.empty(), "marks on a file that is not written");
    }
  }
  for (const d88info::DiskReport& disk : report.disks) {
    if (disk.plan.idLength > 0) {
      pass.idMarks[disk.plan.index] = reportedMarks(disk.idMarks);
    } else {
      check(disk.idMarks.empty(), "marks on an identification sector that was not read");
    }
  }
  return pass;
}

// How an image opens when a signature of another format stands in it:
// the model reads D88 alone, so such an image's pass is checked against
// d88info's report of it instead.
d88fmt::OpenResult openedAs(const char* path, bool& decoded, bool& archive, bool& unpacked) {
  static d88::D88Reader reader;
  static d88fmt::AnyImage any;
  const d88fmt::OpenResult result = any.open(reader, path);
  archive = d88fmt::isArchive(any.kind());
  unpacked = d88fmt::unpacks(any.kind());
  decoded = any.kind() != d88fmt::ImageKind::kD88 && !archive;
  (void)reader.open(nullptr);
  return result;
}

// A decoded image: d88cut's lines and files are those d88info's report
// tells, and a file of another format that does not decode is one that
// cannot be read.
void checkDecodedPass(const char* path, d88fmt::OpenResult result, int status,
                      const std::string& printed) {
  if (result != d88fmt::OpenResult::kOpened) {
    check(status == 1 && printed == d88set::kCannotRead, "an image that does not decode");
    checkAndEmpty({});
    return;
  }
  check(status == 0, "the pass over a decoded image failed");
  const Pass reported = reportedPass(path);
  if (reported.text != printed) {
    std::fprintf(stderr, "d88info implies:\n%s\nprinted:\n%s\n", reported.text.c_str(),
                 printed.c_str());
    fail("d88info's report of a decoded image tells another pass than d88cut's");
  }
  checkAndEmpty(reported.files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  static d88fuzz::MemoryImage image;
  image.assign(data, size);
  // Both streams in one, as on a terminal: each warning right after the
  // cutting line of its file.
  char* text = nullptr;
  size_t length = 0;
  std::FILE* stream = open_memstream(&text, &length);
  check(stream != nullptr, "open_memstream");
  const char* argv[] = {"d88cut", image.path(), nullptr};
  gBytesAsked = 0;
  d88::setReadHook(countBytes, nullptr);
  const int status = d88cut::runD88cut(2, argv, stream, stream);
  d88::setReadHook(nullptr, nullptr);
  check(withinReadBound(gBytesAsked, size), "d88cut read more than its bound");
  std::fclose(stream);
  const std::string printed(text, length);
  std::free(text);
  bool decoded = false;
  bool archive = false;
  bool unpacked = false;
  const d88fmt::OpenResult opened = openedAs(image.path(), decoded, archive, unpacked);
  // The images inside an archive are the decoders' and the model's of
  // their own formats: here only a run that ends, with a status.
  if (unpacked) {
    check(status == 0 || status == 1, "a status other than 0 or 1");
    emptyScratch();
    return 0;
  }
  if (decoded) {
    checkDecodedPass(image.path(), opened, status, printed);
    return 0;
  }
  // Nothing in an image can make creating or writing the files fail.
  check(status == 0, "the pass failed");
  d88fuzz::ImageModel model(data, size);
  const Pass expected = expectedPass(model);
  if (printed != expected.text) {
    std::fprintf(stderr, "printed:\n%s\nexpected:\n%s\n", printed.c_str(), expected.text.c_str());
    fail("console lines other than the image's disks and runs call for");
  }
  // d88info names an archive it does not unpack and tells no pass of it,
  // which d88cut still reads as a D88.
  if (archive) {
    checkAndEmpty(expected.files);
    return 0;
  }
  const Pass reported = reportedPass(image.path());
  if (reported.text != expected.text || reported.files != expected.files) {
    std::fprintf(stderr, "d88info implies:\n%s\nexpected:\n%s\n", reported.text.c_str(),
                 expected.text.c_str());
    fail("d88info's report tells another pass than the image calls for");
  }
  check(reported.marks == expected.marks, "d88info's marks differ from what the records say");
  check(reported.idMarks == expected.idMarks,
        "d88info's identification-sector marks differ from what the records say");
  checkAndEmpty(expected.files);
  return 0;
}
