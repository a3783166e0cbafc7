// The two numerical building blocks shared by the one- and two-dimensional
// splines: the slope equations with their four boundary kinds, and the
// cyclic tridiagonal solver.
#ifndef ZUDIVA_SLOPES_H
#define ZUDIVA_SLOPES_H

namespace OstraSpline::detail {

// Fewest samples the slope equations of a kind are defined for.
long MinSamples(int kind);

// Solves rows 0..N-1: a[i]*x[i-1] + b[i]*x[i] + c[i]*x[i+1] = r[i], where
// a[0] multiplies x[N-1] and c[N-1] multiplies x[0]. False on a zero pivot
// or when the working arrays cannot be allocated.
bool SolveCyclic(long N, const double* a, const double* b, const double* c, const double* r, double* x);

// Slopes m[0..n-1] of the samples y[0], y[stride], ... With x null the
// samples are h apart; otherwise at x[0..n-1]. s0/se are the end values of
// kinds 1 (end slopes) and 2 (end second derivatives). False on too few
// samples, a step or interval that is not positive, or a singular system.
bool SolveSlopes(long n, const double* x, double h, const double* y, long stride, int kind, double s0, double se,
                 double* m);

// End values of kinds 1 and 2 from the samples themselves.
void EndValues(long n, const double* x, double h, const double* y, long stride, int kind, double* s0, double* se);

}  // namespace OstraSpline::detail

#endif
