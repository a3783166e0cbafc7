// The colour frame (IHS components, RGB from IHS and from HSV) and CYMK:
// each operator's edge cases as tables of one-element runs through the
// dispatcher, the broadcasts of one-layer stacks, scalar components and
// per-layer ranges, the mask, and the kernels' own refusals.
#include "colour_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace colour_test;

// Besides serving as inputs, these stand for expected results of divisions by zero. NaN never
// equals itself, so tables that expect it must compare through Near and not with ==.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares the components one by one with non-fatal checks, so a single failing case still reports
// every component that is off.
void ExpectTriple(Triple got, Triple want) {
  EXPECT_TRUE(Near(got.a, want.a)) << got.a << " != " << want.a;
  EXPECT_TRUE(Near(got.b, want.b)) << got.b << " != " << want.b;
  EXPECT_TRUE(Near(got.c, want.c)) << got.c << " != " << want.c;
}

// Each component is first divided by its range. Intensity is then (mx + mn) / 2 of the largest and
// smallest fraction, and hue is in degrees with blue at 0, red at 120 and green at 240. Saturation
// is mx - mn over mx + mn, or over 2 - mx - mn once the sum exceeds 1. For the u16 case 510 / 255
// = 2, so intensity is 1 and saturation is 2 / (2 - 2 - 0), which is infinite.
TEST(ColourFrame, IntensityHueAndSaturationFromRgb) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    // The divisors for red, green and blue in that order. A 0 is allowed and gives infinities and
    // NaN, not an error report.
    double ranges[3];
    double rgb[3];
    // Intensity, hue in degrees and saturation, in that order.
    Triple ihs;
  };
  const Case cases[] = {
      {"red", KGDA_TYPE_U8, {255, 255, 255}, {255, 0, 0}, {0.5, 120, 1}},
      {"green", KGDA_TYPE_U8, {255, 255, 255}, {0, 255, 0}, {0.5, 240, 1}},
      {"blue is 0, not 360", KGDA_TYPE_U8, {255, 255, 255}, {0, 0, 255}, {0.5, 0, 1}},
      {"yellow", KGDA_TYPE_U8, {255, 255, 255}, {255, 255, 0}, {0.5, 180, 1}},
      {"cyan", KGDA_TYPE_U8, {255, 255, 255}, {0, 255, 255}, {0.5, 300, 1}},
      {"magenta", KGDA_TYPE_U8, {255, 255, 255}, {255, 0, 255}, {0.5, 60, 1}},
      {"grey", KGDA_TYPE_U8, {255, 255, 255}, {100, 100, 100}, {100.0 / 255.0, 0, 0}},
      {"black", KGDA_TYPE_U8, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}},
      {"white", KGDA_TYPE_U8, {255, 255, 255}, {255, 255, 255}, {1, 0, 0}},
      {"u1 shares the byte member", KGDA_TYPE_U1, {1, 1, 1}, {1, 0, 0}, {0.5, 120, 1}},
      {"u16 fraction 2 is not clamped", KGDA_TYPE_U16, {255, 255, 255}, {510, 0, 0}, {1, 120, kInf}},
      {"red range 0", KGDA_TYPE_U8, {0, 255, 255}, {10, 0, 0}, {kInf, kNaN, kNaN}},
      // mx + mn exactly 1 takes the divisor mx + mn: (0.75 - 0.25) / 1.
      {"sum exactly 1", KGDA_TYPE_F64, {1, 1, 1}, {0.75, 0.25, 0.5}, {0.5, 90, 0.5}},
      {"u32 above 2^31 stays positive", KGDA_TYPE_U32, {3e9, 3e9, 3e9}, {3e9, 0, 0}, {0.5, 120, 1}},
      {"s8 -128 stays negative", KGDA_TYPE_S8, {128, 128, 128}, {-128, 0, 0}, {-0.5, 300, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The broadcast test below uses 81 for intensity and 82 for hue; here one call collects the
    // three results that belong to a case.
    ExpectTriple(RunFrameThree(81, c.type, c.ranges, c.rgb), c.ihs);
  }
}

