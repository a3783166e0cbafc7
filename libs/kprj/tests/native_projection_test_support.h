// Helpers of the native projection tests: records built through the
// dispatch, our conversions in the PROJ harness's form, PROJ definitions on
// the same figure, and a runner of a table of harness cases.
#pragma once

#include "kprj/kprj_nativeprojections.h"
#include "kprj_projection_test_support.h"
#include "proj_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace native_projection_test {

using namespace kprj_projection_test;

// A figure of the earth: semi-major and semi-minor axes (equal: a sphere).
struct Figure {
  const char *name;
  double a, b;
};

constexpr Figure kSphere{"sphere", 6371000.0, 6371000.0};
constexpr Figure kWgs84{"WGS 84", kWgsA, kWgsB};
constexpr Figure kClarke1866{"Clarke 1866", 6378206.4, 6356583.8};
constexpr Figure kFigures[] = {kSphere, kWgs84, kClarke1866};

// PROJ's figure parameters for the same axes.
inline std::string ProjFigure(const Figure &f) {
  char text[120];
  if (f.a == f.b) std::snprintf(text, sizeof text, " +R=%.17g", f.a);
  else std::snprintf(text, sizeof text, " +a=%.17g +b=%.17g", f.a, f.b);
  return text;
}

inline std::string Format(const char *format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A native record built through the dispatch, freed with the holder.
struct Built {
  Kprj_MapProjection *r = nullptr;
  ReportHolder err;
  explicit Built(const Params &params) : Built(params.p) {}
  explicit Built(const Kprj_ProParameters *p) { r = kprj_ProjectionPre842Init(nullptr, p, &err); }
  Built(const Built &) = delete;
  Built &operator=(const Built &) = delete;
  ~Built() { kprj_ProjectionPre842Free(&r); }
};

// The record's conversions in the harness's form; every call must succeed.
inline proj_harness::Ours OursOf(const Kprj_MapProjection *record) {
  return [record](std::vector<proj_harness::Point3> &points, bool forward) {
    std::vector<Kprj_Point> xy(points.size());
    for (size_t i = 0; i < points.size(); ++i) xy[i] = {points[i].a, points[i].b};
    ReportHolder err;
    (forward ? record->fromLL : record->toLL)(xy.data(), record->parameters, xy.data(), static_cast<int32_t>(xy.size()),
                                              &err);
    EXPECT_FALSE(err) << err.Joined();
    for (size_t i = 0; i < points.size(); ++i) points[i] = {xy[i].x, xy[i].y, 0.0};
  };
}

// Converts points through a record's conversion, returning the report.
inline std::vector<Kprj_Point> Convert(const Kprj_MapProjection *record, bool forward, std::vector<Kprj_Point> points,
                                       ReportHolder &err) {
  (forward ? record->fromLL : record->toLL)(points.data(), record->parameters, points.data(),
                                            static_cast<int32_t>(points.size()), &err);
  return points;
}

inline std::string NameOf(const Kprj_CharStr &name) {
  TextKeeper text{kprj_CharStrToString(&name)};
  return text.Get();
}

// One side-by-side case: our parameters and PROJ's definition over an area.
struct HarnessCase {
  std::string what;
  Figure figure;
  int32_t number;
  std::vector<double> parameters;
  std::string definition;  // without the figure
  proj_harness::Area area;
  int32_t zone = 0;
  std::string projFigure = {};  // PROJ's figure when not the axes of `figure`
  double forwardMetres = 1e-3;
  double inverseRadians = 1e-9;
  // Points (radians) in place of the area's, when not empty.
  std::vector<proj_harness::Point3> points = {};
};

// The point at an angular distance along an azimuth from a point, on the
// sphere (degrees in, radians out, height 0).
inline proj_harness::Point3 Destination(double lonDeg, double latDeg, double distanceDeg, double azimuthDeg) {
  const double phi0 = latDeg * kDeg, delta = distanceDeg * kDeg, theta = azimuthDeg * kDeg;
  const double phi = std::asin(std::sin(phi0) * std::cos(delta) + std::cos(phi0) * std::sin(delta) * std::cos(theta));
  const double dlon =
      std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi0), std::cos(delta) - std::sin(phi0) * std::sin(phi));
  return {std::remainder(lonDeg * kDeg + dlon, 2.0 * kPi), phi, 0.0};
}

// The azimuth (degrees) from one point to another, on the sphere.
inline double Azimuth(const proj_harness::Point3 &from, const proj_harness::Point3 &to) {
  const double dlon = to.a - from.a;
  return std::atan2(std::sin(dlon) * std::cos(to.b),
                    std::cos(from.b) * std::sin(to.b) - std::sin(from.b) * std::cos(to.b) * std::cos(dlon)) /
         kDeg;
}

