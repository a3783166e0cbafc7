// Space oblique Mercator: the series coefficients by Simpson's rule, the
// generic projection from orbit constants or a Landsat satellite and path
// (number 25), the Landsat form that stands for it (21) and ESOM (23), the
// same projection for the two Landsat orbits with the along-track
// coordinate as northing and a reference longitude of its own.
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "projections/kprj_contract.h"

#include <algorithm>
#include <climits>

namespace {

using kprj_contract::Step;
using kprj_report::Fail;
using kprj_report::Slot;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTolerance = 1e-9;
constexpr int kIterations = 50;
// The transformed longitude accepted by the forward passes: from π(1/248 +
// 16/31) up to 2π more.
constexpr double kLowest = 1.6341348883592068;
constexpr double kHighest = 7.917320195538793;
// The Landsat parameters hold at least the satellite (4) and path (5).
constexpr int32_t kLandsatMinCount = 6;

inline double Sign(double x) { return x < 0 ? -1.0 : 1.0; }

// An orbit: inclination α (radians), period in minutes, longitude of the
// ascending node (radians).
struct Orbit {
  double alpha, period, lon0;
};

// The Landsat orbits by satellite and path, with the reference longitude
// (degrees) of satellites 4 and later.
Orbit LandsatOrbit(int32_t satellite, int32_t path, double lon4) {
  constexpr double kRad = 3.141592653589793 / 180.0;
  if (satellite >= 4) return {98.2 * kRad, 98.8841202, (lon4 - path * 1.5450643776824033) * kRad};
  return {99.092 * kRad, 103.2669323, (128.87 - path * 1.4342629482071714) * kRad};
}

// Truncated toward zero to an integer (values beyond the integers clamp).
int32_t Truncated(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The block's orbit constants and series from α, the period, λ0 and e².
void FillOrbit(Kprj_SOMBlock &b, const Orbit &orbit, double es) {
  b.es = es;
  b.sa = std::sin(orbit.alpha);
  b.ca = std::cos(orbit.alpha);
  // An orbit over the poles keeps a small cos α for the divisions by it.
  if (std::fabs(b.ca) < 1e-9) b.ca = 1e-9;
  b.p21 = orbit.period / 1440.0;
  b.lon0 = orbit.lon0;
  const double oneEs = 1.0 - es, w = (1.0 - es * b.ca * b.ca) / oneEs;
  b.w = w * w - 1.0;
  b.q = es * b.sa * b.sa / oneEs;
  b.t = es * b.sa * b.sa * (2.0 - es) / (oneEs * oneEs);
  b.u = es * b.ca * b.ca / oneEs;
  b.xj = oneEs * oneEs * oneEs;
  Kprj_SOMSeries series;
  kprj_SOMSeriesCoefficients(&b, nullptr, &series);
  b.b = series.b;
  b.a2 = series.a2;
  b.a4 = series.a4;
  b.c1 = series.c1;
  b.c3 = series.c3;
}

// s of the series at λ″ with sd² = sin²λ″.
inline double SeriesS(const Kprj_SOMBlock &b, double lam, double sd2) {
  return b.p21 * b.sa * std::cos(lam) * std::sqrt((1.0 + b.t * sd2) / ((1.0 + b.w * sd2) * (1.0 + b.q * sd2)));
}

// The forward transformation to the along-track and cross-track
// coordinates over the semi-major axis; false when a pass runs out of
// iterations. start is L of the first pass.
bool SomForward(const Kprj_SOMBlock &b, double start, double lon, double lat, double &along, double &across) {
  lat = std::clamp(lat, -1.570796, 1.570796);
  const double dlon = lon - b.lon0;
  const double tanLat = std::tan(lat), oneEs = 1.0 - b.es;
  double L = lat < 0 ? 4.71238898038469 : start;
  double lam = L, m = 0.0;
  for (int pass = 0;; ++pass) {
    const double fac = L - std::sin(L) * Sign(std::cos(dlon + b.p21 * L)) * kHalfPi;
    lam = L;
    for (int k = 1;; ++k) {
      m = dlon + b.p21 * lam;
      const double c = std::cos(m);
      if (std::fabs(c) < kTolerance) break;
      const double next = std::atan((oneEs * tanLat * b.sa + std::sin(m) * b.ca) / c) + fac;
      const bool settled = std::fabs(std::fabs(lam) - std::fabs(next)) < kTolerance;
      lam = next;
      if (settled) break;
      if (k == kIterations) return false;
    }
    if (pass == 2 || (lam >= kLowest && lam < kHighest)) break;
    L = lam < kLowest ? 7.853981633974483 : kHalfPi;
  }
  const double sinLat = std::sin(lat);
  const double sinPhi =
      (oneEs * b.ca * sinLat - b.sa * std::cos(lat) * std::sin(m)) / std::sqrt(1.0 - b.es * sinLat * sinLat);
  const double phi = std::fabs(sinPhi) >= 1.0 ? (sinPhi > 0 ? kHalfPi : -kHalfPi) : std::asin(sinPhi);
  const double psi = std::log(std::tan(kHalfPi / 2.0 + phi / 2.0));
  // The sines of 2λ″, 3λ″ and 4λ″ from those of λ″.
  const double sd = std::sin(lam), cd = std::cos(lam), sd2 = sd * sd;
  const double sin2 = 2.0 * sd * cd, sin3 = sd * (3.0 - 4.0 * sd2), sin4 = 2.0 * sin2 * (1.0 - 2.0 * sd2);
  const double s = b.p21 * b.sa * cd * std::sqrt((1.0 + b.t * sd2) / ((1.0 + b.w * sd2) * (1.0 + b.q * sd2)));
  const double h = std::sqrt(b.xj * b.xj + s * s);
  along = b.b * lam + b.a2 * sin2 + b.a4 * sin4 - s * psi / h;
  across = b.c1 * sd + b.c3 * sin3 + b.xj * psi / h;
  return true;
}

// The inverse from the along-track and cross-track coordinates over the
// semi-major axis; false when the iteration runs out.
bool SomInverse(const Kprj_SOMBlock &b, double along, double across, Kprj_Point &out) {
  double lam = along / b.b, k = 0.0;
  for (int n = 1;; ++n) {
    // The sines of 2λ″, 3λ″ and 4λ″ from those of λ″.
    const double sd = std::sin(lam), cd = std::cos(lam), sd2 = sd * sd;
    const double sin2 = 2.0 * sd * cd, sin3 = sd * (3.0 - 4.0 * sd2), sin4 = 2.0 * sin2 * (1.0 - 2.0 * sd2);
    k = b.p21 * b.sa * cd * std::sqrt((1.0 + b.t * sd2) / ((1.0 + b.w * sd2) * (1.0 + b.q * sd2))) / b.xj;
    const double next = (along + across * k - b.a2 * sin2 - b.a4 * sin4 - k * (b.c1 * sd + b.c3 * sin3)) / b.b;
    if (n == kIterations) return false;
    const bool settled = std::fabs(next - lam) < kTolerance;
    lam = next;
    if (settled) break;
  }
  const double sinLam = std::sin(lam);
  const double phi =
      2.0 * (std::atan(std::exp(std::sqrt(1.0 + k * k) * (across - b.c1 * sinLam - b.c3 * std::sin(3.0 * lam)))) -
             kHalfPi / 2.0);
  const double S = sinLam * sinLam;
  if (std::fabs(std::cos(lam)) < kTolerance) lam -= kTolerance;
  const double K = std::sin(phi), K2 = K * K, oneEs = 1.0 - b.es;
  const double cosLam = std::cos(lam), tanLam = std::tan(lam);
  double lamT = std::atan(
      ((1.0 - K2 / oneEs) * tanLam * b.ca - K * b.sa * std::sqrt((1.0 + b.q * S) * (1.0 - K2) - K2 * b.u) / cosLam) /
      (1.0 - K2 * (1.0 + b.u)));
  lamT -= kHalfPi * (1.0 - Sign(cosLam)) * Sign(lamT);
  double lon = lamT - b.p21 * lam + b.lon0;
  if (lon > kPi) lon -= kTwoPi;
  else if (lon < -kPi) lon += kTwoPi;
  out.x = lon;
  if (std::fabs(b.sa) < kTolerance) {
    const double r = K / std::sqrt(oneEs * oneEs + b.es * K2);
    out.y = std::fabs(r) >= 1.0 ? (r > 0 ? kHalfPi : -kHalfPi) : std::asin(r);
  } else {
    out.y = std::atan((tanLam * std::cos(lamT) - b.ca * std::sin(lamT)) / (oneEs * b.sa));
  }
  return true;
}

// ---- Generic space oblique Mercator (25) and Landsat (21) ----

struct SomBlock {
  Kprj_SOMBlock som;
  double start;
};
static_assert(sizeof(SomBlock) == 19 * sizeof(double));

constexpr kprj_contract::Reports SomReports() {
  kprj_contract::Reports r;
  r.equalSpheroid = 3;
  return r;
}

struct SomGeneric {
  using Block = SomBlock;
  static constexpr int32_t kNumber = 25;
  static constexpr int32_t kMinCount = 13;
  static constexpr bool kHasCheck = false;
  static constexpr kprj_contract::Reports kReports = SomReports();
  KPRJ_CONTRACT_NAMES(SOMGeneric)

  // Both modes orbit constants (0) or both a satellite and path; then the
  // entries the mode reads: in mode 0 α, λ0, FE, FN, the period and the
  // start flag (by whether it is 0), else the truncated satellite and path
  // numbers, FE and FN.
  static bool SameParameters(const Kprj_DblArray &a, const Kprj_DblArray &b) {
    const double *u = a.data, *v = b.data;
    if ((u[12] == 0.0) != (v[12] == 0.0)) return false;
    if (!(u[6] == v[6] && u[7] == v[7])) return false;
    if (u[12] == 0.0) return u[3] == v[3] && u[4] == v[4] && u[8] == v[8] && (u[10] == 0.0) == (v[10] == 0.0);
    return Truncated(u[2]) == Truncated(v[2]) && Truncated(u[3]) == Truncated(v[3]);
  }

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    Orbit orbit;
    if (v[12] == 0.0) {
      orbit = {v[3], v[8], v[4]};
      b.start = v[10];
    } else {
      orbit = LandsatOrbit(Truncated(v[2]), Truncated(v[3]), 129.3);
      b.start = 0.0;
    }
    b.som.a = s.a;
    b.som.x0 = v[6];
    b.som.y0 = v[7];
    FillOrbit(b.som, orbit, s.eSquared);
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err, int32_t index) {
    double along, across;
    if (!SomForward(b.som, b.start != 0.0 ? 7.853981633974483 : kHalfPi, lon, lat, along, across)) {
      Fail(err, kFromLL, 4, nullptr,
           KTXT_T("Too many iterations for SOM forward transformation, point # %ld:  %lf, %lf"),
           static_cast<long>(index), lon, lat);
      return Step::Stop;
    }
    out.x = b.som.x0 + b.som.a * along;
    out.y = b.som.y0 + b.som.a * across;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err, int32_t index) {
    if (!SomInverse(b.som, (x - b.som.x0) / b.som.a, (y - b.som.y0) / b.som.a, out)) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Too many iterations for SOM inverse transformation, point # %ld:  %lf, %lf"),
           static_cast<long>(index), x, y);
      return Step::Stop;
    }
    return Step::Done;
  }
};

