// The factory interfaces: CRS, coordinate-system, datum and coordinate-
// operation factories in an object and an authority form, and Datumline's
// own conversion and authority-translation factories.
//
// Declaration order is the order of the shared virtual tables. Operations
// marked "supported by no implementation" keep their slots and argument
// counts; every implementation throws std::runtime_error "Not Implemented"
// from them (or answers an empty pointer where its own documentation says
// so). Properties arguments are ignored by every implementation. Codes are
// wide text in the form of datumline::AuthorityCode.
#ifndef DATUMLINE_FACTORIES_H
#define DATUMLINE_FACTORIES_H

#include "Operations.h"

namespace iso::referencing::crs {

// Declares abstract factories, without data of their own, that build the referencing model's
// objects: object forms assemble them from parts the caller already holds, authority forms start
// from a textual code. Results of one call feed the next: a unit goes into an ellipsoid and a
// prime meridian, those two into a geodetic datum, the datum and a coordinate system into a CRS,
// and two CRSs into an operation. Object and authority forms reuse operation names with other
// arguments, so an unqualified call on a class inheriting both is ambiguous; call through one
// interface. boost::shared_ptr has no covariant returns, so an override must repeat the exact
// return type.
class DATUMLINE_VISIBLE CRSFactory : public virtual ObjectFactory {
 public:
  // Supported by no implementation.
  virtual boost::shared_ptr<CoordinateReferenceSystem> createCompoundCRS(
      Properties properties, boost::shared_ptr<java::lang::Object> elements) const = 0;
  // The transform runs from baseCRS to the new CRS, not back. It is a bare MathTransform, whereas
  // createProjectedCRS takes a whole Conversion. The three parts come in the same order as in the
  // constructor of datumline::DerivedCRSImpl, which stores empty pointers as they are.
  virtual boost::shared_ptr<DerivedCRS> createDerivedCRS(Properties properties,
                                                         boost::shared_ptr<CoordinateReferenceSystem> baseCRS,
                                                         boost::shared_ptr<operation::MathTransform> baseToDerived,
                                                         boost::shared_ptr<cs::CoordinateSystem> derivedCS) const = 0;
  // Supported by no implementation, up to createGeocentricCRS.
  virtual boost::shared_ptr<CoordinateReferenceSystem> createEngineeringCRS(
      Properties properties, boost::shared_ptr<datum::Datum> datum,
      boost::shared_ptr<cs::CoordinateSystem> cs) const = 0;
  // Belongs to the marked run that stops just before createGeocentricCRS, as do the XML and
  // spherical operations after it.
  virtual boost::shared_ptr<CoordinateReferenceSystem> createFromWKT(const std::u16string &wkt) const = 0;
  virtual boost::shared_ptr<CoordinateReferenceSystem> createFromXML(const std::u16string &xml) const = 0;
  // Takes any CoordinateSystem, while createGeocentricCRS insists on a CartesianCS; the result
  // type is the same, so the returned pointer's static type does not tell the two apart.
  virtual boost::shared_ptr<GeocentricCRS> createGeocentricSphericalCRS(
      Properties properties, boost::shared_ptr<datum::GeodeticDatum> datum,
      boost::shared_ptr<cs::CoordinateSystem> cs) const = 0;
  // The parameter types do the checking at compile time: a plain Datum or CoordinateSystem pointer
  // does not convert, so a caller holding one must first use boost::dynamic_pointer_cast and test
  // for empty. A static cast is no substitute, because these classes inherit virtually and C++
  // forbids a static downcast from a virtual base.
  virtual boost::shared_ptr<GeocentricCRS> createGeocentricCRS(Properties properties,
                                                               boost::shared_ptr<datum::GeodeticDatum> datum,
                                                               boost::shared_ptr<cs::CartesianCS> cs) const = 0;
  // EllipsoidalCS and CartesianCS are sibling branches below CoordinateSystem, so a system made
  // for createGeocentricCRS cannot be passed here by mistake.
  virtual boost::shared_ptr<GeographicCRS> createGeographicCRS(Properties properties,
                                                               boost::shared_ptr<datum::GeodeticDatum> datum,
                                                               boost::shared_ptr<cs::EllipsoidalCS> cs) const = 0;
  // Supported by no implementation, to the end.
  virtual boost::shared_ptr<ImageCRS> createImageCRS(Properties properties, boost::shared_ptr<datum::ImageDatum> datum,
                                                     boost::shared_ptr<cs::AffineCS> cs) const = 0;
  // The base must be typed as GeographicCRS, narrower than the CoordinateReferenceSystem that
  // createDerivedCRS accepts.
  virtual boost::shared_ptr<ProjectedCRS> createProjectedCRS(Properties properties,
                                                             boost::shared_ptr<GeographicCRS> baseCRS,
                                                             boost::shared_ptr<operation::Conversion> conversion,
                                                             boost::shared_ptr<cs::CartesianCS> cs) const = 0;
  // Temporal and vertical CRSs have no interface of their own and come back as SingleCRS, so a
  // dynamic cast cannot tell them apart by kind.
  virtual boost::shared_ptr<SingleCRS> createTemporalCRS(Properties properties, boost::shared_ptr<datum::Datum> datum,
                                                         boost::shared_ptr<cs::CoordinateSystem> cs) const = 0;
  virtual boost::shared_ptr<SingleCRS> createVerticalCRS(Properties properties,
                                                         boost::shared_ptr<datum::VerticalDatum> datum,
                                                         boost::shared_ptr<cs::CoordinateSystem> cs) const = 0;
  // Declaring the copy constructor below suppresses the implicit default constructor, which
  // derived factories need, so it is asked for explicitly.
  CRSFactory() = default;
  CRSFactory(const CRSFactory &) = default;
  // Copies nothing, as there is no state at this level. Being virtual it takes a slot in the
  // table, after the creation operations; a derived interface's own assignment has another
  // parameter type and therefore adds a slot instead of overriding this one.
  virtual CRSFactory &operator=(const CRSFactory &) { return *this; }
};

// Builds a CRS from its code alone. The kind-specific operations are mostly slots without support,
// so the general createCoordinateReferenceSystem is the way in, followed by a dynamic cast to the
// kind wanted.
class DATUMLINE_VISIBLE CRSAuthorityFactory : public virtual AuthorityFactory {
 public:
  // Supported by no implementation.
  virtual boost::shared_ptr<CoordinateReferenceSystem> createCompoundCRS(const std::u16string &code) const = 0;
  // An AuthorityCode can be passed as it is, since it derives from std::u16string. Text built by
  // hand must already carry the escapes: a component named a/b has to be written a\/b, or parsing
  // sees two components, a and b. The result is typed generally; cast it dynamically to reach, for
  // example, GeographicCRS.
  virtual boost::shared_ptr<CoordinateReferenceSystem> createCoordinateReferenceSystem(
      const std::u16string &code) const = 0;
  // Supported by no implementation, up to createImageCRS.
  virtual boost::shared_ptr<DerivedCRS> createDerivedCRS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateReferenceSystem> createEngineeringCRS(const std::u16string &code) const = 0;
  // Lies in the marked run before createImageCRS, although the object form's operation of the same
  // name is outside any such run. Support has to be checked per interface, not per name.
  virtual boost::shared_ptr<GeocentricCRS> createGeocentricCRS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<GeographicCRS> createGeographicCRS(const std::u16string &code) const = 0;
  // Accepts only the empty code: a new image CRS under a generated name.
  virtual boost::shared_ptr<ImageCRS> createImageCRS(const std::u16string &code) const = 0;
  // Supported by no implementation, to the end.
  virtual boost::shared_ptr<ProjectedCRS> createProjectedCRS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<SingleCRS> createTemporalCRS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<SingleCRS> createVerticalCRS(const std::u16string &code) const = 0;
  CRSAuthorityFactory() = default;
  CRSAuthorityFactory(const CRSAuthorityFactory &) = default;
  virtual CRSAuthorityFactory &operator=(const CRSAuthorityFactory &) { return *this; }
};

}  // namespace iso::referencing::crs

