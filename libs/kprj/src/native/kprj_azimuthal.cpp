// Azimuthal projections on the authalic sphere: Lambert azimuthal equal area
// (number 11, also on the ellipsoid when entry 8 is 2), azimuthal
// equidistant (12), gnomonic (13), orthographic (14) and the general
// vertical near-side perspective (15).
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "projections/kprj_contract.h"

#include <algorithm>

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

// One tolerance serves quantities of different kinds: cosines in the Radial tests, radians in the
// pole tests, and plane distances in the unit of the radius in Unplace. Changing it moves all of
// these limits together.
constexpr double kEps = 1e-10;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

// The block of 12, 13 and 14 (15 and 11 add their fields).
struct SphereBlock {
  // Fill builds this block by position and every field is a double, so a changed order still
  // compiles but puts values in the wrong fields.
  double r, lon0, lat0, x0, y0, sinLat0, cosLat0;
};
static_assert(sizeof(SphereBlock) == 7 * sizeof(double));

// The fields that the differently laid out blocks have in common, so that AimAt, Place and Unplace
// are written once for all five projections.
struct Centre {
  double r, lon0, lat0, x0, y0, sinLat0, cosLat0;
};

// Copies by member name, so a block may hold further fields anywhere; PerspectiveBlock has p
// between r and lon0.
template <class B>
Centre CentreOf(const B &b) {
  return {b.r, b.lon0, b.lat0, b.x0, b.y0, b.sinLat0, b.cosLat0};
}

// Reads entries 4 to 7 unchecked, so the array needs at least eight. The angles go straight into
// sin and cos and must already be radians. The caller chooses r, because Lambert on the ellipsoid
// takes the semi-major axis instead of the radius.
inline void FillCentre(const double *v, double r, Centre &c) {
  c.r = r;
  c.lon0 = v[4];
  c.lat0 = v[5];
  c.x0 = v[6];
  c.y0 = v[7];
  c.sinLat0 = std::sin(c.lat0);
  c.cosLat0 = std::cos(c.lat0);
}

// The forward step: the cosine g of the distance from the centre, then the
// point at radial factor k.
struct Aim {
  double dlon, sinLat, cosLat, cosDlon, g;
};
// The spherical law of cosines gives g: 1 at the centre, 0 at 90° from it, -1 at the antipode.
// With the centre at (0, 0), a point on the equator at longitude 60° gives g = 1·1·0.5 = 0.5.
inline Aim AimAt(const Centre &c, double lon, double lat) {
  Aim a;
  a.dlon = kprj_Adjl(lon - c.lon0, nullptr);
  a.sinLat = std::sin(lat);
  a.cosLat = std::cos(lat);
  a.cosDlon = std::cos(a.dlon);
  a.g = c.sinLat0 * a.sinLat + c.cosLat0 * a.cosLat * a.cosDlon;
  return a;
}
// The offsets without k form a vector of length sin z, z being the angle from the centre, so the
// point lands k·sin z away from (x0, y0). Each projection differs only in its k.
inline void Place(const Centre &c, const Aim &a, double k, Kprj_Point &out) {
  out.x = c.x0 + k * a.cosLat * std::sin(a.dlon);
  out.y = c.y0 + k * (c.cosLat0 * a.sinLat - c.sinLat0 * a.cosLat * a.cosDlon);
}

