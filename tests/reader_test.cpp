// Unit tests of D88Reader on small images built in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "d88/d88_format.h"
#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace {

using d88::D88Reader;
using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::SectorRecord;

class ReaderTest : public ::testing::Test {
 protected:
  // Writes `image` to a file and opens it; every test starts from a path.
  void openImage(const Bytes& image) {
    d88test::writeFile(imagePath(), image);
    ASSERT_TRUE(reader.open(imagePath().c_str()));
  }
  std::string imagePath() const { return dir.file("image.d88"); }

  int32_t read(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t capacity) {
    buffer.assign(buffer.size(), 0xEE);
    return reader.readSector(track, c, h, r, n, buffer.data(), capacity);
  }

  d88test::TempDir dir;
  D88Reader reader;
  Bytes buffer = Bytes(70000, 0xEE);
};

SectorRecord record(uint8_t c, uint8_t h, uint8_t r, uint8_t n, Bytes data) {
  SectorRecord out;
  out.c = c;
  out.h = h;
  out.r = r;
  out.n = n;
  out.data = std::move(data);
  return out;
}

// Names parameterized cases after their `what` field.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.what;
  }
};

Bytes named(const std::string& name) { return DiskBuilder().name(name).build(); }

// --- open and the disk index ----------------------------------------------

TEST_F(ReaderTest, FileShorterThanOneHeaderHoldsNoDisk) {
  openImage(Bytes(687, 0));
  EXPECT_EQ(reader.diskCount(), 0);
  EXPECT_FALSE(reader.selectDisk(0));
}

// Paths are UTF-8; on Windows a name that no ANSI code page can spell must
// open as well as any other.
TEST_F(ReaderTest, OpensANameOutsideTheAnsiCodePage) {
  const std::string path = dir.file("ディスク・один.d88");
  d88test::writeFile(path, named("A"));
  ASSERT_TRUE(reader.open(path.c_str()));
  ASSERT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "A");
}

TEST_F(ReaderTest, DisksAreFoundBySizeFieldsInFileOrder) {
  Bytes a = DiskBuilder().name("FIRST").sector(0, 0, 0, 1, 1, 300, 0x11).build();
  Bytes b = DiskBuilder().name("SECOND").build();
  Bytes c = DiskBuilder().name("THIRD").sector(3, 1, 1, 2, 1, 256, 0x33).build();
  openImage(d88test::concat({a, b, c}));
  ASSERT_EQ(reader.diskCount(), 3);
  const char* names[] = {"FIRST", "SECOND", "THIRD"};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.selectDisk(i));
    EXPECT_STREQ(reader.diskName(), names[i]);
  }
  EXPECT_EQ(read(3, 1, 1, 2, 1, 256), 256);
  EXPECT_EQ(buffer[0], 0x33);
}

TEST_F(ReaderTest, TrailingBytesShorterThanAHeaderAreNoDisk) {
  openImage(d88test::concat({named("A"), Bytes(687, 0)}));
  EXPECT_EQ(reader.diskCount(), 1);
}

TEST_F(ReaderTest, AtMost64DisksAreIndexed) {
  std::vector<Bytes> disks;
  disks.reserve(66);
  for (int i = 0; i < 66; ++i) {
    disks.push_back(named("D" + std::to_string(i)));
  }
  openImage(d88test::concat(disks));
  EXPECT_EQ(reader.diskCount(), 64);
  ASSERT_TRUE(reader.selectDisk(63));
  EXPECT_STREQ(reader.diskName(), "D63");
  EXPECT_FALSE(reader.selectDisk(64));
}

struct StopCase {
  const char* what;
  uint32_t sizeField;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class IndexStopTest : public ReaderTest, public ::testing::WithParamInterface<StopCase> {};

// A size of 0 or less cannot lead to a further disk: the disk counts and
// indexing ends, though more disks follow in the file.
TEST_P(IndexStopTest, DiskWithNonPositiveSizeEndsTheIndex) {
  Bytes first = DiskBuilder().name("A").sizeField(GetParam().sizeField).build();
  openImage(d88test::concat({first, named("B"), named("C")}));
  EXPECT_EQ(reader.diskCount(), 1);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "A");
}

INSTANTIATE_TEST_SUITE_P(Sizes, IndexStopTest,
                         ::testing::Values(StopCase{"zero", 0}, StopCase{"two_to_31", 0x80000000u},
                                           StopCase{"all_ones", 0xFFFFFFFFu},
                                           // Its complement, 688, is where the next
                                           // header stands.
                                           StopCase{"complement_is_a_header", 0xFFFFFD4Fu}),
                         CaseName());

TEST_F(ReaderTest, MissingFileFailsAndLeavesNoDisk) {
  openImage(d88test::concat({named("A"), named("B")}));
  ASSERT_EQ(reader.diskCount(), 2);
  EXPECT_FALSE(reader.open(dir.file("absent.d88").c_str()));
  EXPECT_EQ(reader.diskCount(), 0);
  EXPECT_FALSE(reader.selectDisk(0));
}

TEST_F(ReaderTest, DirectoryIsNotAnImage) {
  EXPECT_FALSE(reader.open(dir.path().u8string().c_str()));
  EXPECT_EQ(reader.diskCount(), 0);
  EXPECT_FALSE(reader.selectDisk(0));
}

TEST_F(ReaderTest, OpeningAnotherFileForgetsTheCurrentDisk) {
  openImage(DiskBuilder().name("OLD").mediaType(0x20).sector(0, 0, 0, 1, 1, 256, 0x44).build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 256), 256);

  // The new file has no track 0; reads must not apply the old track table.
  const std::string other = dir.file("other.d88");
  d88test::writeFile(other, d88test::concat({Bytes(2000, 0x55)}));
  ASSERT_TRUE(reader.open(other.c_str()));
  EXPECT_STREQ(reader.diskName(), "");
  EXPECT_EQ(reader.mediaType(), -1);
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
}

TEST_F(ReaderTest, OpenWithoutPathClosesTheReader) {
  openImage(DiskBuilder().sector(0, 0, 0, 1, 1, 256, 0x44).build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_TRUE(reader.open(nullptr));
  EXPECT_EQ(reader.diskCount(), 0);
  EXPECT_EQ(reader.mediaType(), -1);
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
  EXPECT_FALSE(reader.selectDisk(0));
}

// After open(nullptr) or an open that fails, nothing of the earlier file or
// its current disk is left to be read: no name, size, track table or walk.
TEST_F(ReaderTest, NothingOfTheEarlierFileOutlivesAClosingOrFailedOpen) {
  struct Case {
    const char* what;
    std::string path;  // empty: open(nullptr)
    bool opens;
  };
  std::vector<Case> cases = {
      {"no path", "", true},
      {"a missing file", dir.file("absent.d88"), false},
      {"a directory", dir.path().u8string(), false},
  };
#if !defined(_WIN32)
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"a FIFO", fifo, false});
#endif
  Bytes image = DiskBuilder().name("OLD").mediaType(0x20).sector(0, 0, 0, 1, 1, 256, 0x44).build();
  image[d88::kWriteProtectOffset] = 0x10;
  for (const Case& c : cases) {
    openImage(image);
    ASSERT_TRUE(reader.selectDisk(0));
    ASSERT_NE(reader.trackEntry(0), 0);
    ASSERT_TRUE(reader.writeProtected());
    EXPECT_EQ(reader.open(c.path.empty() ? nullptr : c.path.c_str()), c.opens) << c.what;
    EXPECT_EQ(reader.diskCount(), 0) << c.what;
    EXPECT_EQ(reader.diskOffset(0), -1) << c.what;
    EXPECT_EQ(reader.fileSize(), -1) << c.what;
    EXPECT_STREQ(reader.diskName(), "") << c.what;
    EXPECT_EQ(reader.diskSize(), 0) << c.what;
    EXPECT_EQ(reader.mediaType(), -1) << c.what;
    EXPECT_FALSE(reader.writeProtected()) << c.what;
    EXPECT_EQ(reader.indexStop(), d88::IndexStop::kEndOfFile) << c.what;
    EXPECT_EQ(reader.indexStopPosition(), 0) << c.what;
    EXPECT_FALSE(reader.readFailed()) << c.what;
    for (int32_t track : {0, 1}) {
      EXPECT_EQ(reader.trackEntry(track), 0) << c.what;
      EXPECT_FALSE(reader.hasTrack(track)) << c.what;
      EXPECT_TRUE(reader.beginWalk(track).done) << c.what;
    }
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0) << c.what;
    EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 1, buffer.data(), 256), 0) << c.what;
    Bytes ids(16);
    EXPECT_EQ(reader.listSectorIds(0, ids.data(), 16), 0) << c.what;
    EXPECT_FALSE(reader.selectDisk(0)) << c.what;
  }
}

