// Unpacks ZIP (stored and deflate) and gzip through zlib, where the build
// has no libarchive. Every offset and length from the file is checked
// against its size, in 64-bit arithmetic, before it is used; the directory
// is walked at most as far as its bytes reach.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/unpacker.h"
#include "archive/zip_layout.h"
#include "d88/le_fields.h"

namespace d88arc {

namespace {

constexpr uint8_t kGzipMagic0 = 0x1F;
constexpr uint8_t kGzipMagic1 = 0x8B;
constexpr size_t kReadBlockSize = 65536;
// One inflate call adds at most this much to an entry, so output grows by small steps whatever the
// packed bytes claim. The CRC loop takes its pieces in the same size.
constexpr size_t kUnpackStep = 65536;
constexpr int kRawDeflateWindow = -15;  // a ZIP entry: deflate without a wrapper
constexpr int kGzipWindow = 15 + 16;    // a gzip member, its CRC and size checked
// Caps what a declared size may reserve before its bytes arrive: 1,474,560 declared bytes are
// reserved whole, 100 MiB declared reserves 16 MiB and the vector grows from there.
constexpr int64_t kMostReserved = int64_t{16} * 1024 * 1024;

// What the central directory says of one file. Sizes and offsets are 32-bit in the archive but
// held in 64 bits, so that sums of them with header lengths cannot wrap.
struct ZipEntry {
  std::string name;
  bool nameIsUtf8 = false;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  int64_t packed = 0;
  int64_t unpacked = 0;
  int64_t local = 0;
};

}  // namespace

// Must agree with what start() accepts by signature; other kinds end there as kNotRead.
bool reads(Container kind) { return kind == Container::kZip || kind == Container::kGzip; }

struct Unpacker::State {
  State(ArchiveReader& reader, d88::ImageFile& archiveFile, std::string archiveName)
      : owner(reader), file(archiveFile), name(std::move(archiveName)) {}

  // Returns false, as fail() does, so that a caller can record the failure and leave in one
  // statement.
  bool readError(const std::string& entry) {
    return owner.fail(Failure::kReadError, entry, file.readError());
  }

  // The bytes at `position` of the file: a failed read is a read error, a
  // short one damage.
  bool readExact(int64_t at, uint8_t* destination, size_t count, const std::string& entry) {
    // The order matters: once `at` is known to lie within the file, size - at cannot be negative,
    // and comparing with it avoids a sum that could overflow. With size 100 and at 90, a count of
    // 20 fails against the 10 bytes left.
    if (at < 0 || at > size || static_cast<int64_t>(count) > size - at) {
      return owner.fail(Failure::kDamaged, entry);
    }
    if (!file.readExactAt(at, destination, count)) {
      return file.readFailed() ? readError(entry) : owner.fail(Failure::kDamaged, entry);
    }
    return true;
  }

