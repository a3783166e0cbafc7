// A location object: a point and a box in one coordinate reference system.
#include "kprj/LocationObject.h"

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN

LocationObject::LocationObject() : ObjectBase(u"LocationObject") {}

LocationObject::~LocationObject() = default;

void LocationObject::Reproject(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                               const Kprj_ElevationInfo *elevation) {
  m_point = m_box.Reproject(m_point, projection, units, elevation);
  m_box.Reproject(projection, units, elevation);
}

KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
