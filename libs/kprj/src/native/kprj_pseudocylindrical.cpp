// Equal-area world maps on the authalic sphere: interrupted Goode
// homolosine (projection number 27, twelve fixed lobes), Mollweide (28),
// interrupted Mollweide (29, six fixed lobes), Hammer (30) and the oblated
// equal-area projection (33). Their report numbers are fixed per report
// site, so each carries a table of its own; the stops that name a point
// carry its zero-based index and its two input values.
#include "kprj/kprj_math.h"
#include "kprj/kprj_worldprojections.h"
#include "kprj_worldmap_support.h"
#include "projections/kprj_contract.h"

#include <cmath>

namespace {

using kprj_contract::Reports;
using kprj_contract::Step;
using kprj_report::Fail;
using kprj_worldmap::CentralBlock;
using kprj_worldmap::FillCentral;
using kprj_worldmap::MakeReports;

// One tolerance in radians, used for the Newton steps settling, for taking a latitude as a pole
// and for the seam at ±π in the Goode inverse.
constexpr double kEps = 1e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// The Mollweide constants: 2√2/π for x, √2 for y.
constexpr double kMollX = 0.900316316158;
constexpr double kMollY = 1.4142135623731;

// The Mollweide auxiliary angle θ/2 of a latitude by Newton's steps on
// θ + sin θ = π sin φ; false when the 51st step has not settled. At the
// poles the steps converge slowly onto the double root θ = ±π.
bool AuxiliaryAngle(double lat, double &half) {
  const double c = kPi * std::sin(lat);
  // The latitude itself is the starting value. For lat = π/6, c is 1.5708 and theta goes from
  // 0.5236 to about 0.8168, 0.8316 and 0.8317, so half ends near 0.4158.
  double theta = lat;
  for (int step = 1;; ++step) {
    // The divisor is the derivative of θ + sin θ. It shrinks towards zero as theta nears ±π, which
    // is why the poles need far more steps than other latitudes.
    const double delta = -(theta + std::sin(theta) - c) / (1.0 + std::cos(theta));
    theta += delta;
    // The correction is added before this test, so the last step counts. A NaN latitude makes
    // delta NaN, which never passes here, so the loop runs to step 51 and returns false.
    if (std::fabs(delta) < kEps) break;
    if (step == 51) return false;
  }
  // Written on success only; a caller must not use half after a false return.
  half = theta / 2.0;
  return true;
}

// A stop naming the point: "<text>, point # <index>:  <u>, <v>".
Step PointStop(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, const Ktxt_TChar *format, long index,
               double u, double v) {
  // The variadic arguments have to match the formats' %ld, %lf, %lf in type and order, so index
  // must stay a long and u and v doubles.
  Fail(err, function, number, nullptr, format, index, u, v);
  return Step::Stop;
}

// ---- Mollweide ----

struct Mollweide {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 28;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  static constexpr Reports kReports = MakeReports(102, 106, 111, 121, 125, 178, 273, 350, 367, 401, 418, 438);
  KPRJ_CONTRACT_NAMES(Mollweide)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err, long i) {
    // Despite its name, theta receives the half angle, so it goes straight into the cosine and
    // sine below.
    double dlon = kprj_Adjl(lon - b.lon0, nullptr), theta;
    if (!AuxiliaryAngle(lat, theta))
      return PointStop(
          err, kFromLL, 218,
          KTXT_T("Iteration failed to converge in Mollweide forward transformation, point # %ld:  %lf, %lf"), i, lon,
          lat);
    // The iteration leaves a small error in theta at a pole, so its cosine is not exactly zero.
    // Clearing dlon puts x exactly on the central meridian whatever the longitude was.
    if (kHalfPi - std::fabs(lat) < kEps) dlon = 0.0;
    // With radius 1, dlon = π on the equator gives x = 0.9003·π = 2.8284, and a pole gives y =
    // 1.4142, so the outline is an ellipse twice as wide as it is high.
    out.x = b.x0 + kMollX * b.r * dlon * std::cos(theta);
    out.y = b.y0 + kMollY * b.r * std::sin(theta);
    return Step::Done;
  }