// --- selectDisk --------------------------------------------------------------

TEST_F(ReaderTest, SelectDiskTakesNameAndMediaType) {
  openImage(d88test::concat({DiskBuilder().name("0123456789ABCDEFG").mediaType(0x10).build(),
                             DiskBuilder().name("SHORT").mediaType(0x20).build()}));
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "0123456789ABCDEF");  // 16 bytes at most
  EXPECT_EQ(reader.mediaType(), 0x10);
  ASSERT_TRUE(reader.selectDisk(1));
  EXPECT_STREQ(reader.diskName(), "SHORT");
  EXPECT_EQ(reader.mediaType(), 0x20);
}

TEST_F(ReaderTest, FailedSelectLeavesNoDiskCurrent) {
  openImage(DiskBuilder().name("A").mediaType(0x10).sector(0, 0, 0, 1, 1, 256, 1).build());
  for (int32_t index : {1, -1}) {
    ASSERT_TRUE(reader.selectDisk(0));
    EXPECT_FALSE(reader.selectDisk(index));
    EXPECT_STREQ(reader.diskName(), "");
    EXPECT_EQ(reader.mediaType(), -1);
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
    Bytes ids(16);
    EXPECT_EQ(reader.listSectorIds(0, ids.data(), 16), 0);
  }
}

TEST_F(ReaderTest, SelectFailsWhenTheHeaderIsGoneFromTheFile) {
  // The first disk is larger than what the stream keeps of the file, so
  // once its sector has been read the second header must really be read
  // again from the file.
  Bytes big = DiskBuilder().name("BIG").sector(0, 0, 0, 1, 1, 60000, 7).build();
  openImage(d88test::concat({big, DiskBuilder().name("B").sector(0, 0, 0, 1, 1, 256, 9).build()}));
  ASSERT_EQ(reader.diskCount(), 2);
  ASSERT_TRUE(reader.selectDisk(1));
  // Cut shorter while open: a read that ends before the size at open is a
  // read error, whichever read meets the new end first (the sector's, whose
  // block reaches past it, or the header's).
  std::filesystem::resize_file(imagePath(), big.size() + 100);
  ASSERT_TRUE(reader.selectDisk(0));
  (void)read(0, 0, 0, 1, 1, 60000);
  EXPECT_FALSE(reader.selectDisk(1));
  EXPECT_TRUE(reader.readFailed());
  EXPECT_EQ(reader.readError(), EIO);
  EXPECT_STREQ(reader.diskName(), "");
  EXPECT_EQ(reader.mediaType(), -1);
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
}

// Selecting the current disk again reads nothing: its header is kept as
// read; another disk's header is read, and the first again after it.
TEST_F(ReaderTest, SelectingTheCurrentDiskAgainReadsNothing) {
  Bytes big = DiskBuilder().name("BIG").sector(0, 0, 0, 1, 1, 60000, 7).build();
  openImage(d88test::concat({big, DiskBuilder().name("B").sector(0, 0, 0, 1, 1, 256, 9).build()}));
  ASSERT_TRUE(reader.selectDisk(1));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 256), 256);
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 60000), 60000);
  const d88test::FailingReads reads(0);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reads.calls(), 0);
  EXPECT_STREQ(reader.diskName(), "BIG");
  EXPECT_EQ(read(0, 0, 0, 1, 1, 60000), 60000);
  ASSERT_TRUE(reader.selectDisk(1));
  EXPECT_GT(reads.calls(), 0);
  EXPECT_STREQ(reader.diskName(), "B");
}

// --- readSector ---------------------------------------------------------------

TEST_F(ReaderTest, ReadsBeforeAnySelectFindNothing) {
  openImage(DiskBuilder().sector(0, 0, 0, 1, 1, 256, 1).build());
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
  Bytes ids(16);
  EXPECT_EQ(reader.listSectorIds(0, ids.data(), 16), 0);
}

TEST_F(ReaderTest, SectorsAreFoundByIdInAnyOrder) {
  openImage(DiskBuilder()
                .sector(5, record(2, 1, 3, 1, d88test::pattern(3, 256)))
                .sector(5, record(2, 1, 1, 1, d88test::pattern(1, 256)))
                .sector(5, record(2, 1, 2, 0, d88test::pattern(2, 128)))
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  for (int r : {1, 3}) {
    ASSERT_EQ(read(5, 2, 1, r, 1, 256), 256);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256),
              d88test::pattern(static_cast<uint32_t>(r), 256));
  }
  ASSERT_EQ(read(5, 2, 1, 2, 0, 1000), 128);  // capacity above the data size
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 128), d88test::pattern(2, 128));
  EXPECT_EQ(buffer[128], 0xEE);
}

