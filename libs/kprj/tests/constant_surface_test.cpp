// Constant and vector shift surfaces.
#include "kprj/ConstantSurface.h"
#include "kprj/MultiRegressionSurface.h"
#include "kprj/VectorSurface.h"
#include "surface_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using basalt_test::LogRecorder;
using kprj_test::Deg;
using kprj_test::ExpectLines;
using kprj_test::NonEmpty;
using kprj_test::T;
using OstraDatum::ConstantSurface;
using OstraDatum::VectorSurface;
using OstraGeometry::BoundingBox;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// The corners are given as west, north, east, south: BoundingBox(10, 20, 30, 0) covers longitudes
// 10 to 30 and latitudes 0 to 20. The tests that count queries rely on the surface returned here
// starting with empty statistics.
ConstantSurface Constant(double value, const BoundingBox &extent = BoundingBox(-180, 90, 180, -90)) {
  ConstantSurface s;
  s.setExtent(extent);
  s.setShiftConstant(value);
  return s;
}

}  // namespace

TEST(ConstantSurface, DefaultSurfaceAnswersItsConstant) {
  ConstantSurface s = Constant(2.5);
  double value = 0;
  EXPECT_TRUE(s.GetShiftValue(Point2D(0.1, 0.2), value));
  EXPECT_EQ(value, 2.5);
  // The statistics come from the queries made, so these lines depend on the call above: with one
  // answered point, the maximum, minimum and mean are all the constant.
  EXPECT_EQ(s.getValidPointCount(), 1);
  EXPECT_EQ(s.getMaxShift(), 2.5);
  EXPECT_EQ(s.getMinShift(), 2.5);
  EXPECT_EQ(s.getMeanShift(), 2.5);
  EXPECT_EQ(s.GetSurfaceType(), SHIFT_SURFACE_CONSTANT);
  EXPECT_EQ(s.GetSurfaceDimension(), 1);
}

// A longitude may be moved by whole turns to reach the extent, a latitude may not, and all four
// edges belong to the extent. Each row gets a surface of its own, so its counts are 0 or 1.
TEST(ConstantSurface, PointsByTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const BoundingBox world(-180, 90, 180, -90);
  // This extent runs past 180, so western longitudes need turns added: -90 + 360 = 270, and -450 +
  // 720 = 270.
  const BoundingBox east(0, 90, 360, -90);
  const BoundingBox box(10, 20, 30, 0);
  // The flag inside is the expected return value, and the expected shift and both counts follow
  // from it.
  struct Case {
    const char *name;
    BoundingBox extent;
    double lon, lat;
    bool inside;
  } cases[] = {
      {"-90 is 270 in a 0..360 extent", east, -90, 0, true},
      {"-450 is 270 in a 0..360 extent", east, -450, 0, true},
      {"720 is 0 in a 0..360 extent", east, 720, 0, true},
      {"270 is -90 in the default extent", BoundingBox(-100, 10, -80, -10), 270, 0, true},
      {"270 is -90, outside a box east of 0", box, 270, 10, false},
      {"540 wraps to 180", BoundingBox(170, 10, 180, -10), 540, 0, true},
      {"-540 wraps to -180", BoundingBox(-180, 10, -170, -10), -540, 0, true},
      {"west edge", box, 10, 10, true},
      {"east edge", box, 30, 10, true},
      {"north edge", box, 20, 20, true},
      {"south edge", box, 20, 0, true},
      {"just outside", box, 30.000001, 10, false},
      {"latitude never wrapped", world, 0, 100, false},
      {"latitude below", box, 20, -0.5, false},
      {"world corner", world, 180, -90, true},
      {"infinite longitude", world, inf, 0, false},
      {"-infinite longitude", east, -inf, 0, false},
      {"NaN longitude", world, NAN, 0, false},
      {"NaN latitude", world, 0, NAN, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConstantSurface s = Constant(-1.25, c.extent);
    // 99 is neither the constant nor 0, so a query that left its output alone would fail on a hit
    // and on a miss alike.
    double value = 99;
    EXPECT_EQ(s.GetShiftValue(Deg(c.lon, c.lat), value), c.inside);
    EXPECT_EQ(value, c.inside ? -1.25 : 0);
    EXPECT_EQ(s.getValidPointCount(), c.inside ? 1 : 0);
    EXPECT_EQ(s.getInvalidPointCount(), c.inside ? 0 : 1);
    // A point outside, even one with an infinite or NaN coordinate, counts as invalid and not as
    // an error.
    EXPECT_EQ(s.getErrorCount(), 0);
  }
}

TEST(ConstantSurface, ManyPointsAndThreeComponentForms) {
  ConstantSurface s = Constant(3, BoundingBox(10, 20, 30, 0));
  // Longitude 50 lies east of the extent's edge at 30, so the middle point is the one miss between
  // two hits.
  Point2D points[] = {Deg(15, 5), Deg(50, 5), Deg(20, 19)};
  double values[3];
  bool valid[3];
  // The return value counts the answered points. A miss does not stop the run: the third point is
  // still answered, and the second gets 0 with its flag false.
  EXPECT_EQ(s.GetShiftValues(3, points, values, valid), 2);
  EXPECT_TRUE(valid[0]);
  EXPECT_FALSE(valid[1]);
  EXPECT_TRUE(valid[2]);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 3);
  EXPECT_EQ(s.getInvalidPointCount(), 1);
  EXPECT_EQ(s.getErrorCount(), 0);

  // The nines show that all three components are written: the constant goes into X, while Y and Z
  // become 0.
  Point3D shift(9, 9, 9);
  EXPECT_TRUE(s.GetShiftValueEx(points[0], shift));
  EXPECT_EQ(shift.get_X(), 3);
  EXPECT_EQ(shift.get_Y(), 0);
  EXPECT_EQ(shift.get_Z(), 0);
  // The same object still holds 3 in X from the hit above, so the 0 checked next must come from
  // this miss.
  EXPECT_FALSE(s.GetShiftValueEx(points[1], shift));
  EXPECT_EQ(shift.get_X(), 0);
  Point3D shifts[3];
  EXPECT_EQ(s.GetShiftValuesEx(3, points, shifts, valid), 2);
  EXPECT_EQ(shifts[0].get_X(), 3);
  EXPECT_EQ(shifts[1].get_X(), 0);
  EXPECT_EQ(shifts[2].get_Z(), 0);
  EXPECT_FALSE(valid[1]);
}