// With hi = i * (1 + s) up to intensity 0.5, hi = i + s - i * s above it, and lo = 2i - hi, each
// colour ramps between lo and hi over the hue. For "light", hi = 0.75 + 0.5 - 0.375 = 0.875 and lo
// = 1.5 - 0.875 = 0.625. Angles outside one turn stay in the ramp formulas: at 540 degrees green
// is (360 - 540) / 60 = -3. A NaN angle fails every comparison and lands in the last branch: lo
// for red, a NaN ramp for green, hi for blue.
TEST(ColourFrame, RgbFromIntensityHueAndSaturation) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double ranges[3];
    // Intensity, hue and saturation before division by their ranges. The hue range stands for a
    // full turn, so 0.25 with range 1 is 90 degrees.
    double ihs[3];
    Triple rgb;
  };
  const double one[3] = {1, 1, 1};
  // Builds a case whose ranges are 1, so the arguments are already fractions and the hue is given
  // in turns.
  auto ones = [&](const char *name, double i, double h, double s, Triple rgb) {
    return Case{name, KGDA_TYPE_F64, {one[0], one[1], one[2]}, {i, h, s}, rgb};
  };
  const Case cases[] = {
      ones("hue 0", 0.5, 0.0, 1.0, {0, 0, 1}),
      ones("hue 90", 0.5, 0.25, 1.0, {1, 0, 0.5}),
      ones("hue 180", 0.5, 0.5, 1.0, {1, 1, 0}),
      ones("hue 270", 0.5, 0.75, 1.0, {0, 1, 0.5}),
      ones("hue 360 as hue 0", 0.5, 1.0, 1.0, {0, 0, 1}),
      ones("dark", 0.25, 0.25, 1.0, {0.5, 0, 0.25}),
      ones("intensity 0.5 takes the first formula", 0.5, 0.5, 0.5, {0.75, 0.75, 0.25}),
      ones("light", 0.75, 0.5, 0.5, {0.875, 0.875, 0.625}),
      ones("grey", 0.3, 0.6, 0.0, {0.3, 0.3, 0.3}),
      ones("saturation 3 is not clamped", 0.25, 0.0, 3.0, {-0.5, -0.5, 1.0}),
      ones("540 degrees unreduced", 0.5, 1.5, 1.0, {0, -3, 1}),
      ones("-90 degrees unreduced", 0.5, -0.25, 1.0, {-1.5, 0, 1}),
      {"hue range 0 gives a NaN angle", KGDA_TYPE_F64, {1, 0, 1}, {0.5, 0, 1}, {0, kNaN, 1}},
      {"u8 full intensity, no saturation", KGDA_TYPE_U8, {255, 255, 255}, {255, 77, 0}, {1, 1, 1}},
      {"u8 no intensity", KGDA_TYPE_U8, {255, 255, 255}, {0, 77, 200}, {0, 0, 0}},
      {"u32 full intensity", KGDA_TYPE_U32, {4294967295.0, 360, 1}, {4294967295.0, 0, 0}, {1, 1, 1}},
      {"s8 -128", KGDA_TYPE_S8, {128, 360, 1}, {-128, 0, 0}, {-1, -1, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTriple(RunFrameThree(84, c.type, c.ranges, c.ihs), c.rgb);
  }
}

// The hue over its range, times 6, splits into a sector and a fraction f. At hue 30 that is sector
// 0 with f 0.5, so green is 1 - 1 * (1 - 0.5) = 0.5. Saturation 0 must give the value without
// using the hue, since 0 * NaN would spoil the grey. Nothing is clamped: value 2 with saturation 2
// gives 2 * (1 - 2) = -2.
TEST(ColourFrame, RgbFromHsvIncludingSectorsOutsideTheFirstTurn) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double ranges[3];
    // Value, hue and saturation in that order, which is not the order of the letters in HSV.
    double vhs[3];
    Triple rgb;
  };
  const Case cases[] = {
      {"grey whatever the hue", KGDA_TYPE_F64, {1, 360, 1}, {0.4, 123, 0}, {0.4, 0.4, 0.4}},
      {"grey with a NaN hue", KGDA_TYPE_F64, {1, 360, 1}, {0.4, kNaN, 0}, {0.4, 0.4, 0.4}},
      {"hue 60 is sector 1, f 0", KGDA_TYPE_F64, {1, 360, 1}, {0.8, 60, 0.5}, {0.8, 0.8, 0.4}},
      {"hue 0", KGDA_TYPE_F64, {1, 360, 1}, {1, 0, 1}, {1, 0, 0}},
      {"hue 120", KGDA_TYPE_F64, {1, 360, 1}, {1, 120, 1}, {0, 1, 0}},
      {"hue 240", KGDA_TYPE_F64, {1, 360, 1}, {1, 240, 1}, {0, 0, 1}},
      {"hue 30", KGDA_TYPE_F64, {1, 360, 1}, {1, 30, 1}, {1, 0.5, 0}},
      {"value above its range, saturation above its range", KGDA_TYPE_F64, {1, 360, 1}, {2, 0, 2}, {2, -2, -2}},
      {"u32 value at its range", KGDA_TYPE_U32, {4294967295.0, 360, 1}, {4294967295.0, 0, 0}, {1, 1, 1}},
      {"s8 -128", KGDA_TYPE_S8, {128, 360, 1}, {-128, 0, 0}, {-1, -1, -1}},
      // Just below 0 (above minus a sixth): sector 0 with f = h6 + 1.
      {"hue -30 is sector 0, f 0.5", KGDA_TYPE_F64, {1, 360, 1}, {1, -30, 1}, {1, 0.5, 0}},
      // Sectors outside 0-5 are brought into the first turn.
      {"hue 360 as hue 0", KGDA_TYPE_F64, {1, 360, 1}, {1, 360, 1}, {1, 0, 0}},
      {"hue 480 as hue 120", KGDA_TYPE_F64, {1, 360, 1}, {1, 480, 1}, {0, 1, 0}},
      {"hue -120 as hue 240", KGDA_TYPE_F64, {1, 360, 1}, {1, -120, 1}, {0, 0, 1}},
      {"hue -60 as hue 300", KGDA_TYPE_F64, {1, 360, 1}, {1, -60, 1}, {1, 0, 1}},
      {"NaN hue with saturation", KGDA_TYPE_F64, {1, 360, 1}, {1, kNaN, 1}, {kNaN, kNaN, kNaN}},
      {"infinite hue with saturation", KGDA_TYPE_F64, {1, 360, 1}, {1, kInf, 1}, {kNaN, kNaN, kNaN}},
      {"hue range 0", KGDA_TYPE_F64, {1, 0, 1}, {1, 10, 1}, {kNaN, kNaN, kNaN}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTriple(RunFrameThree(110, c.type, c.ranges, c.vhs), c.rgb);
  }
}

