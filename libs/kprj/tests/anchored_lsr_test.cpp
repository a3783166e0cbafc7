// The anchored local frame (projection 53) against PROJ's cart then
// topocentric, its 2D inverse against the ground-line intersection worked
// out here, its one-point geocentric forms and its comparison; and the
// north angle on it and on Geographic.
#include "kprj_projection_test_support.h"
#include "proj_harness.h"

#include <cstdio>

using namespace kprj_projection_test;

namespace {

// Checks the projection against two outside references: PROJ itself, and geometry worked out from
// the anchor's geocentric axes. The agreement test feeds PipelineFor, Around and Ours3D to the
// harness for each row of kAnchors, and the 2D inverse test walks the same rows with its own line
// and ellipsoid intersection. The remaining tests compare the library's entry points with one
// another and pin down their failure reports. Anchors and the pipeline text are in degrees, while
// the points passed to the conversions are in radians, hence the kDeg factors.
std::string PipelineFor(double lonDeg, double latDeg, double h) {
  // The fixed text is a little over 100 characters and %.17g prints at most 24 for a finite
  // double, so three values fit in 400. Seventeen digits also let PROJ read back exactly the same
  // double.
  char text[400];
  std::snprintf(text, sizeof text,
                "+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 "
                "+lon_0=%.17g +lat_0=%.17g +h_0=%.17g",
                lonDeg, latDeg, h);
  return text;
}

// Our 3D conversion through the object's operations 16 and 17.
proj_harness::Ours Ours3D(const Kprj_MapProjectionEx *object) {
  // The lambda keeps only the pointer, so the object must outlive every call the harness makes
  // through it.
  return [object](std::vector<proj_harness::Point3> &points, bool forward) {
    const size_t n = points.size();
    std::vector<Kprj_Point> xy(n);
    std::vector<double> h(n), hout(n);
    for (size_t i = 0; i < n; ++i) {
      xy[i] = {points[i].a, points[i].b};
      h[i] = points[i].h;
    }
    ReportHolder err;
    // The points are converted in place, xy being both input and output, while the heights go to a
    // separate array.
    if (forward)
      kprj_MapProjectionApply3D(xy.data(), h.data(), object, xy.data(), hout.data(), static_cast<int32_t>(n), &err);
    else
      kprj_MapProjectionApplyInverse3D(xy.data(), h.data(), object, xy.data(), hout.data(), static_cast<int32_t>(n),
                                       &err);
    EXPECT_FALSE(err) << err.Joined();
    // The results are copied back even after a report, because the check above records a failure
    // without stopping.
    for (size_t i = 0; i < n; ++i) points[i] = {xy[i].x, xy[i].y, hout[i]};
  };
}

struct AnchorCase {
  // theta goes into the parameter block only; PipelineFor has no place for it.
  double lon, lat, h, theta;
};

// The rows cover the equator, both hemispheres, a latitude one degree from the pole and a
// longitude one degree from the antimeridian.
const AnchorCase kAnchors[] = {
    {10, 0, 0, 0},      {-70, 45, 350, 0.7}, {140, -35, -20, -2.0},
    {0, 80, 1200, 1.0}, {25, 89, 0, 0.3},    {-179, -60, 50, 3.0},
};

// Points within about 200 km of the anchor, heights within 10 km.
proj_harness::Area Around(const AnchorCase &c) {
  // A degree of longitude shrinks with cos(lat), so the span widens to match: 1.5 at the equator,
  // about 2.1 at 45°. At 89° it would be about 86, so it is capped at 20.
  const double dLat = 1.5, dLon = std::min(1.5 / std::cos(c.lat * kDeg), 20.0);
  // Latitudes stop short of the poles: the anchor at 89° gets 87.5 to 89.9. Longitudes are not
  // wrapped, so the one at -179° runs from -182 to -176.
  return {c.lon - dLon, c.lon + dLon, std::max(c.lat - dLat, -89.9), std::min(c.lat + dLat, 89.9), -10000.0, 10000.0};
}

class AnchoredTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

// Most anchors are turned by a theta that the pipeline knows nothing about, so agreement also
// shows that the rotation does not reach the converted coordinates.
TEST_F(AnchoredTest, AgreesWithPROJCartThenTopocentric) {
  unsigned seed = 53;
  for (const AnchorCase &c : kAnchors) {
    SCOPED_TRACE(::testing::Message() << "anchor " << c.lon << " " << c.lat << " " << c.h << " theta " << c.theta);
    Params params(KPRJ_INTERNAL, 53, Anchor(c.lon, c.lat, c.h, c.theta));
    ReportHolder err;
    Object object(Build(params, err));
    ASSERT_TRUE(object) << err.Joined();
    const auto d = proj_harness::Compare(PipelineFor(c.lon, c.lat, c.h), Around(c), ++seed, Ours3D(object), true);
    ASSERT_TRUE(d.failure.empty()) << d.failure;
    // Without a minimum count the error bounds below could pass on a comparison that hardly tested
    // a point.
    EXPECT_GT(d.points, 400u);
    EXPECT_LE(d.forwardMetres, 1e-6);
    // On the ground 1e-11 radians is about 0.06 mm.
    EXPECT_LE(d.inverseRadians, 1e-11);
    EXPECT_LE(d.roundTripRadians, 1e-11);
    EXPECT_LE(d.roundTripMetres, 1e-6);
    // Against PROJ's own inverse, whose heights carry its closed form's
    // error (see proj_harness.h).
    EXPECT_LE(d.inverseMetres, 5e-6);
    // The key is the same on each pass, so the test report keeps the value of the last anchor
    // only.
    RecordProperty("inverse_height_vs_proj", std::to_string(d.inverseMetres));
  }
}

TEST_F(AnchoredTest, RotationLeavesXAndYAndTwoDMatchesThreeD) {
  Params turned(KPRJ_INTERNAL, 53, Anchor(12, 48, 300, 1.0)), straight(KPRJ_INTERNAL, 53, Anchor(12, 48, 300, 0.0));
  ReportHolder err;
  Object a(Build(turned, err)), b(Build(straight, err));
  ASSERT_TRUE(a && b);
  // The first point is the anchor itself, and its entry in h is the anchor's own height of 300;
  // the checks at the end rely on both.
  std::vector<Kprj_Point> ll{{12 * kDeg, 48 * kDeg}, {12.5 * kDeg, 47.2 * kDeg}, {11.1 * kDeg, 48.9 * kDeg}};
  std::vector<double> zero(3, 0.0), h{300.0, 1500.0, -40.0}, up(3), upZero(3), back(3);
  std::vector<Kprj_Point> xa(3), xb(3), x3(3), x3zero(3), ll2(3);
  kprj_ProjectFromLatLon(a, ll.data(), xa.data(), 3, &err);
  kprj_ProjectFromLatLon(b, ll.data(), xb.data(), 3, &err);
  // Zero heights make this comparable with the 2D forward, which places its points on the
  // ellipsoid.
  kprj_MapProjectionApply3D(ll.data(), zero.data(), a, x3zero.data(), upZero.data(), 3, &err);
  kprj_MapProjectionApply3D(ll.data(), h.data(), a, x3.data(), up.data(), 3, &err);
  kprj_MapProjectionApplyInverse3D(x3.data(), up.data(), a, ll2.data(), back.data(), 3, &err);
  EXPECT_FALSE(err);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(xa[i].x, xb[i].x, 1e-8);
    EXPECT_NEAR(xa[i].y, xb[i].y, 1e-8);
    EXPECT_NEAR(x3zero[i].x, xa[i].x, 1e-8);
    EXPECT_NEAR(x3zero[i].y, xa[i].y, 1e-8);
    EXPECT_NEAR(ll2[i].x, ll[i].x, 1e-11);
    EXPECT_NEAR(ll2[i].y, ll[i].y, 1e-11);
    EXPECT_NEAR(back[i], h[i], 1e-6);
  }
  // The anchor itself: (0, 0) and, at its own height, height 0.
  EXPECT_NEAR(x3[0].x, 0.0, 1e-8);
  EXPECT_NEAR(x3[0].y, 0.0, 1e-8);
  EXPECT_NEAR(up[0], 0.0, 1e-8);
  // At height 0 the point lies 300 m below the anchor on the same normal, so x and y are still
  // zero.
  EXPECT_NEAR(xa[0].x, 0.0, 1e-8);
  EXPECT_NEAR(xa[0].y, 0.0, 1e-8);
}

