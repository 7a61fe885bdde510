// Fuzz target for the archive reader: the input is an archive's file. Its
// entries are unpacked one after the other under small bounds; each must
// hold no more bytes than the bound, a failure must end the archive, and
// the whole must end at a cost bounded by the input (entries of at most
// the bound each, as many as its bytes can name).
#include <cstdint>
#include <cstdlib>

#include "archive/archive_reader.h"
#include "d88/image_file.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88::ImageFile file;
  check(file.openBytes(data, static_cast<int64_t>(size)));
  // Small bounds, so that a bomb or a large entry is met within the
  // fuzzer's memory: 1 MiB held, a ratio past 1 KiB.
  const d88arc::Limits limits{int64_t{1} << 20, 1024, 200};
  d88arc::ArchiveReader reader;
  if (!reader.open(file, "fuzz.gz", limits)) {
    check(reader.failure() != d88arc::Failure::kNone);
    return 0;
  }
  d88arc::Entry entry;
  int64_t entries = 0;
  while (reader.next(entry)) {
    check(static_cast<int64_t>(entry.bytes.size()) <= limits.heldPerEntry);
    check(!entry.folder || entry.bytes.empty());
    ++entries;
    // Every entry costs the archive some bytes of its own (a header, or a
    // stream's), however little it holds.
    check(entries <= static_cast<int64_t>(size) + 1);
  }
  // The end is the end: asked again, nothing more.
  check(!reader.next(entry));
  return 0;
}