// ---- ESOM (23) ----

struct Esom {
  using Block = Kprj_SOMBlock;
  static constexpr int32_t kNumber = 23;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr bool kNoEqual = true;
  KPRJ_CONTRACT_NAMES(ESOM)

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.x0 = v[6];
    b.y0 = v[7];
    FillOrbit(b, LandsatOrbit(Truncated(v[4]), Truncated(v[5]), 129.305582487), s.eSquared);
    return true;
  }

  // Along-track as northing.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    double along, across;
    if (!SomForward(b, kHalfPi, lon, lat, along, across)) {
      Fail(err, kFromLL, 4, nullptr, KTXT_T("Too many iterations"));
      return Step::Stop;
    }
    out.x = b.x0 + b.a * across;
    out.y = b.y0 + b.a * along;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err) {
    if (!SomInverse(b, (y - b.y0) / b.a, (x - b.x0) / b.a, out)) {
      Fail(err, kToLL, 4, nullptr, KTXT_T("Too many iterations"));
      return Step::Stop;
    }
    return Step::Done;
  }
};

}  // namespace

extern "C" void kprj_SOMSeriesCoefficients(const Kprj_SOMBlock *block, Kerr_ErrorReport **err, Kprj_SOMSeries *result) {
  if (err) *err = nullptr;
  if (!block || !result) return;
  constexpr double kStep = 9.0 * 3.141592653589793 / 180.0;
  double b = 0.0, a2 = 0.0, a4 = 0.0, c1 = 0.0, c3 = 0.0;
  for (int node = 0; node <= 10; ++node) {
    const double weight = (node == 0 || node == 10) ? 1.0 : (node % 2 ? 4.0 : 2.0);
    const double lam = node * kStep;
    const double sd = std::sin(lam), sd2 = sd * sd;
    const double s = SeriesS(*block, lam, sd2);
    const double h =
        std::sqrt((1.0 + block->q * sd2) / (1.0 + block->w * sd2)) *
        ((1.0 + block->w * sd2) / ((1.0 + block->q * sd2) * (1.0 + block->q * sd2)) - block->p21 * block->ca);
    const double r = std::sqrt(block->xj * block->xj + s * s);
    const double fb = weight * (h * block->xj - s * s) / r;
    const double fc = weight * s * (h + block->xj) / r;
    b += fb;
    a2 += fb * std::cos(2.0 * lam);
    a4 += fb * std::cos(4.0 * lam);
    c1 += fc * std::cos(lam);
    c3 += fc * std::cos(3.0 * lam);
  }
  *result = {b / 30.0, a2 / 30.0, a4 / 60.0, c1 / 15.0, c3 / 45.0};
}

