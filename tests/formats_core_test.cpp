// Opening images of any format: recognition by signature, structure and
// size; raw and ImageDisk images decoded and read as D88 disks; a D88
// read exactly as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "d88/le_fields.h"
#include "formats/any_image.h"
#include "formats/decoders.h"
#include "formats/recognize.h"
#include "formats/to_d88.h"
#include "formats/track_losses.h"
#include "support/format_images.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"

namespace {

using d88fmt::ImageKind;
using d88fmt::OpenResult;
using d88test::Bytes;
using d88test::hfeFile;
using d88test::imdFile;
using d88test::ImdSector;
using d88test::imdSectorData;
using d88test::ImdTrack;
using d88test::kImdHeader;
using d88test::putLe32;
using d88test::scpFile;

// 80 tracks of 16 sectors of 256 bytes: 80 * 16 * 256 = 327680. A raw image has no signature, so
// this exact length is what marks one. A file that matches no format at any other length is
// reported as kD88, so in the tests below kD88 often means "nothing else fitted", not that a D88
// header was found.
constexpr size_t kRawSize = 327680;

// A raw image: every sector filled with bytes of its own.
Bytes rawImage(uint32_t seed) { return d88test::pattern(seed, kRawSize); }

// Counts the reads a run asks of files, and can fail the read at a chosen
// count.
struct ReadLog {
  // Reads seen so far, which is also the number the next read will get.
  int reads = 0;
  int failAt = -1;  // the read (from 0) that fails; -1: none
  // The count goes up before the comparison, so reads are numbered from 0: failAt = 0 fails the
  // first read and -1 matches none. Counting goes on after the failure, so exactly one read of a
  // run fails. The value returned is an errno, with 0 letting the read go ahead.
  static int hook(void* context, int64_t, size_t) {
    ReadLog& log = *static_cast<ReadLog*>(context);
    const int index = log.reads++;
    return index == log.failAt ? EIO : 0;
  }
};

// Installs the log as the read hook for the length of a scope. The hook belongs to no one reader,
// so the scope has to hold just the open being measured, or other reads get counted or failed too.
// The log must outlive the object, since the hook keeps a pointer to it.
class HookedReads {
 public:
  explicit HookedReads(ReadLog& log) { d88::setReadHook(&ReadLog::hook, &log); }
  // Clears the hook instead of putting back an earlier one, so two of these must not be nested:
  // the inner one's end would leave the outer one without its hook.
  ~HookedReads() { d88::setReadHook(nullptr, nullptr); }
  // A copy's destructor would remove the hook while the first object still relied on it.
  HookedReads(const HookedReads&) = delete;
  HookedReads& operator=(const HookedReads&) = delete;
};

// Runs recognition alone, on bytes in memory, with no reader or decoder involved. A test can then
// tell what a file is taken for apart from whether it can be decoded.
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
  // A decoded disk is there just when the image had to be converted; for a D88, an archive or a
  // failed open the tests below expect null.
  ASSERT_NE(image.decoded(), nullptr);
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "");
  EXPECT_EQ(reader.mediaType(), 0x00);
  EXPECT_FALSE(reader.writeProtected());
  for (int32_t track = 0; track < 80; ++track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    // Counts from 1 along with the walk, so each record must carry the next sector number, with
    // none skipped or out of order.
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
      // Tracks alternate between heads, so track t is cylinder t / 2, head t % 2, and its sector r
      // starts at byte (16 * t + r - 1) * 256 of the raw file. Sector 2 of track 3, on cylinder 1
      // and head 1, starts at (48 + 1) * 256 = 12544.
      ASSERT_EQ(reader.readSector(track, track / 2, track % 2, r, 1, data, 256), 256);
      EXPECT_EQ(
          std::memcmp(data, raw.data() + static_cast<ptrdiff_t>(16 * track + r - 1) * 256, 256), 0)
          << track << " " << r;
      ++r;
    }
    // 17 means that 16 records were walked. Without this check a track with no records would skip
    // the loop and pass.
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

// Neither a single byte nor a whole sector more or less is tolerated. Such files go to the D88
// reader, since their contents offer nothing else to go by.
TEST(RawImage, OnlyTheExactSize) {
  for (const size_t size : {kRawSize - 1, kRawSize + 1, kRawSize - 256, kRawSize + 256}) {
    EXPECT_EQ(recognizeBytes(d88test::pattern(3, size)), ImageKind::kD88) << size;
  }
  EXPECT_EQ(recognizeBytes(rawImage(3)), ImageKind::kRaw);
  // A raw image of a blank disk: zeros make no D88 header that holds.
  EXPECT_EQ(recognizeBytes(Bytes(kRawSize, 0)), ImageKind::kRaw);
  // Filled with 0xE5, the place of a D88's size field reads 0xE5E5E5E5, negative as a signed
  // number, so no D88 header holds and the length decides.
  EXPECT_EQ(recognizeBytes(Bytes(kRawSize, 0xE5)), ImageKind::kRaw);
}

// The decoder checks the length for itself, because it can be called without recognition having
// run first. The files here are one byte off on either side.
TEST(RawImage, DecoderRefusesAnotherSize) {
  for (const size_t size : {kRawSize - 1, kRawSize + 1}) {
    const Bytes bytes(size, 0);
    d88::ImageFile file;
    ASSERT_TRUE(file.openBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    d88fmt::DecodedDisk disk;
    EXPECT_EQ(d88fmt::decodeRaw(file, disk), d88fmt::DecodeResult::kBroken) << size;
  }
}

#ifdef D88CUT_PEER_FIXTURES
// The raw images of the set hold the sectors of set.d88's disks.
TEST(RawImage, FixturesHoldTheSetsDisks) {
  // The macro names a directory that must hold set.d88 and, under formats, one .2d file for each
  // of its disks. Without the macro this test is not compiled at all.
  const std::string peer = D88CUT_PEER_FIXTURES;
  d88::D88Reader set;
  ASSERT_TRUE(set.open((peer + "/set.d88").c_str()));
  ASSERT_EQ(set.diskCount(), 3);
  // The order matters: the index into this list is also the disk number in set.d88.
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
        // Both images are read through the same call with the same IDs, so a difference can come
        // only from the contents or from the conversion of the raw image.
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
  // Besides the whole two-disk image, a piece of 500 bytes, which ends inside the first 688-byte
  // header, and an empty file. The reader opens both of these without an error, and AnyImage has
  // to do the same.
  std::vector<Bytes> images = {d88, Bytes(d88.begin(), d88.begin() + 500), Bytes{}};
  // Disks far apart: the first header's block is gone once the last
  // header is read.
  d88test::DiskBuilder big;
  // Each disk gets 8 * 16 = 128 sectors of 256 bytes, so 32 KiB of data lies between one disk
  // header and the next.
  for (int track = 0; track < 8; ++track) {
    for (uint8_t r = 1; r <= 16; ++r) {
      big.sector(track, static_cast<uint8_t>(track / 2), static_cast<uint8_t>(track % 2), r, 1, 256,
                 r);
    }
  }
  images.push_back(d88test::concat({big.build(), big.build(), big.build()}));
  // A D88 of a raw image's size.
  Bytes padded = d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 9).sizeField(kRawSize).build();
  // The size field claims the whole file and the file really is that long, so both the D88 header
  // and the raw length fit. The header has to win.
  padded.resize(kRawSize, 0);
  images.push_back(padded);
  d88test::TempDir dir;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("d" + std::to_string(i));
    d88test::writeFile(path, images[i]);
    // The baseline: what the plain reader needs for this file, against which the open through
    // AnyImage is measured.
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
      // The hook covers the open alone. The checks that follow, and the second plain open, must
      // not add to the count.
      HookedReads hooked(any);
      ASSERT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
    }
    EXPECT_EQ(image.kind(), ImageKind::kD88) << i;
    EXPECT_EQ(image.decoded(), nullptr);
    // Equal counts mean that telling a D88 from the other formats costs no further read of the
    // file, whichever of the shapes above it has.
    EXPECT_EQ(any.reads, plain.reads) << i;
    d88::D88Reader direct;
    ASSERT_TRUE(direct.open(path.c_str()));
    EXPECT_EQ(reader.diskCount(), direct.diskCount()) << i;
  }
}

// A failed open keeps the reader's errno and leaves the kind at kD88. A null path is no failure:
// it opens as an image with no disks, and the same reader and image can be used for it right after
// the failed open.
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

