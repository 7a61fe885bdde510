/*
 * Opens a path either directly as one disk image or as an archive whose entries are then handed
 * out one at a time. open() settles which it is and leaves archive_ set only for an archive this
 * build unpacks, so next() returns false at once in the other case. next() draws entries from the
 * unpacker, gives each a verdict, and passes the track files of a KryoFlux dump to nextDump(),
 * which joins them. Finding the end of a dump means reading one entry too many; that entry waits
 * in pending_ for the following call.
 */
#include "formats/path_images.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/recognize.h"

namespace d88fmt {

namespace {

// Returns false, with `container` untouched, for a kind that is not an archive.
bool containerOf(ImageKind kind, d88arc::Container& container) {
  switch (kind) {
    case ImageKind::kZip:
      container = d88arc::Container::kZip;
      return true;
    case ImageKind::kGzip:
      container = d88arc::Container::kGzip;
      return true;
    case ImageKind::kXz:
      container = d88arc::Container::kXz;
      return true;
    case ImageKind::kBzip2:
      container = d88arc::Container::kBzip2;
      return true;
    case ImageKind::kTar:
      container = d88arc::Container::kTar;
      return true;
    case ImageKind::k7z:
      container = d88arc::Container::k7z;
      return true;
    case ImageKind::kRar:
      container = d88arc::Container::kRar;
      return true;
    case ImageKind::kLzh:
      container = d88arc::Container::kLzh;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Both tests are needed: the kind must map to a container, and the archive library must be able to
// read that container.
bool unpacks(ImageKind kind) {
  d88arc::Container container{};
  return containerOf(kind, container) && d88arc::reads(container);
}

PathImages::PathImages() = default;
PathImages::~PathImages() = default;

OpenResult PathImages::open(d88::D88Reader& reader, AnyImage& image, const char* path,
                            const d88arc::Limits& limits) {
  // State left from an earlier path goes first, or a held-back entry of the old archive would come
  // out as the first one of the new.
  archive_.reset();
  kind_ = ImageKind::kD88;
  pending_ = d88arc::Entry{};
  hasPending_ = false;
  const OpenResult opened = image.open(reader, path);
  kind_ = image.kind();
  if (opened != OpenResult::kOpened || !unpacks(kind_)) {
    return opened;
  }
  // The archive is read through a stream of its own: the reader opens
  // each entry in turn.
  (void)reader.open(nullptr);
  // If this second open fails, archive_ is emptied again so that isArchive() stays false.
  archive_ = std::make_unique<d88::ImageFile>();
  if (!archive_->open(path)) {
    archive_.reset();
    return OpenResult::kCannotOpen;
  }
  (void)unpacker_.open(*archive_, path, limits);
  // The unpacker's result is dropped on purpose: kOpened only says that an archive was found, and
  // a failure to start on it stays readable through failure().
  return OpenResult::kOpened;
}

namespace {

// The folder and dump name of an entry that names a KryoFlux track file
// (FOLDER/NAMEcc.h.raw), or false.
bool dumpOf(const std::string& entry, std::string& dump) {
  const size_t slash = entry.find_last_of('/');
  const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
  KryoFluxTrackName track;
  if (!parseKryoFluxTrackName(name, track)) {
    return false;
  }
  // The folder stays in the key, so files of the same dump name in two folders, A/ and B/, count
  // as two dumps.
  dump = entry.substr(0, entry.size() - name.size()) + track.dump;
  return true;
}

}  // namespace

// The held-back entry comes before anything new from the unpacker, which keeps the archive's
// order.
bool PathImages::unpackNext(d88arc::Entry& entry) {
  if (hasPending_) {
    entry = std::move(pending_);
    pending_ = d88arc::Entry{};
    hasPending_ = false;
    return true;
  }
  return unpacker_.next(entry);
}

// Entries are handed on one by one, but for a KryoFlux dump (a stream file
// a track, NAMEcc.h.raw): the track files of one dump that follow each
// other in the archive are gathered and given as one image, named as the
// dump's files are (FOLDER/NAME*.raw).
bool PathImages::next(d88::D88Reader& reader, AnyImage& image, SourceEntry& entry) {
  entry = SourceEntry{};
  tracks_.clear();
  if (archive_ == nullptr) {
    return false;
  }
  d88arc::Entry unpacked;
  if (!unpackNext(unpacked)) {
    return false;
  }
  entry.name = std::move(unpacked.name);
  entry.nameIsUtf8 = unpacked.nameIsUtf8;
  if (unpacked.folder) {
    entry.verdict = EntryVerdict::kFolder;
    return true;
  }
  std::string dump;
  if (dumpOf(entry.name, dump)) {
    return nextDump(reader, image, entry, dump, std::move(unpacked.bytes));
  }
  const std::vector<uint8_t>& bytes = unpacked.bytes;
  // Must be worked out before the bytes are moved into the image on the next step. It is needed
  // because kD88 is also the kind given when nothing else is recognized, so the kind alone can't
  // tell a D88 from a readme.
  const bool d88Header =
      startsAsD88(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()));
  entry.opened = image.openBytes(reader, std::move(unpacked.bytes), entry.name);
  entry.kind = image.kind();
  if (entry.opened == OpenResult::kOpened && d88fmt::isArchive(entry.kind)) {
    entry.verdict = EntryVerdict::kNestedArchive;
    (void)reader.open(nullptr);
  } else if (entry.opened == OpenResult::kOpened && entry.kind == ImageKind::kD88 && !d88Header) {
    entry.verdict = EntryVerdict::kNotAnImage;
    (void)reader.open(nullptr);
  }
  return true;
}

bool PathImages::nextDump(d88::D88Reader& reader, AnyImage& image, SourceEntry& entry,
                          const std::string& dump, std::vector<uint8_t>&& first) {
  const std::string suffix = entry.name.substr(entry.name.size() - kKryoFluxTrackSuffixSize);
  trackBytes_.clear();
  trackBytes_.push_back(std::move(first));
  std::vector<std::string> names = {entry.name};
  // The bytes stay in trackBytes_ (a list: they do not move as it grows)
  // while the dump is decoded.
  d88arc::Entry following;
  // Reads the unpacker directly, since pending_ is already empty here: next() has just taken its
  // entry through unpackNext().
  while (unpacker_.next(following)) {
    std::string next;
    if (following.folder || !dumpOf(following.name, next) || next != dump) {
      pending_ = std::move(following);
      hasPending_ = true;
      break;
    }
    names.push_back(std::move(following.name));
    trackBytes_.push_back(std::move(following.bytes));
    following = d88arc::Entry{};
  }
  // The loop also ends when the unpacker fails; the tracks gathered so far are then not decoded,
  // as the dump may be incomplete.
  if (unpacker_.failure() != d88arc::Failure::kNone) {
    return false;
  }
  size_t index = 0;
  // Each track only points into trackBytes_, which must therefore stay unchanged until
  // openKryoFlux() returns.
  for (const std::vector<uint8_t>& bytes : trackBytes_) {
    KryoFluxTrackFile track;
    const std::string& name = names[index++];
    const size_t slash = name.find_last_of('/');
    track.name = slash == std::string::npos ? name : name.substr(slash + 1);
    track.bytes = bytes.data();
    track.size = bytes.size();
    tracks_.push_back(std::move(track));
  }
  // A dump of a single track file keeps that file's own name.
  if (tracks_.size() > 1) {
    entry.name = dump + "*" + suffix;
  }
  entry.opened = image.openKryoFlux(reader, tracks_);
  entry.kind = image.kind();
  trackBytes_.clear();
  tracks_.clear();
  return true;
}

// The system's error text is added for read errors only, with EIO standing in when no error number
// was recorded.
std::string PathImages::failureText() const {
  std::string text = d88arc::failureText(unpacker_.failure(), unpacker_.limits());
  if (unpacker_.failure() == d88arc::Failure::kReadError) {
    text += std::string(": ") + std::strerror(readError() != 0 ? readError() : EIO);
  }
  return text;
}

}  // namespace d88fmt
