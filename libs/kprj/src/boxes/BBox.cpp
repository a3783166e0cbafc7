// A box in a coordinate reference system: owned copies of its descriptions,
// comparisons after reprojecting the other box, reprojection of its corners
// and of single points through ProjectionElevInfoPair.
#include "kprj/BBox.h"

#include "kprj/ProjectionElevInfoPair.h"

#include "kerr.h"
#include "kmsc.h"
#include "kstr.h"

#include <algorithm>

namespace ostra {
namespace kprj {
// Holds a box as two corners plus its own copies of the projection, units and elevation
// description that give the corners their meaning. The constructors and assignment all fill it
// through Init. Operations on two boxes first convert a copy of the other box into this box's
// system and then compare plain coordinates. They rely on the upper left corner having the
// smallest X, largest Y and smallest Z, and the lower right corner the opposite.
KPRJ_NS_BEGIN

using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// Null gives null, and so does a failed copy, whose report is dropped; callers cannot tell the two
// apart.
Kprj_MapProjectionEx *CopyProjection(const Kprj_MapProjectionEx *projection) {
  if (!projection) return nullptr;
  Kerr_ErrorReport *err = nullptr;
  Kprj_MapProjectionEx *copy = kprj_ProjectionCopy(projection, nullptr, &err);
  if (err) {
    kerr_DeleteErrorReportEx(&err);
    // An object that came back together with a report is freed, not used.
    if (copy) kprj_ProjectionFree(&copy);
    return nullptr;
  }
  return copy;
}

// Follows the same rules as CopyProjection for null and for failure.
Kprj_ElevationInfo *CopyElevation(const Kprj_ElevationInfo *elevation) {
  if (!elevation) return nullptr;
  Kerr_ErrorReport *err = nullptr;
  Kprj_ElevationInfo *copy = kprj_ElevationInfoCopy(elevation, nullptr, &err);
  if (err) {
    kerr_DeleteErrorReportEx(&err);
    if (copy) kprj_ElevationInfoFree(&copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

BBox::BBox() : m_upperLeft(0, 0, 0), m_lowerRight(0, 0, 0) {}

BBox::BBox(double ulx, double uly, double lrx, double lry, const Kprj_MapProjectionEx *projection,
           const Ktxt_TChar *units) {
  // Both corners get Z 0, so two such boxes in one system always overlap in Z.
  Init(Point3D(ulx, uly, 0), Point3D(lrx, lry, 0), projection, units, nullptr);
}

BBox::BBox(double ulx, double uly, double ulz, double lrx, double lry, double lrz,
           const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation) {
  Init(Point3D(ulx, uly, ulz), Point3D(lrx, lry, lrz), projection, units, elevation);
}

BBox::BBox(const Point3D &upperLeft, const Point3D &lowerRight, const Kprj_MapProjectionEx *projection,
           const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation) {
  Init(upperLeft, lowerRight, projection, units, elevation);
}

BBox::BBox(const BBox &other) { Copy(other); }

BBox &BBox::operator=(const BBox &other) {
  // Without this test, self-assignment would free the very descriptions Copy is about to read.
  if (this != &other) {
    Release();
    Copy(other);
  }
  return *this;
}

BBox::~BBox() { Release(); }

// Overwrites the three pointers without freeing them, so it may run only in a constructor or right
// after Release.
void BBox::Init(const Point3D &upperLeft, const Point3D &lowerRight, const Kprj_MapProjectionEx *projection,
                const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation) {
  m_upperLeft = upperLeft;
  m_lowerRight = lowerRight;
  m_projection = CopyProjection(projection);
  m_units = kstr_Duplicate(units);
  m_elevation = CopyElevation(elevation);
}

void BBox::Copy(const BBox &other) {
  Init(other.m_upperLeft, other.m_lowerRight, other.m_projection, other.m_units, other.m_elevation);
}

void BBox::Release() {
  if (m_projection) kprj_ProjectionFree(&m_projection);
  kmsc_HeapFree(m_units);
  m_units = nullptr;
  if (m_elevation) kprj_ElevationInfoFree(&m_elevation);
}

Point2D BBox::GetUpperLeft2D() const { return Point2D(m_upperLeft.get_X(), m_upperLeft.get_Y()); }
Point2D BBox::GetLowerRight2D() const { return Point2D(m_lowerRight.get_X(), m_lowerRight.get_Y()); }
Point3D BBox::GetUpperLeft3D() const { return m_upperLeft; }
Point3D BBox::GetLowerRight3D() const { return m_lowerRight; }

// This getter and the two below return new copies that the caller must free, or null when there is
// nothing to copy.
Kprj_MapProjectionEx *BBox::GetMapProjection() const { return CopyProjection(m_projection); }
Ktxt_TChar *BBox::GetUnits() const { return kstr_Duplicate(m_units); }
Kprj_ElevationInfo *BBox::GetElevationInfo() const { return CopyElevation(m_elevation); }

// The copy is made before the old projection is freed, so the argument may be the stored
// projection itself. SetUnits and SetElevationInfo keep the same order.
void BBox::SetMapProjection(const Kprj_MapProjectionEx *projection) {
  Kprj_MapProjectionEx *copy = CopyProjection(projection);
  if (m_projection) kprj_ProjectionFree(&m_projection);
  m_projection = copy;
}

void BBox::SetUnits(const Ktxt_TChar *units) {
  Ktxt_TChar *copy = kstr_Duplicate(units);
  kmsc_HeapFree(m_units);
  m_units = copy;
}

void BBox::SetElevationInfo(const Kprj_ElevationInfo *elevation) {
  Kprj_ElevationInfo *copy = CopyElevation(elevation);
  if (m_elevation) kprj_ElevationInfoFree(&m_elevation);
  m_elevation = copy;
}

// Elevation is compared only when projection and units already match. Reports from the comparisons
// are dropped, and their return values alone decide.
bool BBox::IsSameSystem(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                        const Kprj_ElevationInfo *elevation) const {
  Kerr_ErrorReport *err = nullptr;
  const bool sameProjection = kprj_MapProjectionEqual(m_projection, projection, &err) != 0;
  kerr_DeleteErrorReportEx(&err);
  if (!sameProjection || !kstr_Eqic(m_units, units)) return false;
  const bool sameElevation = kprj_ElevationInfosEqual(m_elevation, elevation, &err) != 0;
  kerr_DeleteErrorReportEx(&err);
  return sameElevation;
}

// Converts the two stored corners and nothing between them, then adopts the new descriptions.
void BBox::Reproject(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                     const Kprj_ElevationInfo *elevation) {
  // In an equal system the corners stay exactly as they are, with no rounding from a conversion.
  if (IsSameSystem(projection, units, elevation)) return;
  OstraDatum::ProjectionElevInfoPair pair(m_projection, m_units, m_elevation, projection, units, elevation);
  Point3D corners[2] = {m_upperLeft, m_lowerRight};
  bool flags[2] = {false, false};
  pair.TransformPoints(2, corners, corners, flags, true);
  m_upperLeft = corners[0];
  m_lowerRight = corners[1];
  // The descriptions change only after the conversion, because the pair is built from the old ones
  // as its source.
  SetMapProjection(projection);
  SetUnits(units);
  SetElevationInfo(elevation);
}

// Converts a point given in this box's system and leaves the box unchanged.
// LocationObject::Reproject calls it before reprojecting the box, while the box still describes
// the point's old system.
Point3D BBox::Reproject(const Point3D &point, const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                        const Kprj_ElevationInfo *elevation) const {
  if (IsSameSystem(projection, units, elevation)) return point;
  OstraDatum::ProjectionElevInfoPair pair(m_projection, m_units, m_elevation, projection, units, elevation);
  // The output starts as the input point, so a coordinate the transform does not write comes back
  // unchanged.
  Point3D in(point), out(point);
  bool flag = false;
  pair.TransformPoints(1, &in, &out, &flag, true);
  return out;
}

// Works on a copy, so the caller's box keeps its own system.
BBox BBox::InThisSystem(const BBox &other) const {
  BBox copy(other);
  copy.Reproject(m_projection, m_units, m_elevation);
  return copy;
}

// The comparisons are strict, so boxes that only touch do intersect: X 0 to 10 meets X 10 to 20,
// because 10 > 10 is false, but not X 11 to 20.
bool BBox::HasIntersection(const BBox &other) const {
  const BBox o = InThisSystem(other);
  const Point3D &U = m_upperLeft, &L = m_lowerRight, &u = o.m_upperLeft, &l = o.m_lowerRight;
  if (u.get_X() > L.get_X() || u.get_Y() < L.get_Y() || u.get_Z() > L.get_Z()) return false;
  if (l.get_X() < U.get_X() || U.get_Y() < l.get_Y() || U.get_Z() > l.get_Z()) return false;
  return true;
}

void BBox::Intersect(const BBox &other) {
  const BBox o = InThisSystem(other);
  // Boxes that do not meet leave this one unchanged. Otherwise the corners would cross: X 0 to 10
  // with 20 to 30 would give a left of 20 and a right of 10.
  if (!o.HasIntersection(*this)) return;
  const Point3D &u = o.m_upperLeft, &l = o.m_lowerRight;
  Point3D &U = m_upperLeft, &L = m_lowerRight;
  U.put_X(std::max(U.get_X(), u.get_X()));
  // Y runs the other way from X and Z, so the top takes the smaller value: tops 10 and 8 give 8,
  // and below, bottoms 0 and -5 give 0.
  U.put_Y(std::min(U.get_Y(), u.get_Y()));
  U.put_Z(std::max(U.get_Z(), u.get_Z()));
  L.put_X(std::min(L.get_X(), l.get_X()));
  L.put_Y(std::max(L.get_Y(), l.get_Y()));
  L.put_Z(std::min(L.get_Z(), l.get_Z()));
}

// Needs no overlap and takes in any gap: X 0 to 10 with 20 to 30 gives 0 to 30. No box counts as
// empty, so one with both corners at zero still pulls the result to the origin.
void BBox::Union(const BBox &other) {
  const BBox o = InThisSystem(other);
  const Point3D &u = o.m_upperLeft, &l = o.m_lowerRight;
  Point3D &U = m_upperLeft, &L = m_lowerRight;
  U.put_X(std::min(U.get_X(), u.get_X()));
  U.put_Y(std::max(U.get_Y(), u.get_Y()));
  U.put_Z(std::min(U.get_Z(), u.get_Z()));
  L.put_X(std::max(L.get_X(), l.get_X()));
  L.put_Y(std::min(L.get_Y(), l.get_Y()));
  L.put_Z(std::max(L.get_Z(), l.get_Z()));
}

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