  // The clamps keep a point on or beyond the pole lines at its pole.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    // Kept just below 1 so that cos(theta) stays near 1.4e-6 at a pole line and the division for
    // the longitude remains finite.
    constexpr double kLimit = 0.999999999999;
    double s = (y - b.y0) / (kMollY * b.r);
    if (std::fabs(s) > kLimit) s = s < 0 ? -kLimit : kLimit;
    const double theta = std::asin(s);
    double lon = kprj_Adjl((x - b.x0) / (kMollX * b.r * std::cos(theta)) + b.lon0, nullptr);
    if (lon < -kPi) lon = -kPi;
    if (lon > kPi) lon = kPi;
    // The relation that AuxiliaryAngle solves by steps, read the other way: with theta as the half
    // angle, sin φ = (2θ + sin 2θ)/π, so the inverse needs no iteration. The clamp after it keeps
    // rounding from pushing the argument of asin past ±1.
    double v = (2.0 * theta + std::sin(2.0 * theta)) / kPi;
    if (std::fabs(v) > 1.0) v = v < 0 ? -1.0 : 1.0;
    out.x = lon;
    out.y = std::asin(v);
    return Step::Done;
  }
};

// ---- Hammer ----

struct Hammer {
  using Block = CentralBlock;
  static constexpr int32_t kNumber = 30;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 6, 7};
  static constexpr Reports kReports = MakeReports(100, 104, 109, 119, 123, 175, 244, 308, 325, 359, 376, 396);
  KPRJ_CONTRACT_NAMES(Hammer)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    FillCentral(p, s, b);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // Halving the wrapped difference keeps it within ±π/2, where the cosine is not negative. The
    // radicand of f therefore stays at about 1 or more, and the division cannot blow up.
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr) / 2.0;
    const double cosLat = std::cos(lat);
    const double f = 1.414213562 * b.r / std::sqrt(1.0 + cosLat * std::cos(dlon));
    // With radius 1, latitude 0 and a difference of π, the halved angle is π/2, f is 1.4142 and x
    // is 2.8284.
    out.x = b.x0 + 2.0 * f * cosLat * std::sin(dlon);
    out.y = b.y0 + f * std::sin(lat);
    return Step::Done;
  }

  // A point outside the outline (a negative radicand) has no point.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dx = x - b.x0, dy = y - b.y0, r2 = b.r * b.r;
    const double radicand = 4.0 * r2 - dx * dx / 4.0 - dy * dy;
    if (radicand < 0.0) return Step::Missed;
    // This equals radicand − 2·r2. For radius 1, dx = 2.8284 and dy = 0 it is 0 while z is 0.7071,
    // so atan2 gives π/2 and the doubled angle is π, undoing the halving in Forward.
    const double w = 2.0 * r2 - dx * dx / 4.0 - dy * dy;
    const double z = std::sqrt(radicand) / 2.0;
    out.x = kprj_Adjl(2.0 * std::atan2(z * dx, w) + b.lon0, nullptr);
    out.y = kprj_Asin(z * dy / b.r / b.r, nullptr);
    return Step::Done;
  }
};

// ---- Interrupted Goode homolosine ----

// Lobe k's central meridian, and whether it is a Mollweide lobe (the
// others are sinusoidal).
constexpr double kGoodeCentral[12] = {-1.74532925199, -1.74532925199, 0.523598775598, 0.523598775598,
                                      -2.79252680319, -1.0471975512,  -2.79252680319, -1.0471975512,
                                      0.349065850399, 2.44346095279,  0.349065850399, 2.44346095279};
// Must agree lobe by lobe with GoodeLobe: lobes 0, 2, 6, 7, 10 and 11 are the ones it returns
// beyond ±kGoodeBand. All the lobe tables share this index, so a renumbering has to change them
// together.
constexpr bool kGoodeMollweide[12] = {true, false, true, false, false, false, true, true, false, false, true, true};
// Each lobe's longitude bounds for the inverse's check (inclusive).
constexpr double kPiWide = 3.141592653689793;
// The outer edges use kPiWide, which is π + 1e-10, so that a longitude rounded slightly past ±π is
// still accepted.
constexpr double kGoodeWest[12] = {-kPiWide,        -kPiWide,       -0.698131700798, -0.698131700798,
                                   -kPiWide,        -1.74532925199, -kPiWide,        -1.74532925199,
                                   -0.349065850399, 1.3962634016,   -0.349065850399, 1.3962634016};
constexpr double kGoodeEast[12] = {-0.698131700798, -0.698131700798, kPiWide,        kPiWide,
                                   -1.74532925199,  -0.349065850399, -1.74532925199, -0.349065850399,
                                   1.3962634016,    kPiWide,         1.3962634016,   kPiWide};
