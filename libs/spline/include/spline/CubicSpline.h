// One-dimensional cubic splines: piecewise cubic Hermite curves whose slopes
// at the samples give continuous first and second derivatives.
//
// Boundary kinds (end conditions of the slope equations):
//   1  end slopes fixed to the first divided differences at the ends
//   2  end second derivatives fixed to the second divided differences
//   3  periodic: the last sample repeats the first, m[n-1] = m[0]
//   4  not-a-knot: third derivative continuous at the second and the
//      second-to-last sample (reproduces cubics exactly)
// Any other kind becomes 1.
//
// The sample arrays belong to the caller: they are never copied or freed and
// must outlive the spline. Slopes are computed on first evaluation and then
// reused. Nothing is reported beyond the boolean results: evaluation fails on
// too few samples for the kind (2 for kind 1, 3 for kinds 2 and 3, 4 for
// kind 4), a step or interval that is not positive, or a singular system.
#ifndef ZUDIVA_CUBICSPLINE_H
#define ZUDIVA_CUBICSPLINE_H

#include "zudiva_export.h"

namespace OstraSpline {

class ZUDIVA_API CubicSpline {
 public:
  CubicSpline();
  CubicSpline(long n, double* y, int kind);
  CubicSpline(const CubicSpline& o);
  CubicSpline& operator=(const CubicSpline& o);

  virtual bool InterpPoint(double x, double* value) = 0;
  virtual bool InterpPoints(long count, double* xs, double* values) = 0;
  // Virtual so that a spline deleted through its base releases its slopes.
  virtual ~CubicSpline();

  int getBoundaryType() const { return kind; }
  // Values outside 1..4 become 1; slopes already computed stay in use.
  void setBoundaryType(int k);

 protected:
  // Value of the Hermite cubic of interval l at offset s from its start.
  double Evaluate(long l, double s, double h) const;
  void ReleaseSlopes();

  long n;
  double* y;
  int kind;
  double* slopes;
  bool computed;
};

// Samples at x0 + i * dx.
class ZUDIVA_API CubicSplineConstInterval : public CubicSpline {
 public:
  CubicSplineConstInterval();
  CubicSplineConstInterval(int n, double x0, double dx, double* y);
  CubicSplineConstInterval(int n, double x0, double dx, double* y, int kind);
  CubicSplineConstInterval(const CubicSplineConstInterval& o) = default;
  CubicSplineConstInterval& operator=(const CubicSplineConstInterval& o) = default;
  ~CubicSplineConstInterval() override;

  bool InterpPoint(double x, double* value) override;
  bool InterpPoints(long count, double* xs, double* values) override;

  double getCellSize() const { return dx; }
  // Stores the absolute value; slopes already computed stay in use.
  void setCellSize(double d);

 private:
  bool ComputeSlopes();

  double x0;
  double dx;
};

// Samples at the caller's strictly increasing abscissae x.
class ZUDIVA_API CubicSplineVariantInterval : public CubicSpline {
 public:
  CubicSplineVariantInterval();
  CubicSplineVariantInterval(int n, double* x, double* y);
  CubicSplineVariantInterval(int n, double* x, double* y, int kind);
  CubicSplineVariantInterval(const CubicSplineVariantInterval& o) = default;
  CubicSplineVariantInterval& operator=(const CubicSplineVariantInterval& o) = default;
  ~CubicSplineVariantInterval() override;

  bool InterpPoint(double x, double* value) override;
  bool InterpPoints(long count, double* xs, double* values) override;

 private:
  bool ComputeSlopes();

  double* x;
};

}  // namespace OstraSpline

#endif
