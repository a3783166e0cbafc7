// The log-gamma series: six terms with fixed coefficients, real and complex.
#include "kgda_func.h"

#include <cmath>

namespace {

constexpr double kCoefficients[6] = {76.18009173, -86.50532033, 24.01409822, -1.231739516, 0.00120858003, -5.26382e-6};
constexpr double kScale = 2.50662827465;
constexpr double kShift = 5.5;
constexpr double kHalf = 0.5;

}  // namespace

extern "C" void kgda_Dgamma(double *result, double x) {
  const double y = x - 1;
  const double t = y + kShift;
  double ser = 1;
  for (int k = 1; k <= 6; ++k) ser = ser + kCoefficients[k - 1] / (y + k);
  *result = std::log(kScale * ser) - (t - (y + kHalf) * std::log(t));
}

extern "C" void kgda_Cgamma(Kgda_Complex128 *result, Kgda_Complex128 z) {
  const double yr = z.re - 1, yi = z.im;
  const double tr = yr + kShift, ti = yi;
  // ln t, the principal value.
  const double ltr = 0.5 * std::log(tr * tr + ti * ti), lti = std::atan2(ti, tr);
  // u = t - (y + 0.5) ln t.
  const double hr = yr + kHalf, hi = yi;
  const double ur = tr - (hr * ltr - hi * lti);
  const double ui = ti - (hr * lti + hi * ltr);
  // ser = 1 + sum of ck / (y + k), each as ck (conj(y + k)) / |y + k|^2.
  double sr = 1, si = 0;
  for (int k = 1; k <= 6; ++k) {
    const double c = kCoefficients[k - 1];
    const double dr = yr + k;
    const double d = dr * dr + yi * yi;
    sr = sr + (c * dr) / d;
    si = si + (c * -yi) / d;
  }
  sr = kScale * sr;
  si = kScale * si;
  result->re = 0.5 * std::log(sr * sr + si * si) - ur;
  result->im = std::atan2(si, sr) - ui;
}
