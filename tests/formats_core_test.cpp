// Opening images of any format: recognition by signature, structure and
// size; raw and ImageDisk images decoded and read as D88 disks; a D88
// read exactly as ever.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "d88/le_fields.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "formats/recognize.h"
#include "formats/to_d88.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"

namespace {

using d88fmt::ImageKind;
using d88fmt::OpenResult;
using d88test::Bytes;

constexpr size_t kRawSize = 327680;

// A raw image: every sector filled with bytes of its own.
Bytes rawImage(uint32_t seed) { return d88test::pattern(seed, kRawSize); }

// Counts the reads a run asks of files, and can fail the read at a chosen
// count.
struct ReadLog {
  int reads = 0;
  int failAt = -1;  // the read (from 0) that fails; -1: none
  static int hook(void* context, int64_t, size_t) {
    ReadLog& log = *static_cast<ReadLog*>(context);
    const int index = log.reads++;
    return index == log.failAt ? EIO : 0;
  }
};

class HookedReads {
 public:
  explicit HookedReads(ReadLog& log) { d88::setReadHook(&ReadLog::hook, &log); }
  ~HookedReads() { d88::setReadHook(nullptr, nullptr); }
  HookedReads(const HookedReads&) = delete;
  HookedReads& operator=(const HookedReads&) = delete;
};

ImageKind recognizeBytes(const Bytes& bytes) {
  d88::ImageFile file;
  EXPECT_TRUE(file.openBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
  return d88fmt::recognizeImage(file);
}

// --- Raw images ----------------------------------------------------------------

TEST(RawImage, EverySectorReadsWhereItStands) {
  const Bytes raw = rawImage(7);
  d88test::TempDir dir;
  const std::string path = dir.file("disk.2d");
  d88test::writeFile(path, raw);
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  ASSERT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
  EXPECT_EQ(image.kind(), ImageKind::kRaw);
  ASSERT_NE(image.decoded(), nullptr);
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "");
  EXPECT_EQ(reader.mediaType(), 0x00);
  EXPECT_FALSE(reader.writeProtected());
  for (int32_t track = 0; track < 80; ++track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    int32_t r = 1;
    while (reader.nextRecord(walk, record)) {
      EXPECT_EQ(record.c, track / 2);
      EXPECT_EQ(record.h, track % 2);
      EXPECT_EQ(record.r, r);
      EXPECT_EQ(record.n, 1);
      EXPECT_EQ(record.status, 0);
      EXPECT_EQ(record.deleted, 0);
      EXPECT_EQ(record.density, 0);
      EXPECT_EQ(record.recordCount, 16);
      uint8_t data[256];
      ASSERT_EQ(reader.readSector(track, track / 2, track % 2, r, 1, data, 256), 256);
      EXPECT_EQ(std::memcmp(data, raw.data() + (16 * track + r - 1) * 256, 256), 0)
          << track << " " << r;
      ++r;
    }
    EXPECT_EQ(r, 17) << track;
  }
  EXPECT_FALSE(reader.hasTrack(80));
  // The facts keep the sectors' IDs, without their bytes.
  const d88fmt::DecodedDisk& facts = *image.decoded();
  EXPECT_EQ(facts.kind, ImageKind::kRaw);
  ASSERT_EQ(facts.tracks.size(), 80u);
  ASSERT_EQ(facts.tracks[79].sectors.size(), 16u);
  EXPECT_EQ(facts.tracks[79].sectors[15].r, 16);
  EXPECT_TRUE(facts.tracks[79].sectors[15].data.empty());
}

TEST(RawImage, OnlyTheExactSize) {
  for (const size_t size : {kRawSize - 1, kRawSize + 1, kRawSize - 256, kRawSize + 256}) {
    EXPECT_EQ(recognizeBytes(d88test::pattern(3, size)), ImageKind::kD88) << size;
  }
  EXPECT_EQ(recognizeBytes(rawImage(3)), ImageKind::kRaw);
  // A raw image of a blank disk: zeros make no D88 header that holds.
  EXPECT_EQ(recognizeBytes(Bytes(kRawSize, 0)), ImageKind::kRaw);
  EXPECT_EQ(recognizeBytes(Bytes(kRawSize, 0xE5)), ImageKind::kRaw);
}

TEST(RawImage, DecoderRefusesAnotherSize) {
  const Bytes bytes(kRawSize - 1, 0);
  d88::ImageFile file;
  ASSERT_TRUE(file.openBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
  d88fmt::DecodedDisk disk;
  EXPECT_EQ(d88fmt::decodeRaw(file, disk), d88fmt::DecodeResult::kBroken);
}

#ifdef D88CUT_PEER_FIXTURES
// The raw images of the set hold the sectors of set.d88's disks.
TEST(RawImage, FixturesHoldTheSetsDisks) {
  const std::string peer = D88CUT_PEER_FIXTURES;
  d88::D88Reader set;
  ASSERT_TRUE(set.open((peer + "/set.d88").c_str()));
  ASSERT_EQ(set.diskCount(), 3);
  const char* names[] = {"program", "campaign", "map"};
  for (int32_t disk = 0; disk < 3; ++disk) {
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    const std::string path = peer + "/formats/" + names[disk] + ".2d";
    ASSERT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened) << path;
    EXPECT_EQ(image.kind(), ImageKind::kRaw);
    ASSERT_EQ(reader.diskCount(), 1);
    ASSERT_TRUE(reader.selectDisk(0));
    ASSERT_TRUE(set.selectDisk(disk));
    for (int32_t track = 0; track < 80; ++track) {
      for (int32_t r = 1; r <= 16; ++r) {
        uint8_t got[256];
        uint8_t want[256];
        ASSERT_EQ(reader.readSector(track, track / 2, track % 2, r, 1, got, 256), 256);
        ASSERT_EQ(set.readSector(track, track / 2, track % 2, r, 1, want, 256), 256);
        ASSERT_EQ(std::memcmp(got, want, 256), 0) << names[disk] << " " << track << " " << r;
      }
    }
  }
}
#endif

// --- Opening through AnyImage ---------------------------------------------------

TEST(AnyImage, D88ReadsNothingMore) {
  const Bytes d88 = d88test::concat({d88test::DiskBuilder()
                                         .name("ONE")
                                         .sector(0, 0, 0, 1, 1, 256, 1)
                                         .sector(0, 0, 0, 4, 1, 256, 2)
                                         .build(),
                                     d88test::DiskBuilder().sector(5, 2, 1, 1, 1, 256, 3).build()});
  std::vector<Bytes> images = {d88, Bytes(d88.begin(), d88.begin() + 500), Bytes{}};
  // A D88 of a raw image's size.
  Bytes padded = d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 9).sizeField(kRawSize).build();
  padded.resize(kRawSize, 0);
  images.push_back(padded);
  d88test::TempDir dir;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("d" + std::to_string(i));
    d88test::writeFile(path, images[i]);
    ReadLog plain;
    {
      HookedReads hooked(plain);
      d88::D88Reader reader;
      ASSERT_TRUE(reader.open(path.c_str()));
    }
    ReadLog any;
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    {
      HookedReads hooked(any);
      ASSERT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
    }
    EXPECT_EQ(image.kind(), ImageKind::kD88) << i;
    EXPECT_EQ(image.decoded(), nullptr);
    EXPECT_EQ(any.reads, plain.reads) << i;
    d88::D88Reader direct;
    ASSERT_TRUE(direct.open(path.c_str()));
    EXPECT_EQ(reader.diskCount(), direct.diskCount()) << i;
  }
}