// Opens `path` with each of its reads failing in turn. A read that fails
// while the reader indexes the file leaves the reader to tell it, as for
// any file: a D88 opened, whose reader says its read failed. A read that
// fails later, in recognition or decoding, leaves the reader without an
// image. Returns the kinds named after a later failure.
std::vector<ImageKind> failEachRead(const std::string& path, ImageKind kind) {
  // A first run without failures counts the reads, which sets how many runs follow. This needs an
  // open of the same file to make the same reads in the same order each time.
  ReadLog count;
  {
    HookedReads hooked(count);
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    EXPECT_EQ(image.open(reader, path.c_str()), OpenResult::kOpened);
    EXPECT_EQ(image.kind(), kind);
  }
  std::vector<ImageKind> kinds;
  // Goes from true to false once, at the first failure that comes after the reader's own indexing,
  // and never back. This is how the loop proves that all indexing reads come before those of
  // recognition and decoding.
  bool indexing = true;
  for (int failAt = 0; failAt < count.reads; ++failAt) {
    ReadLog log;
    log.failAt = failAt;
    // A new log, reader and image for each run, so nothing cached or left over from the previous
    // failure can hide a read.
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    OpenResult result = OpenResult::kOpened;
    {
      HookedReads hooked(log);
      result = image.open(reader, path.c_str());
    }
    // Wherever the failure falls, no half-decoded disk may be left for a caller to find.
    EXPECT_EQ(image.decoded(), nullptr) << failAt;
    // The first read is the reader's.
    EXPECT_TRUE(failAt > 0 || result == OpenResult::kOpened);
    if (result == OpenResult::kOpened) {
      // Indexing reads first: no failure there after one in recognition.
      EXPECT_TRUE(indexing) << failAt;
      // AnyImage reports success here, so readFailed() is the one sign that the disk list may be
      // incomplete. A caller has to check it even after kOpened.
      EXPECT_TRUE(reader.readFailed()) << failAt;
      EXPECT_EQ(image.kind(), ImageKind::kD88);
      continue;
    }
    // From this run on, a result of kOpened fails the check above.
    indexing = false;
    EXPECT_EQ(result, OpenResult::kReadError) << failAt;
    // After a read error the reader has been emptied and its file closed, so a caller cannot go on
    // reading the undecoded file as if it were a D88.
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_FALSE(reader.imageFile().isOpen());
    kinds.push_back(image.kind());
  }
  return kinds;
}

// At least two failures must fall after indexing. Otherwise the loop could pass without having
// reached the decoder's reads.
TEST(AnyImage, ReadErrorInARawImage) {
  d88test::TempDir dir;
  const std::string path = dir.file("disk.2d");
  d88test::writeFile(path, rawImage(5));
  const std::vector<ImageKind> kinds = failEachRead(path, ImageKind::kRaw);
  // The decoder's reads, each of a sector.
  EXPECT_GE(kinds.size(), 2u);
}

// Recognition looks at the first bytes, which the reader read already;
// the decoder then reads the records.
TEST(AnyImage, ReadErrorInAnImageDisk) {
  std::vector<ImdTrack> tracks;
  for (uint8_t cylinder = 0; cylinder < 3; ++cylinder) {
    ImdTrack track{3, cylinder, 0, 2, {}};
    for (uint8_t r = 1; r <= 16; ++r) {
      track.sectors.push_back({r, 1});
    }
    tracks.push_back(track);
  }
  d88test::TempDir dir;
  const std::string path = dir.file("disk.imd");
  d88test::writeFile(path, imdFile(tracks));
  const std::vector<ImageKind> kinds = failEachRead(path, ImageKind::kImageDisk);
  // Every failure past indexing strikes the decoder, which names the format.
  EXPECT_GE(kinds.size(), 3u);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ImageKind::kImageDisk),
            static_cast<ptrdiff_t>(kinds.size()));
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
      {ImageKind::kExtendedDsk, "Extended CPC DSK", false},
      {ImageKind::kNfd, "NFD", false},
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
  // The index in this list is the D88 track number. Tracks 0 to 2 stay empty and must come out as
  // absent; track 3 is cylinder 1, head 1, which agrees with the IDs below.
  disk.tracks.resize(4);
  d88fmt::DecodedSector good;
  good.c = 1;
  good.h = 1;
  good.r = 7;
  good.n = 1;
  good.data = d88test::pattern(8, 256);
  // A copy of the good sector, bytes included, which is why the last check can compare sector 8
  // with good.data.
  d88fmt::DecodedSector deleted = good;
  deleted.r = 8;
  // Deleted and in error at once, to show that the two facts go into separate fields of the record
  // and neither overwrites the other.
  deleted.deleted = true;
  deleted.status = d88fmt::kStatusDataCrcError;
  d88fmt::DecodedSector missing = good;
  missing.r = 9;
  missing.status = d88fmt::kStatusNoDataMark;
  // A sector whose ID was found but no data. It must stay on the track as a record with a data
  // size of 0, not be dropped.
  missing.data.clear();
  disk.tracks[3].sectors = {good, deleted, missing};
  // Output is appended, so these three bytes stay in front and the disk starts at offset 3. The
  // reader is given the bytes from there, which works only if size and track offsets count from
  // the start of the disk and not of the buffer.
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
  // In the order good, data CRC error, no data mark. The second sector's deleted mark appears only
  // in the list below, not in its status.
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
  // A bad CRC status does not hold back the data: the bytes are still returned in full.
  ASSERT_EQ(reader.readSector(3, 1, 1, 8, 1, data, 256), 256);
  EXPECT_EQ(Bytes(data, data + 256), good.data);
}

// Tests each limit from both sides: 65535 bytes in a sector, 164 tracks on a disk and 65535
// records on a track are accepted, and one more of each is refused. A refusal leaves the output as
// it was, so a caller can go on using what it had already gathered.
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
  // The successful call before this appended a disk, so the buffer is set back to one byte before
  // the next check that a refusal changes nothing.
  out = {7};
  EXPECT_FALSE(d88fmt::toD88(tooManyTracks, out));
  EXPECT_EQ(out, Bytes{7});
  tooManyTracks.tracks.resize(164);
  // Index 163 is the last entry of the track table, so a sector there shows that the whole table
  // can be used.
  tooManyTracks.tracks[163].sectors.push_back(d88fmt::DecodedSector{});
  EXPECT_TRUE(d88fmt::toD88(tooManyTracks, out));
  // More records on a track than its count field can say.
  d88fmt::DecodedDisk crowded;
  crowded.tracks.resize(2);
  // These sectors are empty, so their number alone is what makes the track impossible to store,
  // not the size of its data.
  crowded.tracks[1].sectors.resize(0x10000);
  out = {7};
  EXPECT_FALSE(d88fmt::toD88(crowded, out));
  EXPECT_EQ(out, Bytes{7});
  crowded.tracks[1].sectors.resize(0xFFFF);
  EXPECT_TRUE(d88fmt::toD88(crowded, out));
}

// --- ImageDisk -----------------------------------------------------------------

struct Opened {
  // What the open returned, together with the kind the image named straight afterwards.
  OpenResult result;
  ImageKind kind;
};

// Goes through a real file because AnyImage opens paths. The serial number gives each call a name
// of its own, and the directory is shared by the calls. Reader and image belong to the caller, who
// can inspect them afterwards.
Opened openBytesAsFile(const Bytes& bytes, d88::D88Reader& reader, d88fmt::AnyImage& image) {
  static d88test::TempDir dir;
  static int serial = 0;
  const std::string path = dir.file("image" + std::to_string(serial++));
  d88test::writeFile(path, bytes);
  const OpenResult result = image.open(reader, path.c_str());
  std::remove(path.c_str());
  return {result, image.kind()};
}

