// The flux and bit-cell decoders on the fixture disks: for each file, the
// best of several decodes, in MB of the file a second, and the peak
// resident memory of a process that decodes it. Each file is decoded in a
// child process of its own, so that each peak is that file's. The SCPs
// are stored compressed: they are unpacked with gzip into a scratch
// directory first. Each clean SCP is also made noisy here, as worn media
// give it (each interval scaled by 1 + sigma z, z a fresh normal draw, and
// a drift of speed of +-3 % in one sine over each revolution), at sigma
// 4 % and 5 %, and decoded beside it; "good" counts the sectors whose CRCs
// passed. Last, two dumps of the program disk are merged as d88join
// --merge merges them: the clean SCP and the damaged one, and the SCP made
// noisy at sigma 5 % twice (seeds 1 and 2).
//
//   flux_bench [FIXTURE_DIR [ROUNDS]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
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
  bool noisy;  // also decoded made noisy
};

constexpr Fixture kFiles[] = {
    {"program.scp", true, true},   {"campaign.scp", true, true},
    {"map.scp", true, true},       {"program-damaged.scp", true, false},
    {"program.hfe", false, false}, {"campaign.hfe", false, false},
    {"map.hfe", false, false},     {"program.gw.hfe", false, false},
};

constexpr double kNoiseSigmas[] = {0.04, 0.05};
constexpr double kNoiseDrift = 0.03;
constexpr double kPi = 3.14159265358979323846;

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

double normalDraw(std::mt19937& generator) {
  const double range = 4294967296.0;
  const double u1 = (static_cast<double>(generator()) + 1.0) / (range + 1.0);
  const double u2 = static_cast<double>(generator()) / range;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// One revolution's 16-bit entries at `at` made noisy in place; a
// revolution with an overflow entry is left as it is.
void noisyRevolution(std::vector<uint8_t>& image, size_t at, uint32_t count, double sigma,
                     std::mt19937& generator) {
  std::vector<double> intervals(count);
  double total = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    intervals[i] = image[at + size_t{2} * i] << 8 | image[at + size_t{2} * i + 1];
    if (intervals[i] == 0.0) {
      return;
    }
    total += intervals[i];
  }
  const double phase = 2.0 * kPi * (static_cast<double>(generator()) / 4294967296.0);
  double time = 0.0;
  double scaled = 0.0;
  for (double& interval : intervals) {
    const double drift = 1.0 + kNoiseDrift * std::sin(2.0 * kPi * time / total + phase);
    time += interval;
    interval *= std::max(0.05, drift * (1.0 + sigma * normalDraw(generator)));
    scaled += interval;
  }
  double sum = 0.0;
  long previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum += intervals[i] * total / scaled;
    const long edge = std::lround(sum);
    const long value = std::min(65535L, std::max(1L, edge - previous));
    previous = edge;
    image[at + size_t{2} * i] = static_cast<uint8_t>(value >> 8);
    image[at + size_t{2} * i + 1] = static_cast<uint8_t>(value);
  }
}

