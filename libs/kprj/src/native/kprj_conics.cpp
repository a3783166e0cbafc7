// The conic projections: Albers conical equal area (number 3), Lambert
// conformal conic with two standard parallels (4), equidistant conic with
// one or two standard parallels (8) and Lambert conformal conic with one
// standard parallel and a scale factor (67).
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj_series.h"
#include "projections/kprj_contract.h"

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

// Turns longitude and latitude in radians into plane coordinates and back by unrolling a cone.
// Fill reduces a parameter array and a spheroid to a flat block of constants, chiefly the cone
// constant n and the radius rho0 at the latitude of origin; Forward and Inverse then read that
// block and nothing else, so Fill must have succeeded first. The projections differ mainly in how
// the radius depends on latitude, while ConicForward, ConicPolar and ConicLongitude do the polar
// geometry for all of them. Radii carry the sign of n, and a southern cone works only if that sign
// survives every step.
constexpr double kHalfPi = 1.5707963267948966;
// An angle in radians, used for equal or opposite parallels and for being at a pole. On an
// Earth-sized radius it is under a millimetre.
constexpr double kEpsilon = 1e-10;

// ---- The steps all conics share ----

// Forward: the point at radius rho of the cone.
inline void ConicForward(double n, double rho, double rho0, double lon0, double x0, double y0, double lon,
                         Kprj_Point &out) {
  // The longitude difference is adjusted before it is multiplied by n. Afterwards it is an angle
  // on the flattened cone, where a full turn of longitude spans only n turns, so adjusting the
  // product would give another point.
  const double theta = n * kprj_Adjl(lon - lon0, nullptr);
  out.x = x0 + rho * std::sin(theta);
  // At lon0 theta is 0, so y is y0 + rho0 - rho, and a point at the latitude of origin lands
  // exactly on (x0, y0).
  out.y = rho0 + y0 - rho * std::cos(theta);
}

// Inverse: the radius (negative for a cone opening south) and the angle of
// a projected point.
inline void ConicPolar(double n, double rho0, double x0, double y0, double x, double y, double &rho, double &theta) {
  // These are rho·sin(theta) and rho·cos(theta) as ConicForward made them, with the offsets
  // removed.
  const double dx = x - x0, dy = rho0 - y + y0;
  // With n < 0 the forward radius is negative and has flipped both components, so both are flipped
  // back before atan2. For rho = -5 and theta = 0, dy is -5; without the sign the angle would come
  // out as a half turn instead of 0.
  const double s = n < 0 ? -1.0 : 1.0;
  rho = std::sqrt(dx * dx + dy * dy);
  if (n < 0) rho = -rho;
  // At the apex the angle is undefined; 0 makes ConicLongitude return the central meridian.
  theta = rho != 0.0 ? std::atan2(s * dx, s * dy) : 0.0;
}

// Undoes the multiplication by n in ConicForward, so n must not be 0.
inline double ConicLongitude(double theta, double n, double lon0) { return kprj_Adjl(theta / n + lon0, nullptr); }

// cos φ / √(1 − e² sin² φ).
inline double Msfn(double e, double phi) {
  // Times the semi-major axis this is the radius of the parallel at phi; with e = 0 it is plain
  // cos φ.
  const double es = e * std::sin(phi);
  return std::cos(phi) / std::sqrt(1.0 - es * es);
}

// Standard parallels on opposite sides of the equator leave no cone.
inline bool OppositeParallels(const Ktxt_TChar *init, double lat1, double lat2, Kerr_ErrorReport **err) {
  // Opposite parallels make n zero, and the radii divide by n. Two parallels both on the equator
  // also sum to 0 and are refused, as is a NaN, which fails the comparison.
  if (std::fabs(lat1 + lat2) >= kEpsilon) return false;
  Fail(err, init, 4, nullptr, KTXT_T("Equal latitudes for st. parallels on opposite sides of equator"));
  return true;
}

// ---- Albers conical equal area ----

struct AlbersBlock {
  // Angles are in radians, and x0 and y0 share the unit of a. The assertion below pins the struct
  // to a run of doubles without padding, so a new field means a new count there.
  double a, e, es, lat1, lat2, lon0, lat0, x0, y0, n, c, rho0;
};
static_assert(sizeof(AlbersBlock) == 12 * sizeof(double));

