// Ellipsoid datums side by side with PROJ on 10^5 seeded random points per
// case: geographic ⇄ geocentric against cart, translation-only shifts
// outside the polar zone against molodensky (standard form), seven-
// parameter shifts against cart → helmert (coordinate frame) → inverse
// cart, the polar zone against the same pipeline with translations only,
// and the continuity of results across both limits of the polar blend.
#include "kprj/EllipsoidDatum.h"
#include "kprj_test_support.h"
#include "proj_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using kprj_test::T;
using OstraDatum::EllipsoidDatum;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;
using OstraGeometry::Point3D;
using proj_harness::Peer;
using proj_harness::Point3;

constexpr double kPi = 3.141592653589793;
constexpr double kArcSecond = kPi / (180.0 * 3600.0);
constexpr int kPoints = 100000;

struct Ellipsoid {
  const char *name;
  double a, b;
};
const Ellipsoid kWgs84{"WGS 84", 6378137.0, 6356752.314245179};
const Ellipsoid kClarke{"Clarke 1866", 6378206.4, 6356583.8};
const Ellipsoid kInternational{"International 1924", 6378388.0, 6356911.946127946};
const Ellipsoid kBessel{"Bessel 1841", 6377397.155, 6356078.962818189};
const Ellipsoid kAiry{"Airy 1830", 6377563.396, 6356256.909237285};
const Ellipsoid kSphere{"Sphere", 6370997.0, 6370997.0};

std::string Axes(const Ellipsoid &e) {
  char text[96];
  std::snprintf(text, sizeof text, "+a=%.17g +b=%.17g", e.a, e.b);
  return text;
}

Spheroid ToSpheroid(const Ellipsoid &e) {
  SpatialReferenceInfo info;
  info.setName(T(e.name).c_str());
  return Spheroid(info, e.a, e.b);
}

struct Seven {
  double tx, ty, tz, rx, ry, rz, scale;
};

EllipsoidDatum MakeDatum(const Ellipsoid &e, const char *name, const Seven &p) {
  EllipsoidDatum d(ToSpheroid(e));
  SpatialReferenceInfo info;
  info.setName(T(name).c_str());
  d.setSrInfo(info);
  d.setTransX(p.tx);
  d.setTransY(p.ty);
  d.setTransZ(p.tz);
  d.setRotationX(p.rx);
  d.setRotationY(p.ry);
  d.setRotationZ(p.rz);
  d.setScaleChange(p.scale);
  return d;
}

// Seeded points with latitudes drawn from [latMin, latMax] (either sign
// when bothHemispheres), any longitude and heights within ±10 km.
std::vector<Point3> RandomPoints(unsigned seed, double latMin, double latMax, bool bothHemispheres) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Point3> points(kPoints);
  for (Point3 &p : points) {
    p.a = (2 * unit(engine) - 1) * kPi;
    p.b = latMin + unit(engine) * (latMax - latMin);
    if (bothHemispheres && unit(engine) < 0.5) p.b = -p.b;
    p.h = (2 * unit(engine) - 1) * 10000.0;
  }
  return points;
}

std::vector<Point3D> ToPoints(const std::vector<Point3> &v) {
  std::vector<Point3D> points;
  points.reserve(v.size());
  for (const Point3 &p : v) points.emplace_back(p.a, p.b, p.h);
  return points;
}

double LonDiff(double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }

struct Worst {
  double lon = 0, lat = 0, h = 0;
  void Add(const Point3D &ours, const Point3 &theirs) {
    lon = std::max(lon, LonDiff(ours.get_X(), theirs.a));
    lat = std::max(lat, std::fabs(ours.get_Y() - theirs.b));
    h = std::max(h, std::fabs(ours.get_Z() - theirs.h));
  }
};

// Our datum shift of the points, every flag checked.
std::vector<Point3D> Shift(const EllipsoidDatum &from, const EllipsoidDatum &to, const std::vector<Point3> &in) {
  const std::vector<Point3D> points = ToPoints(in);
  std::vector<Point3D> out(points.size());
  std::vector<char> flags(points.size(), 0);
  const int32_t done = from.TransformGeogPointsToDatum(to, static_cast<int32_t>(points.size()), points.data(),
                                                       out.data(), reinterpret_cast<bool *>(flags.data()));
  EXPECT_EQ(done, static_cast<int32_t>(points.size()));
  return out;
}

