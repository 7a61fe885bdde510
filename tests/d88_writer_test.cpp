// The D88 writer: what it writes, the reader reads back record for record;
// and the reader reads an image held in memory exactly as the same bytes
// in a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "d88/d88_writer.h"
#include "d88/le_fields.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;

// Tests a round trip. Each Written row becomes a RecordToWrite, goes through addRecord between
// beginDisk and finishDisk into a byte vector, and is then read back with openBytes and compared
// track by track in expectRecords. The second half flattens whatever a reader reports into a
// Reading, once from a file and once from memory, and compares the two. Written owns its sector
// bytes while RecordToWrite only points at them, so the rows must stay alive while they are being
// added.
struct Written {
  int32_t track;
  uint8_t c, h, r, n, density, deleted, status;
  Bytes data;
};

// The result borrows w.data's buffer, so w must outlive its use. The size is narrowed to 16 bits,
// which means a row may hold at most 65535 bytes.
d88::RecordToWrite toWrite(const Written& w) {
  return d88::RecordToWrite{
      w.track,   w.c,       w.h,      w.r,           w.n,
      w.density, w.deleted, w.status, w.data.data(), static_cast<uint16_t>(w.data.size())};
}

// Rows must stand in ascending track order, because addRecord refuses a lower track and
// expectRecords slices the list by track. Rows two and three share the ID 0,0,2,1 but differ in
// density, deleted flag, status and data. The row on track 3 has n of 2 but no data at all.
std::vector<Written> sampleRecords() {
  return {
      {0, 0, 0, 1, 1, 0x00, 0x00, 0x00, d88test::pattern(1, 256)},
      {0, 0, 0, 2, 1, 0x00, 0x10, 0xB0, d88test::pattern(2, 256)},
      {0, 0, 0, 2, 1, 0x40, 0x00, 0x00, d88test::pattern(3, 256)},
      {3, 1, 1, 9, 2, 0x00, 0x00, 0xF0, {}},
      {163, 81, 1, 255, 0, 0x00, 0x00, 0xA0, d88test::pattern(4, 128)},
  };
}

// Each record as the reader's walk of its track finds it.
void expectRecords(d88::D88Reader& reader, const std::vector<Written>& records) {
  // Runs through the whole list once across all tracks and is never reset, which works only
  // because the rows are sorted by track.
  size_t next = 0;
  for (int32_t track = 0; track < d88::kTrackCount; ++track) {
    d88::TrackWalk walk = reader.beginWalk(track);
    d88::SectorRecord record{};
    int64_t count = 0;
    size_t first = next;
    // Afterwards [first, next) is this track's slice. With the sample rows, track 0 gives 0 to 3,
    // track 1 the empty 3 to 3, and track 3 gives 3 to 4.
    while (next < records.size() && records[next].track == track) {
      ++next;
    }
    while (reader.nextRecord(walk, record)) {
      // Checked before indexing, so a surplus record ends the comparison instead of being matched
      // against another track's row. ASSERT leaves only this helper; the calling test goes on.
      ASSERT_LT(first + count, next) << "track " << track;
      const Written& w = records[first + static_cast<size_t>(count)];
      EXPECT_EQ(record.c, w.c);
      EXPECT_EQ(record.h, w.h);
      EXPECT_EQ(record.r, w.r);
      EXPECT_EQ(record.n, w.n);
      EXPECT_EQ(record.density, w.density);
      EXPECT_EQ(record.deleted, w.deleted);
      EXPECT_EQ(record.status, w.status);
      // Every record of a track carries the track's total, not its own position.
      EXPECT_EQ(record.recordCount, static_cast<int32_t>(next - first));
      ASSERT_EQ(record.dataSize, static_cast<int32_t>(w.data.size()));
      // One byte more than expected, so a sector that reads back too long shows in the returned
      // length, and an empty row still passes a real buffer.
      Bytes data(w.data.size() + 1, 0xEE);
      // The first record of an ID is the one readSector takes.
      bool repeated = false;
      // Looks only at earlier rows of the same track. The third sample row repeats the second's
      // ID, so its bytes are not compared, since readSector would return the second's.
      for (size_t earlier = first; earlier < first + static_cast<size_t>(count); ++earlier) {
        repeated = repeated || (records[earlier].c == w.c && records[earlier].h == w.h &&
                                records[earlier].r == w.r && records[earlier].n == w.n);
      }
      if (!repeated) {
        const int32_t got = reader.readSector(track, w.c, w.h, w.r, w.n, data.data(),
                                              static_cast<int32_t>(data.size()));
        EXPECT_EQ(got, static_cast<int32_t>(w.data.size()));
        // Drops the spare byte so that the vectors compare equal in length.
        data.resize(w.data.size());
        EXPECT_EQ(data, w.data);
      }
      ++count;
    }
    EXPECT_EQ(static_cast<size_t>(count), next - first) << "track " << track;
    EXPECT_EQ(reader.hasTrack(track), next > first) << "track " << track;
  }
}