  // Inflates from `from` of the file, at most `packedLimit` bytes of
  // it, into `out`, until the stream's end; more gzip members may follow.
  bool inflateFrom(int64_t from, int64_t packedLimit, int window, const std::string& entry,
                   std::vector<uint8_t>& out, int64_t& packedUsed) {
    // Zeroed, as inflateInit2 needs: null allocators select zlib's own, and avail_in of 0 makes
    // the first pass of the loop read from the file.
    z_stream stream{};
    if (inflateInit2(&stream, window) != Z_OK) {
      return owner.fail(Failure::kNotRead, entry);
    }
    packedUsed = 0;
    int status = Z_OK;
    bool ok = true;
    // Once the stream is set up, errors leave by break or by `ok`, not by return: inflateEnd below
    // must run to release zlib's state.
    while (ok) {
      if (stream.avail_in == 0) {
        const int64_t left = packedLimit - packedUsed;
        if (left <= 0) {
          ok = owner.fail(Failure::kDamaged, entry);  // the stream runs past its bytes
          break;
        }
        const size_t want = left < static_cast<int64_t>(kReadBlockSize) ? static_cast<size_t>(left)
                                                                        : kReadBlockSize;
        // The input is used up here, so packedUsed counts what has been read so far and from +
        // packedUsed is the first byte not yet read. A read shorter than asked is no error; the
        // next refill goes on after it.
        const size_t got = file.readAt(from + packedUsed, block, want);
        if (got == 0) {
          ok = file.readFailed() ? readError(entry) : owner.fail(Failure::kDamaged, entry);
          break;
        }
        stream.next_in = block;
        stream.avail_in = static_cast<uInt>(got);
      }
      // Output is appended: room for one step is added, then cut back to what inflate filled. With
      // 65,536 bytes held and 60,000 of the step left over, the size becomes 71,072.
      const size_t held = out.size();
      out.resize(held + kUnpackStep);
      stream.next_out = out.data() + held;
      stream.avail_out = static_cast<uInt>(kUnpackStep);
      const uInt before = stream.avail_in;
      status = inflate(&stream, Z_NO_FLUSH);
      // Counts what inflate consumed, not what was read. If a gzip member ends with 1,000 bytes of
      // a full block unused, this adds 64,536, and the caller finds the next member right after.
      packedUsed += before - stream.avail_in;
      out.resize(held + kUnpackStep - stream.avail_out);
      if (status == Z_STREAM_END) {
        break;
      }
      // Z_BUF_ERROR means no progress was possible with the buffers given, not that the data is
      // bad, so the loop goes round again with fresh room or input.
      if (status != Z_OK && status != Z_BUF_ERROR) {
        // zlib's words for the two checks of a gzip member's trailer.
        const std::string message = stream.msg != nullptr ? stream.msg : "";
        // Raw deflate has no trailer, so these two messages come from gzip members; unpackZip
        // compares a ZIP entry's size and CRC itself.
        ok = owner.fail(message == "incorrect data check"     ? Failure::kWrongCrc
                        : message == "incorrect length check" ? Failure::kWrongSize
                                                              : Failure::kDamaged,
                        entry);
        break;
      }
      if (!owner.withinLimits(static_cast<int64_t>(out.size()), packedUsed, entry)) {
        ok = false;
      }
    }
    inflateEnd(&stream);
    if (!ok) {
      // A failed entry keeps no partial bytes; for gzip this also drops what earlier members had
      // put into the same vector.
      out.clear();
    }
    return ok;
  }

  // Gives one entry for the whole file. The loop leaves `position` at the file's end, so the next
  // call returns false with no failure recorded, which the reader takes as the end of the archive.
  bool nextGzip(Entry& entry) {
    if (position >= size) {
      return false;
    }
    // "disk.d88.gz" gives an entry "disk.d88".
    entry.name = streamEntryName(name);
    // The stream's one file is the archive itself: its failures name no
    // entry of their own.
    const std::string unnamed;
    // Members one after the other make one file, as gzip -d gives it.
    while (position < size) {
      uint8_t magic[2];
      if (!readExact(position, magic, sizeof magic, unnamed)) {
        return false;
      }
      // Whatever follows a member must open another one, so other trailing bytes count as damage.
      if (magic[0] != kGzipMagic0 || magic[1] != kGzipMagic1) {
        return owner.fail(Failure::kDamaged, unnamed);
      }
      int64_t used = 0;
      if (!inflateFrom(position, size - position, kGzipWindow, unnamed, entry.bytes, used)) {
        return false;
      }
      // `used` includes the member's header and trailer, so `position` lands on the next magic. In
      // a file of 12,000 bytes whose first member takes 5,000, the second pass starts at 5,000
      // with 7,000 bytes as its limit.
      position += used;
    }
    return true;
  }

