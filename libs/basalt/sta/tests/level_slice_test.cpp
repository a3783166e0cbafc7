// Level slices and the IHS model under them: round trips over a colour
// grid, agreement with the pixel kernels' conversion, repeated levels, the
// hue paths, the RGB, random, rainbow and equal-count slices, and the
// reports (a busy slot, bad arguments, memory running out).
#include "kclb.h"
#include "kgda_colour.h"
#include "kgda_operator.h"
#include "sta_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Slot;
using gda_test::StackPtr;
using Rgb = std::array<double, 3>;

// Entry i of a slice.
Rgb Entry(const Kgda_BaseDataStack *s, int32_t i) {
  // The three channels sit in separate one-column layers, so a colour is gathered from row i of
  // layers 0, 1 and 2. Nothing checks i or the layer count here; ExpectShape has to come first
  // where the slice may be missing.
  return {gda_test::Get<double>(s->layers[0], i, 0), gda_test::Get<double>(s->layers[1], i, 0),
          gda_test::Get<double>(s->layers[2], i, 0)};
}

// A tolerance of 0 asks for equal values, which suits entries copied from one level. The default
// leaves room for the rounding of a trip through the IHS model.
void ExpectNear(const Rgb &got, const Rgb &want, double tolerance = 1e-12) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

// Three f64 table layers of n rows.
void ExpectShape(const Kgda_BaseDataStack *s, int32_t n) {
  // An ASSERT leaves this helper but not the test that called it. The first two guard the layer
  // reads below; a caller that must stop as well needs an assertion of its own, such as the check
  // on err that often follows.
  ASSERT_TRUE(s);
  ASSERT_EQ(s->numlayers, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s->layers[k]->numrows, n);
    EXPECT_EQ(s->layers[k]->numcolumns, 1);
    EXPECT_EQ(s->layers[k]->datatype, KGDA_TYPE_F64);
    EXPECT_EQ(s->layers[k]->objecttype, KGDA_TABLE_OBJECT);
  }
}

TEST(ColourModel, RoundTripOverAColourGrid) {
  double worst = 0;
  // 21 steps a channel give 9261 colours, among them black, white, the greys and the pure corners,
  // where saturation or hue degenerates.
  for (int r = 0; r <= 20; ++r)
    for (int g = 0; g <= 20; ++g)
      for (int b = 0; b <= 20; ++b) {
        const Rgb c{r / 20.0, g / 20.0, b / 20.0};
        double i, h, s;
        kclb_RgbToIhs(c[0], c[1], c[2], &i, &h, &s);
        // The hue must lie in the half-open turn even for greys. With 360 shut out, a hue has one
        // reading, which Hues relies on when it compares against tables that write blue as 0.
        ASSERT_GE(h, 0.0);
        ASSERT_LT(h, 360.0);
        Rgb back;
        kclb_IhsToRgb(i, h, s, &back[0], &back[1], &back[2]);
        // The largest error is kept and checked once after the loops, so a broken model gives one
        // failure instead of thousands.
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(back[k] - c[k]));
      }
  EXPECT_LE(worst, 1e-12);
}

