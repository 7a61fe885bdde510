// The merge of several reads of one disk, on images in memory, as the page
// will call it: where a sector one read lacks stands, what a refusal names,
// and how a D88 disk is read for it.
#include "formats/merge_disks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "support/image_builder.h"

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
