// Multiple-regression shift surfaces.
#include "kprj/MultiRegressionSurface.h"

#include "kprj_surface_equality.h"
#include "kprj_surface_log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace OstraDatum {
// Evaluates a polynomial shift: the sum of coefficient times u to one power times v to another,
// where u is scaled from the longitude and v from the latitude. The terms sit in three parallel
// arrays under one count and are replaced as a set. A lookup converts the point from radians to
// degrees, places it in the extent and then evaluates the terms. The extent, the four scale
// numbers and the terms must be set beforehand; without terms the evaluation gives 0 and counts an
// error.
KPRJ_NS_BEGIN

namespace {

// base^exponent by repeated squaring; a negative exponent gives the
// reciprocal of the positive power.
double IntegerPower(double base, int exponent) {
  // Negating in unsigned arithmetic also works for the lowest int, whose positive counterpart does
  // not fit in an int.
  unsigned magnitude = exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
  double result = 1;
  double square = base;
  while (magnitude) {
    // For 3 to the power 5, binary 101, the low bit gives 3, the middle bit is skipped while
    // square goes from 9 to 81, and the top bit gives 3 * 81 = 243.
    if (magnitude & 1u) result *= square;
    magnitude >>= 1;
    // No further bit would use another square, so the last squaring is skipped.
    if (magnitude) square *= square;
  }
  // Base 2 with exponent -3 gives 1 / 8 = 0.125. An exponent of 0 gives 1 for any base.
  return exponent < 0 ? 1 / result : result;
}

}  // namespace

MultiRegressionSurface::MultiRegressionSurface() = default;

MultiRegressionSurface::MultiRegressionSurface(const MultiRegressionSurface &other)
    : ShiftSurface(other), m_a(other.m_a), m_b(other.m_b), m_c(other.m_c), m_d(other.m_d) {
  // Allocates separate arrays, so the two surfaces never share terms. If memory runs out the copy
  // has no terms.
  SetCoeffs(other.m_count, other.m_uExponents.get(), other.m_vExponents.get(), other.m_coefficients.get());
}

MultiRegressionSurface &MultiRegressionSurface::operator=(const MultiRegressionSurface &other) {
  if (this == &other) return *this;
  m_extent = other.m_extent;
  // Statistics belong to the lookups of this object and restart with the new definition.
  m_errorCount = m_validPointCount = m_invalidPointCount = 0;
  m_maxShift = m_minShift = m_meanShift = 0;
  m_a = other.m_a;
  m_b = other.m_b;
  m_c = other.m_c;
  m_d = other.m_d;
  SetCoeffs(other.m_count, other.m_uExponents.get(), other.m_vExponents.get(), other.m_coefficients.get());
  return *this;
}

MultiRegressionSurface::~MultiRegressionSurface() = default;

bool MultiRegressionSurface::operator==(const MultiRegressionSurface &other) const {
  if (this == &other) return true;
  if (!(m_extent == other.m_extent) || m_a != other.m_a || m_b != other.m_b || m_c != other.m_c || m_d != other.m_d ||
      m_count != other.m_count)
    return false;
  // Terms are compared by position and exactly, so the same terms in another order make a
  // different surface.
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_uExponents[i] != other.m_uExponents[i] || m_vExponents[i] != other.m_vExponents[i] ||
        m_coefficients[i] != other.m_coefficients[i])
      return false;
  }
  return true;
}

bool MultiRegressionSurface::operator!=(const MultiRegressionSurface &other) const { return !(*this == other); }

bool MultiRegressionSurface::operator==(const ShiftSurface &other) const {
  return kprj_surface_equality::SameAs(*this, other, &ShiftSurface::GetSurfaceType, SHIFT_SURFACE_MULTIREGRESSION);
}

ShiftSurface *MultiRegressionSurface::Clone() const { return new (std::nothrow) MultiRegressionSurface(*this); }

void MultiRegressionSurface::GetABCD(double *a, double *b, double *c, double *d) const {
  // Null pointers are skipped, so a caller can ask for some of the four.
  if (a) *a = m_a;
  if (b) *b = m_b;
  if (c) *c = m_c;
  if (d) *d = m_d;
}

int MultiRegressionSurface::SetABCD(double a, double b, double c, double d) {
  m_a = a;
  m_b = b;
  m_c = c;
  m_d = d;
  return 1;
}

int MultiRegressionSurface::GetCoeffs(int32_t n, int *uExponents, int *vExponents, double *coefficients) const {
  // The caller must pass the exact number of stored terms; a larger buffer size is refused as
  // well. With no terms, n of 0 succeeds even with null arrays.
  if (n != m_count) return 0;
  if (n > 0 && (!uExponents || !vExponents || !coefficients)) return 0;
  std::copy_n(m_uExponents.get(), n, uExponents);
  std::copy_n(m_vExponents.get(), n, vExponents);
  std::copy_n(m_coefficients.get(), n, coefficients);
  return 1;
}

void MultiRegressionSurface::ClearTerms() {
  m_uExponents.reset();
  m_vExponents.reset();
  m_coefficients.reset();
  m_count = 0;
}

