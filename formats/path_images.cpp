#include "formats/path_images.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/recognize.h"

namespace d88fmt {

namespace {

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

bool unpacks(ImageKind kind) {
  d88arc::Container container{};
  return containerOf(kind, container) && d88arc::reads(container);
}

PathImages::PathImages() = default;
PathImages::~PathImages() = default;

OpenResult PathImages::open(d88::D88Reader& reader, AnyImage& image, const char* path,
                            const d88arc::Limits& limits) {
  archive_.reset();
  kind_ = ImageKind::kD88;
  const OpenResult opened = image.open(reader, path);
  kind_ = image.kind();
  if (opened != OpenResult::kOpened || !unpacks(kind_)) {
    return opened;
  }
  // The archive is read through a stream of its own: the reader opens
  // each entry in turn.
  (void)reader.open(nullptr);
  archive_ = std::make_unique<d88::ImageFile>();
  if (!archive_->open(path)) {
    archive_.reset();
    return OpenResult::kCannotOpen;
  }
  (void)unpacker_.open(*archive_, path, limits);
  return OpenResult::kOpened;
}

// Entries are handed on one by one. A KryoFlux dump (a stream file a track,
// NAMEcc.h.raw) is one image of many entries: where its reader takes a list
// of named in-memory track files, such entries are gathered here and given
// as one.
bool PathImages::next(d88::D88Reader& reader, AnyImage& image, SourceEntry& entry) {
  entry = SourceEntry{};
  if (archive_ == nullptr) {
    return false;
  }
  d88arc::Entry unpacked;
  if (!unpacker_.next(unpacked)) {
    return false;
  }
  entry.name = std::move(unpacked.name);
  entry.nameIsUtf8 = unpacked.nameIsUtf8;
  if (unpacked.folder) {
    entry.verdict = EntryVerdict::kFolder;
    return true;
  }
  const std::vector<uint8_t>& bytes = unpacked.bytes;
  const bool d88Header =
      startsAsD88(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()));
  entry.opened = image.openBytes(reader, std::move(unpacked.bytes));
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

std::string PathImages::failureText() const {
  std::string text = d88arc::failureText(unpacker_.failure(), unpacker_.limits());
  if (unpacker_.failure() == d88arc::Failure::kReadError) {
    text += std::string(": ") + std::strerror(readError() != 0 ? readError() : EIO);
  }
  return text;
}

}  // namespace d88fmt
