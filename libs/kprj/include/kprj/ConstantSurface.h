// Constant shift surfaces.
//
// ConstantSurface answers one constant value at every point inside its
// extent (degrees, edges included). The longitude is first brought into the
// extent's convention: [0, 360] for an extent lying east of 0 that passes
// 180, else [-180, 180]; the latitude is never wrapped.
#ifndef KPRJ_CONSTANTSURFACE_H
#define KPRJ_CONSTANTSURFACE_H

#include "kprj/ShiftSurface.h"

#include <cstdint>

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API ConstantSurface : public ShiftSurface {
 public:
  // The whole world, constant 0.
  ConstantSurface();
  // The extent and constant; the statistics start at zero.
  ConstantSurface(const ConstantSurface &other);
  // Copies the extent, the statistics and the constant.
  ConstantSurface &operator=(const ConstantSurface &other);
  ~ConstantSurface() override;

  // Same object, or exactly equal constants and equal extents; the
  // statistics are not compared.
  bool operator==(const ConstantSurface &other) const;
  bool operator!=(const ConstantSurface &other) const;
  bool operator==(const ShiftSurface &other) const override;
  using ShiftSurface::operator!=;
  ShiftSurface *Clone() const override;
  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_CONSTANT; }

  // The constant inside the extent (true); else value 0 and false, counted
  // as invalid. Never throws.
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  // As GetShiftValue per point; returns the number of valid points.
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  // Logged when any count is above 0.
  void PrintStatistics(const Ktxt_TChar *title) const override;
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;

  double getShiftConstant() const { return m_constant; }
  void setShiftConstant(double constant) { m_constant = constant; }

 private:
  double m_constant = 0;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
