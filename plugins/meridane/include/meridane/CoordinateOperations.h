// The plug-in's coordinate operations: each holds its CRSs and hands out a
// new math transform (MathTransforms.h) on every getMathTransform.
//
//   kprj::GenericCoordinateOperation    two plug-in CRSs
//   kprj::GeocentricCoordinateOperation a plug-in CRS to earth-centred X, Y, Z
//   kprj::GeodeticCoordinateOperation   a plug-in CRS to geographic WGS 84
//   kprj::MatrixOperation               CRSs of which one is a derived local CRS
//
// Everything else an operation could answer (its identified-object
// operations, accuracy, domain, version, scope) is std::runtime_error
// "Not Implemented". Operations are immutable.
#ifndef MERIDANE_COORDINATEOPERATIONS_H
#define MERIDANE_COORDINATEOPERATIONS_H

#include <meridane/MathTransforms.h>

namespace kprj {

// What the four operations share: the unsupported operations.
class CoordinateOperationBase : public virtual iso::referencing::operation::CoordinateOperation {
 public:
  ~CoordinateOperationBase() override;

  CoordinateOperationBase &operator=(const iso::referencing::IdentifiedObject &) override { return *this; }

  // Not Implemented.
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<std::u16string>>
  getCoordinateOperationAccuracy() const override;
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  std::u16string getOperationVersion() const override;
  boost::shared_ptr<iso::util::InternationalString> getScope() const override;
};

// Between two plug-in CRSs (an empty pointer stands for a CRS of another
// kind: getMathTransform then fails with "Could not recognize CRS").
class GenericCoordinateOperation : public CoordinateOperationBase {
 public:
  using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

  GenericCoordinateOperation(const CRSPtr &source, const CRSPtr &target);
  ~GenericCoordinateOperation() override;

  // Copies both CRS pointers.
  virtual GenericCoordinateOperation &operator=(const GenericCoordinateOperation &other);

  // A new kprj::MathTransform from source to target.
  boost::shared_ptr<iso::referencing::operation::MathTransform> getMathTransform() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getSourceCRS() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getTargetCRS() const override;

 private:
  CRSPtr m_source;
  CRSPtr m_target;
};

// A plug-in CRS to earth-centred coordinates on its datum.
class GeocentricCoordinateOperation : public CoordinateOperationBase {
 public:
  using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

  explicit GeocentricCoordinateOperation(const CRSPtr &source);
  ~GeocentricCoordinateOperation() override;

  // Changes nothing.
  virtual GeocentricCoordinateOperation &operator=(const GeocentricCoordinateOperation &) { return *this; }

  // A new kprj::GeocentricMathTransform, forward.
  boost::shared_ptr<iso::referencing::operation::MathTransform> getMathTransform() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getSourceCRS() const override;
  // Not Implemented.
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getTargetCRS() const override;

 private:
  CRSPtr m_source;
};

// A plug-in CRS to geographic coordinates on WGS 84.
class GeodeticCoordinateOperation : public CoordinateOperationBase {
 public:
  using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

  explicit GeodeticCoordinateOperation(const CRSPtr &source);
  ~GeodeticCoordinateOperation() override;

  // Changes nothing.
  virtual GeodeticCoordinateOperation &operator=(const GeodeticCoordinateOperation &) { return *this; }

  // A new kprj::GeodeticMathTransform, forward.
  boost::shared_ptr<iso::referencing::operation::MathTransform> getMathTransform() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getSourceCRS() const override;
  // A new two-dimensional geographic CRS, radians on WGS 84, on every call.
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getTargetCRS() const override;

 private:
  CRSPtr m_source;
};

// Between CRSs of which at least one is a derived local CRS; both stored as
// given.
class MatrixOperation : public CoordinateOperationBase {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;

  MatrixOperation(const CRSPtr &source, const CRSPtr &target);
  ~MatrixOperation() override;

  // Changes nothing.
  virtual MatrixOperation &operator=(const MatrixOperation &) { return *this; }

  // A new kprj::MatrixMathTransform from source to target.
  boost::shared_ptr<iso::referencing::operation::MathTransform> getMathTransform() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getSourceCRS() const override;
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getTargetCRS() const override;

 private:
  CRSPtr m_source;
  CRSPtr m_target;
};

}  // namespace kprj

#endif