// Odd types store all the sector's bytes, even ones from 2 up store one fill byte, and type 0 has
// no data. Types 3, 4, 7 and 8 are deleted, and 5 to 8 were read with an error. Type 4, for
// example, becomes sector 5: 256 bytes of 0x44, status 0x00, deleted 0x10.
TEST(ImageDisk, EverySectorType) {
  std::vector<ImdSector> sectors;
  for (uint8_t type = 0; type <= 8; ++type) {
    sectors.push_back({static_cast<uint8_t>(type + 1), type, static_cast<uint8_t>(0x40 + type)});
  }
  // Mode 5, cylinder 3, head 1, size code 1. That places the sectors, of 256 bytes each, on D88
  // track 3 * 2 + 1 = 7.
  const Bytes file = imdFile({{5, 3, 1, 1, sectors}});
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  const Opened opened = openBytesAsFile(file, reader, image);
  ASSERT_EQ(opened.result, OpenResult::kOpened);
  EXPECT_EQ(opened.kind, ImageKind::kImageDisk);
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_FALSE(reader.hasTrack(6));
  d88::TrackWalk walk = reader.beginWalk(7);
  d88::SectorRecord record{};
  //                      type: 0     1     2     3     4     5     6     7     8
  const int32_t statuses[] = {0xF0, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xB0, 0xB0, 0xB0};
  const int32_t deleted[] = {0x00, 0x00, 0x00, 0x10, 0x10, 0x00, 0x00, 0x10, 0x10};
  for (uint8_t type = 0; type <= 8; ++type) {
    ASSERT_TRUE(reader.nextRecord(walk, record));
    EXPECT_EQ(record.c, 3);
    EXPECT_EQ(record.h, 1);
    EXPECT_EQ(record.r, type + 1);
    EXPECT_EQ(record.n, 1);
    EXPECT_EQ(record.status, statuses[type]) << int{type};
    EXPECT_EQ(record.deleted, deleted[type]) << int{type};
    EXPECT_EQ(record.recordCount, 9);
    // One byte more than a sector holds, so a result of 256 is the sector's own length and not
    // merely the room offered.
    uint8_t data[257];
    const int32_t got = reader.readSector(7, 3, 1, type + 1, 1, data, sizeof data);
    if (type == 0) {
      EXPECT_EQ(got, 0);
      continue;
    }
    ASSERT_EQ(got, 256) << int{type};
    const Bytes want = type % 2 == 0 ? Bytes(256, static_cast<uint8_t>(0x40 + type))
                                     : imdSectorData(sectors[type], 256);
    EXPECT_EQ(Bytes(data, data + 256), want) << int{type};
  }
  EXPECT_FALSE(reader.nextRecord(walk, record));
  const d88fmt::DecodedDisk& facts = *image.decoded();
  EXPECT_EQ(facts.kind, ImageKind::kImageDisk);
  // The list runs up to the last track used and no further: track 7 makes it 8 long.
  ASSERT_EQ(facts.tracks.size(), 8u);
  // A sector without data and one read with an error both count no good read; a normal sector
  // counts one.
  EXPECT_EQ(facts.tracks[7].sectors[0].goodReads, 0);
  EXPECT_EQ(facts.tracks[7].sectors[1].goodReads, 1);
  EXPECT_EQ(facts.tracks[7].sectors[5].goodReads, 0);
}

// The two last values of a sector are its cylinder and head map entries, -1 standing for no map.
// An entry replaces that part of the ID but never moves the sector. The first sector of the
// cylinder 2 record has ID c 40, h 1 and still lies on track 2 * 2 + 0 = 4, while the second has
// only a head entry and keeps c 2.
TEST(ImageDisk, MapsSizesAndTrackPlaces) {
  // The number before the sectors is the size code n, for 128 << n bytes: 0 gives 128, 3 gives
  // 1024 and 6 gives 8192. Cylinder 81, head 1 is track 163, the last one in the table. Cylinder
  // 82 would be track 164, so its sectors are skipped without the image being refused.
  const std::vector<ImdTrack> tracks = {
      {3, 0, 0, 0, {{1, 1}, {2, 2, 9}}},
      {3, 0, 1, 6, {{7, 1}}},
      // IDs from the maps; the track's place from its own cylinder and head.
      {4, 2, 0, 2, {{1, 1, 0, 40, 1}, {2, 1, 0, -1, 1}, {3, 1, 0, 41, -1}}},
      {0, 1, 1, 3, {{5, 1}}},
      {3, 81, 1, 1, {{16, 1}}},
      // Past the table: read and left out.
      {3, 82, 0, 1, {{1, 1}}},
      {3, 255, 1, 1, {{1, 2}}},
      // A second record of a track adds its sectors.
      {3, 0, 0, 0, {{1, 1, 5}}},
      // One map without the other.
      {3, 3, 0, 1, {{1, 1, 0, -1, 1}}},
      {3, 3, 1, 1, {{1, 1, 0, 44, -1}}},
  };
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  ASSERT_EQ(openBytesAsFile(imdFile(tracks), reader, image).result, OpenResult::kOpened);
  ASSERT_TRUE(reader.selectDisk(0));
  struct Expected {
    int32_t track;
    std::vector<std::vector<int32_t>> ids;  // c, h, r, n, data size
  };
  // Track 0 lists sector 1 twice: the later record for the same track goes after the first, with
  // duplicate IDs kept. The rows must stay in rising track order, because the loop below moves
  // through them once.
  const Expected expected[] = {
      {0, {{0, 0, 1, 0, 128}, {0, 0, 2, 0, 128}, {0, 0, 1, 0, 128}}},
      {1, {{0, 1, 7, 6, 8192}}},
      {3, {{1, 1, 5, 3, 1024}}},
      {4, {{40, 1, 1, 2, 512}, {2, 1, 2, 2, 512}, {41, 0, 3, 2, 512}}},
      {6, {{3, 1, 1, 1, 256}}},
      {7, {{44, 1, 1, 1, 256}}},
      {163, {{81, 1, 16, 1, 256}}},
  };
  // The next row not yet matched. A track that is not that row's must have no records, so a sector
  // put on a wrong track is caught as well as a missing one.
  size_t next = 0;
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    std::vector<std::vector<int32_t>> ids;
    while (reader.nextRecord(walk, record)) {
      ids.push_back({record.c, record.h, record.r, record.n, record.dataSize});
    }
    if (next < std::size(expected) && expected[next].track == track) {
      EXPECT_EQ(ids, expected[next].ids) << track;
      ++next;
    } else {
      EXPECT_TRUE(ids.empty()) << track;
    }
  }
  uint8_t data[128];
  ASSERT_EQ(reader.readSector(0, 0, 0, 2, 0, data, 128), 128);
  EXPECT_EQ(Bytes(data, data + 128), Bytes(128, 9));
  // The read asks for the ID from the maps, c 40 and h 1, not for the place on the disk. The
  // sector holds 512 bytes, and the 128-byte buffer limits the copy to its first 128.
  ASSERT_EQ(reader.readSector(4, 40, 1, 1, 2, data, 128), 128);
  const Bytes stored = imdSectorData({1, 1}, 512);
  EXPECT_EQ(Bytes(data, data + 128), Bytes(stored.begin(), stored.begin() + 128));
}

// A header with no track record after it is a complete image: one disk without tracks, neither a
// broken file nor an image of no disks.
TEST(ImageDisk, EmptyDisk) {
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  const Opened opened = openBytesAsFile(imdFile({}), reader, image);
  EXPECT_EQ(opened.result, OpenResult::kOpened);
  EXPECT_EQ(opened.kind, ImageKind::kImageDisk);
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    EXPECT_FALSE(reader.hasTrack(track));
  }
}

// Cut at every byte: a file that ends where a track record ends is a disk
// of the tracks before; a cut inside a record gives the tracks before it,
// and names the record's track missing (or, inside its header, the record
// cut short). With no whole track before the cut, or inside the header,
// nothing can be read of the ImageDisk. Before the whole signature the
// file is no ImageDisk at all.
TEST(ImageDisk, CutAtEveryByte) {
  std::vector<size_t> ends;
  const Bytes file = imdFile({{3, 0, 0, 1, {{1, 1}, {2, 2}, {3, 0}}},
                              {3, 0, 1, 1, {{1, 5, 0, 7, 7}, {2, 8}}},
                              {3, 1, 0, 0, {{4, 3}}}},
                             &ends);
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    const Opened opened = openBytesAsFile(prefix, reader, image);
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) {
      ++whole;
    }
    if (cut < 4) {
      EXPECT_EQ(opened.kind, ImageKind::kD88);
      EXPECT_EQ(opened.result, OpenResult::kOpened);
      continue;
    }
    EXPECT_EQ(opened.kind, ImageKind::kImageDisk);
    if (whole <= 1 && (whole == 0 || ends[0] != cut)) {
      EXPECT_EQ(opened.result, OpenResult::kBroken);
      EXPECT_EQ(reader.diskCount(), 0);
      continue;
    }
    ASSERT_EQ(opened.result, OpenResult::kOpened);
    ASSERT_TRUE(reader.selectDisk(0));
    const bool atAnEnd = ends[whole - 1] == cut;
    for (int32_t track = 0; track < 3; ++track) {
      EXPECT_EQ(reader.hasTrack(track), static_cast<size_t>(track) + 1 < whole) << track;
    }
    const d88fmt::TrackLosses& losses = image.decoded()->losses;
    if (atAnEnd) {
      EXPECT_FALSE(losses.any());
    } else if (cut - ends[whole - 1] >= 5) {
      ASSERT_EQ(losses.tracks.size(), 1u);
      EXPECT_EQ(losses.tracks[0].track, static_cast<int32_t>(whole - 1));
      EXPECT_EQ(losses.tracks[0].why, d88fmt::TrackLoss::kCutShort);
      EXPECT_EQ(losses.tracks[0].at, static_cast<int64_t>(cut));
      EXPECT_EQ(losses.unreadFrom, -1);
    } else {
      EXPECT_TRUE(losses.tracks.empty());
      EXPECT_EQ(losses.unreadFrom, static_cast<int64_t>(ends[whole - 1]));
      EXPECT_EQ(losses.unreadWhy, d88fmt::TrackLoss::kCutShort);
    }
  }
}

