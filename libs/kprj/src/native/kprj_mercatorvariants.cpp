// The Mercator variants of the EPSG methods: pseudo-Mercator (number 68,
// the spherical formulas on the semi-major axis), Mercator variant A (69,
// ellipsoidal with a scale factor at the equator) and Hotine oblique
// Mercator variant A (70, its constants derived again on every call). The
// inverses of 69 and 70 take the latitude from the conformal latitude by
// its series.
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj_series.h"
#include "projections/kprj_contract.h"
#include "projections/kprj_nativeinit.h"

namespace {

using kprj_contract::Step;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// ---- Pseudo-Mercator and Mercator variant A ----

// Both keep the same seven doubles; pseudo-Mercator reads only a, λ0, FE
// and FN (its e and k0 are kept as 0 and 1).
struct MercatorVariantBlock {
  double a, e, lon0, lat1, x0, y0, k0;
};
static_assert(sizeof(MercatorVariantBlock) == 7 * sizeof(double));

struct PseudoMercator {
  using Block = MercatorVariantBlock;
  static constexpr int32_t kNumber = 68;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(PseudoMercator)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.e = 0.0;
    b.lon0 = v[4];
    b.lat1 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.k0 = 1.0;
    return true;
  }

  // Longitudes are not wrapped; the poles have no point (NaN, NaN), as in
  // Mercator.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    if (std::fabs(std::fabs(lat) - kHalfPi) <= 1e-10) return Step::Missed;
    out.x = b.x0 + b.a * (lon - b.lon0);
    out.y = b.y0 + b.a * std::log(std::tan(kQuarterPi + lat / 2.0));
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    out.x = b.lon0 + (x - b.x0) / b.a;
    out.y = kHalfPi - 2.0 * std::atan(std::exp((b.y0 - y) / b.a));
    return Step::Done;
  }
};

// The values of a Mercator variant A conversion: the radius a·k0, half the
// eccentricity, the series of the latitude and the natural logarithm of
// the truncated base 2.71828182845905 of the inverse's power.
struct MercatorVariantPrepared {
  MercatorVariantBlock b;
  double ak0, halfE, lnBase;
  kprj_series::ConformalSeries series;
};

struct MercatorVariantA {
  using Block = MercatorVariantBlock;
  static constexpr int32_t kNumber = 69;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6, 7};
  KPRJ_CONTRACT_NAMES(MercatorVariantA)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.e = std::sqrt(kprj_contract::EccentricitySquared(s));
    b.lon0 = v[4];
    b.lat1 = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.k0 = v[2];
    return true;
  }

  static MercatorVariantPrepared Prepare(const Block &b) {
    return {b, b.a * b.k0, 0.5 * b.e, std::log(2.71828182845905), kprj_series::ConformalSeries(b.e * b.e)};
  }

  // y = FN + a·k0·ln(tan(π/4 + φ/2)·((1 − e sin φ)/(1 + e sin φ))^(e/2)),
  // the logarithm of the product taken as a sum of two.
  static Step Forward(const MercatorVariantPrepared &m, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double es = m.b.e * std::sin(lat);
    out.x = m.b.x0 + m.ak0 * kprj_Adjl(lon - m.b.lon0, nullptr);
    out.y = m.b.y0 + m.ak0 * (std::log(std::tan((lat + kHalfPi) / 2.0)) + m.halfE * std::log((1.0 - es) / (1.0 + es)));
    return Step::Done;
  }

  // The longitude is not wrapped.
  static Step Inverse(const MercatorVariantPrepared &m, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double t = std::exp((m.b.y0 - y) / m.ak0 * m.lnBase);
    out.y = m.series.Latitude(kHalfPi - 2.0 * std::atan(t));
    out.x = m.b.lon0 + (x - m.b.x0) / m.ak0;
    return Step::Done;
  }
};

// ---- Hotine oblique Mercator, variant A ----

// Eleven doubles: the ten values below and one kept at 0.
struct HotineBlock {
  double a, e, es, lonC, latC, x0, y0, kC, alphaC, gammaC, unused;
};
static_assert(sizeof(HotineBlock) == 11 * sizeof(double));

// The constants of a conversion call, derived from the block.
struct HotinePrepared {
  double e, halfE, x0, y0, A, B, H, lon0, sinG0, cosG0, sinGc, cosGc, invB, bOverA;
  kprj_series::ConformalSeries series;
};

