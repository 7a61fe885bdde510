// The merge of several reads of one disk, on images in memory, as the page
// will call it: noisy dumps built with the MFM encoder's noise, every
// sector called good compared with the bytes written; where a sector one
// read lacks stands; what a refusal names; how a D88 disk is read for it.
#include "formats/merge_disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;

// The IDs (R) of track 0 of the only disk of `image`, in the order stored.
std::string sectorOrder(const Bytes& image) {
  d88::D88Reader reader;
  d88fmt::DecodedDisk disk;
  EXPECT_TRUE(reader.openBytes(image.data(), static_cast<int64_t>(image.size())));
  EXPECT_TRUE(d88fmt::readD88Disk(reader, 0, disk));
  std::string order;
  for (const d88fmt::DecodedSector& sector : disk.tracks.at(0).sectors) {
    order += std::to_string(sector.r) + " ";
  }
  return order;
}

d88fmt::ImagesMerge mergeOf(const std::vector<Bytes>& images, Bytes& out) {
  std::vector<d88::D88Reader> readers(images.size());
  std::vector<d88fmt::MergeSource> sources;
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_TRUE(readers[i].openBytes(images[i].data(), static_cast<int64_t>(images[i].size())));
    sources.push_back({&readers[i], nullptr});
  }
  return d88fmt::mergeImages(sources.data(), sources.size(), out);
}

constexpr double kPi = 3.14159265358979323846;
// Three tracks: the track table entry of a fourth would stand where a D88
// header's size field does, and an SCP that short could pass for a D88.
constexpr int kNoisyTracks = 3;
constexpr int kSectorsPerTrack = 16;

// The sectors of the tracks every dump below reads.
std::vector<std::vector<d88test::MfmSector>> noisyDiskSectors() {
  std::vector<std::vector<d88test::MfmSector>> tracks;
  tracks.reserve(kNoisyTracks);
  for (int t = 0; t < kNoisyTracks; ++t) {
    tracks.push_back(d88test::sectorsOf(static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2),
                                        kSectorsPerTrack, 500 + static_cast<uint32_t>(t)));
  }
  return tracks;
}

// A dump of those tracks: 2 revolutions, each interval scaled by
// 1 + sigma z and a drift of +-3 %, drawn from `seed`.
Bytes noisyDump(double sigma, uint32_t seed) {
  std::vector<d88test::ScpTrack> scp;
  const std::vector<std::vector<d88test::MfmSector>> sectors = noisyDiskSectors();
  for (int t = 0; t < kNoisyTracks; ++t) {
    d88test::MfmTrack layout;
    layout.sectors = sectors[static_cast<size_t>(t)];
    layout.totalBytes = 6250;
    const d88test::Cells cells = d88test::encodeTrack(layout);
    d88test::ScpTrack track;
    track.number = static_cast<uint8_t>(t);
    for (int k = 0; k < 2; ++k) {
      d88test::FluxOptions flux;
      flux.seed = seed * 7919 + static_cast<uint32_t>(t * 31 + k);
      flux.sigma = sigma;
      flux.driftFraction = 0.03;
      flux.driftCells = static_cast<double>(cells.size());
      flux.driftPhase = 2.0 * kPi * (0.37 * (t * 2 + k) + 0.11 * seed);
      track.revolutions.push_back({d88test::fluxOf(cells, flux), 0});
    }
    scp.push_back(track);
  }
  return d88test::buildScp(scp);
}

struct Count {
  int good = 0;
  int wrong = 0;  // called good with other bytes than were written
};

// The written sectors that `image` (one disk in D88 form) holds good.
Count countGood(const Bytes& image) {
  d88::D88Reader reader;
  d88fmt::DecodedDisk disk;
  EXPECT_TRUE(reader.openBytes(image.data(), static_cast<int64_t>(image.size())));
  EXPECT_TRUE(d88fmt::readD88Disk(reader, 0, disk));
  Count count;
  const std::vector<std::vector<d88test::MfmSector>> sectors = noisyDiskSectors();

  for (size_t t = 0; t < sectors.size() && t < disk.tracks.size(); ++t) {
    for (const d88test::MfmSector& sector : sectors[t]) {
      for (const d88fmt::DecodedSector& record : disk.tracks[t].sectors) {
        if (record.r == sector.r && record.status == d88fmt::kStatusGood) {
          ++(record.data == sector.data ? count.good : count.wrong);
          break;
        }
      }
    }
  }
  return count;
}

