// The archive reader's bounds and a read error inside an archive, through
// PathImages as every command opens a path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"
#include "formats/path_images.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"
#include "support/stored_zip.h"
#include "support/temp_dir.h"

namespace {

using d88test::Bytes;

struct LimitCase {
  const char* what;
  int64_t held;
  int64_t packed;
  d88arc::Failure failure;  // kNone: within the limits
};

// Each bound at its edge: at most heldPerEntry held; past the floor, at
// most ratio times the packed bytes.
TEST(ArchiveLimits, EachBoundAtItsEdge) {
  const d88arc::Limits limits{1000, 100, 10};
  const std::vector<LimitCase> cases = {
      {"held at the limit", 1000, 1000, d88arc::Failure::kNone},
      {"held past the limit", 1001, 1001, d88arc::Failure::kTooLarge},
      {"at the floor, any ratio", 100, 1, d88arc::Failure::kNone},
      {"past the floor, at the ratio", 101, 11, d88arc::Failure::kNone},
      {"past the floor, past the ratio", 101, 10, d88arc::Failure::kBomb},
      {"nothing packed yet, past the floor", 101, 0, d88arc::Failure::kBomb},
      {"a packed count whose product overflows", 1000, INT64_MAX / 2, d88arc::Failure::kNone},
  };
  for (const LimitCase& c : cases) {
    d88arc::ArchiveReader reader;
    d88::ImageFile file;
    const Bytes zip = d88test::storedZip({{"a", 0, {}, Bytes(10, 1)}});
    ASSERT_TRUE(file.openBytes(zip.data(), static_cast<int64_t>(zip.size())));
    ASSERT_TRUE(reader.open(file, "a.zip", limits));
    EXPECT_EQ(reader.withinLimits(c.held, c.packed, "a"), c.failure == d88arc::Failure::kNone)
        << c.what;
    EXPECT_EQ(reader.failure(), c.failure) << c.what;
  }
}

// The real bounds, as the commands' messages name them.
TEST(ArchiveLimits, TheBoundsAreThoseNamed) {
  const d88arc::Limits limits;
  EXPECT_EQ(limits.heldPerEntry, int64_t{512} * 1024 * 1024);
  EXPECT_EQ(limits.bombFloor, int64_t{64} * 1024 * 1024);
  EXPECT_EQ(limits.bombRatio, 200);
  EXPECT_EQ(d88arc::failureText(d88arc::Failure::kTooLarge, limits),
            "unpacks to more than 512 MiB, more than any disk image");
}

// An entry larger than heldPerEntry is refused before it is held whole.
TEST(ArchiveLimits, AnEntryPastTheLimitIsRefused) {
  const Bytes zip = d88test::storedZip({{"a.2d", 0, {}, Bytes(5000, 7)}});
  d88::ImageFile file;
  ASSERT_TRUE(file.openBytes(zip.data(), static_cast<int64_t>(zip.size())));
  d88arc::ArchiveReader reader;
  ASSERT_TRUE(reader.open(file, "a.zip", d88arc::Limits{4999, 100000, 200}));
  d88arc::Entry entry;
  EXPECT_FALSE(reader.next(entry));
  EXPECT_EQ(reader.failure(), d88arc::Failure::kTooLarge);
  EXPECT_EQ(reader.failedEntry(), "a.2d");
}

// A read of the archive's file that fails, wherever it strikes, is a read
// error: never an archive read to its end with fewer images.
TEST(ArchiveReads, AFailedReadIsAReadError) {
  d88test::TempDir dir;
  const Bytes raw(327680, 0xE5);
  const std::string path = dir.file("set.zip");
  d88test::writeFile(path, d88test::storedZip({{"a.2d", 0, {}, raw}, {"b.2d", 0, {}, raw}}));
  const auto pass = [&path](int64_t& images) {
    d88::D88Reader reader;
    d88fmt::AnyImage image;
    d88fmt::PathImages source;
    images = 0;
    if (source.open(reader, image, path.c_str()) != d88fmt::OpenResult::kOpened) {
      return d88arc::Failure::kReadError;
    }
    // A read that fails while the file is first looked at leaves it a D88
    // whose read failed, as the commands report it.
    if (!source.isArchive()) {
      return reader.readFailed() ? d88arc::Failure::kReadError : d88arc::Failure::kNone;
    }
    d88fmt::SourceEntry entry;
    while (source.next(reader, image, entry)) {
      images += entry.verdict == d88fmt::EntryVerdict::kImage &&
                        entry.opened == d88fmt::OpenResult::kOpened
                    ? 1
                    : 0;
    }
    if (source.failure() == d88arc::Failure::kReadError) {
      EXPECT_EQ(source.readError(), EIO);
    }
    return source.failure();
  };
  int64_t reads = 0;
  {
    const d88test::FailingReads counting(0);
    int64_t images = 0;
    EXPECT_EQ(pass(images), d88arc::Failure::kNone);
    EXPECT_EQ(images, 2);
    reads = counting.calls();
  }
  ASSERT_GT(reads, 2);
  for (int64_t failAt = 1; failAt <= reads; ++failAt) {
    const d88test::FailingReads failing(failAt);
    int64_t images = 0;
    EXPECT_EQ(pass(images), d88arc::Failure::kReadError) << "read " << failAt << " of " << reads;
  }
}

}  // namespace
