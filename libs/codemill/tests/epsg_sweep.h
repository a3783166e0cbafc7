// The projection sweep's check of one EPSG system: points inside its area
// of use projected by a projection object of the library (either text
// build) and by PROJ from the system's own geographic system, both ways.
#pragma once

#include "kerr.h"
#include "kprj/kprj_records.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace epsg_sweep {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kTolerance = 0.001;  // metres
constexpr unsigned kSeed = 105;

struct ProjDeleter {
  void operator()(PJ *p) const { proj_destroy(p); }
};
using Pj = std::unique_ptr<PJ, ProjDeleter>;

// Snyder's ellipsoidal Transverse Mercator series, as the USGS package
// GCTP has it (its forward and inverse, the footpoint latitude found to
// 1e-10): the library's Transverse Mercator formula, on PROJ's parameters.
struct SnyderTm {
  SnyderTm(double a_, double b_, double k0_, double lon0_, double lat0_, double fe_, double fn_)
      : a(a_), k0(k0_), lon0(lon0_), fe(fe_), fn(fn_) {
    es = 1.0 - (b_ * b_) / (a_ * a_);
    esp = es / (1.0 - es);
    e0 = 1.0 - 0.25 * es * (1.0 + es / 16.0 * (3.0 + 1.25 * es));
    e1 = 0.375 * es * (1.0 + 0.25 * es * (1.0 + 0.46875 * es));
    e2 = 0.05859375 * es * es * (1.0 + 0.75 * es);
    e3 = es * es * es * (35.0 / 3072.0);
    ml0 = a * Mlfn(lat0_);
  }
  double Mlfn(double phi) const {
    return e0 * phi - e1 * std::sin(2 * phi) + e2 * std::sin(4 * phi) - e3 * std::sin(6 * phi);
  }
  Kprj_Point Forward(double lon, double lat) const {
    const double dl = std::remainder(lon - lon0, 2 * kPi), sp = std::sin(lat), cp = std::cos(lat);
    const double al = cp * dl, als = al * al, c = esp * cp * cp, tq = std::tan(lat), t = tq * tq;
    const double n = a / std::sqrt(1.0 - es * sp * sp), ml = a * Mlfn(lat);
    const double x =
        k0 * n * al *
            (1.0 + als / 6.0 * (1.0 - t + c + als / 20.0 * (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * esp))) +
        fe;
    const double y = k0 * (ml - ml0 +
                           n * tq *
                               (als * (0.5 + als / 24.0 *
                                                 (5.0 - t + 9.0 * c + 4.0 * c * c +
                                                  als / 30.0 * (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * esp))))) +
                     fn;
    return {x, y};
  }
  Kprj_Point Inverse(double x, double y) const {
    const double con = (ml0 + (y - fn) / k0) / a;
    double phi = con;
    for (int i = 0; i < 15; ++i) {
      const double d = (con + e1 * std::sin(2 * phi) - e2 * std::sin(4 * phi) + e3 * std::sin(6 * phi)) / e0 - phi;
      phi += d;
      if (std::fabs(d) <= 1e-10) break;
    }
    if (std::fabs(phi) >= kPi / 2) return {lon0, std::copysign(kPi / 2, y - fn)};
    const double sp = std::sin(phi), cp = std::cos(phi), tp = std::tan(phi);
    const double c = esp * cp * cp, cs = c * c, t = tp * tp, ts = t * t, q = 1.0 - es * sp * sp;
    const double n = a / std::sqrt(q), r = n * (1.0 - es) / q, d = (x - fe) / (n * k0), ds = d * d;
    const double lat =
        phi - (n * tp * ds / r) *
                  (0.5 - ds / 24.0 *
                             (5.0 + 3.0 * t + 10.0 * c - 4.0 * cs - 9.0 * esp -
                              ds / 30.0 * (61.0 + 90.0 * t + 298.0 * c + 45.0 * ts - 252.0 * esp - 3.0 * cs)));
    const double lon =
        lon0 + d *
                   (1.0 - ds / 6.0 *
                              (1.0 + 2.0 * t + c -
                               ds / 20.0 * (5.0 - 2.0 * c + 28.0 * t - 3.0 * cs + 8.0 * esp + 24.0 * ts))) /
                   cp;
    return {std::remainder(lon, 2 * kPi), lat};
  }
  double a, k0, lon0, fe, fn, es, esp, e0, e1, e2, e3, ml0;
};