TEST(AnyImage, PathThatDoesNotOpen) {
  d88test::TempDir dir;
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  EXPECT_EQ(image.open(reader, dir.file("absent").c_str()), OpenResult::kCannotOpen);
  EXPECT_EQ(reader.openError(), ENOENT);
  EXPECT_EQ(image.kind(), ImageKind::kD88);
  EXPECT_EQ(image.open(reader, nullptr), OpenResult::kOpened);
  EXPECT_EQ(reader.diskCount(), 0);
}

TEST(AnyImage, ReadErrorWhileDecoding) {
  d88test::TempDir dir;
  const std::string path = dir.file("disk.2d");
  d88test::writeFile(path, rawImage(5));
  // Reads: the reader's indexing, then the decoder's; each later one fails
  // in turn.
  ReadLog count;
  {
    HookedReads hooked(count);
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    ASSERT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
  }
  ASSERT_GT(count.reads, 2);
  for (int failAt = 1; failAt < count.reads; ++failAt) {
    ReadLog log;
    log.failAt = failAt;
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    {
      HookedReads hooked(log);
      EXPECT_EQ(image.open(reader, path.c_str()), OpenResult::kReadError) << failAt;
    }
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_FALSE(reader.imageFile().isOpen());
  }
  // The first read is the reader's own: it finds no disk, as ever.
  ReadLog first;
  first.failAt = 0;
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  {
    HookedReads hooked(first);
    EXPECT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
  }
  EXPECT_EQ(image.kind(), ImageKind::kD88);
  EXPECT_TRUE(reader.readFailed());
}

