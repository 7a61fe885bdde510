/*
 * Builds ImageDisk, SCP and HFE files in memory by appending to a byte vector, whose current size
 * gives the offset of whatever comes next. Where a caller passes `ends`, boundary offsets are
 * added to it in file order without clearing it first. Nothing here is random: sector data comes
 * from a seeded generator, so the same arguments give the same file.
 */
#include "support/format_images.h"

#include <algorithm>

namespace d88test {

// The seed is a sum, so sectors whose R and fill add up alike get the same bytes: R 1 with fill 2
// matches R 2 with fill 1.
Bytes imdSectorData(const ImdSector& s, size_t size) {
  return d88test::pattern(1000u + s.r + s.fill, size);
}

const std::string kImdHeader = "IMD 1.18: 01/01/2000 00:00:00\r\nmade by a test\r\n\x1A";

// The file, and the offset where each track record ends.
Bytes imdFile(const std::vector<ImdTrack>& tracks, std::vector<size_t>* ends) {
  Bytes out(kImdHeader.begin(), kImdHeader.end());
  if (ends != nullptr) {
    ends->push_back(out.size());
  }
  for (const ImdTrack& t : tracks) {
    bool cylinderMap = false;
    bool headMap = false;
    for (const ImdSector& s : t.sectors) {
      cylinderMap = cylinderMap || s.c >= 0;
      headMap = headMap || s.h >= 0;
    }
    out.push_back(t.mode);
    out.push_back(t.cylinder);
    // One sector with its own C or H gives the whole track a map, since a map holds a byte for
    // each sector; the unset ones fall back to the track's value.
    out.push_back(static_cast<uint8_t>(t.head | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
    out.push_back(static_cast<uint8_t>(t.sectors.size()));
    out.push_back(t.sizeCode);
    for (const ImdSector& s : t.sectors) {
      out.push_back(s.r);
    }
    for (const ImdSector& s : t.sectors) {
      if (cylinderMap) {
        out.push_back(static_cast<uint8_t>(s.c >= 0 ? s.c : t.cylinder));
      }
    }
    for (const ImdSector& s : t.sectors) {
      if (headMap) {
        out.push_back(static_cast<uint8_t>(s.h >= 0 ? s.h : t.head));
      }
    }
    const size_t size = size_t{128} << t.sizeCode;
    for (const ImdSector& s : t.sectors) {
      out.push_back(s.type);
      if (s.type == 0) {
        continue;
      }
      if (s.type % 2 == 0) {
        out.push_back(s.fill);
      } else {
        const Bytes data = imdSectorData(s, size);
        out.insert(out.end(), data.begin(), data.end());
      }
    }
    if (ends != nullptr) {
      ends->push_back(out.size());
    }
  }
  return out;
}

Bytes scpFile(uint8_t first, uint8_t tracks, std::vector<size_t>* ends) {
  Bytes out(688, 0);
  out[0] = 'S';
  out[1] = 'C';
  out[2] = 'P';
  out[3] = 0x19;
  out[4] = 0x80;
  out[5] = 1;  // revolutions
  out[6] = first;
  out[7] = static_cast<uint8_t>(first + tracks - 1);
  out[8] = 0x01;
  for (uint8_t i = 0; i < tracks; ++i) {
    const uint8_t track = static_cast<uint8_t>(first + i);
    // Must come before the record is appended, while the size is still its offset: the first track
    // lands at 688, the next at 712.
    putLe32(out, 0x10 + 4 * size_t{track}, static_cast<uint32_t>(out.size()));
    const size_t at = out.size();
    out.insert(out.end(), {'T', 'R', 'K', track});
    out.resize(at + 16 + 8, 0);
    putLe32(out, at + 4, 8000000);
    putLe32(out, at + 8, 4);
    putLe32(out, at + 12, 16);
    if (ends != nullptr) {
      ends->push_back(at + 16);
    }
    for (size_t k = 0; k < 4; ++k) {
      out[at + 16 + 2 * k] = 0x00;
      out[at + 17 + 2 * k] = 0x50;
    }
  }
  return out;
}

Bytes hfeFile(const char* signature, uint8_t tracks) {
  Bytes out(512, 0xFF);
  std::copy(signature, signature + 8, out.begin());
  out[8] = 0;
  out[9] = tracks;
  out[10] = 2;
  out[11] = 0;
  out[12] = 250;
  out[13] = 0;
  out[0x12] = 1;
  out[0x13] = 0;
  Bytes table(512, 0xFF);
  for (uint8_t t = 0; t < tracks; ++t) {
    const size_t entry = size_t{4} * t;
    // Blocks 0 and 1 are the header and this table, so data starts at block 2. The table has room
    // for 128 tracks.
    table[entry] = static_cast<uint8_t>(2 + t);
    table[entry + 1] = 0;
    table[entry + 2] = 0x00;
    table[entry + 3] = 0x02;  // 512 bytes
  }
  out.insert(out.end(), table.begin(), table.end());
  out.resize(out.size() + 512 * size_t{tracks}, 0xAA);
  return out;
}

}  // namespace d88test
