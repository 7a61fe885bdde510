// A disk decoded from a fixture, checked sector by sector against the raw
// image of the same disk (formats/raw_geometry.h).
#ifndef D88_TESTS_RAW_SECTORS_H
#define D88_TESTS_RAW_SECTORS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "formats/decoded_disk.h"
#include "formats/raw_geometry.h"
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

}  // namespace d88test

#endif  // D88_TESTS_RAW_SECTORS_H
