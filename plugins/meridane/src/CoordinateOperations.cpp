/*
 * Keeps the CRSs of an operation and creates the fitting math transform on request; the operations
 * do no coordinate arithmetic themselves. The generic and matrix kinds store a source and a
 * target, the geocentric and geodetic kinds a source alone. The geodetic kind builds its target
 * through CRSFactory when asked. Descriptive queries are answered once, in the common base, by
 * NotImplemented.
 */
#include "meridane/CoordinateOperations.h"

#include "meridane/CRSFactory.h"

#include "NotImplemented.h"
#include "TransformSupport.h"

#include <stdexcept>

namespace kprj {

using detail::NotImplemented;

namespace {

using MathTransformPtr = boost::shared_ptr<iso::referencing::operation::MathTransform>;
using ISOCRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;

}  // namespace

// ---- What the four share ----

CoordinateOperationBase::~CoordinateOperationBase() {}

// The four operation kinds inherit these bodies unless they override them. Each body relies on
// NotImplemented not returning, because no result is supplied after it.
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
CoordinateOperationBase::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
CoordinateOperationBase::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::referencing::Identifier> CoordinateOperationBase::getName() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> CoordinateOperationBase::getRemarks() const { NotImplemented(); }
std::u16string CoordinateOperationBase::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateOperationBase::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateOperationBase::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<std::u16string>>
CoordinateOperationBase::getCoordinateOperationAccuracy() const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::extent::Extent> CoordinateOperationBase::getDomainOfValidity() const {
  NotImplemented();
}
std::u16string CoordinateOperationBase::getOperationVersion() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> CoordinateOperationBase::getScope() const { NotImplemented(); }

// ---- Generic ----

GenericCoordinateOperation::GenericCoordinateOperation(const CRSPtr &source, const CRSPtr &target)
    : m_source(source), m_target(target) {}

GenericCoordinateOperation::~GenericCoordinateOperation() {}

// Replaces both CRSs, so later getMathTransform calls work on the other operation's pair.
GenericCoordinateOperation &GenericCoordinateOperation::operator=(const GenericCoordinateOperation &other) {
  m_source = other.m_source;
  m_target = other.m_target;
  return *this;
}

// Makes a new transform at each call and keeps no reference to it, so the returned pointer is its
// first owner and two callers get separate objects.
MathTransformPtr GenericCoordinateOperation::getMathTransform() const {
  return MathTransformPtr(new MathTransform(m_source, m_target, false));
}
ISOCRSPtr GenericCoordinateOperation::getSourceCRS() const { return m_source; }
ISOCRSPtr GenericCoordinateOperation::getTargetCRS() const { return m_target; }

// ---- Geocentric ----

GeocentricCoordinateOperation::GeocentricCoordinateOperation(const CRSPtr &source) : m_source(source) {}

GeocentricCoordinateOperation::~GeocentricCoordinateOperation() {}

// Needs the source alone, as the kind of transform already settles what comes out.
MathTransformPtr GeocentricCoordinateOperation::getMathTransform() const {
  return MathTransformPtr(new GeocentricMathTransform(m_source, false));
}
ISOCRSPtr GeocentricCoordinateOperation::getSourceCRS() const { return m_source; }
ISOCRSPtr GeocentricCoordinateOperation::getTargetCRS() const { NotImplemented(); }

// ---- Geodetic ----

GeodeticCoordinateOperation::GeodeticCoordinateOperation(const CRSPtr &source) : m_source(source) {}

GeodeticCoordinateOperation::~GeodeticCoordinateOperation() {}

// Differs from the geocentric version only in the transform class; here too nothing is cached
// between calls.
MathTransformPtr GeodeticCoordinateOperation::getMathTransform() const {
  return MathTransformPtr(new GeodeticMathTransform(m_source, false));
}
ISOCRSPtr GeodeticCoordinateOperation::getSourceCRS() const { return m_source; }

// The target is not stored but put together at each call from a geographic projection, units of
// "radians" and no elevation. Nothing is read from m_source.
ISOCRSPtr GeodeticCoordinateOperation::getTargetCRS() const {
  // Must exist before the projection is made, because GeographicProjection takes the frame as an
  // argument.
  KerrException frame("GeodeticCoordinateOperation", "GeodeticCoordinateOperation::getTargetCRS");
  CoordinateReferenceSystem::ProjectionHolder projection(detail::GeographicProjection(frame, nullptr));
  KtxtTextU units(static_cast<const Ktxt_TChar *>(u"radians"));
  // Left empty on purpose: createCRS expects an elevation argument, and an empty holder supplies
  // none.
  CoordinateReferenceSystem::ElevationHolder none;
  // Goes through the factory instead of constructing the CRS directly, so the factory decides
  // which CRS object comes back.
  return CRSFactory::Instance().createCRS(projection, units, none);
}

// ---- Matrix ----

MatrixOperation::MatrixOperation(const CRSPtr &source, const CRSPtr &target) : m_source(source), m_target(target) {}

MatrixOperation::~MatrixOperation() {}

// Works from the stored pair like the generic operation, and is what createOperation leads to when
// either side is a DerivedLocalCRS.
MathTransformPtr MatrixOperation::getMathTransform() const {
  return MathTransformPtr(new MatrixMathTransform(m_source, m_target));
}
ISOCRSPtr MatrixOperation::getSourceCRS() const { return m_source; }
ISOCRSPtr MatrixOperation::getTargetCRS() const { return m_target; }

}  // namespace kprj
