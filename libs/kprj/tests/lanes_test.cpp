// Each variant of the loops over many points (the plain lanes and AVX-512)
// called directly and compared bit for bit with the one-point operation:
// Robinson's inverse and the test of edges beside a line's box. A variant
// this machine cannot run is skipped, naming the feature it lacks.
#include "kprj_lanes.h"
#include "world_projection_test_support.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

using namespace world_projection_test;

namespace {

struct Variant {
  const char *name;
  Kprj_Lanes lanes;
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name << " lanes"; }
constexpr Variant kVariants[] = {{"plain", kKprjLanesPlain}, {"AVX-512", kKprjLanesAvx512}};

// Skips the test when the variant needs a feature the machine lacks.
#define SKIP_UNLESS_RUNNABLE(variant, bmi2)                                                                        \
  do {                                                                                                             \
    if (const char *missing = kprj_lanes::Missing((variant).lanes, bmi2))                                          \
      GTEST_SKIP() << (variant).name << " lanes need the CPU feature " << missing << ", which this machine lacks"; \
  } while (0)

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

constexpr double kR = 6371000.0, kFe = 100, kFn = 200;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Robinson's inputs: seeded random points over the whole map and the
// awkward ones (missing coordinates, the poles, the equator, the central
// meridian, the table's rows exactly), shuffled among them.
std::vector<Kprj_Point> RobinsonInputs() {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> x(-2.6 * kR, 2.6 * kR), y(-1.3523 * kR, 1.3523 * kR);
  std::vector<Kprj_Point> in;
  in.reserve(1600);
  for (int i = 0; i < 1500; ++i) in.push_back({kFe + x(rng), kFn + y(rng)});
  const double pole = 1.3523 * kR;
  std::vector<Kprj_Point> edges = {{kNaN, kFn},
                                   {kFe, kNaN},
                                   {kNaN, kNaN},
                                   {kFe, kFn + pole},
                                   {kFe, kFn - pole},
                                   {kFe + kR, kFn + pole},
                                   {kFe - kR, kFn - pole},
                                   {kFe + kR, kFn},
                                   {kFe, kFn},
                                   {kFe, kFn + 1e-300},
                                   {kFe, kFn - 0.0}};
  for (int row = 1; row < 18; ++row) edges.push_back({kFe + kR, kFn + kR * 1.3523 * row / 18.0});
  for (const Kprj_Point p : edges) in.insert(in.begin() + static_cast<long>(rng() % in.size()), p);
  return in;
}

// Robinson about 10° E with a false origin, and its inputs.
class LanesTest : public ::testing::TestWithParam<Variant> {
 protected:
  PrintedReports printed;
  Params params{KPRJ_INTERNAL, 24, Central(10, kFe, kFn), kR, kR};
  Built built{params};
  const std::vector<Kprj_Point> in = RobinsonInputs();
};

}  // namespace

// Every count from 0 to past two lane groups, and a run over many batches:
// each point's result is the one-point inverse's, bit for bit.
TEST_P(LanesTest, RobinsonInverseIsTheOnePointInverse) {
  SKIP_UNLESS_RUNNABLE(GetParam(), false);
  ASSERT_TRUE(built.r) << built.err.Joined();
  void *block = built.r->parameters;
  std::vector<int32_t> counts;
  for (int32_t n = 0; n <= 70; ++n) counts.push_back(n);
  counts.push_back(static_cast<int32_t>(in.size()));
  for (const int32_t count : counts) {
    SCOPED_TRACE(count);
    for (const size_t start : {size_t{0}, size_t{3}}) {
      if (start + static_cast<size_t>(count) > in.size()) continue;  // the full run starts at 0 only
      std::vector<Kprj_Point> out(static_cast<size_t>(count) + 1, Kprj_Point{-7.0, -7.0});
      ReportHolder err;
      kprj_RobinsonToLLWith(GetParam().lanes, in.data() + start, block, out.data(), count, &err);
      ASSERT_FALSE(err) << err.Joined();
      EXPECT_EQ(out.back().x, -7.0) << "written past the count";
      for (int32_t i = 0; i < count; ++i) {
        const Kprj_Point p = in[start + static_cast<size_t>(i)];
        if (std::isnan(p.x) || std::isnan(p.y)) {
          EXPECT_TRUE(std::isnan(out[i].x) && std::isnan(out[i].y)) << i;
          continue;
        }
        Kprj_Point one;
        ReportHolder oneErr;
        ASSERT_TRUE(kprj_RobinsonToLLOne(block, p, &one, &oneErr)) << i << " " << oneErr.Joined();
        ASSERT_TRUE(SameBits(out[i].x, one.x) && SameBits(out[i].y, one.y))
            << "point " << i << " (" << p.x << ", " << p.y << "): " << out[i].x << ", " << out[i].y << " against "
            << one.x << ", " << one.y;
      }
    }
  }
}