// A field out of range in the second record: still an ImageDisk, whose
// first track is read; the second record's track, where its header names
// one, is missing, and nothing after it is read.
TEST(ImageDisk, FieldsOutOfRange) {
  struct Case {
    const char* what;
    size_t offset;  // in the second track record
    uint8_t value;
    bool holds;
    int32_t lostTrack;  // -1: none named
  };
  const Case cases[] = {
      {"mode 5", 0, 5, true, -1},        {"mode 6", 0, 6, false, 2},
      {"head 1", 2, 1, true, -1},        {"head 2", 2, 2, false, -1},
      {"head 0x3F", 2, 0x3F, false, -1}, {"size code 1", 4, 1, true, -1},
      {"size code 7", 4, 7, false, 2},   {"size code 0xFF", 4, 0xFF, false, 2},
      {"type 1", 6, 1, true, -1},        {"type 9", 6, 9, false, 2},
  };
  const ImdTrack good = {3, 0, 0, 1, {{1, 1}}};
  const ImdTrack second = {3, 1, 0, 1, {{1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = imdFile({good, second, good});
    const size_t record = kImdHeader.size() + (file.size() - kImdHeader.size()) / 3;
    file[record + c.offset] = c.value;
    EXPECT_EQ(recognizeBytes(file), ImageKind::kImageDisk);
    d88::ImageFile bytes;
    ASSERT_TRUE(bytes.openBytes(file.data(), static_cast<int64_t>(file.size())));
    d88fmt::DecodedDisk disk;
    ASSERT_EQ(d88fmt::decodeImageDisk(bytes, disk), d88fmt::DecodeResult::kOk);
    ASSERT_FALSE(disk.tracks.empty());
    EXPECT_EQ(disk.tracks[0].sectors.size(), c.holds ? 2u : 1u);
    EXPECT_EQ(disk.losses.any(), !c.holds);
    if (!c.holds) {
      EXPECT_EQ(disk.losses.unreadFrom, static_cast<int64_t>(record));
      EXPECT_EQ(disk.losses.unreadWhy, d88fmt::TrackLoss::kBroken);
      ASSERT_EQ(disk.losses.tracks.size(), c.lostTrack < 0 ? 0u : 1u);
      if (c.lostTrack >= 0) {
        EXPECT_EQ(disk.losses.tracks[0].track, c.lostTrack);
        EXPECT_EQ(disk.losses.tracks[0].why, d88fmt::TrackLoss::kBroken);
        EXPECT_EQ(disk.losses.tracks[0].at, static_cast<int64_t>(record));
      }
    }
  }
  // A type out of range in the file's last byte: broken, not cut short.
  Bytes last = imdFile({good});
  const size_t lastRecord = last.size();
  last.insert(last.end(), {3, 1, 0, 1, 1, 1, 9});
  d88::ImageFile lastFile;
  ASSERT_TRUE(lastFile.openBytes(last.data(), static_cast<int64_t>(last.size())));
  d88fmt::DecodedDisk lastDisk;
  ASSERT_EQ(d88fmt::decodeImageDisk(lastFile, lastDisk), d88fmt::DecodeResult::kOk);
  EXPECT_EQ(lastDisk.losses.unreadFrom, static_cast<int64_t>(lastRecord));
  EXPECT_EQ(lastDisk.losses.unreadWhy, d88fmt::TrackLoss::kBroken);
  // A size code of 7, with the 16 KiB of data it would call for: the
  // record does not hold.
  Bytes large = imdFile({good});
  large.insert(large.end(), {3, 1, 0, 1, 7, 1, 1});
  large.resize(large.size() + 16384, 0x77);
  EXPECT_EQ(recognizeBytes(large), ImageKind::kImageDisk);
  d88::ImageFile largeFile;
  ASSERT_TRUE(largeFile.openBytes(large.data(), static_cast<int64_t>(large.size())));
  d88fmt::DecodedDisk largeDisk;
  EXPECT_EQ(d88fmt::decodeImageDisk(largeFile, largeDisk), d88fmt::DecodeResult::kOk);
  ASSERT_EQ(largeDisk.losses.tracks.size(), 1u);
  EXPECT_EQ(largeDisk.losses.tracks[0].track, 2);
  // Not the signature, or no end of the header: broken to the decoder.
  for (const std::string& text :
       {std::string("IMD"), std::string("IMD 1.18"), std::string("IMX \x1A")}) {
    const Bytes file(text.begin(), text.end());
    d88::ImageFile bytes;
    ASSERT_TRUE(bytes.openBytes(file.data(), static_cast<int64_t>(file.size())));
    d88fmt::DecodedDisk disk;
    EXPECT_EQ(d88fmt::decodeImageDisk(bytes, disk), d88fmt::DecodeResult::kBroken) << text;
  }
}

// `sectors` sectors of one type and size code, 255 to a track record, on
// the track places from cylinder 0 on (`repeat` records of each track
// before the next: 1 puts each on a track of its own).
Bytes imdOfSectors(int64_t sectors, uint8_t type, uint8_t sizeCode, int repeat = 1) {
  std::vector<ImdTrack> tracks;
  for (int record = 0; sectors > 0; ++record) {
    const int place = (record / repeat) % d88::kTrackCount;
    ImdTrack track{
        3, static_cast<uint8_t>(place / 2), static_cast<uint8_t>(place % 2), sizeCode, {}};
    for (int i = 0; i < 255 && sectors > 0; ++i, --sectors) {
      track.sectors.push_back({static_cast<uint8_t>(i), type, 0xE5});
    }
    tracks.push_back(track);
  }
  return imdFile(tracks);
}

int64_t recordsOf(const d88fmt::DecodedDisk& disk) {
  int64_t records = 0;
  for (const d88fmt::DecodedTrack& track : disk.tracks) {
    records += static_cast<int64_t>(track.sectors.size());
  }
  return records;
}

d88fmt::DecodeResult decodeImd(const Bytes& file, d88fmt::DecodedDisk& disk) {
  d88::ImageFile bytes;
  EXPECT_TRUE(bytes.openBytes(file.data(), static_cast<int64_t>(file.size())));
  return d88fmt::decodeImageDisk(bytes, disk);
}

TEST(ImageDisk, MemoryBound) {
  // Sectors of 8 KiB given by fill bytes, each counted with its record:
  // as many as fit in 16 MiB, the most a disk may ask for.
  const int64_t fit = d88fmt::kImdMaxHeldBytes / (8192 + d88fmt::kImdRecordCost);
  EXPECT_EQ(fit, 2024);
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  EXPECT_EQ(openBytesAsFile(imdOfSectors(fit, 2, 6), reader, image).result, OpenResult::kOpened);
  EXPECT_EQ(openBytesAsFile(imdOfSectors(fit + 1, 2, 6), reader, image).result,
            OpenResult::kBroken);
}

// Sectors with no data cost the file two bytes each: every record held
// still counts against the bound, so a file of a few hundred KiB cannot
// make the decoder hold hundreds of MiB of records.
TEST(ImageDisk, RecordsOfNoDataCountAgainstTheBound) {
  const int64_t fit = d88fmt::kImdMaxHeldBytes / d88fmt::kImdRecordCost;
  // Spread over every track, so that no track's count is what refuses it.
  d88fmt::DecodedDisk held;
  EXPECT_EQ(decodeImd(imdOfSectors(fit, 0, 1, 2), held), d88fmt::DecodeResult::kOk);
  EXPECT_EQ(recordsOf(held), fit);
  d88fmt::DecodedDisk refused;
  EXPECT_EQ(decodeImd(imdOfSectors(fit + 1, 0, 1, 2), refused), d88fmt::DecodeResult::kBroken);
  EXPECT_LE(recordsOf(refused), fit);
}

// One track given by record after record: refused as soon as a record
// would take the track past what a D88 track can count, before its sectors
// are read.
TEST(ImageDisk, RecordsOfATrackAreBoundedAsTheyAreRead) {
  const auto max = static_cast<int64_t>(d88fmt::kImdMaxRecordsPerTrack);
  d88fmt::DecodedDisk full;
  EXPECT_EQ(decodeImd(imdOfSectors(max, 0, 1, 1000), full), d88fmt::DecodeResult::kOk);
  EXPECT_EQ(recordsOf(full), max);
  d88fmt::DecodedDisk refused;
  EXPECT_EQ(decodeImd(imdOfSectors(max + 1, 0, 1, 1000), refused), d88fmt::DecodeResult::kBroken);
  // The records of the track before the one that would not fit.
  EXPECT_EQ(recordsOf(refused), max / 255 * 255);
}

// --- Recognition -------------------------------------------------------------------

// A D88 disk header at the start of `size` bytes of pattern: a size field
// within the file and every track entry inside the disk.
Bytes d88Head(size_t size, uint32_t diskSize, uint32_t trackOffset) {
  Bytes bytes = d88test::pattern(11, size);
  // 688 = 0x20 + 164 * 4, the header with its full track table. Zeroing it first leaves the other
  // tracks absent and ends the name, which is copied without its terminator.
  std::fill(bytes.begin(), bytes.begin() + 688, 0);
  const char name[] = "A DISK";
  std::copy(name, name + 6, bytes.begin());
  for (int i = 0; i < 4; ++i) {
    // Little-endian, lowest byte first: 50000 is 0xC350 and is stored as 50 C3 00 00.
    bytes[0x1C + i] = static_cast<uint8_t>(diskSize >> (8 * i));
    bytes[0x20 + i] = static_cast<uint8_t>(trackOffset >> (8 * i));
  }
  return bytes;
}

// All these files have the raw length, so a header that fails one check shows up as kRaw. The disk
// size must lie between 0x2A0 and the length of the file, and a track entry may equal the disk
// size but not pass it. Both fields are judged as signed numbers.
TEST(Recognition, RawSizedFileWithAD88Header) {
  struct Case {
    const char* what;
    uint32_t diskSize;
    uint32_t entry;   // of track 0
    int32_t entryAt;  // and stored at this track's place (-1: only track 0)
    ImageKind kind;
  };
  const uint32_t size = kRawSize;
  const Case cases[] = {
      {"the whole file", size, 688, -1, ImageKind::kD88},
      {"less than the file", 50000, 688, -1, ImageKind::kD88},
      {"past the file", size + 1, 688, -1, ImageKind::kRaw},
      {"a bare header", 688, 0, -1, ImageKind::kD88},
      {"shorter than a header of 160 entries", 0x29F, 0, -1, ImageKind::kRaw},
      {"a header of 160 entries", 0x2A0, 0, -1, ImageKind::kD88},
      {"size 0", 0, 0, -1, ImageKind::kRaw},
      {"negative size", 0x80000000u, 0, -1, ImageKind::kRaw},
      {"entry at the disk's end", 50000, 50000, -1, ImageKind::kD88},
      {"entry past the disk's end", 50000, 50001, -1, ImageKind::kRaw},
      {"negative entry", 50000, 0xFFFFFFFFu, -1, ImageKind::kRaw},
      {"entry of the last track", 50000, 50001, 163, ImageKind::kRaw},
      {"entry of track 159", 50000, 50001, 159, ImageKind::kRaw},
  };
  for (const Case& c : cases) {
    // When the entry under test belongs to a later track, track 0 gets a good 688, so that a
    // refusal can come only from the later one.
    Bytes bytes = d88Head(size, c.diskSize, c.entryAt < 0 ? c.entry : 688);
    if (c.entryAt >= 0) {
      // Track 163 has its entry at 0x20 + 4 * 163 = 0x2AC, the last four bytes of the header.
      putLe32(bytes, 0x20 + 4 * static_cast<size_t>(c.entryAt), c.entry);
    }
    EXPECT_EQ(recognizeBytes(bytes), c.kind) << c.what;
  }
}

TEST(Recognition, OlderD88TableOf160Entries) {
  // The first record right after 160 entries: its bytes stand where the
  // last four entries would.
  Bytes bytes = d88Head(kRawSize, 100000, 0x2A0);
  // As entries 160 to 163 these bytes would read 0xF1F1F1F1, negative and so out of range. They
  // are ignored as long as a track starts at 0x2A0, because the table must end there.
  for (size_t i = 0x2A0; i < 0x2B0; ++i) {
    bytes[i] = 0xF1;
  }
  EXPECT_EQ(recognizeBytes(bytes), ImageKind::kD88);
  // The same bytes, but no track starts there.
  putLe32(bytes, 0x20, 0x2B0);
  // With track 0 moved to 0x2B0 the table has its full length, the four bad values count as
  // entries, and the header fails.
  EXPECT_EQ(recognizeBytes(bytes), ImageKind::kRaw);
  putLe32(bytes, 0x20, 0x2A0);
  putLe32(bytes, 0x24, 0x2B0);
  // The lowest track start sets the end of the table: a track at 0x2A0 is enough, though another
  // starts at 0x2B0.
  EXPECT_EQ(recognizeBytes(bytes), ImageKind::kD88);
  putLe32(bytes, 0x24, 0x29F);
  // One byte lower and the track would begin inside even the shorter table, which no valid header
  // allows.
  EXPECT_EQ(recognizeBytes(bytes), ImageKind::kRaw);
}

// D88 disks whose names begin with another format's signature.
TEST(Recognition, D88NamedLikeAnotherFormat) {
  // Names with zero bytes in them are built with an explicit length, since a plain literal would
  // end at the first zero and lose the rest of the signature.
  const std::string names[] = {
      "SCP",
      std::string("SCP\x10\x80\x02\x00\x4F\x03\x00\x00\x00", 12),
      "HXCPICFE",
      std::string("HXCPICFE\x00\x28\x02", 11),
      "HXCHFEV3",
      "IMD 1.18: x",
      std::string("IMD \x1A", 5),
      std::string("PK\x03\x04", 4),
      std::string("PK\x05\x06", 4),
      std::string("\x1F\x8B\x08", 3),
      std::string("\x37\x7A\xBC\xAF\x27\x1C", 6),
      std::string("Rar!\x1A\x07\x00", 7),
      std::string("Rar!\x1A\x07\x01\x00", 8),
      "xx-lh5-",
      "xx-lz4-",
  };
  for (const std::string& name : names) {
    const Bytes disk = d88test::DiskBuilder()
                           .name(name)
                           .sector(0, 0, 0, 1, 1, 256, 1)
                           .sector(1, 0, 1, 1, 1, 256, 2)
                           .build();
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88) << name;
    // A second disk makes the first one's size field smaller than the file, which must not weaken
    // the D88 reading.
    EXPECT_EQ(recognizeBytes(d88test::concat({disk, disk})), ImageKind::kD88) << name;
    // Here the signature in the name and the raw length both speak against D88, and the header
    // still has to win.
    Bytes padded = d88test::DiskBuilder().name(name).sizeField(kRawSize).build();
    padded.resize(kRawSize, 0);
    EXPECT_EQ(recognizeBytes(padded), ImageKind::kD88) << name;
  }
}

// A D88 whose first bytes also make an SCP that holds on its own: the
// signature and fields, a track table entry (in the header's reserved
// bytes) naming a track header "TRK" at the first record's data, and a
// revolution whose flux lies inside the file. Only precedence decides:
// a D88 header that holds outweighs it. With the D88's size field broken,
// the same bytes are an SCP that decodes.
TEST(Recognition, D88WhoseFirstBytesAreAWholeScp) {
  Bytes disk = d88test::DiskBuilder()
                   .name(std::string("SCP\x00\x00\x01\x00\x00\x00\x00\x00", 11))
                   .sector(0, 0, 0, 1, 1, 256, 1)
                   .sector(1, 0, 1, 1, 1, 256, 2)
                   .build();
  constexpr size_t kTrackAt = 688 + 16;  // the first record's data
  putLe32(disk, 0x10, kTrackAt);
  const uint8_t track[] = {'T', 'R', 'K', 0, 0x40, 0x0D, 0x03, 0, 8, 0, 0, 0, 16, 0, 0, 0};
  std::copy(std::begin(track), std::end(track), disk.begin() + kTrackAt);
  for (size_t i = 0; i < 8; ++i) {
    disk[kTrackAt + 16 + 2 * i] = 0;
    disk[kTrackAt + 16 + 2 * i + 1] = 80;  // 2 us at 25 ns a tick
  }
  EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88);
  EXPECT_EQ(recognizeBytes(d88test::concat({disk, disk})), ImageKind::kD88);
  Bytes scp = disk;
  putLe32(scp, 0x1C, 0);  // no D88 size field, not even cut short
  EXPECT_EQ(recognizeBytes(scp), ImageKind::kScp);
  d88::ImageFile file;
  ASSERT_TRUE(file.openBytes(scp.data(), static_cast<int64_t>(scp.size())));
  d88fmt::DecodedDisk decoded;
  EXPECT_EQ(d88fmt::decodeScp(file, decoded), d88fmt::DecodeResult::kOk);
  EXPECT_FALSE(decoded.losses.any());
  // Its size field only past the end, as a D88 cut short: the track
  // header that holds makes it an SCP.
  putLe32(scp, 0x1C, static_cast<uint32_t>(scp.size() + 1));
  EXPECT_EQ(recognizeBytes(scp), ImageKind::kScp);
}