// The inverse step from the distance z (as its sine and cosine).
inline void Unplace(const Centre &c, double dx, double dy, double rho, double sinZ, double cosZ, Kprj_Point &out) {
  // The centre's longitude is the answer wherever the direction is undefined: the early return
  // below and the skipped assignment at the end both rely on it.
  out.x = c.lon0;
  // Returns before the divisions by rho, which is zero at the centre itself.
  if (rho <= kEps) {
    out.y = c.lat0;
    return;
  }
  out.y = kprj_Asin(cosZ * c.sinLat0 + dy * sinZ * c.cosLat0 / rho, nullptr);
  // With the centre at a pole, cosLat0 and con both shrink to about zero and the general formula
  // loses the angle, so the longitude is read from the plane direction. At the north pole, dx = 1
  // and dy = 0 give atan2(1, 0), which is 90° east of lon0.
  if (std::fabs(std::fabs(c.lat0) - kHalfPi) <= kEps) {
    out.x = c.lat0 < 0 ? kprj_Adjl(c.lon0 - std::atan2(-dx, dy), nullptr)
                       : kprj_Adjl(c.lon0 + std::atan2(dx, -dy), nullptr);
    return;
  }
  // By the law of cosines this equals cosLat0·cos(lat)·cos(dlon), so it carries the sign that lets
  // atan2 choose the right quadrant.
  const double con = cosZ - c.sinLat0 * std::sin(out.y);
  if (std::fabs(con) > kEps || std::fabs(dx) > kEps)
    out.x = kprj_Adjl(c.lon0 + std::atan2(dx * sinZ * c.cosLat0, rho * con), nullptr);
}

// A spherical azimuthal on the block of 12, 13, 14; Radial gives the
// forward's factor (or a stop), Distance the sine and cosine of the
// inverse's z.
template <class Self>
struct OnSphere {
  using Block = SphereBlock;
  // Fill reads up to entry 7.
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    Centre c;
    FillCentre(p.proParams.data, s.radius, c);
    b = {c.r, c.lon0, c.lat0, c.x0, c.y0, c.sinLat0, c.cosLat0};
    return true;
  }
  // Radial is found through Self at compile time. When it fails it has filled err, and out is left
  // untouched.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    const Centre c = CentreOf(b);
    const Aim a = AimAt(c, lon, lat);
    double k = 0.0;
    if (!Self::Radial(b.r, a.g, k, err)) return Step::Stop;
    Place(c, a, k, out);
    return Step::Done;
  }
  // The plane distance rho becomes the angle z through Distance, and Unplace turns z and the
  // direction (dx, dy) into a position.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dx = x - b.x0, dy = y - b.y0, rho = std::sqrt(dx * dx + dy * dy);
    double sinZ = 0.0, cosZ = 1.0;
    if (!Self::Distance(b.r, rho, sinZ, cosZ, err)) return Step::Stop;
    Unplace(CentreOf(b), dx, dy, rho, sinZ, cosZ, out);
    return Step::Done;
  }
};

struct AzimuthalEquidistant : OnSphere<AzimuthalEquidistant> {
  static constexpr int32_t kNumber = 12;
  KPRJ_CONTRACT_NAMES(AzimuthalEquidistant)
  static bool Radial(double r, double g, double &k, Kerr_ErrorReport **err) {
    // Both ends make sin z vanish. Near the centre z/sin z tends to 1, so k is r; the antipode
    // would spread over a whole circle and is refused. The test also keeps a g rounded just past
    // ±1 away from acos.
    if (std::fabs(std::fabs(g) - 1.0) < kEps) {
      if (g < 0)
        return Fail(err, KTXT_T("KPRJ_AZIMUTHALEQUIDISTANTFROMLL"), 1, nullptr, KTXT_T("Point projects into a circle"));
      k = r;
      return true;
    }
    const double z = std::acos(g);
    // Makes the plane distance k·sin z equal to r·z, the true distance along the sphere: 90° away,
    // it is r·π/2.
    k = r * z / std::sin(z);
    return true;
  }
  static bool Distance(double r, double rho, double &sinZ, double &cosZ, Kerr_ErrorReport **err) {
    // The antipode lies at π·r, and no point of the sphere is farther.
    if (rho > kPi * r)
      return Fail(err, KTXT_T("KPRJ_AZIMUTHALEQUIDISTANTTOLL"), 1, nullptr, KTXT_T("Improper parameter"));
    const double z = rho / r;
    sinZ = std::sin(z);
    cosZ = std::cos(z);
    return true;
  }
};

