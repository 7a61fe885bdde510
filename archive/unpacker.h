// What unpacks an archive's entries for ArchiveReader: libarchive where the
// build has it, zlib (ZIP and gzip alone) where it has not. One of the two
// is built; both give the same entries and failures for what both read.
#ifndef D88_ARCHIVE_UNPACKER_H
#define D88_ARCHIVE_UNPACKER_H

#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "d88/image_file.h"

namespace d88arc {

class Unpacker {
 public:
  Unpacker(ArchiveReader& owner, d88::ImageFile& file, std::string name);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  bool start();
  bool next(Entry& entry);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The name of the one file a gzip, xz or bzip2 stream holds: the archive's
// own name less its suffix (".gz", ".xz", ".bz2"), or the name itself.
std::string streamEntryName(const std::string& archiveName);

}  // namespace d88arc

#endif  // D88_ARCHIVE_UNPACKER_H
