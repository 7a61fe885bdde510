// Fuzz target for the SCP decoder: any input decodes or is refused as
// broken, reads nothing outside the file (the sanitizers watch), costs no
// more than its size allows, and what it decodes holds together
// (decoded_disk_check.h); the same bytes taken as soft reads of a sector
// combine into a sector whose CRCs hold, or into none.
#include <cstdint>

#include "decoded_disk_check.h"
#include "formats/decoders.h"

namespace {

constexpr size_t kRevolutionsOffset = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88fmt::DecodedDisk disk;
  const d88fmt::DecodeResult result = d88fuzz::decodeAsFile(data, size, d88fmt::decodeScp, disk);
  const int32_t revolutions = size > kRevolutionsOffset ? data[kRevolutionsOffset] : -1;
  d88fuzz::checkDecoded(result, disk, revolutions);
  d88fuzz::checkCombined(data, size);
  if (result == d88fmt::DecodeResult::kOk) {
    d88fuzz::check(disk.kind == d88fmt::ImageKind::kScp);
  }
  return 0;
}
