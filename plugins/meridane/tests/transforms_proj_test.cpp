// The math transforms side by side with PROJ on the same CRS pairs, each
// written once as native records and once as a PROJ definition, over a
// fixed grid across the area plus seeded random points, forward and back:
// one datum (geographic and UTM, against PROJ's series form of transverse
// Mercator), a seven-parameter datum (cart, coordinate-frame helmert,
// inverse cart), a three-parameter datum (Molodensky), the NTv2 grid datum
// of the grid the tests write (hgridshift), geocentric coordinates (cart)
// and geographic WGS 84 (the datum pipelines).
#include "transform_test_support.h"

#include <meridane/MathTransforms.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace meridane_test;

constexpr double kMetresPerDegree = 6378137.0 * kDeg;
constexpr double kArcSecond = kPi / (180.0 * 3600.0);

// How the coordinates of a side are compared: geographic degrees or
// radians (horizontal differences converted to metres on the equatorial
// radius, and reported as degrees of arc: latitude, and longitude times
// the cosine of the latitude), or metres.
enum class Kind { Degrees, Radians, Metres };

struct Worst {
  double metres = 0;   // horizontal, on the ground
  double degrees = 0;  // horizontal, geographic sides only
  double height = 0;   // relative to max(1, |z|)
  size_t compared = 0;
};

Worst Compare(const std::vector<double> &ours, const std::vector<double> &theirs, int dimension, Kind kind) {
  Worst w;
  for (size_t i = 0; i + dimension <= ours.size(); i += dimension) {
    const double dx = ours[i] - theirs[i], dy = ours[i + 1] - theirs[i + 1];
    if (!std::isfinite(theirs[i]) || theirs[i] == HUGE_VAL) {
      ADD_FAILURE() << "PROJ failed at point " << i / dimension;
      continue;
    }
    ++w.compared;
    if (kind == Kind::Metres) {
      w.metres = std::max(w.metres, std::hypot(dx, dy));
    } else {
      const double toDegrees = kind == Kind::Radians ? 1.0 / kDeg : 1.0;
      const double lat = theirs[i + 1] * toDegrees * kDeg;
      const double ex = dx * toDegrees * std::cos(lat), ey = dy * toDegrees;
      w.metres = std::max(w.metres, std::hypot(ex, ey) * kMetresPerDegree);
      w.degrees = std::max({w.degrees, std::fabs(ex), std::fabs(ey)});
    }
    if (dimension == 3)
      w.height = std::max(w.height, std::fabs(ours[i + 2] - theirs[i + 2]) / std::max(1.0, std::fabs(theirs[i + 2])));
  }
  return w;
}

// Our transform and PROJ over the same values; every point of ours must
// succeed.
Worst RunBoth(const iso::referencing::operation::MathTransform &ours, const ProjPeer &peer, bool peerForward,
              const std::vector<double> &input, int dimension, Kind kind) {
  std::vector<double> mine(input), theirs(input);
  const int count = static_cast<int>(input.size() / dimension);
  EXPECT_TRUE(ours.transform(mine.data(), 0, mine.data(), 0, count));
  peer.Run(theirs, dimension, peerForward);
  return Compare(mine, theirs, dimension, kind);
}