TEST_F(ReaderTest, CapacityTruncatesTheRead) {
  openImage(DiskBuilder().sector(0, record(0, 0, 1, 1, d88test::pattern(5, 256))).build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 100), 100);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), d88test::pattern(5, 100));
  EXPECT_EQ(buffer[100], 0xEE);
  EXPECT_EQ(read(0, 0, 0, 1, 1, 0), 0);
  EXPECT_EQ(read(0, 0, 0, 1, 1, -1), 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

struct MissCase {
  const char* what;
  int32_t track, c, h, r, n;
};

void PrintTo(const MissCase& c, std::ostream* os) { *os << c.what; }

class SectorMissTest : public ReaderTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(SectorMissTest, FindsNothing) {
  openImage(DiskBuilder().sector(7, 3, 1, 5, 1, 256, 1).build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(7, 3, 1, 5, 1, 256), 256);
  const MissCase& m = GetParam();
  EXPECT_EQ(read(m.track, m.c, m.h, m.r, m.n, 256), 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Ids, SectorMissTest,
                         ::testing::Values(MissCase{"other_c", 7, 4, 1, 5, 1},
                                           MissCase{"other_h", 7, 3, 0, 5, 1},
                                           MissCase{"other_r", 7, 3, 1, 6, 1},
                                           MissCase{"other_n", 7, 3, 1, 5, 2},
                                           MissCase{"c_plus_256", 7, 3 + 256, 1, 5, 1},
                                           MissCase{"r_minus_256", 7, 3, 1, 5 - 256, 1},
                                           MissCase{"absent_track", 6, 3, 1, 5, 1},
                                           MissCase{"track_minus_1", -1, 3, 1, 5, 1},
                                           MissCase{"track_164", 164, 3, 1, 5, 1}),
                         CaseName());

struct EntryCase {
  const char* what;
  int64_t entryFromSize;  // entry = disk size + this
  bool found;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class TrackEntryTest : public ReaderTest, public ::testing::WithParamInterface<EntryCase> {};

// The track's records are placed right after the disk's stated end, and the
// entry points around there.
TEST_P(TrackEntryTest, EntriesAboveTheDiskSizeAreAbsent) {
  Bytes disk = DiskBuilder().name("A").build();
  const uint32_t size = static_cast<uint32_t>(disk.size());
  const uint32_t entry = static_cast<uint32_t>(size + GetParam().entryFromSize);
  disk = DiskBuilder().name("A").trackEntry(9, entry).build();
  Bytes tail = DiskBuilder().sector(0, 1, 2, 3, 1, 256, 0x77).build();
  // The next disk's header starts the tail; its first record lies at 688.
  Bytes image = d88test::concat({disk, Bytes(tail.begin() + 688, tail.end()), Bytes(300, 0)});
  openImage(image);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(9, 1, 2, 3, 1, 256), GetParam().found ? 256 : 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, TrackEntryTest,
                         ::testing::Values(EntryCase{"equal_to_size", 0, true},
                                           EntryCase{"one_above_size", 1, false}),
                         CaseName());

struct DiskEndCase {
  const char* what;
  int64_t endFromSecondHeader;  // the size field, less the offset of R2's header
  bool secondRead;
};

void PrintTo(const DiskEndCase& c, std::ostream* os) { *os << c.what; }

class DiskEndTest : public ReaderTest, public ::testing::WithParamInterface<DiskEndCase> {};

// A walk's later header that starts right at the disk's end is not the
// disk's; one that starts inside it is read whole, past the end. Every way
// of walking the track agrees.
TEST_P(DiskEndTest, OnlyAFirstHeaderMayStartAtTheEnd) {
  constexpr int64_t kSecondHeader = 688 + 272;
  const uint32_t size = static_cast<uint32_t>(kSecondHeader + GetParam().endFromSecondHeader);
  openImage(DiskBuilder()
                .sector(0, 0, 0, 1, 1, 256, 0x11)
                .sector(0, 0, 0, 2, 1, 256, 0x22)
                .sizeField(size)
                .trackEntry(1, static_cast<uint32_t>(kSecondHeader))
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  const int32_t second = GetParam().secondRead ? 256 : 0;
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 256);
  EXPECT_EQ(read(0, 0, 0, 2, 1, 256), second);
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 1, buffer.data(), 512), 256 + second);
  uint8_t ids[16];
  EXPECT_EQ(reader.listSectorIds(0, ids, sizeof ids), GetParam().secondRead ? 8 : 4);
  // Track 1's entry names R2's header: as a first header it is read when
  // it starts at the end, and not when past it.
  EXPECT_EQ(read(1, 0, 0, 2, 1, 256), GetParam().endFromSecondHeader >= 0 ? 256 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, DiskEndTest,
                         ::testing::Values(DiskEndCase{"end_before_the_header", -1, false},
                                           DiskEndCase{"end_at_the_header", 0, false},
                                           DiskEndCase{"end_inside_the_header", 1, true},
                                           DiskEndCase{"end_after_the_header", 16, true}),
                         CaseName());

TEST_F(ReaderTest, NegativeTrackEntryIsAbsent) {
  openImage(DiskBuilder().sector(2, 0, 0, 1, 1, 256, 1).trackEntry(2, 0xFFFFFFF0u).build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(2, 0, 0, 1, 1, 256), 0);
}

// On a disk further into the file, the disk's offset plus a negative entry
// is a readable position: here the records of the first disk's track 2.
TEST_F(ReaderTest, NegativeTrackEntryOnALaterDiskIsAbsent) {
  Bytes first = DiskBuilder().name("A").sector(2, 0, 0, 1, 1, 256, 0x61).build();
  Bytes second = DiskBuilder().name("B").sector(0, 0, 0, 9, 1, 256, 0x62).build();
  const int64_t third = static_cast<int64_t>(first.size() + second.size());
  const int64_t entry = d88::kDiskHeaderSize - third;  // first's track 2 starts at 688
  Bytes last = DiskBuilder()
                   .name("C")
                   .sector(2, 0, 0, 1, 1, 256, 0x63)
                   .trackEntry(2, static_cast<uint32_t>(entry))
                   .build();
  openImage(d88test::concat({first, second, last}));
  ASSERT_EQ(reader.diskCount(), 3);
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(2, 0, 0, 1, 1, 256), 256);
  ASSERT_TRUE(reader.selectDisk(2));
  EXPECT_EQ(read(2, 0, 0, 1, 1, 256), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  Bytes ids(16, 0xEE);
  EXPECT_EQ(reader.listSectorIds(2, ids.data(), 16), 0);
  EXPECT_EQ(ids[0], 0xEE);
}

TEST_F(ReaderTest, EntrySmallerThanTheHeaderIsAccepted) {
  // Track 1's entry 0x20 makes the track table itself a record header:
  // entry 0 spells the ID (C3 H2 R1 N0), entry 1 (0x20) the record count,
  // the upper half of entry 3 a data size of 4. Entries 0 and 3 are far
  // beyond the disk size, so those tracks are absent themselves.
  openImage(DiskBuilder()
                .trackEntry(0, 0x00010203u)
                .trackEntry(1, 0x20)
                .trackEntry(3, 0x00040000u)
                .trackEntry(4, 0x44332211u)
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(1, 3, 2, 1, 0, 256), 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
}

// Track 164 is one past the table. Whatever lies beyond the table must not
// serve as its entry: here the media type 0x20 would point at the table
// itself, which track 1's entry shows to read as a record.
TEST_F(ReaderTest, TrackOnePastTheTableFindsNothing) {
  openImage(DiskBuilder()
                .mediaType(0x20)
                .trackEntry(0, 0x00010203u)  // ID C3 H2 R1 N0
                .trackEntry(1, 0x20)         // record count 0x20
                .trackEntry(3, 0x00040000u)  // data size 4
                .trackEntry(4, 0x44332211u)
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(reader.mediaType(), 0x20);
  ASSERT_EQ(read(1, 3, 2, 1, 0, 256), 4);
  EXPECT_EQ(read(d88::kTrackCount, 3, 2, 1, 0, 256), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  Bytes ids(16, 0xEE);
  EXPECT_EQ(reader.listSectorIds(d88::kTrackCount, ids.data(), 16), 0);
  EXPECT_EQ(ids[0], 0xEE);
}

TEST_F(ReaderTest, RecordCountZeroHidesTheRecord) {
  SectorRecord hidden = record(0, 0, 1, 1, Bytes(256, 1));
  hidden.recordCount = 0;
  openImage(DiskBuilder().sector(0, hidden).build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
  Bytes ids(8);
  EXPECT_EQ(reader.listSectorIds(0, ids.data(), 8), 0);
}

TEST_F(ReaderTest, WalkEndsAfterTheRecordThatTheCountNames) {
  DiskBuilder disk;
  for (uint8_t r = 1; r <= 3; ++r) {
    SectorRecord rec = record(0, 0, r, 1, Bytes(256, r));
    rec.recordCount = 2;  // the third record lies beyond the track's end
    disk.sector(0, rec);
  }
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 256);
  EXPECT_EQ(read(0, 0, 0, 3, 1, 256), 0);
}

TEST_F(ReaderTest, CountsThatNeverMatchTheirPositionStillEndTheWalk) {
  DiskBuilder disk;
  const uint16_t counts[] = {1000, 1, 1, 7};  // position + 1 never equals the count
  for (uint8_t r = 1; r <= 4; ++r) {
    SectorRecord rec = record(0, 0, r, 1, Bytes(256, r));
    rec.recordCount = counts[r - 1];
    disk.sector(0, rec);
  }
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 4, 1, 256), 256);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(read(0, 0, 0, 9, 1, 256), 0);  // walks on to the file's end
  Bytes ids(64);
  EXPECT_EQ(reader.listSectorIds(0, ids.data(), 64), 16);
}

// The walks readSector remembers must give what a fresh walk gives, in
// whatever order sectors are asked for: the first record of an ID, and
// nothing for an ID that only another C, H or N, or another disk, has.
TEST_F(ReaderTest, RememberedWalksGiveTheFirstMatchingRecord) {
  const Bytes disk = DiskBuilder()
                         .sector(0, 0, 0, 2, 1, 256, 0xA2)
                         .sector(0, 0, 1, 1, 1, 256, 0xC1)
                         .sector(0, 0, 0, 1, 1, 256, 0xA1)
                         .sector(0, 0, 0, 2, 1, 256, 0xB2)
                         .sector(0, 0, 0, 3, 2, 512, 0xD3)
                         .sector(0, 0, 0, 3, 1, 256, 0xA3)
                         .build();
  openImage(d88test::concat({disk, DiskBuilder().sector(0, 0, 0, 9, 1, 256, 0xE9).build()}));
  ASSERT_TRUE(reader.selectDisk(0));
  struct Look {
    int32_t h, r, n;
    int32_t length;
    uint8_t first;
  };
  for (const Look& look :
       {Look{0, 3, 1, 256, 0xA3}, Look{0, 2, 1, 256, 0xA2}, Look{1, 1, 1, 256, 0xC1},
        Look{0, 1, 1, 256, 0xA1}, Look{0, 3, 2, 512, 0xD3}, Look{0, 2, 1, 256, 0xA2},
        Look{0, 4, 1, 0, 0xEE}, Look{0, 9, 1, 0, 0xEE}, Look{1, 2, 1, 0, 0xEE}}) {
    EXPECT_EQ(read(0, 0, look.h, look.r, look.n, 1024), look.length) << look.h << look.r << look.n;
    EXPECT_EQ(buffer[0], look.first) << look.h << look.r << look.n;
  }
  ASSERT_TRUE(reader.selectDisk(1));
  EXPECT_EQ(read(0, 0, 0, 2, 1, 1024), 0);
  EXPECT_EQ(read(0, 0, 0, 9, 1, 1024), 256);
}

// The walk readSector remembers is of one track's records: another track
// whose records carry the same C, H and N is walked afresh, while a track
// whose entry names the same first record shares the walk.
TEST_F(ReaderTest, RememberedWalkIsOfItsTrackAlone) {
  Bytes disk = DiskBuilder()
                   .sector(0, 0, 0, 1, 1, 256, 0xA1)
                   .sector(0, 0, 0, 2, 1, 256, 0xA2)
                   .sector(1, 0, 0, 2, 1, 256, 0xB2)
                   .sector(1, 0, 0, 1, 1, 256, 0xB1)
                   .trackEntry(2, 688)
                   .build();
  openImage(disk);
  ASSERT_TRUE(reader.selectDisk(0));
  struct Look {
    int32_t track;
    int32_t r;
    uint8_t first;
  };
  for (const Look& look : {Look{0, 2, 0xA2}, Look{1, 1, 0xB1}, Look{0, 1, 0xA1}, Look{1, 2, 0xB2},
                           Look{2, 2, 0xA2}, Look{0, 2, 0xA2}}) {
    EXPECT_EQ(read(look.track, 0, 0, look.r, 1, 256), 256) << look.track << look.r;
    EXPECT_EQ(buffer[0], look.first) << look.track << look.r;
  }
}

// Records read in batches are those nextRecord reads one by one, from a
// file and from bytes in memory alike, up to the position asked.
TEST_F(ReaderTest, BatchesOfRecordsAreTheWalksRecords) {
  DiskBuilder builder;
  for (uint8_t r = 1; r <= 40; ++r) {
    builder.sector(3, 1, 1, r, 1, 256, r);
  }
  const Bytes image = builder.build();
  openImage(image);
  D88Reader memory;
  ASSERT_TRUE(memory.openBytes(image.data(), static_cast<int64_t>(image.size())));
  for (D88Reader* walker : {&reader, &memory}) {
    ASSERT_TRUE(walker->selectDisk(0));
    d88::TrackWalk one = walker->beginWalk(3);
    d88::TrackWalk batched = walker->beginWalk(3);
    d88::SectorRecord record{};
    d88::SectorRecord batch[16];
    // The first batch stops before the header at the 10th record.
    const int64_t tenth = one.position + int64_t{9} * (16 + 256);
    int32_t count = walker->nextRecords(batched, batch, 16, tenth);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(batched.position, tenth);
    int32_t seen = 0;
    for (;;) {
      for (int32_t i = 0; i < count; ++i, ++seen) {
        ASSERT_TRUE(walker->nextRecord(one, record));
        EXPECT_EQ(batch[i].position, record.position);
        EXPECT_EQ(batch[i].r, record.r);
        EXPECT_EQ(batch[i].dataSize, record.dataSize);
      }
      if (batched.done) {
        break;
      }
      count = walker->nextRecords(batched, batch, 16, INT64_MAX);
      // A batch fills at most the room it is given.
      ASSERT_EQ(count, seen < 25 ? 16 : 15);
    }
    EXPECT_EQ(seen, 40);
    EXPECT_FALSE(walker->nextRecord(one, record));
  }
}

// A walk by runs reads the records that nextRecord reads, and is shown the
// first of each run of one C, H and record count: across blocks and
// headers that straddle two, where the data size changes within a run,
// where the count changes, is 0, or ends the walk early, and up to a
// position asked.
TEST_F(ReaderTest, RunsOfRecordsAreTheWalksRecords) {
  struct Record {
    uint8_t c;
    uint8_t h;
    uint16_t size;
    int count;  // the record count stored; -1: the track's
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    int64_t beforeRecord;  // the walk stops before this record's header; -1: none
    int64_t endAtRecord;   // the disk's size field ends it at this record's header; -1: none
  };
  std::vector<Record> sizes;  // one place, data sizes that change, over 8 KiB blocks
  sizes.reserve(40);
  for (int i = 0; i < 40; ++i) {
    sizes.push_back({1, 0, static_cast<uint16_t>(i % 7 == 3 ? 1000 : i % 5 == 0 ? 128 : 256), -1});
  }
  // The second header starts 8 bytes before the first 8 KiB block of the
  // file ends: read from a file, it straddles two blocks.
  constexpr uint16_t kToBlockEnd = 8192 - 8 - d88::kDiskHeaderSize - 16;
  const Case cases[] = {
      {"places",
       {{1, 0, 256, -1},
        {1, 0, 256, -1},
        {2, 0, 256, -1},
        {2, 0, 256, -1},
        {2, 1, 256, -1},
        {1, 0, 256, -1},
        {1, 1, 256, -1},
        {1, 1, 256, -1}},
       -1,
       -1},
      {"sizes", sizes, -1, -1},
      {"sizes, up to a position", sizes, 23, -1},
      {"count that ends the walk early",
       {{1, 0, 256, 9},
        {1, 0, 256, 9},
        {1, 0, 256, 9},
        {1, 0, 256, 4},
        {1, 0, 256, 4},
        {1, 0, 256, 4}},
       -1,
       -1},
      {"count of 0", {{1, 0, 256, 5}, {1, 0, 256, 5}, {1, 0, 256, 0}, {1, 0, 256, 5}}, -1, -1},
      {"count below its place, then the last",
       {{1, 0, 256, 1}, {1, 0, 256, 1}, {1, 0, 256, 3}},
       -1,
       -1},
      {"a run that starts across blocks",
       {{1, 0, kToBlockEnd, -1}, {2, 0, 256, -1}, {2, 0, 256, -1}, {3, 0, 256, -1}},
       -1,
       -1},
      {"a count of 0 across blocks", {{1, 0, kToBlockEnd, -1}, {1, 0, 256, 0}}, -1, -1},
      // A later header right at the disk's end is of what follows it.
      {"the disk's end", {{1, 0, 256, -1}, {1, 0, 256, -1}, {1, 0, 256, -1}}, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder builder;
    uint8_t r = 1;
    for (const Record& record : c.records) {
      d88test::SectorRecord sector;
      sector.c = record.c;
      sector.h = record.h;
      sector.r = r++;
      sector.data.assign(record.size, r);
      if (record.count >= 0) {
        sector.recordCount = static_cast<uint16_t>(record.count);
      }
      builder.sector(5, sector);
    }
    if (c.endAtRecord >= 0) {
      int64_t end = d88::kDiskHeaderSize;
      for (int64_t i = 0; i < c.endAtRecord; ++i) {
        end += 16 + c.records[static_cast<size_t>(i)].size;
      }
      builder.sizeField(static_cast<uint32_t>(end));
    }
    const Bytes image = builder.build();
    openImage(image);
    D88Reader memory;
    ASSERT_TRUE(memory.openBytes(image.data(), static_cast<int64_t>(image.size())));
    for (D88Reader* walker : {&reader, &memory}) {
      ASSERT_TRUE(walker->selectDisk(0));
      d88::TrackWalk one = walker->beginWalk(5);
      int64_t before = INT64_MAX;
      if (c.beforeRecord >= 0) {
        before = one.position;
        for (int64_t i = 0; i < c.beforeRecord; ++i) {
          before += 16 + c.records[static_cast<size_t>(i)].size;
        }
      }
      // What nextRecord reads up to there, and where runs start in it.
      std::vector<std::pair<int64_t, int64_t>> starts;
      d88::SectorRecord record{};
      int64_t read = 0;
      uint64_t last = ~uint64_t{0};
      while (one.position < before && walker->nextRecord(one, record)) {
        ++read;
        const uint64_t key = static_cast<uint64_t>(record.c) |
                             static_cast<uint64_t>(record.h) << 8 |
                             static_cast<uint64_t>(record.recordCount) << 16;
        if (key != last) {
          starts.emplace_back(record.position, record.index);
          last = key;
        }
      }
      d88::TrackWalk runs = walker->beginWalk(5);
      std::vector<std::pair<int64_t, int64_t>> visited;
      EXPECT_EQ(walker->visitRuns(runs, before,
                                  [&visited](const d88::RecordHeader& header) {
                                    visited.emplace_back(header.position(), header.index());
                                  }),
                read);
      EXPECT_EQ(visited, starts);
      EXPECT_EQ(runs.position, one.position);
      EXPECT_EQ(runs.index, one.index);
      EXPECT_EQ(runs.done, one.done);
    }
  }
}

// A batch that fills its room at a header across two blocks stops there
// too: the sixteenth record's header starts 8 bytes before the first 8 KiB
// block of the file ends.
TEST_F(ReaderTest, BatchFullAtAHeaderAcrossBlocksStops) {
  DiskBuilder builder;
  constexpr int32_t kFirstSize = 8192 - 8 - d88::kDiskHeaderSize - 16 * 15 - 256 * 14;
  for (uint8_t r = 1; r <= 20; ++r) {
    builder.sector(3, 1, 1, r, 1, r == 1 ? kFirstSize : 256, r);
  }
  openImage(builder.build());
  ASSERT_TRUE(reader.selectDisk(0));
  d88::TrackWalk batched = reader.beginWalk(3);
  ASSERT_EQ(batched.position, d88::kDiskHeaderSize);
  d88::SectorRecord batch[16];
  EXPECT_EQ(reader.nextRecords(batched, batch, 16, INT64_MAX), 16);
  EXPECT_EQ(batch[15].position, 8192 - 8);
  EXPECT_EQ(batch[15].r, 16);
  EXPECT_EQ(reader.nextRecords(batched, batch, 16, INT64_MAX), 4);
}

// A failed read is not the end of the file: it shows, it lasts until the
// next open, and every read after it finds nothing.
TEST_F(ReaderTest, ReadErrorIsKeptApartFromTheEndOfTheFile) {
  // R1 lies beyond the blocks that opening reads (the disk's header, and
  // where a next one would start).
  openImage(DiskBuilder()
                .sector(0, 0, 0, 2, 1, 16384, 0x11)
                .sector(0, 0, 0, 1, 1, 256, 0xA1)
                .sector(0, 0, 0, 4, 1, 16384, 0x44)
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 3, 1, 256), 0);  // missing: not an error
  EXPECT_EQ(read(0, 0, 0, 1, 1, 70000), 256);
  EXPECT_FALSE(reader.readFailed());
  ASSERT_TRUE(reader.open(imagePath().c_str()));
  {
    const d88test::FailingReads failing(1);
    ASSERT_TRUE(reader.selectDisk(0));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
    EXPECT_TRUE(reader.readFailed());
    EXPECT_EQ(reader.readError(), EIO);
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 0);
    EXPECT_FALSE(reader.selectDisk(0));
  }
  ASSERT_TRUE(reader.open(imagePath().c_str()));
  EXPECT_FALSE(reader.readFailed());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 256);
}

// Indexing that fails still opens, with the failure shown and no disk.
TEST_F(ReaderTest, ReadErrorWhileIndexingShows) {
  d88test::writeFile(imagePath(), DiskBuilder().build());
  const d88test::FailingReads failing(1);
  ASSERT_TRUE(reader.open(imagePath().c_str()));
  EXPECT_TRUE(reader.readFailed());
  EXPECT_EQ(reader.diskCount(), 0);
}

#if !defined(_WIN32)
TEST_F(ReaderTest, OnlyARegularFileOpens) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    EXPECT_FALSE(reader.open(path.c_str())) << path;
    EXPECT_TRUE(reader.notRegularFile()) << path;
    EXPECT_EQ(reader.diskCount(), 0);
  }
  EXPECT_FALSE(reader.open(dir.path().string().c_str()));
  EXPECT_FALSE(reader.notRegularFile());
  EXPECT_EQ(reader.openError(), EISDIR);
}

