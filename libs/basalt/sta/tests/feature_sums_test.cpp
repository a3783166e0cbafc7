// Each way of forming the f32 feature sums (the plain pass, its AVX2 build
// and AVX-512) called directly and compared bit for bit with the serial
// walk, s = double(long double(s) + v) element by element, on seeded data
// that stresses the chunked steps: ties of the second rounding, subnormal,
// huge and tiny values, infinities and NaN, sums near the edge of a binade
// and crossing zero, masks of every pattern around the lane and word edges,
// and every count from 0 to 70 at several offsets. A way this machine
// cannot run is skipped, naming the feature it lacks.
#include "ksta_feature_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Variant {
  const char *name;
  Ksta_SumLanes lanes;
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name << " lanes"; }
constexpr Variant kVariants[] = {
    {"plain", kKstaSumLanesPlain}, {"AVX2", kKstaSumLanesAvx2}, {"AVX-512", kKstaSumLanesAvx512}};

#define SKIP_UNLESS_RUNNABLE(variant)                                                                              \
  do {                                                                                                             \
    if (const char *missing = ksta_sums::Missing((variant).lanes))                                                 \
      GTEST_SKIP() << (variant).name << " lanes need the CPU feature " << missing << ", which this machine lacks"; \
  } while (0)

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// The old operator, element by element.
struct Walked {
  double sum, squares;
  int64_t in;
};
Walked SerialWalk(const std::vector<float> &v, const std::vector<uint8_t> *mask, size_t from, size_t n, double sum,
                  double squares) {
  int64_t in = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (mask && !(*mask)[i]) continue;
    const long double x = v[i];
    sum = double((long double)sum + x);
    squares = double((long double)squares + x * x);
    ++in;
  }
  return {sum, squares, in};
}

// Calls the way on elements from .. from + n of v (and of the mask), with
// and without the squares, and checks both and the count against the walk.
void ExpectWalk(Ksta_SumLanes lanes, const std::vector<float> &v, const std::vector<uint8_t> *mask, size_t from,
                size_t n, double sum, double squares) {
  const Walked want = SerialWalk(v, mask, from, n, sum, squares);
  const auto *p = reinterpret_cast<const unsigned char *>(v.data() + from);
  const unsigned char *m = mask ? mask->data() + from : nullptr;
  double s = sum, q = squares;
  EXPECT_EQ(ksta_FeatureFloatSumsWith(lanes, p, m, int64_t(n), &s, &q), want.in) << "elements let in";
  EXPECT_EQ(Bits(s), Bits(want.sum)) << "sum with squares: " << s << " against " << want.sum;
  EXPECT_EQ(Bits(q), Bits(want.squares)) << "squares: " << q << " against " << want.squares;
  double alone = sum;
  ksta_FeatureFloatSumsWith(lanes, p, m, int64_t(n), &alone, nullptr);
  EXPECT_EQ(Bits(alone), Bits(want.sum)) << "sum alone: " << alone << " against " << want.sum;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Value makers: each a stress of the chunked steps, with the seed that
// puts the running sum where the stress bites.
struct Source {
  const char *name;
  double seed, squaresSeed;
  std::function<float(std::mt19937 &, size_t)> value;
};
std::vector<Source> Sources() {
  // A sum in [2^20, 2^21) has ulp 2^-32: odd multiples of 2^-33 tie.
  const float tieUnit = 0x1p-33f;
  return {
      {"ties", 1.5 * 0x1p20, 1.5 * 0x1p-20,
       [=](std::mt19937 &rng, size_t) {
         const float odd = float(2 * (rng() % 4096) + 1);
         switch (rng() % 4) {
           case 0: return odd * tieUnit;
           case 1: return -odd * tieUnit;
           case 2: return odd * tieUnit + 0x1p-40f;  // just off a tie
           default: return float(rng() % 64) * 0x1p-32f;
         }
       }},
      // Near 1 (ulp 2^-52, long double ulp 2^-63): values just off half an
      // ulp, which the long double rounds onto the tie first.
      {"double rounding", 1.0, 1.0,
       [](std::mt19937 &rng, size_t) {
         const float half = 0x1p-53f;
         const float pick[] = {half + 0x1p-66f,
                               half - 0x1p-66f,
                               3 * half + 0x1p-66f,
                               half + 0x1p-64f,
                               -half - 0x1p-66f,
                               5 * half - 0x1p-65f,
                               0x1p-60f,
                               half};
         return pick[rng() % 8];
       }},
      {"benchmark-like", 3e7, 1e12, [](std::mt19937 &rng, size_t) { return float(rng() % 100000) / 7.0f; }},
      {"growing from zero", 0.0, 0.0, [](std::mt19937 &rng, size_t) { return float(rng() % 1000) * 0.125f; }},
      // Each value rounds up to a whole ulp below 2 and to nothing above it.
      {"edge of a binade", 2.0 - 100 * 0x1p-52, 2.0 - 300 * 0x1p-52,
       [](std::mt19937 &rng, size_t) { return rng() % 8 ? 0x1p-53f + 0x1p-63f : 0x1p-53f - 0x1p-62f; }},
      // Falling below 1, where the ulp halves, a few steps in.
      {"falling through a binade", 1.0 + 40 * 0x1p-30, 1.0,
       [](std::mt19937 &rng, size_t) {
         return rng() % 16 ? -float(rng() % 4) * 0x1p-30f - 3 * 0x1p-54f : 0x1p-31f + 0x1p-53f;
       }},
      {"crossing zero", -3.0, 0.5,
       [](std::mt19937 &rng, size_t) { return std::uniform_real_distribution<float>(-1.0f, 1.1f)(rng); }},
      {"negative sums", -1e9, 1e9,
       [](std::mt19937 &rng, size_t) { return std::uniform_real_distribution<float>(-100.0f, 10.0f)(rng); }},
      {"subnormal and huge", 1e-30, 1e-60,
       [](std::mt19937 &rng, size_t) {
         const float pick[] = {1e-40f, 3e-45f, -1e-42f, 1e-30f, 1e-20f, 1e30f, -1e30f, 1e38f};
         return pick[rng() % 100 < 97 ? rng() % 5 : 5 + rng() % 3];
       }},
      {"infinities and NaN", 1e3, 1e6,
       [](std::mt19937 &rng, size_t) {
         const unsigned r = rng() % 200;
         return r == 0 ? kInf : r == 1 ? -kInf : r == 2 ? kNaN : r == 3 ? -kNaN : float(rng() % 1000);
       }},
      {"sums near 2^400", 0x1p400, 0x1p-400,
       [](std::mt19937 &rng, size_t) { return std::uniform_real_distribution<float>(-1e30f, 1e30f)(rng); }},
      {"zeros of both signs", 5.0, 5.0, [](std::mt19937 &rng, size_t) { return rng() % 2 ? 0.0f : -0.0f; }},
  };
}

std::vector<float> Values(const Source &s, size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = s.value(rng, i);
  return v;
}

class FeatureSumsLanes : public ::testing::TestWithParam<Variant> {};

}  // namespace