// The latitude where the sinusoidal and Mollweide bands meet, and the
// Mollweide lobes' shift of y that joins them there.
constexpr double kGoodeBand = 0.710987989993;
// At latitude 0.710988 and radius 1 the Mollweide y is about 0.76379. Less this shift it is
// 0.71099, which is the sinusoidal y, namely the latitude itself.
constexpr double kGoodeShift = 0.0528035274542;

// The lobe of a latitude band and a value against the band's bounds:
// latitude and longitude forward (scale 1), y and x inverse, against the
// bounds multiplied by R.
int GoodeLobe(double band, double along, double scale) {
  // A value exactly on a longitude bound goes to the western lobe. Latitude 0 counts as north, and
  // the band edges belong to lobes 0 and 2 in the north but to the sinusoidal lobes in the south.
  if (band >= kGoodeBand * scale) return along <= -0.698131700798 * scale ? 0 : 2;
  if (band >= 0.0) return along <= -0.698131700798 * scale ? 1 : 3;
  if (band >= -kGoodeBand * scale) {
    if (along <= -1.74532925199 * scale) return 4;
    if (along <= -0.349065850399 * scale) return 5;
    return along <= 1.3962634016 * scale ? 8 : 9;
  }
  if (along <= -1.74532925199 * scale) return 6;
  if (along <= -0.349065850399 * scale) return 7;
  return along <= 1.3962634016 * scale ? 10 : 11;
}

struct GoodeBlock {
  // The radius is kept beside the scaled meridians because both directions still need it, Inverse
  // also as the scale of the lobe bounds.
  double r;
  double central[12];  // R·λc(k)
};
static_assert(sizeof(GoodeBlock) == 13 * sizeof(double));

constexpr const Ktxt_TChar *kGoodeArea =
    KTXT_T("In interrupted area in Interrupted Goode Homolosine inverse transformation, point # %ld:  %lf, %lf");

// Joins sinusoidal lobes near the equator to Mollweide lobes towards the poles. Both directions
// first pick a lobe with GoodeLobe and then work relative to its central meridian. There is no
// false origin, so x and y are measured from longitude 0 on the equator.
struct InterruptedGoode {
  using Block = GoodeBlock;
  static constexpr int32_t kNumber = 27;
  static constexpr int32_t kMinCount = 0;
  static constexpr bool kHasCheck = false;
  static constexpr Reports kReports = MakeReports(126, 0, 131, 140, 144, 196, 337, 508, 525, 559, 0, 578);
  KPRJ_CONTRACT_NAMES(InterruptedGoode)

  // No parameter is read: the spheroids alone decide.
  static bool SameParameters(const Kprj_DblArray &, const Kprj_DblArray &) { return true; }

  static bool Fill(const Kprj_ProParameters &, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    b.r = s.radius;
    for (int k = 0; k < 12; ++k) b.central[k] = b.r * kGoodeCentral[k];
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err, long i) {
    // The lobe is chosen from the longitude as given, before any wrapping, so the bounds expect it
    // within ±π.
    const int k = GoodeLobe(lat, lon, 1.0);
    double dlon = kprj_Adjl(lon - kGoodeCentral[k], nullptr);
    if (!kGoodeMollweide[k]) {
      // Each lobe is drawn around its own meridian, at R·λc on the x axis. With radius 1, lon 0
      // and lat 0.5 fall in lobe 3, dlon is -0.5236 and x = 0.5236 − 0.5236·0.8776 = 0.0641.
      out.x = b.central[k] + b.r * dlon * std::cos(lat);
      out.y = b.r * lat;
      return Step::Done;
    }
    double theta;
    if (!AuxiliaryAngle(lat, theta))
      return PointStop(
          err, kFromLL, 280,
          KTXT_T("Too many iterations for Interrupted Goode Homolosine forward transformation, point # %ld:  %lf, %lf"),
          i, lon, lat);
    if (kHalfPi - std::fabs(lat) < kEps) dlon = 0.0;
    out.x = b.central[k] + kMollX * b.r * dlon * std::cos(theta);
    // The shift pulls the lobe towards the equator in either hemisphere. Only latitudes at or
    // beyond the band edge get here, so the sign is never taken of zero.
    out.y = (kMollY * std::sin(theta) - kGoodeShift * kprj_Sign(lat, nullptr)) * b.r;
    return Step::Done;
  }

