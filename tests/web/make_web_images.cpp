// Writes the images that the browser test feeds to the page, into the
// folder given as the only argument: cases of the end-to-end table, a set
// split over two images, the large image of 61 2HD disks then the set,
// files that are no D88 image or only part of one, and an image of disks
// whose names are the table below, with names.txt beside it: the text that
// each name must show as, a line each, in disk order; and two sparse files
// past 4 GiB.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/sample_set.h"
#if !defined(_WIN32)
#include "support/crafted_images.h"
#endif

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

// Disk names: their bytes, and how the page and d88info must both show
// them. A byte that does not start a character of code page 932 shows as
// \xNN and the next byte is read afresh.
struct DiskName {
  const char* bytes;
  const char* shown;
};

const DiskName kNames[] = {
    {"PLAIN NAME", "PLAIN NAME"},
    {"", ""},
    {"\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80", "プログラム"},
    // Characters at the ends of the lead-byte ranges.
    {"\x88\x9F\x9F\x40\x9F\xFC\xE0\x40\xEA\xA4", "亜檗滌漾熙"},
    {"\x93\xFA\x96\x7B\x8C\xEA\x83\x66\x83\x42\x83\x58\x83\x4E", "日本語ディスク"},
    {"\xB7\xAC\xDD\xCD\xDF\xB0\xDD", "ｷｬﾝﾍﾟｰﾝ"},
    // NEC special characters (row 13).
    {"\x87\x40\x87\x54\x87\x82\x87\x8A", "①Ⅰ№㈱"},
    // NEC-selected IBM extensions, then IBM extensions.
    {"\xED\x40\xFA\x40\xFA\x55\xFC\x4B", "纊ⅰ￤黑"},
    // The user-defined rows: private-use code points, no character; the
    // bytes of each such character are shown.
    {"\xF8\xD7", "\\xF8\\xD7"},
    {"A\xF0\x40", "A\\xF0\\x40"},
    // A lone lead byte; a lead byte before a byte that cannot follow it; a
    // pair of a row that holds no characters.
    {"A\x81", "A\\x81"},
    {"\x81\x7F", "\\x81\\x7F"},
    {"\x85\x40", "\\x85@"},
    // Bytes that start no character.
    {"\xA0\x80\xFD\xFE\xFF", "\\xA0\\x80\\xFD\\xFE\\xFF"},
    // Control bytes, and a backslash.
    {"\x01\x09\x1B\x7Fx", "\\x01\\x09\\x1B\\x7Fx"},
    {"a\\b~", "a\\\\b~"},
};

// A disk of one track for each name of the table.
Bytes namesImage() {
  std::vector<Bytes> disks;
  for (const DiskName& name : kNames) {
    disks.push_back(d88test::DiskBuilder().name(name.bytes).sector(0, 0, 0, 1, 1, 256, 0).build());
  }
  return d88test::concat(disks);
}

void writeShownNames(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const DiskName& name : kNames) {
    out << name.shown << '\n';
  }
}

// A text file of 1,440 bytes, the size of a small disk's sector count.
Bytes textFile() {
  const std::string line = "This is a text file, not a disk image.\n";
  Bytes text;
  while (text.size() < 1440) {
    text.push_back(static_cast<uint8_t>(line[text.size() % line.size()]));
  }
  return text;
}

// The whole set cut short after 100,000 bytes: the first disk's size field
// reaches past the end of the file.
Bytes cutShort() {
  Bytes set = d88test::sampleSetImage();
  set.resize(100000);
  return set;
}

// What the report shows beside the disks and files: the program disk with
// a marked identification sector and, in MUS00, a sector of two records
// with its ID, neither of them clean; then a disk whose tracks 0 and 1
// share their records, which d88info warns of.
Bytes notesImage() {
  SampleDisk marked = program();
  marked.status[{0, 4}] = 0xB0;
  marked.status[{52, 9}] = 0xB0;
  marked.copies[{52, 9}] = {0xB0};
  const Bytes shared = d88test::DiskBuilder()
                           .sector(0, 0, 0, 1, 1, 256, 0x11)
                           .sector(1, 0, 1, 1, 1, 256, 0x22)
                           .trackEntry(1, 688)
                           .build();
  return d88test::concat({image({marked}), shared});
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
    {"short-first-sector.d88",
     [] {
       SampleDisk disk = program();
       disk.shortened[{52, 5}] = 100;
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
    // Cut short inside track 52: its files say why their sectors are missing.
    {"program-cut.d88",
     [] {
       Bytes disk = image({program()});
       disk.resize(30000);
       return disk;
     }},
    {"campaign-and-map.d88",
     [] {
       return image({mapDisk(), campaign()});
     }},
    {"not-d88.bin", [] { return Bytes(687, 0x5A); }},
    {"empty.d88", [] { return Bytes(); }},
    {"small.bin", [] { return Bytes(300, 0x5A); }},
    {"text.txt", textFile},
    {"f8.bin", [] { return Bytes(705, 0xF8); }},
    {"cut-short.d88", cutShort},
    {"names.d88", namesImage},
    {"notes.d88", notesImage},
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
  writeShownNames(std::string(argv[1]) + "/names.txt");
#if !defined(_WIN32)
  // Sparse files past 4 GiB: reads at positions that 32 bits cannot hold.
  d88test::writeDiskAtLargestOffset(std::string(argv[1]) + "/disk-at-2gib.d88");
  d88test::writeSparseWalk(std::string(argv[1]) + "/sparse-walk.d88");
#endif
  return 0;
}