// A D88 cut short, its size field past the end of the file, whose name
// begins as an SCP header that holds: revolutions, then a first and last
// track whose table entries are the D88's size field or its track entries,
// past the end too. An SCP cut short before its first track is taken as
// one; a D88 header that holds but for its size is a D88.
TEST(Recognition, D88CutShortNamedLikeAnScp) {
  // An SCP has its revolutions at byte 5, its first and last track at 6 and 7, and the table entry
  // of track t at 0x10 + 4 * t. Track 3 therefore lands on 0x1C, the D88's size field, and track 4
  // on 0x20.
  const std::string names[] = {
      std::string("SCP\x00\x00\x01\x03\x03", 8),  // track 3: the size field
      std::string("SCP\x00\x00\x01\x04\x04", 8),  // track 4: track 0's entry
  };
  for (const std::string& name : names) {
    Bytes disk = d88test::DiskBuilder()
                     .name(name)
                     .sector(0, 0, 0, 1, 1, 256, 1)
                     .sector(1, 0, 1, 1, 1, 256, 2)
                     .build();
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88) << name;
    // One byte less is enough to put the size field past the end of the file.
    disk.resize(disk.size() - 1);
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88) << name;
    // Keeps the whole 688-byte header and cuts into the track data behind it.
    disk.resize(800);
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88) << name;
  }
}

