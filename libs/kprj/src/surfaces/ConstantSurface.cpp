// Constant shift surfaces.
#include "kprj/ConstantSurface.h"

#include "kprj_surface_equality.h"
#include "kprj_surface_log.h"

#include <new>

namespace OstraDatum {
// Gives one stored constant as the shift for points inside the extent and turns away points
// outside it. Points come in radians and are converted to degrees, the unit of the extent test.
// The array lookup loops over the single lookup, so both keep the same counts and statistics, and
// the Ex forms go through shared one-dimensional helpers.
KPRJ_NS_BEGIN

ConstantSurface::ConstantSurface() = default;

ConstantSurface::ConstantSurface(const ConstantSurface &other) : ShiftSurface(other), m_constant(other.m_constant) {}

ConstantSurface &ConstantSurface::operator=(const ConstantSurface &other) {
  if (this == &other) return *this;
  ShiftSurface::operator=(other);
  m_constant = other.m_constant;
  return *this;
}

ConstantSurface::~ConstantSurface() = default;

bool ConstantSurface::operator==(const ConstantSurface &other) const {
  if (this == &other) return true;
  // The extent is part of the identity: the same constant over two areas makes two different
  // surfaces.
  return m_constant == other.m_constant && m_extent == other.m_extent;
}

bool ConstantSurface::operator!=(const ConstantSurface &other) const { return !(*this == other); }

bool ConstantSurface::operator==(const ShiftSurface &other) const {
  return kprj_surface_equality::SameAs(*this, other, &ShiftSurface::GetSurfaceType, SHIFT_SURFACE_CONSTANT);
}

ShiftSurface *ConstantSurface::Clone() const { return new (std::nothrow) ConstantSurface(*this); }

bool ConstantSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  double lon = point.get_X() * kprj_surface::kDegreesPerRadian;
  const double lat = point.get_Y() * kprj_surface::kDegreesPerRadian;
  // The longitude must follow the extent's own convention or the test below misses it. With an
  // extent of 170 to 190, -175 becomes 185 and is inside; with -10 to 10, 355 becomes -5.
  if (m_extent.getXMax() > 180 && m_extent.getXMin() >= 0) {
    lon = kprj_surface::WrapDownTo(kprj_surface::WrapUpTo(lon, 0.0), 360.0);
  } else {
    lon = kprj_surface::WrapUpTo(kprj_surface::WrapDownTo(lon, 180.0), -180.0);
  }
  if (!m_extent.ContainsPoint(lon, lat)) {
    // A miss still writes value, so the array form leaves no element unset.
    value = 0;
    ++m_invalidPointCount;
    return false;
  }
  value = m_constant;
  UpdateStatistics(m_constant);
  return true;
}

int32_t ConstantSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    valid[i] = GetShiftValue(points[i], values[i]);
    if (valid[i]) ++count;
  }
  return count;
}

void ConstantSurface::PrintStatistics(const Ktxt_TChar *title) const {
  kprj_surface::PrintStatisticsBlock(*this, "ConstantSurface", title, "Raster", true);
}

bool ConstantSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  return kprj_surface::OneDimensionalValueEx(*this, point, shift);
}

int32_t ConstantSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                          bool *valid) {
  return kprj_surface::OneDimensionalValuesEx(*this, n, points, shifts, valid);
}

KPRJ_NS_END
}  // namespace OstraDatum
