// Writes a D88 image of a made-up disk set (program, campaign and map
// collection campaign disks, in that order) to the path given. With
// --whole-disks every disk stores all 80 tracks of a 2D disk (1 MB in all),
// the set the benchmarks time; otherwise only the tracks the files lie on.
// With --separate the path is a directory, and the three disks go into
// program.d88, campaign.d88 and map.d88 there, one image each, as disks
// are often kept.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_set.h"

namespace {

void writeSeparateDisks(const std::string& dir) {
  const char* const names[] = {"program.d88", "campaign.d88", "map.d88"};
  const std::vector<d88test::Bytes> disks = d88test::sampleSetDisks();
  for (size_t i = 0; i < disks.size(); ++i) {
    d88test::writeFile(dir + "/" + names[i], disks[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc == 3 ? argv[2] : "";
  const bool wholeDisks = std::strcmp(mode, "--whole-disks") == 0;
  const bool separate = std::strcmp(mode, "--separate") == 0;
  if (argc != 2 && !wholeDisks && !separate) {
    std::fprintf(stderr,
                 "usage: make_sample_image OUTPUT.d88 [--whole-disks]\n"
                 "       make_sample_image DIRECTORY --separate\n");
    return 2;
  }
  try {
    if (separate) {
      writeSeparateDisks(argv[1]);
    } else {
      d88test::writeFile(argv[1], wholeDisks ? d88test::sampleSetImage(d88test::whole2dDiskTracks())
                                             : d88test::sampleSetImage());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