TEST(ConstantSurface, StatisticsBlock) {
  ConstantSurface s = Constant(1.5, BoundingBox(10, 20, 30, 0));
  {
    // Each recorder has a block of its own, so it is gone before the surface is queried again and
    // the next one is made.
    LogRecorder log;
    s.PrintStatistics(T("height").c_str());
    EXPECT_TRUE(NonEmpty(log).empty()) << "a surface never asked prints nothing";
  }
  double value;
  EXPECT_FALSE(s.GetShiftValue(Deg(0, 0), value));
  {
    LogRecorder log;
    s.PrintStatistics(T("height").c_str());
    // With a miss and no hit, the block gives the two counts and the warning, but no maximum,
    // minimum or mean.
    const std::vector<std::string> expected = {"ConstantSurface Statistics for height: ", "> Invalid Point Count: 1",
                                               "> Valid Point Count: 0",
                                               "> Validity of the result is affected by your Raster Surface definition",
                                               "> Do not use this datum outside the intended area."};
    ExpectLines(log, expected);
  }
  // This hit adds to the earlier miss on the same surface. The mean must still be 1.5: a miss
  // counted as a shift of 0 would make it 0.75.
  EXPECT_TRUE(s.GetShiftValue(Deg(20, 10), value));
  {
    LogRecorder log;
    s.PrintStatistics(T("height").c_str());
    const auto joined = log.Joined();
    EXPECT_NE(joined.find("> Valid Point Count: 1"), std::string::npos) << joined;
    EXPECT_NE(joined.find("> Maximum Shift Value: 1.500000"), std::string::npos) << joined;
    EXPECT_NE(joined.find("> Mean Shift Value: 1.500000"), std::string::npos) << joined;
    EXPECT_EQ(joined.find("Error Count"), std::string::npos) << joined;
  }
}

TEST(ConstantSurface, CopiesStartAgainAssignmentKeepsStatisticsEqualityIgnoresThem) {
  ConstantSurface s = Constant(4, BoundingBox(0, 10, 10, 0));
  double value;
  // One hit and one miss give s counts that differ from those of a new surface. Without them the
  // checks on copies below would prove nothing.
  ASSERT_TRUE(s.GetShiftValue(Deg(5, 5), value));
  ASSERT_FALSE(s.GetShiftValue(Deg(50, 5), value));

  ConstantSurface copy(s);
  EXPECT_EQ(copy.getValidPointCount(), 0);
  EXPECT_EQ(copy.getInvalidPointCount(), 0);
  EXPECT_EQ(copy.getShiftConstant(), 4);
  EXPECT_EQ(copy.getExtent(), s.getExtent());
  // The clone belongs to the caller, and like a copy it keeps the constant and extent but not the
  // counts.
  std::unique_ptr<OstraDatum::ShiftSurface> clone(s.Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->getValidPointCount(), 0);
  EXPECT_TRUE(*clone == s);

  // Declared first and assigned afterwards on purpose: an initialisation from s would run the copy
  // constructor, which drops the counts.
  ConstantSurface assigned;
  assigned = s;
  EXPECT_EQ(assigned.getValidPointCount(), 1);
  EXPECT_EQ(assigned.getInvalidPointCount(), 1);
  EXPECT_EQ(assigned.getMaxShift(), 4);
  EXPECT_EQ(assigned.getShiftConstant(), 4);

  EXPECT_TRUE(copy == s) << "statistics are not compared";
  EXPECT_FALSE(copy != s);
  // The constant is compared without a tolerance, so a difference of 0.0000001 is enough. The next
  // line changes only the east edge, from 10 to 11.
  EXPECT_FALSE(Constant(4.0000001, BoundingBox(0, 10, 10, 0)) == s);
  EXPECT_FALSE(Constant(4, BoundingBox(0, 10, 11, 0)) == s);
  // Through the base class, surfaces of different types can be compared, and they are never equal
  // here.
  const OstraDatum::ShiftSurface &base = s;
  VectorSurface vector;
  OstraDatum::MultiRegressionSurface regression;
  EXPECT_FALSE(base == vector);
  EXPECT_FALSE(base == regression);
  EXPECT_TRUE(base != regression);
}