// A PROJ definition from a format with doubles.
template <class... Args>
std::string Def(const char *format, Args... args) {
  char text[1200];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

const char kDegIn[] = "+step +proj=unitconvert +xy_in=deg +xy_out=rad ";
const char kDegOut[] = "+step +proj=unitconvert +xy_in=rad +xy_out=deg ";

class TransformsProj : public ::testing::Test {
 protected:
  FakeFactoryScope factory;
};

// One datum: geographic WGS 84 in degrees and UTM zone 31 on WGS 84, in two
// and three dimensions (heights in metres above WGS 84 on both sides).
TEST_F(TransformsProj, GeographicAndUtmOnOneDatumMatchTheSeriesTransverseMercator) {
  const std::string utm = std::string("+proj=pipeline ") + kDegIn + "+step +proj=utm +approx +zone=31 +ellps=WGS84";
  const ProjPeer peer(utm);
  ASSERT_TRUE(peer.ok());
  for (int dimension : {2, 3}) {
    SCOPED_TRACE(dimension);
    const ElevationHolder heights = dimension == 3 ? HeightsOn(u"WGS 84", u"WGS 84", u"meters") : ElevationHolder();
    const CRSPtr geographic = MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees", heights);
    const CRSPtr projected = MakeCRS(NativeOn(1, u"WGS 84", u"WGS 84", 31), u"meters", heights);
    const kprj::MathTransform forward(geographic, projected, false);
    ASSERT_EQ(forward.getSourceDimensions(), dimension);
    // The library's inverse series (its footpoint latitude) and PROJ's
    // agree to 1e-9 degrees up to the mid latitudes near the meridian;
    // across the whole zone and up to its polar limits they differ by up to
    // 8.5e-9 degrees (about a millimetre, at 60 to 70 degrees).
    struct Area {
      double west, east, south, north, inverseDegrees;
    };
    for (const Area &area : {Area{1.5, 4.5, -30, 30, 1e-9}, Area{0.0, 6.0, -80, 84, 1e-8}}) {
      SCOPED_TRACE(area.west);
      const std::vector<double> points =
          AreaValues(area.west, area.east, area.south, area.north, dimension, 31, 9, 400, -100, 3000);
      const Worst there = RunBoth(forward, peer, true, points, dimension, Kind::Metres);
      EXPECT_EQ(there.compared, points.size() / dimension);
      EXPECT_LT(there.metres, 1e-3);
      if (dimension == 3) {
        EXPECT_EQ(there.height, 0.0);
      }
      // Back from PROJ's projected points, through the inverse transform.
      std::vector<double> projectedPoints(points);
      peer.Run(projectedPoints, dimension, true);
      const auto inverse = forward.inverse();
      const Worst back = RunBoth(*inverse, peer, false, projectedPoints, dimension, Kind::Degrees);
      EXPECT_LT(back.degrees, area.inverseDegrees);
      if (dimension == 3) {
        EXPECT_EQ(back.height, 0.0);
      }
    }
  }
}

// A seven-parameter datum to WGS 84, UTM zone 31 on both sides, points at
// height 0 (the pair shifts in two dimensions). The way back shifts with
// the negated parameters, as PROJ does when given them.
TEST_F(TransformsProj, SevenParameterDatumMatchesTheCoordinateFrameHelmertPipeline) {
  const double rx = 5.0420e-06 / kArcSecond, ry = 1.6968e-06 / kArcSecond, rz = -1.4932e-05 / kArcSecond;
  const double ppm = 8.3e-6 * 1e6;
  const ProjPeer there(
      Def("+proj=pipeline +step +inv +proj=utm +approx +zone=31 +ellps=bessel +step +proj=cart "
          "+ellps=bessel +step +proj=helmert +x=582 +y=105 +z=414 +rx=%.17g +ry=%.17g +rz=%.17g "
          "+s=%.17g +convention=coordinate_frame +step +inv +proj=cart +ellps=WGS84 +step "
          "+proj=utm +approx +zone=31 +ellps=WGS84",
          rx, ry, rz, ppm));
  const ProjPeer back(
      Def("+proj=pipeline +step +inv +proj=utm +approx +zone=31 +ellps=WGS84 +step +proj=cart "
          "+ellps=WGS84 +step +proj=helmert +x=-582 +y=-105 +z=-414 +rx=%.17g +ry=%.17g +rz=%.17g "
          "+s=%.17g +convention=coordinate_frame +step +inv +proj=cart +ellps=bessel +step "
          "+proj=utm +approx +zone=31 +ellps=bessel",
          -rx, -ry, -rz, -ppm));
  ASSERT_TRUE(there.ok() && back.ok());
  const CRSPtr bessel = MakeCRS(NativeOn(1, u"Bessel 1841", u"Seven", 31), u"meters");
  const CRSPtr wgs84 = MakeCRS(NativeOn(1, u"WGS 84", u"WGS 84", 31), u"meters");
  const kprj::MathTransform forward(bessel, wgs84, false);
  std::vector<double> points;
  {
    // Projected points of the zone's area: 0.5..5.5 E, 40..60 N.
    const ProjPeer project(std::string("+proj=pipeline ") + kDegIn + "+step +proj=utm +approx +zone=31 +ellps=bessel");
    points = AreaValues(0.5, 5.5, 40, 60, 2, 7, 9, 400);
    project.Run(points, 2, true);
  }
  const Worst w = RunBoth(forward, there, true, points, 2, Kind::Metres);
  EXPECT_EQ(w.compared, points.size() / 2);
  EXPECT_LT(w.metres, 1e-3);
  std::vector<double> shifted(points);
  there.Run(shifted, 2, true);
  EXPECT_GT(std::hypot(shifted[0] - points[0], shifted[1] - points[1]), 10.0) << "the shift is there";
  const Worst w2 = RunBoth(*forward.inverse(), back, true, shifted, 2, Kind::Metres);
  EXPECT_LT(w2.metres, 1e-3);
}

// A three-parameter datum to WGS 84, geographic in degrees on both sides:
// the datum layer shifts three-parameter datums by the Molodensky formulas.
TEST_F(TransformsProj, ThreeParameterDatumMatchesMolodensky) {
  const double aIntl = 6378388, fIntl = (6378388 - 6356911.9461279465) / 6378388.0;
  const double aWgs = 6378137, fWgs = (6378137 - 6356752.314245179) / 6378137.0;
  const ProjPeer there(
      Def("+proj=pipeline %s+step +proj=molodensky +ellps=intl +dx=-87 +dy=-98 +dz=-121 +da=%.17g "
          "+df=%.17g %s",
          kDegIn, aWgs - aIntl, fWgs - fIntl, kDegOut));
  const ProjPeer back(
      Def("+proj=pipeline %s+step +proj=molodensky +ellps=WGS84 +dx=87 +dy=98 +dz=121 +da=%.17g "
          "+df=%.17g %s",
          kDegIn, aIntl - aWgs, fIntl - fWgs, kDegOut));
  ASSERT_TRUE(there.ok() && back.ok());
  const CRSPtr ed50 = MakeCRS(NativeOn(0, u"International 1924", u"European 1950"), u"degrees");
  const CRSPtr wgs84 = MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees");
  const kprj::MathTransform forward(ed50, wgs84, false);
  const std::vector<double> points = AreaValues(-10, 30, 35, 65, 2, 50, 9, 400);
  const Worst w = RunBoth(forward, there, true, points, 2, Kind::Degrees);
  EXPECT_EQ(w.compared, points.size() / 2);
  EXPECT_LT(w.metres, 1e-3);
  std::vector<double> shifted(points);
  there.Run(shifted, 2, true);
  const Worst w2 = RunBoth(*forward.inverse(), back, true, shifted, 2, Kind::Degrees);
  EXPECT_LT(w2.metres, 1e-3);
}

// The grid datum to its base datum against hgridshift on the same file,
// both ways, inside the grid.
TEST_F(TransformsProj, GridDatumMatchesHgridshiftOnTheSameFile) {
  const ProjPeer peer(std::string("+proj=pipeline ") + kDegIn +
                      "+step +proj=hgridshift +grids=meridane_transform.gsb " + kDegOut);
  ASSERT_TRUE(peer.ok());
  const CRSPtr grid = MakeCRS(NativeOn(0, u"Clarke 1880 (IGN)", u"Grid test"), u"degrees");
  const CRSPtr base = MakeCRS(NativeOn(0, u"GRS 1980", u"Grid base"), u"degrees");
  const kprj::MathTransform forward(grid, base, false);
  const std::vector<double> points = AreaValues(0.2, 5.8, 47.2, 51.8, 2, 94, 9, 400);
  const Worst w = RunBoth(forward, peer, true, points, 2, Kind::Degrees);
  EXPECT_EQ(w.compared, points.size() / 2);
  EXPECT_LT(w.degrees, 1e-8);
  std::vector<double> shifted(points);
  peer.Run(shifted, 2, true);
  // The shift is the grid's: about 1.5 to 3 arc-seconds north.
  EXPECT_NEAR((shifted[1] - points[1]) * 3600, GridLatShiftSeconds(points[0], points[1]), 1e-3);
  // Back, the datum layer subtracts the shift found at the point it is
  // given, as PROJ's forward shift at that point gives it; PROJ's own
  // inverse iterates to the point whose shift lands there, which differs by
  // the shift times its gradient (some 1e-8 degrees on this grid).
  const auto inverse = forward.inverse();
  std::vector<double> mine(shifted), oneStep(shifted);
  EXPECT_TRUE(inverse->transform(mine.data(), 0, mine.data(), 0, static_cast<int>(mine.size() / 2)));
  peer.Run(oneStep, 2, true);
  for (size_t i = 0; i < oneStep.size(); ++i) oneStep[i] = 2 * shifted[i] - oneStep[i];
  EXPECT_LT(Compare(mine, oneStep, 2, Kind::Degrees).degrees, 1e-8);
  const Worst iterated = RunBoth(*inverse, peer, false, shifted, 2, Kind::Degrees);
  EXPECT_LT(iterated.degrees, 1e-7);
}

// Geocentric coordinates against cart on the source's own ellipsoid, from
// geographic WGS 84 and from UTM on the seven-parameter datum, with
// heights, and back.
TEST_F(TransformsProj, GeocentricMatchesCartOnTheSourceDatum) {
  struct Case {
    const char *name;
    CRSPtr crs;
    std::string definition;  // from the source's coordinates to X, Y, Z
    Kind kind;
  };
  const ElevationHolder wgsHeights = HeightsOn(u"WGS 84", u"WGS 84", u"meters");
  const ElevationHolder besselHeights = HeightsOn(u"Bessel 1841", u"Seven", u"meters");
  const std::vector<Case> cases = {
      {"geographic WGS 84", MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees", wgsHeights),
       std::string("+proj=pipeline ") + kDegIn + "+step +proj=cart +ellps=WGS84", Kind::Degrees},
      {"geographic Bessel", MakeCRS(NativeOn(0, u"Bessel 1841", u"Seven"), u"degrees", besselHeights),
       std::string("+proj=pipeline ") + kDegIn + "+step +proj=cart +ellps=bessel", Kind::Degrees},
      {"geographic WGS 84 in radians", MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"radians", wgsHeights),
       "+proj=cart +ellps=WGS84", Kind::Radians},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProjPeer peer(c.definition);
    ASSERT_TRUE(peer.ok());
    std::vector<double> points = AreaValues(-180, 180, -89, 89, 3, 3, 9, 400, -50, 4000);
    if (c.kind == Kind::Radians)
      for (size_t i = 0; i < points.size(); i += 3) points[i] *= kDeg, points[i + 1] *= kDeg;
    const kprj::GeocentricMathTransform forward(c.crs, false);
    std::vector<double> mine(points), theirs(points);
    EXPECT_TRUE(forward.transform(mine.data(), 0, mine.data(), 0, static_cast<int>(points.size() / 3)));
    peer.Run(theirs, 3, true);
    double worst = 0;
    for (size_t i = 0; i < mine.size(); ++i) worst = std::max(worst, std::fabs(mine[i] - theirs[i]));
    EXPECT_LT(worst, 1e-4) << "metres";
    const auto inverse = forward.inverse();
    const Worst back = RunBoth(*inverse, peer, false, theirs, 3, c.kind);
    EXPECT_LT(back.metres, 1e-4);
    EXPECT_LT(back.height, 1e-4);
  }
}

