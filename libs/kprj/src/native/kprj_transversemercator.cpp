// Transverse Mercator (number 9) and its south-facing form (number 71,
// westing and southing axes): Snyder's series on the ellipsoid, the closed
// form on the sphere (eccentricity below 1e-5).
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj_series.h"
#include "projections/kprj_contract.h"
#include "projections/kprj_nativeinit.h"

#include <algorithm>

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

// Projects longitude and latitude to Transverse Mercator coordinates and back, one point per call,
// with a template sign that reverses both axes for the south-facing kind. Fill reduces the
// parameters and the spheroid to a TmBlock, from which Forward and Inverse work. All three test
// the eccentricity against the same limit to choose between series and closed form, so the limit
// has to change in all of them together. PreCheck looks at the raw parameters, not at the block.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;

// kprj_Adjl without its call where the longitude is already in (-π, π]
// (nearly every point): there it returns the longitude itself.
inline double Adjl(double lon) { return lon > -kPi && lon <= kPi ? lon : kprj_Adjl(lon, nullptr); }

struct TmBlock {
  double a, e, es, k0, lon0, lat0, x0, y0, e0, e1, e2, e3, esp, ml0;
};
static_assert(sizeof(TmBlock) == 14 * sizeof(double));

// The formulas of both kinds; kSign is -1 for the south-facing axes.
template <int kSign>
struct TmFormulas {
  using Block = TmBlock;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {2, 4, 5, 6, 7};

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.es = kprj_contract::EccentricitySquared(s);
    b.e = std::sqrt(b.es);
    b.k0 = v[2];
    b.lon0 = v[4];
    b.lat0 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.e0 = kprj_E0fn(b.es, nullptr);
    b.e1 = kprj_E1fn(b.es, nullptr);
    b.e2 = kprj_E2fn(b.es, nullptr);
    b.e3 = 0.0113932291666667 * b.es * b.es * b.es;
    b.esp = 0.0;
    b.ml0 = 0.0;
    // On the sphere ml0 and esp stay 0, because the closed form measures from lat0 directly. On
    // the ellipsoid ml0 is a length, already multiplied by a.
    if (b.e >= 0.00001) {
      b.ml0 = b.a * kprj_Mlfn(b.e0, b.e1, b.e2, b.e3, b.lat0, nullptr);
      b.esp = b.es / (1.0 - b.es);
    }
    return true;
  }

  static bool PreCheck(const Kprj_ProParameters &p, Kerr_ErrorReport **err);

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err);
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err);
};

struct TransverseMercator : TmFormulas<1> {
  static constexpr int32_t kNumber = 9;
  KPRJ_CONTRACT_NAMES(TransverseMercator)
};

struct SouthFacing : TmFormulas<-1> {
  static constexpr int32_t kNumber = 71;
  KPRJ_CONTRACT_NAMES(TransverseMercatorSouthFacing)
};

// Lets the shared formulas report under the function name of the kind that was called.
template <int kSign>
const Ktxt_TChar *Name(const Ktxt_TChar *north, const Ktxt_TChar *south) {
  return kSign > 0 ? north : south;
}

// A negative or NaN scale factor passes; only exactly 0 is refused.
template <int kSign>
bool TmFormulas<kSign>::PreCheck(const Kprj_ProParameters &p, Kerr_ErrorReport **err) {
  // Inverse divides by k0 in both the series and the closed form.
  if (p.proParams.data[2] != 0.0) return true;
  return Fail(err, Name<kSign>(TransverseMercator::kInit, SouthFacing::kInit), 3, nullptr,
              KTXT_T("Invalid scale factor"));
}

template <int kSign>
Step TmFormulas<kSign>::Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
  const double dlon = Adjl(lon - b.lon0);
  const double sinPhi = std::sin(lat), cosPhi = std::cos(lat);
  if (b.e >= 0.00001) {
    // The series run in powers of al. On the central meridian al is 0, which leaves east = 0 and
    // north = k0 * (ml - ml0).
    const double al = cosPhi * dlon, als = al * al;
    const double c = b.esp * cosPhi * cosPhi;
    // At a pole the cosine of the rounded π/2 is about 6e-17, not 0, so tq is huge but finite, and
    // the products with al below still come out negligible.
    const double tq = sinPhi / cosPhi, t = tq * tq;
    const double n = b.a / std::sqrt(1.0 - b.es * sinPhi * sinPhi);
    const double ml = b.a * kprj_series::Mlfn(b.e0, b.e1, b.e2, b.e3, lat, sinPhi, cosPhi);
    // Nested form of al + al³/6 * (...) + al⁵/120 * (...), the 120 arising as 6 * 20.
    const double east =
        b.k0 * n * al *
        (1.0 + als / 6.0 * (1.0 - t + c + als / 20.0 * (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * b.esp)));
    // Even powers only, so north is the same on both sides of the central meridian; the divisors
    // multiply out to 2, 24 and 720.
    const double north =
        b.k0 * (ml - b.ml0 +
                n * tq *
                    (als * (0.5 + als / 24.0 *
                                      (5.0 - t + 9.0 * c + 4.0 * c * c +
                                       als / 30.0 * (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * b.esp)))));
    // The false origin is added after the sign: with x0 = 0 a point 1000 m east gives x = 1000, or
    // -1000 on the south-facing axes.
    out.x = b.x0 + kSign * east;
    out.y = b.y0 + kSign * north;
    return Step::Done;
  }
  // Sine of the angular distance from the central meridian. It reaches ±1 on the equator a quarter
  // turn away, where the logarithm below has no finite value.
  const double bb = cosPhi * std::sin(dlon);
  if (std::fabs(std::fabs(bb) - 1.0) <= 1e-10) {
    Fail(err, Name<kSign>(TransverseMercator::kFromLL, SouthFacing::kFromLL), 4, nullptr,
         KTXT_T("Point projects into infinity"));
    return Step::Stop;
  }
  // Rounding can take the cosine just outside [-1, 1] for valid points.
  double con = std::acos(std::clamp(cosPhi * std::cos(dlon) / std::sqrt(1.0 - bb * bb), -1.0, 1.0));
  // The arccosine is never negative, so the southern half gets its sign from the latitude.
  if (lat < 0) con = -con;
  out.x = b.x0 + kSign * 0.5 * b.a * b.k0 * std::log((1.0 + bb) / (1.0 - bb));
  out.y = b.y0 + kSign * b.a * b.k0 * (con - b.lat0);
  return Step::Done;
}

