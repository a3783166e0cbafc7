// Surface datums on their own (no base datum, surfaces set by the test):
// own and total shifts by slot filling, missing surfaces and points
// without a value, conversions without iteration, shifts from WGS 84 and
// heights, transformations to and from ellipsoid and surface datums, the
// same-name copy, copies and equality, the statistics titles and the
// failures with their numbers.
#include "catalogue_test_support.h"
#include "datum_test_support.h"
#include "kprj/SurfaceDatum.h"
#include "kprj/VectorSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using catalogue_test::kArcSecond;
using catalogue_test::kDeg;
using catalogue_test::LinearSurface;
using catalogue_test::Thrown;
using kprj_test::T;
using OstraDatum::EllipsoidDatum;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;
using OstraDatum::SurfaceDatum;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;
using Plane = LinearSurface::Plane;

// Gives the two axes in metres. The tests use it both as the datum's base spheroid and for the
// plain ellipsoid datum that serves as the oracle.
Spheroid Clarke() {
  SpatialReferenceInfo info;
  info.setName(T("Clarke 1866").c_str());
  return Spheroid(info, 6378206.4, 6356583.8);
}

// A null name leaves the info without a name, which is not the same as setting an empty one.
SpatialReferenceInfo Named(const char *name) {
  SpatialReferenceInfo info;
  if (name) info.setName(T(name).c_str());
  return info;
}

// A surface datum on Clarke 1866 without base datum; the surfaces given
// (null leaves a slot empty) are taken over.
std::unique_ptr<SurfaceDatum> Make(const char *name, OstraDatum::ShiftSurface *lat, OstraDatum::ShiftSurface *lon,
                                   OstraDatum::ShiftSurface *height) {
  // The datum deletes the surfaces it holds, so each slot needs an object of its own; one pointer
  // in two slots would be deleted twice.
  auto d = std::make_unique<SurfaceDatum>();
  d->setSrInfo(Named(name));
  d->setBaseSpheroid(Clarke());
  d->setLatShiftSurface(lat);
  d->setLonShiftSurface(lon);
  d->setHeightShiftSurface(height);
  return d;
}

// Planes of the tests (arc-seconds or metres per degree).
const Plane kLat{0.5, 0.01, -0.02};
// The five planes differ from each other in each coefficient, so a swapped slot or a mixed-up axis
// changes the result.
const Plane kLon{-1.25, 0.03, 0.005};
const Plane kHeight{2.0, -0.1, 0.05};
// A two-dimensional surface gives both horizontal shifts at once: this plane is its longitude part
// and kGridY its latitude part.
const Plane kGridX{0.75, -0.02, 0.01};
const Plane kGridY{-0.4, 0.015, 0.02};

// Longitude and latitude in radians, height in metres. All four points lie north of the equator,
// so surfaces that have no value in the south still cover them. The longitudes have both signs,
// and the heights are positive, zero and negative.
const Point3D kPoints[] = {{-97.5 * kDeg, 31.25 * kDeg, 10.0},
                           {2.35 * kDeg, 48.85 * kDeg, 0.0},
                           {-120.0 * kDeg, 1.0 * kDeg, -50.0},
                           {150.0 * kDeg, 60.0 * kDeg, 1000.0}};

// One tolerance serves radians and metres alike. A tolerance of 0.0 demands equal values. At 1e-15
// an angle may differ by a few units in the last place, but a height near 1000 m, where doubles
// are about 1e-13 apart, has to match exactly.
void ExpectNear(const Point3D &a, const Point3D &b, double tolerance, const char *what) {
  EXPECT_NEAR(a.get_X(), b.get_X(), tolerance) << what;
  EXPECT_NEAR(a.get_Y(), b.get_Y(), tolerance) << what;
  EXPECT_NEAR(a.get_Z(), b.get_Z(), tolerance) << what;
}

// With sign -1 the second point is subtracted, so Plus(Plus(e, s1), s2, -1.0) is e + s1 - s2.
Point3D Plus(const Point3D &a, const Point3D &b, double sign = 1.0) {
  return Point3D(a.get_X() + sign * b.get_X(), a.get_Y() + sign * b.get_Y(), a.get_Z() + sign * b.get_Z());
}

// ---- Own shifts by the filling of the three slots ----

