// A disk decoded from a fixture, checked against the raw image of the
// same disk: 40 cylinders, two sides, sixteen 256-byte sectors a track.
#ifndef D88_TESTS_RAW_SECTORS_H
#define D88_TESTS_RAW_SECTORS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "formats/decoded_disk.h"
#include "support/image_builder.h"

namespace d88test {

inline constexpr size_t kRawTracks = 80;
inline constexpr int kRawSectorsPerTrack = 16;
inline constexpr size_t kRawSectorSize = 256;

// Every sector of every track equals the raw image's at `rawPath`, read
// well from each of `goodReads` revolutions, with its ID.
inline void expectSameAsRaw(const d88fmt::DecodedDisk& disk, const std::string& rawPath,
                            int goodReads) {
  const Bytes sectors = readFile(rawPath);
  ASSERT_EQ(sectors.size(), kRawTracks * kRawSectorsPerTrack * kRawSectorSize);
  ASSERT_EQ(disk.tracks.size(), kRawTracks);
  int checked = 0;
  for (size_t t = 0; t < kRawTracks; ++t) {
    ASSERT_EQ(disk.tracks[t].sectors.size(), size_t{kRawSectorsPerTrack}) << "track " << t;
    for (const d88fmt::DecodedSector& sector : disk.tracks[t].sectors) {
      EXPECT_EQ(sector.c, t / 2);
      EXPECT_EQ(sector.h, t % 2);
      EXPECT_EQ(sector.n, 1);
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
  EXPECT_EQ(checked, static_cast<int>(kRawTracks) * kRawSectorsPerTrack);
}

}  // namespace d88test

#endif  // D88_TESTS_RAW_SECTORS_H
