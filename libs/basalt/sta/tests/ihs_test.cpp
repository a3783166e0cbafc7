// The colour libraries' IHS conversions: the model's values, the
// reduction of hues above 360, and result addresses left out.
#include "kclb_ihs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Triple {
  double a, b, c;
};

// A NaN expectation matches a NaN result, which == would refuse. If the result alone is NaN, the
// difference is NaN too, the comparison is false and the check fails.
bool Same(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return std::fabs(got - want) <= 1e-15;
}

void ExpectTriple(Triple got, Triple want) {
  EXPECT_TRUE(Same(got.a, want.a)) << got.a << " != " << want.a;
  EXPECT_TRUE(Same(got.b, want.b)) << got.b << " != " << want.b;
  EXPECT_TRUE(Same(got.c, want.c)) << got.c << " != " << want.c;
}

// The colour library's conversions are the model's.
TEST(ColourIhs, ColourLibraryConversions) {
  struct Case {
    const char *name;
    double rgb[3];
    Triple ihs;
  };
  for (const Case &c : {Case{"pure red", {1, 0, 0}, {0.5, 120, 1}}, Case{"pure blue", {0, 0, 1}, {0.5, 0, 1}},
                        Case{"grey", {0.5, 0.5, 0.5}, {0.5, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    double i, h, s;
    kclb_RgbToIhs(c.rgb[0], c.rgb[1], c.rgb[2], &i, &h, &s);
    ExpectTriple({i, h, s}, c.ihs);
  }
  struct Back {
    const char *name;
    double hue;
    Triple rgb;
  };
  // Blue has hue 0 in this model and red 120, so 480 - 360 = 120 must give red, while 360 and 720
  // - 2 * 360 = 0 must both give blue. A NaN hue reaches the green result alone.
  for (const Back &c : {Back{"480 reduces to 120", 480, {1, 0, 0}}, Back{"360 stays 360", 360, {0, 0, 1}},
                        Back{"720 reduces to 0", 720, {0, 0, 1}}, Back{"NaN", kNaN, {0, kNaN, 1}}}) {
    SCOPED_TRACE(c.name);
    double r, g, bl;
    kclb_IhsToRgb(0.5, c.hue, 1.0, &r, &g, &bl);
    ExpectTriple({r, g, bl}, c.rgb);
  }
  // Result addresses may be left out.
  double i = -1;
  kclb_RgbToIhs(1, 0, 0, &i, nullptr, nullptr);
  EXPECT_EQ(i, 0.5);
  // Starting from -1 exposes a call that writes nothing. Hue 240 at full saturation is pure green.
  double g = -1;
  kclb_IhsToRgb(0.5, 240, 1, nullptr, &g, nullptr);
  EXPECT_EQ(g, 1);
}

}  // namespace
