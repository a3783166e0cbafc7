// Test stand-ins of the eleven factory interfaces: every operation throws
// std::runtime_error "Not Implemented" unless a test class overrides it.
// Written out from the declarations of <datumline/Factories.h>; a test
// plug-in or host builds its factories from these, adding only what a test
// calls. Each sits in a namespace "stubs" inside its interface's namespace,
// so the declarations read as they do there.
#ifndef DATUMLINE_TEST_STUB_FACTORIES_H
#define DATUMLINE_TEST_STUB_FACTORIES_H

#include <datumline/Interfaces.h>

#include <stdexcept>

namespace iso::referencing::stubs {

// Ends each stub below by throwing, which is why their bodies have no return statement:
// [[noreturn]] tells the compiler that control does not come back. If this were changed to return,
// the stubs with a result would run off their end, which is undefined behaviour. It is inline so
// that several sources of one program can include the header. Stubs in other namespaces spell out
// iso::referencing::stubs, since a plain stubs:: there would find their own nested namespace
// first.
[[noreturn]] inline void NotImplemented() { throw std::runtime_error("Not Implemented"); }

// The operations every authority factory adds.
class StubAuthorityFactory : public virtual AuthorityFactory {
 public:
  // This class shares a namespace with NotImplemented, so the short name is enough here.
  boost::shared_ptr<metadata::citation::Citation> getAuthority() const override { NotImplemented(); }
  boost::shared_ptr<basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &) const override {
    NotImplemented();
  }
  boost::shared_ptr<util::InternationalString> getDescriptionText(const std::u16string &) const override {
    NotImplemented();
  }
  // Does not forward to the specific create operations. A test class that overrides createDatum,
  // for example, still gets the exception from createObject until it overrides that as well.
  boost::shared_ptr<IdentifiedObject> createObject(const std::u16string &) const override { NotImplemented(); }
};

}  // namespace iso::referencing::stubs

