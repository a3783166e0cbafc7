// Alaska Conformal (number 26): an oblique stereographic projection on a
// conformal sphere about (-152°, 64°) whose coordinates pass through a
// fixed complex polynomial of degree 6. Only the semi-major axis comes from
// the spheroid; the eccentricity is fixed. The inverse solves the
// polynomial by Newton's method.
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "projections/kprj_contract.h"

#include <algorithm>

namespace {

using kprj_contract::Step;
using kprj_report::Fail;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegree = 3.141592653589793 / 180.0;
constexpr double kTolerance = 1e-10;
constexpr int kSteps = 20;

struct AlaskaBlock {
  double a, e, lon0, lat0, x0, y0;
  double A[7], B[7];
  double sinChi0, cosChi0;
  int32_t n;
};

// The conformal latitude of φ.
inline double Conformal(double e, double phi) {
  const double es = e * std::sin(phi);
  return 2.0 * std::atan(std::tan((phi + kHalfPi) / 2.0) * std::pow((1.0 - es) / (1.0 + es), e / 2.0)) - kHalfPi;
}

struct Complex {
  double re, im;
};

inline Complex Times(Complex u, Complex v) { return {u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re}; }

// u(z) = Σ (uRe[j] + i·uIm[j])·z^j for j = 0..m, m >= 1, by Knuth's
// recurrence over the quadratic z² − r·z + s (r = 2·Re z, s = |z|²): real
// multiplications by r and s only, then one complex product.
inline Complex Knuth(const double *uRe, const double *uIm, int m, Complex z, double r, double s) {
  Complex a{uRe[m], uIm[m]}, b{uRe[m - 1], uIm[m - 1]};
  for (int j = 2; j <= m; ++j) {
    const Complex next{b.re + r * a.re, b.im + r * a.im};
    b = {uRe[m - j] - s * a.re, uIm[m - j] - s * a.im};
    a = next;
  }
  const Complex za = Times(z, a);
  return {za.re + b.re, za.im + b.im};
}

// P(z) = Σ (Aj + i·Bj)·z^j and P′(z) = Σ j·(Aj + i·Bj)·z^(j−1) for j = 1..n
// in one pass over the coefficients.
void Series(const AlaskaBlock &b, Complex z, Complex &value, Complex &slope) {
  const int n = std::clamp(b.n, 1, 6);
  const double r = 2.0 * z.re, s = z.re * z.re + z.im * z.im;
  double dRe[6], dIm[6];
  for (int j = 1; j <= n; ++j) {
    dRe[j - 1] = j * b.A[j];
    dIm[j - 1] = j * b.B[j];
  }
  value = Knuth(b.A, b.B, n, z, r, s);
  slope = n > 1 ? Knuth(dRe, dIm, n - 1, z, r, s) : Complex{dRe[0], dIm[0]};
}

struct AlaskaConformal {
  using Block = AlaskaBlock;
  static constexpr int32_t kNumber = 26;
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr int32_t kCompared[] = {6, 7};
  KPRJ_CONTRACT_NAMES(AlaskaConformal)

  // The centre is fixed in radians, so no unit table can leave it at (0, 0).
  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    static constexpr double kA[7] = {0, 0.9945303, 0.0052083, 0.0072721, -0.0151089, 0.0642675, 0.3582802};
    static constexpr double kB[7] = {0, 0, -0.0027404, 0.0048181, -0.1932526, -0.1381226, -0.2884586};
    b.a = s.a;
    b.e = std::sqrt(0.006768657997291094);
    b.lon0 = -152.0 * kDegree;
    b.lat0 = 64.0 * kDegree;
    b.x0 = p.proParams.data[6];
    b.y0 = p.proParams.data[7];
    std::copy(kA, kA + 7, b.A);
    std::copy(kB, kB + 7, b.B);
    const double chi0 = Conformal(b.e, b.lat0);
    b.sinChi0 = std::sin(chi0);
    b.cosChi0 = std::cos(chi0);
    b.n = 6;
    return true;
  }

  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const double dlon = kprj_Adjl(lon - b.lon0, nullptr);
    const double chi = Conformal(b.e, lat);
    const double sinChi = std::sin(chi), cosChi = std::cos(chi), cosLon = std::cos(dlon);
    const double g = b.sinChi0 * sinChi + b.cosChi0 * cosChi * cosLon;
    const double k = 2.0 / (1.0 + g);
    const Complex z{k * cosChi * std::sin(dlon), k * (b.cosChi0 * sinChi - b.sinChi0 * cosChi * cosLon)};
    Complex value, slope;
    Series(b, z, value, slope);
    out.x = b.x0 + b.a * value.re;
    out.y = b.y0 + b.a * value.im;
    return Step::Done;
  }

  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **err, int32_t index) {
    auto tooMany = [&] {
      Fail(err, kToLL, 4, nullptr,
           KTXT_T("Too many iterations for Alaska Conformal inverse transformation, point # %ld:  %lf, %lf"),
           static_cast<long>(index), x, y);
      return Step::Stop;
    };
    const Complex w{(x - b.x0) / b.a, (y - b.y0) / b.a};
    Complex z = w;
    for (int step = 1;; ++step) {
      if (step > kSteps) return tooMany();
      Complex value, slope;
      Series(b, z, value, slope);
      // (P(z) − w)/P′(z)
      const Complex f{value.re - w.re, value.im - w.im};
      const double d = slope.re * slope.re + slope.im * slope.im;
      const Complex delta{(f.re * slope.re + f.im * slope.im) / d, (f.im * slope.re - f.re * slope.im) / d};
      z.re -= delta.re;
      z.im -= delta.im;
      if (!(std::fabs(delta.re) + std::fabs(delta.im) > kTolerance)) break;
    }
    const double rho = std::hypot(z.re, z.im);
    if (rho <= kTolerance) {
      out.x = b.lon0;
      out.y = b.lat0;
      return Step::Done;
    }
    const double c = 2.0 * std::atan(rho / 2.0), sinC = std::sin(c), cosC = std::cos(c);
    const double chi = std::asin(std::clamp(cosC * b.sinChi0 + z.im * sinC * b.cosChi0 / rho, -1.0, 1.0));
    double phi = chi;
    const double tanChi = std::tan((kHalfPi + chi) / 2.0);
    for (int step = 1;; ++step) {
      if (step > kSteps) return tooMany();
      const double es = b.e * std::sin(phi);
      const double dphi = 2.0 * std::atan(tanChi * std::pow((1.0 + es) / (1.0 - es), b.e / 2.0)) - kHalfPi - phi;
      phi += dphi;
      if (!(std::fabs(dphi) > kTolerance)) break;
    }
    out.y = phi;
    out.x = kprj_Adjl(b.lon0 + std::atan2(z.re * sinC, rho * b.cosChi0 * cosC - z.im * b.sinChi0 * sinC), nullptr);
    return Step::Done;
  }
};

}  // namespace

KPRJ_CONTRACT_OPERATIONS(AlaskaConformal, AlaskaConformal)
