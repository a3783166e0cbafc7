/*
 * Fits slopes and cross derivatives to a grid once, then evaluates points from them. InterpPoint
 * calls CalculateParam, which returns at once when computed is set; otherwise it gets the edge
 * values from the grid class through CalculateBoundaryValues and runs the one-dimensional fits, x
 * slopes before the cross derivatives that build on them. InterpPoint then picks a cell and Patch
 * blends its four corners. The regular grid works in steps of one cell, the variable grid in the
 * caller's coordinates.
 */
#include "spline/BiCubicSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Slopes.h"

namespace OstraSpline {

namespace {

int ValidKind(int k) { return (k >= 1 && k <= 4) ? k : 1; }

double* Alloc(long count) { return static_cast<double*>(std::malloc(sizeof(double) * count)); }

double* Dup(const double* src, long count) {
  if (!src || count <= 0) return nullptr;
  double* d = Alloc(count);
  if (d) std::memcpy(d, src, sizeof(double) * count);
  return d;
}

// Hermite basis on [0, 1].
inline double P0(double s) { return (1 - s) * (1 - s) * (1 + 2 * s); }
inline double P1(double s) { return s * s * (3 - 2 * s); }
// Q0 and Q1 are zero at both ends and carry only the slopes there; at s = 0.5 they give 0.125 and
// -0.125, while P0 and P1 both give 0.5.
inline double Q0(double s) { return s * (1 - s) * (1 - s); }
inline double Q1(double s) { return -s * s * (1 - s); }

// Index of the cell holding v among knots k[0..n-1]: the first j >= 1 with
// v < k[j], minus one; the last cell when there is none.
long Cell(const double* k, long n, double v) {
  // Searching only k[1..n-2] keeps the result within 0..n-2. With knots 0, 1, 3, 6, v = 1 gives
  // cell 1, v = -5 cell 0 and v = 9 cell 2.
  return static_cast<long>(std::upper_bound(k + 1, k + n - 1, v) - k) - 1;
}

// Second divided difference at the start of v0, v1, v2 over t0, t1, t2.
double SecondDivided(double v0, double v1, double v2, double t0, double t1, double t2) {
  // Change of slope over half the full span. For v = t * t at t = 0, 1, 3 the slopes are 1 and 4,
  // and 3 / 1.5 gives the second derivative 2.
  return ((v2 - v1) / (t2 - t1) - (v1 - v0) / (t1 - t0)) / ((t2 - t0) / 2.0);
}

// Boundary values of a spline without boundary rules: all zero.
void ClearBoundaryValues(double* firstRow, double* lastRow, long nx, double* firstCol, double* lastCol, long ny,
                         double c[4]) {
  // The arrays come from malloc with undefined contents, and CalculateParam passes them to the
  // fits for every kind, so zeros must be written.
  std::fill(firstRow, firstRow + nx, 0.0);
  std::fill(lastRow, lastRow + nx, 0.0);
  std::fill(firstCol, firstCol + ny, 0.0);
  std::fill(lastCol, lastCol + ny, 0.0);
  c[0] = c[1] = c[2] = c[3] = 0.0;
}

}  // namespace

// ---- BiCubicSpline ----

BiCubicSpline::BiCubicSpline()
    : z(nullptr),
      ny(0),
      nx(0),
      kind(1),
      slopeX(nullptr),
      slopeY(nullptr),
      cross(nullptr),
      computed(false),
      firstRow(nullptr),
      lastRow(nullptr),
      firstCol(nullptr),
      lastCol(nullptr) {}

BiCubicSpline::BiCubicSpline(long nx_, long ny_, double* z_, int kind_) : BiCubicSpline() {
  z = z_;
  nx = nx_;
  ny = ny_;
  kind = ValidKind(kind_);
}

BiCubicSpline::BiCubicSpline(const BiCubicSpline& o) : BiCubicSpline() { CopyArrays(o); }

BiCubicSpline& BiCubicSpline::operator=(const BiCubicSpline& o) {
  if (this != &o) {
    Release();
    CopyArrays(o);
  }
  return *this;
}

BiCubicSpline::~BiCubicSpline() { Release(); }

// Overwrites the array pointers without freeing them, so they must be null or released beforehand.
// The samples stay shared with the source; the computed arrays are duplicated.
void BiCubicSpline::CopyArrays(const BiCubicSpline& o) {
  z = o.z;
  nx = o.nx;
  ny = o.ny;
  kind = o.kind;
  const long cells = nx * ny;
  slopeX = Dup(o.slopeX, cells);
  slopeY = Dup(o.slopeY, cells);
  cross = Dup(o.cross, cells);
  firstRow = Dup(o.firstRow, nx);
  lastRow = Dup(o.lastRow, nx);
  firstCol = Dup(o.firstCol, ny);
  lastCol = Dup(o.lastCol, ny);
  // Patch reads just these three besides z, so the boundary arrays do not count. If one could not
  // be copied, the copy runs the fits again on its first evaluation.
  computed = o.computed && slopeX && slopeY && cross;
}

void BiCubicSpline::Release() {
  for (double** p : {&slopeX, &slopeY, &cross, &firstRow, &lastRow, &firstCol, &lastCol}) {
    std::free(*p);
    *p = nullptr;
  }
  computed = false;
}

bool BiCubicSpline::SizeValid() const {
  const long need = detail::MinSamples(kind);
  return z && nx >= need && ny >= need;
}

bool BiCubicSpline::CalculateParam(const double* xs, const double* ys) {
  if (computed) return true;
  if (!SizeValid()) return false;
  const long cells = nx * ny;
  // Frees what an incomplete copy may have left before the pointers are replaced.
  Release();
  slopeX = Alloc(cells);
  slopeY = Alloc(cells);
  cross = Alloc(cells);
  firstRow = Alloc(nx);
  lastRow = Alloc(nx);
  firstCol = Alloc(ny);
  lastCol = Alloc(ny);
  double* rowF = Alloc(nx);
  double* rowL = Alloc(nx);
  bool ok = slopeX && slopeY && cross && firstRow && lastRow && firstCol && lastCol && rowF && rowL;
  double c[4] = {0, 0, 0, 0};
  // Must precede the fits: it fills the arrays they read, and the variable grid checks its
  // coordinates there.
  if (ok) ok = CalculateBoundaryValues(c);
  // Fits along x use the column coordinates, along y the row coordinates;
  // a regular grid works in grid units (step 1).
  auto fitX = [&](const double* v, double s0, double se, double* out) {
    return detail::SolveSlopes(nx, xs, 1.0, v, 1, kind, s0, se, out);
  };
  auto fitY = [&](const double* v, long stride, double s0, double se, double* out) {
    // A stride of nx walks down a column of row-by-row data: with nx = 3, column 1 is read at 1,
    // 4, 7. The output is contiguous, which gives slopeY and cross their column order.
    return detail::SolveSlopes(ny, ys, 1.0, v, stride, kind, s0, se, out);
  };
  for (long j = 0; ok && j < ny; ++j) ok = fitX(z + j * nx, firstCol[j], lastCol[j], slopeX + j * nx);
  // firstRow and lastRow hold y derivatives along the edge rows; fitting them along x gives the
  // end values of the cross fits. Kinds 3 and 4 have no edge values to fit, so zeros are passed.
  if (ok && (kind == 1 || kind == 2)) {
    ok = fitX(firstRow, c[0], c[1], rowF) && fitX(lastRow, c[2], c[3], rowL);
  } else if (ok) {
    std::fill(rowF, rowF + nx, 0.0);
    std::fill(rowL, rowL + nx, 0.0);
  }
  // The cross derivative is the y slope of slopeX, so every row must have been fitted by now.
  for (long i = 0; ok && i < nx; ++i) ok = fitY(slopeX + i, nx, rowF[i], rowL[i], cross + i * ny);
  for (long i = 0; ok && i < nx; ++i) ok = fitY(z + i, nx, firstRow[i], lastRow[i], slopeY + i * ny);
  std::free(rowF);
  std::free(rowL);
  // A failure drops every array and leaves computed false, so the next evaluation starts over.
  if (!ok) {
    Release();
    return false;
  }
  computed = true;
  return true;
}

double BiCubicSpline::Patch(long i, long j, double u, double t, double hx, double hy) const {
  const double pu0 = P0(u), pu1 = P1(u), qu0 = Q0(u), qu1 = Q1(u);
  double A[2], B[2];
  // For rows j and j + 1, A gets the value and B the y slope at u; the return line joins them
  // along t as one cubic. The factor hx turns slopes per coordinate unit into slopes per fraction
  // of the cell.
  for (int k = 0; k < 2; ++k) {
    const long r = j + k;
    A[k] = pu0 * Z(i, r) + pu1 * Z(i + 1, r) + hx * (qu0 * slopeX[r * nx + i] + qu1 * slopeX[r * nx + i + 1]);
    B[k] = pu0 * slopeY[r + ny * i] + pu1 * slopeY[r + ny * (i + 1)] +
           hx * (qu0 * cross[r + ny * i] + qu1 * cross[r + ny * (i + 1)]);
  }
  return P0(t) * A[0] + P1(t) * A[1] + hy * (Q0(t) * B[0] + Q1(t) * B[1]);
}

// ---- BiCubicSplineConstInterval ----

BiCubicSplineConstInterval::BiCubicSplineConstInterval() : BiCubicSpline(), x0(0.0), y0(0.0), cell(1.0) {}

BiCubicSplineConstInterval::BiCubicSplineConstInterval(long nx_, long ny_, double* z_, double cell_, double x0_,
                                                       double y0_)
    : BiCubicSplineConstInterval(nx_, ny_, z_, cell_, x0_, y0_, 1) {}

BiCubicSplineConstInterval::BiCubicSplineConstInterval(long nx_, long ny_, double* z_, double cell_, double x0_,
                                                       double y0_, int kind_)
    : BiCubicSpline(nx_, ny_, z_, kind_), x0(x0_), y0(y0_), cell(std::fabs(cell_)) {}

BiCubicSplineConstInterval::~BiCubicSplineConstInterval() = default;

// The stored slopes are per grid step and do not depend on cell, so they still hold; only the
// mapping of points to grid units changes.
void BiCubicSplineConstInterval::setCellSize(double c) { cell = std::fabs(c); }

bool BiCubicSplineConstInterval::CalculateBoundaryValues(double c[4]) {
  // Neighbouring points are one grid unit apart, so a plain difference is already a slope: samples
  // 2 and 5 give 3.
  if (kind == 1) {
    for (long i = 0; i < nx; ++i) {
      firstRow[i] = Z(i, 1) - Z(i, 0);
      lastRow[i] = Z(i, ny - 1) - Z(i, ny - 2);
    }
    for (long j = 0; j < ny; ++j) {
      firstCol[j] = Z(1, j) - Z(0, j);
      lastCol[j] = Z(nx - 1, j) - Z(nx - 2, j);
    }
    // Differences along x of the y differences, so firstRow and lastRow must be filled first; c[0]
    // is Z(1, 1) - Z(1, 0) - Z(0, 1) + Z(0, 0).
    c[0] = firstRow[1] - firstRow[0];
    c[1] = firstRow[nx - 1] - firstRow[nx - 2];
    c[2] = lastRow[1] - lastRow[0];
    c[3] = lastRow[nx - 1] - lastRow[nx - 2];
  } else if (kind == 2) {
    for (long i = 0; i < nx; ++i) {
      firstRow[i] = Z(i, 2) - 2 * Z(i, 1) + Z(i, 0);
      lastRow[i] = Z(i, ny - 1) - 2 * Z(i, ny - 2) + Z(i, ny - 3);
    }
    for (long j = 0; j < ny; ++j) {
      firstCol[j] = Z(2, j) - 2 * Z(1, j) + Z(0, j);
      lastCol[j] = Z(nx - 1, j) - 2 * Z(nx - 2, j) + Z(nx - 3, j);
    }
    c[0] = firstRow[2] - 2 * firstRow[1] + firstRow[0];
    c[1] = firstRow[nx - 1] - 2 * firstRow[nx - 2] + firstRow[nx - 3];
    c[2] = lastRow[2] - 2 * lastRow[1] + lastRow[0];
    c[3] = lastRow[nx - 1] - 2 * lastRow[nx - 2] + lastRow[nx - 3];
  } else {
    ClearBoundaryValues(firstRow, lastRow, nx, firstCol, lastCol, ny, c);
  }
  return true;
}

bool BiCubicSplineConstInterval::InterpPoint(double x, double y, double* value) {
  if (!(cell > 0.0) || !CalculateParam(nullptr, nullptr)) return false;
  const double gx = (x - x0) / cell;
  const double gy = (y - y0) / cell;
  auto cellOf = [](double g, long n) {
    double f = std::floor(g);
    // Also sends NaN to cell 0. Clamping comes before the cast because a huge value would not fit
    // in long. With n = 5, g = 4 gives cell 3 and offset 1; g = -0.5 gives cell 0 and offset -0.5.
    if (!(f >= 0.0)) f = 0.0;
    if (f > static_cast<double>(n - 2)) f = static_cast<double>(n - 2);
    return static_cast<long>(f);
  };
  const long i = cellOf(gx, nx);
  const long j = cellOf(gy, ny);
  *value = Patch(i, j, gx - static_cast<double>(i), gy - static_cast<double>(j), 1.0, 1.0);
  return true;
}

bool BiCubicSplineConstInterval::InterpPoints(long count, double* xs, double* ys, double* values) {
  for (long k = 0; k < count; ++k)
    if (!InterpPoint(xs[k], ys[k], &values[k])) return false;
  return true;
}

// ---- BiCubicSplineVariantInterval ----

BiCubicSplineVariantInterval::BiCubicSplineVariantInterval() : BiCubicSpline(), x(nullptr), y(nullptr) {}

BiCubicSplineVariantInterval::BiCubicSplineVariantInterval(long nx_, long ny_, double* x_, double* y_, double* z_)
    : BiCubicSplineVariantInterval(nx_, ny_, x_, y_, z_, 1) {}

BiCubicSplineVariantInterval::BiCubicSplineVariantInterval(long nx_, long ny_, double* x_, double* y_, double* z_,
                                                           int kind_)
    : BiCubicSpline(nx_, ny_, z_, kind_), x(x_), y(y_) {}

BiCubicSplineVariantInterval::~BiCubicSplineVariantInterval() = default;

bool BiCubicSplineVariantInterval::CalculateBoundaryValues(double c[4]) {
  // Null must not reach the fits, where it would select the unit step of a regular grid.
  if (!x || !y) return false;
  // Equal, falling or NaN steps are refused by both loops, so the divisions below and in
  // InterpPoint have positive divisors.
  for (long i = 0; i + 1 < nx; ++i)
    if (!(x[i + 1] - x[i] > 0.0)) return false;
  for (long j = 0; j + 1 < ny; ++j)
    if (!(y[j + 1] - y[j] > 0.0)) return false;
  if (kind == 1) {
    for (long i = 0; i < nx; ++i) {
      firstRow[i] = (Z(i, 1) - Z(i, 0)) / (y[1] - y[0]);
      lastRow[i] = (Z(i, ny - 1) - Z(i, ny - 2)) / (y[ny - 1] - y[ny - 2]);
    }
    for (long j = 0; j < ny; ++j) {
      firstCol[j] = (Z(1, j) - Z(0, j)) / (x[1] - x[0]);
      lastCol[j] = (Z(nx - 1, j) - Z(nx - 2, j)) / (x[nx - 1] - x[nx - 2]);
    }
    c[0] = (firstRow[1] - firstRow[0]) / (x[1] - x[0]);
    c[1] = (firstRow[nx - 1] - firstRow[nx - 2]) / (x[nx - 1] - x[nx - 2]);
    c[2] = (lastRow[1] - lastRow[0]) / (x[1] - x[0]);
    c[3] = (lastRow[nx - 1] - lastRow[nx - 2]) / (x[nx - 1] - x[nx - 2]);
  } else if (kind == 2) {
    // Start of the last three rows and columns: ny = 5 gives a = 2 and rows 2, 3 and 4.
    const long a = ny - 3, b = nx - 3;
    for (long i = 0; i < nx; ++i) {
      firstRow[i] = SecondDivided(Z(i, 0), Z(i, 1), Z(i, 2), y[0], y[1], y[2]);
      lastRow[i] = SecondDivided(Z(i, a), Z(i, a + 1), Z(i, a + 2), y[a], y[a + 1], y[a + 2]);
    }
    for (long j = 0; j < ny; ++j) {
      firstCol[j] = SecondDivided(Z(0, j), Z(1, j), Z(2, j), x[0], x[1], x[2]);
      lastCol[j] = SecondDivided(Z(b, j), Z(b + 1, j), Z(b + 2, j), x[b], x[b + 1], x[b + 2]);
    }
    c[0] = SecondDivided(firstRow[0], firstRow[1], firstRow[2], x[0], x[1], x[2]);
    c[1] = SecondDivided(firstRow[b], firstRow[b + 1], firstRow[b + 2], x[b], x[b + 1], x[b + 2]);
    c[2] = SecondDivided(lastRow[0], lastRow[1], lastRow[2], x[0], x[1], x[2]);
    c[3] = SecondDivided(lastRow[b], lastRow[b + 1], lastRow[b + 2], x[b], x[b + 1], x[b + 2]);
  } else {
    ClearBoundaryValues(firstRow, lastRow, nx, firstCol, lastCol, ny, c);
  }
  return true;
}

bool BiCubicSplineVariantInterval::InterpPoint(double xv, double yv, double* value) {
  // Has to succeed before Cell runs, since it ensures that x and y are set, long enough and
  // increasing.
  if (!CalculateParam(x, y)) return false;
  const long i = Cell(x, nx, xv);
  const long j = Cell(y, ny, yv);
  const double hx = x[i + 1] - x[i];
  const double hy = y[j + 1] - y[j];
  *value = Patch(i, j, (xv - x[i]) / hx, (yv - y[j]) / hy, hx, hy);
  return true;
}

bool BiCubicSplineVariantInterval::InterpPoints(long count, double* xs, double* ys, double* values) {
  // Failure depends on the grid, not on the point, so it comes at the first point, before anything
  // is written. A count of 0 returns true without checking the grid.
  for (long k = 0; k < count; ++k)
    if (!InterpPoint(xs[k], ys[k], &values[k])) return false;
  return true;
}

}  // namespace OstraSpline
