/*
 * Turns sector descriptions into MFM bit cells, and cells into SCP or HFE files. encodeTrack
 * drives an Encoder that appends clock and data cells in turn; the result then goes either through
 * fluxOf, which converts it to intervals between transitions, into buildScp, or through hfeBytes
 * into buildHfe. moveTransitionInSector works the other way: it decodes the flux of a finished SCP
 * far enough to find one sector, then shifts a single transition in place. The distortions of the
 * flux come from seeded generators, so a seed reproduces its track.
 */
#include "support/mfm_encoder.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace d88test {

namespace {

// CRC-16, polynomial 0x1021, bit by bit: a second reading of the one the
// decoder uses.
uint16_t crcOf(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // Compares the register's top bit with the incoming data bit, highest first, before the
      // shift discards it. Starting from 0xFFFF, the three sync bytes A1 A1 A1 leave 0xCDB4.
      const bool top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
      crc = static_cast<uint16_t>(crc << 1);
      if (top) {
        crc ^= 0x1021;
      }
    }
  }
  return crc;
}

class Encoder {
 public:
  void byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      const int data = (value >> bit) & 1;
      // MFM sets the clock cell only between two data bits of 0, so the last bit must carry over
      // from byte to byte. After a 0 bit, 0x4E becomes the cells 0x9254.
      cells_.push_back(static_cast<uint8_t>(previous_ == 0 && data == 0 ? 1 : 0));
      cells_.push_back(static_cast<uint8_t>(data));
      previous_ = data;
    }
  }
  void bytes(uint8_t value, int count) {
    for (int i = 0; i < count; ++i) {
      byte(value);
    }
  }
  // A byte with a clock cell missing: its 16 cells as given.
  void pattern(uint16_t cells, uint8_t value) {
    for (int bit = 15; bit >= 0; --bit) {
      cells_.push_back(static_cast<uint8_t>((cells >> bit) & 1));
    }
    // The next byte's first clock cell depends on the last data bit, so it must be kept here too:
    // 1 after A1, 0 after C2.
    previous_ = value & 1;
  }
  Cells& cells() { return cells_; }

 private:
  Cells cells_;
  int previous_ = 0;
};

void putField(Encoder& encoder, uint8_t mark, const std::vector<uint8_t>& field, bool badCrc,
              int syncs = 3) {
  encoder.bytes(0x00, 12);
  for (int i = 0; i < syncs; ++i) {
    encoder.pattern(0x4489, 0xA1);
  }
  // The CRC covers three A1 bytes and the mark as well as the field. It counts three even when
  // `syncs` writes another number, so such a field differs in its syncs alone.
  std::vector<uint8_t> covered = {0xA1, 0xA1, 0xA1, mark};
  covered.insert(covered.end(), field.begin(), field.end());
  const uint16_t crc = static_cast<uint16_t>(crcOf(covered) + (badCrc ? 1 : 0));
  encoder.byte(mark);
  for (uint8_t value : field) {
    encoder.byte(value);
  }
  encoder.byte(static_cast<uint8_t>(crc >> 8));
  encoder.byte(static_cast<uint8_t>(crc));
}

// A standard normal draw (Box and Muller's), made here so that every
// standard library gives the same.
double normalDraw(std::mt19937& generator) {
  const double pi = 3.14159265358979323846;
  const double range = 4294967296.0;
  // Adding 1 above and below keeps u1 strictly between 0 and 1, so the logarithm stays finite. The
  // two draws are separate statements because their order must be fixed for a seed to repeat.
  const double u1 = (static_cast<double>(generator()) + 1.0) / (range + 1.0);
  const double u2 = static_cast<double>(generator()) / range;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<MfmSector> sectorsOf(uint8_t c, uint8_t h, int count, uint32_t seed) {
  std::vector<MfmSector> sectors;
  uint32_t state = seed * 2654435761U + 12345U;
  for (int r = 1; r <= count; ++r) {
    MfmSector sector;
    sector.c = c;
    sector.h = h;
    sector.r = static_cast<uint8_t>(r);
    sector.n = 1;
    for (int i = 0; i < 256; ++i) {
      // The state runs on from one sector to the next, so sectors of a track get different data.
      // The byte comes from bits 16 to 23, as the low bits of such a generator repeat after short
      // periods.
      state = state * 1103515245U + 12345U;
      sector.data.push_back(static_cast<uint8_t>(state >> 16));
    }
    sectors.push_back(sector);
  }
  return sectors;
}

Cells encodeTrack(const MfmTrack& track) {
  Encoder encoder;
  encoder.bytes(0x4E, track.gap4a);
  if (track.indexMark) {
    encoder.bytes(0x00, 12);
    for (int i = 0; i < 3; ++i) {
      // 0x5224 is C2 with a clock cell missing, which ordinary data cannot produce. The index mark
      // that follows has neither fields nor a CRC.
      encoder.pattern(0x5224, 0xC2);
    }
    encoder.byte(0xFC);
    encoder.bytes(0x4E, track.gap1);
  }
  for (const MfmSector& sector : track.sectors) {
    putField(encoder, 0xFE, {sector.c, sector.h, sector.r, sector.n}, sector.badIdCrc,
             sector.idSyncs);
    encoder.bytes(0x4E, track.gap2);
    if (!sector.noDataMark) {
      putField(encoder, sector.deleted ? 0xF8 : 0xFB, sector.data, sector.badDataCrc);
    }
    encoder.bytes(0x4E, track.gap3);
  }
  // Sixteen cells make a byte. This only pads: a track already longer than `totalBytes` is left at
  // its length.
  while (static_cast<int>(encoder.cells().size() / 16) < track.totalBytes) {
    encoder.byte(0x4E);
  }
  return encoder.cells();
}

Cells trackCells(const std::vector<MfmSector>& sectors, int totalBytes) {
  MfmTrack track;
  track.sectors = sectors;
  track.totalBytes = totalBytes;
  return encodeTrack(track);
}

std::vector<uint8_t> hfeBytes(const Cells& cells) {
  // Rounded up to whole bytes; the unused high bits of the last byte stay 0.
  std::vector<uint8_t> out((cells.size() + 7) / 8, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] != 0) {
      out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1 << (i % 8)));
    }
  }
  return out;
}