TEST(SurfaceDatum, OwnShiftByTheSlotsFilled) {
  // A grid in either horizontal slot supplies both shifts, and a one-dimensional surface in the
  // other slot then plays no part. With grids in both slots the shift is still counted once, not
  // doubled.
  struct Case {
    const char *label;
    int latDim, lonDim;  // 0: empty slot
    bool height;
    // Expected longitude and latitude planes (arc-seconds).
    Plane lon, lat;
  } cases[] = {
      {"latitude only", 1, 0, false, {}, kLat},
      {"longitude only", 0, 1, false, kLon, {}},
      {"height only", 0, 0, true, {}, {}},
      {"all three", 1, 1, true, kLon, kLat},
      {"grid in the longitude slot", 1, 2, false, kGridX, kGridY},
      {"grid in the latitude slot", 2, 0, true, kGridX, kGridY},
      {"grid in the latitude slot, 1D longitude beside it", 2, 1, false, kGridX, kGridY},
      {"grids in both slots", 2, 2, true, kGridX, kGridY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Makes a new surface on each call because the datum takes it over. For dimension 2 the plane
    // passed in is ignored and the grid planes are used.
    auto slot = [](int dim, const Plane &oneD) -> OstraDatum::ShiftSurface * {
      if (dim == 0) return nullptr;
      if (dim == 2) return new LinearSurface(2, kGridX, kGridY);
      return new LinearSurface(1, oneD);
    };
    // Make takes the latitude surface first, while the shifts it leads to carry longitude in X and
    // latitude in Y.
    auto d = Make("S", slot(c.latDim, kLat), slot(c.lonDim, kLon), c.height ? new LinearSurface(1, kHeight) : nullptr);
    std::vector<Point3D> expected;
    for (const Point3D &p : kPoints) {
      // The planes are evaluated in degrees and give arc-seconds, so the horizontal values are
      // scaled to radians afterwards. The height is in metres and stays unscaled.
      const double lon = p.get_X() / kDeg, lat = p.get_Y() / kDeg;
      expected.emplace_back(c.lon.At(lon, lat) * kArcSecond, c.lat.At(lon, lat) * kArcSecond,
                            c.height ? kHeight.At(lon, lat) : 0.0);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      Point3D s;
      ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(kPoints[i].get_X(), kPoints[i].get_Y()), s));
      // The horizontal shifts are around 1e-5 rad, so 1e-18 leaves room for rounding only. For the
      // height, a few metres, it amounts to equality.
      ExpectNear(s, expected[i], 1e-18, "single");
    }
    std::vector<Point3D> shifts(expected.size());
    // The flags start false, so a true one must have been written by the call.
    bool flags[4] = {false, false, false, false};
    EXPECT_EQ(d->GetTotalShifts2BaseEllipsoid(4, kPoints, shifts.data(), flags), 4);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(flags[i]);
      ExpectNear(shifts[i], expected[i], 1e-18, "array");
    }
  }
}

// Constant planes take the position out of the result. The comparison is exact, so the horizontal
// factor has to be this very constant: 1.0 arc-second gives 4.84813681109536e-06 rad, while 7.5 m
// of height comes through unchanged.
TEST(SurfaceDatum, OneArcSecondIsTheRadianConstantAndHeightsStayMetres) {
  auto d = Make("S", new LinearSurface(1, {1.0}), new LinearSurface(1, {1.0}), new LinearSurface(1, {7.5}));
  Point3D s;
  ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(0.1, 0.2), s));
  EXPECT_EQ(s.get_X(), 4.84813681109536e-06);
  EXPECT_EQ(s.get_Y(), 4.84813681109536e-06);
  EXPECT_EQ(s.get_Z(), 7.5);
}

// The three slots stand or fall together: a missing height alone also makes the horizontal shift
// invalid, and no partial shift is handed out.
TEST(SurfaceDatum, APointWithoutAValueInAnySlotIsInvalidWithAZeroShift) {
  // Each slot in turn has no value south of 0 degrees.
  for (int hole = 0; hole < 3; ++hole) {
    SCOPED_TRACE(hole);
    // The last argument is the latitude below which the surface has no value. Only the slot under
    // test gets 0.0; -1000 is below any latitude, so the other two have a value everywhere.
    auto surface = [&](int slot, const Plane &p) { return new LinearSurface(1, p, {}, hole == slot ? 0.0 : -1000); };
    auto d = Make("S", surface(0, kLat), surface(1, kLon), surface(2, kHeight));
    const Point3D points[] = {{0.1, 0.2, 0}, {0.1, -0.2, 0}, {-0.3, 0.5, 0}};
    // Starts at nonzero values, so the zeros checked below must have been written by the failing
    // call.
    Point3D s(9, 9, 9);
    EXPECT_FALSE(d->GetTotalShift2BaseEllipsoid(Point2D(0.1, -0.2), s));
    EXPECT_EQ(s.get_X(), 0.0);
    EXPECT_EQ(s.get_Y(), 0.0);
    EXPECT_EQ(s.get_Z(), 0.0);
    Point3D shifts[3];
    // Each flag starts as the opposite of what is expected, so the call has to write all three,
    // the invalid one included.
    bool flags[3] = {false, true, false};
    // The count is that of the valid points. The third point is still evaluated after the second
    // one fails.
    EXPECT_EQ(d->GetTotalShifts2BaseEllipsoid(3, points, shifts, flags), 2);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
    EXPECT_TRUE(flags[2]);
    EXPECT_EQ(shifts[1].get_X(), 0.0);
    EXPECT_EQ(shifts[1].get_Z(), 0.0);
    // The conversions and transformations give false for that point.
    Point3D out;
    EXPECT_FALSE(d->ConvertPointFromGeogToGeoc(points[1], out));
    const EllipsoidDatum wgs;
    EXPECT_FALSE(d->TransformGeogPointToDatum(wgs, points[1], out));
    Point3D many[3];
    bool manyFlags[3];
    // The array form goes on past the invalid point and returns 2 of 3; the gap shows only in its
    // flag, so callers have to check the flags and not just the count.
    EXPECT_EQ(d->TransformGeogPointsToDatum(wgs, 3, points, many, manyFlags), 2);
    EXPECT_FALSE(manyFlags[1]);
  }
}

