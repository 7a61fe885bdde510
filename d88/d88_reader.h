// Read-only access to the disks of a D88 image file.
//
// `D88Reader` indexes the disks that a file holds, makes one of them current,
// finds sectors of the current disk by track index and sector ID, and reads
// runs of consecutive sectors across tracks and heads. It never prints,
// throws or allocates; every failure shows in a result (false, or a byte
// count that is 0 or short). Every value read from the image is treated as
// untrusted: positions are checked before they are used and every walk over
// a track ends on any file.
#ifndef D88_D88_READER_H
#define D88_D88_READER_H

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "d88/d88_format.h"
#include "d88/image_file.h"
#include "d88/le_fields.h"

namespace d88 {

// Where a sector stands: a track index and the sector's ID (C, H, R, N).
struct SectorAddress {
  int32_t track;
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
};

// Why indexing stopped looking for further disks.
enum class IndexStop {
  kEndOfFile,        // no byte at the next position: the file ends there, or before it
                     // when the last disk's size field reaches past its end
  kHeaderCutShort,   // fewer than a header's bytes stand at the next position
  kSizeNotPositive,  // a disk's size field is 0 or less (2^31 and above)
  kDiskLimit,        // kMaxDisks disks were indexed
  kPastOffsetLimit,  // the next disk would start past a signed 32-bit offset
};

// One sector record of a track, its header as stored.
struct SectorRecord {
  int64_t position;  // file offset of the record's header
  int64_t index;     // its place in the walk of its track, from 0
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
  int32_t recordCount;  // as this header states it
  int32_t density;
  int32_t deleted;  // the deleted-data mark byte
  int32_t status;   // the status byte
  int32_t dataSize;
};

// What a caller already knows of one sector of a disk: whether a walk of
// its track finds it, and where the record that readSector would take
// stands. See D88Reader::useKnownSectors.
struct KnownSector {
  int32_t disk;  // 0-based in the image, as for D88Reader::selectDisk
  int32_t track;
  int32_t c;
  int32_t h;
  int32_t r;
  int32_t n;
  bool found;
  int64_t position;  // file offset of the record's header
  int32_t dataSize;  // its data size field
};

// Where a walk over a track's records stands. Made by D88Reader::beginWalk
// and moved on by D88Reader::nextRecord; it stays valid while the disk it
// was begun on is current.
struct TrackWalk {
  int64_t position = 0;  // the next header to read
  int64_t index = 0;     // that record's place in the walk
  int64_t end = 0;       // the disk's end: only a first header may start here, none past it
  bool done = true;
};

// One record's header as it lies in the image, for a caller that looks
// at a few of its fields: each is decoded when asked for. Valid while the
// bytes it points at are, for the call of D88Reader::visitRecords's visit.
class RecordHeader {
 public:
  RecordHeader(const uint8_t* bytes, int64_t position, int64_t index)
      : bytes_(bytes), position_(position), index_(index) {}
  int64_t position() const { return position_; }
  int64_t index() const { return index_; }
  int32_t c() const { return bytes_[kSectorCOffset]; }
  int32_t h() const { return bytes_[kSectorHOffset]; }
  int32_t n() const { return bytes_[kSectorNOffset]; }
  int32_t recordCount() const { return readLe16(bytes_ + kRecordCountOffset); }
  SectorRecord record() const {
    SectorRecord record{};
    record.position = position_;
    record.index = index_;
    record.c = bytes_[kSectorCOffset];
    record.h = bytes_[kSectorHOffset];
    record.r = bytes_[kSectorROffset];
    record.n = bytes_[kSectorNOffset];
    record.recordCount = readLe16(bytes_ + kRecordCountOffset);
    record.density = bytes_[kDensityOffset];
    record.deleted = bytes_[kDeletedMarkOffset];
    record.status = bytes_[kStatusOffset];
    record.dataSize = readLe16(bytes_ + kSectorDataSizeOffset);
    return record;
  }