// The geodetic transform: UTM on the seven-parameter datum to geographic
// WGS 84 in radians, against the same pipeline as the generic transform.
TEST_F(TransformsProj, GeodeticMatchesTheDatumPipeline) {
  const double rx = 5.0420e-06 / kArcSecond, ry = 1.6968e-06 / kArcSecond, rz = -1.4932e-05 / kArcSecond;
  const ProjPeer peer(
      Def("+proj=pipeline +step +inv +proj=utm +approx +zone=31 +ellps=bessel +step +proj=cart "
          "+ellps=bessel +step +proj=helmert +x=582 +y=105 +z=414 +rx=%.17g +ry=%.17g +rz=%.17g "
          "+s=%.17g +convention=coordinate_frame +step +inv +proj=cart +ellps=WGS84",
          rx, ry, rz, 8.3));
  ASSERT_TRUE(peer.ok());
  const CRSPtr bessel = MakeCRS(NativeOn(1, u"Bessel 1841", u"Seven", 31), u"meters");
  std::vector<double> points = AreaValues(0.5, 5.5, 40, 60, 2, 11, 9, 400);
  const ProjPeer project(std::string("+proj=pipeline ") + kDegIn + "+step +proj=utm +approx +zone=31 +ellps=bessel");
  project.Run(points, 2, true);
  const kprj::GeodeticMathTransform forward(bessel, false);
  const Worst w = RunBoth(forward, peer, true, points, 2, Kind::Radians);
  EXPECT_EQ(w.compared, points.size() / 2);
  EXPECT_LT(w.metres, 1e-3);
}

