/*
 * Tests an identification sector against every kind's signature, one result bit per match.
 */
#include "set/disk_set.h"

#include <cstring>

namespace d88set {

uint32_t signaturesIn(const uint8_t* idSector) {
  uint32_t passed = 0;
  for (int32_t kind = 0; kind < kKindCount; ++kind) {
    const KindEntry& entry = kKinds[kind];
    if (std::memcmp(idSector + entry.offset, entry.signature, static_cast<size_t>(entry.length)) ==
        0) {
      // The loop goes on, as decideDisk may need a later match.
      passed |= 1u << kind;
    }
  }
  return passed;
}

}  // namespace d88set