// Holds no state: a set of static members handed as a type to the shared contract code, with the
// block as the only data passed between calls.
struct Albers {
  using Block = AlbersBlock;
  static constexpr int32_t kNumber = 3;
  // Fill reads up to entry 7, so at least 8 entries must be present.
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = true;
  // The same entries that Fill reads. One that Fill starts to read belongs here too, or two
  // different projections could compare as equal.
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(AlbersConicalEqualArea)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **err) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.es = kprj_contract::EccentricitySquared(s);
    b.e = std::sqrt(b.es);
    b.lat1 = v[2];
    b.lat2 = v[3];
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    // Must come before n is computed, because rho0 divides by it.
    if (OppositeParallels(kInit, b.lat1, b.lat2, err)) return false;
    const double m1 = Msfn(b.e, b.lat1), q1 = kprj_Qsfn(b.e, std::sin(b.lat1), nullptr);
    const double m2 = Msfn(b.e, b.lat2), q2 = kprj_Qsfn(b.e, std::sin(b.lat2), nullptr);
    const double q0 = kprj_Qsfn(b.e, std::sin(b.lat0), nullptr);
    // Equal parallels would give 0/0, so the limit sin(lat1) is used. On a sphere, where q is
    // 2·sin φ, parallels of 30° and 60° give (0.75 - 0.25) / (1.732 - 1) = 0.683.
    b.n = std::fabs(b.lat1 - b.lat2) < kEpsilon ? std::sin(b.lat1) : (m1 * m1 - m2 * m2) / (q2 - q1);
    // Chosen so that the radius at lat1 is a·m1/n, which makes the scale true along that parallel.
    b.c = m1 * m1 + b.n * q1;
    // The division by the signed n is what makes the radius negative for a southern cone, as
    // ConicPolar expects.
    b.rho0 = b.a * std::sqrt(b.c - b.n * q0) / b.n;
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double q = kprj_Qsfn(b.e, std::sin(lat), nullptr);
    // The same radius formula as rho0 in Fill. The two must stay alike, or the latitude of origin
    // would no longer map to y0.
    ConicForward(b.n, b.a * std::sqrt(b.c - b.n * q) / b.n, b.rho0, b.lon0, b.x0, b.y0, lon, out);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    double rho, theta;
    ConicPolar(b.n, b.rho0, b.x0, b.y0, x, y, rho, theta);
    // Solves the forward radius for q. Squaring r drops its sign, so the hemisphere comes from the
    // division by n.
    const double r = rho * b.n / b.a;
    const double q = (b.c - r * r) / b.n;
    kprj_report::Slot sub;
    int32_t number = 4;
    // The polar value qp divides by e and would be 0/0 on a sphere, so nearly spherical figures
    // skip the pole test. The number tells the two paths apart in a failure report.
    if (b.e < 1e-7) {
      number = 5;
      out.y = kprj_Phi1(b.e, q, sub.slot());
    } else {
      // The value of q at the north pole; it tends to 2 as e goes to 0.
      const double qp = 1.0 - 0.5 * (1.0 - b.es) * std::log((1.0 - b.e) / (1.0 + b.e)) / b.e;
      // A plain difference: any |q| beyond |qp| is at the pole too.
      if (std::fabs(qp) - std::fabs(q) <= 1e-7) out.y = q >= 0 ? kHalfPi : -kHalfPi;
      else out.y = kprj_Phi1(b.e, q, sub.slot());
    }
    // Returns before out.x is set, so a failed point has no new longitude.
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, number, sub.release(), KTXT_T("kprj_Phi1"));
    out.x = ConicLongitude(theta, b.n, b.lon0);
    return Step::Done;
  }
};

// ---- Lambert conformal conic ----

struct LambertBlock {
  // Here f is the radius factor: a·f·t^n is the radius at a latitude whose kprj_Tsfn value is t.
  double a, e, lat1, lat2, lon0, lat0, x0, y0, n, f, rho0;
};
static_assert(sizeof(LambertBlock) == 11 * sizeof(double));