TEST(VectorSurface, EveryQueryZeroesItsOutputsAndThrows) {
  VectorSurface s;
  Point2D points[] = {Point2D(0.1, 0.1), Point2D(0.2, 0.2)};
  // One query with the check of its outputs. The number is the one expected in the error report
  // that carries the pending message.
  struct Query {
    const char *name;
    std::function<void()> run;
    std::function<void()> checkZeroed;
    int number;
  };
  // The outputs start as non-zero or true, so a cleared value proves a write. The lambdas capture
  // them by reference, and the checks therefore see what the queries left.
  double value = 5;
  double values[2] = {5, 5};
  bool valid[2] = {true, true};
  Point3D shift(5, 5, 5);
  Point3D shifts[2] = {Point3D(5, 5, 5), Point3D(5, 5, 5)};
  const Query queries[] = {
      {"GetShiftValue", [&] { s.GetShiftValue(points[0], value); }, [&] { EXPECT_EQ(value, 0); }, 80},
      {"GetShiftValues", [&] { s.GetShiftValues(2, points, values, valid); },
       [&] {
         EXPECT_EQ(values[0], 0);
         EXPECT_EQ(values[1], 0);
         EXPECT_FALSE(valid[0] || valid[1]);
       },
       103},
      {"GetShiftValueEx", [&] { s.GetShiftValueEx(points[0], shift); },
       [&] { EXPECT_TRUE(shift.get_X() == 0 && shift.get_Y() == 0 && shift.get_Z() == 0); }, 137},
      {"GetShiftValuesEx",
       [&] {
         // GetShiftValues has already cleared these flags. Unless they are set again, the check
         // would pass even if this query never wrote them.
         valid[0] = valid[1] = true;
         s.GetShiftValuesEx(2, points, shifts, valid);
       },
       [&] {
         for (const Point3D &p : shifts) EXPECT_TRUE(p.get_X() == 0 && p.get_Y() == 0 && p.get_Z() == 0);
         EXPECT_FALSE(valid[0] || valid[1]);
       },
       163},
  };
  for (const Query &q : queries) {
    SCOPED_TRACE(q.name);
    bool thrown = false;
    try {
      q.run();
    } catch (KerrException &e) {
      thrown = true;
      // The handler deletes this chain at its end, so each use of it, ChainText included, has to
      // come before that.
      Kerr_ErrorReport *chain = e.Release();
      bool found = false;
      // The pending message may sit at any depth, so the causes are followed to the end. Reports
      // without a message are passed over.
      for (const Kerr_ErrorReport *r = chain; r; r = r->cause) {
        if (r->message && basalt_test::Narrow(r->message) == "Implementation for VectorSurface is pending") {
          found = true;
          EXPECT_EQ(r->number, q.number);
          EXPECT_EQ(basalt_test::Narrow(r->function), std::string("VectorSurface::") + q.name);
        }
      }
      EXPECT_TRUE(found) << kprj_test::ChainText(chain);
      kerr_DeleteErrorReportEx(&chain);
    }
    // A query that returned normally would skip the handler and its checks, and only this flag
    // would show it.
    EXPECT_TRUE(thrown);
    q.checkZeroed();
  }
}

TEST(VectorSurface, AnyTwoAreEqualAndCopiesKeepTheMethod) {
  VectorSurface a, b;
  // Now a differs from b in extent and method, yet the two must compare equal. Against a constant
  // surface the type still decides.
  a.setExtent(BoundingBox(0, 10, 10, 0));
  a.setInterpolationMethod(static_cast<InterpolationMethodType>(2));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  const OstraDatum::ShiftSurface &base = a;
  EXPECT_TRUE(base == b);
  EXPECT_FALSE(base == Constant(0));
  VectorSurface copy(a);
  EXPECT_EQ(copy.getInterpolationMethod(), 2);
  EXPECT_EQ(copy.getExtent(), a.getExtent());
  std::unique_ptr<OstraDatum::ShiftSurface> clone(a.Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetSurfaceType(), SHIFT_SURFACE_VECTOR);
  EXPECT_EQ(static_cast<VectorSurface &>(*clone).getInterpolationMethod(), 2);
  EXPECT_EQ(b.getInterpolationMethod(), INTERPOLATION_METHOD_DEFAULT);
  LogRecorder log;
  a.PrintStatistics(T("vector").c_str());
  EXPECT_TRUE(NonEmpty(log).empty());
}
