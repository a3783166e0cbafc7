// Metadata interfaces (namespaces iso::util, iso::metadata): international
// strings, identifiers, reference systems, citations and extents.
//
// Declaration order is the order of the shared virtual tables. Operations
// marked "supported by no implementation" keep their slots; implementations
// answer them with std::runtime_error "Not Implemented" or an empty pointer.
#ifndef DATUMLINE_METADATA_H
#define DATUMLINE_METADATA_H

#include "BasicTypes.h"

#include <locale>

namespace iso::spatialschema::root {
class Object;
}

namespace iso::util {

// A name in a name space; no class of the system implements one.
class GenericName;

// Text that may have translations.
class DATUMLINE_VISIBLE InternationalString {
 public:
  virtual std::u16string toString(const std::locale &locale) const = 0;
  virtual std::u16string toString() const = 0;
  virtual ~InternationalString() {}
  InternationalString() = default;
  InternationalString(const InternationalString &) = default;
  virtual InternationalString &operator=(const InternationalString &) { return *this; }
};

}  // namespace iso::util

namespace iso::metadata {

namespace citation {
class Citation;
}

// A plain structure without virtual operations: the authority that issued
// a code and the code. An object's name is the code of the identifier its
// getName answers (the image CRS registry files image CRSs under it).
struct Identifier {
  boost::shared_ptr<citation::Citation> authority;
  std::u16string code;
};

}  // namespace iso::metadata

namespace iso::metadata::extent {

// No class of the system implements an extent.
class Extent;

class DATUMLINE_VISIBLE GeographicExtent {
 public:
  virtual ~GeographicExtent() {}
  // Supported by no implementation: whether the extent includes or excludes.
  virtual bool getInclusion() const = 0;
  GeographicExtent() = default;
  GeographicExtent(const GeographicExtent &) = default;
  virtual GeographicExtent &operator=(const GeographicExtent &) { return *this; }
};

class DATUMLINE_VISIBLE BoundingPolygon : public virtual GeographicExtent {
 public:
  // The polygon's corner points.
  virtual boost::shared_ptr<
      basictypes::implementation::collections::Collection<boost::shared_ptr<spatialschema::root::Object>>>
  getPolygon() const = 0;
  BoundingPolygon() = default;
  BoundingPolygon(const BoundingPolygon &) = default;
  virtual BoundingPolygon &operator=(const BoundingPolygon &) { return *this; }
};

}  // namespace iso::metadata::extent

namespace iso::metadata::referencing {

class DATUMLINE_VISIBLE Identifier : public iso::metadata::Identifier {
 public:
  virtual ~Identifier() {}
};

// A reference system. It does not derive from IdentifiedObject; its getName
// has the same signature as IdentifiedObject's, so one override in a class
// implementing both answers both.
class DATUMLINE_VISIBLE ReferenceSystem {
 public:
  virtual ~ReferenceSystem() {}
  virtual boost::shared_ptr<extent::Extent> getDomainOfValidity() const = 0;
  virtual boost::shared_ptr<Identifier> getName() const = 0;
  ReferenceSystem() = default;
  ReferenceSystem(const ReferenceSystem &) = default;
  virtual ReferenceSystem &operator=(const ReferenceSystem &) { return *this; }
};

}  // namespace iso::metadata::referencing

namespace iso::metadata::citation {

class DATUMLINE_VISIBLE Citation {
 public:
  virtual ~Citation() {}
  // The title; a factory's vendor citation titles the factory's name.
  virtual boost::shared_ptr<util::InternationalString> getTitle() const = 0;
  Citation() = default;
  Citation(const Citation &) = default;
  virtual Citation &operator=(const Citation &) { return *this; }
};

}  // namespace iso::metadata::citation

#endif
