/*
 * Builds coordinate operations, ellipsoidal coordinate systems and units for the ISO-style factory
 * interfaces, from objects or from authority codes. Geodetic and geocentric conversions wrap a
 * single plug-in CRS, while a unit conversion makes a second CRS and passes the pair to the
 * operation factory, which picks a matrix or a generic operation. Codes are resolved, and CRSs
 * taken apart, through the one CRSFactory instance; units come from the predefined catalogue
 * instead. Interface calls with no such path end in detail::NotImplemented.
 */
#include <meridane/CoordinateFactories.h>

#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CRSFactory.h>
#include <meridane/CatalogueEntries.h>
#include <meridane/CoordinateOperations.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/Ellipsoid.h>
#include <meridane/Identifier.h>
#include <meridane/Unit.h>

#include "NotImplemented.h"

#include <KerrException.h>

#include <map>
#include <stdexcept>

namespace kprj {

namespace {

// First argument of the exception frame in both conversion templates, so geodetic and geocentric
// errors name the same source and differ by frame name and number.
const char kConversionSource[] = "CoordinateConversionFactory";
// Root that createUnit opens its catalogue with; a unit code is looked up relative to this root.
const char16_t kCatalogueRoot[] = u"VISTERA/Predefined";

using OperationPtr = boost::shared_ptr<iso::referencing::operation::CoordinateOperation>;
using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
using PluginCRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

// The error numbers of one conversion kind: not a plug-in CRS given, not a
// plug-in CRS resolved from a code, a resolved CRS without map projection.
struct ConversionErrors {
  // Name given to the exception frame. The overload taking a CRS and the one taking a code share
  // it, so only the error number tells the two apart.
  const char *frameName;
  int invalidCRS;
  int invalidCodeCRS;
  int noProjection;
};

// Values are matched to the fields by position, and the last three are all int, so a swapped pair
// would still compile. For a geodetic conversion, a wrong CRS object gives 106, a code that
// resolves to a wrong CRS gives 191, and a resolved CRS without projection gives 200.
constexpr ConversionErrors kGeodetic{"CoordinateConversionFactory::createGeodeticConversion", 106, 191, 200};
constexpr ConversionErrors kGeocentric{"CoordinateConversionFactory::createGeocentricConversion", 128, 220, 229};

// Shared body of the two conversions that start from a CRS object. Operation must be constructible
// from a plug-in CRS pointer and derive from the ISO CoordinateOperation, since the result is
// returned through that base.
template <class Operation>
OperationPtr ConversionOfCRS(const CRSPtr &crs, const ConversionErrors &errors) {
  KerrException frame(kConversionSource, errors.frameName);
  // The cast yields null both for a CRS of another implementation and for a null argument, so both
  // cases are reported with the same invalidCRS number.
  PluginCRSPtr plugin = boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs);
  if (!plugin) frame.Throw(errors.invalidCRS, "Invalid CoordinateReferenceSystem");
  // The operation receives the caller's own CRS object here, not a rebuilt one as in
  // ConversionOfCode.
  return OperationPtr(new Operation(plugin));
}

// The code's CRS is taken apart and rebuilt as a plain plug-in CRS, so the
// operation holds a CRS of the records alone (no geographic or projected
// object, no points).
template <class Operation>
OperationPtr ConversionOfCode(const std::u16string &code, const ConversionErrors &errors) {
  // Created before the code is resolved, because both later checks report through it.
  KerrException frame(kConversionSource, errors.frameName);
  CRSFactory &factory = CRSFactory::Instance();
  CRSPtr crs = factory.createCoordinateReferenceSystem(code);
  // Only the type is tested and the cast pointer is dropped; unwrapCRS takes the ISO pointer. The
  // separate number shows that the code did resolve, but to a CRS of another kind.
  if (!boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs))
    frame.Throw(errors.invalidCodeCRS, "Invalid CoordinateReferenceSystem");
  // These three start empty and are filled by unwrapCRS, which takes them as output arguments.
  // Their values mean nothing before that call.
  kprj::CoordinateReferenceSystem::ProjectionHolder projection;
  KtxtTextU units;
  kprj::CoordinateReferenceSystem::ElevationHolder elevation;
  static_cast<ICRSFactory &>(factory).unwrapCRS(crs, projection, units, elevation);
  // Has to follow unwrapCRS, as the holder is empty until then. Units and elevation are passed on
  // without a test, so the projection is the one part this function insists on.
  if (!projection) frame.Throw(errors.noProjection, "Invalid kprj::CoordinateReferenceSystem");
  // The empty Points list is what keeps point data of the resolved CRS out of the new one.
  // Projection, units and elevation are carried over as unwrapped.
  PluginCRSPtr rebuilt(
      new kprj::CoordinateReferenceSystem(projection, units, elevation, kprj::CoordinateReferenceSystem::Points(), 0));
  return OperationPtr(new Operation(rebuilt));
}

}  // namespace