// One CYMK element through code `code`: ranges, ink and black of `type`.
double RunCymk(int code, Kgda_PixelType type, double range0, double range1, double ink, double black) {
  Builder b;
  Kgda_BaseData *out = b.Layer(1, 1, KGDA_TYPE_F64);
  Slot err;
  // The argument order is fixed: the two ranges, then ink, then black. Only ink and black take the
  // type under test, so a range can be NaN or 255 beside u8 components.
  kgda_BaseDataStackOperation(
      code, b.Stack({out}),
      b.ArgsOfLayers({b.Number(range0), b.Number(range1), b.Number(ink, type), b.Number(black, type)}), &err);
  EXPECT_FALSE(err) << Chain(err.get());
  return Get(out, 0, 0).re;
}

// With M the larger range, the result is (M - ink) * (M - black) / M; the worked case is 80 * 50 /
// 100 = 40. Without clamping, ink 150 gives -50, and black 200 as well turns the sign back: -50 *
// -100 / 100 = 50. The NaN cases fix how M is picked: a comparison with NaN is false and selects
// the second range, so a NaN is lost in first place but kept in second.
TEST(ColourFrame, CymkComponents) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double range0, range1, ink, black, result;
  };
  const Case cases[] = {
      {"the worked case", KGDA_TYPE_U8, 100, 100, 20, 50, 40},
      {"no black", KGDA_TYPE_U8, 100, 100, 20, 0, 80},
      {"no ink, no black", KGDA_TYPE_U8, 100, 100, 0, 0, 100},
      {"full ink", KGDA_TYPE_U8, 100, 100, 100, 30, 0},
      {"full black", KGDA_TYPE_U8, 100, 100, 30, 100, 0},
      {"the larger range, first", KGDA_TYPE_U8, 255, 100, 0, 0, 255},
      {"the larger range, second", KGDA_TYPE_U8, 100, 255, 0, 0, 255},
      {"ink above M", KGDA_TYPE_U16, 100, 100, 150, 0, -50},
      {"both above M", KGDA_TYPE_U16, 100, 100, 150, 200, 50},
      {"both ranges 0", KGDA_TYPE_U8, 0, 0, 0, 0, kNaN},
      {"NaN second range", KGDA_TYPE_F64, 100, kNaN, 0, 0, kNaN},
      {"NaN first range takes the second", KGDA_TYPE_F64, kNaN, 100, 20, 50, 40},
      {"u32 above 2^31", KGDA_TYPE_U32, 4e9, 0, 2e9, 0, 2e9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The three codes differ in the ink they are meant for, not in their arithmetic, so one
    // expected result serves them.
    for (int code : {113, 114, 115})
      EXPECT_TRUE(Near(RunCymk(code, c.type, c.range0, c.range1, c.ink, c.black), c.result)) << code;
  }
}

