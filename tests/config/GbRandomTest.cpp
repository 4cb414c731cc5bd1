// The byte generator: its exact sequence, its fixed point, and the identity of its result with
// the integer quotient (seed * 255) div (2^31 - 1).
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <random>
#include <vector>

#include "GbRandom.h"

namespace {

constexpr int64_t m = 2147483647;

int64_t PowMod(int64_t b, int64_t e) {
  int64_t r = 1;
  for (b %= m; e > 0; e >>= 1, b = b * b % m) {
    if (e & 1) r = r * b % m;
  }
  return r;
}

TEST(GbRandom, SequenceFromSeedOne) {
  GbRandom::seed = 1;
  const int32_t results[] = {0, 33, 192, 116, 135};
  const int32_t seeds[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
  for (int i = 0; i < 5; ++i) {
    int32_t r = GbRandom::Get();
    EXPECT_EQ(r, results[i]) << "step " << i;
    EXPECT_EQ(GbRandom::seed, seeds[i]) << "step " << i;
  }
}

TEST(GbRandom, StuckSeedsStayAtTheModulus) {
  for (int32_t s : {0, 2147483647, -2147483647}) {
    GbRandom::seed = s;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(GbRandom::Get(), 254) << "from seed " << s << ", step " << i;
      EXPECT_EQ(GbRandom::seed, 2147483647) << "from seed " << s;
    }
  }
}

TEST(GbRandom, OtherSeedsFollowTheWrappingArithmetic) {
  struct Case {
    int32_t from, to;
  } cases[] = {
      {INT32_MIN, 2147466840},  // floor division: mod 124936, div -16808
      {-1, 2147466840},         // mod 127772, div -1
      {-894412, 3043},          // gamma wraps past 2^31 - 1, then wraps back
  };
  for (const Case& c : cases) {
    GbRandom::seed = c.from;
    GbRandom::Get();
    EXPECT_EQ(GbRandom::seed, c.to) << "from seed " << c.from;
  }
}

// Results and next seeds over sampled seeds, with extra weight on the seeds whose quotient lies
// just above an integer, where a product formed in double precision would round down wrongly.
TEST(GbRandom, ResultIsTheIntegerQuotientOverSampledSeeds) {
  std::vector<int64_t> targets = {1, 2, 127772, 127773, 127774, m - 1, m - 2, m / 2, m / 2 + 1};
  int64_t inv255 = PowMod(255, m - 2);
  for (int64_t k = 1; k <= 2000; ++k) targets.push_back(k * inv255 % m);  // seed*255 = k mod m
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> any(1, m - 1);
  for (int i = 0; i < 200000; ++i) targets.push_back(any(rng));

  int64_t inv16807 = PowMod(16807, m - 2);
  int failures = 0;
  for (int64_t t : targets) {
    int64_t prev = t * inv16807 % m;  // the seed whose successor is t
    GbRandom::seed = static_cast<int32_t>(prev);
    int32_t r = GbRandom::Get();
    if (GbRandom::seed != t || r != t * 255 / m) {
      if (++failures <= 5) {
        ADD_FAILURE() << "from seed " << prev << ": got seed " << GbRandom::seed << " result " << r
                      << ", expected seed " << t << " result " << t * 255 / m;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(GbRandom, StartSeedsFromTheMonotonicClockInMilliseconds) {
  auto ms = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
  };
  uint32_t before = ms();
  GbRandom::Start();
  uint32_t seeded = static_cast<uint32_t>(GbRandom::seed);
  uint32_t after = ms();
  EXPECT_LE(seeded - before, after - before)
      << "seed " << seeded << " outside [" << before << ", " << after << "]";
}

}  // namespace