bool MultiRegressionSurface::AllocateTerms(int32_t n) {
  ClearTerms();
  m_uExponents.reset(new (std::nothrow) int[n]);
  m_vExponents.reset(new (std::nothrow) int[n]);
  m_coefficients.reset(new (std::nothrow) double[n]);
  // All three arrays or none: the count is set only when each exists, so loops bounded by m_count
  // never meet a null array. Callers pass a positive n.
  if (m_uExponents && m_vExponents && m_coefficients) {
    m_count = n;
    return true;
  }
  ClearTerms();
  return false;
}

int MultiRegressionSurface::SetCoeffs(int32_t n, const int *uExponents, const int *vExponents,
                                      const double *coefficients) {
  // The old terms go before the arguments are checked, so a failed call leaves the surface empty.
  // The source arrays must therefore not be this surface's own.
  ClearTerms();
  // Zero or fewer terms is a valid request to clear the surface, hence the success result.
  if (n <= 0) return 1;
  if (!uExponents || !vExponents || !coefficients || !AllocateTerms(n)) return 0;
  std::copy_n(uExponents, n, m_uExponents.get());
  std::copy_n(vExponents, n, m_vExponents.get());
  std::copy_n(coefficients, n, m_coefficients.get());
  return 1;
}

int32_t MultiRegressionSurface::SetCoeffs(const Kprj_MreTableEntry *list) {
  ClearTerms();
  int32_t n = 0;
  // Counts first so that each array is allocated once at its final size. The entries are then
  // copied, and 0 is returned both for an empty list and for failed memory.
  for (const Kprj_MreTableEntry *e = list; e && n < INT32_MAX; e = e->next) ++n;
  if (n == 0 || !AllocateTerms(n)) return 0;
  int32_t i = 0;
  for (const Kprj_MreTableEntry *e = list; i < n; e = e->next, ++i) {
    m_uExponents[i] = e->firstPower;
    m_vExponents[i] = e->secondPower;
    m_coefficients[i] = e->coefficient;
  }
  return n;
}

double MultiRegressionSurface::CalcValueFromRegression(double lon, double lat) {
  if (m_count == 0 || !m_uExponents || !m_vExponents || !m_coefficients) {
    // "The MR Surface object not initialized": counted, never raised.
    ++m_errorCount;
    return 0;
  }
  // The second pair of scale numbers belongs to the longitude and the first to the latitude. With
  // u = 2 and v = 3, a term with coefficient 0.5 and powers 2 and 1 adds 0.5 * 4 * 3 = 6.
  const double u = m_c * lon + m_d;
  const double v = m_a * lat + m_b;
  double value = 0;
  for (int32_t i = 0; i < m_count; ++i)
    value += m_coefficients[i] * IntegerPower(u, m_uExponents[i]) * IntegerPower(v, m_vExponents[i]);
  return value;
}

namespace {

// The longitude and latitude in degrees at which the extent holds the
// point (longitude wrapped into [-180, 180], else retried at +360), or
// false.
bool PlaceInExtent(OstraGeometry::BoundingBox extent, const OstraGeometry::Point2D &point, double &lon, double &lat) {
  lat = point.get_Y() * kprj_surface::kDegreesPerRadian;
  lon = kprj_surface::WrapUpTo(point.get_X() * kprj_surface::kDegreesPerRadian, -180.0);
  lon = kprj_surface::WrapDownTo(lon, 180.0);
  if (extent.ContainsPoint(lon, lat)) return true;
  // An extent may run past 180. For 170 to 200, a longitude of 190 is first wrapped to -170 and
  // missed, then found again at 190.
  if (lon < 0 && extent.ContainsPoint(lon + 360.0, lat)) {
    // The shifted longitude is handed back because the polynomial must use the extent's
    // convention; otherwise u would be off by 360 times m_c.
    lon += 360.0;
    return true;
  }
  return false;
}

}  // namespace

bool MultiRegressionSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  double lon = 0, lat = 0;
  if (!PlaceInExtent(m_extent, point, lon, lat)) {
    // Unlike the array form, a miss here leaves value untouched and does not raise the error
    // count.
    ++m_invalidPointCount;
    return false;
  }
  value = CalcValueFromRegression(lon, lat);
  UpdateStatistics(value);
  return true;
}

int32_t MultiRegressionSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    double lon = 0, lat = 0;
    if (!PlaceInExtent(m_extent, points[i], lon, lat)) {
      // Misses get a zero and a false flag in their own slot, so results stay aligned with the
      // points and the loop goes on.
      values[i] = 0;
      valid[i] = false;
      ++m_errorCount;
      ++m_invalidPointCount;
      continue;
    }
    values[i] = CalcValueFromRegression(lon, lat);
    valid[i] = true;
    UpdateStatistics(values[i]);
    ++count;
  }
  return count;
}

void MultiRegressionSurface::PrintStatistics(const Ktxt_TChar *title) const {
  kprj_surface::PrintStatisticsBlock(*this, "MultiRegressionSurface", title, "MultiRegression", true);
}

bool MultiRegressionSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  return kprj_surface::OneDimensionalValueEx(*this, point, shift);
}

int32_t MultiRegressionSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points,
                                                 OstraGeometry::Point3D *shifts, bool *valid) {
  return kprj_surface::OneDimensionalValuesEx(*this, n, points, shifts, valid);
}

KPRJ_NS_END
}  // namespace OstraDatum