// A three-layer destination: stacks of one layer serve every layer; stacks
// of three layers (ranges included) are used layer by layer; a scalar
// component gives its one value to every element.
TEST(ColourFrame, BroadcastsOfLayersAndScalarComponents) {
  Builder b;
  // Every block that needs three layers takes new ones, so values left by an earlier block cannot
  // satisfy a later check.
  auto out3 = [&] {
    return std::vector<Kgda_BaseData *>{b.Layer(2, 3, KGDA_TYPE_F64), b.Layer(2, 3, KGDA_TYPE_F64),
                                        b.Layer(2, 3, KGDA_TYPE_F64)};
  };
  // Read down the three lists, the elements are red, green, blue, yellow, grey and (10, 20, 30).
  const std::vector<double> red = {255, 0, 0, 255, 128, 10};
  const std::vector<double> green = {0, 255, 0, 255, 128, 20};
  const std::vector<double> blue = {0, 0, 255, 0, 128, 30};
  Kgda_BaseData *r = b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, red);
  Kgda_BaseData *g = b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, green);
  Kgda_BaseData *bl = b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, blue);
  {
    SCOPED_TRACE("one-layer stacks serve three layers");
    std::vector<Kgda_BaseData *> out = out3();
    Slot err;
    kgda_BaseDataStackOperation(82, b.Stack(out),
                                b.ArgsOfLayers({b.Number(255), b.Number(255), b.Number(255), r, g, bl}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    // The last element has blue as its maximum: 60 * (10 - 20) / (30 - 10) = -30, which is brought
    // up to 330.
    const double hues[] = {120, 240, 0, 180, 0, 330};
    // Element e of the lists lies at row e / 3, column e % 3 of the 2 x 3 rasters.
    for (int e = 0; e < 6; ++e)
      for (Kgda_BaseData *o : out) EXPECT_TRUE(Near(Get(o, e / 3, e % 3).re, hues[e])) << e;
  }
  {
    SCOPED_TRACE("ranges per layer");
    std::vector<Kgda_BaseData *> out = out3();
    // The quotients of 255 by these are 1, 2 and 5, so the halved intensities are exact and can be
    // compared with EXPECT_EQ. Reusing one range for every layer would give three equal results.
    Kgda_BaseDataStack *ranges = b.Stack({b.Number(255), b.Number(127.5), b.Number(51)});
    Slot err;
    kgda_BaseDataStackOperation(81, b.Stack(out),
                                b.Args({ranges, ranges, ranges, b.Stack({r}), b.Stack({g}), b.Stack({bl})}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    // Element (0, 0) is red 255: intensity 255 / range / 2.
    EXPECT_EQ(Get(out[0], 0, 0).re, 0.5);
    EXPECT_EQ(Get(out[1], 0, 0).re, 1.0);
    EXPECT_EQ(Get(out[2], 0, 0).re, 2.5);
  }
  {
    SCOPED_TRACE("a scalar component meets every element");
    Kgda_BaseData *out = b.Layer(2, 3, KGDA_TYPE_F64);
    // 51 over its range of 102 is the intensity 0.5 for the whole raster.
    Kgda_BaseData *half = b.Layer(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, {51});
    Slot err;
    kgda_BaseDataStackOperation(84, b.Stack({out}),
                                b.ArgsOfLayers({b.Number(102), b.Number(255), b.Number(255), half, g, bl}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    // Intensity 0.5 everywhere; green as hue (0, 255, 0, 255, 128, 20 of
    // 255 turns), blue as saturation.
    for (int e = 0; e < 6; ++e) {
      const double h = (green[e] / 255.0) * 360.0;
      const double s = blue[e] / 255.0;
      // At intensity 0.5 the first formula applies, and lo is twice the intensity minus hi.
      const double hi = (s + 1.0) * 0.5, lo = (0.5 + 0.5) - hi;
      // Red's curve: rising to 60 degrees, hi to 180, falling to 240, then lo. Green 128 gives
      // about 180.7 degrees, just inside the falling part; with hi 0.751 and lo 0.249 red is about
      // 0.745. Green 255 is 360 degrees and takes lo, not the value at 0.
      double want;
      if (h < 60) want = lo + (hi - lo) * (h / 60.0);
      else if (h < 180) want = hi;
      else if (h < 240) want = lo + (hi - lo) * ((240.0 - h) / 60.0);
      else want = lo;
      EXPECT_TRUE(SameNumber(Get(out, e / 3, e % 3).re, want)) << e;
    }
  }
  {
    SCOPED_TRACE("CYMK takes layer 0 of every stack for every layer");
    std::vector<Kgda_BaseData *> out = out3();
    // Layers 1 and 2 differ from layer 0 on purpose: ink 90 with black 0 would give 10 instead of
    // 40 if the stacks were used layer by layer.
    Kgda_BaseDataStack *ink = b.Stack({b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {20}),
                                       b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {90}),
                                       b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {90})});
    Kgda_BaseDataStack *black = b.Stack({b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {50}),
                                         b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {0}),
                                         b.Layer(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {0})});
    Slot err;
    // The second range of 10 has no effect, as the larger one, 100, is taken.
    kgda_BaseDataStackOperation(113, b.Stack(out),
                                b.Args({b.Stack({b.Number(100)}), b.Stack({b.Number(10)}), ink, black}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    for (Kgda_BaseData *o : out)
      for (int e = 0; e < 6; ++e) EXPECT_EQ(Get(o, e / 3, e % 3).re, 40);
  }
}

// A checkerboard mask: selected elements computed, the others keep their
// value, on every object type and for each family.
TEST(ColourFrame, MaskedElementsKeepTheirValues) {
  for (const sao_test::ShapeCase &s : sao_test::kShapes) {
    // One code from each group: intensity from RGB, RGB from IHS, RGB from HSV, and CYMK.
    for (int code : {81, 86, 112, 115}) {
      SCOPED_TRACE(std::string(s.name) + " code " + std::to_string(code));
      Builder b;
      // The prefill of -7 is a value that none of these operators produces from the inputs below,
      // so an untouched element can be told from a written one.
      Kgda_BaseData *out = b.Layer(s.rows, s.columns, KGDA_TYPE_F64, s.object, {-7});
      Kgda_BaseData *mask = b.Layer(s.rows, s.columns, KGDA_TYPE_U8, s.object);
      // Element (0, 0) is selected, so even a shape with a single element has something written.
      for (int32_t r = 0; r < s.rows; ++r)
        for (int32_t c = 0; c < s.columns; ++c) Put(mask, r, c, {double((r + c) % 2 == 0)});
      auto c = [&](double v) { return b.Layer(s.rows, s.columns, KGDA_TYPE_U8, s.object, {v}); };
      Kgda_BaseDataStackArray *args =
          code == 115 ? b.ArgsOfLayers({b.Number(100), b.Number(100), c(20), c(50)}, mask)
                      : b.ArgsOfLayers({b.Number(255), b.Number(255), b.Number(255), c(255), c(0), c(0)}, mask);
      Slot err;
      kgda_BaseDataStackOperation(code, b.Stack({out}), args, &err);
      ASSERT_FALSE(err) << Chain(err.get());
      // Code 81 sees pure red and gives 0.5. Codes 86 and 112 read the same inputs as full
      // intensity or value with no saturation, hence 1. Code 115 is the worked CYMK case.
      const double written = code == 81 ? 0.5 : code == 115 ? 40.0 : 1.0;
      sao_test::ExpectWrittenWhereSelected(out, true, {written}, {-7});
    }
  }
}

// Called directly, the kernels refuse what the check would and more,
// before writing anything, under their table's name.
TEST(ColourFrame, KernelsRefuseBrokenArgumentListsBeforeWriting) {
  struct Case {
    // The number expected in the error report; it also selects the message text: 1 for count, 3
    // for type, 4 for size.
    const char *name;
    int number;
  };
  // The enumerators index the cases table below, so both must keep the same order, and the loop
  // bound of 8 must follow their count.
  enum Break {
    kDestinationF32,
    kComplexRange,
    kStringRange,
    kEmptyRange,
    kMixedComponents,
    kSmallComponent,
    kMissingLayer,
    kSevenStacks
  };
  const Case cases[] = {{"destination f32", 3},
                        {"complex range", 3},
                        {"string range", 3},
                        {"range without element", 4},
                        {"components of two types", 3},
                        {"component too small", 4},
                        {"component stack without layers", 4},
                        {"seven stacks", 1}};
  // Three families with six arguments and one with four, so both argument layouts are covered.
  for (const char *family : {"GpfSatur", "GpfBlue", "GpfHSVtoGreen", "GpfCYMKtoRed"}) {
    const TableInfo &t = Table(family);
    for (int k = 0; k < 8; ++k) {
      const Case &c = cases[k];
      SCOPED_TRACE(std::string(family) + ": " + c.name);
      Builder b;
      // Only the second layer can have the wrong type. A kernel that checked and wrote layer by
      // layer would already have changed the first one.
      std::vector<Kgda_BaseData *> out = {
          b.Layer(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7}),
          b.Layer(2, 3, k == kDestinationF32 ? KGDA_TYPE_F32 : KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7})};
      Kgda_BaseData *range = k == kComplexRange  ? b.Layer(1, 1, KGDA_TYPE_C128)
                             : k == kStringRange ? b.Layer(1, 1, KGDA_TYPE_STRING)
                                                 : b.Number(255);
      // The layer is created with one element and then emptied in its header, leaving a valid type
      // so that only the size is at fault.
      if (k == kEmptyRange) range->numrows = range->numcolumns = range->numelements = 0;
      std::vector<Kgda_BaseDataStack *> stacks;
      stacks.reserve(t.arguments);
      const int ranges = t.arguments == 6 ? 3 : 2;
      // The broken range goes last among the ranges, so a kernel that checked only the first would
      // miss it.
      for (int j = 0; j < ranges; ++j) stacks.push_back(b.Stack({j == ranges - 1 ? range : b.Number(255)}));
      for (int j = ranges; j < t.arguments; ++j) {
        // The last component stays well formed and the ones before it carry the defect, so
        // checking a single component is not enough.
        const bool last = j == t.arguments - 1;
        Kgda_PixelType type = k == kMixedComponents && !last ? KGDA_TYPE_S16 : KGDA_TYPE_U8;
        const int32_t rows = k == kSmallComponent && !last ? 1 : 2;
        Kgda_BaseData *layer = b.Layer(rows, 3, type);
        if (k == kMissingLayer && !last) stacks.push_back(b.Stack({}));
        else stacks.push_back(b.Stack({layer}));
      }
      // For the four-argument family this makes five stacks, not seven; it is still one more than
      // the kernel uses.
      if (k == kSevenStacks) stacks.push_back(b.Stack({b.Layer(2, 3, KGDA_TYPE_U8)}));
      Slot err;
      // The kernel is fetched from the table and called directly, so the dispatcher's argument
      // check does not run first. The u8 raster row is used even when some components are s16.
      const Kgda_KernelFunction kernel = t.accessor()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel;
      kernel(b.Stack(out), b.Args(stacks), &err);
      // This call succeeds and writes its result, so the check for untouched values below must be
      // skipped.
      if (t.arguments == 4 && k == kSevenStacks) {
        EXPECT_FALSE(err) << Chain(err.get());  // further stacks are ignored
        continue;
      }
      EXPECT_EQ(Chain(err.get()), ReportName(t) + " " + std::to_string(c.number) + " " +
                                      (c.number == 1   ? kCount
                                       : c.number == 3 ? kType
                                                       : kSize));
      // The last element is looked at in both layers, the valid first one included.
      for (Kgda_BaseData *o : out) EXPECT_EQ(Get(o, 1, 2).re, -7);
    }
  }
}

// Ranges are read in their own pixel type.
TEST(ColourFrame, RangesOfOtherRealTypesAreConverted) {
  // The components stay u8 while the range type changes, so a range read in the components' type
  // would be wrong. 200 fits each of the types listed.
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_S16, KGDA_TYPE_U32, KGDA_TYPE_F32}) {
    SCOPED_TRACE(type);
    Builder b;
    Kgda_BaseData *out = b.Layer(1, 1, KGDA_TYPE_F64);
    Slot err;
    kgda_BaseDataStackOperation(
        81, b.Stack({out}),
        b.ArgsOfLayers({b.Number(200, type), b.Number(200, type), b.Number(200, type), b.Number(100, KGDA_TYPE_U8),
                        b.Number(0, KGDA_TYPE_U8), b.Number(50, KGDA_TYPE_U8)}),
        &err);
    ASSERT_FALSE(err) << Chain(err.get());
    // The fractions are 0.5, 0 and 0.25, so the intensity is (0.5 + 0) / 2 = 0.25 exactly.
    EXPECT_EQ(Get(out, 0, 0).re, 0.25);
  }
}

}  // namespace