struct HotineObliqueMercator {
  using Block = HotineBlock;
  static constexpr int32_t kNumber = 70;
  static constexpr int32_t kMinCount = 9;
  static constexpr bool kHasCheck = false;
  KPRJ_CONTRACT_NAMES(HotineObliqueMercator)
  // Every entry that Init and the formulas read.
  static constexpr int32_t kCompared[] = {2, 3, 4, 5, 6, 7, 8};

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.es = kprj_contract::EccentricitySquared(s);
    b.e = std::sqrt(b.es);
    b.kC = v[2];
    b.alphaC = v[3];
    b.lonC = v[4];
    b.latC = v[5];
    b.x0 = v[6];
    b.y0 = v[7];
    b.gammaC = v[8];
    return true;
  }

  static HotinePrepared Prepare(const Block &b) {
    const double sinC = std::sin(b.latC), cosC = std::cos(b.latC);
    const double es = b.es, oneEs = 1.0 - es, esSin2 = es * sinC * sinC;
    const double B = std::sqrt(1.0 + es * cosC * cosC * cosC * cosC / oneEs);
    const double A = b.a * B * b.kC * std::sqrt(oneEs) / (1.0 - esSin2);
    const double t0 =
        std::tan(kQuarterPi - b.latC / 2.0) / std::pow((1.0 - b.e * sinC) / (1.0 + b.e * sinC), b.e / 2.0);
    const double D = B * std::sqrt(oneEs) / (cosC * std::sqrt(1.0 - esSin2));
    const double F = D >= 1.0 ? D + std::sqrt(D * D - 1.0) * (b.latC < 0 ? -1.0 : 1.0) : D;
    const double H = F * std::pow(t0, B);
    const double G = (F - 1.0 / F) / 2.0;
    const double gamma0 = std::asin(std::sin(b.alphaC) / D);
    const double lon0 = b.lonC - std::asin(G * std::tan(gamma0)) / B;
    return {b.e,
            b.e / 2.0,
            b.x0,
            b.y0,
            A,
            B,
            H,
            lon0,
            std::sin(gamma0),
            std::cos(gamma0),
            std::sin(b.gammaC),
            std::cos(b.gammaC),
            1.0 / B,
            B / A,
            kprj_series::ConformalSeries(es)};
  }

  static Step Forward(const HotinePrepared &h, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double es = h.e * std::sin(lat);
    const double t = std::tan(kQuarterPi - lat / 2.0) / std::pow((1.0 - es) / (1.0 + es), h.halfE);
    const double Q = h.H / std::pow(t, h.B);
    const double S = (Q - 1.0 / Q) / 2.0, T = (Q + 1.0 / Q) / 2.0;
    const double bl = h.B * (lon - h.lon0);
    const double V = std::sin(bl);
    const double U = (-V * h.cosG0 + S * h.sinG0) / T;
    const double v = h.A * std::log((1.0 - U) / (1.0 + U)) / (2.0 * h.B);
    const double u = h.A * std::atan((S * h.cosG0 + V * h.sinG0) / std::cos(bl)) * h.invB;
    out.x = h.x0 + v * h.cosGc + u * h.sinGc;
    out.y = h.y0 + u * h.cosGc - v * h.sinGc;
    return Step::Done;
  }

  static Step Inverse(const HotinePrepared &h, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dx = x - h.x0, dy = y - h.y0;
    const double v = dx * h.cosGc - dy * h.sinGc;
    const double u = dy * h.cosGc + dx * h.sinGc;
    const double Q = std::exp(-h.bOverA * v);
    const double S = (Q - 1.0 / Q) / 2.0, T = (Q + 1.0 / Q) / 2.0;
    const double bu = h.bOverA * u;
    const double V = std::sin(bu);
    const double U = (V * h.cosG0 + S * h.sinG0) / T;
    const double t = std::pow(h.H / std::sqrt((1.0 + U) / (1.0 - U)), h.invB);
    out.y = h.series.Latitude(kHalfPi - 2.0 * std::atan(t));
    out.x = h.lon0 - std::atan((S * h.cosG0 - V * h.sinG0) / std::cos(bu)) * h.invB;
    return Step::Done;
  }
};

}  // namespace

KPRJ_CONTRACT_OPERATIONS(PseudoMercator, PseudoMercator)
KPRJ_CONTRACT_OPERATIONS(MercatorVariantA, MercatorVariantA)

// Number 70 is reached through the dispatch only; its initialiser takes no
// toolkit context, and its record's operations are reached through the
// record alone.
extern "C" Kprj_MapProjection *kprj_HotineObliqueMercatorInit(const Kprj_ProParameters *parameters,
                                                              Kerr_ErrorReport **err) {
  return kprj_contract::Init<HotineObliqueMercator>(nullptr, parameters, err);
}
Kprj_MapProjection *kprj_nativeinit::HotineObliqueMercator(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters,
                                                           Kerr_ErrorReport **err) {
  return kprj_HotineObliqueMercatorInit(parameters, err);
}