KPRJ_CONTRACT_OPERATIONS(SOMGeneric, SomGeneric)

extern "C" Kprj_MapProjection *kprj_SOMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_SOMInit");
  if (err) *err = nullptr;
  if (!parameters || !parameters->proSpheroid)
    return Fail(err, fn, 1, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  if (parameters->proParams.count < kLandsatMinCount)
    return Fail(err, fn, 2, nullptr, KTXT_T("Insufficient projection parameters")), nullptr;
  Slot sub;
  Kprj_ProParameters *work = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!work) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy")), nullptr;
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProParametersFree(&work);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  kprj_DblArrayCreate(15, &work->proParams, sub.slot());
  if (sub || work->proParams.count < 15) return failed(4, KTXT_T("Error returned from kprj_DblArrayCreate"));
  kprj_SpheroidCopy(parameters->proSpheroid, work->proSpheroid, sub.slot());
  if (sub) return failed(5, KTXT_T("Error returned from kprj_SpheroidCopy"));
  double *v = work->proParams.data;
  v[2] = parameters->proParams.data[4];
  v[3] = parameters->proParams.data[5];
  v[12] = 1.0;
  work->proNumber = 25;
  Kprj_MapProjection *record = kprj_SOMGenericInit(context, work, sub.slot());
  if (!record) return failed(6, KTXT_T("Error returned from kprj_SOMGenericInit"));
  // The record keeps the caller's Landsat parameters, compared by the
  // Landsat rule.
  kprj_ProParametersFree(&work);
  kprj_ProParametersFree(&record->proParameters);
  record->proParameters = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!record->proParameters) {
    kprj_ProjectionPre842Free(&record);
    return Fail(err, fn, 7, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy")), nullptr;
  }
  record->proParametersEqual = &kprj_SOMProParametersEqual;
  return record;
}

