/*
 * Turns samples into spline slopes by solving a tridiagonal system. EndValues supplies end data
 * for kinds 1 and 2; SolveSlopes takes it, writes a row per interior sample plus the boundary rows
 * of the chosen kind, and hands them to SolveCyclic. Kinds 3 and 4 solve a shorter system and fill
 * in the remaining slopes afterwards. No state outlives a call.
 */
#include "Slopes.h"

#include <cstdlib>

namespace OstraSpline::detail {

// Kind 4 needs four so that its two end conditions fall on different rows, 1 and n - 2.
long MinSamples(int kind) {
  switch (kind) {
    case 2:
    case 3: return 3;
    case 4: return 4;
    default: return 2;
  }
}

bool SolveCyclic(long N, const double* a, const double* b, const double* c, const double* r, double* x) {
  if (N < 1) return false;
  // gamma, g, h (N + 1 each), then P and Q (N each).
  double* work = static_cast<double*>(std::malloc(sizeof(double) * (3 * (N + 1) + 2 * N)));
  if (!work) return false;
  double* gam = work;
  double* g = gam + (N + 1);
  double* h = g + (N + 1);
  double* P = h + (N + 1);
  double* Q = P + N;
  bool ok = true;
  // The left neighbour of row 0 is x[N-1] itself, hence gam and g start at 0 and h at 1.
  gam[0] = 0.0;
  g[0] = 0.0;
  h[0] = 1.0;
  // Forward: x[i] = gam[i+1] * x[i+1] + g[i+1] + h[i+1] * x[N-1].
  for (long i = 0; i < N && ok; ++i) {
    const double p = gam[i] * a[i] + b[i];
    if (p == 0.0) {
      ok = false;
      break;
    }
    gam[i + 1] = -c[i] / p;
    g[i + 1] = (r[i] - g[i] * a[i]) / p;
    h[i + 1] = -(h[i] * a[i]) / p;
  }
  if (ok) {
    // Backward: x[i] = P[i] * x[N-1] + Q[i].
    P[N - 1] = 1.0;
    Q[N - 1] = 0.0;
    for (long i = N - 2; i >= 0; --i) {
      P[i] = gam[i + 1] * P[i + 1] + h[i + 1];
      Q[i] = gam[i + 1] * Q[i + 1] + g[i + 1];
    }
    const double Pm = N >= 2 ? P[N - 2] : P[0];
    const double Qm = N >= 2 ? Q[N - 2] : Q[0];
    // Last row with both neighbours expressed through x[N-1], so one division yields it. For N = 1
    // with a = 1, b = 2, c = 1 and r = 8, q = 4 and x[0] = 2. On failure x is left unwritten.
    const double q = a[N - 1] * Pm + b[N - 1] + c[N - 1] * P[0];
    if (q == 0.0) {
      ok = false;
    } else {
      x[N - 1] = (r[N - 1] - c[N - 1] * Q[0] - a[N - 1] * Qm) / q;
      for (long i = 0; i < N - 1; ++i) x[i] = P[i] * x[N - 1] + Q[i];
    }
  }
  std::free(work);
  return ok;
}

void EndValues(long n, const double* x, double h, const double* y, long stride, int kind, double* s0, double* se) {
  *s0 = *se = 0.0;
  auto X = [&](long i) { return x ? x[i] : static_cast<double>(i) * h; };
  auto Y = [&](long i) { return y[i * stride]; };
  auto D = [&](long i) { return (Y(i + 1) - Y(i)) / (X(i + 1) - X(i)); };
  // Kind 2 takes the second derivative of the parabola through three end samples: x^2 at 0, 0.5, 2
  // has differences 0.5 and 2.5, giving 2 / 1 = 2. Kinds 3 and 4 keep the zeros.
  if (kind == 1 && n >= 2) {
    *s0 = D(0);
    *se = D(n - 2);
  } else if (kind == 2 && n >= 3) {
    *s0 = (D(1) - D(0)) / ((X(2) - X(0)) / 2.0);
    *se = (D(n - 2) - D(n - 3)) / ((X(n - 1) - X(n - 3)) / 2.0);
  }
}

bool SolveSlopes(long n, const double* x, double step, const double* y, long stride, int kind, double s0, double se,
                 double* m) {
  if (kind < 1 || kind > 4) kind = 1;
  if (n < MinSamples(kind)) return false;
  if (!x && !(step > 0.0)) return false;
  if (x) {
    for (long i = 0; i + 1 < n; ++i)
      if (!(x[i + 1] - x[i] > 0.0)) return false;
  }
  auto H = [&](long i) { return x ? x[i + 1] - x[i] : step; };
  auto Y = [&](long i) { return y[i * stride]; };
  auto D = [&](long i) { return (Y(i + 1) - Y(i)) / H(i); };

  // Rows are indexed by sample; kind 3 solves m[0..n-2], kind 4 m[1..n-2].
  double* rows = static_cast<double*>(std::malloc(sizeof(double) * 4 * n));
  if (!rows) return false;
  double* a = rows;
  double* b = a + n;
  double* c = b + n;
  double* r = c + n;
  for (long i = 1; i + 1 < n; ++i) {
    const double hp = H(i - 1), hi = H(i);
    // Continuity of the second derivative at sample i, scaled so that lam + mu = 1. The nearer
    // neighbour weighs more: hp = 1 and hi = 2 give lam = 2/3 and mu = 1/3.
    const double lam = hi / (hp + hi);
    const double mu = hp / (hp + hi);
    a[i] = lam;
    b[i] = 2.0;
    c[i] = mu;
    r[i] = 3.0 * (lam * D(i - 1) + mu * D(i));
  }
  bool ok = false;
  switch (kind) {
    case 1:
      // Zero corner coefficients cut the wrap-around, so the cyclic solver acts as a plain
      // tridiagonal one.
      a[0] = 0.0, b[0] = 2.0, c[0] = 0.0, r[0] = 2.0 * s0;
      a[n - 1] = 0.0, b[n - 1] = 2.0, c[n - 1] = 0.0, r[n - 1] = 2.0 * se;
      ok = SolveCyclic(n, a, b, c, r, m);
      break;
    case 2:
      a[0] = 0.0, b[0] = 2.0, c[0] = 1.0, r[0] = 3.0 * D(0) - (H(0) / 2.0) * s0;
      a[n - 1] = 1.0, b[n - 1] = 2.0, c[n - 1] = 0.0, r[n - 1] = 3.0 * D(n - 2) + (H(n - 2) / 2.0) * se;
      ok = SolveCyclic(n, a, b, c, r, m);
      break;
    case 3: {
      const double F = H(n - 2) / (H(0) + H(n - 2));
      a[0] = 1.0 - F, b[0] = 2.0, c[0] = F;
      // The closing difference ends at y[0], while row n - 2 reads y[n-1], so the data is periodic
      // only when those two samples are equal.
      r[0] = 3.0 * (F * D(0) + (1.0 - F) * (Y(0) - Y(n - 2)) / H(n - 2));
      const double G = H(n - 3) / (H(n - 3) + H(n - 2));
      a[n - 2] = 1.0 - G, b[n - 2] = 2.0, c[n - 2] = G;
      r[n - 2] = 3.0 * ((1.0 - G) * D(n - 3) + G * D(n - 2));
      ok = SolveCyclic(n - 1, a, b, c, r, m);
      if (ok) m[n - 1] = m[0];
      break;
    }
    case 4: {
      // The first two intervals share one cubic, which lets m[0] be eliminated from row 1. For x^3
      // at 0, 1, 2, 3: g = 1, e = 0.5 and r[1] = 0.5 + 3.5 + 14 = 18, matching 2 * 3 + 12.
      const double g = H(0) / H(1);
      const double e = H(0) / (H(0) + H(1));
      a[1] = 0.0, b[1] = 1.0 + g, c[1] = g;
      r[1] = (1.0 - e) * D(0) + e * D(1) + 2.0 * g * D(1);
      const double f = H(n - 2) / H(n - 3);
      const double k = H(n - 3) / (H(n - 3) + H(n - 2));
      a[n - 2] = f, b[n - 2] = 1.0 + f, c[n - 2] = 0.0;
      r[n - 2] = k * D(n - 2) + (1.0 - k) * D(n - 3) + 2.0 * f * D(n - 3);
      ok = SolveCyclic(n - 2, a + 1, b + 1, c + 1, r + 1, m + 1);
      if (ok) {
        const double g2 = g * g, f2 = f * f;
        // Equal third derivatives across sample 1 give m[0] back from the solved slopes; for the
        // same cubic 2 * (1 - 7) + 0 + 12 = 0.
        m[0] = 2.0 * (D(0) - g2 * D(1)) + (g2 - 1.0) * m[1] + g2 * m[2];
        m[n - 1] = 2.0 * (D(n - 2) - f2 * D(n - 3)) + (f2 - 1.0) * m[n - 2] + f2 * m[n - 3];
      }
      break;
    }
  }
  std::free(rows);
  return ok;
}

}  // namespace OstraSpline::detail
