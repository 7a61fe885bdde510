#include "formats/any_image.h"

#include <cerrno>
#include <string>
#include <utility>

#include "formats/decoders.h"
#include "formats/recognize.h"
#include "formats/to_d88.h"

namespace d88fmt {

namespace {

DecodeResult decode(ImageKind kind, d88::ImageFile& file, DecodedDisk& disk) {
  switch (kind) {
    case ImageKind::kScp:
      return decodeScp(file, disk);
    case ImageKind::kHfe:
    case ImageKind::kHfeV3:
      return decodeHfe(file, disk);
    case ImageKind::kHxcMfm:
      return decodeHxcMfm(file, disk);
    case ImageKind::kImageDisk:
      return decodeImageDisk(file, disk);
    case ImageKind::kRaw:
      return decodeRaw(file, disk);
    default:
      return DecodeResult::kBroken;
  }
}

// The last part of a path: a track file's own name.
std::string nameIn(const char* path) {
  const std::string whole = path;
  size_t start = whole.find_last_of('/');
#if defined(_WIN32)
  const size_t backslash = whole.find_last_of('\\');
  if (backslash != std::string::npos && (start == std::string::npos || backslash > start)) {
    start = backslash;
  }
#endif
  return start == std::string::npos ? whole : whole.substr(start + 1);
}

// The folder and dump that a path of the form FOLDER/NAME*.raw names (as a
// dump's files given together are named in reports): false for any other.
bool dumpPattern(const std::string& path, std::string& folder, std::string& dump) {
  const std::string name = nameIn(path.c_str());
  const size_t tail = kKryoFluxTrackSuffixSize + 1;
  if (name.size() < tail || name[name.size() - tail] != '*') {
    return false;
  }
  KryoFluxTrackName parsed;
  // The suffix as a track file has it, in any case.
  if (!parseKryoFluxTrackName("00.0" + name.substr(name.size() - kKryoFluxTrackSuffixSize),
                              parsed)) {
    return false;
  }
  dump = name.substr(0, name.size() - tail);
  folder = path.substr(0, path.size() - name.size());
  if (folder.empty()) {
    folder = ".";
  }
  return dump.find('*') == std::string::npos;
}

// The track files of the dump that `path` names as a folder, or as its
// pattern (FOLDER/NAME*.raw) where no file has that name; false when it
// names none.
bool dumpAt(const char* path, int openError, std::vector<KryoFluxTrackFile>& tracks) {
  if (openError == EISDIR) {
    return listKryoFluxFolder(path, tracks) && !tracks.empty();
  }
  std::string folder;
  std::string dump;
  // Where '*' cannot stand in a name (Windows), the name is refused as
  // invalid rather than missing.
  if ((openError != ENOENT && openError != EINVAL) || !dumpPattern(path, folder, dump) ||
      !listKryoFluxFolder(folder.c_str(), tracks)) {
    return false;
  }
  std::vector<KryoFluxTrackFile> named;
  for (KryoFluxTrackFile& track : tracks) {
    KryoFluxTrackName parsed;
    if (parseKryoFluxTrackName(track.name, parsed) && parsed.dump == dump) {
      named.push_back(std::move(track));
    }
  }
  tracks = std::move(named);
  return !tracks.empty();
}

// Whether the file at `path` opens as a KryoFlux stream.
bool isKryoFluxStream(const std::string& path) {
  static d88::ImageFile file;  // large: made once
  if (!file.open(path.c_str())) {
    return false;
  }
  const bool stream = recognizeImage(file) == ImageKind::kKryoFlux;
  file.close();
  return stream;
}

// The facts kept for the report: every sector's ID and reads, no bytes.
void dropSectorBytes(DecodedDisk& disk) {
  for (DecodedTrack& track : disk.tracks) {
    for (DecodedSector& sector : track.sectors) {
      // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
      std::vector<uint8_t>().swap(sector.data);
    }
  }
}

// One row a kind; a kind added to ImageKind gets its row here.
constexpr KindFacts kKindFacts[] = {
    {ImageKind::kD88, "D88", KindRole::kRead, "disk images, one or more disks a file"},
    {ImageKind::kScp, "SCP", KindRole::kRead, "flux transitions of each revolution"},
    {ImageKind::kHfe, "HFE", KindRole::kRead, "bit cells of each track, version 1"},
    {ImageKind::kHfeV3, "HFE v3", KindRole::kRead, "bit cells of each track, with opcodes"},
    {ImageKind::kKryoFlux, "KryoFlux", KindRole::kRead,
     "flux of each revolution, one stream file a track"},
    {ImageKind::kHxcMfm, "HxC MFM", KindRole::kRead, "bit cells of each track, MFM bitstream"},
    {ImageKind::kImageDisk, "ImageDisk", KindRole::kRead, "sector records of each track"},
    {ImageKind::kRaw, "raw", KindRole::kRead, "sectors alone, 327,680 bytes (40 x 2 x 16 x 256)"},
    {ImageKind::kExtendedDsk, "Extended CPC DSK", KindRole::kNamed, "sector images"},
    {ImageKind::kCpcDsk, "CPC DSK", KindRole::kNamed, "sector images"},
    {ImageKind::kTeledisk, "Teledisk", KindRole::kNamed, "sector images, often compressed"},
    {ImageKind::kDmk, "DMK", KindRole::kNamed, "track bytes"},
    {ImageKind::kWoz, "WOZ", KindRole::kNamed, "bit streams"},
    {ImageKind::kA2r, "A2R", KindRole::kNamed, "flux"},
    {ImageKind::kIpf, "IPF", KindRole::kNamed, "track descriptions"},
    {ImageKind::k86f, "86F", KindRole::kNamed, "bit cells"},
    {ImageKind::kMfi, "MFI", KindRole::kNamed, "flux"},
    {ImageKind::kFdi, "FDI", KindRole::kNamed, "PC-98 sectors after a 4,096-byte header"},
    {ImageKind::kHdm, "HDM", KindRole::kNamed, "PC-98 2HD sectors alone, 1,261,568 bytes"},
    {ImageKind::kNfd, "NFD", KindRole::kNamed, "PC-98 sector images"},
    {ImageKind::kDim, "DIM", KindRole::kNamed, "PC-98 sectors after a 256-byte header"},
    {ImageKind::kZip, "ZIP", KindRole::kArchive, "archive"},
    {ImageKind::kGzip, "gzip", KindRole::kArchive, "archive"},
    {ImageKind::kLzh, "LZH", KindRole::kArchive, "archive"},
    {ImageKind::k7z, "7z", KindRole::kArchive, "archive"},
    {ImageKind::kRar, "RAR", KindRole::kArchive, "archive"},
    {ImageKind::kXz, "xz", KindRole::kArchive, "archive"},
    {ImageKind::kBzip2, "bzip2", KindRole::kArchive, "archive"},
    {ImageKind::kTar, "tar", KindRole::kArchive, "archive"},
};

const KindFacts& factsOf(ImageKind kind) {
  for (const KindFacts& facts : kKindFacts) {
    if (facts.kind == kind) {
      return facts;
    }
  }
  return kKindFacts[0];
}

bool anySector(const DecodedDisk& disk) {
  for (const DecodedTrack& track : disk.tracks) {
    if (!track.sectors.empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace

const KindFacts* kindFacts(size_t& count) {
  count = sizeof kKindFacts / sizeof kKindFacts[0];
  return kKindFacts;
}

const char* kindName(ImageKind kind) { return factsOf(kind).name; }

bool isArchive(ImageKind kind) { return factsOf(kind).role == KindRole::kArchive; }

bool isNamedOnly(ImageKind kind) { return factsOf(kind).role == KindRole::kNamed; }

OpenResult AnyImage::failedRead(d88::D88Reader& reader) {
  readError_ = reader.readError() != 0 ? reader.readError() : EIO;
  (void)reader.open(nullptr);
  std::vector<uint8_t>().swap(d88Bytes_);
  std::vector<uint8_t>().swap(held_);
  return OpenResult::kReadError;
}

void AnyImage::forget() {
  kind_ = ImageKind::kD88;
  readError_ = 0;
  facts_ = DecodedDisk{};
  std::vector<uint8_t>().swap(d88Bytes_);
  std::vector<uint8_t>().swap(held_);
  fileSize_ = -1;
}

OpenResult AnyImage::open(d88::D88Reader& reader, const char* path) {
  forget();
  if (!reader.open(path)) {
    std::vector<KryoFluxTrackFile> tracks;
    if (path != nullptr && dumpAt(path, reader.openError(), tracks)) {
      return openKryoFlux(reader, tracks);
    }
    return OpenResult::kCannotOpen;
  }
  fileSize_ = reader.fileSize();
  if (path == nullptr) {
    return OpenResult::kOpened;
  }
  return openedIn(reader, path, nameIn(path));
}

OpenResult AnyImage::openBytes(d88::D88Reader& reader, std::vector<uint8_t>&& bytes,
                               const std::string& name) {
  forget();
  held_ = std::move(bytes);
  if (!reader.openBytes(held_.data(), static_cast<int64_t>(held_.size()))) {
    std::vector<uint8_t>().swap(held_);
    return OpenResult::kCannotOpen;
  }
  fileSize_ = reader.fileSize();
  return openedIn(reader, nullptr, nameIn(name.c_str()));
}

OpenResult AnyImage::openedIn(d88::D88Reader& reader, const char* path, const std::string& name) {
  // A read that failed while the reader indexed the file leaves it as a
  // D88 opened with the disks found before the failure, as ever.
  const bool failedBefore = reader.readFailed();
  kind_ = recognizeImage(reader.imageFile(), reader.firstBytes(),
                         static_cast<size_t>(reader.firstBytesLength()));
  if (!failedBefore && reader.readFailed()) {
    // recognizeImage names no format once a read failed.
    return failedRead(reader);
  }
  if (kind_ == ImageKind::kD88 || isArchive(kind_)) {
    return OpenResult::kOpened;
  }
  if (isNamedOnly(kind_)) {
    (void)reader.open(nullptr);
    return OpenResult::kNotRead;
  }
  DecodedDisk disk;
  disk.kind = kind_;
  if (kind_ == ImageKind::kKryoFlux) {
    // A track file alone: a dump of one track, named by its file, read
    // from its path or from the bytes held.
    KryoFluxTrackFile track;
    track.name = name;
    if (path != nullptr) {
      track.path = path;
    } else {
      track.bytes = held_.data();
      track.size = held_.size();
    }
    (void)reader.open(nullptr);
    return opened(reader, decodeKryoFlux({track}, disk), disk);
  }
  const DecodeResult decoded = decode(kind_, reader.imageFile(), disk);
  if (decoded == DecodeResult::kReadError || reader.readFailed()) {
    return failedRead(reader);
  }
  return opened(reader, decoded, disk);
}

std::vector<ImageSource> groupImagePaths(const std::vector<std::string>& paths) {
  std::vector<ImageSource> sources;
  std::vector<std::string> dumps;  // the folder and name of each source's dump, or ""
  for (const std::string& path : paths) {
    KryoFluxTrackFile track;
    track.name = nameIn(path.c_str());
    track.path = path;
    KryoFluxTrackName name;
    std::string dump;
    if (parseKryoFluxTrackName(track.name, name) && isKryoFluxStream(path)) {
      dump = path.substr(0, path.size() - track.name.size()) + name.dump;
    }
    size_t same = 0;
    while (same < dumps.size() && (dump.empty() || dumps[same] != dump)) {
      ++same;
    }
    if (same < dumps.size()) {
      ImageSource& source = sources[same];
      if (source.tracks.empty()) {
        KryoFluxTrackFile first;
        first.name = nameIn(source.path.c_str());
        first.path = source.path;
        source.tracks.push_back(first);
        source.path = dump + "*" + track.name.substr(track.name.size() - kKryoFluxTrackSuffixSize);
      }
      source.tracks.push_back(track);
      continue;
    }
    sources.push_back(ImageSource{path, {}});
    dumps.push_back(dump);
  }
  return sources;
}

OpenResult AnyImage::open(d88::D88Reader& reader, const ImageSource& source) {
  return source.tracks.empty() ? open(reader, source.path.c_str())
                               : openKryoFlux(reader, source.tracks);
}

OpenResult AnyImage::openKryoFlux(d88::D88Reader& reader,
                                  const std::vector<KryoFluxTrackFile>& files) {
  forget();
  (void)reader.open(nullptr);
  kind_ = ImageKind::kKryoFlux;
  DecodedDisk disk;
  int64_t bytes = 0;
  const DecodeResult decoded = decodeKryoFlux(files, disk, &bytes);
  fileSize_ = bytes;
  return opened(reader, decoded, disk);
}

OpenResult AnyImage::opened(d88::D88Reader& reader, DecodeResult decoded, DecodedDisk& disk) {
  if (decoded == DecodeResult::kReadError) {
    return failedRead(reader);
  }
  // A damaged file with no whole track gives nothing to read.
  const bool nothingWhole = disk.losses.any() && !anySector(disk);
  if (decoded != DecodeResult::kOk || nothingWhole || !toD88(disk, d88Bytes_)) {
    (void)reader.open(nullptr);
    std::vector<uint8_t>().swap(d88Bytes_);
    std::vector<uint8_t>().swap(held_);
    return OpenResult::kBroken;
  }
  disk.kind = kind_;
  dropSectorBytes(disk);
  facts_ = std::move(disk);
  const bool opened = reader.openBytes(d88Bytes_.data(), static_cast<int64_t>(d88Bytes_.size()));
  std::vector<uint8_t>().swap(held_);  // decoded: the reader reads the D88 form
  if (!opened) {
    return OpenResult::kBroken;
  }
  return OpenResult::kOpened;
}

}  // namespace d88fmt
