// A pseudo-random generator of byte values (the minimal standard generator in Schrage's form),
// seeded from the monotonic clock at start.
#pragma once

#include <cstdint>

namespace GbRandom {

extern int32_t seed;

// Seeds the generator with the low 32 bits of the monotonic clock in milliseconds.
void Start();
// Advances seed; 0 to 254 while seed stays in 1 to 2147483646.
int32_t Get();

}  // namespace GbRandom