struct Gnomonic : OnSphere<Gnomonic> {
  static constexpr int32_t kNumber = 13;
  KPRJ_CONTRACT_NAMES(Gnomonic)
  // Beyond 90° a point maps through the centre to the opposite side.
  static bool Radial(double r, double g, double &k, Kerr_ErrorReport **err) {
    if (std::fabs(g) <= kEps) return Fail(err, kFromLL, 4, nullptr, KTXT_T("Point projects into infinity"));
    // The distance becomes r·tan z: at 60°, g = 0.5 and k = 2r, so the point lies 2r·0.866 =
    // 1.732r out.
    k = r / g;
    return true;
  }
  static bool Distance(double r, double rho, double &sinZ, double &cosZ, Kerr_ErrorReport **) {
    // The arc tangent stays below 90°, so every plane point has an answer on the centre's own
    // hemisphere. A point that Forward took from the far side comes back as its antipode.
    const double z = std::atan(rho / r);
    sinZ = std::sin(z);
    cosZ = std::cos(z);
    return true;
  }
};

struct Orthographic : OnSphere<Orthographic> {
  static constexpr int32_t kNumber = 14;
  KPRJ_CONTRACT_NAMES(Orthographic)
  static bool Radial(double r, double g, double &k, Kerr_ErrorReport **err) {
    // Only the hemisphere facing the viewer is drawn; the tolerance keeps points on its rim, where
    // g may round slightly below zero.
    if (g < -kEps) return Fail(err, kFromLL, 4, nullptr, KTXT_T("Point cannot be projected"));
    k = r;
    return true;
  }
  // z = asin(ρ/R), the sine clamped to 1 as kprj_Asin clamps it: its
  // sine and cosine need no arc sine.
  static bool Distance(double r, double rho, double &sinZ, double &cosZ, Kerr_ErrorReport **err) {
    // The margin is an absolute length in the unit of r. A rho within it passes, and the clamp
    // below then keeps the square root's argument from going negative.
    if (rho > r + 1e-7) return Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameters"));
    sinZ = std::min(rho / r, 1.0);
    cosZ = std::sqrt(1.0 - sinZ * sinZ);
    return true;
  }
};

// ---- General vertical near-side perspective ----

struct PerspectiveBlock {
  // p is the viewpoint's distance from the sphere's centre in radii: a height equal to r gives p =
  // 2.
  double r, p, lon0, lat0, x0, y0, sinLat0, cosLat0;
};
static_assert(sizeof(PerspectiveBlock) == 8 * sizeof(double));

// Starts from the defaults of Reports and changes one field; being constexpr, it can initialise
// kReports.
constexpr kprj_contract::Reports PerspectiveReports() {
  kprj_contract::Reports r;
  r.forwardOutputFirst = true;
  return r;
}

struct Perspective {
  using Block = PerspectiveBlock;
  static constexpr int32_t kNumber = 15;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr kprj_contract::Reports kReports = PerspectiveReports();
  // Entry 2, the height, is listed besides the centre's entries because p depends on it.
  static constexpr int32_t kCompared[] = {2, 4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(GeneralVerticalNear_SidePerspective)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    Centre c;
    FillCentre(p.proParams.data, s.radius, c);
    b = {c.r, 1.0 + p.proParams.data[2] / c.r, c.lon0, c.lat0, c.x0, c.y0, c.sinLat0, c.cosLat0};
    return true;
  }
  // Points beyond the horizon stop the call.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    const Centre c = CentreOf(b);
    const Aim a = AimAt(c, lon, lat);
    // The horizon is where the line of sight touches the sphere, at cos z = 1/p: 60° from the
    // centre for p = 2.
    if (a.g < 1.0 / b.p) {
      Fail(err, kFromLL, 4, nullptr, KTXT_T("Point cannot be projected"));
      return Step::Stop;
    }
    Place(c, a, b.r * (b.p - 1.0) / (b.p - a.g), out);
    return Step::Done;
  }
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dx = x - b.x0, dy = y - b.y0, rho = std::sqrt(dx * dx + dy * dy);
    const double r = rho / b.r;
    // The horizon's own plane distance in radii, matching Forward's limit: for p = 2 both give
    // sqrt(1/3) = 0.577. It also keeps the square root below from a negative argument.
    if (r > std::sqrt((b.p - 1.0) / (b.p + 1.0))) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameter"));
      return Step::Stop;
    }
    // At r = 0 the term (p - 1)/r is infinite and sinZ becomes 0, so the centre needs no case of
    // its own. On the horizon for p = 2 this is 2/(1.732 + 0.577) = 0.866, the sine of 60°.
    const double sinZ =
        (b.p - std::sqrt(1.0 - r * r * (b.p + 1.0) / (b.p - 1.0))) / ((b.p - 1.0) / r + r / (b.p - 1.0));
    const double z = kprj_Asin(sinZ, nullptr);
    Unplace(CentreOf(b), dx, dy, rho, std::sin(z), std::cos(z), out);
    return Step::Done;
  }
};

