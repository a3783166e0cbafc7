// Cylindrical projections: Mercator with a latitude of true scale (number
// 5), equirectangular (17) and Miller (18) (the last two on the authalic
// sphere), oblique Mercator in its azimuth and two-point forms (20) and
// MTM, a fixed polynomial conic (22).
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj_series.h"
#include "projections/kprj_contract.h"

#include <algorithm>

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

// Converts between longitude and latitude in radians and plane coordinates for cylindrical
// projections and one fixed conic. Fill stores the constants of a projection in a flat block of
// doubles, which Forward and Inverse read without changing it. Mercator, equirectangular and
// Miller handle x and y separately; the oblique form mixes them through a rotated axis, and MTM
// depends on built-in coefficients and two offsets alone. A step ends as Done, as Missed for a
// point without an image, or as Stop when the call cannot go on.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// ---- Mercator ----

struct MercatorBlock {
  // m1 is the radius of the true-scale parallel in units of a, so a·m1 serves as the working
  // radius in both directions.
  double a, e, lon0, latTs, x0, y0, m1;
};
static_assert(sizeof(MercatorBlock) == 7 * sizeof(double));

struct Mercator {
  using Block = MercatorBlock;
  static constexpr int32_t kNumber = 5;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  // Entries 2 and 3 play no part in Fill, so records that differ there still compare as equal.
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(Mercator)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    const double es = kprj_contract::EccentricitySquared(s);
    b.a = s.a;
    b.e = std::sqrt(es);
    b.lon0 = v[4];
    b.latTs = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    const double sinTs = std::sin(b.latTs);
    // On a sphere with true scale at 60° this is 0.5, so a radian of longitude is half as long as
    // at the equator.
    b.m1 = std::cos(b.latTs) / std::sqrt(1.0 - es * sinTs * sinTs);
    return true;
  }

  // The poles have no point: (NaN, NaN), and on.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // Must precede the logarithm, which grows without bound as t goes to zero or infinity at the
    // poles.
    if (std::fabs(std::fabs(lat) - kHalfPi) <= 1e-10) return Step::Missed;
    const double t = kprj_Tsfn(b.e, lat, std::sin(lat), nullptr);
    out.x = b.x0 + b.a * b.m1 * kprj_Adjl(lon - b.lon0, nullptr);
    // At the equator t is 1 and y is y0; northward t falls below 1 and the minus sign makes y
    // grow. On a sphere, 30° gives t = 0.577 and y0 + 0.549·a·m1.
    out.y = b.y0 - b.a * b.m1 * std::log(t);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    // The forward y solved for t. An exponential is not negative, so Phi2 gets no negative
    // argument.
    const double t = std::exp(-(y - b.y0) / (b.a * b.m1));
    kprj_report::Slot sub;
    out.y = kprj_series::Phi2(b.e, t, sub.slot());
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi2"));
    out.x = kprj_Adjl((x - b.x0) / (b.a * b.m1) + b.lon0, nullptr);
    return Step::Done;
  }
};

// ---- Equirectangular ----

struct EquirectangularBlock {
  // One radius takes the place of an axis and an eccentricity.
  double r, latTs, lon0, x0, y0;
};
static_assert(sizeof(EquirectangularBlock) == 5 * sizeof(double));

struct Equirectangular {
  using Block = EquirectangularBlock;
  static constexpr int32_t kNumber = 17;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(Equirectangular)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    // Taken from the spheroid's radius, not its semi-major axis, and used for x and y alike.
    b.r = s.radius;
    b.latTs = v[5];
    b.lon0 = v[4];
    b.x0 = v[6];
    b.y0 = v[7];
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // The cosine narrows the meridian spacing to be true at latTs; at 60° a radian of longitude
    // measures 0.5·r.
    out.x = b.x0 + std::cos(b.latTs) * b.r * kprj_Adjl(lon - b.lon0, nullptr);
    out.y = b.y0 + b.r * lat;
    return Step::Done;
  }

  // A latitude beyond the poles stops the call, written.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    out.y = (y - b.y0) / b.r;
    // An offset of 1.6·r from y0 would be a latitude of 1.6, beyond π/2. The return comes before
    // out.x is set.
    if (std::fabs(out.y) > kHalfPi) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameter"));
      return Step::Stop;
    }
    // Divides by the same cosine that Forward multiplied by, so latTs must keep away from the
    // poles.
    out.x = kprj_Adjl(b.lon0 + (x - b.x0) / (b.r * std::cos(b.latTs)), nullptr);
    return Step::Done;
  }
};

