// Writes a D88 image of a made-up disk set (program, campaign and map
// collection campaign disks, in that order) to the path given.
#include <cstdio>
#include <exception>

#include "support/image_builder.h"
#include "support/sample_set.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_image OUTPUT.d88\n");
    return 2;
  }
  try {
    d88test::writeFile(argv[1], d88test::sampleSetImage());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_image: %s\n", error.what());
    return 1;
  }
  return 0;
}