// Opens each dump as the commands do and merges them; each alone is
// counted into `alone`.
Count mergeDumps(const std::vector<Bytes>& dumps, std::vector<Count>& alone) {
  const d88test::TempDir dir;
  std::vector<std::unique_ptr<d88::D88Reader>> readers;
  std::vector<std::unique_ptr<d88fmt::AnyImage>> images;
  std::vector<d88fmt::MergeSource> sources;
  for (size_t i = 0; i < dumps.size(); ++i) {
    const std::string path = dir.file("dump" + std::to_string(i) + ".scp");
    d88test::writeFile(path, dumps[i]);
    readers.push_back(std::make_unique<d88::D88Reader>());
    images.push_back(std::make_unique<d88fmt::AnyImage>());
    EXPECT_EQ(images.back()->open(*readers.back(), path.c_str()), d88fmt::OpenResult::kOpened);
    sources.push_back({readers.back().get(), images.back()->decoded()});
    Bytes one;
    EXPECT_EQ(d88fmt::mergeImages(&sources.back(), 1, one).verdict, d88fmt::ImagesVerdict::kMerged);
    alone.push_back(countGood(one));
  }
  Bytes out;
  EXPECT_EQ(d88fmt::mergeImages(sources.data(), sources.size(), out).verdict,
            d88fmt::ImagesVerdict::kMerged);
  return countGood(out);
}

struct NoisyMergeCase {
  const char* name;
  double sigma;
  std::vector<uint32_t> seeds;  // one dump each
  int atLeastGood;              // of 48
};

void PrintTo(const NoisyMergeCase& c, std::ostream* out) { *out << c.name; }

class NoisyMerge : public ::testing::TestWithParam<NoisyMergeCase> {};

// Dumps of one disk with noise drawn apart: the merge holds at least as
// many good sectors as the best dump, and every sector it calls good holds
// the bytes written.
TEST_P(NoisyMerge, HoldsMoreGoodAndNoneWrong) {
  const NoisyMergeCase& c = GetParam();
  std::vector<Bytes> dumps;
  for (const uint32_t seed : c.seeds) {
    dumps.push_back(noisyDump(c.sigma, seed));
  }
  std::vector<Count> alone;
  const Count merged = mergeDumps(dumps, alone);
  int best = 0;
  for (const Count& one : alone) {
    EXPECT_EQ(one.wrong, 0);
    best = std::max(best, one.good);
  }
  EXPECT_EQ(merged.wrong, 0);
  EXPECT_GE(merged.good, best);
  EXPECT_GE(merged.good, c.atLeastGood);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoisyMerge,
                         // Each dump alone gives 48 / 48 at sigma 4 %, 44 / 44 (/ 47) at 5 %,
                         // 23 / 26 at 6 % and 2 / 2 at 7 %: the merge gives 48, 48, 48, 45
                         // and 17, the last two mostly by combining reads across the dumps.
                         ::testing::Values(NoisyMergeCase{"sigma4_two", 0.04, {1, 2}, 48},
                                           NoisyMergeCase{"sigma5_two", 0.05, {1, 2}, 46},
                                           NoisyMergeCase{"sigma5_three", 0.05, {1, 2, 3}, 46},
                                           NoisyMergeCase{"sigma6_two", 0.06, {1, 2}, 40},
                                           NoisyMergeCase{"sigma7_two", 0.07, {1, 2}, 12}),
                         [](const ::testing::TestParamInfo<NoisyMergeCase>& param) {
                           return std::string(param.param.name);
                         });

// A sector that only a later read holds stands after the sector that read
// holds before it, at the front when it holds none before it.
TEST(MergeImages, ASectorOneReadLacksTakesItsPlace) {
  const Bytes first =
      d88test::DiskBuilder().sector(0, 0, 0, 3, 1, 256, 3).sector(0, 0, 0, 5, 1, 256, 5).build();
  const Bytes second = d88test::DiskBuilder()
                           .sector(0, 0, 0, 1, 1, 256, 1)
                           .sector(0, 0, 0, 3, 1, 256, 3)
                           .sector(0, 0, 0, 4, 1, 256, 4)
                           .sector(0, 0, 0, 5, 1, 256, 5)
                           .sector(0, 0, 0, 6, 1, 256, 6)
                           .build();
  Bytes out;
  const d88fmt::ImagesMerge merge = mergeOf({first, second}, out);
  ASSERT_EQ(merge.verdict, d88fmt::ImagesVerdict::kMerged);
  EXPECT_EQ(sectorOrder(out), "1 3 4 5 6 ");
  EXPECT_EQ(merge.disks.at(0).goodFrom, (std::vector<int32_t>{2, 3}));
}

// A refusal names the sector, the disk and both inputs, and leaves the
// output as it was.
TEST(MergeImages, DifferingGoodReadsAreNamed) {
  const Bytes same = d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 1).build();
  const Bytes a = d88test::DiskBuilder().sector(2, 1, 0, 7, 1, 256, 1).build();
  const Bytes b = d88test::DiskBuilder().sector(2, 1, 0, 7, 1, 256, 2).build();
  Bytes out = {0xAA};
  const d88fmt::ImagesMerge merge =
      mergeOf({d88test::concat({same, same, a}), d88test::concat({same, same, a}),
               d88test::concat({same, same, b})},
              out);
  ASSERT_EQ(merge.verdict, d88fmt::ImagesVerdict::kReadsDiffer);
  EXPECT_EQ(merge.disk, 2);
  const d88fmt::MergeResult& result = merge.disks.back();
  EXPECT_EQ(result.firstInput, 0);
  EXPECT_EQ(result.otherInput, 2);
  EXPECT_EQ(result.differing.track, 2);
  EXPECT_EQ(result.differing.c, 1);
  EXPECT_EQ(result.differing.r, 7);
  EXPECT_EQ(out, Bytes{0xAA});
}