namespace iso::referencing::cs {

// Every creation operation is supported by no implementation; the numbers
// in the names tell the overloads' axis counts apart.
class DATUMLINE_VISIBLE CSFactory : public virtual ObjectFactory {
 public:
  using AxisPtr = boost::shared_ptr<CoordinateSystemAxis>;
  // In this pair three axes come before two. Swapping the declarations would still compile, but a
  // caller built against the old order would reach the three-axis operation while passing only two
  // axes.
  virtual boost::shared_ptr<AffineCS> createAffineCS3(Properties p, AxisPtr a0, AxisPtr a1, AxisPtr a2) const = 0;
  virtual boost::shared_ptr<AffineCS> createAffineCS2(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  // datumline::createCartesianCS offers the same choice of two or three axes as free functions,
  // and its result has the type that CRSFactory::createGeocentricCRS requires.
  virtual boost::shared_ptr<CartesianCS> createCartesianCS3(Properties p, AxisPtr a0, AxisPtr a1, AxisPtr a2) const = 0;
  virtual boost::shared_ptr<CartesianCS> createCartesianCS2(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  // For an axis made without a factory, datumline::createCoordinateSystemAxis takes a direction, a
  // unit and a range, and no abbreviation.
  virtual AxisPtr createCoordinateSystemAxis(Properties p, const std::u16string &abbreviation,
                                             boost::shared_ptr<AxisDirection> direction,
                                             boost::shared_ptr<javax::units::Unit> unit) const = 0;
  // The numbering is uneven here: the two-axis form carries a 2, while the three-axis form that
  // follows has no number. Count the parameters instead of relying on the name.
  virtual boost::shared_ptr<CoordinateSystem> createCylindricalCS2(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createCylindricalCS(Properties p, AxisPtr a0, AxisPtr a1,
                                                                  AxisPtr a2) const = 0;
  virtual boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                AxisPtr a2) const = 0;
  virtual boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS2(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createLinearCS(Properties p, AxisPtr a0) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createPolarCS(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createSphericalCS(Properties p, AxisPtr a0, AxisPtr a1,
                                                                AxisPtr a2) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createTimeCS(Properties p, AxisPtr a0) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createUserDefinedCS3(Properties p, AxisPtr a0, AxisPtr a1,
                                                                   AxisPtr a2) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createUserDefinedCS2(Properties p, AxisPtr a0, AxisPtr a1) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createVerticalCS(Properties p, AxisPtr a0) const = 0;
  CSFactory() = default;
  CSFactory(const CSFactory &) = default;
  virtual CSFactory &operator=(const CSFactory &) { return *this; }
};

// Coordinate systems and units by code. The two marked runs leave out createEllipsoidalCS and
// createUnit, which are the operations callers can rely on the markers to permit.
class DATUMLINE_VISIBLE CSAuthorityFactory : public virtual AuthorityFactory {
 public:
  // Supported by no implementation, up to createEllipsoidalCS.
  virtual boost::shared_ptr<CartesianCS> createCartesianCS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createCoordinateSystem(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateSystemAxis> createCoordinateSystemAxis(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createCylindricalCS(const std::u16string &code) const = 0;
  // This ends the first marked run and is not part of it; the marker that follows starts a new run
  // with createPolarCS.
  virtual boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS(const std::u16string &code) const = 0;
  // Supported by no implementation, up to createUnit.
  virtual boost::shared_ptr<CoordinateSystem> createPolarCS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createSphericalCS(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<CoordinateSystem> createTimeCS(const std::u16string &code) const = 0;
  // Ends the second marked run without belonging to it. The result is what DatumFactory takes as
  // the unit of an ellipsoid or a prime meridian.
  virtual boost::shared_ptr<javax::units::Unit> createUnit(const std::u16string &code) const = 0;
  // Supported by no implementation.
  virtual boost::shared_ptr<CoordinateSystem> createVerticalCS(const std::u16string &code) const = 0;
  CSAuthorityFactory() = default;
  CSAuthorityFactory(const CSAuthorityFactory &) = default;
  virtual CSAuthorityFactory &operator=(const CSAuthorityFactory &) { return *this; }
};

}  // namespace iso::referencing::cs

namespace iso::referencing::datum {

// Builds datums bottom up: createEllipsoid and createPrimeMeridian come first, because
// createGeodeticDatum takes both results.
class DATUMLINE_VISIBLE DatumFactory : public virtual ObjectFactory {
 public:
  // An ellipsoid from its semi-major axis and a second defining value.
  virtual boost::shared_ptr<Ellipsoid> createEllipsoid(Properties properties, double semiMajorAxis,
                                                       double secondDefiningValue,
                                                       boost::shared_ptr<javax::units::Unit> unit) const = 0;
  // The next two are supported by no implementation.
  virtual boost::shared_ptr<Datum> createEngineeringDatum(Properties properties) const = 0;
  // Second of the two operations the marker above covers. Its arguments have the same types as
  // those of createEllipsoid, so the compiler cannot notice a call to the wrong one.
  virtual boost::shared_ptr<Ellipsoid> createFlattenedSphere(Properties properties, double semiMajorAxis,
                                                             double inverseFlattening,
                                                             boost::shared_ptr<javax::units::Unit> unit) const = 0;
  // The returned type fits CRSFactory's geocentric and geographic operations directly, with no
  // cast.
  virtual boost::shared_ptr<GeodeticDatum> createGeodeticDatum(
      Properties properties, boost::shared_ptr<Ellipsoid> ellipsoid,
      boost::shared_ptr<PrimeMeridian> primeMeridian) const = 0;
  // Supported by no implementation.
  virtual boost::shared_ptr<ImageDatum> createImageDatum(Properties properties,
                                                         boost::shared_ptr<java::lang::Object> pixelInCell) const = 0;
  // Longitude and unit are the pair that PrimeMeridian exposes as getGreenwichLongitude and
  // getAngularUnit, so pass an angular unit, not the ellipsoid's linear one.
  virtual boost::shared_ptr<PrimeMeridian> createPrimeMeridian(Properties properties, double longitude,
                                                               boost::shared_ptr<javax::units::Unit> unit) const = 0;
  // The next two are supported by no implementation.
  virtual boost::shared_ptr<Datum> createTemporalDatum(Properties properties,
                                                       boost::shared_ptr<java::util::Date> origin) const = 0;
  // Second of the two operations under the marker above.
  virtual boost::shared_ptr<VerticalDatum> createVerticalDatum(Properties properties,
                                                               boost::shared_ptr<VerticalDatumType> type) const = 0;
  DatumFactory() = default;
  DatumFactory(const DatumFactory &) = default;
  virtual DatumFactory &operator=(const DatumFactory &) { return *this; }
};

// Datums and ellipsoids by code; the arguments are text throughout, so the operation called, not
// the argument type, states which kind is expected.
class DATUMLINE_VISIBLE DatumAuthorityFactory : public virtual AuthorityFactory {
 public:
  // Returns the general type. To use the result in createGeocentricCRS, cast it dynamically to
  // GeodeticDatum and test for empty, since an ImageDatum or VerticalDatum is a Datum too.
  virtual boost::shared_ptr<Datum> createDatum(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<Ellipsoid> createEllipsoid(const std::u16string &code) const = 0;
  // Supported by no implementation.
  virtual boost::shared_ptr<Datum> createEngineeringDatum(const std::u16string &code) const = 0;
  // Already typed for the CRS factories, so it spares the cast that createDatum's result needs.
  virtual boost::shared_ptr<GeodeticDatum> createGeodeticDatum(const std::u16string &code) const = 0;
  // The next four are supported by no implementation.
  virtual boost::shared_ptr<ImageDatum> createImageDatum(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<PrimeMeridian> createPrimeMeridian(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<Datum> createTemporalDatum(const std::u16string &code) const = 0;
  virtual boost::shared_ptr<VerticalDatum> createVerticalDatum(const std::u16string &code) const = 0;
  DatumAuthorityFactory() = default;
  DatumAuthorityFactory(const DatumAuthorityFactory &) = default;
  virtual DatumAuthorityFactory &operator=(const DatumAuthorityFactory &) { return *this; }
};

}  // namespace iso::referencing::datum

namespace iso::referencing::operation {

// Finds the operation that leads from one CRS to another; datumline::areRelatable is built on it
// and asks whether the operation found has a math transform.
class DATUMLINE_VISIBLE CoordinateOperationFactory : public virtual ObjectFactory {
 public:
  // Supported by no implementation.
  virtual boost::shared_ptr<CoordinateOperation> createConcatenatedOperation(
      Properties properties, boost::shared_ptr<java::lang::Object> operations) const = 0;
  // Direction matters: both parameters have the same type, so swapped arguments compile and ask
  // for the opposite operation. Check the result for empty before use; the free functions in
  // Creators.h report a missing operation as std::runtime_error.
  virtual boost::shared_ptr<CoordinateOperation> createOperation(
      boost::shared_ptr<crs::CoordinateReferenceSystem> sourceCRS,
      boost::shared_ptr<crs::CoordinateReferenceSystem> targetCRS) const = 0;
  // Supported by no implementation.
  virtual boost::shared_ptr<CoordinateOperation> createOperationWithMethod(
      boost::shared_ptr<crs::CoordinateReferenceSystem> sourceCRS,
      boost::shared_ptr<crs::CoordinateReferenceSystem> targetCRS,
      boost::shared_ptr<java::lang::Object> method) const = 0;
  CoordinateOperationFactory() = default;
  CoordinateOperationFactory(const CoordinateOperationFactory &) = default;
  virtual CoordinateOperationFactory &operator=(const CoordinateOperationFactory &) { return *this; }
};

// Both operations are supported by no implementation.
class DATUMLINE_VISIBLE CoordinateOperationAuthorityFactory : public virtual AuthorityFactory {
 public:
  virtual boost::shared_ptr<CoordinateOperation> createCoordinateOperation(const std::u16string &code) const = 0;
  // Both codes are plain text, so swapping source and target goes unnoticed by the compiler.
  virtual boost::shared_ptr<CoordinateOperation> createFromCoordinateReferenceSystemCodes(
      const std::u16string &sourceCode, const std::u16string &targetCode) const = 0;
  // Declares no constructors, so the implicit default and copy constructors remain; the other
  // factories default theirs because they declare a copy constructor.
  virtual CoordinateOperationAuthorityFactory &operator=(const CoordinateOperationAuthorityFactory &) { return *this; }
};

}  // namespace iso::referencing::operation

namespace datumline {

// Conversions between a CRS and its geodetic or geocentric form or another
// unit.
class DATUMLINE_VISIBLE CoordinateConversionFactory : public virtual iso::referencing::ObjectFactory {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  using OperationPtr = boost::shared_ptr<iso::referencing::operation::CoordinateOperation>;
  // Needs just the source CRS, as the target follows from the operation's name.
  virtual OperationPtr createGeodeticConversion(const CRSPtr &crs) const = 0;
  virtual OperationPtr createGeocentricConversion(const CRSPtr &crs) const = 0;
  // Takes its pointers by value, unlike the const references of the operations around it. An
  // override must match that exactly, or it becomes a separate function and leaves the class
  // abstract.
  virtual OperationPtr createUnitConversion(CRSPtr sourceCRS, boost::shared_ptr<javax::units::Unit> unit) const = 0;
  // Supported by no implementation.
  virtual OperationPtr createConversion(const CRSPtr &sourceCRS, const CRSPtr &targetCRS) const = 0;
};

// Declares no virtual assignment, and neither does the object form above; adding one would put a
// new slot in the shared table.
class DATUMLINE_VISIBLE CoordinateConversionAuthorityFactory : public virtual iso::referencing::AuthorityFactory {
 public:
  using OperationPtr = boost::shared_ptr<iso::referencing::operation::CoordinateOperation>;
  virtual OperationPtr createGeodeticConversion(const std::u16string &code) const = 0;
  virtual OperationPtr createGeocentricConversion(const std::u16string &code) const = 0;
  // Supported by no implementation.
  virtual OperationPtr createUnitConversion(const std::u16string &code, const std::u16string &unitCode) const = 0;
  // Outside the marker above, which covers createUnitConversion alone, whereas the object form's
  // createConversion is marked unsupported. Source comes first, then target.
  virtual OperationPtr createConversion(const std::u16string &sourceCode, const std::u16string &targetCode) const = 0;
};

// Translation of codes between authorities (such as "EPSG" and "KPRJ").
class DATUMLINE_VISIBLE AuthorityTranslationFactory : public virtual iso::referencing::Factory {
 public:
  using NameSet = iso::basictypes::implementation::collections::Set<std::u16string>;
  // The authority names it translates from.
  virtual boost::shared_ptr<NameSet> getSourceAuthorities() const = 0;
  // The authority names it translates a source authority's codes to.
  virtual boost::shared_ptr<NameSet> getTargetAuthorities(const std::u16string &sourceAuthority) const = 0;
  // Writes the code that names, in the target authority, what code names in
  // the source authority into translatedCode.
  virtual void translate(const std::u16string &sourceAuthority, const std::u16string &code,
                         const std::u16string &targetAuthority, std::u16string &translatedCode) const = 0;
};

}  // namespace datumline

#endif
