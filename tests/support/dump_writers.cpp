/*
 * Turns flux intervals and MFM cells into the bytes of two dump formats. For a stream, one
 * StreamWriter is driven from front to back: flux and Nops go through block(), which advances the
 * stream position, while out-of-band blocks are appended directly and leave it alone. An HxC file
 * is a header, a track list and the tracks' bytes, whose offsets are worked out before those bytes
 * are appended.
 */
#include "support/dump_writers.h"

#include <cmath>
#include <cstdio>

namespace d88test {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The size field counts the payload alone, without the four bytes in front of it.
void oob(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& payload) {
  out.push_back(0x0D);
  out.push_back(type);
  put16(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

class StreamWriter {
 public:
  explicit StreamWriter(const StreamOptions& options) : options_(options) {}

  // Picks the shortest form for an interval unless flux3Always is set. 0x60 is one byte; 5 would
  // read as a block type, so it becomes 00 05; 0x1234 becomes 0C 12 34, high byte first, unlike
  // put16. Each 0x0B stands for 0x10000 ticks, so 0x12345 is 0B 0C 23 45.
  void flux(uint32_t ticks) {
    while (ticks > 0xFFFF) {
      block({0x0B});
      ticks -= 0x10000;
    }
    if (!options_.flux3Always && ticks >= 0x0E && ticks <= 0xFF) {
      block({static_cast<uint8_t>(ticks)});
    } else if (!options_.flux3Always && ticks < 0x800) {
      block({static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks)});
    } else {
      block({0x0C, static_cast<uint8_t>(ticks >> 8), static_cast<uint8_t>(ticks)});
    }
    ticksSoFar_ += ticks;
    // Counts calls of flux(), so an interval with overflow blocks is one, and the lead-in counts
    // too.
    if (options_.nopEvery > 0 && ++sinceNop_ == options_.nopEvery) {
      sinceNop_ = 0;
      block({0x08});
      // What a Nop holds is no flux, whatever its bytes.
      block({0x09, 0x0E});
      block({0x0A, 0x0E, 0x0E});
    }
  }

  // Must be called between intervals: it records the position of the next flux byte. The last
  // field is in index clock ticks: with the default clocks, 800 sample ticks give 100.
  void index() {
    std::vector<uint8_t> payload;
    put32(payload, position_);
    put32(payload, 0);
    put32(payload, static_cast<uint32_t>(std::lround(static_cast<double>(ticksSoFar_) *
                                                     options_.indexHz / options_.sampleHz)));
    oob(out_, 0x02, payload);
  }

  void positionBlock(uint8_t type, uint32_t second) {
    std::vector<uint8_t> payload;
    put32(payload, position_);
    put32(payload, second);
    oob(out_, type, payload);
  }

  std::vector<uint8_t>& out() { return out_; }

 private:
  void block(std::vector<uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    position_ += static_cast<uint32_t>(bytes.size());
  }

  // A reference, so the options must outlive the writer.
  const StreamOptions& options_;
  std::vector<uint8_t> out_;
  uint32_t position_ = 0;
  uint64_t ticksSoFar_ = 0;
  int sinceNop_ = 0;
};

}  // namespace

std::vector<uint8_t> buildStream(const std::vector<std::vector<uint32_t>>& revolutions,
                                 const StreamOptions& options) {
  StreamWriter writer(options);
  if (options.clocksInInfo) {
    char text[160];
    const int length = std::snprintf(text, sizeof text, "name=test, sck=%.7f, ick=%.7f",
                                     options.sampleHz, options.indexHz);
    std::vector<uint8_t> payload(text, text + length);
    // The length from snprintf leaves out the terminating zero, so it is added here.
    payload.push_back(0);
    oob(writer.out(), 0x04, payload);
  }
  if (options.streamInfo) {
    writer.positionBlock(0x01, 0);
  }
  if (options.leadIn > 0) {
    writer.flux(options.leadIn);
  }
  for (const std::vector<uint32_t>& revolution : revolutions) {
    writer.index();
    for (const uint32_t ticks : revolution) {
      writer.flux(ticks);
    }
  }
  writer.index();
  if (options.streamEnd) {
    writer.positionBlock(0x03, options.resultCode);
  }
  if (options.endOfFile) {
    writer.out().insert(writer.out().end(), {0x0D, 0x0D, 0x0D, 0x0D});
  }
  return writer.out();
}

std::vector<uint32_t> streamFluxOf(const Cells& cells, double sampleHz, uint32_t seed) {
  FluxOptions options;
  // At the default clock a cell is about 96.1 ticks.
  options.cellTicks = 2e-6 * sampleHz;
  options.seed = seed;
  return fluxOf(cells, options);
}

std::vector<uint8_t> buildHxcMfm(const std::vector<MfmFileTrack>& tracks, uint16_t cylinders,
                                 uint8_t sides, uint16_t bitRate) {
  constexpr uint32_t kHeaderSize = 19;
  constexpr uint32_t kEntrySize = 11;
  std::vector<uint8_t> out = {'H', 'X', 'C', 'M', 'F', 'M', 0};
  put16(out, cylinders);
  out.push_back(sides);
  put16(out, 0);  // rpm
  put16(out, bitRate);
  out.push_back(7);  // interface mode
  put32(out, kHeaderSize);
  // Track data starts right after the list: with two tracks of 100 bytes, at 19 + 2 x 11 = 41,
  // then at 141. Both constants must match the bytes written here.
  uint32_t at = kHeaderSize + kEntrySize * static_cast<uint32_t>(tracks.size());
  for (const MfmFileTrack& track : tracks) {
    put16(out, track.cylinder);
    out.push_back(track.side);
    put32(out, static_cast<uint32_t>(track.bytes.size()));
    put32(out, at);
    at += static_cast<uint32_t>(track.bytes.size());
  }
  for (const MfmFileTrack& track : tracks) {
    out.insert(out.end(), track.bytes.begin(), track.bytes.end());
  }
  return out;
}

std::vector<uint8_t> msbFirstBytes(const Cells& cells) {
  // Rounded up: ten cells take two bytes, cell 9 is 0x40 of the second, and its last six bits stay
  // 0.
  std::vector<uint8_t> out((cells.size() + 7) / 8, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] != 0) {
      out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
    }
  }
  return out;
}

}  // namespace d88test