// ---- Miller ----

struct MillerBlock {
  double r, lon0, x0, y0;
};
static_assert(sizeof(MillerBlock) == 4 * sizeof(double));

struct Miller {
  using Block = MillerBlock;
  static constexpr int32_t kNumber = 18;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  // Entry 5 is left out because Fill does not read it, though 8 entries are still needed to reach
  // 7.
  static constexpr int32_t kCompared[] = {4, 6, 7};
  KPRJ_CONTRACT_NAMES(MillerCylindrical)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.r = s.radius;
    b.lon0 = v[4];
    b.x0 = v[6];
    b.y0 = v[7];
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    out.x = b.x0 + b.r * kprj_Adjl(lon - b.lon0, nullptr);
    // Dividing the latitude by 2.5 keeps the tangent finite at the poles, so no pole test is
    // needed: 90° becomes 36° + 45° = 81°, and y is about 2.303·r.
    out.y = b.y0 + b.r * std::log(std::tan(lat / 2.5 + 0.7853981633974483)) * 1.25;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    out.x = kprj_Adjl(b.lon0 + (x - b.x0) / b.r, nullptr);
    // The constant is 2.5·π/4, which cancels the quarter turn added in Forward. At y = y0 the
    // arctangent is π/4 and the latitude is 0.
    out.y = 2.5 * std::atan(std::exp((y - b.y0) / b.r / 1.25)) - 1.9634954084936207;
    return Step::Done;
  }
};

// ---- Oblique Mercator, azimuth and two-point forms ----

struct ObliqueBlock {
  // Holds the inputs of both forms. Fill sets lonC only for the azimuth form and lon1 to lat2 only
  // for the two-point form; Forward and Inverse read none of these, just the constants derived
  // from them.
  double a, e, k0, alpha, lonC, lat0, lon1, lat1, lon2, lat2, x0, y0, lon0, A, B, E, sinG0, cosG0, sinAlpha, cosAlpha;
};
static_assert(sizeof(ObliqueBlock) == 20 * sizeof(double));

constexpr kprj_contract::Reports ObliqueReports() {
  kprj_contract::Reports r;
  r.initBlock = 4;
  r.initCopy = 7;
  r.initRecord = 8;
  return r;
}

struct ObliqueMercator {
  using Block = ObliqueBlock;
  static constexpr int32_t kNumber = 20;
  // Entry 12 selects the form, so all 13 entries must be present.
  static constexpr int32_t kMinCount = 13;
  static constexpr bool kHasCheck = true;
  static constexpr kprj_contract::Reports kReports = ObliqueReports();
  KPRJ_CONTRACT_NAMES(ObliqueMercator)

  // 2, 12, 5, 6, 7, then 8 to 11 in the two-point form (entry 12 of the
  // first record 0), else 3 and 4.
  static bool SameParameters(const Kprj_DblArray &a, const Kprj_DblArray &b) {
    // Entry 12 is among these, so once the loop has passed, both records are known to use the same
    // form.
    for (const int32_t i : {2, 12, 5, 6, 7})
      if (!(a.data[i] == b.data[i])) return false;
    if (a.data[12] == 0.0) {
      for (const int32_t i : {8, 9, 10, 11})
        if (!(a.data[i] == b.data[i])) return false;
      return true;
    }
    return a.data[3] == b.data[3] && a.data[4] == b.data[4];
  }