// Shared by the getVendor methods of all three factories, so they report the same authority. Each
// call allocates a new citation, so callers do not share one object. It stands outside the unnamed
// namespace and therefore has external linkage.
boost::shared_ptr<iso::metadata::citation::Citation> NewVendorCitation() {
  return boost::shared_ptr<iso::metadata::citation::Citation>(new iso::metadata::implementation::CitationImpl(
      std::map<std::u16string, std::u16string>{{u"Authority", u"KPRJ"}}));
}

// ---- Conversion factory ----

CoordinateConversionFactory::CoordinateConversionFactory() = default;
CoordinateConversionFactory::~CoordinateConversionFactory() = default;

boost::shared_ptr<iso::metadata::citation::Citation> CoordinateConversionFactory::getVendor() const {
  return NewVendorCitation();
}
std::u16string CoordinateConversionFactory::GetName() const { return u"KPRJ"; }
std::u16string CoordinateConversionFactory::GetDescription() const { return u"Coordinate Conversion Factory for KPRJ"; }
std::u16string CoordinateConversionFactory::GetProvider() const { return u"Ostra, Inc"; }
std::u16string CoordinateConversionFactory::GetVersion() const { return u"9.4"; }
ostra::plugin::PluginTypeInfoMap CoordinateConversionFactory::GetTypeInfo() const { return {}; }

// The explicit template argument fixes the operation type and kGeodetic the matching error
// numbers; the two must be changed together. A null CRS ends in error 106.
OperationPtr CoordinateConversionFactory::createGeodeticConversion(const CRSPtr &crs) const {
  return ConversionOfCRS<GeodeticCoordinateOperation>(crs, kGeodetic);
}
// Same path as the geodetic overload, but a null or foreign CRS is reported as 128.
OperationPtr CoordinateConversionFactory::createGeocentricConversion(const CRSPtr &crs) const {
  return ConversionOfCRS<GeocentricCoordinateOperation>(crs, kGeocentric);
}

// Converts between two CRSs that differ in units alone: the target takes projection and elevation
// from the source and its units from the given unit. With a unit whose symbol is "ft", the target
// is the source's projection and elevation measured in "ft". Failed checks throw
// std::runtime_error here, not a numbered frame error as in the geodetic and geocentric
// conversions.
OperationPtr CoordinateConversionFactory::createUnitConversion(CRSPtr sourceCRS,
                                                               boost::shared_ptr<javax::units::Unit> unit) const {
  if (!boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(sourceCRS))
    throw std::runtime_error("Source CRS not recognized");
  // Only the plug-in's own unit class is accepted, as its symbol is needed below. A null unit
  // fails the cast too and gets the same message.
  boost::shared_ptr<kprj::Unit> pluginUnit = boost::dynamic_pointer_cast<kprj::Unit>(unit);
  if (!pluginUnit) throw std::runtime_error("Unit not recognized");
  // Kept in a local so that the pointer from c_str() below refers to living text.
  const std::u16string symbol = pluginUnit->getSymbol();
  kprj::CoordinateReferenceSystem::ProjectionHolder projection;
  // Needed only because unwrapCRS fills all three parts; the source's units are not used for the
  // target.
  KtxtTextU sourceUnits;
  kprj::CoordinateReferenceSystem::ElevationHolder elevation;
  static_cast<ICRSFactory &>(CRSFactory::Instance()).unwrapCRS(sourceCRS, projection, sourceUnits, elevation);
  KtxtTextU units(static_cast<const Ktxt_TChar *>(symbol.c_str()));
  CRSPtr target(
      new kprj::CoordinateReferenceSystem(projection, units, elevation, kprj::CoordinateReferenceSystem::Points(), 0));
  // The original source object is passed on, not a rebuilt one, so a DerivedLocalCRS source is
  // still recognized and gets a MatrixOperation.
  return CoordinateOperationFactory().createOperation(sourceCRS, target);
}

OperationPtr CoordinateConversionFactory::createConversion(const CRSPtr &, const CRSPtr &) const {
  // No return statement follows, so this call must not come back: running off the end of a
  // function with a result is undefined behaviour. The same holds for the other bodies made of
  // this call alone.
  detail::NotImplemented();
}