 private:
  const uint8_t* bytes_;
  int64_t position_;
  int64_t index_;
};

class D88Reader {
 public:
  D88Reader() = default;
  D88Reader(const D88Reader&) = delete;
  D88Reader& operator=(const D88Reader&) = delete;

  // Opens the image at `path` and indexes its disks (at most kMaxDisks).
  // Any earlier image is closed and the current disk forgotten first; a
  // failed open leaves no image, no disks and no current disk. A file too
  // short to hold a disk header opens with no disks. Only a regular file
  // whose reads end at its size opens (see ImageFile::open). With a null
  // path it closes the reader and returns true. On Windows the path is
  // UTF-8.
  bool open(const char* path);

  // Opens `size` bytes of D88 form that the caller holds in memory (and
  // keeps in place until the next open), as open does a file: any earlier
  // image is closed first. A decoder of another format writes its disks
  // so, and the reader reads them as it reads a file.
  bool openBytes(const uint8_t* bytes, int64_t size);

  // The open image's byte stream, through which a decoder of another
  // format reads the file that open opened.
  ImageFile& imageFile() { return imageFile_; }

  // The file's first bytes as indexing read them (a disk header's worth,
  // fewer in a shorter file, none after a failed read), so that a look at
  // them costs no further read of a file of many disks.
  const uint8_t* firstBytes() const { return firstBytes_; }
  int32_t firstBytesLength() const { return firstBytesLength_; }

  int32_t diskCount() const { return diskCount_; }

  // File offset of disk `index`'s header; -1 for an index not indexed.
  int32_t diskOffset(int32_t index) const {
    return index >= 0 && index < diskCount_ ? diskOffsets_[index] : -1;
  }

  // Why indexing stopped, and the file position it stopped at (where the
  // next header was looked for, or the disk whose size field stopped it).
  IndexStop indexStop() const { return indexStop_; }
  int64_t indexStopPosition() const { return indexStopPosition_; }

  // Bytes in the open image file; -1 when none is open or it cannot tell.
  int64_t fileSize() { return imageFile_.size(); }

  // The errno value of the latest failed open, 0 after a successful one
  // and after one refused because the path is not a regular file or its
  // size is not what reading it gives.
  int openError() const { return openError_; }

  // True when the latest open was refused because the path names a FIFO,
  // a socket, a device or anything else that is not a regular file or a
  // directory.
  bool notRegularFile() const { return imageFile_.notRegularFile(); }

  // True when the latest open was refused because reading the file does
  // not end where its size says (see ImageFile::open).
  bool sizeNotAsRead() const { return imageFile_.sizeNotAsRead(); }

  // True once a read from the image failed (an I/O error, not the end of
  // the file). Every read after it finds nothing, so a result gathered
  // since then says nothing about the image; readError() is the errno
  // value. Indexing may fail so too: open then still succeeds, with the
  // disks indexed before the failure.
  bool readFailed() const { return imageFile_.readFailed(); }
  int readError() const { return imageFile_.readError(); }

  // Makes disk `index` (0-based, in file order) current. On failure no disk
  // is current and every read finds nothing. The current disk selected
  // again keeps its header as read when it was made current.
  bool selectDisk(int32_t index);

  // Makes readSector take the sectors of `table` (`count` entries, owned
  // by the caller and left in place until it is replaced or forgotten)
  // from there instead of walking their tracks: an address found there for
  // the current disk is read, or not found, as the table says. The table
  // must tell what a walk of that disk would find. open forgets it.
  void useKnownSectors(const KnownSector* table, int32_t count) {
    knownSectors_ = table;
    knownCount_ = count;
  }

  // Sector numbers that begin and end every track, used by readSectors to
  // step from one track to the next. Kept across open and selectDisk.
  void setSectorRange(int32_t first, int32_t last) {
    firstSector_ = first;
    lastSector_ = last;
  }
  int32_t firstSector() const { return firstSector_; }
  int32_t lastSector() const { return lastSector_; }

