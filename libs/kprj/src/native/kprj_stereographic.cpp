// Polar stereographic on the ellipsoid (number 6), the oblique
// stereographic on a sphere (number 10) and the polyconic (number 7).
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj_series.h"
#include "projections/kprj_contract.h"

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

// Converts longitudes and latitudes in radians to plane coordinates and back for three
// projections, one point per call. Each struct follows the same plan: Fill reduces the parameter
// array and the spheroid to a flat block of doubles, and Forward and Inverse work from that block
// alone, so Fill has to run first. A point that cannot be converted puts a report in err and
// returns a Step other than Done.
constexpr double kHalfPi = 1.5707963267948966;

// ---- Polar stereographic ----

struct PolarBlock {
  double a, e, lon0, latTs, x0, y0, e4, mcs, tcs, fac;
};
static_assert(sizeof(PolarBlock) == 10 * sizeof(double));

struct PolarStereographic {
  using Block = PolarBlock;
  static constexpr int32_t kNumber = 6;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(PolarStereographic)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    const double es = kprj_contract::EccentricitySquared(s);
    b.a = s.a;
    b.e = std::sqrt(es);
    b.lon0 = v[4];
    b.latTs = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.e4 = es > 0.0 ? kprj_E4fn(b.e, nullptr) : 1.0;
    // The sign of the true-scale latitude picks the pole, 0 counting as north. Southern cases are
    // mirrored into the northern formulas: -71° gives fac = -1 and latC = 71°.
    b.fac = b.latTs < 0 ? -1.0 : 1.0;
    const double latC = b.fac * b.latTs, sinC = std::sin(latC);
    // With tcs this fixes the scale: at the true-scale latitude ts equals tcs, so rho becomes a *
    // mcs, the parallel's own radius. On a sphere at 71° mcs / tcs is about 0.3256 / 0.1673 =
    // 1.946.
    b.mcs = std::cos(latC) / std::sqrt(1.0 - es * sinC * sinC);
    b.tcs = kprj_Tsfn(b.e, latC, sinC, nullptr);
    return true;
  }

  // True scale at the pole.
  static bool Centred(const Block &b) { return std::fabs(b.tcs) < 1e-10; }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double theta = b.fac * kprj_Adjl(lon - b.lon0, nullptr);
    const double latC = b.fac * lat;
    const double ts = kprj_Tsfn(b.e, latC, std::sin(latC), nullptr);
    // With true scale at the pole mcs and tcs both approach 0 and their quotient is lost, so that
    // case uses e4 instead.
    const double rho = Centred(b) ? 2.0 * b.a * ts / b.e4 : b.a * b.mcs * ts / b.tcs;
    out.x = b.x0 + b.fac * rho * std::sin(theta);
    // The two signs of fac cancel in x, so east is to the right for both poles. In y they do not:
    // the meridian lon0 runs down from the north pole and up from the south pole.
    out.y = b.y0 - b.fac * rho * std::cos(theta);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dx = b.fac * (x - b.x0), dy = b.fac * (y - b.y0);
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double ts = Centred(b) ? rho * b.e4 / (2.0 * b.a) : rho * b.tcs / (b.a * b.mcs);
    kprj_report::Slot sub;
    // The latitude is written before the failure test, so a failed call still leaves the
    // function's last value in out.y.
    out.y = b.fac * kprj_series::Phi2(b.e, ts, sub.slot());
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi2"));
    out.x = rho == 0.0 ? b.fac * b.lon0 : kprj_Adjl(b.lon0 + b.fac * std::atan2(dx, -dy), nullptr);
    return Step::Done;
  }
};

// ---- Stereographic on a sphere ----

struct StereoBlock {
  double r, lon0, lat0, x0, y0, sinLat0, cosLat0, radiusChoice;
};
static_assert(sizeof(StereoBlock) == 8 * sizeof(double));

