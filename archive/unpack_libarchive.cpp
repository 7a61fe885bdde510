// Unpacks every kind of archive that recognition names, through libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "archive/unpacker.h"

namespace d88arc {

namespace {

// Bytes handed to the library in one read of the file.
constexpr size_t kReadBlockSize = 65536;
// Bytes of an entry unpacked in one call.
constexpr size_t kUnpackStep = 65536;
// An entry's bytes are reserved up to its declared size, but no further
// than this before they arrive: a declared size may lie.
constexpr int64_t kMostReserved = int64_t{16} * 1024 * 1024;

// The library gives an entry's name in the locale's character set, and
// none at all for a UTF-8 name it cannot convert to it: in the C locale of
// the commands, every name that is not ASCII. Its calls are made in
// C.UTF-8 (built into the C library), for this thread alone; a name not
// marked as UTF-8 still comes as the archive stores it.
class Utf8Names {
 public:
  Utf8Names() {
    if (utf8_ == static_cast<locale_t>(nullptr)) {
      utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    }
    if (utf8_ != static_cast<locale_t>(nullptr)) {
      before_ = uselocale(utf8_);
    }
  }
  ~Utf8Names() {
    if (before_ != static_cast<locale_t>(nullptr)) {
      (void)uselocale(before_);
    }
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  static locale_t utf8_;  // made once a process, kept to its end
  locale_t before_ = static_cast<locale_t>(nullptr);
};

locale_t Utf8Names::utf8_ = static_cast<locale_t>(nullptr);

}  // namespace

bool reads(Container) { return true; }

struct Unpacker::State {
  State(ArchiveReader& reader, d88::ImageFile& archiveFile, std::string archiveName)
      : owner(reader), file(archiveFile), name(std::move(archiveName)) {}
  ~State() {
    if (archive != nullptr) {
      archive_read_free(archive);
    }
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The library's callbacks: reads of the file at a position of our own.
  static la_ssize_t read(struct archive* archive, void* context, const void** buffer) {
    State& state = *static_cast<State*>(context);
    const size_t got = state.file.readAt(state.position, state.block, sizeof state.block);
    if (got == 0 && state.file.readFailed()) {
      archive_set_error(archive, state.file.readError(), "read error");
      return -1;
    }
    state.position += static_cast<int64_t>(got);
    state.bytesRead += static_cast<int64_t>(got);
    *buffer = state.block;
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t seek(struct archive*, void* context, la_int64_t offset, int whence) {
    State& state = *static_cast<State*>(context);
    const int64_t size = state.file.size();
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? state.position : size;
    if (size < 0 || (offset > 0 && base > INT64_MAX - offset)) {
      return ARCHIVE_FATAL;
    }
    const int64_t to = base + offset;
    if (to < 0) {
      return ARCHIVE_FATAL;
    }
    state.position = to > size ? size : to;
    return state.position;
  }

  // Opens the library on the file from its start: every kind, or (after
  // an empty tar) the one stream of a compressed file alone.
  bool begin(bool streamOnly);

  // What the library's latest error says, named as the failures are.
  Failure failureOfError() const {
    if (file.readFailed()) {
      return Failure::kReadError;
    }
    const char* text = archive_error_string(archive);
    const std::string message = text != nullptr ? text : "";
    if (message.find("CRC") != std::string::npos || message.find("crc") != std::string::npos ||
        message.find("checksum") != std::string::npos) {
      return Failure::kWrongCrc;
    }
    if (message.find("size") != std::string::npos || message.find("length") != std::string::npos) {
      return Failure::kWrongSize;
    }
    if (message.find("ncrypt") != std::string::npos ||
        message.find("assphrase") != std::string::npos) {
      return Failure::kEncrypted;
    }
    if (message.find("olume") != std::string::npos) {
      return Failure::kMultiVolume;
    }
    if (message.find("nsupported") != std::string::npos ||
        message.find("not supported") != std::string::npos) {
      return Failure::kNotRead;
    }
    return Failure::kDamaged;
  }

  bool failed(const std::string& entry) {
    return owner.fail(failureOfError(), entry, file.readFailed() ? file.readError() : 0);
  }

  bool unpack(struct archive_entry* header, Entry& entry) {
    const int64_t declared =
        archive_entry_size_is_set(header) != 0 ? archive_entry_size(header) : -1;
    if (declared > owner.limits().heldPerEntry) {
      return owner.fail(Failure::kTooLarge, entry.name);
    }
    if (declared > 0) {
      entry.bytes.reserve(static_cast<size_t>(declared < kMostReserved ? declared : kMostReserved));
    }
    const int64_t packedBefore = bytesRead;
    for (;;) {
      const size_t held = entry.bytes.size();
      entry.bytes.resize(held + kUnpackStep);
      const la_ssize_t got = archive_read_data(archive, entry.bytes.data() + held, kUnpackStep);
      if (got < 0) {
        entry.bytes.clear();
        return failed(entry.name);
      }
      entry.bytes.resize(held + static_cast<size_t>(got));
      if (got == 0) {
        break;
      }
      if (!owner.withinLimits(static_cast<int64_t>(entry.bytes.size()), bytesRead - packedBefore,
                              entry.name)) {
        entry.bytes.clear();
        return false;
      }
    }
    if (file.readFailed()) {
      return owner.fail(Failure::kReadError, entry.name, file.readError());
    }
    if (declared >= 0 && static_cast<int64_t>(entry.bytes.size()) != declared) {
      return owner.fail(Failure::kWrongSize, entry.name);
    }
    return true;
  }

  ArchiveReader& owner;
  d88::ImageFile& file;
  std::string name;
  struct archive* archive = nullptr;
  int64_t position = 0;
  int64_t bytesRead = 0;
  bool raw = false;  // a gzip, xz or bzip2 stream of one file
  bool rawOnly = false;
  int64_t entries = 0;
  uint8_t block[kReadBlockSize];
};

Unpacker::Unpacker(ArchiveReader& owner, d88::ImageFile& file, std::string name)
    : state_(std::make_unique<State>(owner, file, std::move(name))) {}

Unpacker::~Unpacker() = default;

bool Unpacker::start() {
  const Utf8Names names;
  return state_->begin(false);
}

bool Unpacker::State::begin(bool streamOnly) {
  State& state = *this;
  if (state.archive != nullptr) {
    archive_read_free(state.archive);
  }
  state.position = 0;
  state.entries = 0;
  state.rawOnly = streamOnly;
  state.archive = archive_read_new();
  if (state.archive == nullptr) {
    return state.owner.fail(Failure::kNotRead, "");
  }
  struct archive* opened = state.archive;
  // Only the kinds named; a plain file of none of them is "raw", the one
  // stream of a compressed file.
  archive_read_support_filter_gzip(opened);
  archive_read_support_filter_bzip2(opened);
  archive_read_support_filter_xz(opened);
  if (!streamOnly) {
    archive_read_support_format_zip(opened);
    archive_read_support_format_tar(opened);
    archive_read_support_format_7zip(opened);
    archive_read_support_format_rar(opened);
    archive_read_support_format_rar5(opened);
    archive_read_support_format_lha(opened);
  }
  archive_read_support_format_raw(opened);
  archive_read_set_callback_data(opened, &state);
  archive_read_set_read_callback(opened, State::read);
  archive_read_set_seek_callback(opened, State::seek);
  if (archive_read_open1(opened) != ARCHIVE_OK) {
    return state.failed("");
  }
  return true;
}

bool Unpacker::next(Entry& entry) {
  const Utf8Names names;
  State& state = *state_;
  struct archive_entry* header = nullptr;
  int status = archive_read_next_header(state.archive, &header);
  // A compressed stream whose first 1,024 bytes are zeros reads as an
  // empty tar: an image that starts with zeros is taken as the one file of
  // its stream instead.
  if (status == ARCHIVE_EOF && state.entries == 0 && !state.rawOnly &&
      archive_format(state.archive) >= ARCHIVE_FORMAT_TAR &&
      archive_format(state.archive) < ARCHIVE_FORMAT_ISO9660 &&
      archive_filter_count(state.archive) >= 2) {
    if (!state.begin(true)) {
      return false;
    }
    status = archive_read_next_header(state.archive, &header);
  }
  if (status == ARCHIVE_EOF) {
    return false;
  }
  ++state.entries;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    return state.failed("");
  }
  state.raw = archive_format(state.archive) == ARCHIVE_FORMAT_RAW;
  // "raw" takes any bytes: only the stream of a compressed file is one
  // entry so. An archive whose structure does not hold is no such stream.
  if (state.raw && archive_filter_count(state.archive) < 2) {
    return state.owner.fail(Failure::kDamaged, "");
  }
  if (state.raw) {
    entry.name = streamEntryName(state.name);
  } else {
    const char* utf8 = archive_entry_pathname_utf8(header);
    const char* asStored = archive_entry_pathname(header);
    entry.nameIsUtf8 = utf8 != nullptr && utf8[0] != '\0';
    entry.name = entry.nameIsUtf8 ? utf8 : asStored != nullptr ? asStored : "";
  }
  if (archive_entry_is_encrypted(header) != 0) {
    return state.owner.fail(Failure::kEncrypted, entry.name);
  }
  if (!state.raw && archive_entry_filetype(header) != AE_IFREG) {
    entry.folder = true;
    if (archive_read_data_skip(state.archive) != ARCHIVE_OK) {
      return state.failed(entry.name);
    }
    return true;
  }
  if (state.raw) {
    // The stream's one file is the archive itself: its failures name no
    // entry of their own.
    Entry unnamed;
    const bool unpacked = state.unpack(header, unnamed);
    entry.bytes = std::move(unnamed.bytes);
    return unpacked;
  }
  return state.unpack(header, entry);
}

}  // namespace d88arc
