// Multiple-regression shift surfaces: a value from a sum of terms, each a
// coefficient times integer powers of two normalised coordinates,
//   value = sum of coefficient[i] * U^uExponent[i] * V^vExponent[i],
//   U = C * longitude + D,  V = A * latitude + B  (degrees),
// inside the surface's extent (degrees). A longitude outside the extent is
// tried again at longitude + 360 when it is negative, so an extent east of
// 180 degrees answers points given west of -180. One-dimensional; the value
// is in the unit of the equation.
#ifndef KPRJ_MULTIREGRESSIONSURFACE_H
#define KPRJ_MULTIREGRESSIONSURFACE_H

#include "kprj/ShiftSurface.h"
#include "kprj/kprj_records.h"

#include <cstdint>
#include <memory>

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API MultiRegressionSurface : public ShiftSurface {
 public:
  MultiRegressionSurface();
  // Copies the extent, A to D and the terms; the statistics start at zero.
  MultiRegressionSurface(const MultiRegressionSurface &other);
  // The same result as copy construction (the statistics start at zero).
  MultiRegressionSurface &operator=(const MultiRegressionSurface &other);
  ~MultiRegressionSurface() override;

  // Same object, or equal extents, A to D and terms.
  bool operator==(const MultiRegressionSurface &other) const;
  bool operator!=(const MultiRegressionSurface &other) const;
  bool operator==(const ShiftSurface &other) const override;
  using ShiftSurface::operator!=;
  ShiftSurface *Clone() const override;
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_MULTIREGRESSION; }

  // A point outside the extent (also after the +360 retry) gives false,
  // leaves value untouched and counts as invalid. A surface without terms
  // gives 0 inside its extent, counted as valid and as an error.
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  // As GetShiftValue per point; a point outside gets 0 and false and counts
  // as an error and as invalid. Returns the number of valid points.
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  // Logged when any count is above 0 (valid points alone are enough).
  void PrintStatistics(const Ktxt_TChar *title) const override;
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;

  void GetABCD(double *a, double *b, double *c, double *d) const;
  // Returns 1.
  int SetABCD(double a, double b, double c, double d);
  int32_t GetCount() const { return m_count; }
  // 0 (nothing written) when n is not the term count; else copies every
  // term into the caller's arrays and returns 1.
  int GetCoeffs(int32_t n, int *uExponents, int *vExponents, double *coefficients) const;
  // Replaces the terms by the first n of the arrays (none for n <= 0) and
  // returns 1; 0, with no terms left, when memory is exhausted or n > 0
  // comes with a missing array.
  int SetCoeffs(int32_t n, const int *uExponents, const int *vExponents, const double *coefficients);
  // Replaces the terms by the entries of the list, in list order (first
  // power U, second power V); returns the number of terms (0 for an empty
  // list, and 0 with no terms left when memory is exhausted).
  int32_t SetCoeffs(const Kprj_MreTableEntry *list);

 protected:
  // The regression value at (lon, lat) in degrees; a surface without terms
  // counts an error and gives 0.
  double CalcValueFromRegression(double lon, double lat);

 private:
  void ClearTerms();
  bool AllocateTerms(int32_t n);

  double m_a = 0;
  double m_b = 0;
  double m_c = 0;
  double m_d = 0;
  int32_t m_count = 0;
  std::unique_ptr<int[]> m_uExponents;
  std::unique_ptr<int[]> m_vExponents;
  std::unique_ptr<double[]> m_coefficients;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