// Something put under the name between open's look at it and the open
// itself, as another program may: the look after the open refuses it, and
// a FIFO with no writer is opened without waiting for one (else the child
// here would wait until its alarm ends it).
struct SwapCase {
  const char* what;
  void (*make)(const std::string& path);  // the thing, made at `path`
  int exitCode;                           // 2: not a regular file, 3: a directory
};

std::string theSwapFrom;
void swapIn(void*, const char* path) {
  if (::unlink(path) != 0 || ::rename(theSwapFrom.c_str(), path) != 0) {
    std::_Exit(5);
  }
}

TEST_F(ReaderTest, WhatIsSwappedInAfterTheLookIsRefusedOnceOpen) {
  GTEST_FLAG_SET(death_test_style,
                 "fast");  // no re-run of the binary, which an emulator cannot start
  const SwapCase cases[] = {
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, 2},
      {"a link to a device",
       [](const std::string& at) { ASSERT_EQ(::symlink("/dev/null", at.c_str()), 0); }, 2},
      {"a directory",
       [](const std::string& at) { ASSERT_TRUE(std::filesystem::create_directory(at)); }, 3},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("image.d88");
    theSwapFrom = dir.file("swapped");
    std::filesystem::remove_all(path);
    d88test::writeFile(path, named("A"));
    c.make(theSwapFrom);
    EXPECT_EXIT(
        {
          d88::setOpenSeam(swapIn, nullptr);
          (void)::alarm(10);
          d88::ImageFile file;
          const bool opened = file.open(path.c_str());
          const int error = errno;
          std::_Exit(opened ? 1 : file.notRegularFile() ? 2 : error == EISDIR ? 3 : 4);
        },
        ::testing::ExitedWithCode(c.exitCode), "");
    std::filesystem::remove_all(theSwapFrom);
  }
}
#endif

