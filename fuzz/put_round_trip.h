// The round trip of putting files back, as a property that holds on any
// image: the put fuzz target checks it on every input, and the tests on
// the sample sets and the crafted layouts.
#ifndef D88_FUZZ_PUT_ROUND_TRIP_H
#define D88_FUZZ_PUT_ROUND_TRIP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88fuzz {

// Cuts the D88 image of `size` bytes at `data`, then puts back contents
// drawn from `seed` (a pseudo-random choice of files, each with
// pseudo-random bytes of its size, or the bytes it was cut as) and checks:
// the cut of the copy gives exactly the files put and the others as the
// image gave them; every byte of the copy outside the put records' data
// and marks is the image's; each record written is the one the image's
// independent model reads for its sector; a file is refused exactly when
// its run was not whole or its kind had no disk (or, rarely, its records
// lie over bytes the pass reads otherwise); and the files put as they were
// cut give the image back, marks cleared alone. Returns what failed, or
// an empty string. `putCount` gets the files put.
std::string checkPutRoundTrip(const uint8_t* data, size_t size, uint32_t seed, int* putCount);

}  // namespace d88fuzz

#endif  // D88_FUZZ_PUT_ROUND_TRIP_H