  // Points in the interruptions, or beyond the poles, stop the call.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err, long i) {
    // On the equator x is R times the longitude, so the scaled longitude bounds also separate the
    // lobes in the plane. A point in a gap is still given a lobe here; it is refused once its
    // longitude turns out to lie outside that lobe.
    const int k = GoodeLobe(y, x, b.r);
    const double dx = x - b.central[k], lonC = kGoodeCentral[k];
    double lon;
    if (!kGoodeMollweide[k]) {
      const double lat = y / b.r;
      out.y = lat;
      if (std::fabs(lat) > kHalfPi)
        return PointStop(
            err, kToLL, 406,
            KTXT_T("Input data error in Interrupted Goode Homolosine inverse transformation, point # %ld:  %lf, %lf"),
            i, x, y);
      if (std::fabs(std::fabs(lat) - kHalfPi) <= kEps) lon = lonC;
      else lon = kprj_Adjl(dx / (b.r * std::cos(lat)) + lonC, nullptr);
    } else {
      // Puts back the shift that Forward took off before dividing by the Mollweide scale, so that
      // theta is the plain half angle again.
      const double s = (kGoodeShift * b.r * kprj_Sign(y, nullptr) + y) / (kMollY * b.r);
      if (std::fabs(s) > 1.0) return PointStop(err, kToLL, 421, kGoodeArea, i, x, y);
      const double theta = std::asin(s);
      // Not wrapped, unlike the sinusoidal branch: a point far outside the lobe must keep its
      // excess longitude so that the checks below can refuse it.
      lon = dx / (kMollX * b.r * std::cos(theta)) + lonC;
      if (lon < -kPiWide) return PointStop(err, kToLL, 429, kGoodeArea, i, x, y);
      const double v = (2.0 * theta + std::sin(2.0 * theta)) / kPi;
      if (std::fabs(v) > 1.0) return PointStop(err, kToLL, 435, kGoodeArea, i, x, y);
      out.y = std::asin(v);
    }
    // The seam at ±π.
    if ((dx < 0.0 && kPi - lon < kEps) || (dx > 0.0 && kPi + lon < kEps)) lon = -lon;
    // Written as a negated range so that NaN is refused as well. With radius 1, x = -0.7 and y =
    // 0.5 select lobe 1; dx is 1.0453 and lon is 1.1911 − 1.7453 = -0.5542, east of the bound
    // -0.6981, so the point lies in a gap.
    if (!(lon >= kGoodeWest[k] && lon <= kGoodeEast[k])) return PointStop(err, kToLL, 476, kGoodeArea, i, x, y);
    out.x = lon;
    return Step::Done;
  }
};

// ---- Interrupted Mollweide ----

constexpr double kMollweideCentral[6] = {1.0471975512,  -2.96705972839, -0.523598776,
                                         1.57079632679, -2.44346095279, -0.34906585};
// The offsets set the lobes side by side in units of the radius. Lobe 0 reaches 0.8727 east of its
// meridian, so its edge is at -2.1999 + 0.9003·0.8727 = -1.4142; lobe 1 reaches 1.3963 west, to
// -0.1571 − 1.2571, the same x.
constexpr double kMollweideOffset[6] = {-2.19988776387, -0.15713484, 2.04275292359,
                                        -1.72848324304, 0.31426968,  2.19988776387};
constexpr double kPiEdge = 3.1415926535898033;

// Lobes are half-open, so a shared edge belongs to the lobe on its east. Lobes 1 and 4 run across
// ±π and need two ranges each. Whatever matches no range, such as NaN, falls to lobe 2 or 5.
int MollweideLobeForward(double lon, double lat) {
  if (lat >= 0.0) {
    if (lon >= 0.34906585 && lon < 1.91986217719) return 0;
    if ((lon >= 1.919862177 && lon <= kPiEdge) || (lon >= -kPiEdge && lon < -1.745329252)) return 1;
    return 2;
  }
  if (lon >= 0.34906585 && lon < 2.44346095279) return 3;
  if ((lon >= 2.44346095279 && lon <= kPiEdge) || (lon >= -kPiEdge && lon < -1.2217304764)) return 4;
  return 5;
}

// The bounds are the x values where neighbouring lobes touch on the equator. As there, y = 0
// counts as north, in step with the forward choice.
int MollweideLobeInverse(double x, double y, double r) {
  if (y >= 0.0) {
    if (x <= -1.41421356248 * r) return 0;
    return x <= 0.942809042 * r ? 1 : 2;
  }
  if (x <= -0.942809042 * r) return 3;
  return x <= 1.41421356248 * r ? 4 : 5;
}

