/*
 * Plans which byte ranges of several images make one new D88 image, copies them block by block,
 * and words the refusals. A caller asks whyNotJoined about each opened image, passes its reader to
 * JoinPlan::addImage in output order, then gives each planned disk to copyJoinedDisk. The plan
 * keeps offsets and sizes, not bytes, so a reader must still hold the same image when its disks
 * are copied. A refused image takes back its own disks and size, and leaves those added before it
 * in the plan.
 */
#include "formats/join_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "d88/d88_format.h"
#include "d88/le_fields.h"

namespace d88fmt {

namespace {

// The reader looks for a disk at no offset past this one, and indexes no
// more than d88::kMaxDisks disks: a disk of the new image beyond either
// would be lost.
constexpr int64_t kMaxDiskStart = INT32_MAX;

// Bytes copied from an image in one read.
constexpr size_t kCopyBlockSize = 65536;

// Why the reader found no disk after the last one it indexed, for bytes
// left after that disk.
const char* whyNotCopied(d88::IndexStop stop) {
  switch (stop) {
    case d88::IndexStop::kHeaderCutShort:
      return "too few for a disk header";
    case d88::IndexStop::kSizeNotPositive:
      return "the disk header there gives a size of 0 or less";
    case d88::IndexStop::kDiskLimit:
      return "no more than 64 disks of a file are read";
    case d88::IndexStop::kPastOffsetLimit:
      return "no disk is read that starts past byte 2147483647";
    // The end of the file gives no closer reason, so it shares the general text below.
    case d88::IndexStop::kEndOfFile:
      break;
  }
  return "no disk stands there";
}

#if defined(__GNUC__)
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

std::string format(const char* pattern, ...) {
  // Room for 255 characters and the terminator: vsnprintf cuts a longer text, such as one with
  // long image names.
  char text[256];
  va_list arguments;
  va_start(arguments, pattern);
  (void)std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

std::string whyNotJoined(OpenResult result, const d88::D88Reader& reader, const AnyImage& image) {
  const auto reason = [](int error) {
    // strerror(0) describes no error, so a failure that left no error number gets general words.
    return std::string(error != 0 ? std::strerror(error) : "read error");
  };
  switch (result) {
    // An opened image may still be an archive, which is refused after the switch.
    case OpenResult::kOpened:
      break;
    case OpenResult::kCannotOpen:
      if (reader.notRegularFile()) {
        return "not a regular file";
      }
      if (reader.sizeNotAsRead()) {
        return "reading it does not end at its size";
      }
      return "cannot open: " + reason(reader.openError());
    case OpenResult::kBroken:
      return std::string("not a readable ") + kindName(image.kind()) +
             " image: its structure does not hold";
    case OpenResult::kReadError:
      return "read error: " + reason(image.readError());
    case OpenResult::kNotRead:
      return std::string(kindName(image.kind())) + " image: " + kConvertAdvice;
  }
  if (isArchive(image.kind())) {
    return std::string("a ") + kindName(image.kind()) +
           " archive, not a disk image: take the image out of it first";
  }
  return "";
}

std::string whyNotMerged(const ImagesMerge& merge, const std::vector<std::string>& names,
                         const std::vector<const d88::D88Reader*>& readers) {
  // The pointer leads into the caller's strings, so it stays good for the whole call.
  const auto name = [&names](int32_t input) { return names[static_cast<size_t>(input)].c_str(); };
  switch (merge.verdict) {
    case ImagesVerdict::kMerged:
      break;
    case ImagesVerdict::kDiskCountsDiffer: {
      const int32_t first = readers[0]->diskCount();
      return format("%s holds %" PRId32 " %s and %s holds %" PRId32
                    ": a merge takes reads of the same disks",
                    name(0), first, first == 1 ? "disk" : "disks", name(merge.input),
                    readers[static_cast<size_t>(merge.input)]->diskCount());
    }
    case ImagesVerdict::kReadsDiffer: {
      // The last disk result is taken as the one that holds the conflict. Disks count from 0 here
      // and from 1 in the text, so merge.disk 0 is shown as disk 1.
      const MergeResult& result = merge.disks.back();
      const BadSector& at = result.differing;
      return format("%s and %s are not reads of one disk: disk %" PRId32 ", track %" PRId32
                    " (C %u, H %u, R %u, N %u) reads good in both, with different bytes",
                    name(result.firstInput), name(result.otherInput), merge.disk + 1, at.track,
                    unsigned{at.c}, unsigned{at.h}, unsigned{at.r}, unsigned{at.n});
    }
    case ImagesVerdict::kReadError: {
      const int error = readers[static_cast<size_t>(merge.input)]->readError();
      return format("%s: read error: %s", name(merge.input),
                    error != 0 ? std::strerror(error) : "read error");
    }
    case ImagesVerdict::kTooLarge:
      return format("disk %" PRId32 " merged does not fit in a D88 file", merge.disk + 1);
  }
  return "";
}

// Returns false so that addImage can refuse in one statement. A later success does not clear the
// text, so refusal() has meaning only after addImage returned false.
bool JoinPlan::refuse(std::string text, bool aboutImage) {
  refusal_ = {std::move(text), aboutImage};
  return false;
}

bool JoinPlan::addImage(d88::D88Reader& reader, int32_t input, bool merge) {
  const size_t firstDisk = disks_.size();
  const int64_t sizeBefore = size_;
  // Disks are appended while later ones are still unchecked, so each refusal must run this first.
  const auto undo = [&] {
    disks_.resize(firstDisk);
    size_ = sizeBefore;
    return false;
  };
  leftOut_.clear();
  const int64_t fileSize = reader.fileSize();
  int64_t copiedEnd = 0;
  // The header that reaches furthest: the reader reads each whole, past a
  // disk smaller than its header into what follows it.
  int64_t headerEnd = 0;
  int32_t headerDisk = 0;
  for (int32_t index = 0; index < reader.diskCount(); ++index) {
    const int64_t offset = reader.diskOffset(index);
    uint8_t sizeField[4];
    if (!reader.imageFile().readExactAt(offset + d88::kDiskSizeOffset, sizeField, 4)) {
      // Leaving the loop is enough: readFailed() is asked after it, before the test for no disks,
      // so a failed first read is not told as an image without disks.
      break;  // a read error, told below
    }
    const int64_t size = d88::readLe32Signed(sizeField);
    if (size <= 0) {
      break;  // the last disk indexed, and it holds no byte past its header's size
    }
    // A disk at byte 1000 with size 500 in a file of 1200 bytes is refused, with 200 bytes held.
    if (offset + size > fileSize) {
      undo();
      return refuse(format("disk %" PRId32 " is cut short: its header gives %" PRId64
                           " bytes, the file holds %" PRId64 " of them",
                           index + 1, size, fileSize - offset));
    }
    // The count runs over all images: with 62 disks planned and a limit of 64, an image of 3 is
    // refused at its third and its first two are taken back.
    if (!merge && disks_.size() >= static_cast<size_t>(d88::kMaxDisks)) {
      undo();
      return refuse(format("more than %" PRId32 " disks: a D88 file's first %" PRId32
                           " disks are read, no more",
                           d88::kMaxDisks, d88::kMaxDisks),
                    false);
    }
    // Before the disk is added, size_ is the byte it would start at. A start at the limit itself
    // still passes, and its size may reach past it.
    if (!merge && size_ > kMaxDiskStart) {
      // undo() resets size_, so the start is kept for the message first.
      const int64_t at = size_;
      undo();
      return refuse(format("disk %" PRId32 " would start at byte %" PRId64
                           ", past the last byte a D88 disk may start at, 2147483647",
                           index + 1, at));
    }
    disks_.push_back({input, index, offset, size});
    size_ += size;
    copiedEnd = offset + size;
    if (offset + d88::kDiskHeaderSize > headerEnd) {
      headerEnd = offset + d88::kDiskHeaderSize;
      headerDisk = index;
    }
  }
  if (reader.readFailed()) {
    undo();
    return refuse(std::string("read error: ") +
                  (reader.readError() != 0 ? std::strerror(reader.readError()) : "read error"));
  }
  if (copiedEnd == 0) {
    undo();
    return refuse("holds no disk");
  }
  // With the 688-byte D88 header, a last disk of size 100 at byte 1000 ends at 1100 while its
  // header reaches 1688, so the image is refused.
  if (headerEnd > copiedEnd) {
    // The new image would hold the header cut short, or the next image's
    // bytes in it.
    undo();
    return refuse(format("the header of disk %" PRId32 " reaches byte %" PRId64
                         ", past the end of its last disk at byte %" PRId64,
                         headerDisk + 1, headerEnd, copiedEnd));
  }
  if (copiedEnd < fileSize) {
    leftOut_ = format("the %" PRId64 " bytes from byte %" PRId64 " on are not copied: %s",
                      fileSize - copiedEnd, copiedEnd, whyNotCopied(reader.indexStop()));
  }
  return true;
}

bool copyJoinedDisk(d88::D88Reader& reader, const JoinedDisk& disk, JoinWrite write, void* context,
                    bool& readFailed) {
  // One block serves all calls, so two copies must not overlap, and `write` must be done with the
  // bytes when it returns.
  static uint8_t block[kCopyBlockSize];
  readFailed = false;
  d88::ImageFile& file = reader.imageFile();
  for (int64_t done = 0; done < disk.size;) {
    // A disk of 150000 bytes goes out as 65536, 65536 and 18928.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(disk.size - done, kCopyBlockSize));
    const size_t got = file.readAt(disk.offset + done, block, wanted);
    if (got != wanted) {
      readFailed = true;
      return false;
    }
    if (!write(block, got, context)) {
      return false;
    }
    done += static_cast<int64_t>(got);
  }
  return true;
}

}  // namespace d88fmt
