#include "disk_end_images.h"

#include "sample_set.h"

namespace d88test {

namespace {

constexpr uint32_t kHeaderSize = 688;
constexpr uint32_t kRecordSize = 16 + 256;

SectorRecord campaignId() {
  SectorRecord id;
  id.r = 4;
  id.data = signatureOverlay(signatureBytes(kCampaignSignature));
  id.data.resize(256, 0);
  return id;
}

}  // namespace

Bytes campaignEndingAtItsSecondSector(uint32_t past) {
  return DiskBuilder()
      .sector(0, campaignId())
      .sector(14, 7, 0, 1, 1, 256, 0x11)
      .sector(14, 7, 0, 2, 1, 256, 0x22)
      .sizeField(kHeaderSize + 2 * kRecordSize + past)
      .build();
}

Bytes campaignWithItsIdAtTheEnd(int32_t sectors, bool twoWalks) {
  // The builder lays tracks out in index order: track 14 goes first when
  // the identification sector is stored as track 20's, and track 0's entry
  // is set to it.
  const uint32_t end = kHeaderSize + static_cast<uint32_t>(sectors) * kRecordSize;
  // Counts above the records end no walk before the end does.
  const auto sector = [sectors](int32_t r) {
    SectorRecord record;
    record.c = 7;
    record.r = static_cast<uint8_t>(r);
    record.data = Bytes(256, static_cast<uint8_t>(0x11 * r));
    record.recordCount = static_cast<uint16_t>(sectors + 1);
    return record;
  };
  DiskBuilder disk;
  for (int32_t r = 1; r <= sectors; ++r) {
    disk.sector(14, sector(r));
  }
  disk.sector(20, campaignId()).trackEntry(0, end).trackEntry(20, 0).sizeField(end);
  if (twoWalks) {
    disk.trackEntry(15, end - kRecordSize);
  }
  return disk.build();
}

}  // namespace d88test