// Reverses the bit order, since HFE stores the first bit in bit 0: 0xF0 becomes 0x0F.
uint8_t hfeOpcode(uint8_t opcode) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    out = static_cast<uint8_t>(out | (((opcode >> bit) & 1) << (7 - bit)));
  }
  return out;
}

std::vector<uint32_t> fluxOf(const Cells& cells, const FluxOptions& options) {
  std::vector<uint32_t> flux;
  const double pi = 3.14159265358979323846;
  uint32_t state = options.seed;
  // The draws of weak cells and of the noise of each interval, apart from
  // the jitter's, so that flux with neither stays as it was.
  std::mt19937 noise(options.seed ^ 0x5EEDU);
  double time = 0.0;
  int64_t last = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const double speed = 1.0 + options.driftFraction *
                                   std::sin(2.0 * pi * static_cast<double>(i) / options.driftCells +
                                            options.driftPhase);
    // `time` is the end of the current cell and advances for cells of 0 as well, so gaps widen the
    // next interval. Drift scales the cell's length: a `speed` above 1 makes cells longer.
    time += options.cellTicks * speed;
    const int64_t cell = static_cast<int64_t>(i);
    uint8_t value = cells[i];
    if (cell >= options.weakCell && cell < options.weakCell + options.weakCells) {
      value = static_cast<uint8_t>(noise() & 1U);
    }
    // A dropout wins over a weak cell that read as 1. Skipped cells take no jitter draw, so
    // dropping a transition changes which draws the later ones get.
    if (value == 0 ||
        (cell >= options.dropoutCell && cell < options.dropoutCell + options.dropoutCells)) {
      continue;
    }
    state = state * 1664525U + 1013904223U;
    const double unit = static_cast<double>(state >> 8) / static_cast<double>(1U << 24);  // 0 to 1
    const double jitter = (unit * 2.0 - 1.0) * options.jitterTicks;
    // The transition stands in the middle of its cell.
    const int64_t at =
        static_cast<int64_t>(std::llround(time - options.cellTicks * speed / 2 + jitter));
    // Intervals are differences of rounded absolute positions, so neither rounding nor jitter
    // accumulates. With 80-tick cells and no distortion, cells 0 1 0 1 put transitions at 120 and
    // 280, giving intervals of 120 and 160.
    flux.push_back(static_cast<uint32_t>(at - last));
    last = at;
  }
  if (options.sigma > 0.0) {
    // Each interval scaled on its own, then all by one factor so that the
    // revolution keeps its length; rounded from the running sum, so that
    // rounding adds no drift.
    std::vector<double> scaled(flux.size());
    double before = 0.0;
    double after = 0.0;
    for (size_t i = 0; i < flux.size(); ++i) {
      // The floor of 0.05 keeps the factor positive when a draw is far below zero, so the running
      // sum below never turns back.
      scaled[i] = flux[i] * std::max(0.05, 1.0 + options.sigma * normalDraw(noise));
      before += flux[i];
      after += scaled[i];
    }
    double sum = 0.0;
    int64_t previous = 0;
    for (size_t i = 0; i < flux.size(); ++i) {
      // Intervals of 100 and 100 scaled to 90 and 130 sum to 220 instead of 200; multiplied by
      // 200/220, the sums are 81.8 and 200, which gives 82 and 118.
      sum += scaled[i] * before / after;
      const int64_t at = std::llround(sum);
      flux[i] = static_cast<uint32_t>(std::max<int64_t>(1, at - previous));
      previous = at;
    }
  }
  return flux;
}