#if defined(__linux__)
// Opening a FIFO for reading, even without waiting, lets a writer that
// waits for one go on, and opening a device runs its driver: a path that
// stat shows is neither a regular file nor a directory is never opened.
TEST_F(ReaderTest, WhatIsNotARegularFileIsRefusedBeforeItIsOpened) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  EXPECT_FALSE(reader.open(fifo.c_str()));
  EXPECT_TRUE(reader.notRegularFile());
  alignas(inotify_event) char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
}

// Files of /proc and /sys are regular files whose size says nothing of what
// reading them gives: the size is 0, or a page, whatever they hold. Such a
// file is refused rather than taken as empty or as a page of zeros.
TEST_F(ReaderTest, FileWhoseReadsDoNotEndAtItsSizeIsRefused) {
  for (const char* path :
       {"/proc/cpuinfo", "/proc/self/status", "/sys/devices/system/cpu/online"}) {
    if (!std::filesystem::exists(path)) {
      continue;
    }
    openImage(named("OLD"));
    EXPECT_FALSE(reader.open(path)) << path;
    EXPECT_TRUE(reader.sizeNotAsRead()) << path;
    EXPECT_FALSE(reader.notRegularFile()) << path;
    EXPECT_EQ(reader.openError(), 0) << path;
    EXPECT_EQ(reader.diskCount(), 0) << path;
  }
  openImage(named("A"));
  EXPECT_FALSE(reader.sizeNotAsRead());
  d88test::writeFile(dir.file("empty"), {});
  EXPECT_TRUE(reader.open(dir.file("empty").c_str()));
  EXPECT_FALSE(reader.sizeNotAsRead());
  EXPECT_EQ(reader.fileSize(), 0);
}
#endif

TEST_F(ReaderTest, FirstMatchingRecordWins) {
  openImage(
      DiskBuilder().sector(0, 0, 0, 1, 1, 256, 0xA1).sector(0, 0, 0, 1, 1, 256, 0xB2).build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 256), 256);
  EXPECT_EQ(buffer[0], 0xA1);
}