struct Stereographic {
  using Block = StereoBlock;
  static constexpr int32_t kNumber = 10;
  static constexpr int32_t kMinCount = 10;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7, 8, 9};
  KPRJ_CONTRACT_NAMES(Stereographic)

  // The radius: the semi-major axis when entry 9 is 1, else the
  // spheroid's radius.
  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.radiusChoice = v[9];
    // The test is for exactly 1; any other entry, NaN included, selects the spheroid's radius.
    b.r = b.radiusChoice == 1.0 ? s.a : s.radius;
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.sinLat0 = std::sin(b.lat0);
    b.cosLat0 = std::cos(b.lat0);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    const double sinLat = std::sin(lat), cosLat = std::cos(lat), cosDlon = std::cos(dlon);
    const double g = b.sinLat0 * sinLat + b.cosLat0 * cosLat * cosDlon;
    // g is the cosine of the angular distance from the centre. At the opposite point it is -1 and
    // k would divide by 0; at the centre g = 1 and k = r, which is true scale.
    if (std::fabs(1.0 + g) <= 1e-10) {
      Fail(err, kFromLL, 1, nullptr, KTXT_T("Point projects into infinity"));
      return Step::Stop;
    }
    const double k = 2.0 * b.r / (1.0 + g);
    out.x = b.x0 + k * cosLat * std::sin(dlon);
    out.y = b.y0 + k * (b.cosLat0 * sinLat - b.sinLat0 * cosLat * cosDlon);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dx = x - b.x0, dy = y - b.y0;
    const double rho = std::sqrt(dx * dx + dy * dy);
    // Undoes rho = 2r * tan(z / 2), z being the angular distance from the centre: rho = 2r gives 2
    // * atan(1), a quarter turn.
    const double z = 2.0 * std::atan(rho / (2.0 * b.r));
    const double sinZ = std::sin(z), cosZ = std::cos(z);
    double lon = b.lon0;
    if (std::fabs(rho) <= 1e-10) {
      out.x = b.lon0;
      out.y = b.lat0;
      return Step::Done;
    }
    const double lat = kprj_Asin(cosZ * b.sinLat0 + dy * sinZ * b.cosLat0 / rho, nullptr);
    // With the centre at a pole cosLat0 and con both vanish, so the general atan2 below would have
    // no direction. The angle is then read straight from dx and dy, with y reversed between the
    // two poles.
    if (std::fabs(std::fabs(b.lat0) - kHalfPi) <= 1e-10) {
      lon = b.lat0 >= 0 ? kprj_Adjl(b.lon0 + std::atan2(dx, -dy), nullptr)
                        : kprj_Adjl(b.lon0 - std::atan2(-dx, dy), nullptr);
    } else {
      const double con = cosZ - b.sinLat0 * std::sin(lat);
      // When both are tiny the point is a pole, where every longitude fits, and lon keeps the
      // central meridian.
      if (std::fabs(con) > 1e-10 || std::fabs(dx) > 1e-10)
        lon = kprj_Adjl(b.lon0 + std::atan2(dx * sinZ * b.cosLat0, con * rho), nullptr);
    }
    out.x = lon;
    out.y = lat;
    return Step::Done;
  }
};

// ---- Polyconic ----

struct PolyBlock {
  double a, e, es, lon0, lat0, x0, y0, e0, e1, e2, e3, ml0;
};
static_assert(sizeof(PolyBlock) == 12 * sizeof(double));

struct Polyconic {
  using Block = PolyBlock;
  static constexpr int32_t kNumber = 7;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(Polyconic)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.es = kprj_contract::EccentricitySquared(s);
    b.e = std::sqrt(b.es);
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.e0 = kprj_E0fn(b.es, nullptr);
    b.e1 = kprj_E1fn(b.es, nullptr);
    b.e2 = kprj_E2fn(b.es, nullptr);
    b.e3 = 0.0113932291666667 * b.es * b.es * b.es;
    // Kept in units of a, unlike the Transverse Mercator block, whose ml0 is already multiplied by
    // a.
    b.ml0 = kprj_Mlfn(b.e0, b.e1, b.e2, b.e3, b.lat0, nullptr);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    // The general formulas divide by sin(lat). The equator maps to a straight line at true length,
    // so x is simply a * dlon.
    if (std::fabs(lat) <= 1e-7) {
      out.x = b.x0 + b.a * dlon;
      out.y = b.y0 - b.a * b.ml0;
      return Step::Done;
    }
    const double sinLat = std::sin(lat), cosLat = std::cos(lat);
    const double ms = cosLat / std::sqrt(1.0 - b.es * sinLat * sinLat);
    // Each parallel is a circular arc of radius a * ms / sinLat, and con is the angle swept along
    // it from the central meridian. The sine gives x, and 1 - cos gives the rise above the arc's
    // lowest point.
    const double con = dlon * sinLat;
    const double ml = kprj_series::Mlfn(b.e0, b.e1, b.e2, b.e3, lat, sinLat, cosLat);
    out.x = b.x0 + b.a * ms * std::sin(con) / sinLat;
    out.y = b.y0 + b.a * (ml - b.ml0 + ms * (1.0 - std::cos(con)) / sinLat);
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    const double dx = x - b.x0;
    // Northing as a meridian distance in units of a. Forward's equator, y0 - a * ml0, comes back
    // as 0 and takes the branch below.
    const double al = b.ml0 + (y - b.y0) / b.a;
    if (std::fabs(al) <= 1e-7) {
      out.x = b.lon0 + dx / b.a;
      out.y = 0.0;
      return Step::Done;
    }
    const double bl = al * al + (dx / b.a) * (dx / b.a);
    double c = 0.0;
    kprj_report::Slot sub;
    // Besides the latitude the function fills c, which the longitude below needs.
    out.y = kprj_Phi4(b.es, b.e0, b.e1, b.e2, b.e3, al, bl, &c, sub.slot());
    if (sub) return kprj_contract::LatitudeFunctionFailed(err, kToLL, 4, sub.release(), KTXT_T("kprj_Phi4"));
    // The arcsine recovers Forward's con = dlon * sin(lat), hence the division by the sine of the
    // latitude just found.
    out.x = kprj_Adjl(b.lon0 + kprj_Asin(dx * c / b.a, nullptr) / std::sin(out.y), nullptr);
    return Step::Done;
  }
};

}  // namespace

KPRJ_CONTRACT_OPERATIONS(PolarStereographic, PolarStereographic)
KPRJ_CONTRACT_OPERATIONS(Stereographic, Stereographic)
KPRJ_CONTRACT_OPERATIONS(Polyconic, Polyconic)