const Ellipsoid *const kEllipsoids[] = {&kWgs84, &kClarke, &kInternational, &kBessel, &kAiry, &kSphere};

TEST(EllipsoidDatumProj, GeographicToGeocentricMatchesCart) {
  unsigned seed = 1;
  for (const Ellipsoid *e : kEllipsoids) {
    SCOPED_TRACE(e->name);
    Peer cart("+proj=cart " + Axes(*e));
    ASSERT_TRUE(cart.ok());
    std::vector<Point3> theirs = RandomPoints(seed++, 0, kPi / 2, true);
    const std::vector<Point3D> in = ToPoints(theirs);
    std::vector<Point3D> ours(in.size());
    std::vector<char> flags(in.size());
    const EllipsoidDatum datum(ToSpheroid(*e));
    ASSERT_EQ(
        datum.ConvertPointsFromGeogToGeoc(kPoints, in.data(), ours.data(), reinterpret_cast<bool *>(flags.data())),
        kPoints);
    cart.Run(theirs, true);
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i)
      worst = std::max({worst, std::fabs(ours[i].get_X() - theirs[i].a), std::fabs(ours[i].get_Y() - theirs[i].b),
                        std::fabs(ours[i].get_Z() - theirs[i].h)});
    EXPECT_LE(worst, 1e-8);
  }
}

// PROJ's inverse height is p / cos φ − N, which turns the closed form's
// small latitude error (about 1e-13 rad) into (N + h) tan φ times it: up to
// a micrometre at 45°, more towards the poles. Heights are therefore held
// against PROJ where |φ| ≤ 45° and against the exact heights everywhere.
TEST(EllipsoidDatumProj, GeocentricToGeographicMatchesInverseCart) {
  unsigned seed = 100;
  for (const Ellipsoid *e : kEllipsoids) {
    SCOPED_TRACE(e->name);
    Peer cart("+proj=cart " + Axes(*e));
    ASSERT_TRUE(cart.ok());
    const std::vector<Point3> geographic = RandomPoints(seed++, 0, kPi / 2, true);
    std::vector<Point3> geocentric = geographic;
    cart.Run(geocentric, true);
    std::vector<Point3> theirs = geocentric;
    cart.Run(theirs, false);
    const std::vector<Point3D> in = ToPoints(geocentric);
    std::vector<Point3D> ours(in.size());
    std::vector<char> flags(in.size());
    const EllipsoidDatum datum(ToSpheroid(*e));
    ASSERT_EQ(
        datum.ConvertPointsFromGeocToGeog(kPoints, in.data(), ours.data(), reinterpret_cast<bool *>(flags.data())),
        kPoints);
    double angle = 0, heightPeer = 0, heightExact = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      angle = std::max({angle, LonDiff(ours[i].get_X(), theirs[i].a), std::fabs(ours[i].get_Y() - theirs[i].b)});
      if (std::fabs(geographic[i].b) <= kPi / 4)
        heightPeer = std::max(heightPeer, std::fabs(ours[i].get_Z() - theirs[i].h));
      heightExact = std::max(heightExact, std::fabs(ours[i].get_Z() - geographic[i].h));
    }
    EXPECT_LE(angle, 1e-12);
    EXPECT_LE(heightPeer, 1e-6);
    EXPECT_LE(heightExact, 1e-8);
  }
}

struct ShiftCase {
  const char *label;
  const Ellipsoid *source, *target;
  Seven s, t;
};