// The IHS-to-RGB operator that the slices run, given full scales 1, 360 and
// 1, gives what kclb_IhsToRgb gives, hues above 360 included.
TEST(ColourModel, AgreesWithThePixelOperator) {
  // 5 intensities, 97 hues and 3 saturations make 1455 rows. The step of 7.5 is exact in binary,
  // so the loop lands exactly on the sector edges 60, 120 and so on, and on 360 and 720.
  std::vector<std::array<double, 3>> ihs;
  for (double i : {0.0, 0.1, 0.5, 0.75, 1.0})
    for (double h = 0; h <= 720; h += 7.5)
      for (double s : {0.0, 0.3, 1.0}) ihs.push_back({i, h, s});
  const int32_t n = int32_t(ihs.size());
  StackPtr source(kgda_BaseDataStackCreate(3, n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr));
  StackPtr scales(kgda_BaseDataStackCreate(3, 1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, nullptr));
  StackPtr out(kgda_BaseDataStackCreate(3, n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr));
  ASSERT_TRUE(source && scales && out);
  for (int32_t r = 0; r < n; ++r)
    for (int k = 0; k < 3; ++k) gda_test::Put<double>(source->layers[k], r, 0, ihs[size_t(r)][size_t(k)]);
  const double full[3] = {1, 360, 1};
  // Layer k of the scales belongs to layer k of the source: intensity, hue, saturation. With these
  // values the operator reads the source in the same units as kclb_IhsToRgb.
  for (int k = 0; k < 3; ++k) gda_test::Put<double>(scales->layers[k], 0, 0, full[k]);
  gda_test::ArgumentListPtr args(kgda_ArgumentListCreate(nullptr, scales.get(), source.get(), nullptr));
  Slot err;
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_GpfIhsToRgb(), out.get(), args.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  for (int32_t r = 0; r < n; ++r) {
    const auto &c = ihs[size_t(r)];
    SCOPED_TRACE(std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]));
    // The reduction takes off one turn and leaves 360 itself alone: 367.5 becomes 7.5, and 720
    // becomes 360, not 0. One turn is enough because the grid ends at 720.
    Rgb want;
    // The operator takes hues unreduced; within the first turn both agree.
    const double hue = c[1] > 360 ? c[1] - 360 : c[1];
    kclb_IhsToRgb(c[0], hue, c[2], &want[0], &want[1], &want[2]);
    if (c[1] <= 360) ExpectNear(Entry(out.get(), r), want);
    Rgb reduced;
    // This call gets the hue as it stands in the grid, so it tests that kclb_IhsToRgb reduces hues
    // by itself. Past 360 this is the comparison made; the operator's row is compared up to 360.
    kclb_IhsToRgb(c[0], c[1], c[2], &reduced[0], &reduced[1], &reduced[2]);
    ExpectNear(reduced, want);
  }
}

TEST(LevelSlice, RepeatedLevelsEndAtTheTargetColour) {
  const double from[3] = {0.8, 0.2, 0.1}, to[3] = {0.1, 0.3, 0.9};
  Slot err;
  StackPtr s(kclb_LevelSlice(10, 5, from, to, KCLB_DIRECTION_SHORTER, &err));
  ExpectShape(s.get(), 10);
  ASSERT_FALSE(err) << Chain(err);
  // Ten entries over five levels make pairs: entries 0 and 1 are level 0, entries 8 and 9 are
  // level 4. Both of a pair must hold the very same doubles, hence the tolerance of 0.
  for (int32_t i = 0; i < 10; i += 2) ExpectNear(Entry(s.get(), i), Entry(s.get(), i + 1), 0);
  // Without this check a slice that stayed at one colour for several levels would still pass the
  // pair test above.
  for (int32_t i = 2; i < 10; i += 2) {
    const Rgb a = Entry(s.get(), i - 2), b = Entry(s.get(), i);
    EXPECT_TRUE(a != b) << "levels " << i / 2 - 1 << " and " << i / 2 << " agree";
  }
  ExpectNear(Entry(s.get(), 0), {from[0], from[1], from[2]});
  ExpectNear(Entry(s.get(), 9), {to[0], to[1], to[2]});
  // One level: every entry is the first colour.
  s.reset(kclb_LevelSlice(4, 1, from, to, KCLB_DIRECTION_SHORTER, &err));
  ExpectShape(s.get(), 4);
  // With a single level there is no step from one colour to the other, so the usual division by
  // levels - 1 has no meaning and the target colour does not appear.
  for (int32_t i = 0; i < 4; ++i) ExpectNear(Entry(s.get(), i), {from[0], from[1], from[2]});
}

// The hue of each entry, read back through the model (full colours at
// intensity 0.5, so the hue is well defined).
std::vector<double> Hues(const Kgda_BaseDataStack *s) {
  // The two checks in the loop guard the callers' assumption: if a slice left intensity 0.5 or
  // saturation 1, its hue could still look right while the colour was wrong. A hue of 360 comes
  // back as 0.
  std::vector<double> out;
  for (int32_t i = 0; i < s->layers[0]->numrows; ++i) {
    const Rgb c = Entry(s, i);
    double intensity, hue, saturation;
    kclb_RgbToIhs(c[0], c[1], c[2], &intensity, &hue, &saturation);
    EXPECT_NEAR(intensity, 0.5, 1e-12);
    EXPECT_NEAR(saturation, 1.0, 1e-12);
    out.push_back(hue);
  }
  return out;
}

