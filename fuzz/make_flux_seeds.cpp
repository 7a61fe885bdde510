// Writes the seed corpora of the SCP, HFE, KryoFlux and HxC MFM fuzz
// targets into FOLDER/scp, FOLDER/hfe, FOLDER/kryoflux and
// FOLDER/hxc_mfm: small files of a few short tracks made by the MFM
// encoder, with each kind of mark, CRC error and field the decoders take.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dump_writers.h"
#include "support/image_builder.h"
#include "support/mfm_encoder.h"

namespace {

using d88test::Bytes;
using d88test::Cells;
using d88test::MfmSector;

// A short track: two sectors of 128 bytes and small gaps.
Cells shortTrack(uint8_t c, uint8_t h, uint32_t seed, bool marks) {
  d88test::MfmTrack track;
  track.sectors = d88test::sectorsOf(c, h, 3, seed);
  // Size code and data length must change together: code 0 means 128 << 0 = 128 bytes, so the data
  // is cut to match.
  for (MfmSector& sector : track.sectors) {
    sector.n = 0;
    sector.data.resize(128);
  }
  if (marks) {
    // One mark per sector, so that none hides another. Index 2 is written without a check, so the
    // list must hold at least three sectors.
    track.sectors[0].deleted = true;
    track.sectors[1].badDataCrc = true;
    track.sectors[2].noDataMark = true;
  }
  track.gap4a = 8;
  track.gap1 = 8;
  track.gap3 = 8;
  return d88test::encodeTrack(track);
}

// Builds an SCP image in which track number t stands for cylinder t / 2 and head t % 2, so track 1
// is cylinder 0, head 1. All revolutions of a track carry the same sector data and differ in their
// flux seed. Only the first revolution of track 0 has the marks, so a second one offers clean
// copies of the same sectors.
Bytes scp(const d88test::ScpOptions& options, int tracks, int revolutions, double cellTicks) {
  std::vector<d88test::ScpTrack> list;
  d88test::FluxOptions flux;
  flux.cellTicks = cellTicks;
  // Jitter scales with the cell: 8 ticks for a cell of 80, 4 for one of 40.
  flux.jitterTicks = cellTicks / 10;
  for (int t = 0; t < tracks; ++t) {
    d88test::ScpTrack track;
    track.number = static_cast<uint8_t>(t);
    for (int r = 0; r < revolutions; ++r) {
      // The + 1 keeps the seed from being 0, and the factor 8 keeps seeds distinct for up to eight
      // revolutions: track 0 uses 1 to 8, track 1 starts at 9.
      flux.seed = static_cast<uint32_t>(t * 8 + r + 1);
      const Cells cells = shortTrack(static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2),
                                     static_cast<uint32_t>(t), r == 0 && t == 0);
      track.revolutions.push_back({d88test::fluxOf(cells, flux), 0});
    }
    list.push_back(track);
  }
  return d88test::buildScp(list, options);
}

// Builds two cylinders of one or two sides. The marks go on cylinder 0, side 0 alone, and cylinder
// 1 stays free of both marks and opcodes.
Bytes hfe(bool version3, int sides) {
  std::vector<std::vector<Bytes>> cylinders;
  for (int c = 0; c < 2; ++c) {
    std::vector<Bytes> both;
    for (int h = 0; h < sides; ++h) {
      Bytes side = d88test::hfeBytes(
          shortTrack(static_cast<uint8_t>(c), static_cast<uint8_t>(h), 5, c == 0 && h == 0));
      if (version3 && c == 0) {
        // Each opcode once, in the gap before the first sector.
        const Bytes opcodes = {d88test::hfeOpcode(0xF0),
                               d88test::hfeOpcode(0xF1),
                               d88test::hfeOpcode(0xF2),
                               d88test::hfeOpcode(72),
                               d88test::hfeOpcode(0xF3),
                               d88test::hfeOpcode(3),
                               0x55,
                               d88test::hfeOpcode(0xF4)};
        // The insertion moves the rest of the side back by eight bytes and overwrites no cells.
        // The side must already hold at least four bytes.
        side.insert(side.begin() + 4, opcodes.begin(), opcodes.end());
      }
      both.push_back(side);
    }
    cylinders.push_back(both);
  }
  d88test::HfeOptions options;
  options.version3 = version3;
  options.sides = sides;
  return d88test::buildHfe(cylinders, options);
}