// An empty base name counts as no base datum, so nothing is looked up in the catalogue. The chain
// then ends at the datum's own spheroid, and p converts to geocentric as p plus its shift does on
// plain Clarke 1866.
TEST(SurfaceDatum, AnEmptyBaseNameGivesNoBaseDatumsAndAnEllipsoidOnTheOwnSpheroid) {
  auto d = Make("S", new LinearSurface(1, kLat), nullptr, nullptr);
  EXPECT_EQ(d->GetBaseDatums().get_Count(), 0);
  d->setBaseDatumName(T("").c_str());
  EXPECT_EQ(d->GetBaseDatums().get_Count(), 0);
  // Geographic to geocentric goes through an unnamed ellipsoid datum on
  // Clarke 1866 with zero parameters.
  const EllipsoidDatum clarke(Clarke());
  for (const Point3D &p : kPoints) {
    Point3D s, mine, theirs;
    ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(p.get_X(), p.get_Y()), s));
    ASSERT_TRUE(d->ConvertPointFromGeogToGeoc(p, mine));
    ASSERT_TRUE(clarke.ConvertPointFromGeogToGeoc(Plus(p, s), theirs));
    // Doubles near 6.4 million metres are about 1e-9 apart, so this allows roughly one step of
    // rounding.
    ExpectNear(mine, theirs, 1e-9, "geocentric");
  }
}

// ---- Conversions ----

TEST(SurfaceDatum, GeocentricToGeographicEvaluatesTheShiftOnceAtTheBasePosition) {
  // The planes are steep on purpose: the shift has to differ measurably between a point and its
  // shifted position for the single evaluation to show.
  auto d = Make("S", new LinearSurface(1, {0, 0.5, 2.0}), new LinearSurface(1, {0, -3.0, 1.0}),
                new LinearSurface(1, {0, 0.5, -0.25}));
  const EllipsoidDatum clarke(Clarke());
  for (const Point3D &p : kPoints) {
    Point3D geocentric, base, s, back;
    ASSERT_TRUE(d->ConvertPointFromGeogToGeoc(p, geocentric));
    ASSERT_TRUE(clarke.ConvertPointFromGeocToGeog(geocentric, base));
    ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(base.get_X(), base.get_Y()), s));
    // The way back knows only the base position and reads the shift there. With base = p + s(p),
    // the result is base - s(base), which misses p by s(p) - s(base).
    ASSERT_TRUE(d->ConvertPointFromGeocToGeog(geocentric, back));
    // Exactly the base position minus the shift there: no iteration.
    const Point3D expected = Plus(base, s, -1.0);
    EXPECT_EQ(back.get_X(), expected.get_X());
    EXPECT_EQ(back.get_Y(), expected.get_Y());
    EXPECT_EQ(back.get_Z(), expected.get_Z());
    // So the round trip is off by the change of the shift between the
    // point and the base position.
    Point3D sp;
    ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(p.get_X(), p.get_Y()), sp));
    // An inverse that iterated would come back to p and fail here. With a slope of 1 arc-second
    // per degree, a shift of 36 arc-seconds (0.01°) changes the shift by 0.01 arc-seconds, about
    // 5e-8 rad, far above this bound.
    EXPECT_GT(std::fabs(back.get_X() - p.get_X()), 1e-13);
    EXPECT_NEAR(back.get_X() - p.get_X(), sp.get_X() - s.get_X(), 1e-13);
    EXPECT_NEAR(back.get_Y() - p.get_Y(), sp.get_Y() - s.get_Y(), 1e-13);
  }
  // The array forms agree with the single ones.
  Point3D geocentric[4], back[4];
  bool flags[4];
  EXPECT_EQ(d->ConvertPointsFromGeogToGeoc(4, kPoints, geocentric, flags), 4);
  EXPECT_EQ(d->ConvertPointsFromGeocToGeog(4, geocentric, back, flags), 4);
  for (int i = 0; i < 4; ++i) {
    Point3D one, oneBack;
    d->ConvertPointFromGeogToGeoc(kPoints[i], one);
    // Fed with the single form's own geocentric point, so both steps are compared with the array
    // forms, and with zero tolerance.
    d->ConvertPointFromGeocToGeog(one, oneBack);
    ExpectNear(geocentric[i], one, 0.0, "geocentric array");
    ExpectNear(back[i], oneBack, 0.0, "geographic array");
  }
}