template <int kSign>
Step TmFormulas<kSign>::Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
  const double dx = kSign * (x - b.x0), dy = kSign * (y - b.y0);
  // A NaN coordinate leaves before the latitude function is called, with out not written here.
  if (std::isnan(dx) || std::isnan(dy)) return Step::Missed;
  if (b.e >= 0.00001) {
    // A report only when the latitude function fails (no slot to free on
    // the way of every other point).
    Kerr_ErrorReport *failure = nullptr;
    // The latitude on the central meridian that has this northing. ml0 is a length, so the sum is
    // divided by a to give the function its argument.
    const double phi1 = kprj_series::Phi3((b.ml0 + dy / b.k0) / b.a, b.e0, b.e1, b.e2, b.e3, &failure);
    if (failure) {
      out.y = phi1;
      return kprj_contract::LatitudeFunctionFailed(err, Name<kSign>(TransverseMercator::kToLL, SouthFacing::kToLL), 4,
                                                   failure, KTXT_T("kprj_Phi3"));
    }
    // At or past a pole the tangent and the division by c below would break down, so the point is
    // set on the pole with the central meridian as its longitude.
    if (std::fabs(phi1) >= kHalfPi) {
      out.y = dy < 0 ? -kHalfPi : kHalfPi;
      out.x = b.lon0;
      return Step::Done;
    }
    const double s = std::sin(phi1), c = std::cos(phi1), t = s / c;
    const double cc = b.esp * c * c, cs = cc * cc, tt = t * t, ts = tt * tt;
    const double con = 1.0 - b.es * s * s;
    // n is the radius of curvature across the meridian and r the one along it; on a sphere both
    // would equal a.
    const double n = b.a / std::sqrt(con);
    const double r = n * (1.0 - b.es) / con;
    const double d = dx / (n * b.k0), ds = d * d;
    // Off the central meridian the true latitude lies nearer the equator than phi1, by a series in
    // even powers of d. The longitude takes the odd powers.
    out.y = phi1 - (n * t * ds / r) *
                       (0.5 - ds / 24.0 *
                                  (5.0 + 3.0 * tt + 10.0 * cc - 4.0 * cs - 9.0 * b.esp -
                                   ds / 30.0 * (61.0 + 90.0 * tt + 298.0 * cc + 45.0 * ts - 252.0 * b.esp - 3.0 * cs)));
    out.x =
        Adjl(b.lon0 + d *
                          (1.0 - ds / 6.0 *
                                     (1.0 + 2.0 * tt + cc -
                                      ds / 20.0 * (5.0 - 2.0 * cc + 28.0 * tt - 3.0 * cs + 8.0 * b.esp + 24.0 * ts))) /
                          c);
    return Step::Done;
  }
  const double f = std::exp(dx / (b.a * b.k0));
  // The hyperbolic sine of dx / (a * k0): a dx of exactly a * k0 gives f = 2.718 and g = 1.175.
  const double g = 0.5 * (f - 1.0 / f);
  const double theta = b.lat0 + dy / (b.a * b.k0);
  const double h = std::cos(theta);
  // The square root gives only the size of the latitude's sine, so the next line restores the sign
  // from theta.
  double lat = kprj_Asin(std::sqrt((1.0 - h * h) / (1.0 + g * g)), nullptr);
  if (theta < 0) lat = -lat;
  out.y = lat;
  out.x = (g == 0.0 && h == 0.0) ? b.lon0 : kprj_Adjl(std::atan2(g, h) + b.lon0, nullptr);
  return Step::Done;
}

}  // namespace

// Only the north-facing kind goes through the macro; the south-facing one gets its init from the
// two functions below, which make no use of a context.
KPRJ_CONTRACT_OPERATIONS(TransverseMercator, TransverseMercator)

extern "C" Kprj_MapProjection *kprj_TransverseMercatorSouthFacingInit(const Kprj_ProParameters *parameters,
                                                                      Kerr_ErrorReport **err) {
  return kprj_contract::Init<SouthFacing>(nullptr, parameters, err);
}

Kprj_MapProjection *kprj_nativeinit::SouthFacing(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err) {
  return kprj_TransverseMercatorSouthFacingInit(parameters, err);
}
