// A toolkit object that carries one location: a 3D point and a box that
// knows the coordinate reference system of both (map projection, units,
// elevation record). Type name "LocationObject"; title, private data and
// the notification signal come from the toolkit's object base, and the
// signal's handlers are disconnected when the object goes.
#ifndef KPRJ_LOCATIONOBJECT_H
#define KPRJ_LOCATIONOBJECT_H

#include "kprj/BBox.h"
#include "kprj_build.h"

#include "kobject.h"
#include "shapekit/Points.h"

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN

class KPRJ_API LocationObject : public ostra::common::ObjectBase {
 public:
  // Point and box default-constructed.
  LocationObject();
  ~LocationObject() override;

  void SetPoint(const OstraGeometry::Point3D &point) { m_point = point; }
  OstraGeometry::Point3D &GetPoint() { return m_point; }
  void SetBoundingBox(const BBox &box) { m_box = box; }
  BBox &GetBoundingBox() { return m_box; }

  // The point goes first, from the box's system into the given one; then
  // the box reprojects itself.
  void Reproject(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation);

 private:
  OstraGeometry::Point3D m_point;
  BBox m_box;
};

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra

#endif
