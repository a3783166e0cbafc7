// Spatial schema interfaces (namespace iso::spatialschema): the root object
// and points, in which bounding polygons hand out their corners.
#ifndef DATUMLINE_SPATIALSCHEMA_H
#define DATUMLINE_SPATIALSCHEMA_H

#include "Visibility.h"

#include <boost/shared_ptr.hpp>

namespace iso::spatialschema::root {

class DATUMLINE_VISIBLE Object {
 public:
  virtual ~Object() {}
};

}  // namespace iso::spatialschema::root

namespace iso::spatialschema::primitive {

// Every operation below is supported by no implementation.
class DATUMLINE_VISIBLE Primitive : public virtual root::Object {
 public:
  virtual boost::shared_ptr<root::Object> getBoundary() const = 0;
  virtual boost::shared_ptr<root::Object> getContainedPrimitives() const = 0;
  virtual boost::shared_ptr<root::Object> getContainingPrimitives() const = 0;
};

class DATUMLINE_VISIBLE Point : public virtual Primitive {
 public:
  virtual boost::shared_ptr<root::Object> getPosition() const = 0;
};

}  // namespace iso::spatialschema::primitive

#endif
