// Checks of the decoders of other formats: a disk decoded from a fixture
// against the raw image of the same disk (formats/raw_geometry.h), and
// every read of a decode made to fail in turn.
#ifndef D88_TESTS_DECODE_CHECKS_H
#define D88_TESTS_DECODE_CHECKS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88/image_file.h"
#include "formats/decoded_disk.h"
#include "formats/decoders.h"
#include "formats/raw_geometry.h"
#include "support/failing_reads.h"
#include "support/image_builder.h"

namespace d88test {

// Every sector of every track equals the raw image's at `rawPath`, read
// well from each of `goodReads` revolutions, with its ID.
inline void expectSameAsRaw(const d88fmt::DecodedDisk& disk, const std::string& rawPath,
                            int goodReads) {
  using d88fmt::kRawSectorSize;
  using d88fmt::kRawSectorsPerTrack;
  const Bytes sectors = readFile(rawPath);
  ASSERT_EQ(sectors.size(), static_cast<size_t>(d88fmt::kRawImageSize));
  ASSERT_EQ(disk.tracks.size(), static_cast<size_t>(d88fmt::kRawTracks));
  int checked = 0;
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    ASSERT_EQ(disk.tracks[t].sectors.size(), size_t{kRawSectorsPerTrack}) << "track " << t;
    for (const d88fmt::DecodedSector& sector : disk.tracks[t].sectors) {
      EXPECT_EQ(sector.c, t / d88fmt::kRawHeads);
      EXPECT_EQ(sector.h, t % d88fmt::kRawHeads);
      EXPECT_EQ(sector.n, d88fmt::kRawSizeCode);
      ASSERT_GE(sector.r, 1);
      ASSERT_LE(sector.r, kRawSectorsPerTrack);
      EXPECT_EQ(sector.status, d88fmt::kStatusGood);
      EXPECT_FALSE(sector.deleted);
      EXPECT_EQ(sector.goodReads, goodReads);
      const size_t at = (kRawSectorsPerTrack * t + sector.r - 1) * kRawSectorSize;
      ASSERT_EQ(sector.data,
                Bytes(sectors.begin() + static_cast<std::ptrdiff_t>(at),
                      sectors.begin() + static_cast<std::ptrdiff_t>(at + kRawSectorSize)))
          << "track " << t << " R" << int{sector.r};
      ++checked;
    }
  }
  EXPECT_EQ(checked, d88fmt::kRawTracks * kRawSectorsPerTrack);
}

// A decoder of one file.
using FileDecoder = d88fmt::DecodeResult (*)(d88::ImageFile&, d88fmt::DecodedDisk&);

// `decode` of the file at `path` with its reads failing one at a time, the
// first, then the second, and so on: each is a read error, until the read
// made to fail is never reached, when the file decodes.
inline void expectEveryFailedReadAnError(FileDecoder decode, const std::string& path) {
  for (int64_t failAt = 1;; ++failAt) {
    d88::ImageFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    const FailingReads failing(failAt);
    d88fmt::DecodedDisk disk;
    const d88fmt::DecodeResult result = decode(file, disk);
    if (failing.calls() < failAt) {
      EXPECT_EQ(result, d88fmt::DecodeResult::kOk) << path;
      return;
    }
    EXPECT_EQ(result, d88fmt::DecodeResult::kReadError) << path << ", read " << failAt;
  }
}

}  // namespace d88test

#endif  // D88_TESTS_DECODE_CHECKS_H
