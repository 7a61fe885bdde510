// Writes the seed corpus of the fuzz targets into the folder given: each
// disk kind, the whole set, and broken variants of them.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/format_images.h"
#include "support/image_builder.h"
#include "support/sample_set.h"

namespace {

using d88test::Bytes;
using d88test::SampleDisk;

// Only the tracks that the disk's own files need, to keep inputs small.
SampleDisk disk(unsigned signatures, uint32_t seed) {
  SampleDisk out = d88test::sampleDisk(signatures, seed, "SEED");
  out.tracks = {0};
  if ((signatures & d88test::kProgramSignature) != 0) {
    out.tracks.insert({51, 52, 53, 54});
  }
  if ((signatures & d88test::kCampaignSignature) != 0) {
    out.tracks.insert(14);
  }
  if ((signatures & d88test::kMapSignature) != 0) {
    out.tracks.insert({14, 15, 16, 17});
  }
  return out;
}

Bytes set() {
  return d88test::concat({disk(d88test::kProgramSignature, 1).build(),
                          disk(d88test::kCampaignSignature, 2).build(),
                          disk(d88test::kMapSignature, 3).build()});
}

Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes withField(Bytes bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto put = [&](const std::string& name, const Bytes& bytes) {
      d88test::writeFile((dir / (name + ".d88")).string(), bytes);
    };
    put("program", disk(d88test::kProgramSignature, 1).build());
    put("campaign", disk(d88test::kCampaignSignature, 2).build());
    put("map", disk(d88test::kMapSignature, 3).build());
    put("stranger", disk(d88test::kNoSignature, 4).build());
    put("set", set());
    put("set_truncated_in_a_sector", truncated(set(), set().size() - 300));
    put("set_truncated_in_a_header", truncated(set(), 700));

    SampleDisk broken = disk(d88test::kProgramSignature, 5);
    broken.missing = {{52, 5}, {53, 1}};
    broken.shortened[{51, 16}] = 100;
    put("program_broken_runs", broken.build());

    SampleDisk noId = disk(d88test::kCampaignSignature, 6);
    noId.missing = {{0, 4}};
    put("after_cut_no_id",
        d88test::concat({disk(d88test::kMapSignature, 7).build(), noId.build()}));

    const Bytes small = disk(d88test::kCampaignSignature, 8).build();
    put("disk_size_zero", withField(small, 0x1C, 0));
    put("disk_size_negative", withField(small, 0x1C, 0x80000000u));
    put("track_entry_negative", withField(small, 0x20 + 14 * 4, 0xFFFFFFF0u));
    put("track_entry_in_header", withField(small, 0x20 + 14 * 4, 0x20));

    put("size_field_complement_is_a_header", withField(small, 0x1C, 0xFFFFFD4Fu));
    // The third disk's track 14 entry leads back to the first disk's track 14.
    const Bytes first = disk(d88test::kCampaignSignature, 9).build();
    const Bytes second = disk(d88test::kNoSignature, 10).build();
    const uint32_t firstTrack14 = static_cast<uint32_t>(first[0x20 + 14 * 4]) |
                                  static_cast<uint32_t>(first[0x20 + 14 * 4 + 1]) << 8;
    put("track_entry_negative_on_a_later_disk",
        d88test::concat(
            {first, second,
             withField(small, 0x20 + 14 * 4,
                       firstTrack14 - static_cast<uint32_t>(first.size() + second.size()))}));
    // With media type 0x20, a track past the table read from beyond it
    // would start at the track table, which track 1's entry shows to be a
    // record.
    Bytes media = d88test::DiskBuilder()
                      .mediaType(0x20)
                      .trackEntry(0, 0x00010203u)
                      .trackEntry(1, 0x20)
                      .trackEntry(3, 0x00040000u)
                      .trackEntry(4, 0x44332211u)
                      .build();
    put("media_type_as_track_entry", media);
    SampleDisk lastMissing = d88test::sampleDisk(d88test::kProgramSignature, 11, "SEED");
    lastMissing.missing = {{52, 4}, {53, 5}, {54, 3}};
    put("runs_missing_their_last_sector", lastMissing.build());

    // The last cut leaves the campaign signature where the next disk's
    // identification sector, which it lacks, would be read.
    const d88test::SignatureBytes campaign = d88test::signatureBytes(d88test::kCampaignSignature);
    SampleDisk carrier = disk(d88test::kProgramSignature, 12);
    Bytes mus01 = d88test::sectorData(12, 53, 6);
    std::copy(campaign.bytes.begin(), campaign.bytes.end(),
              mus01.begin() + static_cast<std::ptrdiff_t>(campaign.offset));
    carrier.overlays[{53, 6}] = mus01;
    SampleDisk idless = disk(d88test::kCampaignSignature, 13);
    idless.missing = {{0, 4}};
    put("after_cut_holding_the_campaign_signature",
        d88test::concat({carrier.build(), idless.build()}));

    // What a dump of worn disks records: status bytes, deleted-data flags
    // and repeated IDs, a clean copy before a bad one and after it, in the
    // runs and the identification sector.
    SampleDisk worn = disk(d88test::kProgramSignature, 15);
    worn.status = {{{52, 2}, 0x10}, {{52, 9}, 0xB0}, {{53, 10}, 0xB0}, {{0, 4}, 0xA0}};
    worn.deleted = {{{52, 2}, 0x10}, {{54, 3}, 0x01}};
    worn.copies = {{{53, 10}, {0x00}}, {{51, 16}, {0xB0}}};
    worn.shortened[{52, 12}] = 300;
    put("worn_program", worn.build());

    // Each signature with its first or its last byte changed, on a disk
    // with the track where that kind's first run starts, so that a wrong
    // recognition would cut a file.
    std::vector<Bytes> nearMisses;
    for (d88test::Signature kind :
         {d88test::kProgramSignature, d88test::kCampaignSignature, d88test::kMapSignature}) {
      for (bool last : {false, true}) {
        d88test::SignatureBytes signature = d88test::signatureBytes(kind);
        uint8_t& changed = last ? signature.bytes.back() : signature.bytes.front();
        changed = static_cast<uint8_t>(changed ^ 0x01);
        SampleDisk nearMiss = disk(kind, 14);
        nearMiss.signatures = d88test::kNoSignature;
        nearMiss.tracks = {0, kind == d88test::kProgramSignature ? 51 : 14};
        nearMiss.overlays[{0, 4}] = d88test::signatureOverlay(signature);
        nearMisses.push_back(nearMiss.build());
      }
    }
    put("near_miss_signatures", d88test::concat(nearMisses));

    d88test::SectorRecord looping;
    looping.r = 4;
    looping.recordCount = 0xFFFF;
    looping.data.assign(256, 0);
    d88test::DiskBuilder odd;
    odd.sector(0, looping).sector(0, looping).sector(14, looping);
    put("odd_record_counts", odd.build());

    // Other formats, for the decoders and recognition: small files of each,
    // and a raw image of the set's size.
    auto putOther = [&](const std::string& name, const Bytes& bytes) {
      d88test::writeFile((dir / name).string(), bytes);
    };
    using d88test::ImdSector;
    std::vector<ImdSector> everyType;
    for (uint8_t type = 0; type <= 8; ++type) {
      everyType.push_back({static_cast<uint8_t>(type + 1), type, static_cast<uint8_t>(type)});
    }
    putOther("every_type.imd", d88test::imdFile({{5, 0, 0, 0, everyType},
                                                 {3, 0, 1, 1, {{1, 1, 0, 40, 1}, {2, 2, 7, -1, 0}}},
                                                 {0, 81, 1, 6, {{16, 2, 0xE5}}},
                                                 {3, 82, 0, 1, {{1, 2}}}}));
    putOther("empty.imd", d88test::imdFile({}));
    putOther("cut.imd", truncated(d88test::imdFile({{3, 0, 0, 1, {{1, 1}, {2, 1}}}}), 300));
    putOther("tracks.scp", d88test::scpFile(0, 3));
    putOther("tracks.hfe", d88test::hfeFile("HXCPICFE", 3));
    putOther("tracks_v3.hfe", d88test::hfeFile("HXCHFEV3", 3));
    putOther("set_geometry.2d", d88test::pattern(31, 327680));
    Bytes zip = d88test::pattern(32, 2000);
    std::copy_n("PK\x03\x04", 4, zip.begin());
    putOther("archive.zip", zip);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
