// Multiple-regression surfaces: values by a table of equations and points,
// the +360 retry, points outside, the uninitialised surface, the term
// setters and getters, copies and the statistics block.
#include "kprj/ConstantSurface.h"
#include "kprj/MultiRegressionSurface.h"
#include "surface_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using basalt_test::LogRecorder;
using kprj_test::Deg;
using kprj_test::ExpectLines;
using kprj_test::NonEmpty;
using kprj_test::T;
using OstraDatum::MultiRegressionSurface;
using OstraGeometry::BoundingBox;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// One polynomial term, worth c * U^u * V^v, where U is the normalised longitude and V the
// normalised latitude. The term {1, 2, 2} at U = 10, V = 3 gives 2 * 10 * 9 = 180.
struct Term {
  int u, v;
  double c;
};

// Builds a ready surface from a list of terms. The normalisation is U = c * longitude + d and V =
// a * latitude + b, so the defaults 1, 0, 1, 0 leave U and V equal to the degrees passed to Deg.
// The extent is given as left, top, right, bottom.
MultiRegressionSurface Surface(const std::vector<Term> &terms,
                               const BoundingBox &extent = BoundingBox(-180, 90, 180, -90), double a = 1, double b = 0,
                               double c = 1, double d = 0) {
  MultiRegressionSurface s;
  s.setExtent(extent);
  s.SetABCD(a, b, c, d);
  std::vector<int> u, v;
  std::vector<double> k;
  for (const Term &t : terms) {
    u.push_back(t.u);
    v.push_back(t.v);
    k.push_back(t.c);
  }
  // SetCoeffs takes three parallel arrays, one entry per term. The vectors die when this helper
  // returns and the tests evaluate the surface afterwards, so they rely on the surface keeping its
  // own copy of the terms.
  EXPECT_EQ(s.SetCoeffs(static_cast<int32_t>(terms.size()), u.data(), v.data(), k.data()), 1);
  return s;
}

}  // namespace

