// Coordinate reference systems (namespace iso::referencing::crs).
//
// Declaration order is the order of the shared virtual tables. The kinds
// that declare nothing but assignment are distinct types: callers test a
// CRS's kind with a dynamic cast of its shared pointer. A CRS is both a
// ReferenceSystem and an IdentifiedObject; call getName through one of them
// (one override answers both).
#ifndef DATUMLINE_CRS_H
#define DATUMLINE_CRS_H

#include "CoordinateSystems.h"
#include "Datums.h"

namespace iso::referencing::operation {
class Conversion;
}

namespace iso::referencing::crs {

class DATUMLINE_VISIBLE CoordinateReferenceSystem : public virtual metadata::referencing::ReferenceSystem,
                                                    public virtual IdentifiedObject {
 public:
  virtual boost::shared_ptr<cs::CoordinateSystem> getCoordinateSystem() const = 0;
  CoordinateReferenceSystem() = default;
  CoordinateReferenceSystem(const CoordinateReferenceSystem &) = default;
  virtual CoordinateReferenceSystem &operator=(const CoordinateReferenceSystem &) { return *this; }
};

class DATUMLINE_VISIBLE SingleCRS : public virtual CoordinateReferenceSystem {
 public:
  virtual boost::shared_ptr<datum::Datum> getDatum() const = 0;
  SingleCRS() = default;
  SingleCRS(const SingleCRS &) = default;
  virtual SingleCRS &operator=(const SingleCRS &) { return *this; }
};

class DATUMLINE_VISIBLE GeneralDerivedCRS : public virtual SingleCRS {
 public:
  virtual boost::shared_ptr<CoordinateReferenceSystem> getBaseCRS() const = 0;
  virtual boost::shared_ptr<operation::Conversion> getConversionFromBase() const = 0;
  GeneralDerivedCRS() = default;
  GeneralDerivedCRS(const GeneralDerivedCRS &) = default;
  virtual GeneralDerivedCRS &operator=(const GeneralDerivedCRS &) { return *this; }
};

class DATUMLINE_VISIBLE DerivedCRS : public virtual GeneralDerivedCRS {
 public:
  DerivedCRS() = default;
  DerivedCRS(const DerivedCRS &) = default;
  virtual DerivedCRS &operator=(const DerivedCRS &) { return *this; }
};

class DATUMLINE_VISIBLE ProjectedCRS : public virtual GeneralDerivedCRS {
 public:
  ProjectedCRS() = default;
  ProjectedCRS(const ProjectedCRS &) = default;
  virtual ProjectedCRS &operator=(const ProjectedCRS &) { return *this; }
};

class DATUMLINE_VISIBLE GeodeticCRS : public virtual SingleCRS {
 public:
  GeodeticCRS() = default;
  GeodeticCRS(const GeodeticCRS &) = default;
  virtual GeodeticCRS &operator=(const GeodeticCRS &) { return *this; }
};

class DATUMLINE_VISIBLE ImageCRS : public virtual SingleCRS {
 public:
  ImageCRS() = default;
  ImageCRS(const ImageCRS &) = default;
  virtual ImageCRS &operator=(const ImageCRS &) { return *this; }
};

class DATUMLINE_VISIBLE GeographicCRS : public virtual GeodeticCRS {
 public:
  GeographicCRS() = default;
  GeographicCRS(const GeographicCRS &) = default;
  virtual GeographicCRS &operator=(const GeographicCRS &) { return *this; }
};

class DATUMLINE_VISIBLE GeocentricCRS : public virtual GeodeticCRS {
 public:
  GeocentricCRS() = default;
  GeocentricCRS(const GeocentricCRS &) = default;
  virtual GeocentricCRS &operator=(const GeocentricCRS &) { return *this; }
};

}  // namespace iso::referencing::crs

#endif