// ---- Lambert azimuthal equal area ----

struct LambertBlock {
  // form keeps entry 8 as given, and Prepare decides sphere or ellipsoid from it again. e is 0 on
  // the sphere.
  double r, lon0, lat0, x0, y0, sinLat0, cosLat0, form, e;
};
static_assert(sizeof(LambertBlock) == 9 * sizeof(double));

// What a conversion call derives from the block: the form and, on the
// ellipsoid, qp, β1, Rq and D.
struct LambertPrepared {
  LambertBlock b;
  bool ellipsoid;
  int aspect;  // 1 north polar, -1 south polar, 0 oblique
  // Set only when ellipsoid is true; on the sphere they stay zero, so test ellipsoid before using
  // them.
  double es, qp, sinB1, cosB1, rq, d;
};

// q(φ) of the ellipsoid, or its limit 2 sin φ on a sphere.
inline double Q(double e, double es, double sinPhi) {
  // Avoids dividing by e, which can be zero even in the ellipsoid form when the spheroid is a
  // sphere.
  if (e == 0.0) return 2.0 * sinPhi;
  const double con = e * sinPhi;
  return (1.0 - es) * (sinPhi / (1.0 - con * con) - (0.5 / e) * std::log((1.0 - con) / (1.0 + con)));
}

// The latitude whose q is q: at most 15 steps, from the authalic-latitude
// series (one or two steps settle); false when they do not settle (a point
// outside the disc has no latitude).
inline bool LatitudeOfQ(double e, double es, double qp, double q, double &lat) {
  if (e == 0.0) {
    // A q beyond ±2 makes asin return NaN, which is reported as no latitude.
    lat = std::asin(q / 2.0);
    return !std::isnan(lat);
  }
  // The sine and cosine of 2β from sin β = q/qp (cos β >= 0).
  const double sinBeta = q / qp, cosBeta = std::sqrt(1.0 - sinBeta * sinBeta);
  const double beta = std::asin(sinBeta), es2 = es * es, es3 = es2 * es;
  const double s2 = 2.0 * sinBeta * cosBeta, c2 = 1.0 - 2.0 * sinBeta * sinBeta;
  // Sines of 4β and 6β by the double-angle and addition formulas, saving further trigonometric
  // calls.
  const double s4 = 2.0 * s2 * c2, c4 = (c2 - s2) * (c2 + s2), s6 = s4 * c2 + c4 * s2;
  double phi = beta + (es / 3.0 + 31.0 * es2 / 180.0 + 517.0 * es3 / 5040.0) * s2 +
               (23.0 * es2 / 360.0 + 251.0 * es3 / 3780.0) * s4 + (761.0 * es3 / 45360.0) * s6;
  for (int i = 0; i < 15; ++i) {
    const double s = std::sin(phi), c = std::cos(phi), con = 1.0 - es * s * s;
    // A Newton step: the remaining difference in q, divided by the derivative of q at phi.
    const double dphi =
        con * con / (2.0 * c) * (q / (1.0 - es) - s / con + (0.5 / e) * std::log((1.0 - e * s) / (1.0 + e * s)));
    phi += dphi;
    // When |q| exceeds qp, cosBeta is NaN and so is every step. NaN fails this comparison, so the
    // loop runs out and returns false; inverting the test would accept it.
    if (std::fabs(dphi) < kEps) {
      lat = kprj_Adjl(phi, nullptr);
      return true;
    }
  }
  return false;
}