TEST(LevelSlice, HuePaths) {
  // In this model blue lies at hue 0, red at 120 and green at 240, which is where the expected
  // lists start and end.
  const Rgb red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
  // Between sector edges the hue is bent by the warp: with intensity 0.5 a
  // straight 150 becomes 165 and 210 becomes 195.
  const std::vector<double> redGreenUp{120, 165, 180, 195, 240}, redGreenDown{120, 60, 0, 300, 240};
  const std::vector<double> greenRedDown{240, 195, 180, 165, 120}, greenRedUp{240, 300, 0, 60, 120};
  // The number of hues must equal count, since the comparison walks both by entry. The same count
  // is passed as entries and as levels, so no colour repeats.
  struct Case {
    const char *label;
    Rgb from, to;
    int32_t direction, count;
    std::vector<double> hues;
  };
  // The directions 9 and -1 stand for values outside the four named ones: the hue then runs
  // straight between the two ends with no turn added, up from 120 to 240 or down from 240 to 120.
  const std::vector<Case> cases = {
      {"red to green, shorter: up from 120", red, green, KCLB_DIRECTION_SHORTER, 5, redGreenUp},
      {"red to green, longer: down from 480", red, green, KCLB_DIRECTION_LONGER, 5, redGreenDown},
      {"red to green, increasing", red, green, KCLB_DIRECTION_INCREASING, 5, redGreenUp},
      {"red to green, decreasing", red, green, KCLB_DIRECTION_DECREASING, 5, redGreenDown},
      {"red to green, other: straight", red, green, 9, 5, redGreenUp},
      {"green to red, shorter: down", green, red, KCLB_DIRECTION_SHORTER, 5, greenRedDown},
      {"green to red, longer: up to 480", green, red, KCLB_DIRECTION_LONGER, 5, greenRedUp},
      {"green to red, increasing", green, red, KCLB_DIRECTION_INCREASING, 5, greenRedUp},
      {"green to red, decreasing", green, red, KCLB_DIRECTION_DECREASING, 5, greenRedDown},
      {"green to red, other: straight", green, red, -1, 5, greenRedDown},
      {"blue to green, shorter: across 360", blue, green, KCLB_DIRECTION_SHORTER, 3, {0, 300, 240}},
      {"blue to green, longer: through red", blue, green, KCLB_DIRECTION_LONGER, 3, {0, 120, 240}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Slot err;
    StackPtr s(kclb_LevelSlice(c.count, c.count, c.from.data(), c.to.data(), c.direction, &err));
    ExpectShape(s.get(), c.count);
    ASSERT_FALSE(err) << Chain(err);
    const std::vector<double> hues = Hues(s.get());
    for (size_t i = 0; i < hues.size(); ++i) {
      // 0 and 360 are one hue.
      const double d = std::fabs(hues[i] - c.hues[i]);
      // Taking the shorter way round the circle keeps rounding at the seam harmless:
      // 359.9999999999 against 0 gives d near 360, and 360 - d is then tiny.
      EXPECT_LE(std::min(d, 360 - d), 1e-9) << "entry " << i << ": " << hues[i];
    }
  }
}

TEST(LevelSlice, RgbSlice) {
  const double from[3] = {0, 1, 0.25}, to[3] = {1, 0, 0.75};
  struct Case {
    int32_t count, levels;
    std::vector<double> red;  // green is 1 - red, blue 0.25 + red / 2
  };
  // The level of entry i is i * levels / count in whole numbers, and red is that level over levels
  // - 1. For 6 and 3 the levels are 0 0 1 1 2 2, so red is 0 0 0.5 0.5 1 1. With more levels than
  // entries some are skipped: for 2 and 4 entry 1 gets level 2, red 2/3, and the end colour is not
  // reached.
  for (const Case &c : {Case{6, 3, {0, 0, 0.5, 0.5, 1, 1}}, Case{4, 4, {0, 1 / 3.0, 2 / 3.0, 1}}, Case{3, 1, {0, 0, 0}},
                        Case{2, 4, {0, 2 / 3.0}}}) {
    SCOPED_TRACE(std::to_string(c.count) + " entries, " + std::to_string(c.levels) + " levels");
    Slot err;
    StackPtr s(kclb_RGBLevelSlice(c.count, c.levels, from, to, &err));
    ExpectShape(s.get(), c.count);
    for (int32_t i = 0; i < c.count; ++i)
      ExpectNear(Entry(s.get(), i), {c.red[size_t(i)], 1 - c.red[size_t(i)], 0.25 + c.red[size_t(i)] / 2}, 1e-15);
  }
}

// The draws a fresh process makes: the generator's classic constants from
// seed 1, bits 16 to 30.
std::vector<int32_t> FreshDraws(size_t n) {
  std::vector<int32_t> out;
  // Unsigned arithmetic wraps at 2^32, which is the generator's modulus. The first state is
  // 1103527590, and its bits 16 to 30 give the first draw, 16838.
  uint32_t state = 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    out.push_back(int32_t((state >> 16) & 0x7FFF));
  }
  return out;
}