TEST_F(ReaderTest, DataSizeFieldDecidesTheReadAndTheStep) {
  // The first record claims 128 bytes but stores 256: the walk steps by the
  // field, so the second record's header is looked for inside the data.
  SectorRecord first = record(0, 0, 1, 1, Bytes(256, 0));
  first.dataSize = 128;
  first.recordCount = 2;
  const Bytes ghost = {0, 0, 9, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0};  // R9, 4 data bytes
  std::copy(ghost.begin(), ghost.end(), first.data.begin() + 128);
  openImage(DiskBuilder().sector(0, first).build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 128);
  EXPECT_EQ(read(0, 0, 0, 9, 1, 256), 4);
}

TEST_F(ReaderTest, SectorCutShortByTheFileEndGivesTheBytesThatArrived) {
  Bytes image = DiskBuilder().sector(0, record(0, 0, 1, 1, d88test::pattern(8, 256))).build();
  image.resize(image.size() - 56);
  openImage(image);
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(read(0, 0, 0, 1, 1, 256), 200);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 200), d88test::pattern(8, 200));
}

TEST_F(ReaderTest, HeaderCutShortByTheFileEndIsNotFound) {
  Bytes image = DiskBuilder().sector(0, 0, 0, 1, 1, 256, 1).sector(0, 0, 0, 2, 1, 256, 2).build();
  image.resize(image.size() - 256 - 8);
  openImage(image);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 256);
  EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 0);
}

// --- readSectors ----------------------------------------------------------------

// Sectors R1 to R16 of 256 bytes on each of the given track indexes, with
// track index = 2 * C + H and data pattern(track * 100 + R).
Bytes trackedDisk(std::initializer_list<int> tracks) {
  DiskBuilder disk;
  for (int track : tracks) {
    for (int r = 16; r >= 1; --r) {  // stored in reverse: found by ID
      disk.sector(track, record(static_cast<uint8_t>(track / 2), static_cast<uint8_t>(track % 2),
                                static_cast<uint8_t>(r), 1,
                                d88test::pattern(static_cast<uint32_t>(track * 100 + r), 256)));
    }
  }
  return disk.build();
}

Bytes expectedRun(std::initializer_list<std::pair<int, int>> trackAndR) {
  Bytes out;
  for (auto [track, r] : trackAndR) {
    Bytes data = d88test::pattern(static_cast<uint32_t>(track * 100 + r), 256);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

TEST_F(ReaderTest, RunCrossesTrackAndHead) {
  openImage(trackedDisk({51, 52, 53}));
  ASSERT_TRUE(reader.selectDisk(0));
  // Track 51 R16 (C25 H1), then track 52 (C26 H0) R1 to R4.
  ASSERT_EQ(reader.readSectors(51, 25, 1, 16, 1, buffer.data(), 1280), 1280);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1280),
            expectedRun({{51, 16}, {52, 1}, {52, 2}, {52, 3}, {52, 4}}));
  // Track 52 R16 (C26 H0), then track 53 (C26 H1) R1.
  ASSERT_EQ(reader.readSectors(52, 26, 0, 16, 1, buffer.data(), 512), 512);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 512), expectedRun({{52, 16}, {53, 1}}));
}

TEST_F(ReaderTest, RunReadsOnlyTheRemainderOfItsLastSector) {
  openImage(trackedDisk({4}));
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(reader.readSectors(4, 2, 0, 1, 1, buffer.data(), 300), 300);
  Bytes expected = expectedRun({{4, 1}, {4, 2}});
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300),
            Bytes(expected.begin(), expected.begin() + 300));
  EXPECT_EQ(buffer[300], 0xEE);
}

TEST_F(ReaderTest, RunBrokenByAMissingSectorGivesWholeSectorsBeforeIt) {
  openImage(trackedDisk({51}));  // track 52 is absent
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reader.readSectors(51, 25, 1, 14, 1, buffer.data(), 1280), 768);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 768),
            expectedRun({{51, 14}, {51, 15}, {51, 16}}));
}

TEST_F(ReaderTest, RunBrokenByAShortSectorDoesNotCountIt) {
  DiskBuilder disk;
  disk.sector(0, 0, 0, 1, 1, 256, 1).sector(0, 0, 0, 2, 1, 100, 2).sector(0, 0, 0, 3, 1, 256, 3);
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 1, buffer.data(), 768), 256);
  EXPECT_EQ(buffer[256], 2);  // the short sector's bytes did arrive
}