// A D88 cut short whose name begins as an HFE or ImageDisk header that
// holds is a D88: an HFE header's padding makes no D88 size field, and a
// real ImageDisk header's text runs past the D88 name. An ImageDisk whose
// long header text makes a D88 header cut short is an ImageDisk.
TEST(Recognition, D88CutShortNamedLikeAnHfeOrImageDisk) {
  struct Case {
    std::string name;
    ImageKind whole;  // the same first bytes with no D88 header at all
  };
  const Case cases[] = {
      {std::string("HXCPICFE\x00\x28\x02", 11), ImageKind::kHfe},
      {std::string("HXCHFEV3\x00\x28\x01", 11), ImageKind::kHfeV3},
      {std::string("IMD \x1A", 5), ImageKind::kImageDisk},
      {std::string("IMD 1.18: 01/\x1A", 14), ImageKind::kImageDisk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes disk = d88test::DiskBuilder()
                     .name(c.name)
                     .sector(0, 0, 0, 1, 1, 256, 1)
                     .sector(1, 0, 1, 1, 1, 256, 2)
                     .build();
    disk[0x12] = 1;  // an HFE track table at block 1, in the reserved bytes
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88);
    disk.resize(disk.size() - 1);
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88);
    disk.resize(800);
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88);
    putLe32(disk, 0x1C, 0);  // no D88 size field: the other format
    EXPECT_EQ(recognizeBytes(disk), c.whole);
  }
  // Header text of digits past the D88 header: its size field and track
  // entries read as "0000", a D88 cut short; the text ends far past the
  // name, as an ImageDisk's does.
  Bytes imd(2000, '0');
  const std::string signature = "IMD ";
  std::copy(signature.begin(), signature.end(), imd.begin());
  imd[700] = 0x1A;
  std::fill(imd.begin() + 701, imd.end(), 0);
  EXPECT_EQ(recognizeBytes(imd), ImageKind::kImageDisk);
  imd[0x19] = 0x1A;  // the header's end inside the D88's reserved bytes
  EXPECT_EQ(recognizeBytes(imd), ImageKind::kD88);
  imd[0x19] = '0';
  imd[0x1A] = 0x1A;  // at the write protection byte
  EXPECT_EQ(recognizeBytes(imd), ImageKind::kImageDisk);
}

// The tracks a damaged file lacks, in words: a phrase a run of tracks
// lost one way at one place.
TEST(TrackLosses, Phrases) {
  using d88fmt::TrackLoss;
  struct Case {
    const char* what;
    std::vector<d88fmt::MissingTrack> tracks;
    int64_t unreadFrom;
    TrackLoss unreadWhy;
    std::string text;
  };
  const TrackLoss cut = TrackLoss::kCutShort;
  const TrackLoss broken = TrackLoss::kBroken;
  const Case cases[] = {
      {"nothing", {}, -1, cut, ""},
      {"one", {{79, cut, 900}}, -1, cut, "track 79 missing: the file ends at byte 900"},
      {"a run",
       {{70, cut, 900}, {71, cut, 900}, {72, cut, 900}},
       -1,
       cut,
       "tracks 70\u201372 missing: the file ends at byte 900"},
      {"a gap",
       {{70, cut, 900}, {72, cut, 900}},
       -1,
       cut,
       "track 70 missing: the file ends at byte 900; track 72 missing: the file ends at byte 900"},
      {"two ways",
       {{0, broken, 512}, {1, broken, 512}, {2, cut, 900}},
       -1,
       cut,
       "tracks 0\u20131 missing: its data does not hold (byte 512); track 2 missing: the file "
       "ends at byte 900"},
      {"two places",
       {{4, broken, 512}, {5, broken, 516}},
       -1,
       cut,
       "track 4 missing: its data does not hold (byte 512); track 5 missing: its data does not "
       "hold (byte 516)"},
      {"records not read",
       {{2, broken, 40}},
       40,
       broken,
       "track 2 missing: its data does not hold (byte 40); the records from byte 40 on are not "
       "read: the one there does not hold"},
      {"a record cut short",
       {},
       33,
       cut,
       "the record at byte 33 is cut short by the end of the file"},
  };
  for (const Case& c : cases) {
    d88fmt::TrackLosses losses;
    losses.tracks = c.tracks;
    losses.unreadFrom = c.unreadFrom;
    losses.unreadWhy = c.unreadWhy;
    EXPECT_EQ(d88fmt::lossesText(losses), c.text) << c.what;
    EXPECT_EQ(losses.any(), !c.text.empty()) << c.what;
  }
  // A dump of one file a track: each offset is in the track's own file.
  d88fmt::TrackLosses dump;
  dump.inTrackFiles = true;
  dump.tracks = {{4, cut, 900}, {5, cut, 900}, {6, broken, 12}};
  EXPECT_EQ(d88fmt::lossesText(dump),
            "tracks 4\u20135 missing: its track file ends at byte 900; track 6 missing: its track "
            "file does not hold (byte 12)");
  EXPECT_EQ(d88fmt::lossReason(dump, dump.tracks[2]), "its track file does not hold (byte 12)");
  dump.inTrackFiles = false;
  EXPECT_EQ(d88fmt::lossReason(dump, dump.tracks[2]), "its data does not hold (byte 12)");
}

// A file of each format these tools only name, with a header as its
// writers lay it out.
struct NamedCase {
  const char* what;
  Bytes bytes;
  ImageKind kind;
};