TEST(RandomLevelSliceDeathTest, ReproducibleFromAFreshProcess) {
  // The threadsafe style starts the test binary anew for the child. A plain fork would inherit a
  // generator already moved on by slices made earlier in this process, and the draws would not
  // match those from seed 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first slice of a process: 6 entries in 3 runs, each run's colour
  // from six draws.
  EXPECT_EXIT(
      {
        Kgda_BaseDataStack *s = kclb_RandomLevelSlice(6, 3, nullptr);
        const std::vector<int32_t> d = FreshDraws(18);
        bool same = s != nullptr;
        for (int32_t i = 0; same && i < 6; ++i) {
          const size_t run = size_t(i / 2);
          for (int k = 0; k < 3; ++k) {
            // Two 15-bit draws make one component, the first giving the high bits and the second
            // the low ones. Run 1, component 2 uses draws 10 and 11. The 30-bit sum is exact in a
            // double, so == is right here, and the largest value is 1 - 2^-30, below 1.
            const double want = d[run * 6 + size_t(2 * k)] * 0x1p-15 + d[run * 6 + size_t(2 * k) + 1] * 0x1p-30;
            // The outcome is folded into one flag because the child reports back through its exit
            // status, which is what the parent checks.
            same = same && gda_test::Get<double>(s->layers[k], i, 0) == want;
          }
        }
        kgda_BaseDataStackDelete(s, nullptr);
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RandomLevelSlice, RunsOfEqualColours) {
  Slot err;
  // The generator's state is shared by the whole process, so the colours here depend on the tests
  // that ran before. The checks therefore cover the pattern and the range, not fixed values.
  StackPtr a(kclb_RandomLevelSlice(10, 4, &err));
  ExpectShape(a.get(), 10);
  // Levels 0 0 0 1 1 2 2 2 3 3: equal within a run, new at each level.
  const std::vector<int> level{0, 0, 0, 1, 1, 2, 2, 2, 3, 3};
  for (int32_t i = 1; i < 10; ++i) {
    const bool same = Entry(a.get(), i) == Entry(a.get(), i - 1);
    EXPECT_EQ(same, level[size_t(i)] == level[size_t(i) - 1]) << "entry " << i;
  }
  for (int32_t i = 0; i < 10; ++i)
    for (double v : Entry(a.get(), i)) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 1.0);
    }
  // The generator goes on: the next slice has other colours.
  StackPtr b(kclb_RandomLevelSlice(10, 4, &err));
  ExpectShape(b.get(), 10);
  EXPECT_TRUE(Entry(a.get(), 0) != Entry(b.get(), 0));
}