// A point beyond the pole line stops the call with the one-point
// inverse's report, wherever it falls in a lane group: those before it are
// written, it and those after it are not.
TEST_P(LanesTest, RobinsonStopsAtTheFirstFailingPoint) {
  SKIP_UNLESS_RUNNABLE(GetParam(), false);
  ASSERT_TRUE(built.r) << built.err.Joined();
  void *block = built.r->parameters;
  const Kprj_Point beyond{kFe, kFn + 1.01 * 1.3523 * kR};
  Kprj_Point one;
  ReportHolder oneErr;
  ASSERT_FALSE(kprj_RobinsonToLLOne(block, beyond, &one, &oneErr));
  const std::string stop = oneErr.Root();
  ASSERT_EQ(stop, "kprj_ROBINToLL 5 Computation error");
  for (const size_t bad : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{31}, size_t{32}, size_t{40}}) {
    SCOPED_TRACE(bad);
    std::vector<Kprj_Point> group(in.begin(), in.begin() + 41);
    group[bad] = beyond;
    std::vector<Kprj_Point> out(group.size(), Kprj_Point{-7.0, -7.0});
    ReportHolder err;
    kprj_RobinsonToLLWith(GetParam().lanes, group.data(), block, out.data(), static_cast<int32_t>(group.size()), &err);
    EXPECT_EQ(err.Root(), stop);
    for (size_t i = 0; i < group.size(); ++i) {
      if (i >= bad) {
        EXPECT_EQ(out[i].x, -7.0) << i;
        continue;
      }
      if (std::isnan(group[i].x) || std::isnan(group[i].y)) continue;  // missing: NaN, checked above
      ASSERT_TRUE(kprj_RobinsonToLLOne(block, group[i], &one, &oneErr)) << i;
      EXPECT_TRUE(SameBits(out[i].x, one.x) && SameBits(out[i].y, one.y)) << i;
    }
  }
}

// Edges against a box: seeded random edges around it, edges whose ends lie
// exactly on the box's sides (touching is not beside), degenerate and
// missing ends; every count from 0 to 64 at several starts. Each bit is
// the one-edge test's, and no bit is set at or past the count.
TEST_P(LanesTest, BesideIsTheOneEdgeTest) {
  SKIP_UNLESS_RUNNABLE(GetParam(), true);
  const double left = -3.0, right = 5.0, bottom = -1.0, top = 2.0;
  std::mt19937_64 rng(64);
  std::uniform_real_distribution<double> x(-9.0, 11.0), y(-7.0, 8.0);
  const double sides[] = {left,
                          right,
                          bottom,
                          top,
                          std::nextafter(left, -1e9),
                          std::nextafter(right, 1e9),
                          std::nextafter(bottom, -1e9),
                          std::nextafter(top, 1e9),
                          0.0,
                          -0.0,
                          kNaN};
  std::uniform_int_distribution<size_t> side(0, std::size(sides) - 1);
  std::vector<Kprj_Point> p;
  for (int i = 0; i < 400; ++i) {
    switch (rng() % 4) {
      case 0: p.push_back({x(rng), y(rng)}); break;
      case 1: p.push_back({sides[side(rng)], y(rng)}); break;
      case 2: p.push_back({x(rng), sides[side(rng)]}); break;
      default: p.push_back({sides[side(rng)], sides[side(rng)]}); break;
    }
    if (rng() % 16 == 0) p.push_back(p.back());  // a zero-length edge
  }
  for (const size_t start : {size_t{0}, size_t{1}, size_t{5}, size_t{97}, size_t{250}}) {
    for (int32_t count = 0; count <= 64; ++count) {
      SCOPED_TRACE(::testing::Message() << "start " << start << ", count " << count);
      ASSERT_LE(start + static_cast<size_t>(count) + 1, p.size());
      const uint64_t bits = kprj_BesideWith(GetParam().lanes, p.data() + start, count, left, right, bottom, top);
      for (int32_t k = 0; k < 64; ++k) {
        const bool expected = k < count && kprj_BesideOne(p[start + k], p[start + k + 1], left, right, bottom, top);
        ASSERT_EQ((bits >> k & 1) != 0, expected)
            << "edge " << k << ": (" << p[start + k].x << ", " << p[start + k].y << ") .. (" << p[start + k + 1].x
            << ", " << p[start + k + 1].y << ")";
      }
    }
  }
}

// The one-edge test itself, on edges whose ends lie exactly on the box's
// sides: touching the box is not beside it, the least step out is.
TEST(BesideOneTest, EdgesOnTheBoxSides) {
  const double left = -3.0, right = 5.0, bottom = -1.0, top = 2.0;
  const double below = std::nextafter(bottom, -1e9), past = std::nextafter(right, 1e9);
  struct Case {
    Kprj_Point a, b;
    bool beside;
  };
  const Case cases[] = {
      {{left, bottom}, {right, top}, false},  // the box's diagonal
      {{left, top}, {left, bottom}, false},   // on the left side
      {{right, 0}, {right + 4, 0}, false},    // leaving from the right side
      {{past, 0}, {right + 4, 0}, true},      // just right of it
      {{0, below}, {1, below - 3}, true},     // just below it
      {{0, top}, {0, top}, false},            // a point on the top side
      {{-9, 0}, {9, 0}, false},               // across it
      {{-9, 7}, {9, 7}, true},                // above it
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kprj_BesideOne(c.a, c.b, left, right, bottom, top), c.beside)
        << "(" << c.a.x << ", " << c.a.y << ") .. (" << c.b.x << ", " << c.b.y << ")";
    EXPECT_EQ(kprj_BesideOne(c.b, c.a, left, right, bottom, top), c.beside) << "reversed";
  }
}

INSTANTIATE_TEST_SUITE_P(EachVariant, LanesTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &info) {
                           return info.param.lanes == kKprjLanesPlain ? std::string("Plain") : std::string("Avx512");
                         });