  // Reads the data of the sector with ID (c, h, r, n) on `track` of the
  // current disk, at most `capacity` bytes. Returns the number of bytes
  // that reached `destination`: 0 when the sector is not found. The sector
  // is the track walk's first record with that ID. The walk is remembered
  // (see SectorMemo), so the sectors of a run, and a sector looked for
  // again, cost one walk of their track.
  int32_t readSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                     uint8_t* destination, int32_t capacity);

  // Where the record that readSector would read for `at` stands: its
  // header's file offset and its data size field; false when readSector
  // would find none. Putting bytes back writes the record a cut reads.
  bool locateSector(const SectorAddress& at, int64_t& position, int32_t& dataSize) {
    return findSector(at.track, at.c, at.h, at.r, at.n, position, dataSize);
  }

  // Reads `length` bytes of consecutive sectors of size code n (0 to 23),
  // starting at (track, c, h, r, n). After the last sector number of a track
  // the run goes on at the first sector number of the next track index, on
  // the other head (head 0 after head 1 moves to the next cylinder).
  // `destination` must hold `length` bytes. Returns `length` when the whole
  // run was read, else the bytes gathered before the first sector that was
  // not read in full (a multiple of 128 << n).
  int32_t readSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                      uint8_t* destination, int32_t length);

  // The sector that follows `at` in a run of readSectors: the next sector
  // number, or after the last sector number the first one of the next
  // track index on the other head. Values saturate instead of wrapping.
  SectorAddress nextInRun(const SectorAddress& at) const;

  // True when `track` of the current disk has an entry that points inside
  // the disk; such a track may still hold no record.
  bool hasTrack(int32_t track) const {
    int64_t position = 0;
    return findTrack(track, position);
  }

  // The entry of `track` in the current disk's track table, as stored
  // (read as signed); 0 when no disk is current or the index is not a
  // track's.
  int32_t trackEntry(int32_t track) const {
    return diskOffset_ >= 0 && track >= 0 && track < kTrackCount ? trackOffsets_[track] : 0;
  }

  // Starts a walk over the records of `track` of the current disk; a walk
  // of a track that is absent is done at once.
  TrackWalk beginWalk(int32_t track) const;

  // Reads the next record of `walk` into `record`. False when the walk has
  // ended: after the record whose place equals its record count minus 1,
  // at a header stating a count of 0 (which is not given), at a header that
  // cannot be read whole, or at the end of the disk, whose records end
  // there: a header past it, or a later one right at it (only the first may
  // start there). Every step moves at least one header forward, so a walk ends
  // after at most one record per 16 bytes of its disk.
  bool nextRecord(TrackWalk& walk, SectorRecord& record);

  // Reads the next records of `walk`, as nextRecord does one by one, into
  // `records` (room for `capacity`), while the next header starts before
  // `before`. Returns how many were read; the walk is done when it ended.
  int32_t nextRecords(TrackWalk& walk, SectorRecord* records, int32_t capacity, int64_t before);

  // As nextRecords, but each record's header is handed to `visit` (called
  // as visit(const RecordHeader&), which returns whether to read on) as
  // it is read: a caller that looks at each record once keeps none of
  // them, and decodes only the fields it looks at. Returns how many were
  // read.
  template <class Visit>
  int64_t visitRecords(TrackWalk& walk, int64_t before, Visit&& visit);

  // As visitRecords, but `visit` (called as visit(const RecordHeader&))
  // is handed only the first record of each run of records that state
  // the same C, H and record count, the first of the call included: a
  // caller that wants to know where the records of a track change place
  // then spends nothing on the records in between. Returns how many were
  // read.
  template <class Visit>
  int64_t visitRuns(TrackWalk& walk, int64_t before, Visit&& visit);

  // Writes the IDs (C, H, R, N) of the records of `track`, 4 bytes each, in
  // track order, as many as fit in `capacity`. Returns the bytes written.
  int32_t listSectorIds(int32_t track, uint8_t* destination, int32_t capacity);

  // Name of the current disk (at most 16 bytes, NUL-terminated); empty
  // when no disk is current. Overwritten by the next successful selectDisk.
  const char* diskName() const { return diskName_; }

  // Media type byte of the current disk, -1 when none.
  int32_t mediaType() const { return mediaType_; }

  // Size field and write-protect flag of the current disk (0 and false
  // when none is current).
  int32_t diskSize() const { return diskSize_; }
  bool writeProtected() const { return writeProtected_; }

 private:
  bool step(TrackWalk& walk, SectorRecord& record);

  // Only a track's first header may start right at the disk's end, from an
  // entry equal to the disk size; a later header there is of what follows
  // the disk. A header that starts inside the disk is read whole.
  static bool pastEnd(const TrackWalk& walk) {
    return walk.index == 0 ? walk.position > walk.end : walk.position >= walk.end;
  }

  // The bytes of the walk's next header, in place or gathered into
  // `gathered` when it straddles two blocks; null, the walk done, when it
  // cannot be read whole or lies past the disk's end.
  const uint8_t* headerBytes(TrackWalk& walk, uint8_t* gathered);

  // Moves the walk past the header at `bytes`; false, the walk done, for
  // one that states a count of 0, which is not given.
  static bool advance(const uint8_t* bytes, TrackWalk& walk) {
    const int32_t recordCount = readLe16(bytes + kRecordCountOffset);
    if (recordCount == 0) {
      walk.done = true;
      return false;
    }
    // The count is taken from each header in turn, and only equality ends
    // the walk: a header whose count is not above its place does not.
    walk.done = walk.index == recordCount - 1;
    walk.position += kSectorHeaderSize + readLe16(bytes + kSectorDataSizeOffset);
    ++walk.index;
    return true;
  }
  // Where a walk's next headers lie whole in one block, for visitRecords
  // and visitRuns: the block, the file positions of its first byte and
  // past its last, and the position a header must start below to be taken
  // from it, before `before` and inside the disk: `firstBound` for the
  // walk's first header (which may start right at the disk's end),
  // `laterBound` for any later one.
  struct HeldHeaders {
    const uint8_t* block = nullptr;
    int64_t from = 0;
    int64_t to = 0;
    int64_t firstBound = 0;
    int64_t laterBound = 0;
    int64_t bound(const TrackWalk& walk) const { return walk.index > 0 ? laterBound : firstBound; }
  };
  // False where the next header straddles two blocks or cannot be read
  // whole, or lies past the disk's end: nextRecord's way reads it then.
  bool headersInBlock(const TrackWalk& walk, int64_t before, HeldHeaders& held) {
    if (pastEnd(walk)) {
      return false;
    }
    held.block = imageFile_.block(walk.position, held.from, held.to);
    if (held.block == nullptr || walk.position + kSectorHeaderSize > held.to) {
      return false;
    }
    const int64_t limit = std::min(before, held.to - kSectorHeaderSize + 1);
    held.laterBound = std::min(limit, walk.end);
    held.firstBound = std::min(limit, walk.end + 1);
    return true;
  }
  // What makes a run for visitRuns: C and H, and the record count above
  // them.
  static uint64_t runKey(const uint8_t* bytes) {
    static_assert(kSectorHOffset == kSectorCOffset + 1, "C and H read as one field");
    return static_cast<uint64_t>(readLe16(bytes + kSectorCOffset)) |
           static_cast<uint64_t>(readLe16(bytes + kRecordCountOffset)) << 16;
  }
  void indexDisks();
  void stopIndexing(IndexStop why, int64_t position);
  void forgetDisk();
  // Closes the file and forgets every disk of it: what open and openBytes
  // do before they open anything.
  void forgetImage();
  bool findTrack(int32_t track, int64_t& position) const;
  bool findSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int64_t& position,
                  int32_t& dataSize);
  const KnownSector* knownSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n) const;

  static constexpr int32_t kIdValues = 256;  // values of a one-byte ID field
  // How far ahead visitRecords fetches the header it will read, in records.
  static constexpr int64_t kHeadersAhead = 4;

  // Where a walk that readSector began on one track has got to, and the
  // first record of each sector number it has met with the C, H and N
  // looked for. The walk goes on only as far as a sector not met yet calls
  // for, so the reads are those of a fresh walk per sector, less the
  // repeats. Keyed by the walk's start, not the track index: entries that
  // point at one record share it.
  struct SectorMemo {
    bool valid = false;
    int64_t start = 0;
    int32_t c = 0;
    int32_t h = 0;
    int32_t n = 0;
    TrackWalk walk;
    int64_t positions[kIdValues] = {};  // header of the record with R = index; -1: not met
    int32_t dataSizes[kIdValues] = {};
  };

  ImageFile imageFile_;
  int32_t diskCount_ = 0;
  int32_t firstSector_ = 1;
  int32_t lastSector_ = 16;
  int32_t diskOffsets_[kMaxDisks] = {};
  int32_t diskSize_ = 0;
  int32_t diskOffset_ = 0;
  int32_t trackOffsets_[kTrackCount] = {};
  int32_t mediaType_ = -1;
  char diskName_[kDiskNameFieldSize] = {};
  bool writeProtected_ = false;
  IndexStop indexStop_ = IndexStop::kEndOfFile;
  int64_t indexStopPosition_ = 0;
  int openError_ = 0;
  uint8_t firstBytes_[kDiskHeaderSize] = {};
  int32_t firstBytesLength_ = 0;
  SectorMemo sectorMemo_;
  int32_t currentDisk_ = -1;
  const KnownSector* knownSectors_ = nullptr;
  int32_t knownCount_ = 0;
};

