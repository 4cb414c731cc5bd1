// The minimal standard generator (16807 * seed mod 2^31 - 1) in Schrage's form, kept exactly as
// its wrapping 32-bit arithmetic gives, so that seeds outside 1..2^31-2 behave the same way too.
#include "GbRandom.h"

#include <cmath>

#include "MekBase.h"

namespace GbRandom {

int32_t seed = 1;

namespace {

constexpr int32_t m = 2147483647;
constexpr int32_t a = 16807;
constexpr int32_t q = 127773;  // m div a
constexpr int32_t r = 2836;    // m mod a

// The double nearest to 1/m, just below it.
constexpr double c = 1.0 / 2147483647.0;

int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

}  // namespace

void Start() { seed = Wrap(static_cast<int64_t>(MekBase::MonotonicMs())); }

int32_t Get() {
  // div and mod round towards minus infinity: mod is never negative.
  int32_t hi = seed / q;
  int32_t lo = seed % q;
  if (lo < 0) {
    lo += q;
    hi -= 1;
  }
  int32_t gamma = Wrap(static_cast<int64_t>(a) * lo - static_cast<int64_t>(r) * hi);
  seed = gamma > 0 ? gamma : Wrap(static_cast<int64_t>(gamma) + m);
  // The product in extended precision: floor(seed * c * 255) equals (seed * 255) div m.
  long double x = static_cast<long double>(seed) * static_cast<long double>(c) * 255.0L;
  return static_cast<int32_t>(std::floor(x));
}

}  // namespace GbRandom
