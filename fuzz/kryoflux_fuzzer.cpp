// Fuzz target for the KryoFlux stream decoder: any input, as the one track
// file of a dump, decodes or is refused as broken, reads nothing outside
// its bytes (the sanitizers watch), costs no more than its size allows,
// and what it decodes holds together (decoded_disk_check.h).
#include <cstdint>

#include "decoded_disk_check.h"
#include "formats/kryoflux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88fmt::KryoFluxTrackFile file;
  file.name = "fuzz00.1.raw";
  file.bytes = data;
  file.size = size;
  d88fmt::DecodedDisk disk;
  const d88fmt::DecodeResult result = d88fmt::decodeKryoFlux({file}, disk);
  d88fuzz::checkDecoded(result, disk, -1);
  if (result == d88fmt::DecodeResult::kOk) {
    d88fuzz::check(disk.kind == d88fmt::ImageKind::kKryoFlux);
    d88fuzz::check(disk.tracks.size() <= 2);
  }
  return 0;
}
