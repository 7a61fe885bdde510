// The flux and bit-cell decoders on the fixture disks: for each file, the
// best of several decodes, in MB of the file a second, and the peak
// resident memory of a process that decodes it. Each file is decoded in a
// child process of its own, so that each peak is that file's. The SCPs
// are stored compressed: they are unpacked with gzip into a scratch
// directory first. Last, two dumps of the program disk (the clean SCP and
// the damaged one) are merged as d88join --merge merges them.
//
//   flux_bench [FIXTURE_DIR [ROUNDS]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "formats/merge_disks.h"

namespace {

#ifdef D88CUT_PEER_FIXTURES
constexpr const char* kFixtures = D88CUT_PEER_FIXTURES "/formats";
#else
constexpr const char* kFixtures = "";
#endif

struct Fixture {
  const char* name;
  bool scp;
};

constexpr Fixture kFiles[] = {
    {"program.scp", true},  {"campaign.scp", true},
    {"map.scp", true},      {"program-damaged.scp", true},
    {"program.hfe", false}, {"campaign.hfe", false},
    {"map.hfe", false},     {"program.gw.hfe", false},
};

// Opens `path` in a reader as the commands do (recognition, the decoder,
// the disk written in D88 form and read from memory); returns its sector
// count, -1 when it does not open.
int openAsTheCommandsDo(const std::string& path) {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  if (image.open(reader, path.c_str()) != d88fmt::OpenResult::kOpened ||
      image.decoded() == nullptr) {
    return -1;
  }
  int sectors = 0;
  for (const d88fmt::DecodedTrack& track : image.decoded()->tracks) {
    sectors += static_cast<int>(track.sectors.size());
  }
  return sectors;
}

// Decodes `path` `rounds` times (through AnyImage with `whole`); prints
// the best time. The exit status says whether every decode succeeded.
int decodeInChild(const std::string& path, bool scp, int rounds, bool whole) {
  double best = 0.0;
  int64_t size = 0;
  int sectors = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (whole) {
      sectors = openAsTheCommandsDo(path);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (sectors < 0) {
        return 1;
      }
      d88::ImageFile file;
      size = file.open(path.c_str()) ? file.size() : 0;
      best = i == 0 || ms < best ? ms : best;
      continue;
    }
    d88::ImageFile file;
    if (!file.open(path.c_str())) {
      return 1;
    }
    d88fmt::DecodedDisk disk;
    const d88fmt::DecodeResult result =
        scp ? d88fmt::decodeScp(file, disk) : d88fmt::decodeHfe(file, disk);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result != d88fmt::DecodeResult::kOk) {
      return 1;
    }
    size = file.size();
    sectors = 0;
    for (const d88fmt::DecodedTrack& track : disk.tracks) {
      sectors += static_cast<int>(track.sectors.size());
    }
    best = i == 0 || ms < best ? ms : best;
  }
  (void)std::printf("%-9s %-22s %6.2f MB %5d sectors %8.2f ms %8.1f MB/s",
                    whole ? "AnyImage" : "decoder", path.substr(path.rfind('/') + 1).c_str(),
                    static_cast<double>(size) / 1e6, sectors, best,
                    static_cast<double>(size) / 1e6 / (best / 1000.0));
  (void)std::fflush(stdout);
  return 0;
}

// Merges the images at `paths` `rounds` times, each opened as the
// commands open it; prints the best time of opening and merging them.
int mergeInChild(const std::vector<std::string>& paths, int rounds) {
  double best = 0.0;
  size_t bytes = 0;
  size_t bad = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<d88::D88Reader>> readers;
    std::vector<std::unique_ptr<d88fmt::AnyImage>> images;
    std::vector<d88fmt::MergeSource> sources;
    for (const std::string& path : paths) {
      readers.push_back(std::make_unique<d88::D88Reader>());
      images.push_back(std::make_unique<d88fmt::AnyImage>());
      if (images.back()->open(*readers.back(), path.c_str()) != d88fmt::OpenResult::kOpened) {
        return 1;
      }
      sources.push_back({readers.back().get(), images.back()->decoded()});
    }
    std::vector<uint8_t> out;
    const d88fmt::ImagesMerge merge = d88fmt::mergeImages(sources.data(), sources.size(), out);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (merge.verdict != d88fmt::ImagesVerdict::kMerged || merge.disks.empty()) {
      return 1;
    }
    bytes = out.size();
    bad = merge.disks[0].bad.size();
    best = i == 0 || ms < best ? ms : best;
  }
  (void)std::printf("%-9s %-22s %6.2f MB %5zu still bad %6.2f ms", "merge", "program + damaged",
                    static_cast<double>(bytes) / 1e6, bad, best);
  (void)std::fflush(stdout);
  return 0;
}

// Runs `work` in a child process; prints its peak resident memory.
template <class Work>
bool inChild(const char* name, Work&& work) {
  (void)std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    _exit(work());
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    (void)std::fprintf(stderr, "%s: decoding failed\n", name);
    return false;
  }
  (void)std::printf(" %7.1f MB peak resident\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fixtures = argc > 1 ? argv[1] : kFixtures;
  const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
  if (fixtures.empty() || rounds < 1 || rounds > 1000) {
    (void)std::fprintf(stderr, "usage: flux_bench FIXTURE_DIR [ROUNDS]\n");
    return 2;
  }
  char scratch[] = "/tmp/flux_bench.XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  int failures = 0;
  std::vector<std::string> unpacked;
  for (const Fixture& fixture : kFiles) {
    std::string path = fixtures;
    path += "/";
    path += fixture.name;
    if (fixture.scp) {
      std::string out = scratch;
      out += "/";
      out += fixture.name;
      std::string command = "gzip -dc '";
      command += path;
      command += ".gz' > '";
      command += out;
      command += "'";
      if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c): a fixed command line
        (void)std::fprintf(stderr, "cannot unpack %s.gz\n", path.c_str());
        ++failures;
        continue;
      }
      unpacked.push_back(out);
      path = out;
    }
    for (const bool whole : {false, true}) {
      failures +=
          inChild(fixture.name,
                  [&] { return decodeInChild(path, fixture.scp, static_cast<int>(rounds), whole); })
              ? 0
              : 1;
    }
  }
  const std::vector<std::string> dumps = {std::string(scratch) + "/program.scp",
                                          std::string(scratch) + "/program-damaged.scp"};
  failures +=
      inChild("the merge", [&] { return mergeInChild(dumps, static_cast<int>(rounds)); }) ? 0 : 1;
  for (const std::string& path : unpacked) {
    (void)std::remove(path.c_str());
  }
  rmdir(scratch);
  return failures == 0 ? 0 : 1;
}
