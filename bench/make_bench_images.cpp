// Writes the images the whole-process benchmark times into a directory:
// the 64 disks of about 79 MB (61 large stranger disks, then the set), 1
// and 16 disks of them, the set alone, and the crafted layouts that make
// track walks as dear as the format lets them (see
// tests/support/crafted_images.h).
//   make_bench_images DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "support/crafted_images.h"
#include "support/image_builder.h"
#include "support/sample_set.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: make_bench_images DIRECTORY\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<d88test::Bytes> disks;
  for (uint32_t seed = 0; seed < 61; ++seed) {
    disks.push_back(d88test::strangerDisk2hd(seed));
  }
  const d88test::Bytes set = d88test::sampleSetImage(d88test::whole2dDiskTracks());
  // 1 and 16 disks, for what memory each further disk costs.
  d88test::writeFile(dir + "1-disk.d88", disks.front());
  std::vector<d88test::Bytes> sixteen(disks.begin(), disks.begin() + 13);
  sixteen.push_back(set);
  d88test::writeFile(dir + "16-disks.d88", d88test::concat(sixteen));
  d88test::writeFile(dir + "set.d88", set);
  disks.push_back(set);
  d88test::writeFile(dir + "64-disks.d88", d88test::concat(disks));
  d88test::writeAliasedEntries(dir + "aliased-entries.d88", 64, 17024, true);
  d88test::writeAliasedEntries(dir + "aliased-entries-100m.d88", 64, int64_t{1600} * 1024, true);
  d88test::writeAliasedEntries(dir + "zero-size-records.d88", 1, int64_t{64} * 1024 * 1024, false);
  d88test::writeBareHeaderChain(dir + "bare-headers.d88", int64_t{64} * 1024 * 1024);
  d88test::writeSectorsBehindAChain(dir + "sectors-behind-a-chain.d88", int64_t{16} * 1024 * 1024);
  d88test::writeOverlappingWalks(dir + "overlapping-walks.d88", int64_t{1024} * 1024);
  d88test::writeSparseWalk(dir + "sparse-4g.d88");
  d88test::writeInterleavedWalks(dir + "interleaved-walks.d88", int64_t{64} * 1024 * 1024,
                                 {1, 2, 3, 4, 5, 6, 7, 8});
  return 0;
}