// The return value is false, yet the output is filled: it holds the position on the base spheroid
// with no shift taken off. A caller that ignores the return value gets that position, not an
// untouched point.
TEST(SurfaceDatum, ConvertingBackAPointWithoutShiftKeepsTheBasePosition) {
  auto d = Make("S", new LinearSurface(1, kLat, {}, 0.0), nullptr, nullptr);
  const EllipsoidDatum clarke(Clarke());
  const Point3D south(0.2, -0.3, 5.0);
  Point3D geocentric, out, base;
  ASSERT_TRUE(clarke.ConvertPointFromGeogToGeoc(south, geocentric));
  // The expected position is read back from the geocentric point and not taken from south, since
  // the rounding of that round trip would break the comparison with zero tolerance.
  clarke.ConvertPointFromGeocToGeog(geocentric, base);
  EXPECT_FALSE(d->ConvertPointFromGeocToGeog(geocentric, out));
  ExpectNear(out, base, 0.0, "single");
  Point3D many[1];
  bool flags[1] = {true};
  EXPECT_EQ(d->ConvertPointsFromGeocToGeog(1, &geocentric, many, flags), 0);
  EXPECT_FALSE(flags[0]);
  ExpectNear(many[0], base, 0.0, "array");
}

// ---- WGS 84 ----

TEST(SurfaceDatum, ShiftsFromWgs84AddTheChainToTheBaseEllipsoidDatum) {
  // The shift from WGS 84 is the sum of two shifts, both taken at the input position: the one of
  // an ellipsoid datum on the base spheroid and this datum's total shift.
  auto d = Make("S", new LinearSurface(1, kLat), new LinearSurface(1, kLon), new LinearSurface(1, kHeight));
  const EllipsoidDatum clarke(Clarke());
  Point3D shifts[4], geocentricShifts[4];
  double heights[4];
  bool flags[4], geocFlags[4], heightFlags[4];
  EXPECT_EQ(d->GetGeogShiftsFromWGS84(4, kPoints, shifts, flags), 4);
  EXPECT_EQ(d->GetWGS84EllipsoidHeights(4, kPoints, heights, heightFlags), 4);
  EXPECT_EQ(d->GetGeocShiftsFromWGS84(4, kPoints, geocentricShifts, geocFlags), 4);
  for (int i = 0; i < 4; ++i) {
    const Point3D &p = kPoints[i];
    Point3D base, s, mine;
    ASSERT_TRUE(clarke.GetGeogShiftFromWGS84(p, base));
    ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(p.get_X(), p.get_Y()), s));
    ASSERT_TRUE(d->GetGeogShiftFromWGS84(p, mine));
    ExpectNear(mine, Plus(base, s), 1e-15, "single");
    ExpectNear(shifts[i], mine, 0.0, "array");
    double h = 0;
    ASSERT_TRUE(d->GetWGS84EllipsoidHeight(p, h));
    // The height adds both height shifts to the input's own height. The comparison allows a few
    // units in the last place, because the order of the additions may differ.
    EXPECT_DOUBLE_EQ(h, p.get_Z() + base.get_Z() + s.get_Z());
    EXPECT_EQ(heights[i], h);
    // Geocentric shifts are the base ellipsoid datum's.
    Point3D geocentric, g, gBase;
    clarke.ConvertPointFromGeogToGeoc(p, geocentric);
    // Zero tolerance shows that the surfaces have no part in geocentric shifts.
    ASSERT_TRUE(d->GetGeocShiftFromWGS84(geocentric, g));
    ASSERT_TRUE(clarke.GetGeocShiftFromWGS84(geocentric, gBase));
    ExpectNear(g, gBase, 0.0, "geocentric");
  }
  // Without a shift the height stays the input's.
  auto holed = Make("H", new LinearSurface(1, kLat, {}, 0.0), nullptr, nullptr);
  // Starts at a value other than the input height, so the 12.5 checked below must have been
  // written although the call returns false.
  double h = -1;
  EXPECT_FALSE(holed->GetWGS84EllipsoidHeight(Point3D(0.1, -0.1, 12.5), h));
  EXPECT_EQ(h, 12.5);
}

// ---- Transformations ----

EllipsoidDatum Nad27() {
  // The name and the nonzero translations both matter: the name differs from that of the surface
  // datum, so the transformation is not short-cut to a copy, and the translations make the
  // ellipsoid step move the points.
  EllipsoidDatum e(Clarke());
  e.setSrInfo(Named("NAD27"));
  e.setTransX(-8);
  e.setTransY(160);
  e.setTransZ(176);
  return e;
}

