// datumline::DerivedCRSImpl: a CRS derived from a base CRS by a conversion,
// with a coordinate system of its own. It keeps one reference to each of the
// three and hands out only the base; every other operation throws
// std::runtime_error "Not Implemented". Immutable; handled through shared
// pointers only (it cannot be copied).
#ifndef DATUMLINE_DERIVEDCRSIMPL_H
#define DATUMLINE_DERIVEDCRSIMPL_H

#include "CRS.h"
#include "Operations.h"

#include <datumline_export.h>

namespace datumline {

class DATUMLINE_API DerivedCRSImpl : public virtual iso::referencing::crs::DerivedCRS {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  using TransformPtr = boost::shared_ptr<iso::referencing::operation::MathTransform>;
  using CSPtr = boost::shared_ptr<iso::referencing::cs::CoordinateSystem>;

  // Empty pointers are accepted and stored as they are.
  DerivedCRSImpl(const CRSPtr &baseCRS, const TransformPtr &conversionFromBase, const CSPtr &coordinateSystem);
  virtual ~DerivedCRSImpl();

  // The base CRS given at construction (the same object).
  CRSPtr getBaseCRS() const override;

  boost::shared_ptr<iso::referencing::operation::Conversion> getConversionFromBase() const override;
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;
  CSPtr getCoordinateSystem() const override;
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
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

  // Throws "Not Implemented".
  boost::shared_ptr<iso::util::InternationalString> getScope() const;

 protected:
  // All three fields empty.
  DerivedCRSImpl();

 private:
  DerivedCRSImpl(const DerivedCRSImpl &);
  virtual DerivedCRSImpl &operator=(const DerivedCRSImpl &);

  const CRSPtr m_baseCRS;
  const TransformPtr m_conversionFromBase;
  const CSPtr m_coordinateSystem;
};

}  // namespace datumline

#endif