// Translation-only pairs (mode 1) and the PROJ molodensky string of their
// differenced block.
const ShiftCase kTranslationCases[] = {
    {"NAD27 to WGS 84", &kClarke, &kWgs84, {-8, 160, 176, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
    {"ED50 to NAD27", &kInternational, &kClarke, {-87, -98, -121, 0, 0, 0, 0}, {-8, 160, 176, 0, 0, 0, 0}},
    {"same ellipsoid", &kBessel, &kBessel, {582, 105, 414, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
    {"large shift to a sphere", &kAiry, &kSphere, {375, -111, 431, 0, 0, 0, 0}, {-1200, 800, 2500, 0, 0, 0, 0}},
};

std::string Molodensky(const ShiftCase &c) {
  const double f = (c.source->a - c.source->b) / c.source->a, ft = (c.target->a - c.target->b) / c.target->a;
  char text[256];
  std::snprintf(text, sizeof text, "+proj=molodensky %s +dx=%.17g +dy=%.17g +dz=%.17g +da=%.17g +df=%.17g",
                Axes(*c.source).c_str(), c.s.tx - c.t.tx, c.s.ty - c.t.ty, c.s.tz - c.t.tz, c.target->a - c.source->a,
                ft - f);
  return text;
}

std::string HelmertPipeline(const ShiftCase &c) {
  const double scale = c.s.scale != c.t.scale ? (c.s.scale + 1) / (c.t.scale + 1) : 1.0;
  char text[512];
  std::snprintf(text, sizeof text,
                "+proj=pipeline +step +proj=cart %s +step +proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g "
                "+ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv +proj=cart %s",
                Axes(*c.source).c_str(), c.s.tx - c.t.tx, c.s.ty - c.t.ty, c.s.tz - c.t.tz,
                (c.s.rx - c.t.rx) / kArcSecond, (c.s.ry - c.t.ry) / kArcSecond, (c.s.rz - c.t.rz) / kArcSecond,
                (scale - 1) * 1e6, Axes(*c.target).c_str());
  return text;
}

TEST(EllipsoidDatumProj, TranslationsOutsideThePolarZoneMatchMolodensky) {
  unsigned seed = 200;
  for (const ShiftCase &c : kTranslationCases) {
    SCOPED_TRACE(c.label);
    Peer peer(Molodensky(c));
    ASSERT_TRUE(peer.ok()) << Molodensky(c);
    std::vector<Point3> theirs = RandomPoints(seed++, 0, 1.55247, true);
    const std::vector<Point3D> ours = Shift(MakeDatum(*c.source, "S", c.s), MakeDatum(*c.target, "T", c.t), theirs);
    peer.Run(theirs, true);
    Worst w;
    for (size_t i = 0; i < ours.size(); ++i) w.Add(ours[i], theirs[i]);
    EXPECT_LE(w.lon, 1e-12);
    EXPECT_LE(w.lat, 1e-12);
    EXPECT_LE(w.h, 1e-9);
  }
}

const ShiftCase kSevenCases[] = {
    {"rotations and scale to WGS 84",
     &kBessel,
     &kWgs84,
     {582, 105, 414, 1.04 * kArcSecond, 0.35 * kArcSecond, -3.08 * kArcSecond, 8.3e-6},
     {0, 0, 0, 0, 0, 0, 0}},
    {"between two seven-parameter datums",
     &kAiry,
     &kInternational,
     {446.448, -125.157, 542.06, 0.15 * kArcSecond, 0.247 * kArcSecond, 0.842 * kArcSecond, -20.489e-6},
     {-87, -98, -121, 0.1 * kArcSecond, -0.2 * kArcSecond, 0.3 * kArcSecond, 1.5e-6}},
    {"scale only", &kClarke, &kClarke, {0, 0, 0, 0, 0, 0, 3e-6}, {0, 0, 0, 0, 0, 0, -2e-6}},
    {"rotation only, large", &kWgs84, &kSphere, {0, 0, 0, 0, 0, 20 * kArcSecond, 0}, {0, 0, 0, 0, 0, 0, 0}},
};

TEST(EllipsoidDatumProj, SevenParametersMatchTheHelmertPipeline) {
  unsigned seed = 300;
  for (const ShiftCase &c : kSevenCases) {
    SCOPED_TRACE(c.label);
    Peer peer(HelmertPipeline(c));
    ASSERT_TRUE(peer.ok()) << HelmertPipeline(c);
    std::vector<Point3> theirs = RandomPoints(seed++, 0, kPi / 2, true);
    const std::vector<Point3D> ours = Shift(MakeDatum(*c.source, "S", c.s), MakeDatum(*c.target, "T", c.t), theirs);
    peer.Run(theirs, true);
    Worst w;
    for (size_t i = 0; i < ours.size(); ++i) w.Add(ours[i], theirs[i]);
    EXPECT_LE(w.lon, 1e-12);
    EXPECT_LE(w.lat, 1e-12);
  }
}

// Close to a pole a longitude means little: it is compared as the arc it
// spans on its parallel, lon difference × cos φ.
TEST(EllipsoidDatumProj, ThePolarZoneFollowsTheGeocentricRoute) {
  unsigned seed = 400;
  for (const ShiftCase &c : kTranslationCases) {
    SCOPED_TRACE(c.label);
    Peer peer(HelmertPipeline(c));
    ASSERT_TRUE(peer.ok());
    std::vector<Point3> theirs = RandomPoints(seed++, 1.55422, kPi / 2, true);
    const std::vector<Point3D> ours = Shift(MakeDatum(*c.source, "S", c.s), MakeDatum(*c.target, "T", c.t), theirs);
    peer.Run(theirs, true);
    double lon = 0, lat = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      lon = std::max(lon, LonDiff(ours[i].get_X(), theirs[i].a) * std::cos(theirs[i].b));
      lat = std::max(lat, std::fabs(ours[i].get_Y() - theirs[i].b));
    }
    EXPECT_LE(lon, 1e-12);
    EXPECT_LE(lat, 1e-12);
  }
}

// Across each limit of the blend the result has no jump. Over three inputs
// 1e-10 rad apart (the middle one on the limit) the second difference of
// the results can only show the blend's change of slope, 1e-10 / 0.00175
// times the gap between the two routes there (exact route against
// Molodensky, both from PROJ); a jump would show the whole gap.
TEST(EllipsoidDatumProj, ResultsAreContinuousAcrossTheBlendLimits) {
  for (const ShiftCase &c : kTranslationCases) {
    SCOPED_TRACE(c.label);
    const EllipsoidDatum s = MakeDatum(*c.source, "S", c.s), t = MakeDatum(*c.target, "T", c.t);
    Peer exact(HelmertPipeline(c)), molodensky(Molodensky(c));
    ASSERT_TRUE(exact.ok() && molodensky.ok());
    for (double limit : {1.55247, 1.55422, -1.55247, -1.55422})
      for (double lon : {-3.0, -1.0, 0.0, 0.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " lon " << lon);
        const double step = 1e-10, kink = 2 * step / (1.55422 - 1.55247);
        Point3D r[3];
        for (int k = 0; k < 3; ++k)
          ASSERT_TRUE(s.TransformGeogPointToDatum(t, Point3D(lon, limit + (k - 1) * step, 100), r[k]));
        std::vector<Point3> g{{lon, limit, 100}}, m{{lon, limit, 100}};
        exact.Run(g, true);
        molodensky.Run(m, true);
        const double gapLon = LonDiff(g[0].a, m[0].a), gapLat = std::fabs(g[0].b - m[0].b);
        const double gapH = std::fabs(g[0].h - m[0].h);
        EXPECT_GT(std::max(gapLon, gapLat), 1e-11);  // the routes do differ
        EXPECT_LE(std::fabs(std::remainder(r[2].get_X() - r[1].get_X(), 2 * kPi) -
                            std::remainder(r[1].get_X() - r[0].get_X(), 2 * kPi)),
                  kink * gapLon + 1e-15);
        EXPECT_LE(std::fabs((r[2].get_Y() - r[1].get_Y()) - (r[1].get_Y() - r[0].get_Y())), kink * gapLat + 1e-15);
        EXPECT_LE(std::fabs((r[2].get_Z() - r[1].get_Z()) - (r[1].get_Z() - r[0].get_Z())), kink * gapH + 1e-8);
      }
  }
}

}  // namespace