// Whether an inverse longitude lies in its lobe (NaN never does).
bool InMollweideLobe(int k, double lon) {
  // Both ends are inclusive, so a point on a shared edge passes from either side. Lobes 1 and 4
  // join their two ranges with "or" because they cross ±π.
  switch (k) {
    case 0: return lon >= 0.34906585 && lon <= 1.91986217719;
    case 1: return lon >= 1.91986217719 || lon <= -1.74532925199 || lon == 0.34906585;
    case 2: return lon >= -1.745329252 && lon <= 0.34906585;
    case 3: return lon >= 0.34906585 && lon <= 2.44346095279;
    case 4: return lon >= 2.44346095279 || lon <= -1.2217304764 || lon == 0.34906585;
    default: return lon >= -1.2217304764 && lon <= 0.34906585;
  }
}

// The offsets are scaled once by Fill; the central meridians stay in the constant table, since the
// longitude arithmetic needs them in radians.
struct MollweideLobesBlock {
  double r;
  double offset[6];  // R·c(k)
};
static_assert(sizeof(MollweideLobesBlock) == 7 * sizeof(double));

struct InterruptedMollweide {
  using Block = MollweideLobesBlock;
  static constexpr int32_t kNumber = 29;
  static constexpr int32_t kMinCount = 0;
  static constexpr bool kHasCheck = false;
  static constexpr Reports kReports = MakeReports(119, 0, 124, 141, 145, 197, 309, 403, 420, 454, 0, 473);
  KPRJ_CONTRACT_NAMES(InterruptedMollweide)

  static bool SameParameters(const Kprj_DblArray &, const Kprj_DblArray &) { return true; }

  static bool Fill(const Kprj_ProParameters &, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    b.r = s.radius;
    for (int k = 0; k < 6; ++k) b.offset[k] = b.r * kMollweideOffset[k];
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err, long i) {
    const int k = MollweideLobeForward(lon, lat);
    // The wrap matters for the lobes across ±π. At lon = 2.9671 in the north the lobe is 1, whose
    // meridian is -2.9671; the raw difference 5.9341 becomes -0.3491, and x is -0.1571 − 0.3143 =
    // -0.4714 at radius 1 on the equator.
    double dlon = kprj_Adjl(lon - kMollweideCentral[k], nullptr), theta;
    if (!AuxiliaryAngle(lat, theta))
      return PointStop(
          err, kFromLL, 259,
          KTXT_T(
              "Iteration failed to converge in Interrupted Mollweide forward transformation, point # %ld:  %lf, %lf"),
          i, lon, lat);
    if (kHalfPi - std::fabs(lat) < kEps) dlon = 0.0;
    out.x = b.offset[k] + kMollX * b.r * dlon * std::cos(theta);
    out.y = kMollY * b.r * std::sin(theta);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err, long i) {
    const int k = MollweideLobeInverse(x, y, b.r);
    // There is no clamp here: a y beyond the pole line makes asin return NaN, which carries on
    // into lat and is caught by the isnan test below.
    const double theta = std::asin(y / (kMollY * b.r));
    // With radius 1, x = -1.5 and y = 1 select lobe 0 with theta = 0.7854. The longitude is
    // 0.6999/0.6366 + 1.0472 = 2.1466, past the lobe's end at 1.9199, so the point is refused as
    // lying in a gap.
    const double lon = kprj_Adjl((x - b.offset[k]) / (kMollX * b.r * std::cos(theta)) + kMollweideCentral[k], nullptr);
    const double lat = std::asin((2.0 * theta + std::sin(2.0 * theta)) / kPi);
    if (std::isnan(lat) || !InMollweideLobe(k, lon))
      return PointStop(
          err, kToLL, 371,
          KTXT_T("In interrupted area in Interrupted Mollweide inverse transformation, point # %ld:  %lf, %lf"), i, x,
          y);
    out.x = lon;
    out.y = lat;
    return Step::Done;
  }
};

// ---- Oblated equal area ----

struct OblatedBlock {
  // The sine and cosine of the centre latitude are stored because both directions use them for
  // each point. Both m and n are divisors in the formulas, so neither may be zero.
  double r, lon0, lat0, theta, m, n, sinLat0, cosLat0, x0, y0;
};
static_assert(sizeof(OblatedBlock) == 10 * sizeof(double));

