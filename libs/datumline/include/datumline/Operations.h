// Coordinate operations, math transforms and matrices (namespace
// iso::referencing::operation).
//
// Declaration order is the order of the shared virtual tables. Operations
// marked "supported by no implementation" keep their slots; implementations
// answer them with std::runtime_error "Not Implemented" or an empty pointer.
#ifndef DATUMLINE_OPERATIONS_H
#define DATUMLINE_OPERATIONS_H

#include "CRS.h"

namespace iso::referencing::operation {

// No class of the system implements a conversion.
class Conversion;

// A matrix of doubles. Hosts supply matrices (datumline::Matrix is one);
// the CRS plug-in reads them. Operations after getNumRows, if a host's
// matrix has any, are not used by the system.
class DATUMLINE_VISIBLE Matrix {
 public:
  virtual ~Matrix() {}
  // A copy.
  virtual boost::shared_ptr<Matrix> clone() const = 0;
  virtual double getElement(int row, int column) const = 0;
  virtual int getNumColumns() const = 0;
  virtual int getNumRows() const = 0;
};

class DATUMLINE_VISIBLE MathTransform {
 public:
  virtual ~MathTransform() {}
  // Supported by no implementation (empty pointer or "Not Implemented"): the
  // derivative at a point.
  virtual boost::shared_ptr<Matrix> derivative(boost::shared_ptr<spatialschema::root::Object> point) const = 0;
  virtual int getSourceDimensions() const = 0;
  virtual int getTargetDimensions() const = 0;
  virtual boost::shared_ptr<MathTransform> inverse() const = 0;
  virtual bool isIdentity() const = 0;
  virtual std::u16string toWKT() const = 0;
  // Supported by no implementation (ignored or "Not Implemented"): the
  // single-precision array transform.
  virtual void transformFloats(const float *source, int sourceOffset, float *destination, int destinationOffset,
                               int count) const = 0;
  // Transforms count coordinate tuples of the source dimension, starting at
  // the given offsets (counted in doubles). Callers rely on no result.
  virtual bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                         int count) const = 0;
  // Supported by no implementation (empty pointer or "Not Implemented"): one
  // point transformed into another.
  virtual boost::shared_ptr<spatialschema::root::Object> transformPoint(
      boost::shared_ptr<spatialschema::root::Object> point,
      boost::shared_ptr<spatialschema::root::Object> destination) const = 0;
  MathTransform() = default;
  MathTransform(const MathTransform &) = default;
  virtual MathTransform &operator=(const MathTransform &) { return *this; }
};

class DATUMLINE_VISIBLE CoordinateOperation : public virtual IdentifiedObject {
 public:
  virtual boost::shared_ptr<MathTransform> getMathTransform() const = 0;
  // The next three are supported by no implementation.
  virtual boost::shared_ptr<basictypes::implementation::collections::Collection<std::u16string>>
  getCoordinateOperationAccuracy() const = 0;
  virtual boost::shared_ptr<metadata::extent::Extent> getDomainOfValidity() const = 0;
  virtual std::u16string getOperationVersion() const = 0;
  virtual boost::shared_ptr<crs::CoordinateReferenceSystem> getSourceCRS() const = 0;
  virtual boost::shared_ptr<crs::CoordinateReferenceSystem> getTargetCRS() const = 0;
  // Supported by no implementation.
  virtual boost::shared_ptr<util::InternationalString> getScope() const = 0;
};

}  // namespace iso::referencing::operation

#endif
