// Coordinate systems, axes and axis directions (namespace
// iso::referencing::cs).
//
// Declaration order is the order of the shared virtual tables. The kinds
// that declare nothing but assignment (AffineCS, CartesianCS, EllipsoidalCS)
// are still distinct types that callers test with a dynamic cast.
#ifndef DATUMLINE_COORDINATESYSTEMS_H
#define DATUMLINE_COORDINATESYSTEMS_H

#include "IdentifiedObject.h"
#include "Units.h"

namespace iso::referencing::cs {

// An element of the axis-direction code list: a key and a value.
class DATUMLINE_VISIBLE AxisDirection
    : public virtual basictypes::implementation::collections::KeyValuePair<
          basictypes::primitive::text::CharacterString, basictypes::primitive::text::CharacterString> {};

class DATUMLINE_VISIBLE CoordinateSystemAxis : public virtual IdentifiedObject {
 public:
  // Supported by no implementation.
  virtual std::u16string getAbbreviation() const = 0;
  virtual boost::shared_ptr<AxisDirection> getDirection() const = 0;
  virtual boost::shared_ptr<javax::units::Unit> getUnit() const = 0;
  // The next three are supported by no implementation.
  virtual double getMinimumValue() const = 0;
  virtual double getMaximumValue() const = 0;
  virtual std::u16string getRangeMeaning() const = 0;
  CoordinateSystemAxis() = default;
  CoordinateSystemAxis(const CoordinateSystemAxis &) = default;
  virtual CoordinateSystemAxis &operator=(const CoordinateSystemAxis &) { return *this; }
};

class DATUMLINE_VISIBLE CoordinateSystem : public virtual IdentifiedObject {
 public:
  // The axis at a zero-based index; an empty pointer when the index is not
  // below the dimension.
  virtual boost::shared_ptr<CoordinateSystemAxis> getAxis(int index) const = 0;
  // The number of axes.
  virtual int getDimension() const = 0;
  CoordinateSystem() = default;
  CoordinateSystem(const CoordinateSystem &) = default;
  virtual CoordinateSystem &operator=(const CoordinateSystem &) { return *this; }
};

class DATUMLINE_VISIBLE AffineCS : public virtual CoordinateSystem {
 public:
  AffineCS() = default;
  AffineCS(const AffineCS &) = default;
  virtual AffineCS &operator=(const AffineCS &) { return *this; }
};

class DATUMLINE_VISIBLE CartesianCS : public virtual AffineCS {
 public:
  CartesianCS() = default;
  CartesianCS(const CartesianCS &) = default;
  virtual CartesianCS &operator=(const CartesianCS &) { return *this; }
};

class DATUMLINE_VISIBLE EllipsoidalCS : public virtual CoordinateSystem {
 public:
  EllipsoidalCS() = default;
  EllipsoidalCS(const EllipsoidalCS &) = default;
  virtual EllipsoidalCS &operator=(const EllipsoidalCS &) { return *this; }
};

}  // namespace iso::referencing::cs

#endif