TEST_F(ReaderTest, RunArgumentsOutsideTheContractReadNothing) {
  openImage(trackedDisk({0}));
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 1, buffer.data(), 0), 0);
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 1, buffer.data(), -5), 0);
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, -1, buffer.data(), 256), 0);
  EXPECT_EQ(reader.readSectors(0, 0, 0, 1, 24, buffer.data(), 256), 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

// Size codes up to 23 name a sector size that fits a signed 32-bit count
// (1 GiB at 23); a record of such a code whose data size field is small is
// read as far as its data goes. Code 24 and above would overflow, and are
// refused.
TEST_F(ReaderTest, RunOfTheLargestSizeCodes) {
  DiskBuilder disk;
  for (uint8_t n : {22, 23, 24}) {
    disk.sector(0, 0, 0, n, n, 300, n);
  }
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  for (int32_t n : {22, 23}) {
    buffer.assign(buffer.size(), 0xEE);
    EXPECT_EQ(reader.readSectors(0, 0, 0, n, n, buffer.data(), 300), 300) << n;
    EXPECT_EQ(buffer[0], n) << n;
    EXPECT_EQ(buffer[299], n) << n;
    EXPECT_EQ(buffer[300], 0xEE) << n;
    // The sector's 300 bytes are all there is: a run asking more is cut
    // short before it, as no whole sector was read.
    EXPECT_EQ(reader.readSectors(0, 0, 0, n, n, buffer.data(), 301), 0) << n;
  }
  buffer.assign(buffer.size(), 0xEE);
  EXPECT_EQ(reader.readSectors(0, 0, 0, 24, 24, buffer.data(), 300), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(read(0, 0, 0, 24, 24, 300), 300);  // one sector alone has no size to step by
}

TEST_F(ReaderTest, RunStartingAboveTheLastSectorStaysOnItsTrack) {
  DiskBuilder disk;
  for (uint8_t r = 17; r <= 19; ++r) {
    disk.sector(3, 1, 1, r, 0, 128, r);
  }
  disk.sector(4, 2, 0, 1, 0, 128, 0x99);
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reader.readSectors(3, 1, 1, 17, 0, buffer.data(), 128 * 4), 128 * 3);
  EXPECT_EQ(buffer[256], 19);
}

TEST_F(ReaderTest, HeadOtherThanZeroOrOneCountsAsHeadOne) {
  DiskBuilder disk;
  disk.sector(5, 2, 2, 8, 1, 256, 1);  // h = 2 on the last sector (range 1 to 8)
  disk.sector(6, 3, 0, 1, 1, 256, 2);  // continues at c + 1, head 0
  openImage(disk.build());
  reader.setSectorRange(1, 8);
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(reader.readSectors(5, 2, 2, 8, 1, buffer.data(), 512), 512);
  EXPECT_EQ(buffer[256], 2);
}

TEST_F(ReaderTest, SectorRangeSurvivesOpenAndSelect) {
  DiskBuilder disk;
  disk.sector(0, 0, 0, 0, 1, 256, 1).sector(0, 0, 0, 1, 1, 256, 2);
  disk.sector(1, 0, 1, 0, 1, 256, 3);
  reader.setSectorRange(0, 1);
  openImage(disk.build());
  ASSERT_TRUE(reader.selectDisk(0));
  ASSERT_EQ(reader.readSectors(0, 0, 0, 0, 1, buffer.data(), 768), 768);
  EXPECT_EQ(buffer[512], 3);
}

// --- listSectorIds ----------------------------------------------------------------

TEST_F(ReaderTest, ListsIdsInTrackOrderAsFarAsTheyFit) {
  openImage(DiskBuilder()
                .sector(8, 4, 0, 3, 1, 256, 0)
                .sector(8, 4, 0, 1, 2, 512, 0)
                .sector(8, 4, 0, 2, 0, 128, 0)
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  Bytes ids(16, 0xEE);
  ASSERT_EQ(reader.listSectorIds(8, ids.data(), 16), 12);
  EXPECT_EQ(Bytes(ids.begin(), ids.begin() + 12), (Bytes{4, 0, 3, 1, 4, 0, 1, 2, 4, 0, 2, 0}));
  ids.assign(16, 0xEE);
  EXPECT_EQ(reader.listSectorIds(8, ids.data(), 8), 8);
  EXPECT_EQ(ids[8], 0xEE);
  EXPECT_EQ(reader.listSectorIds(8, ids.data(), 3), 0);
  EXPECT_EQ(reader.listSectorIds(8, ids.data(), -4), 0);
  EXPECT_EQ(reader.listSectorIds(9, ids.data(), 16), 0);
}

// --- positions beyond 2 GiB ----------------------------------------------------------

// A sparse file whose second disk starts just below 2^31: its sectors lie
// past 2 GiB, and the next header would start past the signed 32-bit range,
// so indexing stops there even though a header could be read.
TEST_F(ReaderTest, PositionsBeyondTheSigned32BitRange) {
  const int64_t second = 0x7FFFFF00;
  Bytes first = DiskBuilder().name("A").sizeField(static_cast<uint32_t>(second)).build();
  Bytes disk2 = DiskBuilder().name("B").sector(0, 0, 0, 1, 1, 256, 0x5A).build();
  Bytes third = named("C");
  {
    std::ofstream out(imagePath(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(first.data()),
              static_cast<std::streamsize>(first.size()));
    out.seekp(second);
    out.write(reinterpret_cast<const char*>(disk2.data()),
              static_cast<std::streamsize>(disk2.size()));
    out.write(reinterpret_cast<const char*>(third.data()),
              static_cast<std::streamsize>(third.size()));
    if (!out) {
      GTEST_SKIP() << "cannot write a sparse file of 2 GiB here";
    }
  }
  ASSERT_TRUE(reader.open(imagePath().c_str()));
  EXPECT_EQ(reader.diskCount(), 2);
  ASSERT_TRUE(reader.selectDisk(1));
  EXPECT_STREQ(reader.diskName(), "B");
  ASSERT_EQ(read(0, 0, 0, 1, 1, 256), 256);
  EXPECT_EQ(buffer[255], 0x5A);
}

// --- what a caller tells the reader --------------------------------------

TEST_F(ReaderTest, TrackEntriesAreGivenAsStored) {
  openImage(DiskBuilder()
                .name("A")
                .mediaType(0x10)
                .sector(0, 0, 0, 1, 1, 256, 1)
                .trackEntry(5, 0xFFFFFFF0u)
                .trackEntry(163, 0x7FFFFFFFu)
                .build());
  EXPECT_EQ(reader.trackEntry(0), 0);  // no disk current yet
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(reader.trackEntry(0), d88::kDiskHeaderSize);
  EXPECT_EQ(reader.trackEntry(1), 0);
  EXPECT_EQ(reader.trackEntry(5), -16);
  EXPECT_EQ(reader.trackEntry(163), 0x7FFFFFFF);
  EXPECT_EQ(reader.trackEntry(-1), 0);
  EXPECT_EQ(reader.trackEntry(d88::kTrackCount), 0);
  EXPECT_FALSE(reader.selectDisk(1));
  EXPECT_EQ(reader.trackEntry(0), 0);
}

// The table is taken at its word for the current disk: a sector it holds
// is read where it says, or not at all, and one it lacks is walked for.
TEST_F(ReaderTest, KnownSectorsAreTakenBeforeAWalk) {
  openImage(DiskBuilder()
                .sector(0, 0, 0, 1, 1, 256, 0x11)
                .sector(0, 0, 0, 2, 1, 256, 0x22)
                .sector(0, 0, 0, 3, 1, 256, 0x33)
                .trackEntry(1, d88::kDiskHeaderSize)
                .build());
  ASSERT_TRUE(reader.selectDisk(0));
  const int64_t second = d88::kDiskHeaderSize + d88::kSectorHeaderSize + 256;
  const d88::KnownSector table[] = {
      {0, 0, 0, 0, 1, 1, true, second, 100},  // R1 taken from R2's record, cut short
      {0, 0, 0, 0, 2, 1, false, 0, 0},        // R2 said to be missing
      // Not R3, each by one field.
      {1, 0, 0, 0, 3, 1, false, 0, 0},
      {0, 0, 9, 0, 3, 1, false, 0, 0},
      {0, 0, 0, 9, 3, 1, false, 0, 0},
      {0, 0, 0, 0, 3, 9, false, 0, 0},
  };
  reader.useKnownSectors(table, 6);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256), 100);
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 0);
    EXPECT_EQ(read(0, 0, 0, 3, 1, 256), 256);
    EXPECT_EQ(buffer[0], 0x33);
    // Another track is not the table's, though its records are the same.
    EXPECT_EQ(read(1, 0, 0, 1, 1, 256), 256);
    EXPECT_EQ(buffer[0], 0x11);
    // Made current again, the disk is still the table's.
    ASSERT_TRUE(reader.selectDisk(0));
  }
  ASSERT_TRUE(reader.open(imagePath().c_str()));
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_EQ(read(0, 0, 0, 2, 1, 256), 256);
}

// --- Scans mapped from the file ---------------------------------------------

#if defined(__linux__)
constexpr size_t kMiB = size_t{1024} * 1024;

// Bytes unlike from one place to the next, so that bytes taken from the
// wrong place of the file show.
Bytes patterned(size_t size) {
  Bytes bytes(size);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// Reads the file front to back in pieces of `piece` bytes, as a walk over
// a whole image does, up to `size` bytes, and gives what came.
Bytes scan(d88::ImageFile& file, size_t size, size_t piece) {
  Bytes got(size, 0xEE);
  size_t at = 0;
  while (at < size) {
    const size_t count = std::min(piece, size - at);
    const size_t n = file.readAt(static_cast<int64_t>(at), got.data() + at, count);
    at += n;
    if (n < count) {
      break;
    }
  }
  got.resize(at);
  return got;
}

// The windows that MappedScanTest's cases find slow to map, by index (bit
// i: the window from i x 2 MiB); the time they take is not looked at.
uint64_t theSlowWindows = 0;
bool slowByIndex(int64_t start) {
  const int64_t window = start / static_cast<int64_t>(2 * kMiB);
  return window < 64 && ((theSlowWindows >> window) & 1) != 0;
}

class MappedScanTest : public ::testing::Test {
 protected:
  // Past two boundaries of the mapped blocks, ending inside a third. No
  // window is slow to map unless a case says so, however busy the system.
  void SetUp() override {
    d88test::writeFile(path, bytes);
    theSlowWindows = 0;
    d88::MappedWindow::judgeWindowsBy(slowByIndex);
  }
  void TearDown() override { d88::MappedWindow::judgeWindowsBy(nullptr); }

  // Opens the file with mapped scans and scans its first MiB, which the
  // window [0, 2 MiB) then holds.
  void openAndScanFirstMiB(d88::ImageFile& file) {
    file.mapScans(true);
    ASSERT_TRUE(file.open(path.c_str()));
    ASSERT_EQ(scan(file, kMiB, 1000).size(), kMiB);
  }

  d88test::TempDir dir;
  const std::string path = dir.file("image.d88");
  const Bytes bytes = patterned(5 * kMiB + 777);
};

TEST_F(MappedScanTest, GivesTheBytesThatReadsGive) {
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    d88test::FailingReads reads(0);
    d88::ImageFile file;
    file.mapScans(mapped);
    ASSERT_TRUE(file.open(path.c_str()));
    // Past the end too: the file's bytes, and no more.
    EXPECT_EQ(scan(file, bytes.size() + 100, 1000), bytes);
    EXPECT_FALSE(file.readFailed());
    // The windows past the scan's first blocks, which it reads.
    if (mapped && d88::MappedWindow::available()) {
      EXPECT_GE(file.blocksMapped(), 2);
    } else {
      EXPECT_EQ(file.blocksMapped(), 0);
    }
    // Each block is asked of the file, mapped or read.
    EXPECT_GE(reads.bytesAsked(), static_cast<int64_t>(bytes.size()));
    // Across the blocks' boundaries, and where the scan left them.
    for (const size_t at : {size_t{0}, 2 * kMiB - 5, 4 * kMiB - 1, bytes.size() - 3}) {
      Bytes got(10, 0xEE);
      const size_t expected = std::min<size_t>(10, bytes.size() - at);
      ASSERT_EQ(file.readAt(static_cast<int64_t>(at), got.data(), got.size()), expected) << at;
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(expected),
                             bytes.begin() + static_cast<ptrdiff_t>(at)))
          << at;
    }
  }
}

