// The entries of an archive, unpacked in memory one after the other, in the
// archive's order: the files of a ZIP, tar or other archive, or the one
// stream of a gzip, xz or bzip2 file.
//
// Nothing is written to disk, and every entry is bounded before its bytes
// are held: no more than Limits::heldPerEntry bytes of it, a size the
// archive declares and a CRC it gives checked, and a ratio of unpacked to
// packed bytes past any real image's refused as a bomb. An encrypted or
// multi-volume archive is refused by name. A read of the file that fails
// is a read error, never the end of the archive.
#ifndef D88_ARCHIVE_ARCHIVE_READER_H
#define D88_ARCHIVE_ARCHIVE_READER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d88/image_file.h"

namespace d88arc {

// The kinds of archive, as recognition names them.
enum class Container { kZip, kGzip, kXz, kBzip2, kTar, k7z, kRar, kLzh };

// Whether this build unpacks archives of `kind`: every build reads ZIP and
// gzip; a build with libarchive reads them all.
bool reads(Container kind);

// A floppy image is at most a few MiB, a flux dump a few tens of MiB; flux
// does not pack to a fraction of its size, and an image that packs well is
// small. Past the floor, an entry that unpacks to more than the ratio
// times the bytes it was read from is no image.
struct Limits {
  int64_t heldPerEntry = int64_t{512} * 1024 * 1024;
  int64_t bombFloor = int64_t{64} * 1024 * 1024;
  int64_t bombRatio = 200;
};

enum class Failure {
  kNone,
  kReadError,    // a read of the archive's file failed (readError() tells)
  kDamaged,      // the archive's structure or packed data do not hold
  kEncrypted,    // an entry, or the archive, is encrypted
  kMultiVolume,  // one part of an archive split over several files
  kTooLarge,     // an entry unpacks to more than heldPerEntry bytes
  kBomb,         // an entry unpacks to more than the ratio allows
  kWrongCrc,     // an entry's bytes do not give the CRC the archive states
  kWrongSize,    // an entry's bytes are not as many as the archive states
  kNotRead,      // a method or kind this build does not unpack
  kEmpty,        // the archive gives no entry at all
};

// The failure as a line shows it, after the archive's or entry's name.
std::string failureText(Failure failure, const Limits& limits);

struct Entry {
  std::string name;         // as the archive stores it: UTF-8 when nameIsUtf8, else as it is
  bool nameIsUtf8 = false;  // the archive says so (a flag, a Unicode path field)
  bool folder = false;      // a folder, a link or anything else that holds no file's bytes
  std::vector<uint8_t> bytes;
};

class Unpacker;

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Starts on the archive that the open `file` holds, which must stay open
  // while entries are read. `name` is the file's name: a gzip stream that
  // stores no name of its own is given this name less ".gz".
  bool open(d88::ImageFile& file, const std::string& name, const Limits& limits = {});

  // The next entry, unpacked: false at the end of the archive (and from
  // then on), or on a failure (failure() tells which, failedEntry() names
  // the entry).
  bool next(Entry& entry);

  Failure failure() const { return failure_; }
  const std::string& failedEntry() const { return failedEntry_; }
  int readError() const { return readError_; }
  const Limits& limits() const { return limits_; }

  // For the unpackers: records the failure once, and the entry it struck.
  bool fail(Failure failure, const std::string& entry, int error = 0);
  // Whether `held` bytes unpacked from `packed` bytes of the file still
  // lie within the limits; records the failure otherwise.
  bool withinLimits(int64_t held, int64_t packed, const std::string& entry);

 private:
  Limits limits_;
  Failure failure_ = Failure::kNone;
  std::string failedEntry_;
  int readError_ = 0;
  std::unique_ptr<Unpacker> unpacker_;
  bool anyEntry_ = false;
  bool ended_ = false;  // the end was met: asked again, the library would fail
};

}  // namespace d88arc

#endif  // D88_ARCHIVE_ARCHIVE_READER_H