  // The central directory, read whole (it is bounded by the file) once the
  // end record has been found.
  bool readDirectory() {
    const int64_t span = size < static_cast<int64_t>(kZipEndSize + kZipMaxComment)
                             ? size
                             : static_cast<int64_t>(kZipEndSize + kZipMaxComment);
    if (span < static_cast<int64_t>(kZipEndSize)) {
      return owner.fail(Failure::kDamaged, "");
    }
    std::vector<uint8_t> tail(static_cast<size_t>(span));
    if (!readExact(size - span, tail.data(), tail.size(), "")) {
      return false;
    }
    // Searched backwards, since a comment of unknown length may follow the record. A match counts
    // if its stated comment fits in the file, which passes over many chance signatures inside a
    // comment.
    for (int64_t at = span - static_cast<int64_t>(kZipEndSize); at >= 0; --at) {
      const uint8_t* end = tail.data() + at;
      if (d88::readLe32(end) != kZipEndSignature ||
          at + static_cast<int64_t>(kZipEndSize) + d88::readLe16(end + kZipEndCommentLengthOffset) >
              span) {
        continue;
      }
      const uint32_t offset = d88::readLe32(end + kZipEndDirectoryOffset);
      const uint32_t length = d88::readLe32(end + kZipEndDirectorySizeOffset);
      // Tested before the bounds: the markers stand in for values kept in a ZIP64 record, and
      // taken as real offsets they would be reported as damage.
      if (offset == kZip64Marker || length == kZip64Marker ||
          d88::readLe16(end + kZipEndEntriesOffset) == kZip64Marker16) {
        return owner.fail(Failure::kNotRead, "");  // ZIP64: no floppy image needs it
      }
      // Widened before adding: in 32 bits, 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass. The
      // check also bounds the allocation below by the file's size.
      if (int64_t{offset} + length > size) {
        return owner.fail(Failure::kDamaged, "");
      }
      directory.resize(length);
      // An empty directory is no failure here: nextZip then finds no entry, and
      // ArchiveReader::next reports kEmpty.
      return length == 0 || readExact(offset, directory.data(), directory.size(), "");
    }
    return owner.fail(Failure::kDamaged, "");
  }

  // The name of a directory entry: the Unicode path field where one is
  // given, else the stored bytes, UTF-8 when the flag says so.
  static void nameOf(const uint8_t* extra, size_t extraLength, ZipEntry& entry) {
    // The stored name is already in the entry, so leaving early or finding no usable field keeps
    // it, with the flag's word on its encoding.
    entry.nameIsUtf8 = (entry.flags & kZipFlagUtf8) != 0;
    for (size_t at = 0; at + kZipExtraHeaderSize <= extraLength;) {
      const uint16_t id = d88::readLe16(extra + at);
      const size_t length = d88::readLe16(extra + at + 2);
      const size_t data = at + kZipExtraHeaderSize;
      // The loop condition ensures that `data` is at most extraLength, so this subtraction cannot
      // wrap. A field that overruns ends the search without failing the entry.
      if (length > extraLength - data) {
        return;
      }
      // The length is tested before extra[data] is read, and being strictly greater it leaves at
      // least one byte of name.
      if (id == kZipUnicodePathId && length > kZipUnicodePathNameOffset &&
          extra[data] == kZipUnicodePathVersion) {
        entry.name.assign(reinterpret_cast<const char*>(extra + data + kZipUnicodePathNameOffset),
                          length - kZipUnicodePathNameOffset);
        entry.nameIsUtf8 = true;
        return;
      }
      // Moves on by at least the field's header, so a run of zero-length fields still ends.
      at = data + length;
    }
  }