// A window slow to map is read instead, then the next is tried, and after
// each further slow one in a row twice as many are read, at most four; a
// file whose first two windows judged are slow is read to its end. The
// first window is mapped whatever its speed.
TEST_F(MappedScanTest, WindowsSlowToMapAreReadInstead) {
  if (!d88::MappedWindow::available()) {
    GTEST_SKIP() << "this system maps no blocks";
  }
  const Bytes larger = patterned(32 * kMiB);  // sixteen windows
  d88test::writeFile(path, larger);
  struct Case {
    const char* name;
    uint64_t slowWindows;
    int64_t blocksMapped;
    int64_t windowsSlow;
  };
  constexpr uint64_t kAll = ~uint64_t{0};
  const Case cases[] = {
      {"none slow", 0, 16, 0},
      // Mapped: window 0; tried: 1 and 2; the rest read.
      {"all slow", kAll, 1, 2},
      // Mapped: 0 and 1; tried: 2, 3, 5, 9, 13: 1 window read, then 2,
      // then 4 each time.
      {"all but the second slow", kAll & ~uint64_t{2}, 2, 5},
      // Mapped: 0 and 2; tried: 1, 3, 4, 6, 10, 14.
      {"all but the third slow", kAll & ~uint64_t{4}, 2, 6},
      // Each slow window alone is read, and the next tried.
      {"every other slow", 0xAAAA, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theSlowWindows = c.slowWindows;
    d88::ImageFile file;
    file.mapScans(true);
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(scan(file, larger.size(), 1000), larger);
    EXPECT_EQ(file.blocksMapped(), c.blocksMapped);
    EXPECT_EQ(file.windowsSlow(), c.windowsSlow);
    EXPECT_FALSE(file.readFailed());
    // Opened again, the file's windows are judged afresh.
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(file.blocksMapped(), 0);
    EXPECT_EQ(file.windowsSlow(), 0);
  }
}

TEST_F(MappedScanTest, AFailingReadOfAMappedBlockFailsTheScan) {
  int64_t calls = 0;
  {
    d88test::FailingReads reads(0);
    d88::ImageFile file;
    file.mapScans(true);
    ASSERT_TRUE(file.open(path.c_str()));
    (void)scan(file, bytes.size(), 1000);
    calls = reads.calls();
  }
  // The first call is the open's look at the last byte.
  for (int64_t failAt = 2; failAt <= calls; ++failAt) {
    d88test::FailingReads reads(failAt, EACCES);
    d88::ImageFile file;
    file.mapScans(true);
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_LT(scan(file, bytes.size(), 1000).size(), bytes.size()) << failAt;
    EXPECT_TRUE(file.readFailed()) << failAt;
    EXPECT_EQ(file.readError(), EACCES) << failAt;
  }
}

// A file cut shorter while it is read is a read error, not a shorter file:
// its bytes may have changed too.
TEST_F(MappedScanTest, AFileCutShortBeforeAMappedBlockIsAReadError) {
  if (!d88::MappedWindow::available()) {
    GTEST_SKIP() << "this system maps no blocks";
  }
  d88::ImageFile file;
  ASSERT_NO_FATAL_FAILURE(openAndScanFirstMiB(file));
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(3 * kMiB)), 0);
  EXPECT_LT(scan(file, bytes.size(), 1000).size(), 3 * kMiB);
  EXPECT_TRUE(file.readFailed());
  EXPECT_EQ(file.readError(), EIO);
}

TEST_F(MappedScanTest, AFileCutShortUnderAMappedBlockIsAReadError) {
  if (!d88::MappedWindow::available()) {
    GTEST_SKIP() << "this system maps no blocks";
  }
  d88::ImageFile file;
  // The pages of the window that holds the scan's place go with the file's.
  ASSERT_NO_FATAL_FAILURE(openAndScanFirstMiB(file));
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  Bytes got(16, 0xEE);
  (void)file.readAt(static_cast<int64_t>(kMiB + 100), got.data(), got.size());
  EXPECT_TRUE(file.readFailed());
  EXPECT_EQ(file.readError(), EIO);
  EXPECT_EQ(file.readAt(0, got.data(), got.size()), 0u);
  // Opened again, the file is what it holds now.
  ASSERT_TRUE(file.open(path.c_str()));
  EXPECT_FALSE(file.readFailed());
  EXPECT_EQ(file.readAt(0, got.data(), got.size()), 0u);
}

// A file cut shorter while it is scanned, through the read hook: at the
// start of the block a read asks for, inside it, and inside a mapped
// window. Whichever read it strikes, the scan ends in a read error, never
// at what would look like the end of a shorter file, and the bytes it gave
// are the file's.
struct ShrinkCase {
  const char* name;
  bool mapped;
  int64_t keep;  // bytes left from the position of the read that is struck
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class ShrinkingScanTest : public MappedScanTest,
                          public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(ShrinkingScanTest, FileCutWhileScannedIsAReadError) {
  const ShrinkCase& c = GetParam();
  if (c.mapped && !d88::MappedWindow::available()) {
    GTEST_SKIP() << "this system maps no blocks";
  }
  int64_t calls = 0;
  {
    d88test::FailingReads counting(0);
    d88::ImageFile file;
    file.mapScans(c.mapped);
    ASSERT_TRUE(file.open(path.c_str()));
    ASSERT_EQ(scan(file, bytes.size(), 1000), bytes);
    calls = counting.calls();
  }
  int cuts = 0;
  // The first call is the open's look at the last byte.
  for (int64_t shrinkAt = 2; shrinkAt <= calls; ++shrinkAt) {
    d88test::writeFile(path, bytes);
    const d88test::ShrinkingReads shrinking(path.c_str(), shrinkAt, c.keep);
    d88::ImageFile file;
    file.mapScans(c.mapped);
    ASSERT_TRUE(file.open(path.c_str()));
    const Bytes got = scan(file, bytes.size(), 1000);
    if (!shrinking.cut()) {
      continue;  // the read lay within `keep` of the end
    }
    ++cuts;
    EXPECT_LT(got.size(), bytes.size()) << shrinkAt;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin())) << shrinkAt;
    EXPECT_TRUE(file.readFailed()) << shrinkAt;
    EXPECT_EQ(file.readError(), EIO) << shrinkAt;
    // The size is the one at open, as every caller measures the image by.
    EXPECT_EQ(file.size(), static_cast<int64_t>(bytes.size())) << shrinkAt;
    Bytes more(16, 0xEE);
    EXPECT_EQ(file.readAt(0, more.data(), more.size()), 0u) << shrinkAt;
  }
  EXPECT_GE(cuts, 2);
}

INSTANTIATE_TEST_SUITE_P(Places, ShrinkingScanTest,
                         ::testing::Values(ShrinkCase{"at_a_blocks_start", false, 0},
                                           ShrinkCase{"inside_a_block", false, 100},
                                           ShrinkCase{"inside_a_mapped_window", true, 4096}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& param) {
                           return std::string(param.param.name);
                         });

// The handler takes only the faults of mapped blocks: any other SIGBUS is
// handled as it was before, here by the default action or a sanitizer's.
TEST_F(MappedScanTest, AnotherBusErrorStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        d88::ImageFile file;
        file.mapScans(true);
        if (file.open(path.c_str()) && scan(file, kMiB, 1000).size() == kMiB) {
          (void)::raise(SIGBUS);
        }
        std::_Exit(0);
      },
      // Killed by it, or ended by a sanitizer's handler of it: not gone on.
      [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}
#endif

}  // namespace