inline bool D88Reader::findTrack(int32_t track, int64_t& position) const {
  if (!imageFile_.isOpen() || track < 0 || track >= kTrackCount) {
    return false;
  }
  const int32_t entry = trackOffsets_[track];
  if (entry <= 0 || entry > diskSize_) {
    return false;
  }
  position = static_cast<int64_t>(diskOffset_) + entry;
  return true;
}

// In the header: a lister begins a walk for each track of each disk.
inline TrackWalk D88Reader::beginWalk(int32_t track) const {
  TrackWalk walk;
  int64_t position = 0;
  if (findTrack(track, position)) {
    walk.position = position;
    // findTrack accepts an entry equal to the disk size, so a first header
    // may start right at the disk's end; none starts after it.
    walk.end = static_cast<int64_t>(diskOffset_) + diskSize_;
    walk.done = false;
  }
  return walk;
}

template <class Visit>
int64_t D88Reader::visitRecords(TrackWalk& walk, int64_t before, Visit&& visit) {
  int64_t count = 0;
  bool readOn = true;
  while (readOn && !walk.done && walk.position < before) {
    // The headers that lie whole in the block of the next are taken from
    // it one after the other; the one after them is read as nextRecord
    // reads it.
    HeldHeaders held;
    if (!headersInBlock(walk, before, held)) {
      uint8_t gathered[kSectorHeaderSize];
      const uint8_t* bytes = headerBytes(walk, gathered);
      if (bytes == nullptr) {
        break;
      }
      const RecordHeader header(bytes, walk.position, walk.index);
      if (!advance(bytes, walk)) {
        break;
      }
      ++count;
      readOn = visit(header);
      continue;
    }
    // On a copy, which what `visit` stores cannot touch. A header is
    // taken here while it starts before `before`, lies whole in the
    // block, and starts inside the disk (the first may start at its end).
    TrackWalk here = walk;
    const uint8_t* const block = held.block;
    const int64_t from = held.from;
    const int64_t to = held.to;
    int64_t bound = held.bound(here);
    // The walk is not done on entry, and the record that ends it ends the
    // loop: done is looked at once a record.
    while (here.position < bound) {
      const uint8_t* bytes = block + (here.position - from);
      const RecordHeader header(bytes, here.position, here.index);
      if (!advance(bytes, here)) {
        break;
      }
      ++count;
      bound = held.laterBound;
#if defined(__GNUC__)
      // Where the next header lies hangs on this one's data size, so each
      // header's load waits for the one before: the header a few records
      // on, at this record's step, is fetched ahead of need while the
      // file's records keep one size.
      const int64_t ahead =
          here.position + (kHeadersAhead - 1) * (here.position - header.position());
      if (ahead < to) {
        __builtin_prefetch(block + (ahead - from));
      }
#endif
      if (!visit(header)) {
        readOn = false;
        break;
      }
      if (here.done) {
        break;
      }
    }
    walk = here;
  }
  return count;
}

