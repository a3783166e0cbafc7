/*
 * Models a local coordinate system as a base CRS with a rotation and an offset matrix. The
 * constructor clones both matrices and rebuilds the base from its unwrapped parts, so the object
 * does not depend on what the caller does with its arguments later. getName takes the base apart
 * again and has the CRS factory make a code from those parts and the matrices. The remaining
 * descriptive and comparing members end in NotImplemented.
 */
#include "meridane/DerivedLocalCRS.h"

#include "CRSFactoryServices.h"
#include "NotImplemented.h"
#include "meridane/Identifier.h"

#include <stdexcept>

namespace kprj {

using detail::NotImplemented;

namespace {

// Copies the matrix itself and not just the pointer, so later changes to the caller's matrix do
// not reach this object. It runs in the member initialisers, so a missing matrix is refused before
// the base is unwrapped.
DerivedLocalCRS::MatrixPtr Clone(const DerivedLocalCRS::MatrixPtr &matrix) {
  // Both matrices are required; the object would otherwise fail only when
  // first used.
  if (!matrix) throw std::runtime_error("A derived local CRS needs a rotation and an offset matrix");
  return matrix->clone();
}

}  // namespace

DerivedLocalCRS::DerivedLocalCRS(const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> &base,
                                 const MatrixPtr &rotation, const MatrixPtr &offset)
    : m_rotation(Clone(rotation)), m_offset(Clone(offset)) {
  // These own the unwrapped parts until the constructor ends. GetData only lends them to the new
  // CRS, which makes its own copies.
  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  detail::CRSFactory()->unwrapCRS(base, projection, units, elevation);
  // Whatever class the given base has, the one stored is this library's CoordinateReferenceSystem,
  // which is what getName expects. This constructor takes no points, so points of the given base
  // are not carried over.
  m_base = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>(
      new kprj::CoordinateReferenceSystem(projection.GetData(), units.GetData(), elevation.GetData()));
}

DerivedLocalCRS::~DerivedLocalCRS() {}

DerivedLocalCRS &DerivedLocalCRS::operator=(const DerivedLocalCRS &) { return *this; }

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> DerivedLocalCRS::getBaseCRS() const {
  // Shares the stored base and does not copy it. As getName reads the base afresh, a change made
  // through this pointer shows in the next name.
  return m_base;
}

boost::shared_ptr<iso::metadata::referencing::Identifier> DerivedLocalCRS::getName() const {
  // The cast gives null for a null base and for another class alike, so both end in the same
  // exception before anything is unwrapped.
  if (!boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(m_base))
    throw std::runtime_error("Unrecognized CRS");
  const boost::shared_ptr<detail::CRSFactoryServices> factory = detail::CRSFactory();
  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  factory->unwrapCRS(m_base, projection, units, elevation);
  // Worked out at each call and not stored. The matrices go in beside the base's parts, unlike in
  // CoordinateReferenceSystem, which passes the parts alone. Missing units become an empty string,
  // since one cannot be built from a null pointer.
  const std::u16string code =
      factory->getTransientCode(projection, units ? std::u16string(units.GetData()) : std::u16string(), elevation,
                                kCodeSpace, m_rotation, m_offset);
  return boost::shared_ptr<iso::metadata::referencing::Identifier>(new Identifier(code, kCodeSpace));
}

// NotImplemented must never return, as neither this function nor those below have a return
// statement.
boost::shared_ptr<iso::metadata::extent::Extent> DerivedLocalCRS::getDomainOfValidity() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
DerivedLocalCRS::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
DerivedLocalCRS::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> DerivedLocalCRS::getRemarks() const { NotImplemented(); }
std::u16string DerivedLocalCRS::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::referencing::cs::CoordinateSystem> DerivedLocalCRS::getCoordinateSystem() const {
  NotImplemented();
}
boost::shared_ptr<iso::referencing::datum::Datum> DerivedLocalCRS::getDatum() const { NotImplemented(); }
boost::shared_ptr<iso::referencing::operation::Conversion> DerivedLocalCRS::getConversionFromBase() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> DerivedLocalCRS::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> DerivedLocalCRS::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}

}  // namespace kprj
