// Vector shift surfaces: a kind whose values are not computed. Every query
// zeroes its outputs and throws a KerrException holding "Implementation for
// VectorSurface is pending". It keeps an interpolation method.
#ifndef KPRJ_VECTORSURFACE_H
#define KPRJ_VECTORSURFACE_H

#include "kprj/ShiftSurface.h"

#include <cstdint>

// The interpolation method of a vector surface; stored only.
enum InterpolationMethodType : int { INTERPOLATION_METHOD_DEFAULT = 0 };

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API VectorSurface : public ShiftSurface {
 public:
  VectorSurface();
  // The extent and interpolation method; the statistics start at zero.
  VectorSurface(const VectorSurface &other);
  // Copies the extent, the statistics and the interpolation method.
  VectorSurface &operator=(const VectorSurface &other);
  ~VectorSurface() override;

  // Any two vector surfaces are equal.
  bool operator==(const VectorSurface &other) const;
  bool operator!=(const VectorSurface &other) const;
  bool operator==(const ShiftSurface &other) const override;
  using ShiftSurface::operator!=;
  ShiftSurface *Clone() const override;
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_VECTOR; }

  // Each zeroes its outputs (values 0, flags false) and throws a
  // KerrException.
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  // Logs nothing.
  void PrintStatistics(const Ktxt_TChar *title) const override;
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;

  InterpolationMethodType getInterpolationMethod() const { return m_interpolationMethod; }
  void setInterpolationMethod(InterpolationMethodType method) { m_interpolationMethod = method; }

 private:
  InterpolationMethodType m_interpolationMethod = INTERPOLATION_METHOD_DEFAULT;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