TEST(D88Writer, RecordsReadBackAsWritten) {
  Bytes out;
  d88::D88Writer writer(out);
  writer.beginDisk("A DISK", 0x00, false);
  const std::vector<Written> records = sampleRecords();
  for (const Written& w : records) {
    ASSERT_TRUE(writer.addRecord(toWrite(w)));
  }
  writer.finishDisk();
  d88::D88Reader reader;
  ASSERT_TRUE(reader.openBytes(out.data(), static_cast<int64_t>(out.size())));
  ASSERT_EQ(reader.diskCount(), 1);
  // The index ends exactly at the end of the bytes only if the disk's size field covers everything
  // written.
  EXPECT_EQ(reader.indexStop(), d88::IndexStop::kEndOfFile);
  ASSERT_TRUE(reader.selectDisk(0));
  EXPECT_STREQ(reader.diskName(), "A DISK");
  EXPECT_EQ(reader.mediaType(), 0x00);
  EXPECT_EQ(reader.diskSize(), static_cast<int32_t>(out.size()));
  EXPECT_FALSE(reader.writeProtected());
  expectRecords(reader, records);
}

TEST(D88Writer, HeaderFields) {
  Bytes out;
  d88::D88Writer writer(out);
  writer.beginDisk("A NAME LONGER THAN SIXTEEN", 0x10, true);
  writer.finishDisk();
  ASSERT_EQ(out.size(), size_t{d88::kDiskHeaderSize});
  // Sixteen characters of the name are kept and byte 16 is the terminating zero.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 17), std::string("A NAME LONGER TH") + '\0');
  EXPECT_EQ(out[d88::kWriteProtectOffset], 0x10);
  EXPECT_EQ(out[d88::kMediaTypeOffset], 0x10);
  // Without records the disk is its header alone, so the size field equals the 688 bytes of out.
  EXPECT_EQ(d88::readLe32(out.data() + d88::kDiskSizeOffset), 688u);
  // Starts at 17, just past the name and its terminator. The track table is checked here too: no
  // records means all its entries are zero.
  for (size_t i = 0x11; i < out.size(); ++i) {
    if (i != d88::kWriteProtectOffset && i != d88::kMediaTypeOffset &&
        (i < d88::kDiskSizeOffset || i >= d88::kDiskSizeOffset + 4)) {
      EXPECT_EQ(out[i], 0) << "offset " << i;
    }
  }
  Bytes open;
  d88::D88Writer second(open);
  second.beginDisk(nullptr, 0x00, false);
  second.finishDisk();
  EXPECT_EQ(open[d88::kWriteProtectOffset], 0x00);
  EXPECT_EQ(open[0], 0);
}

TEST(D88Writer, DisksBackToBack) {
  Bytes out;
  d88::D88Writer writer(out);
  const std::vector<Written> records = sampleRecords();
  for (int disk = 0; disk < 3; ++disk) {
    writer.beginDisk(disk == 1 ? "SECOND" : "", 0x00, disk == 2);
    for (const Written& w : records) {
      ASSERT_TRUE(writer.addRecord(toWrite(w)));
    }
    writer.finishDisk();
  }
  d88::D88Reader reader;
  ASSERT_TRUE(reader.openBytes(out.data(), static_cast<int64_t>(out.size())));
  ASSERT_EQ(reader.diskCount(), 3);
  for (int32_t disk = 0; disk < 3; ++disk) {
    ASSERT_TRUE(reader.selectDisk(disk));
    // All three disks hold the same records, and name and protection do not change the length, so
    // each takes a third of the output.
    EXPECT_EQ(reader.diskOffset(disk), disk * static_cast<int32_t>(out.size() / 3));
    EXPECT_STREQ(reader.diskName(), disk == 1 ? "SECOND" : "");
    EXPECT_EQ(reader.writeProtected(), disk == 2);
    expectRecords(reader, records);
  }
}