namespace iso::referencing::crs::stubs {

// Parameters are left unnamed because no stub reads them. An override must repeat the return type
// exactly: shared pointers to related classes are not covariant, so a narrower pointer type does
// not compile, though a narrower object can be returned through the declared one.
class StubCRSFactory : public virtual CRSFactory {
 public:
  // The components arrive as a plain java::lang::Object, so the signature does not say what holds
  // them; an override that reads them has to find the concrete type itself.
  boost::shared_ptr<CoordinateReferenceSystem> createCompoundCRS(Properties,
                                                                 boost::shared_ptr<java::lang::Object>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Takes a MathTransform and any CoordinateReferenceSystem as base, whereas createProjectedCRS
  // wants a GeographicCRS and a Conversion. An override of one cannot simply pass its arguments on
  // to the other.
  boost::shared_ptr<DerivedCRS> createDerivedCRS(Properties, boost::shared_ptr<CoordinateReferenceSystem>,
                                                 boost::shared_ptr<operation::MathTransform>,
                                                 boost::shared_ptr<cs::CoordinateSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The result is the general CoordinateReferenceSystem and the datum the general Datum, so
  // nothing in the types marks the object as an engineering one.
  boost::shared_ptr<CoordinateReferenceSystem> createEngineeringCRS(
      Properties, boost::shared_ptr<datum::Datum>, boost::shared_ptr<cs::CoordinateSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Throws without looking at the text, so empty, malformed and valid input all end in the same
  // std::runtime_error. A test of parse errors needs an override that tells them apart.
  boost::shared_ptr<CoordinateReferenceSystem> createFromWKT(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateReferenceSystem> createFromXML(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Differs from createGeocentricCRS only in accepting any CoordinateSystem where that one demands
  // a CartesianCS. They are separate names, so overriding one leaves the other throwing.
  boost::shared_ptr<GeocentricCRS> createGeocentricSphericalCRS(
      Properties, boost::shared_ptr<datum::GeodeticDatum>, boost::shared_ptr<cs::CoordinateSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeocentricCRS> createGeocentricCRS(Properties, boost::shared_ptr<datum::GeodeticDatum>,
                                                       boost::shared_ptr<cs::CartesianCS>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeographicCRS> createGeographicCRS(Properties, boost::shared_ptr<datum::GeodeticDatum>,
                                                       boost::shared_ptr<cs::EllipsoidalCS>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ImageCRS> createImageCRS(Properties, boost::shared_ptr<datum::ImageDatum>,
                                             boost::shared_ptr<cs::AffineCS>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ProjectedCRS> createProjectedCRS(Properties, boost::shared_ptr<GeographicCRS>,
                                                     boost::shared_ptr<operation::Conversion>,
                                                     boost::shared_ptr<cs::CartesianCS>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Asks only for a Datum, while createVerticalCRS asks for a VerticalDatum; the compiler will
  // therefore accept a datum of the wrong kind here but not there.
  boost::shared_ptr<SingleCRS> createTemporalCRS(Properties, boost::shared_ptr<datum::Datum>,
                                                 boost::shared_ptr<cs::CoordinateSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<SingleCRS> createVerticalCRS(Properties, boost::shared_ptr<datum::VerticalDatum>,
                                                 boost::shared_ptr<cs::CoordinateSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::crs::stubs

namespace iso::referencing::crs::stubs {

// The same kinds of CRS as StubCRSFactory makes, but from a code alone. A test class that derives
// from both stubs inherits equal names from two bases, so a call such as createImageCRS on that
// class itself is ambiguous without using declarations; calls through either interface are not
// affected.
class StubCRSAuthorityFactory : public virtual CRSAuthorityFactory,
                                public virtual iso::referencing::stubs::StubAuthorityFactory {
 public:
  boost::shared_ptr<CoordinateReferenceSystem> createCompoundCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The general entry point is independent of the specific ones: overriding createProjectedCRS
  // does not make a projected code work here.
  boost::shared_ptr<CoordinateReferenceSystem> createCoordinateReferenceSystem(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<DerivedCRS> createDerivedCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateReferenceSystem> createEngineeringCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeocentricCRS> createGeocentricCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeographicCRS> createGeographicCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ImageCRS> createImageCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ProjectedCRS> createProjectedCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<SingleCRS> createTemporalCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<SingleCRS> createVerticalCRS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::crs::stubs

namespace iso::referencing::cs::stubs {

// Where a name ends in a digit, it is the number of axes: createAffineCS3 takes three and
// createAffineCS2 two. The names without a digit vary: three for createCylindricalCS and
// createSphericalCS, two for createPolarCS, one for the linear, time and vertical systems.
// Separate names also mean that overriding one form does not hide the other.
class StubCSFactory : public virtual CSFactory {
 public:
  boost::shared_ptr<AffineCS> createAffineCS3(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<AffineCS> createAffineCS2(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CartesianCS> createCartesianCS3(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CartesianCS> createCartesianCS2(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Returns the same AxisPtr type that the other operations take, so a test class that builds
  // whole coordinate systems through this factory needs this override as well as that of the
  // system.
  AxisPtr createCoordinateSystemAxis(Properties, const std::u16string &, boost::shared_ptr<AxisDirection>,
                                     boost::shared_ptr<javax::units::Unit>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createCylindricalCS2(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The three-axis form, despite having no digit in its name; createCylindricalCS2 is the two-axis
  // one. The axes share one type, so the compiler cannot notice two of them swapped.
  boost::shared_ptr<CoordinateSystem> createCylindricalCS(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS3(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS2(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createLinearCS(Properties, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createPolarCS(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createSphericalCS(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createTimeCS(Properties, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createUserDefinedCS3(Properties, AxisPtr, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createUserDefinedCS2(Properties, AxisPtr, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createVerticalCS(Properties, AxisPtr) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::cs::stubs

namespace iso::referencing::cs::stubs {

// No axis count appears in these signatures, because the code alone has to determine it;
// createCartesianCS stands where StubCSFactory has a two-axis and a three-axis form. Affine,
// linear and user-defined systems have no operation of their own here. The StubAuthorityFactory
// base is virtual, so a test class that combines several authority stubs holds it once.
class StubCSAuthorityFactory : public virtual CSAuthorityFactory,
                               public virtual iso::referencing::stubs::StubAuthorityFactory {
 public:
  boost::shared_ptr<CartesianCS> createCartesianCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createCoordinateSystem(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystemAxis> createCoordinateSystemAxis(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createCylindricalCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<EllipsoidalCS> createEllipsoidalCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createPolarCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createSphericalCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createTimeCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The one create operation declared in this class whose result is neither a coordinate system
  // nor an axis.
  boost::shared_ptr<javax::units::Unit> createUnit(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<CoordinateSystem> createVerticalCS(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::cs::stubs

namespace iso::referencing::datum::stubs {

// Ellipsoid and prime meridian are made by the same factory as the geodetic datum that takes them,
// so a test that goes through all three steps overrides three operations.
class StubDatumFactory : public virtual DatumFactory {
 public:
  boost::shared_ptr<Ellipsoid> createEllipsoid(Properties, double, double,
                                               boost::shared_ptr<javax::units::Unit>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<Datum> createEngineeringDatum(Properties) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Has exactly the parameter types of createEllipsoid, so only the name tells an override how to
  // read the two numbers. Calling one in place of the other compiles without a complaint.
  boost::shared_ptr<Ellipsoid> createFlattenedSphere(Properties, double, double,
                                                     boost::shared_ptr<javax::units::Unit>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeodeticDatum> createGeodeticDatum(Properties, boost::shared_ptr<Ellipsoid>,
                                                       boost::shared_ptr<PrimeMeridian>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ImageDatum> createImageDatum(Properties, boost::shared_ptr<java::lang::Object>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The number comes with its unit, so an override that compares or stores the value has to take
  // both into account: 180 in degrees and 200 in gradians are the same angle.
  boost::shared_ptr<PrimeMeridian> createPrimeMeridian(Properties, double,
                                                       boost::shared_ptr<javax::units::Unit>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<Datum> createTemporalDatum(Properties, boost::shared_ptr<java::util::Date>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The kind of vertical datum is a typed argument here, whereas createImageDatum receives its
  // extra argument as a plain java::lang::Object.
  boost::shared_ptr<VerticalDatum> createVerticalDatum(Properties,
                                                       boost::shared_ptr<VerticalDatumType>) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::datum::stubs

namespace iso::referencing::datum::stubs {

// Covers ellipsoids and prime meridians besides datums, each returned as its own type. There is no
// counterpart of createFlattenedSphere, since a caller with a code supplies no numbers.
class StubDatumAuthorityFactory : public virtual DatumAuthorityFactory,
                                  public virtual iso::referencing::stubs::StubAuthorityFactory {
 public:
  // Does not try the specific operations below, so a test that looks a datum up by either route
  // has to override both.
  boost::shared_ptr<Datum> createDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<Ellipsoid> createEllipsoid(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<Datum> createEngineeringDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<GeodeticDatum> createGeodeticDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<ImageDatum> createImageDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<PrimeMeridian> createPrimeMeridian(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<Datum> createTemporalDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  boost::shared_ptr<VerticalDatum> createVerticalDatum(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::datum::stubs

namespace iso::referencing::operation::stubs {

// Of the three operations only createConcatenatedOperation takes Properties; the other two start
// from a pair of CRSs.
class StubCoordinateOperationFactory : public virtual CoordinateOperationFactory {
 public:
  boost::shared_ptr<CoordinateOperation> createConcatenatedOperation(
      Properties, boost::shared_ptr<java::lang::Object>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Both arguments have the same type, so the compiler cannot catch a swapped pair; a test that
  // cares about direction has to check the order in its override.
  boost::shared_ptr<CoordinateOperation> createOperation(
      boost::shared_ptr<crs::CoordinateReferenceSystem>,
      boost::shared_ptr<crs::CoordinateReferenceSystem>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // A name of its own, not an overload of createOperation, so an override of the two-argument form
  // does not answer a call that names a method.
  boost::shared_ptr<CoordinateOperation> createOperationWithMethod(
      boost::shared_ptr<crs::CoordinateReferenceSystem>, boost::shared_ptr<crs::CoordinateReferenceSystem>,
      boost::shared_ptr<java::lang::Object>) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::operation::stubs

namespace iso::referencing::operation::stubs {

class StubCoordinateOperationAuthorityFactory : public virtual CoordinateOperationAuthorityFactory,
                                                public virtual iso::referencing::stubs::StubAuthorityFactory {
 public:
  boost::shared_ptr<CoordinateOperation> createCoordinateOperation(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Gives back a single operation, not a set, so an override that knows several for one pair of
  // codes has to choose. Like the CRS pair of createOperation, the two codes can be swapped
  // unnoticed.
  boost::shared_ptr<CoordinateOperation> createFromCoordinateReferenceSystemCodes(
      const std::u16string &, const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace iso::referencing::operation::stubs

namespace datumline::stubs {

// This namespace lies outside iso, so the helper can only be reached by its full name.
class StubCoordinateConversionFactory : public virtual CoordinateConversionFactory {
 public:
  OperationPtr createGeodeticConversion(const CRSPtr &) const override { iso::referencing::stubs::NotImplemented(); }
  OperationPtr createGeocentricConversion(const CRSPtr &) const override { iso::referencing::stubs::NotImplemented(); }
  // Takes its CRSPtr by value while the other three take const references. An override must copy
  // that difference: with the override keyword a mismatch fails to compile, and without it the
  // mismatch adds an unrelated overload while calls through the interface still throw.
  OperationPtr createUnitConversion(CRSPtr, boost::shared_ptr<javax::units::Unit>) const override {
    iso::referencing::stubs::NotImplemented();
  }
  OperationPtr createConversion(const CRSPtr &, const CRSPtr &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace datumline::stubs

namespace datumline::stubs {

// Has the same four names as StubCoordinateConversionFactory, with codes in place of objects. In a
// test class, overriding one overload hides inherited ones of that name for direct calls, but not
// for calls through an interface.
class StubCoordinateConversionAuthorityFactory : public virtual CoordinateConversionAuthorityFactory,
                                                 public virtual iso::referencing::stubs::StubAuthorityFactory {
 public:
  OperationPtr createGeodeticConversion(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  OperationPtr createGeocentricConversion(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // Takes two strings just as createConversion does, so the signature does not show that the
  // second argument plays a different part in each.
  OperationPtr createUnitConversion(const std::u16string &, const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  OperationPtr createConversion(const std::u16string &, const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace datumline::stubs

namespace datumline::stubs {

// Has no StubAuthorityFactory among its bases, so the general operations such as createObject are
// not part of this stub.
class StubAuthorityTranslationFactory : public virtual AuthorityTranslationFactory {
 public:
  boost::shared_ptr<NameSet> getSourceAuthorities() const override { iso::referencing::stubs::NotImplemented(); }
  boost::shared_ptr<NameSet> getTargetAuthorities(const std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
  // The only stub here without a return value: the result goes into the last argument. The stub
  // throws before touching it, so the caller's string keeps its old content. An override that
  // forgets to assign it still compiles and leaves that old content looking like an answer.
  void translate(const std::u16string &, const std::u16string &, const std::u16string &,
                 std::u16string &) const override {
    iso::referencing::stubs::NotImplemented();
  }
};

}  // namespace datumline::stubs

#endif