// Writes `in` made noisy to `out`; false when it is no SCP of 16-bit entries.
bool writeNoisy(const std::string& in, const std::string& out, double sigma, uint32_t seed) {
  std::ifstream file(in, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  constexpr size_t kTrackTable = 0x10;
  constexpr size_t kTracks = 168;
  if (image.size() < kTrackTable + 4 * kTracks || image[0] != 'S' || image[1] != 'C' ||
      image[2] != 'P' || (image[9] != 0 && image[9] != 16)) {
    return false;
  }
  const size_t revolutions = image[5];
  std::mt19937 generator(seed);
  for (size_t t = 0; t < kTracks; ++t) {
    const size_t track = le32(image, kTrackTable + 4 * t);
    if (track == 0 || track + 4 + 12 * revolutions > image.size()) {
      continue;
    }
    for (size_t r = 0; r < revolutions; ++r) {
      const uint32_t count = le32(image, track + 4 + 12 * r + 4);
      const size_t data = track + le32(image, track + 4 + 12 * r + 8);
      if (data + 2 * static_cast<size_t>(count) <= image.size()) {
        noisyRevolution(image, data, count, sigma, generator);
      }
    }
  }
  std::ofstream noisy(out, std::ios::binary);
  noisy.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(noisy);
}

// Opens `path` in a reader as the commands do (recognition, the decoder,
// the disk written in D88 form and read from memory); returns its sector
// count, -1 when it does not open.
int openAsTheCommandsDo(const std::string& path, int& good) {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  if (image.open(reader, path.c_str()) != d88fmt::OpenResult::kOpened ||
      image.decoded() == nullptr) {
    return -1;
  }
  int sectors = 0;
  good = 0;
  for (const d88fmt::DecodedTrack& track : image.decoded()->tracks) {
    sectors += static_cast<int>(track.sectors.size());
    for (const d88fmt::DecodedSector& sector : track.sectors) {
      good += sector.status == d88fmt::kStatusGood ? 1 : 0;
    }
  }
  return sectors;
}

// Decodes `path` `rounds` times (through AnyImage with `whole`); prints
// the best time. The exit status says whether every decode succeeded.
int decodeInChild(const std::string& path, bool scp, int rounds, bool whole) {
  double best = 0.0;
  int64_t size = 0;
  int sectors = 0;
  int good = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (whole) {
      sectors = openAsTheCommandsDo(path, good);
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
    good = 0;
    for (const d88fmt::DecodedTrack& track : disk.tracks) {
      sectors += static_cast<int>(track.sectors.size());
      for (const d88fmt::DecodedSector& sector : track.sectors) {
        good += sector.status == d88fmt::kStatusGood ? 1 : 0;
      }
    }
    best = i == 0 || ms < best ? ms : best;
  }
  (void)std::printf("%-9s %-26s %6.2f MB %5d sectors %5d good %8.2f ms %8.1f MB/s",
                    whole ? "AnyImage" : "decoder", path.substr(path.rfind('/') + 1).c_str(),
                    static_cast<double>(size) / 1e6, sectors, good, best,
                    static_cast<double>(size) / 1e6 / (best / 1000.0));
  (void)std::fflush(stdout);
  return 0;
}

// Merges the images at `paths` `rounds` times, each opened as the
// commands open it; prints the best time of opening and merging them, and
// the good sectors of the first disk merged.
int mergeInChild(const char* name, const std::vector<std::string>& paths, int rounds) {
  double best = 0.0;
  int32_t good = 0;
  int32_t sectors = 0;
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
    const d88fmt::MergeResult& disk = merge.disks[0];
    sectors = disk.sectors;
    good = disk.sectors - static_cast<int32_t>(disk.bad.size());
    best = i == 0 || ms < best ? ms : best;
  }
  (void)std::printf("%-9s %-22s %4d of %4d good %8.2f ms", "merge", name, good, sectors, best);
  (void)std::fflush(stdout);
  return 0;
}

// Runs `work` in a child process; prints its peak resident memory. False
// when it failed.
template <class Work>
bool inChild(const std::string& name, Work&& work) {
  (void)std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    _exit(work());
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    (void)std::fprintf(stderr, "%s: failed\n", name.c_str());
    return false;
  }
  (void)std::printf(" %7.1f MB peak resident\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return true;
}

// Decodes `path` in a child for each way; prints each one's figures and
// peak. Returns the failures.
int decodeInChildren(const std::string& path, bool scp, int rounds) {
  int failures = 0;
  for (const bool whole : {false, true}) {
    failures += inChild(path, [&] { return decodeInChild(path, scp, rounds, whole); }) ? 0 : 1;
  }
  return failures;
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
    std::vector<std::string> paths = {path};
    if (fixture.noisy) {
      for (const double sigma : kNoiseSigmas) {
        std::string noisy = path.substr(0, path.size() - 4);
        noisy += "-sigma" + std::to_string(std::lround(sigma * 100.0)) + ".scp";
        if (!writeNoisy(path, noisy, sigma, 1)) {
          (void)std::fprintf(stderr, "cannot make %s\n", noisy.c_str());
          ++failures;
          continue;
        }
        unpacked.push_back(noisy);
        paths.push_back(noisy);
      }
    }
    for (const std::string& one : paths) {
      failures += decodeInChildren(one, fixture.scp, static_cast<int>(rounds));
    }
  }
  const std::string program = std::string(scratch) + "/program";
  const std::string second = program + "-sigma5-seed2.scp";
  if (writeNoisy(program + ".scp", second, kNoiseSigmas[1], 2)) {
    unpacked.push_back(second);
  }
  const int count = static_cast<int>(rounds);
  failures += inChild("merge",
                      [&] {
                        return mergeInChild("clean + damaged",
                                            {program + ".scp", program + "-damaged.scp"}, count);
                      })
                  ? 0
                  : 1;
  failures +=
      inChild(
          "merge",
          [&] {
            return mergeInChild("sigma 5 %, two seeds", {program + "-sigma5.scp", second}, count);
          })
          ? 0
          : 1;
  for (const std::string& path : unpacked) {
    (void)std::remove(path.c_str());
  }
  rmdir(scratch);
  return failures == 0 ? 0 : 1;
}