// Both directions read the surfaces at the point passed in, not at the transformed position.
// Towards the other datum the result is the ellipsoid result plus the shift, from it the ellipsoid
// result minus the shift. So going there and back does not return exactly to the start where the
// shift varies.
TEST(SurfaceDatum, TransformationsWithAnEllipsoidDatumApplyThisShiftAtTheInput) {
  auto d = Make("S", new LinearSurface(1, kLat), new LinearSurface(1, kLon), new LinearSurface(1, kHeight));
  const EllipsoidDatum nad27 = Nad27();
  const EllipsoidDatum base(Clarke());
  Point3D to[4], from[4], handed[4];
  bool flags[4];
  EXPECT_EQ(d->TransformGeogPointsToDatum(nad27, 4, kPoints, to, flags), 4);
  EXPECT_EQ(d->TransformGeogPointsFromDatum(nad27, 4, kPoints, from, flags), 4);
  // The ellipsoid datum hands the work to the surface datum.
  EXPECT_EQ(nad27.TransformGeogPointsToDatum(*d, 4, kPoints, handed, flags), 4);
  for (int i = 0; i < 4; ++i) {
    const Point3D &p = kPoints[i];
    Point3D s, viaBase, one;
    ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(p.get_X(), p.get_Y()), s));
    ASSERT_TRUE(base.TransformGeogPointToDatum(nad27, p, viaBase));
    ASSERT_TRUE(d->TransformGeogPointToDatum(nad27, p, one));
    // The ellipsoid step is computed on an unnamed datum with the same spheroid, which isolates
    // what the surfaces add.
    ExpectNear(one, Plus(viaBase, s), 1e-15, "to, single");
    ExpectNear(to[i], one, 0.0, "to, array");
    ASSERT_TRUE(base.TransformGeogPointFromDatum(nad27, p, viaBase));
    ASSERT_TRUE(d->TransformGeogPointFromDatum(nad27, p, one));
    ExpectNear(one, Plus(viaBase, s, -1.0), 1e-15, "from, single");
    ExpectNear(from[i], one, 0.0, "from, array");
    // From NAD27 to the surface datum is the surface datum's "from" direction, so the two arrays
    // must be identical.
    ExpectNear(handed[i], from[i], 0.0, "handed over");
  }
}

// With e the result of the ellipsoid step for input p, the "to" direction gives e + sA(p) - sB(e)
// and the "from" direction e + sB(e) - sA(p). The first datum's shift is read at the input in both
// directions, the second's at e, before either shift is applied.
TEST(SurfaceDatum, BetweenTwoSurfaceDatumsTheOtherShiftIsTakenAtTheOutput) {
  auto a = Make("A", new LinearSurface(1, kLat), new LinearSurface(1, kLon), new LinearSurface(1, kHeight));
  // Without a longitude surface this datum's longitude shift is zero, so the longitude is moved
  // only by the first datum and the ellipsoid step.
  auto b = Make("B", new LinearSurface(1, {3.0, 0.2, 0.1}), nullptr, new LinearSurface(1, {-4.0, 0.3, 0.0}));
  b->setBaseSpheroid(Spheroid());  // WGS 84
  // The braces are needed: baseB(Spheroid()) would declare a function and not an object.
  const EllipsoidDatum baseA(Clarke()), baseB{Spheroid()};
  Point3D to[4], from[4];
  bool flags[4];
  EXPECT_EQ(a->TransformGeogPointsToDatum(*b, 4, kPoints, to, flags), 4);
  EXPECT_EQ(a->TransformGeogPointsFromDatum(*b, 4, kPoints, from, flags), 4);
  for (int i = 0; i < 4; ++i) {
    const Point3D &p = kPoints[i];
    Point3D e, s1, s2, one;
    ASSERT_TRUE(baseA.TransformGeogPointToDatum(baseB, p, e));
    ASSERT_TRUE(a->GetTotalShift2BaseEllipsoid(Point2D(p.get_X(), p.get_Y()), s1));
    ASSERT_TRUE(b->GetTotalShift2BaseEllipsoid(Point2D(e.get_X(), e.get_Y()), s2));
    ASSERT_TRUE(a->TransformGeogPointToDatum(*b, p, one));
    ExpectNear(one, Plus(Plus(e, s1), s2, -1.0), 1e-15, "to");
    ExpectNear(to[i], one, 0.0, "to, array");
    ASSERT_TRUE(baseA.TransformGeogPointFromDatum(baseB, p, e));
    // Only the second datum's shift is read anew, at the new e; s1 still holds the first datum's
    // shift at p.
    ASSERT_TRUE(b->GetTotalShift2BaseEllipsoid(Point2D(e.get_X(), e.get_Y()), s2));
    ASSERT_TRUE(a->TransformGeogPointFromDatum(*b, p, one));
    ExpectNear(one, Plus(Plus(e, s2), s1, -1.0), 1e-15, "from");
    ExpectNear(from[i], one, 0.0, "from, array");
  }
  // Geocentric transformations are the base ellipsoid datums' alone.
  Point3D geocentric, mine, theirs;
  baseA.ConvertPointFromGeogToGeoc(kPoints[0], geocentric);
  ASSERT_TRUE(a->TransformGeocPointToDatum(*b, geocentric, mine));
  ASSERT_TRUE(baseA.TransformGeocPointToDatum(baseB, geocentric, theirs));
  ExpectNear(mine, theirs, 0.0, "geocentric");
}