TEST(D88Writer, RefusesRecordsThatCannotStand) {
  Bytes out;
  d88::D88Writer writer(out);
  writer.beginDisk("", 0x00, false);
  const Bytes data(256, 0x5A);
  d88::RecordToWrite record{5, 2, 1, 1, 1, 0, 0, 0, data.data(), 256};
  ASSERT_TRUE(writer.addRecord(record));
  const size_t size = out.size();
  // Track 5 was written last, so 4 would go backwards; -1 and kTrackCount lie just outside the
  // range. A refused record must not leave a single byte behind.
  for (int32_t track : {4, -1, d88::kTrackCount}) {
    record.track = track;
    EXPECT_FALSE(writer.addRecord(record)) << track;
    EXPECT_EQ(out.size(), size);
  }
  // Refusals do not spoil the writer, and tracks in between may be skipped.
  record.track = d88::kTrackCount - 1;
  EXPECT_TRUE(writer.addRecord(record));
}

// The record count is a 16-bit field, so a track takes 65535 records and refuses the next. The
// limit is per track: track 1 accepts the same record again.
TEST(D88Writer, TrackOfMostRecords) {
  Bytes out;
  d88::D88Writer writer(out);
  writer.beginDisk("", 0x00, false);
  d88::RecordToWrite record{0, 0, 0, 1, 0, 0, 0, 0, nullptr, 0};
  for (int i = 0; i < 0xFFFF; ++i) {
    ASSERT_TRUE(writer.addRecord(record));
  }
  EXPECT_FALSE(writer.addRecord(record));
  record.track = 1;
  EXPECT_TRUE(writer.addRecord(record));
  writer.finishDisk();
  // Reads the very first record. Its count cannot have been known when it was added, so it must be
  // filled in by the time finishDisk returns.
  EXPECT_EQ(d88::readLe16(out.data() + d88::kDiskHeaderSize + d88::kRecordCountOffset), 0xFFFF);
}

// --- The reader over bytes in memory -----------------------------------------

struct Reading {
  int32_t disks;
  d88::IndexStop stop;
  int64_t stopAt;
  int64_t size;
  std::vector<std::string> lines;  // every disk's fields and every track's records
};

Reading readAll(d88::D88Reader& reader) {
  Reading result{
      reader.diskCount(), reader.indexStop(), reader.indexStopPosition(), reader.fileSize(), {}};
  // Goes one past both ends on purpose, so that refused selections, and what the reader reports
  // after them, are compared as well.
  for (int32_t disk = -1; disk <= reader.diskCount(); ++disk) {
    const bool selected = reader.selectDisk(disk);
    result.lines.push_back(std::to_string(selected ? 1 : 0) + " " + reader.diskName() + " " +
                           std::to_string(reader.mediaType()) + " " +
                           std::to_string(reader.diskSize()));
    for (int32_t track = 0; track < d88::kTrackCount; ++track) {
      d88::TrackWalk walk = reader.beginWalk(track);
      d88::SectorRecord r{};
      std::string line = std::to_string(track) + ":";
      while (reader.nextRecord(walk, r)) {
        line += " " + std::to_string(r.position) + "/" + std::to_string(r.c) + "," +
                std::to_string(r.h) + "," + std::to_string(r.r) + "," + std::to_string(r.n) + "," +
                std::to_string(r.dataSize);
        uint8_t data[300] = {};
        const int32_t got = reader.readSector(track, r.c, r.h, r.r, r.n, data, sizeof data);
        // Only the last byte read stands for the data; a result of zero or less must not be used
        // as an index.
        line += "=" + std::to_string(got) + ":" + std::to_string(got > 0 ? data[got - 1] : 0);
      }
      result.lines.push_back(line);
    }
    // Zeroed because a run that stops early leaves the tail alone, and byte 1023 must then be the
    // same for both readers.
    uint8_t run[1024] = {};
    result.lines.push_back(std::to_string(reader.readSectors(0, 0, 0, 1, 1, run, sizeof run)) +
                           " " + std::to_string(run[1023]));
  }
  return result;
}