std::vector<uint8_t> buildScp(const std::vector<ScpTrack>& tracks, const ScpOptions& options) {
  // The first track sets the count for the whole file. Further revolutions of other tracks are
  // left out, and missing ones keep a zeroed entry in the track header.
  const size_t revolutions = tracks.empty() ? 1 : tracks.front().revolutions.size();
  std::vector<uint8_t> out(0x10 + 168 * 4, 0);
  out[0] = 'S';
  out[1] = 'C';
  out[2] = 'P';
  out[3] = 0x19;
  out[4] = 0x80;
  out[5] = static_cast<uint8_t>(revolutions);
  uint8_t first = 255;
  uint8_t last = 0;
  for (const ScpTrack& track : tracks) {
    first = track.number < first ? track.number : first;
    last = track.number > last ? track.number : last;
  }
  out[6] = tracks.empty() ? 0 : first;
  out[7] = last;
  out[8] = options.flags;
  out[9] = options.width;
  out[10] = options.heads;
  out[11] = options.resolution;
  const int width = options.width == 0 ? 16 : options.width;
  // Needs 64 bits: at width 32 the range is 2^32, which no 32-bit interval reaches, so the loop
  // below then writes no overflow entries.
  const uint64_t range = uint64_t{1} << width;
  for (const ScpTrack& track : tracks) {
    const size_t header = out.size();
    put32(out, 0x10 + track.number * 4u, static_cast<uint32_t>(header));
    out.resize(header + 4 + 12 * revolutions, 0);
    out[header] = 'T';
    out[header + 1] = 'R';
    out[header + 2] = 'K';
    out[header + 3] = track.number;
    for (size_t k = 0; k < track.revolutions.size() && k < revolutions; ++k) {
      const ScpRevolution& revolution = track.revolutions[k];
      const size_t data = out.size();
      uint64_t sum = 0;
      uint32_t entries = 0;
      for (uint32_t interval : revolution.flux) {
        sum += interval;
        uint64_t left = interval;
        // Each 0 entry stands for one full range to be added to the next entry. At 16 bits, 70,000
        // is written as 0 and 4,464, and counts as two entries.
        while (left >= range) {
          left -= range;
          out.insert(out.end(), static_cast<size_t>(width / 8), 0);
          ++entries;
        }
        // Flux entries are stored high byte first, unlike the little-endian fields of the headers.
        for (int shift = width - 8; shift >= 0; shift -= 8) {
          out.push_back(static_cast<uint8_t>(left >> shift));
        }
        ++entries;
      }
      const size_t entry = header + 4 + 12 * k;
      put32(out, entry,
            revolution.duration != 0 ? revolution.duration : static_cast<uint32_t>(sum));
      put32(out, entry + 4, entries);
      // Data offsets count from the track's own header, while the table at 0x10 holds offsets from
      // the start of the file.
      put32(out, entry + 8, static_cast<uint32_t>(data - header));
    }
  }
  return out;
}