// Each record of a D88 disk is read once however its track entries point,
// and only the bytes the disk holds of it.
TEST(ReadD88Disk, EachRecordOnceAndInsideTheDisk) {
  d88test::SectorRecord last;
  last.r = 2;
  last.data = Bytes(256, 0x22);
  last.dataSize = 1000;  // past the disk's end
  const Bytes image = d88test::DiskBuilder()
                          .sector(0, 0, 0, 1, 1, 256, 0x11)
                          .sector(0, last)
                          .trackEntry(1, 688)
                          .trackEntry(5, 688)
                          .build();
  d88::D88Reader reader;
  ASSERT_TRUE(reader.openBytes(image.data(), static_cast<int64_t>(image.size())));
  d88fmt::DecodedDisk disk;
  ASSERT_TRUE(d88fmt::readD88Disk(reader, 0, disk));
  size_t records = 0;
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    records += track.sectors.size();
  }
  EXPECT_EQ(records, 2u);
  ASSERT_EQ(disk.tracks.size(), 6u);  // the last of the entries sharing a start
  ASSERT_EQ(disk.tracks[5].sectors.size(), 2u);
  EXPECT_EQ(disk.tracks[5].sectors[1].data, Bytes(256, 0x22));
}

}  // namespace

namespace {

// A disk of one good sector on each of `tracks`, having lost `lost`.
d88fmt::DecodedDisk diskOfTracks(const std::vector<int32_t>& tracks,
                                 const std::vector<int32_t>& lost) {
  d88fmt::DecodedDisk disk;
  disk.kind = d88fmt::ImageKind::kScp;
  for (const int32_t track : tracks) {
    if (disk.tracks.size() <= static_cast<size_t>(track)) {
      disk.tracks.resize(static_cast<size_t>(track) + 1);
    }
    d88fmt::DecodedSector sector;
    sector.c = static_cast<uint8_t>(track / 2);
    sector.h = static_cast<uint8_t>(track % 2);
    sector.r = 1;
    sector.n = 1;
    sector.data.assign(256, static_cast<uint8_t>(track));
    disk.tracks[static_cast<size_t>(track)].sectors.push_back(sector);
  }
  for (const int32_t track : lost) {
    d88fmt::addMissingTrack(disk, track, d88fmt::TrackLoss::kCutShort, 1000 + track);
  }
  return disk;
}

// The tracks one input lost and another holds are filled, each counted
// once however many inputs lost it; those none holds stay missing, with
// the reason of the first input that lost them.
TEST(MergeLosses, LostTracksFilledOnceAndTheRestStillMissing) {
  const d88fmt::DecodedDisk a = diskOfTracks({0}, {1, 2, 4});
  const d88fmt::DecodedDisk b = diskOfTracks({0, 3}, {1, 2});
  const d88fmt::DecodedDisk c = diskOfTracks({0, 1, 5}, {2, 4});
  const d88fmt::DecodedDisk* inputs[] = {&a, &b, &c};
  d88fmt::DecodedDisk out;
  const d88fmt::MergeResult result = d88fmt::mergeDisks(inputs, 3, out);
  ASSERT_EQ(result.verdict, d88fmt::MergeVerdict::kMerged);
  EXPECT_EQ(result.sectors, 4);
  // Filled: track 1, lost by a and b, from c; 2 and 4 held by none.
  EXPECT_EQ(result.tracksFilled, 1);
  ASSERT_EQ(result.stillMissing.size(), 2u);
  EXPECT_EQ(result.stillMissing[0].track, 2);
  EXPECT_EQ(result.stillMissing[0].at, 1002);
  EXPECT_EQ(result.stillMissing[1].track, 4);
  EXPECT_EQ(out.losses.tracks.size(), 2u);
  ASSERT_EQ(result.lost.size(), 3u);
  ASSERT_EQ(result.lost[1].tracks.size(), 2u);
  EXPECT_EQ(result.lost[1].tracks[1].track, 2);
  // Without c, track 1 too is held by none, inside the disk b reaches.
  const d88fmt::DecodedDisk* pair[] = {&a, &b};
  const d88fmt::MergeResult two = d88fmt::mergeDisks(pair, 2, out);
  ASSERT_EQ(two.stillMissing.size(), 3u);
  EXPECT_EQ(two.stillMissing[0].track, 1);
  EXPECT_EQ(two.stillMissing[1].track, 2);
  EXPECT_EQ(two.stillMissing[2].track, 4);
  EXPECT_EQ(two.tracksFilled, 0);
}

}  // namespace