// The 2D inverse: the line through the plane point at (x, y) along the
// anchor's geocentric direction meets the ellipsoid; the point above (x, y)
// at the crossing's height over the tangent plane is the answer. Worked out
// here with PROJ's cart for the geocentric positions.
TEST_F(AnchoredTest, TwoDInverseIsTheGroundLineIntersection) {
  const double e2 = (kWgsA * kWgsA - kWgsB * kWgsB) / (kWgsA * kWgsA);
  proj_harness::Peer cart("+proj=cart +ellps=WGS84");
  ASSERT_TRUE(cart.ok());
  for (const AnchorCase &c : kAnchors) {
    SCOPED_TRACE(::testing::Message() << "anchor " << c.lon << " " << c.lat);
    Params params(KPRJ_INTERNAL, 53, Anchor(c.lon, c.lat, c.h, c.theta));
    ReportHolder err;
    Object object(Build(params, err));
    ASSERT_TRUE(object);
    const double lam = c.lon * kDeg, phi = c.lat * kDeg;
    // Run works in place: longitude, latitude and height go in, and geocentric X, Y and Z come
    // back in a, b and h.
    std::vector<proj_harness::Point3> anchor{{lam, phi, c.h}};
    cart.Run(anchor, true);
    const double ax = anchor[0].a, ay = anchor[0].b, az = anchor[0].h;
    // Unit vectors of the tangent plane in geocentric axes. For the anchor at 10° on the equator,
    // east is about (-0.17, 0.98, 0) and north is (0, 0, 1).
    const double east[3] = {-std::sin(lam), std::cos(lam), 0.0};
    const double north[3] = {-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    // The order matters: entry 0 is the anchor and entry 3 is the point whose line misses the
    // ellipsoid, and both are checked by index below.
    const std::vector<Kprj_Point> plane{{0, 0}, {50000, -20000}, {-150000, 120000}, {1e8, 0}, {-3000, 7000}};
    std::vector<Kprj_Point> ll(plane.size());
    kprj_ProjectToLatLon(object, plane.data(), ll.data(), static_cast<int32_t>(plane.size()), &err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < plane.size(); ++i) {
      SCOPED_TRACE(i);
      const double px = ax + plane[i].x * east[0] + plane[i].y * north[0];
      const double py = ay + plane[i].x * east[1] + plane[i].y * north[1];
      const double pz = az + plane[i].x * east[2] + plane[i].y * north[2];
      const double a2 = kWgsA * kWgsA, b2 = a2 * (1 - e2);
      // Putting P + t·A into the ellipsoid's equation gives qa·t² + qb·t + qc = 0, where P is the
      // plane point and A the anchor's geocentric vector.
      const double qa = (ax * ax + ay * ay) / a2 + az * az / b2;
      const double qb = 2 * (ax * px + ay * py) / a2 + 2 * az * pz / b2;
      const double qc = (px * px + py * py) / a2 + pz * pz / b2 - 1;
      const double disc = qb * qb - 4 * qa * qc;
      if (disc < 0) {
        EXPECT_TRUE(IsNaNPoint(ll[i]));  // the line misses: (NaN, NaN), later points still convert
        continue;
      }
      const double t1 = (-std::sqrt(disc) - qb) / (2 * qa), t2 = (std::sqrt(disc) - qb) / (2 * qa);
      // The smaller |t| is the crossing on the near side. For plane point (0, 0) and an anchor at
      // height 0, qa = 1, qb = 2 and qc = 0, so the roots are -2, on the far side of the earth,
      // and 0, the anchor.
      const double t = std::fabs(t1) > std::fabs(t2) ? t2 : t1;
      // The crossing's height above the tangent plane, then the point at
      // that height above (x, y).
      const double up[3] = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
      // The height is measured along the ellipsoid normal, which away from the equator and poles
      // is not the direction of the line. At (50000, -20000), some 54 km out, it is roughly -230 m
      // for an anchor at height 0.
      const double u = (px + t * ax - ax) * up[0] + (py + t * ay - ay) * up[1] + (pz + t * az - az) * up[2];
      std::vector<proj_harness::Point3> ground{{px + u * up[0], py + u * up[1], pz + u * up[2]}};
      cart.Run(ground, false);
      EXPECT_NEAR(ll[i].x, ground[0].a, 1e-11);
      EXPECT_NEAR(ll[i].y, ground[0].b, 1e-11);
      // The origin stays on the anchor's normal whatever the anchor's height, so it must give back
      // the anchor's longitude and latitude.
      if (i == 0) {
        EXPECT_NEAR(ll[i].x, lam, 1e-11);
        EXPECT_NEAR(ll[i].y, phi, 1e-11);
      }
    }
    EXPECT_TRUE(IsNaNPoint(ll[3]));
  }
}

TEST_F(AnchoredTest, GeocentricOnePointForms) {
  Params params(KPRJ_INTERNAL, 53, Anchor(-70, 45, 350, 0.7));
  ReportHolder err;
  RecordKeeper r{kprj_AnchoredLSRInit(nullptr, params.p, &err)};
  ASSERT_NE(r.r, nullptr);
  proj_harness::Peer cart("+proj=cart +ellps=WGS84");
  std::vector<proj_harness::Point3> q{{-69.5 * kDeg, 45.3 * kDeg, 800.0}};
  cart.Run(q, true);
  // X and Y travel in the point, and Z is passed separately as a scalar.
  Kprj_Point xy{}, geocentric{q[0].a, q[0].b};
  double up = 0;
  kprj_AnchoredLSRFromGeocentric(r.r->parameters, &xy, &geocentric, &err, q[0].h, &up);
  EXPECT_FALSE(err);
  // The same as the 3D forward of the geodetic point.
  Kprj_Point ll{-69.5 * kDeg, 45.3 * kDeg}, xy3{};
  double h = 800.0, up3 = 0;
  kprj_AnchoredLSRFromLL3D(&ll, &h, r.r->parameters, &xy3, &up3, 1, &err);
  EXPECT_NEAR(xy.x, xy3.x, 1e-7);
  EXPECT_NEAR(xy.y, xy3.y, 1e-7);
  EXPECT_NEAR(up, up3, 1e-7);
  Kprj_Point back{};
  double z = 0;
  kprj_AnchoredLSRToGeocentric(r.r->parameters, &xy, &back, &err, up, &z);
  EXPECT_NEAR(back.x, q[0].a, 1e-7);
  EXPECT_NEAR(back.y, q[0].b, 1e-7);
  EXPECT_NEAR(z, q[0].h, 1e-7);

  // The one-point forms report under the names of the 3D conversions. err is reused, and each
  // check expects a single line, so an earlier report must not linger.
  kprj_AnchoredLSRFromGeocentric(nullptr, &xy, &geocentric, &err, 0, &up);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_AnchoredLSRFromLL3D 1 Invalid input parameters"});
  kprj_AnchoredLSRFromGeocentric(r.r->parameters, &xy, nullptr, &err, 0, &up);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_AnchoredLSRFromLL3D 2 Invalid input geog points"});
  kprj_AnchoredLSRToGeocentric(r.r->parameters, &xy, nullptr, &err, 0, &z);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_AnchoredLSRToLL3D 3 Invalid input geog points"});
  // A NaN plane point gives (NaN, NaN) and a NaN height.
  Kprj_Point nanPoint{std::nan(""), 1.0}, out{};
  double hout = 0;
  kprj_AnchoredLSRToLL3D(&nanPoint, &h, r.r->parameters, &out, &hout, 1, &err);
  EXPECT_TRUE(IsNaNPoint(out));
  EXPECT_TRUE(std::isnan(hout));
}

TEST_F(AnchoredTest, ComparisonAndCopyOfTheBlock) {
  // turned differs only in theta and higher only in height; either is enough to make the blocks
  // unequal, even though theta leaves x and y alone.
  Params a(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0.5)), same(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0.5)),
      turned(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0.6)), higher(KPRJ_INTERNAL, 53, Anchor(10, 50, 1, 0.5));
  same.Set(2, 99);  // not compared
  ReportHolder err;
  EXPECT_EQ(kprj_AnchoredLSRProParametersEqual(a.p, same.p, &err), 1);
  EXPECT_EQ(kprj_AnchoredLSRProParametersEqual(a.p, turned.p, &err), 0);
  EXPECT_EQ(kprj_AnchoredLSRProParametersEqual(a.p, higher.p, &err), 0);
  RecordKeeper r{kprj_AnchoredLSRInit(nullptr, a.p, &err)};
  ASSERT_NE(r.r, nullptr);
  void *copy = kprj_AnchoredLSRCopyParameters(r.r->parameters, nullptr, &err);
  ASSERT_NE(copy, nullptr);
  // The comparison is bitwise over 23 doubles. The copy is a separate allocation that the caller
  // frees.
  EXPECT_EQ(std::memcmp(copy, r.r->parameters, 23 * sizeof(double)), 0);
  kmsc_HeapFree(copy);
}

