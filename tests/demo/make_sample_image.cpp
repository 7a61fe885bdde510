// Writes a D88 image of a made-up disk set (program, campaign and map
// collection campaign disks, in that order) to the path given. With
// --whole-disks every disk stores all 80 tracks of a 2D disk (1 MB in all),
// the set the benchmarks time; otherwise only the tracks the files lie on.
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/image_builder.h"
#include "support/sample_set.h"

int main(int argc, char** argv) {
  const bool wholeDisks = argc == 3 && std::strcmp(argv[2], "--whole-disks") == 0;
  if (argc != 2 && !wholeDisks) {
    std::fprintf(stderr, "usage: make_sample_image OUTPUT.d88 [--whole-disks]\n");
    return 2;
  }
  try {
    d88test::writeFile(argv[1], wholeDisks ? d88test::sampleSetImage(d88test::whole2dDiskTracks())
                                           : d88test::sampleSetImage());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