Bytes withHead(const std::string& head, size_t size, uint8_t fill = 0) {
  Bytes bytes(size, fill);
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

Bytes fdiHead(uint32_t headerSize, uint32_t dataSize, uint32_t sectorSize) {
  Bytes bytes(4096 + 2048, 0);
  const uint32_t fields[] = {0, 0x90, headerSize, dataSize, sectorSize, 8, 2, 77};
  for (size_t i = 0; i < 8; ++i) {
    putLe32(bytes, 4 * i, fields[i]);
  }
  return bytes;
}

std::vector<NamedCase> namedCases() {
  const std::string woz = "\xFF\x0A\x0D\x0A";
  Bytes dmk = withHead(std::string("\x00\x28\x00\x19\x00", 5), 16 + size_t{40} * 2 * 0x1900);
  Bytes dim = withHead(std::string("\x01", 1), 256 + size_t{1261568}, 0xE5);
  std::fill(dim.begin() + 1, dim.begin() + 256, 0);
  return {
      {"Extended CPC DSK", withHead("EXTENDED CPC DSK File\r\nDisk-Info\r\nd88test\x28\x02", 4096),
       ImageKind::kExtendedDsk},
      {"CPC DSK", withHead("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 4096), ImageKind::kCpcDsk},
      {"Teledisk", withHead(std::string("TD\x00\x00\x15\x00\x01\x00\x00\x02", 10), 2000),
       ImageKind::kTeledisk},
      {"Teledisk, compressed",
       withHead(std::string("td\x00\x00\x0A\x00\x01\x00\x00\x02", 10), 2000), ImageKind::kTeledisk},
      {"DMK", dmk, ImageKind::kDmk},
      {"WOZ 1", withHead("WOZ1" + woz + "\x01\x02\x03\x04INFO", 3000), ImageKind::kWoz},
      {"WOZ 2", withHead("WOZ2" + woz + "\x01\x02\x03\x04INFO", 3000), ImageKind::kWoz},
      {"A2R 2", withHead("A2R2" + woz + "INFO", 3000), ImageKind::kA2r},
      {"A2R 3", withHead("A2R3" + woz + "INFO", 3000), ImageKind::kA2r},
      {"IPF", withHead(std::string("CAPS\x00\x00\x00\x0C", 8), 3000), ImageKind::kIpf},
      {"86F", withHead("86BF\x0C\x02", 3000), ImageKind::k86f},
      {"MFI", withHead("MAMEFLOP\x54", 3000), ImageKind::kMfi},
      {"MFI, older", withHead("MESSFLOPPYIMAGE\x54", 3000), ImageKind::kMfi},
      {"FDI", fdiHead(4096, 1261568, 1024), ImageKind::kFdi},
      {"HDM", d88test::pattern(31, 1261568), ImageKind::kHdm},
      {"NFD r0", withHead(std::string("T98FDDIMAGE.R0\0", 15), 5000), ImageKind::kNfd},
      {"NFD r1", withHead(std::string("T98FDDIMAGE.R1\0", 15), 5000), ImageKind::kNfd},
      {"DIM", dim, ImageKind::kDim},
  };
}

TEST(Recognition, NamedFormats) {
  for (const NamedCase& c : namedCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recognizeBytes(c.bytes), c.kind);
    EXPECT_TRUE(d88fmt::isNamedOnly(c.kind));
    EXPECT_FALSE(d88fmt::isArchive(c.kind));
    // Named, never read: the reader holds no image.
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    const Opened opened = openBytesAsFile(c.bytes, reader, image);
    EXPECT_EQ(opened.result, OpenResult::kNotRead);
    EXPECT_EQ(opened.kind, c.kind);
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_FALSE(reader.imageFile().isOpen());
    EXPECT_EQ(image.decoded(), nullptr);
    // A D88 disk named with the file's first bytes, of the file's size,
    // whose header holds, is a D88.
    const std::string name(c.bytes.begin(), c.bytes.begin() + 16);
    Bytes disk = d88test::DiskBuilder()
                     .name(name)
                     .sizeField(static_cast<uint32_t>(c.bytes.size()))
                     .sector(0, 0, 0, 1, 1, 256, 1)
                     .build();
    disk.resize(c.bytes.size(), 0);
    EXPECT_EQ(recognizeBytes(disk), ImageKind::kD88);
  }
}

// Each header one field off: no longer that format. The signatures are
// the table's; these are the formats with fields to check.
TEST(Recognition, NamedFormatsWhoseHeadersDoNotHold) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes dmk = withHead(std::string("\x00\x28\x00\x19\x00", 5), 16 + size_t{40} * 2 * 0x1900);
  auto dmkWith = [&](size_t at, uint8_t value, size_t size = 0) {
    Bytes bytes = dmk;
    bytes[at] = value;
    if (size != 0) {
      bytes.resize(size);
    }
    return bytes;
  };
  Bytes dim = withHead(std::string("\x04", 1), 256 + size_t{1261568}, 0);
  const Case cases[] = {
      {"Teledisk version 0.9", withHead(std::string("TD\x00\x00\x09", 5), 2000)},
      {"Teledisk version 2.2", withHead(std::string("TD\x00\x00\x16", 5), 2000)},
      {"Teledisk as Td", withHead(std::string("Td\x00\x00\x15", 5), 2000)},
      {"WOZ without its line ends", withHead("WOZ2\xFF\x0A\x0D\x0B", 3000)},
      {"A2R 1", withHead("A2R1\xFF\x0A\x0D\x0A", 3000)},
      {"NFD r2", withHead(std::string("T98FDDIMAGE.R2\0", 15), 5000)},
      {"DMK write protection 1", dmkWith(0, 1)},
      {"DMK of no track", dmkWith(1, 0)},
      {"DMK track of its ID table alone", dmkWith(3, 0, 16 + 40 * 2 * 0x80)},
      {"DMK unknown flag", dmkWith(4, 0x01)},
      {"DMK reserved byte", dmkWith(5, 1)},
      {"DMK native word", dmkWith(12, 1)},
      {"DMK larger than its tracks", dmkWith(0, 0, dmk.size() + 1)},
      {"DMK of its header alone", dmkWith(0, 0, 16)},
      {"DMK single sided, of two sides' size", dmkWith(4, 0x10)},
      {"FDI header size 4095", fdiHead(4095, 1261568, 1024)},
      {"FDI first field not 0",
       [] {
         Bytes bytes = fdiHead(4096, 1261568, 1024);
         bytes[0] = 1;
         return bytes;
       }()},
      {"FDI three sides",
       [] {
         Bytes bytes = fdiHead(4096, 77 * 3 * 8 * 1024, 1024);
         bytes[24] = 3;
         return bytes;
       }()},
      {"FDI data size off", fdiHead(4096, 1261567, 1024)},
      {"FDI sector size 1000", fdiHead(4096, 77 * 2 * 8 * 1000, 1000)},
      {"DIM media 4", dim},
      {"DIM 2HD one byte short", Bytes(1261823, 1)},
      {"HDM one byte long", d88test::pattern(31, 1261569)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recognizeBytes(c.bytes), ImageKind::kD88) << c.what;
  }
}

// Each signature is set beside near misses, with one byte changed or the text at another offset,
// which must not count. LZH has its mark at offset 2, and there both the letters and the closing
// dash matter.
TEST(Recognition, Archives) {
  struct Case {
    std::string signature;
    size_t at;
    ImageKind kind;
  };
  const Case cases[] = {
      {std::string("PK\x03\x04", 4), 0, ImageKind::kZip},
      {std::string("PK\x05\x06", 4), 0, ImageKind::kZip},
      {std::string("PK\x07\x08", 4), 0, ImageKind::kZip},
      {std::string("PK\x03\x05", 4), 0, ImageKind::kD88},
      {"\x1F\x8B\x08", 0, ImageKind::kGzip},
      {"\x1F\x8B\x07", 0, ImageKind::kD88},
      {"-lh5-", 2, ImageKind::kLzh},
      {"-lhd-", 2, ImageKind::kLzh},
      {"-lz4-", 2, ImageKind::kLzh},
      {"-lx5-", 2, ImageKind::kD88},
      {"-lh5x", 2, ImageKind::kD88},
      {"xlh5-", 2, ImageKind::kD88},
      {"-Lh5-", 2, ImageKind::kD88},
      {"-lh5-", 1, ImageKind::kD88},
      {"\x37\x7A\xBC\xAF\x27\x1C", 0, ImageKind::k7z},
      {"\x37\x7A\xBC\xAF\x27\x1D", 0, ImageKind::kD88},
      {std::string("Rar!\x1A\x07\x00", 7), 0, ImageKind::kRar},
      {std::string("Rar!\x1A\x07\x01\x00", 8), 0, ImageKind::kRar},
      {std::string("Rar!\x1A\x07\x02", 7), 0, ImageKind::kD88},
  };
  for (const Case& c : cases) {
    // Too short for a D88 header, longer than one, and the raw length. A signature has to be found
    // at each size, and it comes before the raw length.
    for (const size_t size : {size_t{100}, size_t{5000}, kRawSize}) {
      Bytes bytes = d88test::pattern(21, size);
      std::copy(c.signature.begin(), c.signature.end(),
                bytes.begin() + static_cast<ptrdiff_t>(c.at));
      // A near miss is left with nothing but its length, so it turns into kRaw at the raw size and
      // kD88 at the others.
      const ImageKind want =
          c.kind == ImageKind::kD88 && size == kRawSize ? ImageKind::kRaw : c.kind;
      EXPECT_EQ(recognizeBytes(bytes), want)
          << d88fmt::kindName(c.kind) << " " << c.at << " " << size;
    }
  }
  // An archive is only named: the reader has read it as a D88.
  Bytes zip = d88test::pattern(22, 3000);
  zip[0] = 'P';
  zip[1] = 'K';
  zip[2] = 3;
  zip[3] = 4;
  d88::D88Reader reader;
  d88fmt::AnyImage image;
  const Opened opened = openBytesAsFile(zip, reader, image);
  // An archive is not an error to open(), and the file stays open. A caller that wants to turn it
  // away has to look at the kind, for instance with isArchive.
  EXPECT_EQ(opened.result, OpenResult::kOpened);
  EXPECT_EQ(opened.kind, ImageKind::kZip);
  EXPECT_TRUE(reader.imageFile().isOpen());
  EXPECT_EQ(image.decoded(), nullptr);
}

TEST(Recognition, ScpStructure) {
  EXPECT_EQ(recognizeBytes(scpFile(0, 3)), ImageKind::kScp);
  EXPECT_EQ(recognizeBytes(scpFile(165, 3)), ImageKind::kScp);
  EXPECT_EQ(recognizeBytes(scpFile(167, 1)), ImageKind::kScp);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;  // bytes written
    ImageKind kind;
  };
  const Case cases[] = {
      {"no revolution", 5, 0, 1, ImageKind::kD88},
      {"255 revolutions: headers past the file, cut short", 5, 255, 1, ImageKind::kScp},
      {"first after last", 6, 3, 1, ImageKind::kD88},
      {"first is last", 6, 2, 1, ImageKind::kScp},
      {"last track 168", 7, 168, 1, ImageKind::kD88},
      {"more tracks named, absent", 7, 167, 1, ImageKind::kScp},
      {"flux width 16", 9, 16, 1, ImageKind::kScp},
      {"flux width 8", 9, 8, 1, ImageKind::kD88},
      {"heads 2", 10, 2, 1, ImageKind::kScp},
      {"heads 3", 10, 3, 1, ImageKind::kD88},
      // The tracks are the decoder's to judge: the file is an SCP.
      {"offset inside the header", 0x10, 687, 4, ImageKind::kScp},
      {"offset past the file: cut short", 0x10, 100000, 4, ImageKind::kScp},
      {"track number wrong", 688 + 3, 1, 1, ImageKind::kScp},
      {"not a track header", 688, 'X', 1, ImageKind::kScp},
      {"signature", 2, 'Q', 1, ImageKind::kD88},
  };
  for (const Case& c : cases) {
    Bytes bytes = scpFile(0, 3);
    for (int i = 0; i < c.width; ++i) {
      bytes[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    EXPECT_EQ(recognizeBytes(bytes), c.kind) << c.what;
  }
  // No track at all: an SCP with nothing on it.
  Bytes empty = scpFile(0, 1);
  putLe32(empty, 0x10, 0);
  EXPECT_EQ(recognizeBytes(empty), ImageKind::kScp);
  // Cut anywhere past its signature, even inside its header, the file is
  // an SCP (which the decoder reads as far as it holds), not a D88. A
  // header cut before a field is judged by the fields it has.
  const Bytes file = scpFile(0, 3);
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
    const ImageKind kind = recognizeBytes(prefix);
    EXPECT_EQ(kind, cut >= 3 ? ImageKind::kScp : ImageKind::kD88) << cut;
  }
  Bytes bad = scpFile(0, 3);
  bad[5] = 0;  // no revolution
  for (size_t cut = 0; cut <= 688; ++cut) {
    const Bytes prefix(bad.begin(), bad.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(recognizeBytes(prefix), cut >= 3 && cut <= 5 ? ImageKind::kScp : ImageKind::kD88)
        << cut;
  }
}

TEST(Recognition, HfeStructure) {
  EXPECT_EQ(recognizeBytes(hfeFile("HXCPICFE", 3)), ImageKind::kHfe);
  EXPECT_EQ(recognizeBytes(hfeFile("HXCHFEV3", 3)), ImageKind::kHfeV3);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    ImageKind kind;
  };
  const Case cases[] = {
      {"revision 1", 8, 1, ImageKind::kD88},
      {"no track", 9, 0, ImageKind::kD88},
      {"fewer tracks", 9, 2, ImageKind::kHfe},
      // The fourth entry points past the file: the decoder's to judge.
      {"more tracks than the table holds", 9, 4, ImageKind::kHfe},
      {"one side", 10, 1, ImageKind::kHfe},
      {"no side", 10, 0, ImageKind::kD88},
      {"three sides", 10, 3, ImageKind::kD88},
      {"track table at block 0", 0x12, 0, ImageKind::kD88},
      {"track table at the last block", 0x12, 4, ImageKind::kHfe},
      // The table and the tracks are the decoder's to judge: the file is an
      // HFE, broken or cut short.
      {"track table past the file", 0x12, 5, ImageKind::kHfe},
      {"first track at block 0", 512, 0, ImageKind::kHfe},
      {"first track of no bytes", 512 + 3, 0, ImageKind::kHfe},
      {"first track past the file", 512, 5, ImageKind::kHfe},
      {"first track at the end of the file", 512, 4, ImageKind::kHfe},
      {"later track at block 0", 512 + 8, 0, ImageKind::kHfe},
      {"later track past the file", 512 + 8, 5, ImageKind::kHfe},
      {"signature", 7, 'F', ImageKind::kD88},
  };
  for (const Case& c : cases) {
    Bytes bytes = hfeFile("HXCPICFE", 3);
    bytes[c.offset] = c.value;
    if (c.offset == 0x12 && c.value == 4) {
      // The table moved to the last block, pointing at tracks 2 to 4.
      std::copy(bytes.begin() + 512, bytes.begin() + 1024, bytes.begin() + ptrdiff_t{4} * 512);
    }
    EXPECT_EQ(recognizeBytes(bytes), c.kind) << c.what;
  }
  // Cut anywhere past its signature, the file is an HFE of its version
  // (which the decoder reads as far as it holds), not a D88.
  for (const char* signature : {"HXCPICFE", "HXCHFEV3"}) {
    const Bytes file = hfeFile(signature, 3);
    const ImageKind want = signature[3] == 'P' ? ImageKind::kHfe : ImageKind::kHfeV3;
    for (size_t cut = 0; cut <= file.size(); cut += cut < 64 ? 1 : 32) {
      const Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_EQ(recognizeBytes(prefix), cut >= 8 ? want : ImageKind::kD88) << signature << cut;
    }
  }
}

TEST(Recognition, ImageDiskHeader) {
  EXPECT_EQ(recognizeBytes(imdFile({{3, 0, 0, 1, {{1, 1}}}})), ImageKind::kImageDisk);
  struct Case {
    const char* what;
    Bytes bytes;
    ImageKind kind;
  };
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const Case cases[] = {
      // The header cut short by the end of the file.
      {"no end of header", text("IMD 1.18: x\r\n"), ImageKind::kImageDisk},
      {"tab in the header", text("IMD 1.18\tx\x1A"), ImageKind::kImageDisk},
      {"control byte in the header", text(std::string("IMD 1.18\x01x\x1A")), ImageKind::kD88},
      {"NUL in the header", text(std::string("IMD 1.18\0x\x1A", 11)), ImageKind::kD88},
      {"byte 0x7F in the header", text("IMD 1.18\x7Fx\x1A"), ImageKind::kD88},
      {"byte 0x80 in the header", text("IMD 1.18\x80x\x1A"), ImageKind::kD88},
      {"bare signature", text("IMD \x1A"), ImageKind::kImageDisk},
      {"signature alone", text("IMD "), ImageKind::kImageDisk},
      // The records are the decoder's to judge: the file is an ImageDisk.
      {"mode 6", text(std::string("IMD \x1A\x06\x00\x00\x00\x01", 10)), ImageKind::kImageDisk},
      {"head 2", text(std::string("IMD \x1A\x03\x00\x02\x00\x01", 10)), ImageKind::kImageDisk},
      {"size code 7", text(std::string("IMD \x1A\x03\x00\x00\x00\x07", 10)), ImageKind::kImageDisk},
      {"track record cut short", text(std::string("IMD \x1A\x03\x00\x00\x00", 9)),
       ImageKind::kImageDisk},
      {"sector type 9", text(std::string("IMD \x1A\x03\x00\x00\x01\x01\x01\x09", 12)),
       ImageKind::kImageDisk},
      {"signature", text("IMD1 \x1A"), ImageKind::kD88},
      {"signature cut short", text("IMD"), ImageKind::kD88},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recognizeBytes(c.bytes), c.kind) << c.what;
  }
}

}  // namespace
