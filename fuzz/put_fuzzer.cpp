// Fuzz target for putting files back (set/put_plan.h): the input is an
// image, and the round trip's invariants (put_round_trip.h) must hold on it
// for contents drawn from two seeds that the input's bytes choose.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "put_round_trip.h"

namespace {

// A seed from the input's bytes, so that each input is one case.
uint32_t seedOf(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t at = size > 64 ? size - 64 : 0; at < size; ++at) {
    hash = (hash ^ data[at]) * 16777619u;
  }
  return hash ^ static_cast<uint32_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t seed = seedOf(data, size);
  for (const uint32_t each : {seed, seed + 1}) {
    int put = 0;
    const std::string failure = d88fuzz::checkPutRoundTrip(data, size, each, &put);
    if (!failure.empty()) {
      std::fprintf(stderr, "put_fuzzer: %s (seed %u)\n", failure.c_str(), each);
      std::abort();
    }
  }
  return 0;
}