// Satellite and path exactly, entry 6 when both records have it, then the
// spheroids.
extern "C" int32_t kprj_SOMProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                              Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_SOMProParametersEqual");
  constexpr kprj_contract::Reports reports = SomReports();
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 1, nullptr, reports.equalNullText), 0;
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != 21 || b->proNumber != 21) return 0;
  const int32_t countA = a->proParams.count, countB = b->proParams.count;
  if (countA < kLandsatMinCount || countB < kLandsatMinCount)
    return Fail(err, fn, 2, nullptr, reports.equalCountText), 0;
  const double *u = a->proParams.data, *v = b->proParams.data;
  if (!(u[4] == v[4] && u[5] == v[5])) return 0;
  if (countA > 6 && countB > 6 && !(u[6] == v[6])) return 0;
  return kprj_contract::SpheroidsStep(fn, reports, *a, *b, err);
}

// ESOM has no comparison of its own.
extern "C" Kprj_MapProjection *kprj_ESOMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                             Kerr_ErrorReport **err) {
  return kprj_contract::Init<Esom>(context, parameters, err);
}
extern "C" void kprj_ESOMFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err) {
  kprj_contract::FromLL<Esom>(in, block, out, count, err);
}
extern "C" void kprj_ESOMToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                              Kerr_ErrorReport **err) {
  kprj_contract::ToLL<Esom>(in, block, out, count, err);
}
extern "C" void *kprj_ESOMCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  return kprj_contract::CopyParameters<Esom>(source, target, err);
}
