// Fuzz target for the HFE decoder, versions 1 and 3: any input decodes or
// is refused as broken, reads nothing outside the file (the sanitizers
// watch), and what it decodes holds together (decoded_disk_check.h).
#include <cstdint>
#include <cstring>

#include "decoded_disk_check.h"
#include "formats/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88fmt::DecodedDisk disk;
  const d88fmt::DecodeResult result = d88fuzz::decodeAsFile(data, size, d88fmt::decodeHfe, disk);
  d88fuzz::checkDecoded(result, disk, 1);
  d88fuzz::checkCombined(data, size);
  if (result == d88fmt::DecodeResult::kOk) {
    const bool v3 = size >= 8 && std::memcmp(data, "HXCHFEV3", 8) == 0;
    d88fuzz::check(disk.kind == (v3 ? d88fmt::ImageKind::kHfeV3 : d88fmt::ImageKind::kHfe));
  }
  return 0;
}