struct Lambert {
  using Block = LambertBlock;
  static constexpr int32_t kNumber = 4;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = true;
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(LambertConformalConic)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **err) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.e = std::sqrt(kprj_contract::EccentricitySquared(s));
    b.lat1 = v[2];
    b.lat2 = v[3];
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    // As in Albers, n = 0 has to be ruled out before f divides by it.
    if (OppositeParallels(kInit, b.lat1, b.lat2, err)) return false;
    const double m1 = Msfn(b.e, b.lat1), t1 = kprj_Tsfn(b.e, b.lat1, std::sin(b.lat1), nullptr);
    const double m2 = Msfn(b.e, b.lat2), t2 = kprj_Tsfn(b.e, b.lat2, std::sin(b.lat2), nullptr);
    const double t0 = kprj_Tsfn(b.e, b.lat0, std::sin(b.lat0), nullptr);
    // Equal parallels would divide one zero logarithm by another. On a sphere, 30° and 60° give
    // ln(0.866/0.5) / ln(0.577/0.268) = 0.549/0.768 = 0.716.
    b.n = std::fabs(b.lat1 - b.lat2) < kEpsilon ? std::sin(b.lat1) : std::log(m1 / m2) / std::log(t1 / t2);
    // Makes the radius at lat1 equal a·m1/n. f takes the sign of n, and through it so do the
    // radii.
    b.f = m1 / (b.n * std::pow(t1, b.n));
    b.rho0 = b.a * b.f * std::pow(t0, b.n);
    return true;
  }

  // The pole away from the apex has no point: (NaN, NaN), and on.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    double rho = 0.0;
    // Poles are settled before kprj_Tsfn, whose value there goes to zero or infinity. The pole at
    // the apex keeps rho = 0.
    if (std::fabs(std::fabs(lat) - kHalfPi) <= kEpsilon) {
      // Latitude and n of opposite sign mean the pole infinitely far from the apex: for n = 0.716
      // the south pole gives a negative product.
      if (lat * b.n <= 0) return Step::Missed;
    } else {
      rho = b.a * b.f * std::pow(kprj_Tsfn(b.e, lat, std::sin(lat), nullptr), b.n);
    }
    ConicForward(b.n, rho, b.rho0, b.lon0, b.x0, b.y0, lon, out);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    double rho, theta;
    ConicPolar(b.n, b.rho0, b.x0, b.y0, x, y, rho, theta);
    // For n > 0 a zero radius still works, since 0 to a positive power is 0, the value of t at the
    // north pole. For n < 0 the power would be infinite, so the south pole is set directly.
    if (rho != 0.0 || b.n > 0) {
      kprj_report::Slot sub;
      // rho and f share the sign of n, so the base of the power is not negative.
      out.y = kprj_series::Phi2(b.e, std::pow(rho / (b.a * b.f), 1.0 / b.n), sub.slot());
      if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi2"));
    } else {
      out.y = -kHalfPi;
    }
    out.x = ConicLongitude(theta, b.n, b.lon0);
    return Step::Done;
  }
};

// ---- Equidistant conic ----

struct EquidistantBlock {
  // e0 to e3 are the coefficients of the meridian length series, and g is the apex distance in
  // units of a.
  double a, e, lat1, lat2, lon0, lat0, x0, y0, e0, e1, e2, e3, n, g, rho0;
};
static_assert(sizeof(EquidistantBlock) == 15 * sizeof(double));

struct Equidistant {
  using Block = EquidistantBlock;
  static constexpr int32_t kNumber = 8;
  static constexpr int32_t kMinCount = 9;
  static constexpr bool kHasCheck = true;
  static constexpr const Ktxt_TChar *kInit = KTXT_T("kprj_EquidistantConicInit");
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("kprj_EquidistantConicFromLL");
  static constexpr const Ktxt_TChar *kToLL = KTXT_T("kprj_EquidistantConicToLL");
  static constexpr const Ktxt_TChar *kCopy = KTXT_T("kprj_EquidistantCopyParameters");
  static constexpr const Ktxt_TChar *kEqual = KTXT_T("kprj_EquidistantConicProParametersEqual");

  // Entries 4 to 8, then 2, then 3 only when the first record's mode (8)
  // has two parallels.
  static bool SameParameters(const Kprj_DblArray &a, const Kprj_DblArray &b) {
    // Mode 8 is compared before entry 3 is considered, so both records have the same mode by then.
    // Written as a negated equality, a NaN counts as a difference.
    for (const int32_t i : {4, 5, 6, 7, 8, 2})
      if (!(a.data[i] == b.data[i])) return false;
    return a.data[8] == 0.0 || a.data[3] == b.data[3];
  }