template <class Visit>
int64_t D88Reader::visitRuns(TrackWalk& walk, int64_t before, Visit&& visit) {
  const int64_t first = walk.index;
  constexpr uint64_t kNoRun = ~uint64_t{0};  // no record's
  uint64_t run = kNoRun;
  int64_t lastPlace = 0;  // the place the run's count makes the last
  while (!walk.done && walk.position < before) {
    HeldHeaders held;
    if (!headersInBlock(walk, before, held)) {
      // A header that straddles two blocks, or cannot be read whole, as
      // nextRecord reads it.
      uint8_t gathered[kSectorHeaderSize];
      const uint8_t* bytes = headerBytes(walk, gathered);
      if (bytes == nullptr) {
        break;
      }
      const uint64_t key = runKey(bytes);
      const RecordHeader header(bytes, walk.position, walk.index);
      if (!advance(bytes, walk)) {
        break;
      }
      if (key != run) {
        run = key;
        visit(header);
      }
      continue;
    }
    // In offsets into the block, which keep the loop to a few registers.
    const uint8_t* const block = held.block;
    const int64_t from = held.from;
    const int64_t laterLimit = held.laterBound - from;
    int64_t bound = held.bound(walk) - from;
    int64_t at = walk.position - from;
    int64_t index = walk.index;
    bool done = false;
    while (at < bound) {
      const uint8_t* bytes = block + at;
      const uint64_t key = runKey(bytes);
      if (key != run) {
        // A count of 0 is not given: the walk ends there.
        if ((key >> 16) == 0) {
          done = true;
          break;
        }
        run = key;
        lastPlace = static_cast<int64_t>(key >> 16) - 1;
        visit(RecordHeader(bytes, at + from, index));
      }
      const uint16_t dataSize = static_cast<uint16_t>(readLe16(bytes + kSectorDataSizeOffset));
      const int64_t step = kSectorHeaderSize + dataSize;
      at += step;
      bound = laterLimit;
      if (index++ == lastPlace) {
        done = true;
        break;
      }
      // The records after it of the same run and data size, short of the
      // one whose place the count makes the last, which ends the walk.
      // Where the next header lies hangs on each record's data size, which
      // would make each header's load wait for the one before; stepping by
      // this one's size and only checking the size each states lets the
      // loads of many records run at once.
      const int64_t left = lastPlace - index;  // records before that one; below 0: none ends it
      const int64_t runBound = left >= 0 ? std::min(bound, at + left * step) : bound;
      const int64_t passedFrom = at;
      while (at < runBound && runKey(block + at) == run &&
             readLe16(block + at + kSectorDataSizeOffset) == dataSize) {
        at += step;
      }
      index += (at - passedFrom) / step;
    }
    walk.position = at + from;
    walk.index = index;
    walk.done = done;
  }
  return walk.index - first;
}

}  // namespace d88

#endif  // D88_D88_READER_H