  // A scale factor of 0 is refused before the block is made.
  static bool PreCheck(const Kprj_ProParameters &p, Kerr_ErrorReport **err) {
    // A zero scale makes A zero, and Inverse divides by A.
    if (p.proParams.data[2] != 0.0) return true;
    return Fail(err, kInit, 3, nullptr, KTXT_T("Invalid scale factor"));
  }

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **err) {
    constexpr double kEps = 1e-10;
    const double *v = p.proParams.data;
    const double es = kprj_contract::EccentricitySquared(s);
    b.a = s.a;
    b.e = std::sqrt(es);
    b.k0 = v[2];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    const double sin0 = std::sin(b.lat0), cos0 = std::cos(b.lat0);
    const double con = 1.0 - es * sin0 * sin0, com = std::sqrt(1.0 - es);
    // On a sphere B is 1 and A is a·k0; the eccentricity moves them only slightly from there.
    b.B = std::sqrt(1.0 + es * cos0 * cos0 * cos0 * cos0 / (1.0 - es));
    b.A = b.B * b.a * b.k0 * com / con;
    const double t0 = kprj_Tsfn(b.e, b.lat0, sin0, nullptr);
    const double d = b.B * com / (std::sqrt(con) * cos0);
    // Rounding can push d·d just below 1, for instance at the equator, so the clamp keeps the
    // square root real.
    const double root = std::sqrt(std::max(d * d - 1.0, 0.0));
    // The two choices are reciprocals of each other. On a sphere at 60°, d is 2, f is 3.732 and t0
    // is 0.268, so E comes out as 1.
    const double f = b.lat0 >= 0 ? d + root : d - root;
    b.E = f * std::pow(t0, b.B);
    double gamma0;
    if (v[12] != 0.0) {
      b.alpha = v[3];
      b.lonC = v[4];
      // The azimuth at the centre is carried to the angle gamma0 on the rotated axis; the
      // two-point form goes the other way and derives alpha from gamma0.
      gamma0 = kprj_Asin(std::sin(b.alpha) / d, nullptr);
      b.lon0 = b.lonC - kprj_Asin(0.5 * (f - 1.0 / f) * std::tan(gamma0), nullptr) / b.B;
      // Tested after the arithmetic, so a refusal leaves a partly filled block that must not be
      // used.
      if (std::fabs(b.lat0) <= kEps || std::fabs(std::fabs(b.lat0) - kHalfPi) <= kEps)
        return Fail(err, kInit, 6, nullptr, KTXT_T("Improper parameter"));
    } else {
      b.lon1 = v[8];
      b.lat1 = v[9];
      b.lon2 = v[10];
      b.lat2 = v[11];
      const double h = std::pow(kprj_Tsfn(b.e, b.lat1, std::sin(b.lat1), nullptr), b.B);
      const double l = std::pow(kprj_Tsfn(b.e, b.lat2, std::sin(b.lat2), nullptr), b.B);
      // On a sphere E is 1 and h is 1 at the equator, which would make g zero; a first latitude
      // near 0 is refused below.
      const double f1 = b.E / h;
      const double g = 0.5 * (f1 - 1.0 / f1);
      const double j = (b.E * b.E - l * h) / (b.E * b.E + l * h);
      // Zero when both latitudes are equal, and lon0 divides by it; that case is refused below as
      // well.
      const double k = (l - h) / (l + h);
      // The block keeps the second longitude as given.
      double lon2 = b.lon2;
      const double dlon = b.lon1 - lon2;
      // Brings the two longitudes within half a turn so that their mean lies between them. For
      // 170° and -170° the difference is 340°, lon2 becomes 190° and the mean is 180°.
      if (dlon < -kPi) lon2 -= kTwoPi;
      if (dlon > kPi) lon2 += kTwoPi;
      b.lon0 = 0.5 * (b.lon1 + lon2) - std::atan(j * std::tan(0.5 * b.B * (b.lon1 - lon2)) / k) / b.B;
      gamma0 = std::atan(std::sin(b.B * kprj_Adjl(b.lon1 - b.lon0, nullptr)) / g);
      b.alpha = kprj_Asin(d * std::sin(gamma0), nullptr);
      // Bad latitudes have only produced infinities or NaN in the steps above, and they are turned
      // away here before any point is converted.
      if (std::fabs(b.lat1 - b.lat2) <= kEps || std::fabs(b.lat1) <= kEps ||
          std::fabs(std::fabs(b.lat1) - kHalfPi) <= kEps || std::fabs(std::fabs(b.lat0) - kHalfPi) <= kEps)
        return Fail(err, kInit, 5, nullptr, KTXT_T("Improper parameter"));
    }
    // Computed once here so that converting a point needs no trigonometry on the fixed angles.
    b.sinG0 = std::sin(gamma0);
    b.cosG0 = std::cos(gamma0);
    b.sinAlpha = std::sin(b.alpha);
    b.cosAlpha = std::cos(b.alpha);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    constexpr double kEps = 1e-10;
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    const double vl = std::sin(b.B * dlon);
    double ul, us;
    // At a pole q goes to zero or infinity, so the limits of ul and us are written directly.
    if (std::fabs(std::fabs(lat) - kHalfPi) <= kEps) {
      ul = lat < 0 ? -b.sinG0 : b.sinG0;
      us = b.A * lat / b.B;
    } else {
      const double q = b.E / std::pow(kprj_Tsfn(b.e, lat, std::sin(lat), nullptr), b.B);
      // The hyperbolic sine and cosine of ln q, named s and t.
      const double s = 0.5 * (q - 1.0 / q), t = 0.5 * (q + 1.0 / q);
      ul = (s * b.sinG0 - vl * b.cosG0) / t;
      // atan2 keeps the quadrant, so us goes on growing along the axis past a quarter turn.
      us = b.A * std::atan2(s * b.cosG0 + vl * b.sinG0, std::cos(b.B * dlon)) / b.B;
    }
    // Here the logarithm below would be of zero or infinity: the point is a pole of the rotated
    // system, infinitely far from the axis.
    if (std::fabs(std::fabs(ul) - 1.0) <= kEps) {
      Fail(err, kFromLL, 4, nullptr, KTXT_T("Point projectes into infinity"));
      return Step::Stop;
    }
    const double vs = 0.5 * b.A * std::log((1.0 - ul) / (1.0 + ul)) / b.B;
    // us runs along the axis and vs across it, and the azimuth alpha turns them to x and y. For
    // alpha = 90°, x takes us and y takes -vs.
    out.x = b.x0 + vs * b.cosAlpha + us * b.sinAlpha;
    out.y = b.y0 + us * b.cosAlpha - vs * b.sinAlpha;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dx = x - b.x0, dy = y - b.y0;
    // The transpose of the rotation in Forward, which gives vs and us back exactly apart from
    // rounding.
    const double vs = dx * b.cosAlpha - dy * b.sinAlpha;
    const double us = dy * b.cosAlpha + dx * b.sinAlpha;
    const double q = std::exp(-b.B * vs / b.A);
    const double s = 0.5 * (q - 1.0 / q), t = 0.5 * (q + 1.0 / q);
    const double vl = std::sin(b.B * us / b.A);
    const double ul = (vl * b.cosG0 + s * b.sinG0) / t;
    // In this direction ul near ±1 means a geographic pole. Every longitude meets there, so lon0
    // is returned, and the division by 1 - ul below is avoided.
    if (std::fabs(std::fabs(ul) - 1.0) < 1e-10) {
      out.x = b.lon0;
      out.y = ul < 0 ? -kHalfPi : kHalfPi;
      return Step::Done;
    }
    // Recovers the kprj_Tsfn value by undoing the power B that Forward applied.
    const double tl = std::pow(b.E / std::sqrt((1.0 + ul) / (1.0 - ul)), 1.0 / b.B);
    kprj_report::Slot sub;
    out.y = kprj_series::Phi2(b.e, tl, sub.slot());
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi2"));
    out.x = kprj_Adjl(b.lon0 - std::atan2(s * b.cosG0 - vl * b.sinG0, std::cos(b.B * us / b.A)) / b.B, nullptr);
    return Step::Done;
  }
};