// Heights in feet to heights in metres on one datum and projection: the
// height is scaled and nothing else changes.
TEST_F(TransformsProj, HeightsInFeetScaleExactly) {
  const CRSPtr feet = MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees", HeightsOn(u"WGS 84", u"WGS 84", u"feet"));
  const CRSPtr metres =
      MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees", HeightsOn(u"WGS 84", u"WGS 84", u"meters"));
  const kprj::MathTransform forward(feet, metres, false);
  const std::vector<double> points = AreaValues(-170, 170, -80, 80, 3, 5, 9, 400, -1000, 30000);
  std::vector<double> out(points.size());
  EXPECT_TRUE(forward.transform(points.data(), 0, out.data(), 0, static_cast<int>(points.size() / 3)));
  for (size_t i = 0; i < points.size(); i += 3) {
    EXPECT_EQ(out[i], points[i]);
    EXPECT_EQ(out[i + 1], points[i + 1]);
    EXPECT_NEAR(out[i + 2], points[i + 2] * 0.3048, 1e-12 * std::max(1.0, std::fabs(points[i + 2])));
  }
  std::vector<double> back(points.size());
  EXPECT_TRUE(forward.inverse()->transform(out.data(), 0, back.data(), 0, static_cast<int>(points.size() / 3)));
  for (size_t i = 2; i < points.size(); i += 3)
    EXPECT_NEAR(back[i], points[i], 1e-12 * std::max(1.0, std::fabs(points[i])));
}

}  // namespace
