// Writes the images that the browser test feeds to the page, into the
// folder given as the only argument: cases of the end-to-end table, a set
// split over two images, and the large image of 61 2HD disks then the set.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_set.h"

namespace {

using d88test::Bytes;
using d88test::SampleDisk;

// As the benchmarks' large image: 61 2HD disks, then the set's three disks
// with every track of a 2D disk stored.
constexpr int kLargeStrangers = 61;
constexpr int k2dTracks = 80;

using d88test::campaign;
using d88test::image;
using d88test::mapDisk;
using d88test::program;
using d88test::stranger;

Bytes largeImage() {
  std::vector<Bytes> disks;
  for (uint32_t seed = 0; seed < kLargeStrangers; ++seed) {
    disks.push_back(d88test::strangerDisk2hd(seed));
  }
  std::set<int> tracks;
  for (int track = 0; track < k2dTracks; ++track) {
    tracks.insert(track);
  }
  disks.push_back(d88test::sampleSetImage(tracks));
  return d88test::concat(disks);
}

struct NamedImage {
  const char* name;
  Bytes (*build)();
};

const NamedImage kImages[] = {
    {"any-order.d88",
     [] {
       return image({stranger(), mapDisk(), stranger(8), campaign(), program()});
     }},
    {"second-program.d88",
     [] {
       return image({program(1), program(5), campaign()});
     }},
    {"missing-first-sector.d88",
     [] {
       SampleDisk disk = program();
       disk.missing.insert({52, 5});
       return image({disk});
     }},
    {"broken-midway.d88",
     [] {
       SampleDisk disk = program();
       disk.missing.insert({53, 1});
       return image({mapDisk(), disk});
     }},
    {"program-only.d88",
     [] {
       return image({stranger(), program()});
     }},
    {"campaign-and-map.d88",
     [] {
       return image({mapDisk(), campaign()});
     }},
    {"not-d88.bin", [] { return Bytes(687, 0x5A); }},
    {"empty.d88", [] { return Bytes(); }},
    {"large.d88", largeImage},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "make_web_images");
    return 1;
  }
  for (const NamedImage& entry : kImages) {
    d88test::writeFile(std::string(argv[1]) + "/" + entry.name, entry.build());
  }
  return 0;
}
