// Vector shift surfaces: every query fails as not implemented.
#include "kprj/VectorSurface.h"

#include "KerrException.h"

#include <new>

namespace OstraDatum {
// Provides a shift surface that can be made, copied, cloned and compared but gives no shifts. The
// four lookups write zeros, and in the array forms false flags, to the caller's outputs and then
// leave through ThrowPending, so none of them returns a result. The interpolation method is the
// one member copied here beside the base class's part, and no comparison looks at it.
KPRJ_NS_BEGIN

namespace {

// Throws the frame of function with "Implementation for VectorSurface is
// pending" under number, recorded under catchNumber.
[[noreturn]] void ThrowPending(const char *function, long number, long catchNumber) {
  KerrException frame("VectorSurface", function);
  try {
    frame.Throw(number, "Implementation for VectorSurface is pending");
  } catch (...) {
    KerrBoundaryCatch(frame, catchNumber);
  }
  frame.Throw();
  // Throw does not return; this keeps the [[noreturn]] promise, which lets the lookups with a
  // result end without a return statement.
  __builtin_unreachable();
}

}  // namespace

VectorSurface::VectorSurface() = default;

VectorSurface::VectorSurface(const VectorSurface &other)
    : ShiftSurface(other), m_interpolationMethod(other.m_interpolationMethod) {}

VectorSurface &VectorSurface::operator=(const VectorSurface &other) {
  if (this == &other) return *this;
  ShiftSurface::operator=(other);
  m_interpolationMethod = other.m_interpolationMethod;
  return *this;
}

VectorSurface::~VectorSurface() = default;

// Two vector surfaces are equal whatever their interpolation methods; operator!= has to stay the
// exact opposite.
bool VectorSurface::operator==(const VectorSurface &) const { return true; }

bool VectorSurface::operator!=(const VectorSurface &) const { return false; }

bool VectorSurface::operator==(const ShiftSurface &other) const {
  return this == &other || other.GetSurfaceType() == SHIFT_SURFACE_VECTOR;
}

// Gives null when the object cannot be allocated, so callers must check the result.
ShiftSurface *VectorSurface::Clone() const { return new (std::nothrow) VectorSurface(*this); }

bool VectorSurface::GetShiftValue(const OstraGeometry::Point2D &, double &value) {
  value = 0;
  ThrowPending("VectorSurface::GetShiftValue", 80, 82);
}

int32_t VectorSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *, double *values, bool *valid) {
  // An n of 0 or less writes nothing, yet the call still throws.
  for (int32_t i = 0; i < n; ++i) {
    values[i] = 0;
    valid[i] = false;
  }
  ThrowPending("VectorSurface::GetShiftValues", 103, 105);
}

void VectorSurface::PrintStatistics(const Ktxt_TChar *) const {}

bool VectorSurface::GetShiftValueEx(const OstraGeometry::Point2D &, OstraGeometry::Point3D &shift) {
  shift.put_X(0);
  shift.put_Y(0);
  shift.put_Z(0);
  ThrowPending("VectorSurface::GetShiftValueEx", 137, 139);
}

int32_t VectorSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *, OstraGeometry::Point3D *shifts,
                                        bool *valid) {
  for (int32_t i = 0; i < n; ++i) {
    shifts[i].put_X(0);
    shifts[i].put_Y(0);
    shifts[i].put_Z(0);
    valid[i] = false;
  }
  ThrowPending("VectorSurface::GetShiftValuesEx", 163, 165);
}

KPRJ_NS_END
}  // namespace OstraDatum
