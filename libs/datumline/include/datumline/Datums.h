// Datums, ellipsoids and prime meridians (namespace
// iso::referencing::datum).
//
// Declaration order is the order of the shared virtual tables. Operations
// marked "supported by no implementation" keep their slots; implementations
// answer them with std::runtime_error "Not Implemented".
#ifndef DATUMLINE_DATUMS_H
#define DATUMLINE_DATUMS_H

#include "IdentifiedObject.h"
#include "Units.h"

namespace iso::referencing::datum {

class DATUMLINE_VISIBLE Datum : public virtual IdentifiedObject {
 public:
  // The next four are supported by no implementation.
  virtual boost::shared_ptr<util::InternationalString> getAnchorPoint() const = 0;
  virtual boost::shared_ptr<java::util::Date> getRealizationEpoch() const = 0;
  virtual boost::shared_ptr<metadata::extent::Extent> getDomainOfValidity() const = 0;
  virtual boost::shared_ptr<util::InternationalString> getScope() const = 0;
  Datum() = default;
  Datum(const Datum &) = default;
  virtual Datum &operator=(const Datum &) { return *this; }
};

class DATUMLINE_VISIBLE Ellipsoid : public virtual IdentifiedObject {
 public:
  virtual boost::shared_ptr<javax::units::Unit> getAxisUnit() const = 0;
  virtual double getInverseFlattening() const = 0;
  virtual double getSemiMajorAxis() const = 0;
  virtual double getSemiMinorAxis() const = 0;
  // True when the two semi-axes differ.
  virtual bool isFlattened() const = 0;
  // True when the two semi-axes are equal.
  virtual bool isSphere() const = 0;
  Ellipsoid() = default;
  Ellipsoid(const Ellipsoid &) = default;
  virtual Ellipsoid &operator=(const Ellipsoid &) { return *this; }
};

class DATUMLINE_VISIBLE PrimeMeridian : public virtual IdentifiedObject {
 public:
  virtual boost::shared_ptr<javax::units::Unit> getAngularUnit() const = 0;
  virtual double getGreenwichLongitude() const = 0;
  PrimeMeridian() = default;
  PrimeMeridian(const PrimeMeridian &) = default;
  virtual PrimeMeridian &operator=(const PrimeMeridian &) { return *this; }
};

class DATUMLINE_VISIBLE GeodeticDatum : public virtual Datum {
 public:
  virtual boost::shared_ptr<Ellipsoid> getEllipsoid() const = 0;
  virtual boost::shared_ptr<PrimeMeridian> getPrimeMeridian() const = 0;
  GeodeticDatum() = default;
  GeodeticDatum(const GeodeticDatum &) = default;
  virtual GeodeticDatum &operator=(const GeodeticDatum &) { return *this; }
};

class DATUMLINE_VISIBLE ImageDatum : public virtual Datum {
 public:
  // Supported by no implementation.
  virtual std::u16string getPixelInCell() const = 0;
  ImageDatum() = default;
  ImageDatum(const ImageDatum &) = default;
  virtual ImageDatum &operator=(const ImageDatum &) { return *this; }
};

class DATUMLINE_VISIBLE VerticalDatum : public virtual Datum {
 public:
  VerticalDatum() = default;
  VerticalDatum(const VerticalDatum &) = default;
  virtual VerticalDatum &operator=(const VerticalDatum &) { return *this; }
};

// An element of the vertical-datum-type code list.
class DATUMLINE_VISIBLE VerticalDatumType
    : public virtual basictypes::implementation::collections::KeyValuePair<
          basictypes::primitive::text::CharacterString, basictypes::primitive::text::CharacterString> {};

}  // namespace iso::referencing::datum

#endif