// Equal names short-cut the transformation to a copy of the input, even though the two datums hold
// different surfaces. The comparison of names is case-sensitive, so "DATUM" takes the full route.
TEST(SurfaceDatum, TheSameNameCopiesAndANameDifferingInCaseTransforms) {
  auto a = Make("Datum", new LinearSurface(1, kLat), nullptr, nullptr);
  auto same = Make("Datum", new LinearSurface(1, {9.0}), nullptr, nullptr);
  // No surfaces and the same spheroid, so what moves the point below is the first datum's latitude
  // shift alone.
  auto otherCase = Make("DATUM", nullptr, nullptr, nullptr);
  const Point3D holeless[] = {kPoints[0], kPoints[1]};
  Point3D out[2];
  bool flags[2] = {false, false};
  EXPECT_EQ(a->TransformGeogPointsToDatum(*same, 2, holeless, out, flags), 2);
  EXPECT_TRUE(flags[0] && flags[1]);
  ExpectNear(out[0], holeless[0], 0.0, "copied");
  Point3D one;
  // The point is not a real geocentric position; that does not matter, since it is only copied.
  ASSERT_TRUE(a->TransformGeocPointFromDatum(*same, kPoints[2], one));
  ExpectNear(one, kPoints[2], 0.0, "geocentric copied");
  ASSERT_TRUE(a->TransformGeogPointToDatum(*otherCase, kPoints[0], one));
  // The latitude shift here is of the order of an arc-second, about 5e-6 rad, far above this
  // bound.
  EXPECT_GT(std::fabs(one.get_Y() - kPoints[0].get_Y()), 1e-9);
}