  // The directory entry at `cursor`, which moves past it.
  bool directoryEntry(ZipEntry& entry) {
    // Cannot wrap: nextZip calls this with the cursor inside the directory, and the cursor moves
    // by no more than what is left.
    const size_t left = directory.size() - cursor;
    if (left < kZipCentralSize) {
      return owner.fail(Failure::kDamaged, "");
    }
    const uint8_t* header = directory.data() + cursor;
    if (d88::readLe32(header) != kZipCentralSignature) {
      return owner.fail(Failure::kDamaged, "");
    }
    const size_t nameLength = d88::readLe16(header + kZipCentralNameLengthOffset);
    const size_t extraLength = d88::readLe16(header + kZipCentralExtraLengthOffset);
    const size_t commentLength = d88::readLe16(header + kZipCentralCommentLengthOffset);
    // The three variable parts follow the fixed header in this order. Their sum is checked before
    // the name or extra field is touched.
    const size_t whole = kZipCentralSize + nameLength + extraLength + commentLength;
    if (whole > left) {
      return owner.fail(Failure::kDamaged, "");
    }
    entry.flags = d88::readLe16(header + kZipCentralFlagsOffset);
    entry.method = d88::readLe16(header + kZipCentralMethodOffset);
    entry.crc = d88::readLe32(header + kZipCentralCrcOffset);
    // Sizes and CRC are taken from the directory because a local header may hold zeros for them
    // when a data descriptor follows the packed bytes.
    const uint32_t packed = d88::readLe32(header + kZipCentralPackedOffset);
    const uint32_t unpacked = d88::readLe32(header + kZipCentralUnpackedOffset);
    const uint32_t local = d88::readLe32(header + kZipCentralLocalOffset);
    entry.packed = packed;
    entry.unpacked = unpacked;
    entry.local = local;
    entry.name.assign(reinterpret_cast<const char*>(header + kZipCentralSize), nameLength);
    nameOf(header + kZipCentralSize + nameLength, extraLength, entry);
    cursor += whole;
    // Comes after the name is set, so that the failure can name the entry.
    if (packed == kZip64Marker || unpacked == kZip64Marker || local == kZip64Marker ||
        d88::readLe16(header + kZipCentralDiskOffset) == kZip64Marker16) {
      return owner.fail(Failure::kNotRead, entry.name);
    }
    return true;
  }

  bool unpackZip(const ZipEntry& zip, Entry& entry) {
    // Asked before the method, since an encrypted entry may carry a method number of its own and
    // would then be reported as kNotRead.
    if ((zip.flags & kZipFlagEncrypted) != 0) {
      return owner.fail(Failure::kEncrypted, entry.name);
    }
    if (zip.method != kZipMethodStored && zip.method != kZipMethodDeflate) {
      return owner.fail(Failure::kNotRead, entry.name);
    }
    // Refuses on the declared size before anything is reserved or read; the real size is compared
    // with it further down.
    if (zip.unpacked > owner.limits().heldPerEntry) {
      return owner.fail(Failure::kTooLarge, entry.name);
    }
    uint8_t local[kZipLocalSize];
    if (!readExact(zip.local, local, sizeof local, entry.name)) {
      return false;
    }
    if (d88::readLe32(local) != kZipLocalSignature) {
      return owner.fail(Failure::kDamaged, entry.name);
    }
    // The local header's own lengths count here, as its extra field may differ from the
    // directory's. A header at 1,000 with its 30 bytes, a name of 8 and an extra field of 28 puts
    // the data at 1,066.
    const int64_t data = zip.local + static_cast<int64_t>(kZipLocalSize) +
                         d88::readLe16(local + kZipLocalNameLengthOffset) +
                         d88::readLe16(local + kZipLocalExtraLengthOffset);
    if (data > size || zip.packed > size - data) {
      return owner.fail(Failure::kDamaged, entry.name);
    }
    entry.bytes.reserve(
        static_cast<size_t>(zip.unpacked < kMostReserved ? zip.unpacked : kMostReserved));
    if (zip.method == kZipMethodStored) {
      // Equal sizes also mean that the resize below stays within heldPerEntry, which was tested on
      // the unpacked size.
      if (zip.packed != zip.unpacked) {
        return owner.fail(Failure::kWrongSize, entry.name);
      }
      entry.bytes.resize(static_cast<size_t>(zip.packed));
      if (zip.packed > 0 && !readExact(data, entry.bytes.data(), entry.bytes.size(), entry.name)) {
        entry.bytes.clear();
        return false;
      }
    } else {
      int64_t used = 0;
      if (!inflateFrom(data, zip.packed, kRawDeflateWindow, entry.name, entry.bytes, used)) {
        return false;
      }
    }
    // Raw deflate states neither size nor CRC, so both methods are held to the directory's values
    // from here on.
    if (static_cast<int64_t>(entry.bytes.size()) != zip.unpacked) {
      entry.bytes.clear();
      return owner.fail(Failure::kWrongSize, entry.name);
    }
    // crc32 takes at most a uInt at a time.
    uLong crc = crc32(0L, Z_NULL, 0);
    // For 100,000 bytes the steps are 65,536 and 34,464. An empty entry skips the loop and must
    // state a CRC of 0.
    for (size_t at = 0; at < entry.bytes.size();) {
      const size_t step =
          entry.bytes.size() - at < kUnpackStep ? entry.bytes.size() - at : kUnpackStep;
      crc = crc32(crc, entry.bytes.data() + at, static_cast<uInt>(step));
      at += step;
    }
    // uLong may be 64 bits wide; the CRC fills the low 32.
    if (static_cast<uint32_t>(crc) != zip.crc) {
      entry.bytes.clear();
      return owner.fail(Failure::kWrongCrc, entry.name);
    }
    return true;
  }