  // The meridian distance from the equator in units of a; callers multiply by a themselves.
  static double Mlfn(const Block &b, double phi) { return kprj_series::Mlfn(b.e0, b.e1, b.e2, b.e3, phi); }

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **err) {
    const double *v = p.proParams.data;
    const double es = kprj_contract::EccentricitySquared(s);
    b.a = s.a;
    b.lat1 = v[2];
    b.lat2 = v[3];
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    const bool twoParallels = v[8] != 0.0;
    // On a sphere the meridian length is just the angle, so only the linear coefficient stays.
    if (es <= 0.0) {
      b.e = 0.0;
      b.e0 = 1.0;
      b.e1 = b.e2 = b.e3 = 0.0;
    } else {
      b.e = std::sqrt(es);
      b.e0 = kprj_E0fn(es, nullptr);
      b.e1 = kprj_E1fn(es, nullptr);
      b.e2 = 0.05859375 * es * es * (1.0 + 0.75 * es);
      b.e3 = es * es * es * 0.0113932291666667;
    }
    // The coefficients above must be set by now, because Mlfn reads them from the block in the
    // next steps.
    if (OppositeParallels(kInit, b.lat1, b.lat2, err)) return false;
    const double m1 = Msfn(b.e, b.lat1), ml1 = Mlfn(b, b.lat1);
    if (twoParallels) {
      const double m2 = Msfn(b.e, b.lat2), ml2 = Mlfn(b, b.lat2);
      // On a sphere, 30° and 60° give (0.866 - 0.5) / (1.047 - 0.524) = 0.699. Equal parallels
      // would be 0/0.
      b.n = std::fabs(b.lat1 - b.lat2) < kEpsilon ? std::sin(b.lat2) : (m1 - m2) / (ml2 - ml1);
    } else {
      b.n = std::sin(b.lat1);
    }
    // Makes the radius at lat1 a·m1/n, as in the other conics.
    b.g = m1 / b.n + ml1;
    b.rho0 = b.a * (b.g - Mlfn(b, b.lat0));
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    // The radius changes linearly with meridian distance, so no latitude goes to infinity and the
    // poles need no special case.
    ConicForward(b.n, b.a * (b.g - Mlfn(b, lat)), b.rho0, b.lon0, b.x0, b.y0, lon, out);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    double rho, theta;
    ConicPolar(b.n, b.rho0, b.x0, b.y0, x, y, rho, theta);
    kprj_report::Slot sub;
    // g - rho/a is the meridian distance again, which Phi3 turns into a latitude. The signed rho
    // makes this hold for southern cones too.
    out.y = kprj_series::Phi3(b.g - rho / b.a, b.e0, b.e1, b.e2, b.e3, sub.slot());
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi3"));
    out.x = ConicLongitude(theta, b.n, b.lon0);
    return Step::Done;
  }
};

// ---- Lambert conformal conic, one standard parallel and a scale ----

struct LambertSSPBlock {
  // lat0 and latOrigin receive the same value; the calculations use lat0.
  double a, e, lat0, lon0, latOrigin, x0, y0, n, f, rho0, k0;
};
static_assert(sizeof(LambertSSPBlock) == 11 * sizeof(double));

// Starts from a default Reports and overwrites the entries named here. The numbers 84, 242 and 333
// are passed directly where those failures arise.
constexpr kprj_contract::Reports LambertSSPReports() {
  kprj_contract::Reports r;
  r.initNull = 79;
  r.initCount = 81;
  r.initBlock = 89;
  r.initCopy = 161;
  r.initCopyText = KTXT_T("Error copying parameters");
  r.initRecord = 165;
  r.initRecordText = KTXT_T("Error creating parameters");
  r.forwardFirst = 213;
  r.inverseFirst = 296;
  r.copyNull = 367;
  r.copyBlock = 382;
  r.copyBlockText = KTXT_T("kprj_ParametersCreate");
  r.equalNull = 416;
  r.equalNullText = KTXT_T("Invalid input parameters");
  r.equalCount = 429;
  r.equalCountText = KTXT_T("Too few parameters in input param array");
  r.equalSpheroid = 449;
  r.spheroidReportOnlyWhenEqual = true;
  return r;
}

