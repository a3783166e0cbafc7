/*
 * Evaluates one-dimensional cubic splines through samples that stay in the caller's arrays, which
 * must outlive every object that points to them. A query first calls ComputeSlopes, which fills
 * the slope buffer through the detail functions and sets the computed flag once that succeeds. It
 * then picks an interval, the end ones also serving points outside the samples, and Evaluate forms
 * that interval's cubic. Copies share the samples but own their slopes.
 */
#include "spline/CubicSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Slopes.h"

namespace OstraSpline {

namespace {

int ValidKind(int k) { return (k >= 1 && k <= 4) ? k : 1; }

// Returns null for an empty source or a failed allocation; the copying members then leave computed
// false, and the copy solves for its slopes at its next query.
double* CopySlopes(const double* src, long n) {
  if (!src || n <= 0) return nullptr;
  double* d = static_cast<double*>(std::malloc(sizeof(double) * n));
  if (d) std::memcpy(d, src, sizeof(double) * n);
  return d;
}

}  // namespace

// ---- CubicSpline ----

CubicSpline::CubicSpline() : n(0), y(nullptr), kind(1), slopes(nullptr), computed(false) {}

CubicSpline::CubicSpline(long n_, double* y_, int kind_)
    : n(n_), y(y_), kind(ValidKind(kind_)), slopes(nullptr), computed(false) {}

// The computed initialiser reads slopes, so slopes has to be declared before computed in the
// class.
CubicSpline::CubicSpline(const CubicSpline& o)
    : n(o.n),
      y(o.y),
      kind(o.kind),
      slopes(o.computed ? CopySlopes(o.slopes, o.n) : nullptr),
      computed(o.computed && slopes != nullptr) {}

CubicSpline& CubicSpline::operator=(const CubicSpline& o) {
  if (this != &o) {
    ReleaseSlopes();
    n = o.n;
    y = o.y;
    kind = o.kind;
    slopes = o.computed ? CopySlopes(o.slopes, o.n) : nullptr;
    computed = o.computed && slopes != nullptr;
  }
  return *this;
}

CubicSpline::~CubicSpline() { ReleaseSlopes(); }

void CubicSpline::ReleaseSlopes() {
  std::free(slopes);
  slopes = nullptr;
  computed = false;
}

void CubicSpline::setBoundaryType(int k) { kind = ValidKind(k); }

// Hermite cubic in s, the distance from sample l, with l in 0..n-2 and the slopes already solved.
// At s = h it reduces to y[l] + h * d = y[l + 1]. For x^3 between 1 and 2, d = 7, e = 3 + 12 - 14
// = 1 and D = 3, so s = 0.5 gives 1 + 0.5 * (3 + 0.5 * 3.5) = 3.375.
double CubicSpline::Evaluate(long l, double s, double h) const {
  const double t = s / h;
  const double d = (y[l + 1] - y[l]) / h;
  const double e = slopes[l] + slopes[l + 1] - 2.0 * d;
  const double D = d - e - slopes[l];
  return y[l] + s * (slopes[l] + t * (D + t * e));
}

// ---- CubicSplineConstInterval ----

CubicSplineConstInterval::CubicSplineConstInterval() : CubicSpline(), x0(0.0), dx(0.0) {}

CubicSplineConstInterval::CubicSplineConstInterval(int n_, double x0_, double dx_, double* y_)
    : CubicSpline(n_, y_, 1), x0(x0_), dx(dx_) {}

CubicSplineConstInterval::CubicSplineConstInterval(int n_, double x0_, double dx_, double* y_, int kind_)
    : CubicSpline(n_, y_, kind_), x0(x0_), dx(dx_) {}

CubicSplineConstInterval::~CubicSplineConstInterval() = default;

void CubicSplineConstInterval::setCellSize(double d) { dx = std::fabs(d); }

bool CubicSplineConstInterval::ComputeSlopes() {
  if (computed) return true;
  if (!y || n < detail::MinSamples(kind) || !(dx > 0.0)) return false;
  if (!slopes) slopes = static_cast<double*>(std::malloc(sizeof(double) * n));
  if (!slopes) return false;
  double s0, se;
  detail::EndValues(n, nullptr, dx, y, 1, kind, &s0, &se);
  computed = detail::SolveSlopes(n, nullptr, dx, y, 1, kind, s0, se, slopes);
  return computed;
}

bool CubicSplineConstInterval::InterpPoint(double x, double* value) {
  if (!ComputeSlopes() || !(dx > 0.0)) return false;
  double lf = std::floor((x - x0) / dx);
  if (!(lf >= 0.0)) lf = 0.0;  // also catches NaN
  // Clamped before the cast, because converting a double outside the range of long is undefined.
  // With x0 = 10, dx = 2 and n = 6, x = 20 gives 5, is held to 4 and leaves s = 2, the end of the
  // last interval.
  if (lf > static_cast<double>(n - 2)) lf = static_cast<double>(n - 2);
  const long l = static_cast<long>(lf);
  const double s = x - (x0 + static_cast<double>(l) * dx);
  *value = Evaluate(l, s, dx);
  return true;
}

// Stops at the first failing point and leaves the later values unwritten.
bool CubicSplineConstInterval::InterpPoints(long count, double* xs, double* values) {
  for (long i = 0; i < count; ++i)
    if (!InterpPoint(xs[i], &values[i])) return false;
  return true;
}

// ---- CubicSplineVariantInterval ----

CubicSplineVariantInterval::CubicSplineVariantInterval() : CubicSpline(), x(nullptr) {}

CubicSplineVariantInterval::CubicSplineVariantInterval(int n_, double* x_, double* y_)
    : CubicSpline(n_, y_, 1), x(x_) {}

CubicSplineVariantInterval::CubicSplineVariantInterval(int n_, double* x_, double* y_, int kind_)
    : CubicSpline(n_, y_, kind_), x(x_) {}

CubicSplineVariantInterval::~CubicSplineVariantInterval() = default;

bool CubicSplineVariantInterval::ComputeSlopes() {
  if (computed) return true;
  if (!x || !y || n < detail::MinSamples(kind)) return false;
  if (!slopes) slopes = static_cast<double*>(std::malloc(sizeof(double) * n));
  if (!slopes) return false;
  // Must come before EndValues, which divides by these intervals unchecked.
  for (long i = 0; i + 1 < n; ++i)
    if (!(x[i + 1] - x[i] > 0.0)) return false;
  double s0, se;
  detail::EndValues(n, x, 0.0, y, 1, kind, &s0, &se);
  computed = detail::SolveSlopes(n, x, 0.0, y, 1, kind, s0, se, slopes);
  return computed;
}

bool CubicSplineVariantInterval::InterpPoint(double xv, double* value) {
  if (!ComputeSlopes()) return false;
  // First knot j >= 1 with xv < x[j], or the last one: points before x[0]
  // use the first interval, points at or after x[n-1] the last.
  const double* j = std::upper_bound(x + 1, x + n - 1, xv);
  // With knots 0, 1, 3, 4 the search covers 1 and 3; xv = 3 yields j = x + 3 and l = 2, so an
  // inner knot belongs to the interval on its right.
  const long l = static_cast<long>(j - x) - 1;
  const double h = x[l + 1] - x[l];
  if (!(h > 0.0)) return false;
  *value = Evaluate(l, xv - x[l], h);
  return true;
}

bool CubicSplineVariantInterval::InterpPoints(long count, double* xs, double* values) {
  for (long i = 0; i < count; ++i)
    if (!InterpPoint(xs[i], &values[i])) return false;
  return true;
}

}  // namespace OstraSpline