// One system's points: the library against PROJ, forward and back.
struct Result {
  std::string skipped;  // why no point could be compared
  double forward = 0, inverse = 0;
  int points = 0;
  int oracleFailed = 0;  // points PROJ itself could not project
  int inverseOff = 0;    // points PROJ's own inverse misses by over 1 mm
};

// Projected coordinates of the library are in metres whatever the item's
// units; PROJ's are taken to metres by the axis unit.
template <class Object>
Result Project(PJ_CONTEXT *c, long code, const Object *object) {
  Result r;
  const std::string text = std::to_string(code);
  Pj crs(proj_create_from_database(c, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs) return r.skipped = "PROJ has no such system", r;
  double w = -1000, s = -1000, e = -1000, n = -1000;
  if (!proj_get_area_of_use(c, crs.get(), &w, &s, &e, &n, nullptr) || w < -900) return r.skipped = "no area of use", r;
  const bool projected = proj_get_type(crs.get()) == PJ_TYPE_PROJECTED_CRS;
  Pj base(projected ? proj_crs_get_geodetic_crs(c, crs.get()) : nullptr);
  PJ *geographic = projected ? base.get() : crs.get();
  // The geographic system's prime meridian and angular unit.
  Pj meridian(proj_get_prime_meridian(c, geographic));
  double pmLongitude = 0, pmFactor = 1;
  if (meridian) proj_prime_meridian_get_parameters(c, meridian.get(), &pmLongitude, &pmFactor, nullptr);
  const double pm = pmLongitude * pmFactor;  // radians
  Pj cs(proj_crs_get_coordinate_system(c, geographic));
  double angular = kDeg;
  if (cs) proj_cs_get_axis_info(c, cs.get(), 0, nullptr, nullptr, nullptr, &angular, nullptr, nullptr, nullptr);
  double linear = 1;
  Pj projectedCs(projected ? proj_crs_get_coordinate_system(c, crs.get()) : nullptr);
  if (projectedCs)
    proj_cs_get_axis_info(c, projectedCs.get(), 0, nullptr, nullptr, nullptr, &linear, nullptr, nullptr, nullptr);
  // PROJ's operation from the geographic system to the projected one;
  // for Transverse Mercator (UTM zones among them) Snyder's series on
  // PROJ's parameters, the library's formula (PROJ's exact form, and its
  // own "+approx" series, part from it by millimetres to decimetres at the
  // far edges of wide areas).
  Pj op;
  std::optional<SnyderTm> series;
  if (projected) {
    Pj raw(proj_create_crs_to_crs_from_pj(c, geographic, crs.get(), nullptr, nullptr));
    if (raw) op.reset(proj_normalize_for_visualization(c, raw.get()));
    if (!op) return r.skipped = "PROJ makes no operation", r;
    Pj conversion(proj_crs_get_coordoperation(c, crs.get()));
    const char *method = nullptr;
    if (conversion && proj_coordoperation_get_method_info(c, conversion.get(), nullptr, nullptr, &method) && method &&
        (std::string(method) == "9807" || std::string(method) == "1111")) {
      std::map<int, double> values;
      for (int i = 0; i < proj_coordoperation_get_param_count(c, conversion.get()); ++i) {
        const char *parameter = nullptr;
        double value = 0, factor = 1;
        if (proj_coordoperation_get_param(c, conversion.get(), i, nullptr, nullptr, &parameter, &value, nullptr,
                                          &factor, nullptr, nullptr, nullptr, nullptr) &&
            parameter)
          values[std::atoi(parameter)] = value * factor;
      }
      Pj ellipsoid(proj_get_ellipsoid(c, crs.get()));
      double a = 0, b = 0, inverseFlattening = 0;
      int computed = 0;
      if (!ellipsoid || !proj_ellipsoid_get_parameters(c, ellipsoid.get(), &a, &b, &computed, &inverseFlattening))
        return r.skipped = "PROJ gives no ellipsoid", r;
      series.emplace(a, b, values[8805], values[8802] + pm, values[8801], values[8806], values[8807]);
    }
  }
  // PROJ both ways, in the library's terms: longitude and latitude in
  // radians from Greenwich, coordinates in metres.
  const auto forward = [&](double lon, double lat) {
    if (series) return series->Forward(lon, lat);
    const PJ_COORD xy = proj_trans(op.get(), PJ_FWD, proj_coord((lon - pm) / angular, lat / angular, 0, 0));
    return Kprj_Point{xy.xy.x * linear, xy.xy.y * linear};
  };
  const auto inverse = [&](const Kprj_Point &p) {
    if (series) return series->Inverse(p.x, p.y);
    const PJ_COORD g = proj_trans(op.get(), PJ_INV, proj_coord(p.x / linear, p.y / linear, 0, 0));
    return Kprj_Point{g.lp.lam * angular + pm, g.lp.phi * angular};
  };
  // Metres on the ground for a geographic difference.
  const auto gap = [&](const Kprj_Point &a, const Kprj_Point &b) {
    return std::hypot(std::remainder(b.x - a.x, 2 * kPi) * std::cos(a.y) * 6378137.0, (b.y - a.y) * 6378137.0);
  };
  if (e < w) e += 360.0;
  std::mt19937_64 engine(kSeed + static_cast<unsigned>(code));
  std::uniform_real_distribution<double> unit(0.02, 0.98);
  for (int k = 0; k < 8; ++k) {
    double lon = w + unit(engine) * (e - w), lat = std::clamp(s + unit(engine) * (n - s), -89.0, 89.0);
    if (lon > 180) lon -= 360;
    const Kprj_Point in{lon * kDeg, lat * kDeg};
    // PROJ's point, and PROJ's way back from it.
    Kprj_Point theirs = in, theirsBack = in;
    if (projected) {
      theirs = forward(in.x, in.y);
      theirsBack = inverse(theirs);
      if (!std::isfinite(theirs.x) || !std::isfinite(theirs.y) || !std::isfinite(theirsBack.x) ||
          !std::isfinite(theirsBack.y)) {
        ++r.oracleFailed;  // PROJ has no answer to hold ours against
        continue;
      }
    }
    Kprj_Point ours{0, 0}, back{0, 0};
    Kerr_ErrorReport *err = nullptr;
    object->methods->apply(&in, object->kindObject, &ours, 1, &err);
    if (!err) object->methods->applyInverse(&theirs, object->kindObject, &back, 1, &err);
    const bool failed = err != nullptr;
    kerr_DeleteErrorReportEx(&err);
    ++r.points;
    if (failed) return r.forward = r.inverse = 1e300, r;
    const double f = projected ? std::hypot(ours.x - theirs.x, ours.y - theirs.y) : gap(ours, theirs);
    // The way back: to PROJ's inverse, or to the point itself where
    // PROJ's inverse misses it (its equal-area inverses take the
    // authalic latitude from a short series, up to 1.6 mm off near the
    // poles).
    const double i = std::min(gap(back, theirsBack), gap(back, in));
    if (gap(theirsBack, in) > kTolerance) ++r.inverseOff;
    r.forward = std::max(r.forward, std::isnan(f) ? 1e300 : f);
    r.inverse = std::max(r.inverse, std::isnan(i) ? 1e300 : i);
  }
  if (r.points == 0) {
    const char *definition = projected ? proj_as_proj_string(c, crs.get(), PJ_PROJ_5, nullptr) : "";
    r.skipped = definition ? "PROJ projects no point of the area" : "PROJ cannot carry out the method";
  }
  return r;
}

}  // namespace epsg_sweep