// Its inverse, copy and comparison report under projection 4's names.
struct LambertSSP {
  using Block = LambertSSPBlock;
  // The parameter layout differs from projection 4: latitude 2, longitude 3, scale 4, then the
  // offsets in 5 and 6, hence the minimum of 7.
  static constexpr int32_t kNumber = 67;
  static constexpr int32_t kMinCount = 7;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6};
  static constexpr kprj_contract::Reports kReports = LambertSSPReports();
  static constexpr const Ktxt_TChar *kInit = KTXT_T("kprj_LambertConformalConicSSPInit");
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("kprj_LambertConformalConicSSPFromLL");
  static constexpr const Ktxt_TChar *kToLL = Lambert::kToLL;
  static constexpr const Ktxt_TChar *kCopy = Lambert::kCopy;
  static constexpr const Ktxt_TChar *kEqual = Lambert::kEqual;

  // A latitude of origin of 0 (no cone) or a scale of 0 (every point at
  // the apex) is refused, each alone as both together.
  static bool PreCheck(const Kprj_ProParameters &p, Kerr_ErrorReport **err) {
    // Both values become divisors: f divides by n = sin(lat0), and Inverse divides by the scale.
    if (p.proParams.data[2] != 0.0 && p.proParams.data[4] != 0.0) return true;
    return Fail(err, kInit, 84, nullptr,
                KTXT_T("Invalid projection parameters. Latitude of natural origin and scale both cannot be 0"));
  }

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.e = std::sqrt(kprj_contract::EccentricitySquared(s));
    b.lat0 = b.latOrigin = v[2];
    b.lon0 = v[3];
    b.k0 = v[4];
    b.x0 = v[5];
    b.y0 = v[6];
    const double m0 = Msfn(b.e, b.lat0), t0 = kprj_Tsfn(b.e, b.lat0, std::sin(b.lat0), nullptr);
    // With one parallel the cone touches at lat0, so n is simply its sine.
    b.n = std::sin(b.lat0);
    b.f = m0 / (b.n * std::pow(t0, b.n));
    // Reduces to a·k0·m0/n, so the scale along lat0 is k0. On a sphere with lat0 = 30° that is
    // 1.732·a·k0.
    b.rho0 = b.a * b.f * b.k0 * std::pow(t0, b.n);
    return true;
  }

  // The pole away from the apex stops the conversion.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    double rho = 0.0;
    if (std::fabs(std::fabs(lat) - kHalfPi) <= kEpsilon) {
      if (lat * b.n <= 0) {
        Fail(err, kFromLL, 242, nullptr, KTXT_T("Point cannot be projected"));
        // Unlike Lambert::Forward, which answers Missed and lets later points go on.
        return Step::Stop;
      }
    } else {
      rho = b.a * b.f * b.k0 * std::pow(kprj_Tsfn(b.e, lat, std::sin(lat), nullptr), b.n);
    }
    ConicForward(b.n, rho, b.rho0, b.lon0, b.x0, b.y0, lon, out);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    double rho, theta;
    ConicPolar(b.n, b.rho0, b.x0, b.y0, x, y, rho, theta);
    if (rho != 0.0 || b.n > 0) {
      kprj_report::Slot sub;
      // k0 is divided out here because Forward multiplied the radius by it.
      out.y = kprj_series::Phi2(b.e, std::pow(rho / (b.k0 * b.a * b.f), 1.0 / b.n), sub.slot());
      if (sub) {
        Fail(err, kToLL, 333, sub.release(), KTXT_T("Error return from kprj_Phi2"));
        return Step::Stop;
      }
    } else {
      out.y = -kHalfPi;
    }
    out.x = ConicLongitude(theta, b.n, b.lon0);
    return Step::Done;
  }
};

}  // namespace

// Ties each public name to the struct that implements it. Projection 67 instead has its functions
// written out below.
KPRJ_CONTRACT_OPERATIONS(AlbersConicalEqualArea, Albers)
KPRJ_CONTRACT_OPERATIONS(LambertConformalConic, Lambert)

KPRJ_CONTRACT_OPERATIONS(EquidistantConic, Equidistant)

extern "C" Kprj_MapProjection *kprj_LambertConformalConicSSPInit(KINT_INITTOOLKITDATA *context,
                                                                 const Kprj_ProParameters *parameters,
                                                                 Kerr_ErrorReport **err) {
  return kprj_contract::Init<LambertSSP>(context, parameters, err);
}
extern "C" void kprj_LambertConformalConicSSPFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                                    Kerr_ErrorReport **err) {
  kprj_contract::FromLL<LambertSSP>(in, block, out, count, err);
}