// Points at the given angular distances (degrees) from a centre along
// azimuths every `step` degrees (on an ellipsoid they are near those
// distances), leaving out a pole, whose longitude is anything.
inline std::vector<proj_harness::Point3> AroundCentre(double lon0, double lat0, const std::vector<double> &distances,
                                                      double step = 30.0) {
  std::vector<proj_harness::Point3> points;
  for (const double d : distances)
    for (double az = 0.0; az < 360.0; az += step) {
      const proj_harness::Point3 p = Destination(lon0, lat0, d, az);
      if (std::fabs(p.b) < kPi / 2 - 1e-9) points.push_back(p);
    }
  return points;
}

inline void RunHarnessCases(const std::vector<HarnessCase> &cases, unsigned seed) {
  for (const HarnessCase &c : cases) {
    SCOPED_TRACE(c.what + " on " + c.figure.name + ": " + c.definition);
    Params params(KPRJ_INTERNAL, c.number, c.parameters, c.figure.a, c.figure.b);
    params.Zone(c.zone);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    const std::string figure = c.projFigure.empty() ? ProjFigure(c.figure) : c.projFigure;
    ++seed;
    const auto d = c.points.empty()
                       ? proj_harness::Compare(c.definition + figure, c.area, seed, OursOf(built.r), false)
                       : proj_harness::ComparePoints(c.definition + figure, c.points, OursOf(built.r), false);
    ASSERT_TRUE(d.failure.empty()) << d.failure;
    EXPECT_LE(d.forwardMetres, c.forwardMetres);
    EXPECT_LE(d.inverseRadians, c.inverseRadians);
    // Our inverse of PROJ's points against where they came from: the
    // closed forms on the sphere lose up to ~1.5e-8 rad in asin and acos of
    // values within rounding of 1.
    EXPECT_LE(d.roundTripRadians, 5e-8);
  }
}

// The meridian distance series of the stated formulas (GCTP's, to the
// sixth power of e), in units of the semi-major axis, and its inverse.
struct MeridianSeries {
  double e0 = 1, e1 = 0, e2 = 0, e3 = 0;
  explicit MeridianSeries(double es)
      : e0(1.0 - es / 4.0 * (1.0 + es / 16.0 * (3.0 + 1.25 * es))),
        e1(0.375 * es * (1.0 + es / 4.0 * (1.0 + 0.46875 * es))),
        e2(0.05859375 * es * es * (1.0 + 0.75 * es)),
        e3(0.0113932291666667 * es * es * es) {}
  double Distance(double phi) const {
    return e0 * phi - e1 * std::sin(2 * phi) + e2 * std::sin(4 * phi) - e3 * std::sin(6 * phi);
  }
  double Slope(double phi) const {
    return e0 - 2 * e1 * std::cos(2 * phi) + 4 * e2 * std::cos(4 * phi) - 6 * e3 * std::cos(6 * phi);
  }
  // The latitude of a meridian distance, by the stated fixed-point
  // iteration (15 steps at most, to a change of 1e-11).
  double Footpoint(double ml) const {
    double phi = ml;
    for (int i = 0; i < 15; ++i) {
      const double next = (ml + e1 * std::sin(2 * phi) - e2 * std::sin(4 * phi) + e3 * std::sin(6 * phi)) / e0;
      const double change = next - phi;
      phi = next;
      if (std::fabs(change) <= 1e-11) break;
    }
    return phi;
  }
};

// The eccentricity squared of a figure, as the native kinds take it.
inline double FigureEs(const Figure &f) { return f.a == f.b ? 0.0 : 1.0 - (f.b / f.a) * (f.b / f.a); }

// An angle reduced into -pi < angle <= pi.
inline double WrapAngle(double angle) {
  if (angle > -kPi && angle <= kPi) return angle;
  const double r = std::remainder(angle, 2.0 * kPi);
  return r == -kPi ? kPi : r;
}

// A projection's stated formulas, written out in a test, as the oracle
// where they are not PROJ's: geographic (radians) to projected and back.
struct Formula {
  std::function<void(double lon, double lat, double &x, double &y)> forward;
  std::function<void(double x, double y, double &lon, double &lat)> inverse;
};