TEST(AnyImage, KindNames) {
  const struct {
    ImageKind kind;
    const char* name;
    bool archive;
  } cases[] = {
      {ImageKind::kD88, "D88", false},
      {ImageKind::kScp, "SCP", false},
      {ImageKind::kHfe, "HFE", false},
      {ImageKind::kHfeV3, "HFE v3", false},
      {ImageKind::kImageDisk, "ImageDisk", false},
      {ImageKind::kRaw, "raw", false},
      {ImageKind::kZip, "ZIP", true},
      {ImageKind::kGzip, "gzip", true},
      {ImageKind::kLzh, "LZH", true},
      {ImageKind::k7z, "7z", true},
      {ImageKind::kRar, "RAR", true},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(d88fmt::kindName(c.kind), c.name);
    EXPECT_EQ(d88fmt::isArchive(c.kind), c.archive) << c.name;
  }
}

// --- Writing a decoded disk -------------------------------------------------------

TEST(ToD88, RecordsAsDecoded) {
  d88fmt::DecodedDisk disk;
  disk.writeProtected = true;
  disk.tracks.resize(4);
  d88fmt::DecodedSector good;
  good.c = 1;
  good.h = 1;
  good.r = 7;
  good.n = 1;
  good.data = d88test::pattern(8, 256);
  d88fmt::DecodedSector deleted = good;
  deleted.r = 8;
  deleted.deleted = true;
  deleted.status = d88fmt::kStatusDataCrcError;
  d88fmt::DecodedSector missing = good;
  missing.r = 9;
  missing.status = d88fmt::kStatusNoDataMark;
  missing.data.clear();
  disk.tracks[3].sectors = {good, deleted, missing};
  Bytes out = {1, 2, 3};
  ASSERT_TRUE(d88fmt::toD88(disk, out));
  d88::D88Reader reader;
  ASSERT_TRUE(reader.openBytes(out.data() + 3, static_cast<int64_t>(out.size() - 3)));
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_TRUE(reader.writeProtected());
  EXPECT_EQ(reader.mediaType(), 0x00);
  EXPECT_EQ(reader.diskSize(), static_cast<int32_t>(out.size() - 3));
  for (int32_t track = 0; track < 3; ++track) {
    EXPECT_FALSE(reader.hasTrack(track));
  }
  d88::TrackWalk walk = reader.beginWalk(3);
  d88::SectorRecord record{};
  const int32_t statuses[] = {0x00, 0xB0, 0xF0};
  const int32_t deletedMarks[] = {0x00, 0x10, 0x00};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.nextRecord(walk, record));
    EXPECT_EQ(record.r, 7 + i);
    EXPECT_EQ(record.c, 1);
    EXPECT_EQ(record.h, 1);
    EXPECT_EQ(record.status, statuses[i]);
    EXPECT_EQ(record.deleted, deletedMarks[i]);
    EXPECT_EQ(record.density, 0);
    EXPECT_EQ(record.dataSize, i == 2 ? 0 : 256);
  }
  EXPECT_FALSE(reader.nextRecord(walk, record));
  uint8_t data[256];
  ASSERT_EQ(reader.readSector(3, 1, 1, 8, 1, data, 256), 256);
  EXPECT_EQ(Bytes(data, data + 256), good.data);
}

TEST(ToD88, RefusesWhatD88CannotHold) {
  d88fmt::DecodedDisk disk;
  disk.tracks.resize(1);
  d88fmt::DecodedSector huge;
  huge.data.resize(65536);
  disk.tracks[0].sectors.push_back(huge);
  Bytes out = {7};
  EXPECT_FALSE(d88fmt::toD88(disk, out));
  EXPECT_EQ(out, Bytes{7});
  disk.tracks[0].sectors[0].data.resize(65535);
  EXPECT_TRUE(d88fmt::toD88(disk, out));
  d88fmt::DecodedDisk tooManyTracks;
  tooManyTracks.tracks.resize(165);
  out = {7};
  EXPECT_FALSE(d88fmt::toD88(tooManyTracks, out));
  EXPECT_EQ(out, Bytes{7});
  tooManyTracks.tracks.resize(164);
  tooManyTracks.tracks[163].sectors.push_back(d88fmt::DecodedSector{});
  EXPECT_TRUE(d88fmt::toD88(tooManyTracks, out));
}

}  // namespace