// Goes through the azimuthal equal-area plane: Forward turns a point into distance and azimuth
// from the centre, then bends the plane by m and n. With m = n = 2 the bending cancels and the
// plain azimuthal map remains, turned by theta.
struct OblatedEqualArea {
  using Block = OblatedBlock;
  static constexpr int32_t kNumber = 33;
  // Fill reads up to v[8], so nine entries are the fewest that cover it.
  static constexpr int32_t kMinCount = 9;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6, 7, 8};
  static constexpr Reports kReports = MakeReports(108, 112, 117, 134, 138, 211, 318, 401, 418, 452, 469, 487);
  KPRJ_CONTRACT_NAMES(OblatedEqualArea)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.r = s.radius;
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.theta = v[8];
    b.m = v[2];
    b.n = v[3];
    b.sinLat0 = std::sin(b.lat0);
    b.cosLat0 = std::cos(b.lat0);
    b.x0 = v[6];
    b.y0 = v[7];
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // No wrapping is needed, as the difference goes only into sine and cosine.
    const double dlon = lon - b.lon0;
    const double sinLat = std::sin(lat), cosLat = std::cos(lat), cosDlon = std::cos(dlon);
    const double az = std::atan2(cosLat * std::sin(dlon), b.cosLat0 * sinLat - b.sinLat0 * cosLat * cosDlon) + b.theta;
    const double z = std::acos(b.sinLat0 * sinLat + b.cosLat0 * cosLat * cosDlon);
    // The chord of the angular distance z on the unit sphere, which is the radius that keeps areas
    // true in the azimuthal plane.
    const double zz = 2.0 * std::sin(z / 2.0);
    // The local m and n are angles, unlike the parameters b.m and b.n. The order is fixed: n needs
    // m, and x below needs both.
    const double m = std::asin(zz / 2.0 * std::sin(az));
    const double n = std::asin(zz / 2.0 * std::cos(az) * std::cos(m) / std::cos(2.0 * m / b.m));
    out.y = b.y0 + b.n * b.r * std::sin(2.0 * n / b.n);
    out.x = b.x0 + b.m * b.r * std::sin(2.0 * m / b.m) * std::cos(n) / std::cos(2.0 * n / b.n);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    // Forward's last steps are undone in reverse: y depends on n alone, so n comes first and m can
    // then be solved from x. A y too far from y0 for the asin gives NaN, which passes into the
    // result.
    const double n = (b.n / 2.0) * std::asin((y - b.y0) / (b.n * b.r));
    const double m = (b.m / 2.0) * std::asin((x - b.x0) * std::cos(2.0 * n / b.n) / (b.m * b.r * std::cos(n)));
    // h1 and h2 are the coordinates in the azimuthal plane for radius 1, that is zz·sin(az) and
    // zz·cos(az) of Forward, so their length gives z and their direction the turned azimuth.
    const double h1 = 2.0 * std::sin(m);
    const double h2 = 2.0 * std::sin(n) * std::cos(2.0 * m / b.m) / std::cos(m);
    const double z = 2.0 * std::asin(std::sqrt(h2 * h2 + h1 * h1) / 2.0);
    const double az = std::atan2(h1, h2) - b.theta;
    const double sinZ = std::sin(z), cosZ = std::cos(z), cosAz = std::cos(az);
    // At the false origin h1 and h2 are 0, so z is 0 and the azimuth drops out: the latitude is
    // asin(sinLat0) and the longitude lon0. No special case is needed for the centre.
    out.y = std::asin(sinZ * b.cosLat0 * cosAz + cosZ * b.sinLat0);
    out.x = kprj_Adjl(b.lon0 + std::atan2(std::sin(az) * sinZ, cosZ * b.cosLat0 - sinZ * b.sinLat0 * cosAz), nullptr);
    return Step::Done;
  }
};

}  // namespace

KPRJ_CONTRACT_OPERATIONS(InterruptedGoode, InterruptedGoode)
KPRJ_CONTRACT_OPERATIONS(Mollweide, Mollweide)
KPRJ_CONTRACT_OPERATIONS(InterruptedMollweide, InterruptedMollweide)
KPRJ_CONTRACT_OPERATIONS(Hammer, Hammer)
KPRJ_CONTRACT_OPERATIONS(OblatedEqualArea, OblatedEqualArea)