// A zero count returns 0 and leaves the outputs alone: the point and height keep their 7 and the
// flag stays true. The outputs are single objects, so not even a first element may be cleared.
TEST(SurfaceDatum, ACountOfZeroDoesNothing) {
  auto d = Make("S", new LinearSurface(1, kLat), nullptr, nullptr);
  const EllipsoidDatum e;
  Point3D out(7, 7, 7);
  double h = 7;
  bool flag = true;
  EXPECT_EQ(d->ConvertPointsFromGeogToGeoc(0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->ConvertPointsFromGeocToGeog(0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->GetGeogShiftsFromWGS84(0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->GetGeocShiftsFromWGS84(0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->GetWGS84EllipsoidHeights(0, kPoints, &h, &flag), 0);
  EXPECT_EQ(d->TransformGeogPointsToDatum(e, 0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->TransformGeogPointsFromDatum(e, 0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->TransformGeocPointsToDatum(e, 0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->TransformGeocPointsFromDatum(e, 0, kPoints, &out, &flag), 0);
  EXPECT_EQ(d->GetTotalShifts2BaseEllipsoid(0, kPoints, &out, &flag), 0);
  EXPECT_EQ(out.get_X(), 7.0);
  EXPECT_EQ(h, 7.0);
  EXPECT_TRUE(flag);
}

// ---- Copies, equality, statistics ----

TEST(SurfaceDatum, CopiesCloneTheSurfacesAndKeepTheTexts) {
  auto d = Make("S", new LinearSurface(1, kLat), new LinearSurface(2, kGridX, kGridY), nullptr);
  d->setBaseDatumName(T("Base").c_str());
  d->SetErrorMessage(T("grid.gsb").c_str());
  const SurfaceDatum copy(*d);
  EXPECT_TRUE(copy == *d);
  // The pointers differ although the datums compare equal, so equality looks at the content of the
  // surfaces and each datum owns its own.
  EXPECT_NE(copy.getLatShiftSurface(), d->getLatShiftSurface());
  EXPECT_NE(copy.getBaseDatumName(), d->getBaseDatumName());
  EXPECT_EQ(catalogue_test::S(copy.getBaseDatumName()), "Base");
  // The error message takes no part in equality, so its copying needs a check of its own.
  EXPECT_EQ(catalogue_test::S(copy.GetErrorMessage()), "grid.gsb");
  EXPECT_EQ(copy.getHeightShiftSurface(), nullptr);
  SurfaceDatum assigned;
  assigned = copy;
  EXPECT_TRUE(assigned == *d);
  // The base spheroid is left out of equality too; without this line an assignment that dropped it
  // would go unnoticed.
  EXPECT_EQ(assigned.getBaseSpheroid().getSemiMajorAxis(), 6378206.4);
  // Clone returns an object the caller has to delete, hence the unique_ptr.
  std::unique_ptr<OstraDatum::Datum> clone(d->Clone());
  EXPECT_EQ(clone->GetDatumType(), DATUM_SURFACE);
  EXPECT_TRUE(*clone == *d);
  // Replacing a slot deletes the surface held there.
  d->setLatShiftSurface(nullptr);
  EXPECT_EQ(d->getLatShiftSurface(), nullptr);
  // The copy still has its latitude surface after the original dropped its own, so the two no
  // longer match.
  EXPECT_FALSE(copy == *d);
}

// The spheroid and the error message do not count. The base name is compared without regard to
// case, and a null base name differs from a set one.
TEST(SurfaceDatum, EqualityComparesExtentIdentityBaseNameAndSurfaces) {
  // Builds a new datum on each call, because the change in each case alters it and the reference
  // must stay as it was.
  auto base = [] {
    auto d = Make("S", new LinearSurface(1, kLat), new LinearSurface(1, kLon), new LinearSurface(1, kHeight));
    d->setBaseDatumName(T("Base").c_str());
    d->setExtent(OstraGeometry::BoundingBox(-10, -5, 10, 5));
    return d;
  };
  const auto reference = base();
  struct Case {
    const char *label;
    std::function<void(SurfaceDatum &)> change;
    bool equal;
  } cases[] = {
      {"unchanged", [](SurfaceDatum &) {}, true},
      {"base name in other case", [](SurfaceDatum &d) { d.setBaseDatumName(T("BASE").c_str()); }, true},
      {"other spheroid", [](SurfaceDatum &d) { d.setBaseSpheroid(Spheroid()); }, true},
      {"error message", [](SurfaceDatum &d) { d.SetErrorMessage(T("x").c_str()); }, true},
      {"other base name", [](SurfaceDatum &d) { d.setBaseDatumName(T("Other").c_str()); }, false},
      {"no base name", [](SurfaceDatum &d) { d.setBaseDatumName(nullptr); }, false},
      {"other extent", [](SurfaceDatum &d) { d.setExtent(OstraGeometry::BoundingBox(-10, -5, 10, 6)); }, false},
      {"other name", [](SurfaceDatum &d) { d.setSrInfo(Named("T")); }, false},
      {"no longitude surface", [](SurfaceDatum &d) { d.setLonShiftSurface(nullptr); }, false},
      {"other height surface", [](SurfaceDatum &d) { d.setHeightShiftSurface(new LinearSurface(1, kLat)); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    auto d = base();
    c.change(*d);
    EXPECT_EQ(*d == *reference, c.equal);
    // Checked from both sides, so that a surface or name missing on either one gives the same
    // answer.
    EXPECT_EQ(*reference == *d, c.equal);
    EXPECT_EQ(*d != *reference, !c.equal);
    const OstraDatum::Datum &asDatum = *reference;
    // Goes through the overload that takes the base class, which has to reach the same result.
    EXPECT_EQ(*d == asDatum, c.equal);
  }
  // Another datum type is never equal.
  const EllipsoidDatum e(Clarke());
  EXPECT_FALSE(*reference == static_cast<const OstraDatum::Datum &>(e));
  // The fake reports the surface type and the same name but is not a SurfaceDatum. The reported
  // type alone must therefore not be trusted for a cast to the class.
  const datum_test::FakeDatum fake(DATUM_SURFACE, "S");
  EXPECT_FALSE(*reference == static_cast<const OstraDatum::Datum &>(fake));
}

// The surfaces of one datum add their titles to a shared list by the time that datum is destroyed.
// Filled slots alone produce a title, latitude before height.
TEST(SurfaceDatum, EachSurfaceLogsItsStatisticsUnderTheFullDatumName) {
  // Long enough to show a title cut off by a buffer of fixed size.
  const std::string longName(3000, 'n');
  auto titles = std::make_shared<std::vector<std::string>>();
  {
    auto d = Make(longName.c_str(), new LinearSurface(1, kLat, {}, -1000, titles), nullptr,
                  new LinearSurface(1, kHeight, {}, -1000, titles));
    auto copy = std::make_unique<SurfaceDatum>(*d);
    // Destroys the copy while the original lives on. The two titles then come from the copy's
    // cloned surfaces, which still write to the shared list.
    copy.reset();
    ASSERT_EQ(titles->size(), 2u);
    titles->clear();
  }
  // The original has now gone out of scope and has logged its own two titles, unaffected by the
  // copy's end.
  ASSERT_EQ(titles->size(), 2u);
  EXPECT_EQ((*titles)[0], "Latitude shift surface of " + longName);
  EXPECT_EQ((*titles)[1], "Height shift surface of " + longName);
  titles->clear();
  { Make("Short", nullptr, new LinearSurface(1, kLon, {}, -1000, titles), nullptr); }
  ASSERT_EQ(titles->size(), 1u);
  EXPECT_EQ((*titles)[0], "Longitude shift surface of Short");
}

// ---- Failures ----

TEST(SurfaceDatum, ADatumOfNoKnownTypeAtTheOtherEndFailsWithTheOperationsNumbers) {
  // Each operation has its own pair of numbers: the first is reported where the type is refused,
  // the second where the operation catches that and passes it on. Both must stay in the chain.
  auto d = Make("S", new LinearSurface(1, kLat), nullptr, nullptr);
  const datum_test::FakeDatum odd(DATUM_UNKNOWN, "Odd");
  // Claims to be a surface datum without being one, and has to be refused just like the unknown
  // type.
  const datum_test::FakeDatum fakeSurface(DATUM_SURFACE, "Fake");
  Point3D out;
  bool flag;
  // The space at the end of each number keeps it from matching the start of a longer one, as "105"
  // would match "1050".
  struct Case {
    const char *label;
    std::function<void(const OstraDatum::Datum &)> call;
    const char *raised;
    const char *caught;
  } cases[] = {
      {"geog to", [&](const OstraDatum::Datum &o) { d->TransformGeogPointToDatum(o, kPoints[0], out); }, "821 ",
       "842 "},
      {"geoc to", [&](const OstraDatum::Datum &o) { d->TransformGeocPointToDatum(o, kPoints[0], out); }, "886 ",
       "892 "},
      {"geogs to", [&](const OstraDatum::Datum &o) { d->TransformGeogPointsToDatum(o, 1, kPoints, &out, &flag); },
       "947 ", "993 "},
      {"geocs to", [&](const OstraDatum::Datum &o) { d->TransformGeocPointsToDatum(o, 1, kPoints, &out, &flag); },
       "1050 ", "1054 "},
      {"geog from", [&](const OstraDatum::Datum &o) { d->TransformGeogPointFromDatum(o, kPoints[0], out); }, "1101 ",
       "1122 "},
      {"geoc from", [&](const OstraDatum::Datum &o) { d->TransformGeocPointFromDatum(o, kPoints[0], out); }, "1168 ",
       "1172 "},
      {"geogs from", [&](const OstraDatum::Datum &o) { d->TransformGeogPointsFromDatum(o, 1, kPoints, &out, &flag); },
       "1227 ", "1273 "},
      {"geocs from", [&](const OstraDatum::Datum &o) { d->TransformGeocPointsFromDatum(o, 1, kPoints, &out, &flag); },
       "1330 ", "1334 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    for (const OstraDatum::Datum *other :
         {static_cast<const OstraDatum::Datum *>(&odd), static_cast<const OstraDatum::Datum *>(&fakeSurface)}) {
      const std::string chain = Thrown([&] { c.call(*other); });
      EXPECT_TRUE(catalogue_test::Has(chain, std::string(c.raised) + "Invalid datum type")) << chain;
      EXPECT_TRUE(catalogue_test::Has(chain, c.caught)) << chain;
    }
  }
}

// The datum accepts a vector surface in a slot; the failure comes only when a shift is evaluated.
// Single and array forms both let it out as an exception and do not flag the point invalid.
TEST(SurfaceDatum, AVectorSurfaceMakesEveryShiftThrowItsFrame) {
  auto d = Make("S", new OstraDatum::VectorSurface, nullptr, nullptr);
  const EllipsoidDatum e;
  Point3D out, many[2];
  bool flags[2];
  double h;
  // These are the numbers of the catching frames. The two transformations show 842 and 1273, the
  // same frames as for a datum of unknown type.
  const struct {
    const char *label;
    std::function<void()> call;
    const char *caught;
  } cases[] = {
      {"geog to geoc", [&] { d->ConvertPointFromGeogToGeoc(kPoints[0], out); }, "453 "},
      {"geogs to geocs", [&] { d->ConvertPointsFromGeogToGeoc(2, kPoints, many, flags); }, "546 "},
      {"height", [&] { d->GetWGS84EllipsoidHeight(kPoints[0], h); }, "743 "},
      {"transform", [&] { d->TransformGeogPointToDatum(e, kPoints[0], out); }, "842 "},
      {"transform many", [&] { d->TransformGeogPointsFromDatum(e, 2, kPoints, many, flags); }, "1273 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string chain = Thrown(c.call);
    EXPECT_TRUE(catalogue_test::Has(chain, c.caught)) << chain;
    // The surface's own message has to survive the rethrow beside the operation's number.
    EXPECT_TRUE(catalogue_test::Has(chain, "Implementation for VectorSurface is pending")) << chain;
  }
}

// A record is refused for its type before its other fields, all zero here, can matter. The second
// number in each pair comes from the frame that passes the failure on.
TEST(SurfaceDatum, ARecordOfAnotherTypeIsRefusedWithReport53) {
  Kprj_Datum record{};
  record.type = KPRJ_DATUM_PARAMETRIC;
  const std::string chain = Thrown([&] { SurfaceDatum d(record); });
  EXPECT_TRUE(catalogue_test::Has(chain, "53 It is not a right type for surface datum")) << chain;
  EXPECT_TRUE(catalogue_test::Has(chain, "54 ")) << chain;
  // A null name and an empty one get the same report. The cast gives both list entries one pointer
  // type, which also selects the constructor that takes a name.
  for (const Ktxt_TChar *empty : {static_cast<const Ktxt_TChar *>(nullptr), KTXT_T("")}) {
    const std::string named = Thrown([&] { SurfaceDatum d(empty); });
    EXPECT_TRUE(catalogue_test::Has(named, "67 Datum name is empty")) << named;
    EXPECT_TRUE(catalogue_test::Has(named, "81 ")) << named;
  }
}

}  // namespace