// Magenta lies at hue 60 and red at 120. The longer way lifts magenta to 420 and goes down by 60 a
// level: 420, 360, 300, 240, 180, 120, that is magenta, blue, cyan, green, yellow, red. These are
// sector edges, so the warp does not bend them.
TEST(LevelSlice, RainbowRunsTheLongerWayFromMagentaToRed) {
  Slot err;
  StackPtr s(kclb_ROYGBIV(6, 6, &err));
  ExpectShape(s.get(), 6);
  ASSERT_FALSE(err) << Chain(err);
  const std::vector<Rgb> want{{1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(Entry(s.get(), i), want[size_t(i)]);
  }
}

StackPtr Histogram(const std::vector<double> &counts, Kgda_PixelType type = KGDA_TYPE_F64) {
  StackPtr h(kgda_BaseDataStackCreate(1, int32_t(counts.size()), 1, type, KGDA_TABLE_OBJECT, nullptr));
  // For another type the counts are not written and set just the number of bins. That is enough
  // for a test in which the type itself has to be refused.
  if (type == KGDA_TYPE_F64)
    for (size_t i = 0; i < counts.size(); ++i) gda_test::Put<double>(h->layers[0], int32_t(i), 0, counts[i]);
  return h;
}

TEST(EqualCountLevelSlice, EqualSharesOfASkewedHistogram) {
  // 100 counts: three levels of about a third each. The middle ranks of the
  // bins are 15, 32.5, 37.5, 42.5, 47.5, 55, 65 and 85.
  const std::vector<double> counts{30, 5, 5, 5, 5, 10, 10, 30};
  StackPtr h = Histogram(counts);
  const double black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
  Slot err;
  StackPtr s(kclb_EqualCountLevelSlice(h.get(), 3, black, white, KCLB_SLICE_RGB, 0, &err));
  ExpectShape(s.get(), 8);
  ASSERT_FALSE(err) << Chain(err);
  // Thirds of 100 are cut at 33.3 and 66.7. Bin 1, with middle rank 32.5, still falls in level 0,
  // bin 6 at 65 in level 1, and bin 7 at 85 in level 2. A bin is never split, so the shares come
  // out as 35, 35 and 30.
  const std::vector<int> level{0, 0, 1, 1, 1, 1, 1, 2};
  std::vector<double> share(3, 0);
  for (int32_t b = 0; b < 8; ++b) {
    // Three levels from black to white are 0, 0.5 and 1, which doubles hold exactly, so the
    // comparison allows no tolerance.
    const double grey = level[size_t(b)] / 2.0;
    ExpectNear(Entry(s.get(), b), {grey, grey, grey}, 0);
    share[size_t(level[size_t(b)])] += counts[size_t(b)];
  }
  EXPECT_EQ(share, (std::vector<double>{35, 35, 30}));

  // The other kinds give each level one colour of their own.
  for (int32_t kind : {KCLB_SLICE_IHS, KCLB_SLICE_RANDOM}) {
    SCOPED_TRACE(kind);
    const double red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    StackPtr k(kclb_EqualCountLevelSlice(h.get(), 3, red, blue, kind, KCLB_DIRECTION_LONGER, &err));
    ExpectShape(k.get(), 8);
    ASSERT_FALSE(err) << Chain(err);
    for (int32_t b = 1; b < 8; ++b)
      EXPECT_EQ(Entry(k.get(), b) == Entry(k.get(), b - 1), level[size_t(b)] == level[size_t(b) - 1]) << b;
    // A random slice takes no end colours, so the first and last bins can be compared with red and
    // blue for the IHS kind alone.
    if (kind == KCLB_SLICE_IHS) {
      ExpectNear(Entry(k.get(), 0), {1, 0, 0});
      ExpectNear(Entry(k.get(), 7), {0, 0, 1});
    }
  }
}

TEST(EqualCountLevelSlice, Failures) {
  const double black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
  StackPtr h = Histogram({1, 2, 3});
  Slot err;
  // A kind outside the known ones fails where the slice is computed, so it gets report 7 and not
  // the one for invalid parameters. The same err serves call after call, which works only if &err
  // hands over an empty slot, as a filled one would stop the next slice.
  EXPECT_EQ(kclb_EqualCountLevelSlice(h.get(), 3, black, white, 5, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "kclb_EqualCountLevelSlice 7 Error computing level slice");
  EXPECT_EQ(kclb_EqualCountLevelSlice(nullptr, 3, black, white, 1, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "kclb_EqualCountLevelSlice 8 Invalid parameters");
  // Zero levels are caught while the desired histogram is made, hence report 1, whereas a missing
  // histogram gets report 8.
  EXPECT_EQ(kclb_EqualCountLevelSlice(h.get(), 0, black, white, 1, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "kclb_EqualCountLevelSlice 1 Error creating desired histogram table");
  // A histogram of counts that are not f64 cannot be matched.
  StackPtr s32 = Histogram({1, 2, 3}, KGDA_TYPE_S32);
  EXPECT_EQ(kclb_EqualCountLevelSlice(s32.get(), 3, black, white, 1, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "kclb_EqualCountLevelSlice 6 Error matching histogram");
}

// Every slice, called through one form.
struct Slicer {
  // This must be the function name that the slice writes into its own report: the out-of-memory
  // test compares the two.
  const char *name;
  std::function<Kgda_BaseDataStack *(int32_t count, Kerr_ErrorReport **)> call;
};

std::vector<Slicer> Slicers(const Kgda_BaseDataStack *histogram) {
  // The lambdas run after this function has returned and name these arrays without capturing them,
  // so they need static storage.
  static const double from[3] = {0.2, 0.4, 0.6}, to[3] = {0.9, 0.1, 0.3};
  // The last slicer keeps this bare pointer, so the histogram must outlive the returned vector.
  // For that slicer n is the number of levels; the number of entries comes from the histogram's
  // rows.
  auto *h = const_cast<Kgda_BaseDataStack *>(histogram);
  return {
      {"kclb_LevelSlice", [](int32_t n, Kerr_ErrorReport **e) { return kclb_LevelSlice(n, 3, from, to, 0, e); }},
      {"kclb_RGBLevelSlice", [](int32_t n, Kerr_ErrorReport **e) { return kclb_RGBLevelSlice(n, 3, from, to, e); }},
      {"kclb_RandomLevelSlice", [](int32_t n, Kerr_ErrorReport **e) { return kclb_RandomLevelSlice(n, 3, e); }},
      {"kclb_ROYGBIV", [](int32_t n, Kerr_ErrorReport **e) { return kclb_ROYGBIV(n, 3, e); }},
      {"kclb_EqualCountLevelSlice",
       [h](int32_t n, Kerr_ErrorReport **e) { return kclb_EqualCountLevelSlice(h, n, from, to, 0, 1, e); }},
  };
}

TEST(LevelSlice, ReportAlreadyInTheSlotReturnsNull) {
  StackPtr h = Histogram({4, 1, 1, 4});
  for (const Slicer &s : Slicers(h.get())) {
    SCOPED_TRACE(s.name);
    Kerr_ErrorReport *earlier = kerr_CreateErrorReport(KTXT_T("earlier"), 9, 2, nullptr, KTXT_T("kept"));
    // A second pointer to the report shows whether the call replaced what was in the slot. It is a
    // bare pointer, so the call receives it filled. The other arguments are valid, which leaves
    // the earlier report as the reason for NULL.
    Kerr_ErrorReport *slot = earlier;
    EXPECT_EQ(s.call(4, &slot), nullptr);
    EXPECT_EQ(slot, earlier);
    EXPECT_EQ(Chain(slot), "earlier 9 kept");
    // The slice leaves the report with its caller, so the test deletes it.
    kerr_DeleteErrorReportEx(&slot);
  }
}

TEST(LevelSlice, InvalidParameters) {
  const double c[3] = {0, 0, 0};
  Slot err;
  EXPECT_EQ(kclb_LevelSlice(0, 3, c, c, 0, &err), nullptr);
  EXPECT_EQ(Chain(err), "kclb_LevelSlice 1 Invalid parameters");
  EXPECT_EQ(kclb_LevelSlice(3, 0, c, c, 0, &err), nullptr);
  EXPECT_EQ(Chain(err), "kclb_LevelSlice 1 Invalid parameters");
  EXPECT_EQ(kclb_RGBLevelSlice(-1, 3, c, c, &err), nullptr);
  EXPECT_EQ(Chain(err), "kclb_RGBLevelSlice 1 Invalid parameters");
  EXPECT_EQ(kclb_RandomLevelSlice(3, -2, &err), nullptr);
  EXPECT_EQ(Chain(err), "kclb_RandomLevelSlice 1 Invalid parameters");
  // The rainbow does not check its arguments first: it passes them to kclb_LevelSlice and wraps
  // the failure, so the chain shows two reports, the outer one first.
  EXPECT_EQ(kclb_ROYGBIV(0, 0, &err), nullptr);
  EXPECT_EQ(Chain(err), "kclb_ROYGBIV 1 Error computing level slice <- kclb_LevelSlice 1 Invalid parameters");
}

// Memory running out at each allocation in turn: either a whole slice or
// NULL with the slice's report; the sanitizer build shows nothing leaks.
TEST(LevelSlice, OutOfMemoryLeavesNothing) {
  StackPtr h = Histogram({4, 1, 1, 4, 2});
  for (const Slicer &s : Slicers(h.get())) {
    SCOPED_TRACE(s.name);
    bool made = false;
    // The loop lets one more allocation through each time and ends at the first whole slice. The
    // limit of 200 stops a slice that fails at every setting, and the check after the loop then
    // reports it.
    for (int32_t after = 0; after < 200 && !made; ++after) {
      Slot err;
      StackPtr out;
      {
        // The guard lives in a block of its own so that memory works again before the checks, as
        // they allocate too. The slot and the result are declared outside it to outlast it.
        sta_test::HeapFailGuard fail(after);
        out.reset(s.call(5, &err));
      }
      made = out != nullptr;
      if (!made) {
        // NULL without a report would be a silent failure; stopping here also keeps the next line
        // from reading through an empty slot.
        ASSERT_TRUE(err) << after;
        // The outermost report must name the slice that was called, even when the allocation
        // failed in something it uses.
        EXPECT_EQ(basalt_test::Narrow(err.get()->function), s.name) << after;
      }
    }
    EXPECT_TRUE(made);
  }
}

}  // namespace