// Prepare turns the block into the LambertPrepared that Forward and Inverse take. The sphere goes
// through the shared azimuthal helpers; the ellipsoid has separate polar and oblique formulas.
struct LambertAzimuthal {
  using Block = LambertBlock;
  static constexpr int32_t kNumber = 11;
  static constexpr int32_t kMinCount = 9;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7, 8};
  KPRJ_CONTRACT_NAMES(LambertAzimuthalEqual_Area)

  static bool Ellipsoidal(double form) { return std::fabs(form - 2.0) < 1e-6; }

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double form = p.proParams.data[8];
    const bool ellipsoid = Ellipsoidal(form);
    Centre c;
    // The ellipsoid's formulas scale from the semi-major axis and reach the authalic radius later,
    // through rq.
    FillCentre(p.proParams.data, ellipsoid ? s.a : s.radius, c);
    b = {c.r,       c.lon0, c.lat0,
         c.x0,      c.y0,   c.sinLat0,
         c.cosLat0, form,   ellipsoid ? std::sqrt(kprj_contract::EccentricitySquared(s)) : 0.0};
    return true;
  }

  static LambertPrepared Prepare(const Block &b) {
    LambertPrepared p{};
    p.b = b;
    p.ellipsoid = Ellipsoidal(b.form);
    if (!p.ellipsoid) return p;
    const double e = b.e, es = e * e;
    p.es = es;
    // q at the pole, that is Q with a sine of 1, and the largest value q can reach.
    p.qp = e == 0.0 ? 2.0 : (1.0 - es) * (1.0 / (1.0 - es) - (0.5 / e) * std::log((1.0 - e) / (1.0 + e)));
    p.aspect = std::fabs(b.lat0 - kHalfPi) < kEps ? 1 : (std::fabs(b.lat0 + kHalfPi) < kEps ? -1 : 0);
    const double beta1 = std::asin(Q(e, es, b.sinLat0) / p.qp);
    p.sinB1 = std::sin(beta1);
    p.cosB1 = std::cos(beta1);
    // The radius of the sphere of equal area. With e = 0, qp is 2, so rq equals r and d comes to
    // 1, which gives the spherical formulas.
    p.rq = b.r * std::sqrt(p.qp / 2.0);
    // Matches the scale at the centre. At a pole this is a quotient of two values near zero, which
    // is why the polar branches use neither d nor rq.
    p.d = b.r * (b.cosLat0 / std::sqrt(1.0 - es * b.sinLat0 * b.sinLat0)) / (p.rq * p.cosB1);
    return p;
  }

  static Step Forward(const LambertPrepared &p, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    const Block &b = p.b;
    if (!p.ellipsoid) {
      const Centre c = CentreOf(b);
      const Aim a = AimAt(c, lon, lat);
      // Only the exact antipode is refused, as 1 + g would be a zero divisor; points close to it
      // land near the rim, at distance 2r.
      if (a.g == -1.0) {
        Fail(err, kFromLL, 4, nullptr, KTXT_T("Point projects into a circle"));
        return Step::Stop;
      }
      Place(c, a, b.r * std::sqrt(2.0 / (1.0 + a.g)), out);
      return Step::Done;
    }
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    const double q = Q(b.e, p.es, std::sin(lat));
    if (p.aspect != 0) {
      // The sign in aspect serves both poles: at the centre's pole aspect·q equals qp and rho is
      // 0, at the opposite one rho reaches r·sqrt(2·qp).
      const double rho = b.r * std::sqrt(p.qp - p.aspect * q);
      out.x = b.x0 + rho * std::sin(dlon);
      out.y = b.y0 - p.aspect * rho * std::cos(dlon);
      return Step::Done;
    }
    // β = asin(q/qp), taken by its sine and cosine.
    const double sinB = q / p.qp, cosB = std::sqrt(1.0 - sinB * sinB), cosDlon = std::cos(dlon);
    const double bb = p.rq * std::sqrt(2.0 / (1.0 + p.sinB1 * sinB + p.cosB1 * cosB * cosDlon));
    // x is stretched by d and y shrunk by it, so areas are unchanged.
    out.x = b.x0 + bb * p.d * cosB * std::sin(dlon);
    out.y = b.y0 + (bb / p.d) * (p.cosB1 * sinB - p.sinB1 * cosB * cosDlon);
    return Step::Done;
  }

  // On the ellipsoid a point outside the disc, or whose latitude does not
  // settle, has no point: (NaN, NaN), and on.
  static Step Inverse(const LambertPrepared &p, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const Block &b = p.b;
    const double dx = x - b.x0, dy = y - b.y0;
    if (!p.ellipsoid) {
      const double rho = std::sqrt(dx * dx + dy * dy);
      if (rho / (2.0 * b.r) > 1.0) {
        Fail(err, kToLL, 4, nullptr, KTXT_T("Improper parameter"));
        return Step::Stop;
      }
      // Undoes Forward's distance 2r·sin(z/2): rho = 1.414r gives asin(0.707) = 45°, doubled to
      // 90°.
      const double z = 2.0 * kprj_Asin(rho / (2.0 * b.r), nullptr);
      Unplace(CentreOf(b), dx, dy, rho, std::sin(z), std::cos(z), out);
      return Step::Done;
    }
    double q, lon;
    if (p.aspect != 0) {
      const double r = std::sqrt(dx * dx + dy * dy) / b.r;
      // Solves Forward's rho for q; dividing by aspect equals multiplying by it, as it is ±1.
      // Outside the disc |q| exceeds qp, and LatitudeOfQ then fails.
      q = p.aspect * (p.qp - r * r);
      lon = kprj_Adjl(b.lon0 + std::atan2(dx, -p.aspect * dy), nullptr);
    } else {
      // Takes the d scaling back out of both axes, leaving the distance on the sphere of radius
      // rq.
      const double rho = std::sqrt((dx / p.d) * (dx / p.d) + (p.d * dy) * (p.d * dy));
      // ce = 2 asin(s): its sine and cosine by the double-angle formulas.
      const double half = rho / (2.0 * p.rq);
      // Outside the disc half exceeds 1 and sinCe is NaN, which passes through q and ends as
      // Missed.
      const double sinCe = 2.0 * half * std::sqrt(1.0 - half * half), cosCe = 1.0 - 2.0 * half * half;
      // At the centre the second term would be 0/0, so q is taken directly from β1.
      q = rho < kEps ? p.qp * p.sinB1 : p.qp * (cosCe * p.sinB1 + p.d * dy * sinCe * p.cosB1 / rho);
      lon = kprj_Adjl(b.lon0 + std::atan2(dx * sinCe, p.d * rho * p.cosB1 * cosCe - p.d * p.d * dy * p.sinB1 * sinCe),
                      nullptr);
    }
    double lat;
    // out is written only after the latitude has settled, so a missed point never leaves a
    // longitude without its latitude here.
    if (!LatitudeOfQ(b.e, p.es, p.qp, q, lat)) return Step::Missed;
    out.x = lon;
    out.y = lat;
    return Step::Done;
  }
};

}  // namespace

// The first argument is the name given to KPRJ_CONTRACT_NAMES, the second the struct that
// implements it; they differ for Perspective and LambertAzimuthal.
KPRJ_CONTRACT_OPERATIONS(AzimuthalEquidistant, AzimuthalEquidistant)
KPRJ_CONTRACT_OPERATIONS(Gnomonic, Gnomonic)
KPRJ_CONTRACT_OPERATIONS(Orthographic, Orthographic)
KPRJ_CONTRACT_OPERATIONS(GeneralVerticalNear_SidePerspective, Perspective)
KPRJ_CONTRACT_OPERATIONS(LambertAzimuthalEqual_Area, LambertAzimuthal)