// Resolves the code first, so this overload can fail with 191 or 200 where the object overload has
// only 106.
OperationPtr CoordinateConversionFactory::createGeodeticConversion(const std::u16string &code) const {
  return ConversionOfCode<GeodeticCoordinateOperation>(code, kGeodetic);
}
// Geocentric counterpart, with 220 for a resolved CRS of the wrong type and 229 for one without
// projection.
OperationPtr CoordinateConversionFactory::createGeocentricConversion(const std::u16string &code) const {
  return ConversionOfCode<GeocentricCoordinateOperation>(code, kGeocentric);
}
OperationPtr CoordinateConversionFactory::createUnitConversion(const std::u16string &, const std::u16string &) const {
  detail::NotImplemented();
}
OperationPtr CoordinateConversionFactory::createConversion(const std::u16string &sourceCode,
                                                           const std::u16string &targetCode) const {
  const CRSFactory &factory = CRSFactory::Instance();
  const CRSPtr source = factory.createCoordinateReferenceSystem(sourceCode);
  const CRSPtr target = factory.createCoordinateReferenceSystem(targetCode);
  return createConversion(source, target);
}

boost::shared_ptr<iso::metadata::citation::Citation> CoordinateConversionFactory::getAuthority() const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>>
CoordinateConversionFactory::getAuthorityCodes(const std::u16string &) const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> CoordinateConversionFactory::getDescriptionText(
    const std::u16string &) const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::referencing::IdentifiedObject> CoordinateConversionFactory::createObject(
    const std::u16string &) const {
  detail::NotImplemented();
}

// ---- Operation factory ----

CoordinateOperationFactory::CoordinateOperationFactory() = default;
CoordinateOperationFactory::~CoordinateOperationFactory() = default;

boost::shared_ptr<iso::metadata::citation::Citation> CoordinateOperationFactory::getVendor() const {
  return NewVendorCitation();
}
std::u16string CoordinateOperationFactory::GetName() const { return u"KPRJ"; }
std::u16string CoordinateOperationFactory::GetDescription() const { return u"Coordinate Operation Factory for KPRJ"; }
std::u16string CoordinateOperationFactory::GetProvider() const { return u"Ostra, Inc"; }
std::u16string CoordinateOperationFactory::GetVersion() const { return u"9.4"; }
ostra::plugin::PluginTypeInfoMap CoordinateOperationFactory::GetTypeInfo() const { return {}; }

// One DerivedLocalCRS on either side is enough to select the matrix operation: a derived source
// with an ordinary target takes it, and so does the reverse. The test runs before the generic
// branch, so such a pair never reaches GenericCoordinateOperation. The matrix operation gets the
// pointers as passed in, while the generic one gets them cast to the plug-in CRS type.
CoordinateOperationFactory::OperationPtr CoordinateOperationFactory::createOperation(CRSPtr sourceCRS,
                                                                                     CRSPtr targetCRS) const {
  if (dynamic_cast<DerivedLocalCRS *>(sourceCRS.get()) || dynamic_cast<DerivedLocalCRS *>(targetCRS.get()))
    return OperationPtr(new MatrixOperation(sourceCRS, targetCRS));
  return OperationPtr(
      new GenericCoordinateOperation(boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(sourceCRS),
                                     boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(targetCRS)));
}

CoordinateOperationFactory::OperationPtr CoordinateOperationFactory::createConcatenatedOperation(
    iso::referencing::Properties, boost::shared_ptr<java::lang::Object>) const {
  detail::NotImplemented();
}
CoordinateOperationFactory::OperationPtr CoordinateOperationFactory::createOperationWithMethod(
    CRSPtr, CRSPtr, boost::shared_ptr<java::lang::Object>) const {
  detail::NotImplemented();
}
CoordinateOperationFactory::OperationPtr CoordinateOperationFactory::createCoordinateOperation(
    const std::u16string &) const {
  detail::NotImplemented();
}
CoordinateOperationFactory::OperationPtr CoordinateOperationFactory::createFromCoordinateReferenceSystemCodes(
    const std::u16string &, const std::u16string &) const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::metadata::citation::Citation> CoordinateOperationFactory::getAuthority() const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>>
CoordinateOperationFactory::getAuthorityCodes(const std::u16string &) const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> CoordinateOperationFactory::getDescriptionText(
    const std::u16string &) const {
  detail::NotImplemented();
}
boost::shared_ptr<iso::referencing::IdentifiedObject> CoordinateOperationFactory::createObject(
    const std::u16string &) const {
  detail::NotImplemented();
}

