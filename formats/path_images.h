// The images a path names, for every command: the file itself, or, for an
// archive that this build unpacks, each of its entries in the archive's
// order, unpacked in memory. An entry that is no image (a folder, a
// readme) is told apart and skipped; an archive inside the archive is
// named and not unpacked.
#ifndef D88_FORMATS_PATH_IMAGES_H
#define D88_FORMATS_PATH_IMAGES_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "d88/d88_reader.h"
#include "d88/image_file.h"
#include "formats/any_image.h"
#include "formats/kryoflux.h"

namespace d88fmt {

enum class EntryVerdict {
  kImage,          // opened through the image given (its result in `opened`)
  kFolder,         // a folder, a link: skipped
  kNotAnImage,     // no signature, and no D88 header that holds: skipped
  kNestedArchive,  // an archive (`kind`) inside the archive: named, not unpacked
};

struct SourceEntry {
  std::string name;  // as the archive stores it (see d88cmdline::shownEntryName)
  bool nameIsUtf8 = false;
  EntryVerdict verdict = EntryVerdict::kImage;
  OpenResult opened = OpenResult::kOpened;
  ImageKind kind = ImageKind::kD88;
};

// Whether this build unpacks archives of `kind`.
bool unpacks(ImageKind kind);

class PathImages {
 public:
  PathImages();
  ~PathImages();
  PathImages(const PathImages&) = delete;
  PathImages& operator=(const PathImages&) = delete;

  // Opens `path`: as image.open(reader, path) for anything but an archive
  // this build unpacks. For such an archive the reader is left closed,
  // isArchive() is true, and the entries come from next(); a failure to
  // start on it is told by failure().
  OpenResult open(d88::D88Reader& reader, AnyImage& image, const char* path,
                  const d88arc::Limits& limits = {});
  bool isArchive() const { return archive_ != nullptr; }
  ImageKind kind() const { return kind_; }

  // The archive's next entry, opened in `reader` through `image` when it is
  // an image; false at the end of the archive or on a failure.
  bool next(d88::D88Reader& reader, AnyImage& image, SourceEntry& entry);

  // What stopped the archive (kNone at its end), and the entry it struck
  // (empty for the archive as a whole).
  d88arc::Failure failure() const { return unpacker_.failure(); }
  const std::string& failedEntry() const { return unpacker_.failedEntry(); }
  std::string failureText() const;
  int readError() const { return unpacker_.readError(); }

 private:
  bool unpackNext(d88arc::Entry& entry);
  bool nextDump(d88::D88Reader& reader, AnyImage& image, SourceEntry& entry,
                const std::string& dump, std::vector<uint8_t>&& first);

  ImageKind kind_ = ImageKind::kD88;
  std::unique_ptr<d88::ImageFile> archive_;
  d88arc::ArchiveReader unpacker_;
  // The entry read past a dump's last track file, handed on next.
  d88arc::Entry pending_;
  bool hasPending_ = false;
  std::list<std::vector<uint8_t>> trackBytes_;
  std::vector<KryoFluxTrackFile> tracks_;
};

}  // namespace d88fmt

#endif  // D88_FORMATS_PATH_IMAGES_H