  // False with no failure recorded means the directory is used up; otherwise the failure is
  // already with the owner.
  bool nextZip(Entry& entry) {
    if (cursor >= directory.size()) {
      return false;
    }
    ZipEntry zip;
    if (!directoryEntry(zip)) {
      return false;
    }
    entry.name = zip.name;
    entry.nameIsUtf8 = zip.nameIsUtf8;
    // Folders are told by the trailing slash alone and returned without looking at their data. The
    // test for an empty name comes first because back() needs a character.
    if (!zip.name.empty() && zip.name.back() == '/') {
      entry.folder = true;
      return true;
    }
    return unpackZip(zip, entry);
  }

  ArchiveReader& owner;
  d88::ImageFile& file;
  std::string name;
  // Set once by start(), before the first readExact, which checks against it: while it is 0, a
  // read of even one byte counts as damage.
  int64_t size = 0;
  bool gzip = false;
  int64_t position = 0;            // gzip: the next member
  std::vector<uint8_t> directory;  // ZIP: the central directory
  size_t cursor = 0;               // ZIP: the next entry in it
  // zlib's next_in points into this block between refills, so nothing else may write to it while a
  // stream is being inflated.
  uint8_t block[kReadBlockSize] = {};
};

Unpacker::Unpacker(ArchiveReader& owner, d88::ImageFile& file, std::string name)
    : state_(std::make_unique<State>(owner, file, std::move(name))) {}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
Unpacker::~Unpacker() = default;

bool Unpacker::start() {
  State& state = *state_;
  state.size = state.file.size();
  uint8_t magic[4] = {};
  if (state.size < static_cast<int64_t>(sizeof magic) ||
      !state.readExact(0, magic, sizeof magic, "")) {
    // After a failed readExact the failure is already recorded, and fail() keeps the first one;
    // this call matters for a file too short for the four bytes.
    return state.owner.fail(state.file.readFailed() ? Failure::kReadError : Failure::kDamaged, "",
                            state.file.readError());
  }
  if (magic[0] == kGzipMagic0 && magic[1] == kGzipMagic1) {
    state.gzip = true;
    return true;
  }
  // A ZIP without entries starts directly with its end record, hence the second signature.
  if (d88::readLe32(magic) != kZipLocalSignature && d88::readLe32(magic) != kZipEndSignature) {
    return state.owner.fail(Failure::kNotRead, "");
  }
  return state.readDirectory();
}

// Relies on start() having succeeded: it chose the kind and, for a ZIP, loaded the directory.
bool Unpacker::next(Entry& entry) {
  State& state = *state_;
  return state.gzip ? state.nextGzip(entry) : state.nextZip(entry);
}

}  // namespace d88arc