bool moveTransitionInSector(std::vector<uint8_t>& scp, uint8_t track, size_t revolution, uint8_t r,
                            int nth, uint32_t ticks) {
  const auto le32 = [&scp](size_t at) {
    return static_cast<uint32_t>(scp[at] | scp[at + 1] << 8 | scp[at + 2] << 16 |
                                 static_cast<uint32_t>(scp[at + 3]) << 24);
  };
  const size_t header = le32(0x10 + 4u * track);
  const size_t entry = header + 4 + 12 * revolution;
  const uint32_t count = le32(entry + 4);
  const size_t data = header + le32(entry + 8);
  // The cells, and the interval that ends at each cell of 1.
  Cells cells;
  std::vector<size_t> ending;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ticks16 =
        static_cast<uint32_t>(scp[data + size_t{2} * i] << 8 | scp[data + size_t{2} * i + 1]);
    // Rounds to the nearest number of 80-tick cells: 119 ticks give 1, 120 give 2. An interval of
    // n cells becomes n - 1 zeros and the 1 that ends it.
    const uint32_t run = (ticks16 + 40) / 80;
    for (uint32_t k = 1; k < run; ++k) {
      cells.push_back(0);
      ending.push_back(0);
    }
    cells.push_back(1);
    ending.push_back(i);
  }
  const auto byteAt = [&cells](size_t at) {
    int value = 0;
    for (size_t bit = 0; bit < 8; ++bit) {
      // Data cells are the odd ones of each pair, so the clock cells are skipped. Positions past
      // the end read as 0.
      value = value << 1 | (at + 2 * bit + 1 < cells.size() ? cells[at + 2 * bit + 1] : 0);
    }
    return value;
  };
  const auto isSync = [&cells](size_t at) {
    const uint32_t sync = 0x4489;
    for (size_t k = 0; k < 48; ++k) {
      if (at + k >= cells.size() || cells[at + k] != ((sync >> (15 - k % 16)) & 1U)) {
        return false;
      }
    }
    return true;
  };
  constexpr size_t kSyncCells = 48;
  constexpr size_t kByteCells = 16;
  // Seven bytes follow the syncs of an ID: the mark, C, H, R, N and two of CRC. R is therefore
  // byte 3, and it alone is compared, so the first ID with this R is taken.
  for (size_t at = 0; at + kSyncCells + kByteCells * 7 < cells.size(); ++at) {
    if (!isSync(at) || byteAt(at + kSyncCells) != 0xFE ||
        byteAt(at + kSyncCells + kByteCells * 3) != r) {
      continue;
    }
    for (size_t mark = at + kSyncCells + kByteCells * 7; mark + 64 < cells.size(); ++mark) {
      if (!isSync(mark) || byteAt(mark + 48) != 0xFB) {
        continue;
      }
      int seen = 0;
      size_t last = mark + 48 + 15;  // the mark's last cell, a 1 (FB ends in a bit of 1)
      for (size_t cell = last; cell < cells.size(); ++cell) {
        if (cells[cell] == 0) {
          continue;
        }
        const size_t interval = ending[cell];
        // `seen` advances only on runs of 4 cells, because && stops before it on others. The
        // following interval must exist, as it has to take up the ticks removed here.
        if (cell - last == 4 && seen++ == nth && interval + 1 < count) {
          const size_t one = data + 2 * interval;
          // The pair's sum is unchanged, so later transitions keep their places. With `ticks` 50,
          // intervals of 320 and 160 become 270 and 210: 4 and 2 cells now read as 3 and 3.
          const uint32_t shorter = static_cast<uint32_t>(scp[one] << 8 | scp[one + 1]) - ticks;
          const uint32_t longer = static_cast<uint32_t>(scp[one + 2] << 8 | scp[one + 3]) + ticks;
          scp[one] = static_cast<uint8_t>(shorter >> 8);
          scp[one + 1] = static_cast<uint8_t>(shorter);
          scp[one + 2] = static_cast<uint8_t>(longer >> 8);
          scp[one + 3] = static_cast<uint8_t>(longer);
          return true;
        }
        last = cell;
      }
      return false;
    }
    return false;
  }
  return false;
}

std::vector<uint8_t> buildHfe(const std::vector<std::vector<std::vector<uint8_t>>>& cylinders,
                              const HfeOptions& options) {
  std::vector<uint8_t> out(1024, 0xFF);
  const char* signature = options.version3 ? "HXCHFEV3" : "HXCPICFE";
  for (int i = 0; i < 8; ++i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(signature[i]);
  }
  out[8] = 0;
  out[9] = static_cast<uint8_t>(cylinders.size());
  out[10] = static_cast<uint8_t>(options.sides);
  out[11] = 0;
  put16(out, 0x0C, options.bitRate);
  put16(out, 0x0E, 300);
  out[0x10] = 7;
  out[0x11] = 0xFF;
  put16(out, 0x12, 1);
  for (size_t c = 0; c < cylinders.size(); ++c) {
    size_t length = 0;
    for (const std::vector<uint8_t>& side : cylinders[c]) {
      length = side.size() > length ? side.size() : length;
    }
    // The file is a whole number of 512-byte blocks at this point, since each track is padded to
    // one, so the division is exact. The first cylinder gets block 2, after the header and the
    // track table.
    const size_t block = out.size() / 512;
    put16(out, 512 + 4 * c, static_cast<uint16_t>(block));
    // The length covers both sides together, hence twice the longer one; a shorter side is left
    // padded with zeros.
    put16(out, 512 + 4 * c + 2, static_cast<uint16_t>(length * 2));
    const size_t blocks = (length + 255) / 256;
    out.resize(out.size() + blocks * 512, 0);
    for (size_t side = 0; side < cylinders[c].size() && side < 2; ++side) {
      const std::vector<uint8_t>& bytes = cylinders[c][side];
      for (size_t i = 0; i < bytes.size(); ++i) {
        // Each block holds 256 bytes of side 0, then 256 of side 1. Byte 299 of side 1 goes to the
        // track's second block, at 256 + 43. The division must come before the multiplication to
        // drop the remainder.
        out[block * 512 + i / 256 * 512 + side * 256 + i % 256] = bytes[i];
      }
    }
  }
  return out;
}

}  // namespace d88test