// Each case runs through the three lookup forms, each on a fresh surface, because lookups change
// the counters and a shared surface would carry counts from one form into the next.
TEST(MultiRegressionSurface, ValuesByTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    std::vector<Term> terms;
    BoundingBox extent;
    double a, b, c, d;
    double lon, lat;  // degrees
    bool ok;
    // Compared only when ok is true; the cases that fail put 0 here.
    double value;
  } cases[] = {
      // 2 * U * V^2 with U = 10, V = 3.
      {"example", {{1, 2, 2}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, 10, 3, true, 180},
      // Terms summed in order; exponent 0 gives 1.
      {"sum",
       {{0, 0, 1.5}, {1, 0, 2}, {0, 1, -1}},
       BoundingBox(-180, 90, 180, -90),
       1,
       0,
       1,
       0,
       4,
       5,
       true,
       1.5 + 8 - 5},
      // Normalisation: U = 0.5 * 10 + 1 = 6, V = 2 * 3 - 1 = 5.
      {"normalised", {{1, 1, 1}}, BoundingBox(-180, 90, 180, -90), 2, -1, 0.5, 1, 10, 3, true, 30},
      // U = 2: coefficient / 2^3.
      {"negative exponent", {{-3, 0, 4}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, 2, 0, true, 0.5},
      {"large exponent", {{10, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, 2, 0, true, 1024},
      // An extent east of 180: -170 is answered at 190.
      {"+360 retry", {{1, 0, 1}}, BoundingBox(170, 10, 200, -10), 1, 0, 1, 0, -170, 0, true, 190},
      // 370 wraps to 10 before the extent is asked.
      {"wrap", {{1, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, 370, 0, true, 10},
      {"far wrap", {{1, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, -3600 + 45, 0, true, 45},
      {"edge inside", {{0, 1, 1}}, BoundingBox(0, 10, 20, 0), 1, 0, 1, 0, 20, 10, true, 10},
      {"outside", {{1, 0, 1}}, BoundingBox(0, 10, 20, 0), 1, 0, 1, 0, 30, 5, false, 0},
      {"latitude outside", {{1, 0, 1}}, BoundingBox(0, 10, 20, 0), 1, 0, 1, 0, 10, -5, false, 0},
      {"positive not retried", {{1, 0, 1}}, BoundingBox(-200, 10, -170, -10), 1, 0, 1, 0, 175, 0, false, 0},
      {"infinite longitude", {{1, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, inf, 0, false, 0},
      {"-infinite longitude", {{1, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, -inf, 0, false, 0},
      {"NaN latitude", {{1, 0, 1}}, BoundingBox(-180, 90, 180, -90), 1, 0, 1, 0, 0, NAN, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MultiRegressionSurface s = Surface(c.terms, c.extent, c.a, c.b, c.c, c.d);
    // A sentinel that no case produces, so a write on the failing path would show.
    double value = -99;
    const bool ok = s.GetShiftValue(Deg(c.lon, c.lat), value);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      // The tolerance is relative above 1 and absolute below it: about 1e-6 for 1024, but 1e-9 for
      // 0.5.
      EXPECT_NEAR(value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
      EXPECT_EQ(s.getValidPointCount(), 1);
      EXPECT_EQ(s.getInvalidPointCount(), 0);
    } else {
      EXPECT_EQ(value, -99) << "an outside point leaves the value untouched";
      EXPECT_EQ(s.getValidPointCount(), 0);
      EXPECT_EQ(s.getInvalidPointCount(), 1);
    }
    // The single-value form counts an outside point as invalid but not as an error, unlike the
    // array form below.
    EXPECT_EQ(s.getErrorCount(), 0);

    // The many-value form agrees and counts an outside point as an error too.
    MultiRegressionSurface m = Surface(c.terms, c.extent, c.a, c.b, c.c, c.d);
    Point2D p = Deg(c.lon, c.lat);
    double v = -99;
    // Starts as the opposite of the expected answer, so the check on it passes only if the call
    // really writes the flag.
    bool flag = !c.ok;
    EXPECT_EQ(m.GetShiftValues(1, &p, &v, &flag), c.ok ? 1 : 0);
    EXPECT_EQ(flag, c.ok);
    // The array form stores 0 for an outside point, where the single form leaves the caller's
    // value alone.
    EXPECT_NEAR(v, c.ok ? c.value : 0, 1e-9 * std::max(1.0, std::fabs(c.value)));
    EXPECT_EQ(m.getErrorCount(), c.ok ? 0 : 1);
    EXPECT_EQ(m.getInvalidPointCount(), c.ok ? 0 : 1);

    // Filled with 7 so that the zero checks on Y and Z prove a write. They hold for outside points
    // too; X is checked only for points inside.
    Point3D shift(7, 7, 7);
    MultiRegressionSurface e = Surface(c.terms, c.extent, c.a, c.b, c.c, c.d);
    EXPECT_EQ(e.GetShiftValueEx(p, shift), c.ok);
    if (c.ok) {
      EXPECT_NEAR(shift.get_X(), c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
    }
    EXPECT_EQ(shift.get_Y(), 0);
    EXPECT_EQ(shift.get_Z(), 0);
  }
}

// With the single term U the value is the longitude itself. The second point fails on longitude
// and the fourth on latitude, and neither stops the points after it from being evaluated.
TEST(MultiRegressionSurface, ManyValuesMixValidAndOutsidePoints) {
  MultiRegressionSurface s = Surface({{1, 0, 1}}, BoundingBox(0, 10, 20, 0));
  Point2D points[] = {Deg(5, 5), Deg(50, 5), Deg(15, 5), Deg(5, 50)};
  double values[4];
  bool valid[4];
  // The return value is the number of valid points, not a success flag.
  EXPECT_EQ(s.GetShiftValues(4, points, values, valid), 2);
  EXPECT_TRUE(valid[0]);
  EXPECT_FALSE(valid[1]);
  EXPECT_TRUE(valid[2]);
  EXPECT_FALSE(valid[3]);
  EXPECT_NEAR(values[0], 5, 1e-9);
  EXPECT_EQ(values[1], 0);
  EXPECT_NEAR(values[2], 15, 1e-9);
  EXPECT_EQ(s.getValidPointCount(), 2);
  EXPECT_EQ(s.getErrorCount(), 2);
  EXPECT_EQ(s.getInvalidPointCount(), 2);
  // The mean covers valid points only: (5 + 15) / 2 = 10. Counting the two stored zeros would give
  // 5.
  EXPECT_NEAR(s.getMeanShift(), 10, 1e-9);

  Point3D shifts[4];
  // A second surface keeps these lookups out of the counts checked above.
  MultiRegressionSurface e = Surface({{1, 0, 1}}, BoundingBox(0, 10, 20, 0));
  EXPECT_EQ(e.GetShiftValuesEx(4, points, shifts, valid), 2);
  EXPECT_NEAR(shifts[2].get_X(), 15, 1e-9);
  EXPECT_EQ(shifts[1].get_X(), 0);
  EXPECT_EQ(shifts[2].get_Y(), 0);
  EXPECT_EQ(shifts[2].get_Z(), 0);
}

// A surface without terms still answers: the lookup succeeds with 0, and each point raises both
// the valid count and the error count. Callers therefore can't tell this state from the return
// value alone.
TEST(MultiRegressionSurface, UninitialisedSurfaceGivesZeroCountedValidAndAsError) {
  MultiRegressionSurface s;
  EXPECT_EQ(s.SetCoeffs(0, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(s.GetCount(), 0);
  double value = -1;
  EXPECT_TRUE(s.GetShiftValue(Deg(10, 10), value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(s.GetShiftValue(Deg(20, 10), value));
  EXPECT_EQ(s.getValidPointCount(), 2);
  EXPECT_EQ(s.getErrorCount(), 2);
  EXPECT_EQ(s.getInvalidPointCount(), 0);
  Point2D points[] = {Deg(1, 1), Deg(2, 2)};
  // Values and flags start wrong on purpose, so the call has to overwrite both.
  double values[2] = {5, 5};
  bool valid[2] = {false, false};
  EXPECT_EQ(s.GetShiftValues(2, points, values, valid), 2);
  EXPECT_TRUE(valid[0] && valid[1]);
  EXPECT_EQ(values[0], 0);
  // Two errors from the single lookups plus two from the array call.
  EXPECT_EQ(s.getErrorCount(), 4);

  // A negative count leaves no terms too.
  MultiRegressionSurface t = Surface({{1, 1, 1}});
  int u = 1, v = 1;
  double c = 1;
  // The call still reports 1 although the surface loses the term it had.
  EXPECT_EQ(t.SetCoeffs(-3, &u, &v, &c), 1);
  EXPECT_EQ(t.GetCount(), 0);
}

TEST(MultiRegressionSurface, CoefficientsSetFromArraysOrListAndReadBack) {
  MultiRegressionSurface s;
  // The list is built from its tail because each entry starts with a pointer to the next one,
  // followed by the two exponents and the coefficient. Reading back must give the order first,
  // second, third.
  Kprj_MreTableEntry third = {nullptr, 0, 2, -0.25};
  Kprj_MreTableEntry second = {&third, 3, 1, 1.5};
  Kprj_MreTableEntry first = {&second, 1, 0, 2};
  // The list form returns the number of terms taken, while the array form returns 1 for success
  // whatever the count.
  EXPECT_EQ(s.SetCoeffs(&first), 3);
  EXPECT_EQ(s.GetCount(), 3);
  int u[3] = {9, 9, 9}, v[3] = {9, 9, 9};
  double c[3] = {9, 9, 9};
  // The count must match the stored one exactly. Asking for 2 of 3 terms returns 0 and leaves the
  // arrays at 9 instead of filling them partly.
  EXPECT_EQ(s.GetCoeffs(2, u, v, c), 0) << "a count other than the stored one";
  EXPECT_EQ(u[0], 9);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(s.GetCoeffs(3, u, v, c), 1);
  EXPECT_EQ(u[0], 1);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(c[0], 2);
  EXPECT_EQ(u[1], 3);
  EXPECT_EQ(v[2], 2);
  EXPECT_EQ(c[2], -0.25);

  // The array form replaces the list's terms.
  int u2[] = {4}, v2[] = {5};
  double c2[] = {6};
  EXPECT_EQ(s.SetCoeffs(1, u2, v2, c2), 1);
  EXPECT_EQ(s.GetCount(), 1);
  EXPECT_EQ(s.GetCoeffs(1, u, v, c), 1);
  EXPECT_EQ(u[0], 4);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(c[0], 6);

  // An empty list leaves no terms.
  EXPECT_EQ(s.SetCoeffs(static_cast<const Kprj_MreTableEntry *>(nullptr)), 0);
  EXPECT_EQ(s.GetCount(), 0);
  // Zero matches the stored count, so this succeeds even with null arrays.
  EXPECT_EQ(s.GetCoeffs(0, nullptr, nullptr, nullptr), 1);

  double a, b, cc, d;
  EXPECT_EQ(s.SetABCD(1, 2, 3, 4), 1);
  s.GetABCD(&a, &b, &cc, &d);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(cc, 3);
  EXPECT_EQ(d, 4);
}

TEST(MultiRegressionSurface, CopiesAssignmentAndEquality) {
  MultiRegressionSurface s = Surface({{1, 2, 2}, {0, 1, 3}}, BoundingBox(0, 40, 40, 0), 1, 2, 3, 4);
  double value;
  // Gives s one valid point, so the zero counts on its copies mean something. Here U = 3 * 10 + 4
  // = 34 and V = 10 + 2 = 12, so the value is 2 * 34 * 144 + 3 * 12 = 9828.
  ASSERT_TRUE(s.GetShiftValue(Deg(10, 10), value));
  MultiRegressionSurface copy(s);
  EXPECT_TRUE(copy == s);
  EXPECT_EQ(copy.getValidPointCount(), 0);
  MultiRegressionSurface assigned = Surface({{7, 7, 7}});
  double before;
  // The target also gets a count of its own before the assignment, so a zero afterwards shows that
  // neither side's statistics survive.
  ASSERT_TRUE(assigned.GetShiftValue(Deg(1, 1), before));
  assigned = s;
  EXPECT_TRUE(assigned == s);
  EXPECT_EQ(assigned.getValidPointCount(), 0) << "assignment starts the statistics again, as a copy does";
  double copied;
  ASSERT_TRUE(assigned.GetShiftValue(Deg(10, 10), copied));
  // Exact comparison is fine because both surfaces do the same arithmetic on the same terms.
  EXPECT_EQ(copied, value);
  // Clone hands over a new object that the caller must delete, hence the unique_ptr.
  std::unique_ptr<OstraDatum::ShiftSurface> clone(s.Clone());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(*clone == s);
  EXPECT_EQ(clone->GetSurfaceType(), SHIFT_SURFACE_MULTIREGRESSION);
  EXPECT_EQ(clone->GetSurfaceDimension(), 1);

  // Each entry differs from s in one property only, so a comparison that skipped that property
  // would wrongly report equality and be named by the trace.
  struct Change {
    const char *name;
    MultiRegressionSurface other;
  } changes[] = {
      {"extent", Surface({{1, 2, 2}, {0, 1, 3}}, BoundingBox(0, 40, 41, 0), 1, 2, 3, 4)},
      {"A", Surface({{1, 2, 2}, {0, 1, 3}}, BoundingBox(0, 40, 40, 0), 1.5, 2, 3, 4)},
      {"D", Surface({{1, 2, 2}, {0, 1, 3}}, BoundingBox(0, 40, 40, 0), 1, 2, 3, 5)},
      {"count", Surface({{1, 2, 2}}, BoundingBox(0, 40, 40, 0), 1, 2, 3, 4)},
      {"exponent", Surface({{1, 2, 2}, {1, 1, 3}}, BoundingBox(0, 40, 40, 0), 1, 2, 3, 4)},
      {"coefficient", Surface({{1, 2, 2}, {0, 1, 3.5}}, BoundingBox(0, 40, 40, 0), 1, 2, 3, 4)},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.other == s);
    EXPECT_TRUE(c.other != s);
  }
  OstraDatum::ConstantSurface constant;
  // Comparing through the base type checks that a different kind of surface is simply unequal.
  const OstraDatum::ShiftSurface &base = s;
  EXPECT_FALSE(base == constant);
  EXPECT_TRUE(base != constant);
}

// Here valid points alone are enough to print the block; a surface that has seen no points prints
// nothing.
TEST(MultiRegressionSurface, StatisticsBlockPrintsOnValidPointsAlone) {
  MultiRegressionSurface s = Surface({{1, 0, 1}}, BoundingBox(0, 10, 20, 0));
  {
    // Each recorder has its own block, so each print is checked against its own lines.
    LogRecorder log;
    s.PrintStatistics(T("lat").c_str());
    EXPECT_TRUE(NonEmpty(log).empty()) << log.Joined();
  }
  double value;
  ASSERT_TRUE(s.GetShiftValue(Deg(4, 1), value));
  ASSERT_TRUE(s.GetShiftValue(Deg(8, 1), value));
  {
    LogRecorder log;
    s.PrintStatistics(T("lat").c_str());
    // The two error lines are absent because the error count is 0. The mean is (4 + 8) / 2 = 6.
    const std::vector<std::string> expected = {
        "MultiRegressionSurface Statistics for lat: ",
        "> Invalid Point Count: 0",
        "> Valid Point Count: 2",
        "> Maximum Shift Value: 8.000000",
        "> Minimum Shift Value: 4.000000",
        "> Mean Shift Value: 6.000000",
        "> Validity of the result is affected by your MultiRegression Surface definition",
        "> Do not use this datum outside the intended area."};
    ExpectLines(log, expected);
  }
  Point2D outside = Deg(50, 1);
  bool flag;
  // The array form is used because it raises the error count for an outside point; the single form
  // would raise only the invalid count and the error lines would not appear.
  EXPECT_EQ(s.GetShiftValues(1, &outside, &value, &flag), 0);
  {
    LogRecorder log;
    s.PrintStatistics(T("lat").c_str());
    const auto joined = log.Joined();
    EXPECT_NE(joined.find("> Error Count: 1"), std::string::npos) << joined;
    EXPECT_NE(joined.find("> Some part of the conversion is not valid"), std::string::npos) << joined;
    EXPECT_NE(joined.find("> Invalid Point Count: 1"), std::string::npos) << joined;
  }
}