// ---- Coordinate-system factory ----

CoordinateSystemFactory::CoordinateSystemFactory() = default;
CoordinateSystemFactory::~CoordinateSystemFactory() = default;

boost::shared_ptr<iso::metadata::citation::Citation> CoordinateSystemFactory::getVendor() const {
  return NewVendorCitation();
}
std::u16string CoordinateSystemFactory::GetName() const { return u"KPRJ"; }
std::u16string CoordinateSystemFactory::GetDescription() const { return u"Coordinate System Factory for KPRJ"; }
std::u16string CoordinateSystemFactory::GetProvider() const { return u"Ostra, Inc"; }
std::u16string CoordinateSystemFactory::GetVersion() const { return u"9.4"; }
ostra::plugin::PluginTypeInfoMap CoordinateSystemFactory::GetTypeInfo() const { return {}; }

// The code is not read; whatever it is, the caller gets a newly made, default-constructed system.
boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> CoordinateSystemFactory::createEllipsoidalCS(
    const std::u16string &) const {
  return boost::shared_ptr<iso::referencing::cs::EllipsoidalCS>(new kprj::EllipsoidalCS());
}

// Separates two failures: a code for which the catalogue has no formula, and a code whose formula
// creates something other than a unit.
boost::shared_ptr<javax::units::Unit> CoordinateSystemFactory::createUnit(const std::u16string &code) const {
  // The catalogue lists library categories through the process-wide CRS
  // factory, which may not exist yet when a unit is the first request.
  CRSFactory::Instance();
  AuthorityCodeFactory catalogue(kCatalogueRoot);
  const boost::shared_ptr<MapEntryCreationFormula> formula = catalogue.getCreationFormula(code);
  if (!formula) throw std::runtime_error("Failed to recognize Authority Code");
  // A raw pointer into the object that formula owns, so formula must stay in scope until create()
  // has run.
  const auto *part = dynamic_cast<const UnitsAbsPart *>(formula.get());
  if (!part) throw std::runtime_error("Authority Code is not for a Unit");
  return boost::dynamic_pointer_cast<kprj::Unit>(part->create());
}

// Defines one member per use. The parameter list is variadic because its commas would otherwise
// split it into separate macro arguments. Result is a single argument, so a type with a comma of
// its own needs an alias first.
#define MERIDANE_CS_NOT_IMPLEMENTED(Result, Name, ...) \
  Result CoordinateSystemFactory::Name(__VA_ARGS__) const { detail::NotImplemented(); }

namespace cs = iso::referencing::cs;
using CSPtr = boost::shared_ptr<cs::CoordinateSystem>;
using CodeRef = const std::u16string &;
using P = CoordinateSystemFactory::Properties;
using A = CoordinateSystemFactory::AxisPtr;

// The return type stands before the class name, where the class's own typedefs are not yet
// visible; hence the aliases at namespace scope. A method that gets a real body must leave this
// list, or it would be defined twice.
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::AffineCS>, createAffineCS3, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::AffineCS>, createAffineCS2, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::CartesianCS>, createCartesianCS3, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::CartesianCS>, createCartesianCS2, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(A, createCoordinateSystemAxis, P, const std::u16string &,
                            boost::shared_ptr<cs::AxisDirection>, boost::shared_ptr<javax::units::Unit>)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createCylindricalCS2, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createCylindricalCS, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::EllipsoidalCS>, createEllipsoidalCS3, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::EllipsoidalCS>, createEllipsoidalCS2, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createLinearCS, P, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createPolarCS, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createSphericalCS, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createTimeCS, P, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createUserDefinedCS3, P, A, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createUserDefinedCS2, P, A, A)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createVerticalCS, P, A)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::CartesianCS>, createCartesianCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createCoordinateSystem, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<cs::CoordinateSystemAxis>, createCoordinateSystemAxis, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createCylindricalCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createPolarCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createSphericalCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createTimeCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(CSPtr, createVerticalCS, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<iso::metadata::citation::Citation>, getAuthority)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>>,
                            getAuthorityCodes, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<iso::util::InternationalString>, getDescriptionText, CodeRef)
MERIDANE_CS_NOT_IMPLEMENTED(boost::shared_ptr<iso::referencing::IdentifiedObject>, createObject, CodeRef)

#undef MERIDANE_CS_NOT_IMPLEMENTED

}  // namespace kprj
