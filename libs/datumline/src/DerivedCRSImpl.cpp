/*
 * Holds a coordinate reference system that is defined by a base CRS, a conversion from that base
 * and a coordinate system. The constructor stores the three shared pointers and getBaseCRS hands
 * the first one back. The other getters, the comparisons and toWKT end in std::runtime_error
 * through one local helper, so code that reaches this object through an interface can count on an
 * answer from getBaseCRS alone.
 */
#include <datumline/DerivedCRSImpl.h>

#include <stdexcept>

namespace datumline {

namespace {
[[noreturn]] void NotImplemented() { throw std::runtime_error("Not Implemented"); }
}  // namespace

// Shares ownership of the three objects with the caller and checks none of them, so a null base
// CRS is accepted here and comes back as null from getBaseCRS.
DerivedCRSImpl::DerivedCRSImpl(const CRSPtr &baseCRS, const TransformPtr &conversionFromBase,
                               const CSPtr &coordinateSystem)
    : m_baseCRS(baseCRS), m_conversionFromBase(conversionFromBase), m_coordinateSystem(coordinateSystem) {}

DerivedCRSImpl::DerivedCRSImpl() {}

DerivedCRSImpl::~DerivedCRSImpl() {}

DerivedCRSImpl &DerivedCRSImpl::operator=(const DerivedCRSImpl &) { return *this; }

DerivedCRSImpl::CRSPtr DerivedCRSImpl::getBaseCRS() const { return m_baseCRS; }

// The stored conversion and coordinate system are kept alive but handed out
// through no operation.
boost::shared_ptr<iso::referencing::operation::Conversion> DerivedCRSImpl::getConversionFromBase() const {
  NotImplemented();
}
// Ends in an exception, not in a null datum, so a caller that tests the result for null has to
// catch as well.
boost::shared_ptr<iso::referencing::datum::Datum> DerivedCRSImpl::getDatum() const { NotImplemented(); }
DerivedCRSImpl::CSPtr DerivedCRSImpl::getCoordinateSystem() const { NotImplemented(); }
boost::shared_ptr<iso::metadata::extent::Extent> DerivedCRSImpl::getDomainOfValidity() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
DerivedCRSImpl::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
DerivedCRSImpl::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::referencing::Identifier> DerivedCRSImpl::getName() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> DerivedCRSImpl::getRemarks() const { NotImplemented(); }
std::u16string DerivedCRSImpl::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> DerivedCRSImpl::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> DerivedCRSImpl::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> DerivedCRSImpl::getScope() const { NotImplemented(); }

}  // namespace datumline
