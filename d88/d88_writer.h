// Writes disks in D88 form: the inverse of the reader.
//
// A disk is built in a caller's byte vector: beginDisk lays out the header,
// addRecord appends sector records track by track (tracks in rising index,
// the records of each in track order), and finishDisk fills in the track
// table, every header's record count and the disk size. The bytes of
// several disks written one after the other make a D88 file of that many
// disks.
#ifndef D88_D88_WRITER_H
#define D88_D88_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d88/d88_format.h"

namespace d88 {

// The media type byte of a double-sided double-density disk ("2D").
inline constexpr uint8_t kMedia2D = 0x00;
// The density byte of a record read in double density (MFM).
inline constexpr uint8_t kDensityDouble = 0x00;
// Deleted-data mark byte of a record written under the deleted-data mark.
inline constexpr uint8_t kDeletedDataMark = 0x10;

struct RecordToWrite {
  int32_t track;  // index into the track table, 0 to kTrackCount - 1
  uint8_t c;
  uint8_t h;
  uint8_t r;
  uint8_t n;
  uint8_t density;
  uint8_t deleted;  // the deleted-data mark byte
  uint8_t status;
  const uint8_t* data;
  uint16_t dataSize;  // bytes of `data`
};

class D88Writer {
 public:
  explicit D88Writer(std::vector<uint8_t>& out) : out_(out) {}

  // Starts a disk at the end of the vector. `name` is at most
  // kDiskNameMaxLength bytes (more are cut).
  void beginDisk(const char* name, uint8_t mediaType, bool writeProtected);
  // False when the record cannot stand where it is asked: a track index
  // outside the table or below one already written, a track that holds
  // 65,535 records already (its count field's largest value), or a disk
  // that would pass 2^31 - 1 bytes. Nothing is written then. A null `data`
  // writes `dataSize` zero bytes.
  bool addRecord(const RecordToWrite& record);
  // Fills in the header; the disk is then complete.
  void finishDisk();

 private:
  // Writes the record count into every header of the current track.
  void closeTrack();

  std::vector<uint8_t>& out_;
  size_t diskStart_ = 0;
  int32_t currentTrack_ = -1;
  size_t trackStart_ = 0;  // offset in out_ of the current track's first record
  int32_t trackRecords_ = 0;
};

}  // namespace d88

#endif  // D88_D88_WRITER_H
