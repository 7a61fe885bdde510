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

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cut_file.h"
#include "d88cut.h"
#include "image_model.h"
#include "memory_image.h"
#include "messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- the tool's tables --------------------------------------------------------
// The only place that ties this target to the tool's recognition and
// extraction tables: the identification sector, each kind's signature and
// recognition line with its cut entries, in the order they are tried, and
// the sector range the pass reads with. The signatures are stated here
// again, as no header of the tool holds them.

constexpr int32_t kIdTrack = 0;
constexpr int32_t kIdC = 0;
constexpr int32_t kIdH = 0;
constexpr int32_t kIdR = 4;
constexpr int32_t kIdN = 1;
constexpr int32_t kIdSectorSize = 256;
constexpr int32_t kFirstSector = 1;
constexpr int32_t kLastSector = 16;

constexpr uint8_t kProgramSignature[] = {0xCB, 0x47, 0x28, 0x06};
constexpr uint8_t kCampaignSignature[] = {'C', 'a', 'm', 'p', 'a', 'i', 'g', 'n'};
constexpr uint8_t kMapSignature[] = {0xB7, 0xAC, 0xDD, 0xCD, 0xDF, 0xB0, 0xDD};

struct Kind {
  size_t offset;  // of the signature in the identification sector
  const uint8_t* signature;
  size_t signatureLength;
  const char* message;
  const d88cut::CutEntry* cuts;
  size_t cutCount;
};

template <size_t kLength, size_t kCount>
constexpr Kind kind(size_t offset, const uint8_t (&signature)[kLength], const char* message,
                    const d88cut::CutEntry (&cuts)[kCount]) {
  return {offset, signature, kLength, message, cuts, kCount};
}

constexpr Kind kKinds[] = {
    kind(0, kProgramSignature, d88cut::kProgramDiskFound, d88cut::kProgramDiskCuts),
    kind(32, kCampaignSignature, d88cut::kCampaignDiskFound, d88cut::kCampaignDiskCuts),
    kind(0, kMapSignature, d88cut::kMapDiskFound, d88cut::kMapDiskCuts),
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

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

// What a pass over the image must print and leave behind.
struct Pass {
  std::string text;
  Files files;
};

// The lines and files of one recognized disk's cuts.
void addCuts(const Kind& kind, d88fuzz::ImageModel& model, Pass& pass) {
  for (size_t i = 0; i < kind.cutCount; ++i) {
    const d88cut::CutEntry& entry = kind.cuts[i];
    const int32_t runLength = entry.skip + entry.length;
    Bytes run(static_cast<size_t>(runLength), 0);
    const int32_t gathered = model.readSectors(entry.track, entry.c, entry.h, entry.r, entry.n,
                                               kFirstSector, kLastSector, run.data(), runLength);
    if (gathered == 0) {
      continue;  // no line and no file
    }
    pass.text += formatted(d88cut::kCutting, entry.name);
    if (gathered < runLength) {
      pass.text += formatted(d88cut::kCannotReadToEnd, entry.name);
    }
    pass.files[entry.name] = Bytes(run.begin() + entry.skip, run.end());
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
    model.readSector(kIdTrack, kIdC, kIdH, kIdR, kIdN, id, kIdSectorSize);
    for (size_t k = 0; k < kKindCount; ++k) {
      const Kind& kind = kKinds[k];
      if (found[k] || std::memcmp(id + kind.offset, kind.signature, kind.signatureLength) != 0) {
        continue;
      }
      pass.text += formatted(kind.message, disk + 1);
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
  const int status = d88cut::runD88cut(2, argv, stream, stream);
  std::fclose(stream);
  const std::string printed(text, length);
  std::free(text);
  // Nothing in an image can make creating or writing the files fail.
  check(status == 0, "the pass failed");
  d88fuzz::ImageModel model(data, size);
  const Pass expected = expectedPass(model);
  if (printed != expected.text) {
    std::fprintf(stderr, "printed:\n%s\nexpected:\n%s\n", printed.c_str(), expected.text.c_str());
    fail("console lines other than the image's disks and runs call for");
  }
  checkAndEmpty(expected.files);
  return 0;
}