TEST(ReaderOverMemory, ReadsAsTheSameBytesInAFile) {
  const Bytes disk = d88test::DiskBuilder()
                         .name("MEMORY")
                         .sector(0, 0, 0, 1, 1, 256, 0x11)
                         .sector(0, 0, 0, 2, 1, 256, 0x22)
                         .sector(1, 0, 1, 1, 1, 256, 0x33)
                         .build();
  const Bytes full = d88test::concat({disk, disk, disk});
  // Covers the edges: nothing, too little for a header, 687 and 688 bytes around the header size,
  // a last sector cut short, a second disk cut soon after its header, odd size fields, and a track
  // entry pointing far past the end.
  std::vector<Bytes> images = {
      {},
      Bytes(100, 0),
      Bytes(full.begin(), full.begin() + 687),
      Bytes(full.begin(), full.begin() + 688),
      disk,
      Bytes(disk.begin(), disk.end() - 100),
      full,
      Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(disk.size() + 700)),
      d88test::DiskBuilder().sizeField(0).build(),
      d88test::DiskBuilder().sizeField(0x80000000u).build(),
      d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 1).trackEntry(1, 5000).build(),
  };
  d88test::TempDir dir;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string path = dir.file("image" + std::to_string(i));
    d88test::writeFile(path, images[i]);
    d88::D88Reader fromFile;
    d88::D88Reader fromMemory;
    ASSERT_TRUE(fromFile.open(path.c_str()));
    ASSERT_TRUE(fromMemory.openBytes(images[i].data(), static_cast<int64_t>(images[i].size())));
    const Reading a = readAll(fromFile);
    const Reading b = readAll(fromMemory);
    EXPECT_EQ(a.disks, b.disks) << i;
    EXPECT_EQ(a.stop, b.stop) << i;
    EXPECT_EQ(a.stopAt, b.stopAt) << i;
    EXPECT_EQ(a.size, b.size) << i;
    EXPECT_EQ(a.lines, b.lines) << i;
    EXPECT_FALSE(fromMemory.readFailed());
  }
}

TEST(ReaderOverMemory, OpeningAgainForgetsTheEarlierImage) {
  const Bytes disk = d88test::DiskBuilder().sector(0, 0, 0, 1, 1, 256, 0x44).build();
  d88::D88Reader reader;
  ASSERT_TRUE(reader.openBytes(disk.data(), static_cast<int64_t>(disk.size())));
  ASSERT_TRUE(reader.selectDisk(0));
  // Null with length 0 is a valid empty image: opening succeeds, and the disk selected before is
  // gone, as the media type of -1 shows.
  ASSERT_TRUE(reader.openBytes(nullptr, 0));
  EXPECT_EQ(reader.diskCount(), 0);
  EXPECT_EQ(reader.mediaType(), -1);
  EXPECT_EQ(reader.fileSize(), 0);
  // Null with any other length is refused, and so is a negative length with a real pointer. The
  // failed open also leaves no image open.
  EXPECT_FALSE(reader.openBytes(nullptr, 10));
  EXPECT_FALSE(reader.openBytes(nullptr, 1));
  EXPECT_FALSE(reader.imageFile().isOpen());
  EXPECT_FALSE(reader.openBytes(disk.data(), -1));
  ASSERT_TRUE(reader.openBytes(disk.data(), static_cast<int64_t>(disk.size())));
  // The result is true even though nothing is open afterwards, so it does not tell a caller that
  // there is an image; isOpen and the size of -1 do.
  ASSERT_TRUE(reader.open(nullptr));
  EXPECT_FALSE(reader.imageFile().isOpen());
  EXPECT_EQ(reader.fileSize(), -1);
}

}  // namespace
