// An axis-aligned box in two or three dimensions that knows the coordinate
// reference system it is expressed in: a map projection object, the name of
// its map units and an elevation record, each an owned copy (any may be
// null).
//
// Corner convention, which every comparison relies on: x grows and y falls
// from the upper left to the lower right corner, z grows. So the upper left
// corner holds the smallest x, the largest y and the smallest z. The box
// does not enforce the order.
//
// Boxes in different systems are compared, intersected and joined after the
// other box has been reprojected into this box's system. Reprojection goes
// through OstraDatum::ProjectionElevInfoPair and moves only the two corners,
// upper left first: the result is not widened to the images of the other
// corners or of the edges, and the corners are kept in the order they come,
// even when the image of the box is rotated so that the new upper left x is
// larger than the new lower right x. Two systems are the same when the
// projections compare equal, the unit names are equal ignoring case and the
// elevation records compare equal.
//
// The box reports nothing: a failing copy leaves its member or result null,
// and it takes whatever points the transformation writes.
#ifndef KPRJ_BBOX_H
#define KPRJ_BBOX_H

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj_build.h"

#include "shapekit/Points.h"

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN

class KPRJ_API BBox {
 public:
  // Both corners (0, 0, 0); no projection, units or elevation record.
  BBox();
  // Corners (ulx, uly, 0) and (lrx, lry, 0); no elevation record.
  BBox(double ulx, double uly, double lrx, double lry, const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units);
  BBox(double ulx, double uly, double ulz, double lrx, double lry, double lrz, const Kprj_MapProjectionEx *projection,
       const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation);
  BBox(const OstraGeometry::Point3D &upperLeft, const OstraGeometry::Point3D &lowerRight,
       const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation);
  BBox(const BBox &other);
  BBox &operator=(const BBox &other);
  ~BBox();

  OstraGeometry::Point2D GetUpperLeft2D() const;
  OstraGeometry::Point2D GetLowerRight2D() const;
  OstraGeometry::Point3D GetUpperLeft3D() const;
  OstraGeometry::Point3D GetLowerRight3D() const;

  // New copies the caller owns and frees (kprj_ProjectionFree, kmsc_HeapFree,
  // kprj_ElevationInfoFree); null when the box holds none.
  Kprj_MapProjectionEx *GetMapProjection() const;
  Ktxt_TChar *GetUnits() const;
  Kprj_ElevationInfo *GetElevationInfo() const;
  // Replace the held value by a copy of the argument (null for null).
  void SetMapProjection(const Kprj_MapProjectionEx *projection);
  void SetUnits(const Ktxt_TChar *units);
  void SetElevationInfo(const Kprj_ElevationInfo *elevation);

  // True unless the other box, reprojected into this box's system, lies
  // wholly beyond one of this box's faces; touching boxes intersect and a
  // NaN coordinate never excludes.
  bool HasIntersection(const BBox &other) const;
  // Shrinks this box to its overlap with the other; unchanged when they do
  // not intersect.
  void Intersect(const BBox &other);
  // Grows this box to cover the other. The system stays.
  void Union(const BBox &other);
  // Moves the two corners into the given system and holds copies of its
  // three descriptions; nothing changes when the system is this box's.
  void Reproject(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation);
  // The point, given in this box's system, in the given one; the box is
  // unchanged.
  OstraGeometry::Point3D Reproject(const OstraGeometry::Point3D &point, const Kprj_MapProjectionEx *projection,
                                   const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation) const;

 private:
  void Init(const OstraGeometry::Point3D &upperLeft, const OstraGeometry::Point3D &lowerRight,
            const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation);
  void Copy(const BBox &other);
  void Release();
  bool IsSameSystem(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                    const Kprj_ElevationInfo *elevation) const;
  // A copy of other in this box's system.
  BBox InThisSystem(const BBox &other) const;

  OstraGeometry::Point3D m_upperLeft;
  OstraGeometry::Point3D m_lowerRight;
  Kprj_MapProjectionEx *m_projection = nullptr;
  Ktxt_TChar *m_units = nullptr;
  Kprj_ElevationInfo *m_elevation = nullptr;
};

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra

#endif