// A stream of `revolutions` reads of a short track, with every kind of
// block when `options` asks for them.
Bytes stream(int revolutions, const d88test::StreamOptions& options) {
  std::vector<std::vector<uint32_t>> flux;
  flux.reserve(static_cast<size_t>(revolutions));
  for (int r = 0; r < revolutions; ++r) {
    // Cylinder 0, head 1 agrees with the name fuzz00.1.raw that the KryoFlux target gives its
    // input. The flux takes its sample rate from the same options as the stream, so the two cannot
    // drift apart.
    flux.push_back(d88test::streamFluxOf(shortTrack(0, 1, 7, r == 0), options.sampleHz,
                                         static_cast<uint32_t>(r + 1)));
  }
  return d88test::buildStream(flux, options);
}

// Tracks are listed by cylinder, then head: two entries for one side, four for two. The 2 given to
// the builder must equal the loop's cylinder count.
Bytes hxcMfm(int sides) {
  std::vector<d88test::MfmFileTrack> tracks;
  for (int c = 0; c < 2; ++c) {
    for (int h = 0; h < sides; ++h) {
      tracks.push_back(
          {static_cast<uint16_t>(c), static_cast<uint8_t>(h),
           d88test::msbFirstBytes(
               shortTrack(static_cast<uint8_t>(c), static_cast<uint8_t>(h), 6, c == 0 && h == 0))});
    }
  }
  return d88test::buildHxcMfm(tracks, 2, static_cast<uint8_t>(sides));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_flux_seeds FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    // Everything already in the folder is deleted, so seeds of an earlier run do not linger; never
    // pass a folder that holds anything else.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "scp");
    std::filesystem::create_directories(dir / "hfe");
    std::filesystem::create_directories(dir / "kryoflux");
    std::filesystem::create_directories(dir / "hxc_mfm");
    // `kind` must name one of the four folders created above.
    auto put = [&](const char* kind, const std::string& name, const Bytes& bytes) {
      d88test::writeFile((dir / kind / name).string(), bytes);
    };
    d88test::ScpOptions options;
    put("scp", "two_revolutions.scp", scp(options, 2, 2, 80.0));
    options.width = 8;
    put("scp", "width8.scp", scp(options, 1, 1, 80.0));
    options.width = 32;
    put("scp", "width32.scp", scp(options, 1, 1, 80.0));
    options.width = 0;
    options.heads = 2;
    options.resolution = 1;
    // 40 ticks of 50 ns last as long as 80 ticks of 25 ns: 2 microseconds a cell.
    put("scp", "side1_50ns.scp", scp(options, 2, 1, 40.0));
    // Clears the width, heads and resolution set above, which would otherwise carry over.
    options = {};
    options.flags = 0x05;
    // A disk turning 1.2 times as fast passes each cell in less time, about 66.7 ticks.
    put("scp", "fast_drive.scp", scp(options, 1, 2, 80.0 / 1.2));
    put("hfe", "v1.hfe", hfe(false, 2));
    put("hfe", "v1_one_side.hfe", hfe(false, 1));
    put("hfe", "v3.hfe", hfe(true, 2));
    d88test::StreamOptions streamOptions;
    put("kryoflux", "two_revolutions.raw", stream(2, streamOptions));
    streamOptions.nopEvery = 5;
    streamOptions.leadIn = 70000;
    streamOptions.sampleHz = 40e6;
    streamOptions.indexHz = 1e6;
    put("kryoflux", "every_block.raw", stream(2, streamOptions));
    // The reset also drops the 40 MHz sample rate, so this stream, which leaves its clocks out, is
    // made at the default rate.
    streamOptions = {};
    streamOptions.clocksInInfo = false;
    streamOptions.flux3Always = true;
    put("kryoflux", "default_clocks_flux3.raw", stream(1, streamOptions));
    put("hxc_mfm", "two_sides.mfm", hxcMfm(2));
    put("hxc_mfm", "one_side.mfm", hxcMfm(1));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_flux_seeds: %s\n", error.what());
    // Seeds written before the failure stay in the folder, so a status of 1 can leave a partial
    // corpus.
    return 1;
  }
  return 0;
}
