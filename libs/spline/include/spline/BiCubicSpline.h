// Bicubic splines over a grid: one bicubic Hermite patch per cell whose
// corner values, slopes along x and y and cross derivatives come from
// one-dimensional spline fits along every row and column.
//
// The grid has nx columns and ny rows; the caller's value array holds the
// rows one after the other, z(i, j) = z[j * nx + i]. It is never copied or
// freed and must outlive the spline. Boundary kinds are those of
// CubicSpline. Coefficients are computed on first evaluation; that fails
// (false) on too few columns or rows for the kind, a zero cell size,
// coordinates that do not increase, or a singular system. Points outside the
// grid use the polynomial of the nearest edge cell.
#ifndef ZUDIVA_BICUBICSPLINE_H
#define ZUDIVA_BICUBICSPLINE_H

#include "zudiva_export.h"

namespace OstraSpline {

class ZUDIVA_API BiCubicSpline {
 public:
  BiCubicSpline();
  BiCubicSpline(long nx, long ny, double* z, int kind);
  BiCubicSpline(const BiCubicSpline& o);
  BiCubicSpline& operator=(const BiCubicSpline& o);
  virtual ~BiCubicSpline();

  virtual bool InterpPoint(double x, double y, double* value) = 0;
  virtual bool InterpPoints(long count, double* xs, double* ys, double* values) = 0;

  int getBoundaryType() const { return kind; }

 protected:
  // Fills the four boundary arrays and the four corner values
  // (first row/first column, first row/last column, last row/first column,
  // last row/last column).
  virtual bool CalculateBoundaryValues(double corners[4]) = 0;

  // Allocates the arrays and runs the fits; xs/ys are the column and row
  // coordinates, or null for a regular grid in grid units.
  bool CalculateParam(const double* xs, const double* ys);
  // Patch of cell (i, j) at local offsets u, t (0..1) with cell sizes hx, hy.
  double Patch(long i, long j, double u, double t, double hx, double hy) const;
  bool SizeValid() const;
  double Z(long i, long j) const { return z[j * nx + i]; }
  void Release();
  void CopyArrays(const BiCubicSpline& o);

  double* z;
  long ny;
  long nx;
  int kind;
  double* slopeX;  // row by row, like z
  double* slopeY;  // column by column: j + ny * i
  double* cross;   // column by column
  bool computed;
  double* firstRow;  // nx values
  double* lastRow;   // nx values
  double* firstCol;  // ny values
  double* lastCol;   // ny values
};

// Regular grid: point (i, j) at (x0 + i * cell, y0 + j * cell).
class ZUDIVA_API BiCubicSplineConstInterval : public BiCubicSpline {
 public:
  BiCubicSplineConstInterval();
  BiCubicSplineConstInterval(long nx, long ny, double* z, double cell, double x0, double y0);
  BiCubicSplineConstInterval(long nx, long ny, double* z, double cell, double x0, double y0, int kind);
  BiCubicSplineConstInterval(const BiCubicSplineConstInterval& o) = default;
  BiCubicSplineConstInterval& operator=(const BiCubicSplineConstInterval& o) = default;
  ~BiCubicSplineConstInterval() override;

  bool InterpPoint(double x, double y, double* value) override;
  bool InterpPoints(long count, double* xs, double* ys, double* values) override;

  double getCellSize() const { return cell; }
  // Stores the absolute value; results already computed stay in use.
  void setCellSize(double c);

 protected:
  bool CalculateBoundaryValues(double corners[4]) override;

 private:
  double x0;
  double y0;
  double cell;
};

// Grid with the caller's strictly increasing column coordinates x (nx values)
// and row coordinates y (ny values).
class ZUDIVA_API BiCubicSplineVariantInterval : public BiCubicSpline {
 public:
  BiCubicSplineVariantInterval();
  BiCubicSplineVariantInterval(long nx, long ny, double* x, double* y, double* z);
  BiCubicSplineVariantInterval(long nx, long ny, double* x, double* y, double* z, int kind);
  BiCubicSplineVariantInterval(const BiCubicSplineVariantInterval& o) = default;
  BiCubicSplineVariantInterval& operator=(const BiCubicSplineVariantInterval& o) = default;
  ~BiCubicSplineVariantInterval() override;

  bool InterpPoint(double x, double y, double* value) override;
  bool InterpPoints(long count, double* xs, double* ys, double* values) override;

 protected:
  bool CalculateBoundaryValues(double corners[4]) override;

 private:
  double* x;
  double* y;
};

}  // namespace OstraSpline

#endif
