// Fuzz target for the HxC MFM decoder: any input decodes or is refused as
// broken, reads nothing outside the file (the sanitizers watch), costs no
// more than its size allows, and what it decodes holds together
// (decoded_disk_check.h).
#include <cstdint>

#include "decoded_disk_check.h"
#include "formats/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88fmt::DecodedDisk disk;
  const d88fmt::DecodeResult result = d88fuzz::decodeAsFile(data, size, d88fmt::decodeHxcMfm, disk);
  d88fuzz::checkDecoded(result, disk, 1);
  if (result == d88fmt::DecodeResult::kOk) {
    d88fuzz::check(disk.kind == d88fmt::ImageKind::kHxcMfm);
  }
  return 0;
}
