// Opens an image of any supported format in a D88Reader.
//
// A D88 file is opened by the reader itself, exactly as ever: its bytes are
// read from the file, nothing is decoded. A file that another format's
// signature and structure name is decoded, disk by disk, into D88 form in
// memory, and the reader reads that. Above this, nothing needs to know
// which format a disk came from; what the decoder measured (revolutions,
// rotation, data rate, reads of each sector) is kept here for the report.
#ifndef D88_FORMATS_ANY_IMAGE_H
#define D88_FORMATS_ANY_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d88/d88_reader.h"
#include "formats/decoded_disk.h"
#include "formats/kryoflux.h"

namespace d88fmt {

enum class OpenResult {
  kOpened,      // the reader holds the image's disks
  kCannotOpen,  // the path could not be opened (see the reader's openError)
  // A signature and header name a format, but the header itself does
  // not hold, or no track of the file is whole (kind() names the format);
  // the reader then holds no image. A file with some whole tracks opens,
  // and decoded()->losses names the others.
  kBroken,
  // A read failed while the image was recognized or decoded; the reader
  // then holds no image, and readError() gives the reason. A read that
  // fails while the reader indexes a D88 is the reader's to report, as
  // ever.
  kReadError,
  // A format these tools name but do not read (isNamedOnly(kind())); the
  // reader then holds no image.
  kNotRead,
};

// What these tools do with a file of a kind.
enum class KindRole {
  kRead,     // its disks are read
  kNamed,    // known by its signature and named, never read
  kArchive,  // unpacked: the images inside are the images of the pass
};

struct KindFacts {
  ImageKind kind;
  const char* name;  // as reports show it: "D88", "SCP", "HFE v3", "Extended CPC DSK", ...
  KindRole role;
  const char* holds;  // what a file of the kind holds, in a few words
};

// Every kind, once, in the order `d88info --formats` lists them.
const KindFacts* kindFacts(size_t& count);

// What a user holding a file of a kind that is only named is told.
inline constexpr char kConvertAdvice[] =
    "not a format these tools read; convert it to D88, SCP, HFE or ImageDisk";

const char* kindName(ImageKind kind);
bool isArchive(ImageKind kind);
bool isNamedOnly(ImageKind kind);

// One image of a command line: a path, or the track files of one KryoFlux
// dump given together.
struct ImageSource {
  // The path, or for a dump the pattern that names its files (its folder,
  // its name, '*' and the files' suffix).
  std::string path;
  std::vector<KryoFluxTrackFile> tracks;  // a dump's files; empty for a path
};

// The images that `paths` name, in their order: the KryoFlux track files
// of one dump (by folder and name, each a stream as its first bytes say)
// become one image, where the first of them stands. A track file alone
// stays a path.
std::vector<ImageSource> groupImagePaths(const std::vector<std::string>& paths);

class AnyImage {
 public:
  AnyImage() = default;
  AnyImage(const AnyImage&) = delete;
  AnyImage& operator=(const AnyImage&) = delete;

  // Opens `path` in `reader` (which must outlive the use of this object
  // for that image). A D88, and a path that does not open, behave exactly
  // as reader.open(path). So does an archive (kind() names it): what
  // reads it as a D88 is left to the caller, which may say what it is
  // instead.
  // A folder that holds KryoFlux track files opens as their dump; one
  // that holds none fails as a folder always has. So does the pattern
  // FOLDER/NAME*.raw, where no file has that name: the dump NAME's track
  // files in FOLDER, as reports name a dump's files given together.
  OpenResult open(d88::D88Reader& reader, const char* path);
  // The same for an image held in memory (an archive's entry), whose bytes
  // this object keeps while the reader reads them.
  // `name` is the entry's name, which a KryoFlux track file's decoding reads.
  OpenResult openBytes(d88::D88Reader& reader, std::vector<uint8_t>&& bytes,
                       const std::string& name);
  // Opens the track files of one KryoFlux dump, however they were found (a
  // folder, paths given together, an archive's entries), as one image.
  OpenResult openKryoFlux(d88::D88Reader& reader, const std::vector<KryoFluxTrackFile>& files);
  // A path, or a dump's files, as open or openKryoFlux.
  OpenResult open(d88::D88Reader& reader, const ImageSource& source);

  ImageKind kind() const { return kind_; }
  // The decoded disk's facts, with its sectors' reads; null for a D88, an
  // archive, and a file whose decoding failed. The sector bytes are not
  // kept once written in D88 form.
  const DecodedDisk* decoded() const { return facts_.kind == ImageKind::kD88 ? nullptr : &facts_; }
  // Bytes in the file opened (-1 when none opened, or the size cannot be
  // told): for a decoded image the reader reads its D88 form instead, of
  // another size.
  int64_t fileSize() const { return fileSize_; }
  // The errno value of the read that made open() give kReadError (EIO
  // when the system gave none), 0 otherwise: the reader, closed since,
  // no longer holds it.
  int readError() const { return readError_; }

 private:
  OpenResult failedRead(d88::D88Reader& reader);
  void forget();
  // Recognizes and, for a format other than D88, decodes what the reader
  // has just opened.
  // `path` is null for bytes held; `name` is the file's or entry's name.
  OpenResult openedIn(d88::D88Reader& reader, const char* path, const std::string& name);
  // Writes a decoding's disk in D88 form for the reader, or says why not.
  OpenResult opened(d88::D88Reader& reader, DecodeResult decoded, DecodedDisk& disk);

  ImageKind kind_ = ImageKind::kD88;
  int64_t fileSize_ = -1;
  int readError_ = 0;
  DecodedDisk facts_;
  std::vector<uint8_t> d88Bytes_;  // the decoded disk in D88 form, read by the reader
  std::vector<uint8_t> held_;      // an image opened from memory, as it was given
};

}  // namespace d88fmt

#endif  // D88_FORMATS_ANY_IMAGE_H