TEST_F(AnchoredTest, NorthAngle) {
  ReportHolder err;
  Params geographic(KPRJ_INTERNAL, 0);
  EXPECT_NEAR(kprj_ComputeNorthAngleFromXAxis(10, 45, KTXT_T("degrees"), geographic.p, &err), kPi / 2, 1e-12);
  EXPECT_FALSE(err);
  // One degree further north would pass the pole, yet the answer must still be +y.
  EXPECT_NEAR(kprj_ComputeNorthAngleFromXAxis(10, 89.5, KTXT_T("degrees"), geographic.p, &err), kPi / 2, 1e-12);

  // Near the pole the direction comes from the point one degree south.
  Params polar(KPRJ_INTERNAL, 53, Anchor(0, 89.8, 0, 0));
  Object object(Build(polar, err));
  ASSERT_TRUE(object);
  const Kprj_Point ll{30 * kDeg, 89.5 * kDeg};
  Kprj_Point here{}, south{};
  kprj_ProjectFromLatLon(object, &ll, &here, 1, &err);
  // The constant is one degree in radians, so the neighbour of 89.5° lies at 88.5°.
  const Kprj_Point southLL{ll.x, ll.y - 0.017453292519943295};
  kprj_ProjectFromLatLon(object, &southLL, &south, 1, &err);
  // The vector runs from the southern point to this one, so it points north.
  const double expected = std::atan2(here.y - south.y, here.x - south.x);
  EXPECT_NEAR(kprj_ComputeNorthAngleFromXAxis(here.x, here.y, KTXT_T("meters"), polar.p, &err), expected, 1e-9);
  EXPECT_FALSE(err);
  // Away from the pole the northern neighbour serves and north is near +y.
  EXPECT_NEAR(kprj_ComputeNorthAngleFromXAxis(0, 0, KTXT_T("meters"), polar.p, &err), kPi / 2, 1e-3);

  // A point that does not project has no direction: 0 with a report.
  EXPECT_EQ(kprj_ComputeNorthAngleFromXAxis(1e9, 0, KTXT_T("meters"), polar.p, &err), 0.0);
  // Zero is also a valid angle, along +x, so only the report tells a failure apart.
  EXPECT_EQ(err.Lines(),
            std::vector<std::string>{"kprj_ComputeNorthAngleFromXAxis 1 No direction to grid north at this point"});
  Params bad(KPRJ_INTERNAL, 72);
  EXPECT_EQ(kprj_ComputeNorthAngleFromXAxis(0, 0, KTXT_T("meters"), bad.p, &err), 0.0);
  // Only the first line is compared, the one from the failed initialisation.
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectionPairInit 2 Error returned from kprj_ProjectionInit");
}