// Every count from 0 to 70 at offsets that start the elements at each
// alignment, unmasked and masked with seeded random bytes.
TEST_P(FeatureSumsLanes, ShortCountsAtEveryOffsetMatchTheWalk) {
  SKIP_UNLESS_RUNNABLE(GetParam());
  for (const Source &source : Sources()) {
    SCOPED_TRACE(source.name);
    const std::vector<float> v = Values(source, 100, 5);
    std::mt19937 rng(6);
    std::vector<uint8_t> mask(v.size());
    for (auto &b : mask) b = rng() % 3 ? uint8_t(1 + rng() % 255) : 0;
    for (size_t from : {0, 1, 3, 7, 16, 29}) {
      for (size_t n = 0; n <= 70; ++n) {
        SCOPED_TRACE("from " + std::to_string(from) + ", count " + std::to_string(n));
        ExpectWalk(GetParam().lanes, v, nullptr, from, n, source.seed, source.squaresSeed);
        ExpectWalk(GetParam().lanes, v, &mask, from, n, source.seed, source.squaresSeed);
      }
    }
  }
}

// Lines of several chunks (and a short last one), so that chunks are split
// and sums cross binades inside a line.
TEST_P(FeatureSumsLanes, LongLinesMatchTheWalk) {
  SKIP_UNLESS_RUNNABLE(GetParam());
  for (const Source &source : Sources()) {
    SCOPED_TRACE(source.name);
    for (size_t n : {size_t(2048), size_t(2049), size_t(9000)}) {
      SCOPED_TRACE("count " + std::to_string(n));
      const std::vector<float> v = Values(source, n, unsigned(n));
      std::mt19937 rng(7);
      std::vector<uint8_t> mask(n);
      for (auto &b : mask) b = rng() % 4 ? uint8_t(1) : 0;
      ExpectWalk(GetParam().lanes, v, nullptr, 0, n, source.seed, source.squaresSeed);
      ExpectWalk(GetParam().lanes, v, &mask, 0, n, source.seed, source.squaresSeed);
    }
  }
}

// Every pattern of the four mask bytes around each lane and word edge (14
// to 17, 30 to 33, ... elements in), over tie-heavy values, values that
// fail the bound and sums that leave their binade.
TEST_P(FeatureSumsLanes, MasksOfEveryPatternAtTheEdges) {
  SKIP_UNLESS_RUNNABLE(GetParam());
  const std::vector<Source> all = Sources();
  std::vector<Source> sources;
  for (const std::string name : {"ties", "double rounding", "infinities and NaN", "falling through a binade"})
    sources.push_back(*std::find_if(all.begin(), all.end(), [&](const Source &s) { return s.name == name; }));
  for (const Source &source : sources) {
    SCOPED_TRACE(source.name);
    const std::vector<float> v = Values(source, 200, 8);
    for (size_t edge : {16, 32, 64, 128}) {
      for (unsigned pattern = 0; pattern < 16; ++pattern) {
        SCOPED_TRACE("edge " + std::to_string(edge) + ", pattern " + std::to_string(pattern));
        std::mt19937 rng(9 + pattern);
        std::vector<uint8_t> mask(v.size());
        for (auto &b : mask) b = uint8_t(rng() % 2);
        for (unsigned k = 0; k < 4; ++k) mask[edge - 2 + k] = (pattern >> k) & 1 ? 0xFF : 0;
        ExpectWalk(GetParam().lanes, v, &mask, 0, v.size(), source.seed, source.squaresSeed);
        ExpectWalk(GetParam().lanes, v, &mask, 1, edge + 1, source.seed, source.squaresSeed);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, FeatureSumsLanes, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &info) {
                           return std::string(info.param.lanes == kKstaSumLanesPlain  ? "Plain"
                                              : info.param.lanes == kKstaSumLanesAvx2 ? "Avx2"
                                                                                      : "Avx512");
                         });