// Our record against a formula: each geographic point forward, and the
// formula's projected points back through both inverses. Longitudes are
// compared modulo a turn.
inline proj_harness::Differences CompareWithFormula(const Formula &formula,
                                                    const std::vector<proj_harness::Point3> &geographic,
                                                    const proj_harness::Ours &ours) {
  proj_harness::Differences d;
  std::vector<proj_harness::Point3> projected = geographic;
  ours(projected, true);
  std::vector<proj_harness::Point3> stated(geographic.size());
  for (size_t i = 0; i < geographic.size(); ++i) {
    double x = 0, y = 0;
    formula.forward(geographic[i].a, geographic[i].b, x, y);
    stated[i] = {x, y, 0.0};
    d.forwardMetres = std::max({d.forwardMetres, std::fabs(projected[i].a - x), std::fabs(projected[i].b - y)});
    if (!std::isfinite(projected[i].a + projected[i].b + x + y)) d.forwardMetres = INFINITY;
  }
  std::vector<proj_harness::Point3> back = stated;
  ours(back, false);
  for (size_t i = 0; i < stated.size(); ++i) {
    double lon = 0, lat = 0;
    formula.inverse(stated[i].a, stated[i].b, lon, lat);
    d.inverseRadians =
        std::max({d.inverseRadians, std::fabs(std::remainder(back[i].a - lon, 2.0 * kPi)), std::fabs(back[i].b - lat)});
    d.roundTripRadians =
        std::max({d.roundTripRadians, std::fabs(std::remainder(back[i].a - geographic[i].a, 2.0 * kPi)),
                  std::fabs(back[i].b - geographic[i].b)});
    if (!std::isfinite(back[i].a + back[i].b + lon + lat)) d.inverseRadians = INFINITY;
  }
  return d;
}

// The formula itself against PROJ over the same points: how far the stated
// formula lies from PROJ's, which a test states and explains.
inline proj_harness::Differences CompareFormulaWithProj(const std::string &definition, const Formula &formula,
                                                        const std::vector<proj_harness::Point3> &geographic) {
  const proj_harness::Ours stated = [&formula](std::vector<proj_harness::Point3> &points, bool forward) {
    for (auto &p : points) {
      double u = 0, v = 0;
      (forward ? formula.forward : formula.inverse)(p.a, p.b, u, v);
      p = {u, v, 0.0};
    }
  };
  return proj_harness::ComparePoints(definition, geographic, stated, false);
}

// One case: our record against the stated formula at 1 mm and 1e-9 rad,
// and the formula itself against the case's PROJ definition, within the
// difference the caller states and explains on an ellipsoid and within
// 1 mm and 1e-9 rad on a sphere, where the stated formulas are closed forms.
inline void RunFormulaCase(const HarnessCase &c, const Formula &formula, unsigned seed, double fromProjMetres,
                           double fromProjRadians) {
  SCOPED_TRACE(c.what + " on " + c.figure.name + ": " + c.definition);
  Params params(KPRJ_INTERNAL, c.number, c.parameters, c.figure.a, c.figure.b);
  params.Zone(c.zone);
  Built built(params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  const std::vector<proj_harness::Point3> points = c.points.empty() ? proj_harness::AreaPoints(c.area, seed) : c.points;
  const auto ours = CompareWithFormula(formula, points, OursOf(built.r));
  EXPECT_LE(ours.forwardMetres, 1e-3);
  EXPECT_LE(ours.inverseRadians, 1e-9);
  const std::string figure = c.projFigure.empty() ? ProjFigure(c.figure) : c.projFigure;
  const auto proj = CompareFormulaWithProj(c.definition + figure, formula, points);
  ASSERT_TRUE(proj.failure.empty()) << proj.failure;
  const bool sphere = c.figure.a == c.figure.b;
  EXPECT_LE(proj.forwardMetres, sphere ? 1e-3 : fromProjMetres);
  EXPECT_LE(proj.inverseRadians, sphere ? 1e-9 : fromProjRadians);
}

// A report's chain must name the failing function and carry its cause.
inline void ExpectLatitudeFailure(const ReportHolder &err, const std::string &top, const std::string &function) {
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines().at(0), top);
  EXPECT_EQ(err.Root(), function + " 1 Latitude failed to converge after 15 iterations");
}

// Builds the record through the dispatch: refused with `expected` as the
// report's second line, or built when `expected` is empty.
inline void ExpectInit(const Params &params, const std::string &expected) {
  Built built(params);
  if (expected.empty()) {
    EXPECT_TRUE(built.r) << built.err.Joined();
    return;
  }
  EXPECT_FALSE(built.r);
  ASSERT_TRUE(built.err);
  EXPECT_EQ(built.err.Lines().at(1), expected);
}

// A record built from `a` compares `a` with `b` as `equal`, with no report.
inline void ExpectCompared(const Params &a, const Params &b, int32_t equal) {
  Built built(a);
  ASSERT_TRUE(built.r) << built.err.Joined();
  ReportHolder err;
  EXPECT_EQ(built.r->proParametersEqual(a.p, b.p, &err), equal);
  EXPECT_FALSE(err) << err.Joined();
}

}  // namespace native_projection_test