// ---- MTM: a fixed polynomial conic ----

struct MtmBlock {
  double x0, y0;
};
static_assert(sizeof(MtmBlock) == 2 * sizeof(double));

constexpr double kScale = 2500000.0;
// The coefficients of MTM work in degrees, while points come in and go out in radians.
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;

// A longitude brought into [-π, π] by whole turns (a remainder, so a huge
// longitude takes no time).
inline double FoldLongitude(double lon) { return (lon > kPi || lon < -kPi) ? std::remainder(lon, kTwoPi) : lon; }

struct Mtm {
  using Block = MtmBlock;
  static constexpr int32_t kNumber = 22;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr bool kNoEqual = true;
  static constexpr int32_t kCompared[] = {6, 7};
  KPRJ_CONTRACT_NAMES(MTM)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &, Block &b, Kerr_ErrorReport **) {
    // The spheroid is not used, so any spheroid gives the same coordinates.
    b.x0 = p.proParams.data[6];
    b.y0 = p.proParams.data[7];
    return true;
  }

  // An infinite coordinate has no point, as a NaN.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // Must come before the clamp, which would turn an infinite latitude into a pole and give it a
    // point.
    if (!std::isfinite(lon) || !std::isfinite(lat)) return Step::Missed;
    // A latitude past a pole is taken as the pole itself: 1.6 becomes π/2.
    lat = std::clamp(lat, -kHalfPi, kHalfPi);
    lon = FoldLongitude(lon);
    // The central meridian is -150°, where theta is 0; longitude 0 gives about 2.258 radians.
    const double theta = (lon * kToDegrees + 150.0) * 0.015053658529998064;
    // At 60° this is 4.1320402 - 2.6650362 + 0.0056132 = 1.4726172.
    const double rho = 4.1320402 - 0.04441727 * (lat * kToDegrees) + 0.0064816 * std::sin(2.0 * lat);
    out.x = b.x0 + kScale * rho * std::sin(theta);
    out.y = b.y0 + (1.561664 - rho * std::cos(theta)) * kScale;
    return Step::Done;
  }

  // The latitude in degrees by fixed-point steps from 60; the 50th iterate
  // stops the call untested, the point untouched.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double u = (x - b.x0) / kScale, v = 1.561664 - (y - b.y0) / kScale;
    const double rho = std::sqrt(v * v + u * u);
    double theta = std::atan2(u, v);
    // Forward gives angles from -0.4516 to 4.9677, but atan2 ends at π. The cut lies midway in the
    // gap that no forward point reaches. Longitude 100° has theta 3.763, comes back as -2.520, and
    // is restored by the full turn.
    if (theta < -0.8835) theta += 6.283185307179586;
    // The factor is the reciprocal of the one in Forward.
    const double lon = FoldLongitude((theta * 66.42903437773998 - 150.0) * kToRadians);
    double phi = 60.0;
    for (int k = 1;; ++k) {
      // A NaN radius never satisfies the settling test and so ends here as well, after 49 steps.
      if (k == 50) {
        Fail(err, kToLL, 4, nullptr, KTXT_T("Too many iterations"));
        return Step::Stop;
      }
      // The forward radius solved for its linear term. The sine changes so slowly that each step
      // shrinks the error about 200 times, and ordinary points settle within a few rounds.
      const double next = (0.0064816 * std::sin(2.0 * phi * kToRadians) + 4.1320402 - rho) / 0.04441727;
      const bool settled = std::fabs(next - phi) < 1e-7;
      phi = next;
      if (settled) break;
    }
    out.x = lon;
    out.y = phi * kToRadians;
    return Step::Done;
  }
};

}  // namespace

KPRJ_CONTRACT_OPERATIONS(Mercator, Mercator)
KPRJ_CONTRACT_OPERATIONS(Equirectangular, Equirectangular)
KPRJ_CONTRACT_OPERATIONS(MillerCylindrical, Miller)
KPRJ_CONTRACT_OPERATIONS(ObliqueMercator, ObliqueMercator)

// MTM has no comparison of its own.
extern "C" Kprj_MapProjection *kprj_MTMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            Kerr_ErrorReport **err) {
  return kprj_contract::Init<Mtm>(context, parameters, err);
}
extern "C" void kprj_MTMFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                               Kerr_ErrorReport **err) {
  // Mtm::Forward answers Done or Missed, so no single point stops the batch.
  kprj_contract::FromLL<Mtm>(in, block, out, count, err);
}
extern "C" void kprj_MTMToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                             Kerr_ErrorReport **err) {
  // Mtm::Inverse can answer Stop, so points after a failing one may be left unconverted.
  kprj_contract::ToLL<Mtm>(in, block, out, count, err);
}
extern "C" void *kprj_MTMCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  return kprj_contract::CopyParameters<Mtm>(source, target, err);
}
