// The binary contract of the referencing interfaces: the order of their
// virtual operations, which bases are virtual, and assignment through an
// interface that changes nothing.
#define FAKES_NAMESPACE host
#include "fakes.h"

#include "CodeList.h"

#include <basictypesimpl/Collections.h>
#include <datumline/DerivedCRSImpl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

namespace {

namespace ir = iso::referencing;
namespace col = iso::basictypes::implementation::collections;
namespace numerics = iso::basictypes::primitive::numerics;

// The virtual-table slot of a virtual member function (Itanium C++ ABI: the
// pointer to member holds 1 + the slot's byte offset).
template <class F>
long Slot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &f, sizeof f);
  EXPECT_EQ(raw[0] & 1, 1) << "not a virtual function";
  return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void *)));
}

template <class... F>
std::vector<long> Slots(F... f) {
  return {Slot(f)...};
}

// Own operations of an interface sit in consecutive slots in the listed
// order; `first` is the first one's slot when the interface is a root (after
// the two destructor entries when the destructor comes first), or -1 for a
// derived interface, whose own slots follow its primary base's.
void ExpectConsecutive(const char *name, long first, const std::vector<long> &slots) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(slots.empty());
  if (first >= 0) {
    EXPECT_EQ(slots[0], first);
  }
  for (size_t i = 1; i < slots.size(); ++i) EXPECT_EQ(slots[i], slots[i - 1] + 1) << "operation " << i;
}

template <class T>
using Assign = T &(T::*)(const T &);

#define OPS(T, first, ...) #T, first, Slots(__VA_ARGS__)

TEST(InterfaceSlots, RootInterfacesKeepTheirOrder) {
  using ir::IdentifiedObject;
  using ir::operation::MathTransform;
  using ir::operation::Matrix;
  using iso::metadata::referencing::ReferenceSystem;
  using iso::util::InternationalString;
  using Str = std::u16string (InternationalString::*)() const;
  using StrLocale = std::u16string (InternationalString::*)(const std::locale &) const;
  using Iter = java::util::Iterator<int>;
  using Able = java::util::Iterable<int>;

  ExpectConsecutive(OPS(IdentifiedObject, 2, &IdentifiedObject::getAlias, &IdentifiedObject::getIdentifiers,
                        &IdentifiedObject::getName, &IdentifiedObject::getRemarks, &IdentifiedObject::toWKT,
                        &IdentifiedObject::equal, &IdentifiedObject::equivalent,
                        static_cast<Assign<IdentifiedObject>>(&IdentifiedObject::operator=)));
  ExpectConsecutive(OPS(ReferenceSystem, 2, &ReferenceSystem::getDomainOfValidity, &ReferenceSystem::getName,
                        static_cast<Assign<ReferenceSystem>>(&ReferenceSystem::operator=)));
  ExpectConsecutive(OPS(MathTransform, 2, &MathTransform::derivative, &MathTransform::getSourceDimensions,
                        &MathTransform::getTargetDimensions, &MathTransform::inverse, &MathTransform::isIdentity,
                        &MathTransform::toWKT, &MathTransform::transformFloats, &MathTransform::transform,
                        &MathTransform::transformPoint, static_cast<Assign<MathTransform>>(&MathTransform::operator=)));
  ExpectConsecutive(OPS(Matrix, 2, &Matrix::clone, &Matrix::getElement, &Matrix::getNumColumns, &Matrix::getNumRows));
  // Destructor third: toString, toString, two destructor entries, assignment.
  ExpectConsecutive(OPS(InternationalString, 0, static_cast<StrLocale>(&InternationalString::toString),
                        static_cast<Str>(&InternationalString::toString)));
  EXPECT_EQ(Slot(static_cast<Assign<InternationalString>>(&InternationalString::operator=)), 4);
  // Iterator: destructor fourth; Iterable: destructor second.
  ExpectConsecutive(OPS(Iterator, 0, &Iter::hasNext, &Iter::next, &Iter::remove));
  EXPECT_EQ(Slot(static_cast<Assign<Iter>>(&Iter::operator=)), 5);
  EXPECT_EQ(Slot(&Able::iterator), 0);
  EXPECT_EQ(Slot(static_cast<Assign<Able>>(&Able::operator=)), 3);
  // CharSequence has no virtual destructor: its operations start the table.
  ExpectConsecutive(OPS(CharSequence, 0, &java::lang::CharSequence::charAt, &java::lang::CharSequence::length,
                        &java::lang::CharSequence::subSequence, &java::lang::CharSequence::toString));
  // Units and converters: java::lang::Object's destructor comes first.
  using javax::units::Converter;
  using javax::units::Unit;
  ExpectConsecutive(OPS(Converter, 2, &Converter::convert, &Converter::equals, &Converter::inverse,
                        &Converter::isLinear, static_cast<Assign<Converter>>(&Converter::operator=)));
  ExpectConsecutive(OPS(Unit, 2, &Unit::alternate, &Unit::getDimension, &Unit::equals, &Unit::getConverterTo,
                        &Unit::getSystemUnit, &Unit::isCompatible, &Unit::inverse, &Unit::plus, &Unit::pow,
                        &Unit::times, &Unit::getSymbol, static_cast<Assign<Unit>>(&Unit::operator=)));
  using iso::metadata::citation::Citation;
  ExpectConsecutive(OPS(Citation, 2, &Citation::getTitle, static_cast<Assign<Citation>>(&Citation::operator=)));
  ExpectConsecutive(OPS(Integer, 2, &numerics::Integer::charValue, &numerics::Integer::unsignedCharValue,
                        &numerics::Integer::shortValue, &numerics::Integer::unsignedShortValue,
                        &numerics::Integer::intValue, &numerics::Integer::unsignedIntValue,
                        &numerics::Integer::longValue, &numerics::Integer::unsignedLongValue));
  using Pair = col::KeyValuePair<int, int>;
  ExpectConsecutive(OPS(KeyValuePair, 2, &Pair::getKey, &Pair::getValue));
  using ir::Factory;
  EXPECT_EQ(Slot(&Factory::getVendor), 2);
}

TEST(InterfaceSlots, DerivedInterfacesKeepTheirOrder) {
  using namespace ir;
  using crs::CRSAuthorityFactory;
  using crs::CRSFactory;
  using cs::CoordinateSystem;
  using cs::CoordinateSystemAxis;
  using cs::CSAuthorityFactory;
  using datum::DatumFactory;
  using datum::Ellipsoid;
  using operation::CoordinateOperation;
  using text = iso::basictypes::primitive::text::CharacterString;
  ExpectConsecutive(
      OPS(CoordinateReferenceSystem, -1, &crs::CoordinateReferenceSystem::getCoordinateSystem,
          static_cast<Assign<crs::CoordinateReferenceSystem>>(&crs::CoordinateReferenceSystem::operator=)));
  ExpectConsecutive(OPS(GeneralDerivedCRS, -1, &crs::GeneralDerivedCRS::getBaseCRS,
                        &crs::GeneralDerivedCRS::getConversionFromBase,
                        static_cast<Assign<crs::GeneralDerivedCRS>>(&crs::GeneralDerivedCRS::operator=)));
  ExpectConsecutive(OPS(CoordinateSystem, -1, &CoordinateSystem::getAxis, &CoordinateSystem::getDimension,
                        static_cast<Assign<CoordinateSystem>>(&CoordinateSystem::operator=)));
  ExpectConsecutive(OPS(CoordinateSystemAxis, -1, &CoordinateSystemAxis::getAbbreviation,
                        &CoordinateSystemAxis::getDirection, &CoordinateSystemAxis::getUnit,
                        &CoordinateSystemAxis::getMinimumValue, &CoordinateSystemAxis::getMaximumValue,
                        &CoordinateSystemAxis::getRangeMeaning,
                        static_cast<Assign<CoordinateSystemAxis>>(&CoordinateSystemAxis::operator=)));
  ExpectConsecutive(OPS(Ellipsoid, -1, &Ellipsoid::getAxisUnit, &Ellipsoid::getInverseFlattening,
                        &Ellipsoid::getSemiMajorAxis, &Ellipsoid::getSemiMinorAxis, &Ellipsoid::isFlattened,
                        &Ellipsoid::isSphere, static_cast<Assign<Ellipsoid>>(&Ellipsoid::operator=)));
  ExpectConsecutive(OPS(CoordinateOperation, -1, &CoordinateOperation::getMathTransform,
                        &CoordinateOperation::getCoordinateOperationAccuracy, &CoordinateOperation::getDomainOfValidity,
                        &CoordinateOperation::getOperationVersion, &CoordinateOperation::getSourceCRS,
                        &CoordinateOperation::getTargetCRS, &CoordinateOperation::getScope));
  ExpectConsecutive(OPS(CharacterString, -1, &text::getLength, &text::getCharacterAt, &text::getCharacters,
                        &text::getEncodingCode, &text::toString, &text::toWideString));
  ExpectConsecutive(OPS(AuthorityFactory, -1, &AuthorityFactory::getAuthority, &AuthorityFactory::getAuthorityCodes,
                        &AuthorityFactory::getDescriptionText, &AuthorityFactory::createObject,
                        static_cast<Assign<AuthorityFactory>>(&AuthorityFactory::operator=)));
  // The supported factory operations sit where callers expect them among
  // the unsupported ones.
  const std::vector<long> crsFactory =
      Slots(&CRSFactory::createCompoundCRS, &CRSFactory::createDerivedCRS, &CRSFactory::createEngineeringCRS,
            &CRSFactory::createFromWKT, &CRSFactory::createFromXML, &CRSFactory::createGeocentricSphericalCRS,
            &CRSFactory::createGeocentricCRS, &CRSFactory::createGeographicCRS, &CRSFactory::createImageCRS,
            &CRSFactory::createProjectedCRS, &CRSFactory::createTemporalCRS, &CRSFactory::createVerticalCRS,
            static_cast<Assign<CRSFactory>>(&CRSFactory::operator=));
  ExpectConsecutive("CRSFactory", -1, crsFactory);
  EXPECT_EQ(Slot(&CRSFactory::createDerivedCRS) - crsFactory[0], 1);
  EXPECT_EQ(Slot(&CRSFactory::createGeocentricCRS) - crsFactory[0], 6);
  EXPECT_EQ(Slot(&CRSFactory::createGeographicCRS) - crsFactory[0], 7);
  const long crsAuthority = Slot(&CRSAuthorityFactory::createCompoundCRS);
  EXPECT_EQ(Slot(&CRSAuthorityFactory::createCoordinateReferenceSystem) - crsAuthority, 1);
  EXPECT_EQ(Slot(&CRSAuthorityFactory::createImageCRS) - crsAuthority, 6);
  EXPECT_EQ(Slot(static_cast<Assign<CRSAuthorityFactory>>(&CRSAuthorityFactory::operator=)) - crsAuthority, 10);
  const long csAuthority = Slot(&CSAuthorityFactory::createCartesianCS);
  EXPECT_EQ(Slot(&CSAuthorityFactory::createEllipsoidalCS) - csAuthority, 4);
  EXPECT_EQ(Slot(&CSAuthorityFactory::createUnit) - csAuthority, 8);
  EXPECT_EQ(Slot(static_cast<Assign<CSAuthorityFactory>>(&CSAuthorityFactory::operator=)) - csAuthority, 10);
  EXPECT_EQ(Slot(static_cast<Assign<cs::CSFactory>>(&cs::CSFactory::operator=)) - Slot(&cs::CSFactory::createAffineCS3),
            16);
  EXPECT_EQ(Slot(&cs::CSFactory::createCoordinateSystemAxis) - Slot(&cs::CSFactory::createAffineCS3), 4);
  const long datumFactory = Slot(&DatumFactory::createEllipsoid);
  EXPECT_EQ(Slot(&DatumFactory::createGeodeticDatum) - datumFactory, 3);
  EXPECT_EQ(Slot(&DatumFactory::createPrimeMeridian) - datumFactory, 5);
  EXPECT_EQ(Slot(static_cast<Assign<DatumFactory>>(&DatumFactory::operator=)) - datumFactory, 8);
  const long datumAuthority = Slot(&datum::DatumAuthorityFactory::createDatum);
  EXPECT_EQ(Slot(&datum::DatumAuthorityFactory::createGeodeticDatum) - datumAuthority, 3);
  EXPECT_EQ(Slot(&operation::CoordinateOperationFactory::createOperation) -
                Slot(&operation::CoordinateOperationFactory::createConcatenatedOperation),
            1);
  const long translation = Slot(&datumline::AuthorityTranslationFactory::getSourceAuthorities);
  EXPECT_EQ(Slot(&datumline::AuthorityTranslationFactory::translate) - translation, 2);
  const long conversion = Slot(&datumline::CoordinateConversionFactory::createGeodeticConversion);
  EXPECT_EQ(Slot(&datumline::CoordinateConversionFactory::createConversion) - conversion, 3);
}

#undef OPS

// B is a virtual base of D exactly when B is a base and a static downcast
// from B to D is ill-formed.
template <class B, class D>
concept StaticDowncast = requires(B *b) {
  static_cast<D *>(b);
};
template <class B, class D>
constexpr bool kVirtualBase = std::is_base_of_v<B, D> && !StaticDowncast<B, D>;
template <class B, class D>
constexpr bool kPlainBase = std::is_base_of_v<B, D> &&StaticDowncast<B, D>;

namespace crs = ir::crs;
namespace cs = ir::cs;
namespace datum = ir::datum;
using CS8 = iso::basictypes::primitive::text::CharacterString;
static_assert(kVirtualBase<iso::metadata::referencing::ReferenceSystem, crs::CoordinateReferenceSystem>);
static_assert(kVirtualBase<ir::IdentifiedObject, crs::CoordinateReferenceSystem>);
static_assert(kVirtualBase<crs::CoordinateReferenceSystem, crs::SingleCRS>);
static_assert(kVirtualBase<crs::SingleCRS, crs::GeneralDerivedCRS>);
static_assert(kVirtualBase<crs::GeneralDerivedCRS, crs::DerivedCRS>);
static_assert(kVirtualBase<crs::GeneralDerivedCRS, crs::ProjectedCRS>);
static_assert(kVirtualBase<crs::SingleCRS, crs::GeodeticCRS>);
static_assert(kVirtualBase<crs::SingleCRS, crs::ImageCRS>);
static_assert(kVirtualBase<crs::GeodeticCRS, crs::GeographicCRS>);
static_assert(kVirtualBase<crs::GeodeticCRS, crs::GeocentricCRS>);
static_assert(kVirtualBase<ir::IdentifiedObject, cs::CoordinateSystem>);
static_assert(kVirtualBase<cs::CoordinateSystem, cs::AffineCS>);
static_assert(kVirtualBase<cs::AffineCS, cs::CartesianCS>);
static_assert(kVirtualBase<cs::CoordinateSystem, cs::EllipsoidalCS>);
static_assert(kVirtualBase<ir::IdentifiedObject, cs::CoordinateSystemAxis>);
static_assert(kVirtualBase<col::KeyValuePair<CS8, CS8>, cs::AxisDirection>);
static_assert(kVirtualBase<col::KeyValuePair<CS8, CS8>, datum::VerticalDatumType>);
static_assert(kVirtualBase<ir::IdentifiedObject, datum::Datum>);
static_assert(kVirtualBase<datum::Datum, datum::GeodeticDatum>);
static_assert(kVirtualBase<datum::Datum, datum::ImageDatum>);
static_assert(kVirtualBase<datum::Datum, datum::VerticalDatum>);
static_assert(kVirtualBase<ir::IdentifiedObject, datum::Ellipsoid>);
static_assert(kVirtualBase<ir::IdentifiedObject, datum::PrimeMeridian>);
static_assert(kVirtualBase<ir::IdentifiedObject, ir::operation::CoordinateOperation>);
static_assert(kVirtualBase<iso::metadata::extent::GeographicExtent, iso::metadata::extent::BoundingPolygon>);
static_assert(kVirtualBase<iso::spatialschema::root::Object, iso::spatialschema::primitive::Primitive>);
static_assert(kVirtualBase<iso::spatialschema::primitive::Primitive, iso::spatialschema::primitive::Point>);
static_assert(kVirtualBase<numerics::Number, numerics::Integer>);
static_assert(kVirtualBase<numerics::Number, numerics::Real>);
static_assert(kVirtualBase<iso::basictypes::primitive::truth::Truth, iso::basictypes::primitive::truth::DiscreteTruth>);
static_assert(
    kVirtualBase<iso::basictypes::primitive::truth::DiscreteTruth, iso::basictypes::primitive::truth::Boolean>);
static_assert(kVirtualBase<col::Sequence<boost::shared_ptr<iso::basictypes::primitive::text::Character>>, CS8>);
static_assert(kVirtualBase<col::TransfiniteSet<int>, col::Collection<int>>);
static_assert(kVirtualBase<java::util::Iterable<int>, col::Collection<int>>);
static_assert(kVirtualBase<col::Collection<int>, col::Set<int>>);
static_assert(kVirtualBase<col::Collection<int>, col::Sequence<int>>);
static_assert(kVirtualBase<ir::Factory, ir::ObjectFactory>);
static_assert(kVirtualBase<ir::Factory, ir::AuthorityFactory>);
static_assert(kVirtualBase<ir::ObjectFactory, crs::CRSFactory>);
static_assert(kVirtualBase<ir::AuthorityFactory, crs::CRSAuthorityFactory>);
static_assert(kVirtualBase<ir::ObjectFactory, cs::CSFactory>);
static_assert(kVirtualBase<ir::AuthorityFactory, cs::CSAuthorityFactory>);
static_assert(kVirtualBase<ir::ObjectFactory, datum::DatumFactory>);
static_assert(kVirtualBase<ir::AuthorityFactory, datum::DatumAuthorityFactory>);
static_assert(kVirtualBase<ir::ObjectFactory, ir::operation::CoordinateOperationFactory>);
static_assert(kVirtualBase<ir::AuthorityFactory, ir::operation::CoordinateOperationAuthorityFactory>);
static_assert(kVirtualBase<ir::ObjectFactory, datumline::CoordinateConversionFactory>);
static_assert(kVirtualBase<ir::AuthorityFactory, datumline::CoordinateConversionAuthorityFactory>);
static_assert(kVirtualBase<ir::Factory, datumline::AuthorityTranslationFactory>);
static_assert(kVirtualBase<crs::DerivedCRS, datumline::DerivedCRSImpl>);
// The few plain bases.
static_assert(kPlainBase<iso::metadata::Identifier, iso::metadata::referencing::Identifier>);
static_assert(kPlainBase<java::lang::Object, javax::units::Unit>);
static_assert(kPlainBase<java::lang::Object, javax::units::Converter>);
// ReferenceSystem is not an IdentifiedObject.
static_assert(!std::is_base_of_v<ir::IdentifiedObject, iso::metadata::referencing::ReferenceSystem>);

TEST(InterfaceBases, AGeographicCRSHoldsOneSubObjectPerInterface) {
  boost::shared_ptr<crs::GeographicCRS> crs(new host::FakeGeographicCRS);
  // Two paths to IdentifiedObject (through ReferenceSystem's sibling and
  // through SingleCRS) meet in one sub-object.
  ir::IdentifiedObject *viaSingle = static_cast<crs::SingleCRS *>(crs.get());
  ir::IdentifiedObject *viaGeodetic = static_cast<crs::GeodeticCRS *>(crs.get());
  EXPECT_EQ(viaSingle, viaGeodetic);
  // getName through either root answers the same identifier.
  const boost::shared_ptr<iso::metadata::referencing::ReferenceSystem> asReference = crs;
  const boost::shared_ptr<ir::IdentifiedObject> asIdentified = crs;
  ASSERT_TRUE(asReference->getName());
  EXPECT_EQ(asReference->getName(), asIdentified->getName());
}

// Assignment through any interface leaves both objects unchanged and
// returns the left-hand object.
template <class I, class T>
void ExpectAssignmentChangesNothing(T &left, T &right, const char *name) {
  SCOPED_TRACE(name);
  I &l = left;
  const I &r = right;
  I &result = (l = r);
  EXPECT_EQ(&result, &l);
}

TEST(InterfaceAssignment, CopiesNothingThroughAnyInterface) {
  host::FakeGeographicCRS a, b;
  a.m_wkt = u"LEFT";
  b.m_wkt = u"RIGHT";
  ExpectAssignmentChangesNothing<ir::IdentifiedObject>(a, b, "IdentifiedObject");
  ExpectAssignmentChangesNothing<iso::metadata::referencing::ReferenceSystem>(a, b, "ReferenceSystem");
  ExpectAssignmentChangesNothing<crs::CoordinateReferenceSystem>(a, b, "CoordinateReferenceSystem");
  ExpectAssignmentChangesNothing<crs::SingleCRS>(a, b, "SingleCRS");
  ExpectAssignmentChangesNothing<crs::GeodeticCRS>(a, b, "GeodeticCRS");
  ExpectAssignmentChangesNothing<crs::GeographicCRS>(a, b, "GeographicCRS");
  EXPECT_EQ(a.toWKT(), u"LEFT");
  EXPECT_EQ(b.toWKT(), u"RIGHT");
  EXPECT_NE(a.getName(), b.getName());

  const boost::shared_ptr<crs::CoordinateReferenceSystem> baseA(new host::FakeGeographicCRS);
  const boost::shared_ptr<crs::CoordinateReferenceSystem> baseB(new host::FakeGeographicCRS);
  boost::shared_ptr<datumline::DerivedCRSImpl> left(new datumline::DerivedCRSImpl(baseA, {}, {}));
  boost::shared_ptr<datumline::DerivedCRSImpl> right(new datumline::DerivedCRSImpl(baseB, {}, {}));
  ExpectAssignmentChangesNothing<crs::DerivedCRS>(*left, *right, "DerivedCRS");
  ExpectAssignmentChangesNothing<crs::GeneralDerivedCRS>(*left, *right, "GeneralDerivedCRS");
  ExpectAssignmentChangesNothing<crs::SingleCRS>(*left, *right, "SingleCRS of a derived CRS");
  ExpectAssignmentChangesNothing<ir::IdentifiedObject>(*left, *right, "IdentifiedObject of a derived CRS");
  EXPECT_EQ(left->getBaseCRS(), baseA);
  EXPECT_EQ(right->getBaseCRS(), baseB);

  // Datumline's coordinate systems, axes and collections.
  datumline::CartesianCSImpl twoAxes(
      boost::shared_ptr<cs::CoordinateSystemAxis>(
          new datumline::CoordinateSystemAxisImpl(datumline::AxisDirectionAt(datumline::AxisDirectionEast), {})),
      {});
  datumline::CartesianCSImpl threeAxes({}, {}, {});
  ExpectAssignmentChangesNothing<cs::CoordinateSystem>(twoAxes, threeAxes, "CoordinateSystem");
  ExpectAssignmentChangesNothing<cs::AffineCS>(twoAxes, threeAxes, "AffineCS");
  ExpectAssignmentChangesNothing<cs::CartesianCS>(twoAxes, threeAxes, "CartesianCS");
  ExpectAssignmentChangesNothing<ir::IdentifiedObject>(twoAxes, threeAxes, "IdentifiedObject of a CS");
  EXPECT_EQ(twoAxes.getDimension(), 2);
  EXPECT_TRUE(twoAxes.getAxis(0));
  EXPECT_EQ(threeAxes.getDimension(), 3);

  datumline::CoordinateSystemAxisImpl east(datumline::AxisDirectionAt(datumline::AxisDirectionEast), {});
  datumline::CoordinateSystemAxisImpl north(datumline::AxisDirectionAt(datumline::AxisDirectionNorth), {});
  ExpectAssignmentChangesNothing<cs::CoordinateSystemAxis>(east, north, "CoordinateSystemAxis");
  EXPECT_EQ(east.getDirection(), datumline::AxisDirectionAt(datumline::AxisDirectionEast));

  basictypesimpl::CollectionImpl<int> one, two;
  one.elements() = {1};
  two.elements() = {2, 2};
  ExpectAssignmentChangesNothing<java::util::Iterable<int>>(one, two, "Iterable");
  EXPECT_EQ(one.elements(), std::vector<int>{1});
  basictypesimpl::CollectionIterator<int> first({1}), second({2, 2});
  ExpectAssignmentChangesNothing<java::util::Iterator<int>>(first, second, "Iterator");
  EXPECT_EQ(first.next(), 1);
  EXPECT_FALSE(first.hasNext());

  host::FakeUnit metre(u"meters"), foot(u"feet");
  ExpectAssignmentChangesNothing<javax::units::Unit>(metre, foot, "Unit");
  EXPECT_EQ(metre.getSymbol(), u"meters");
}

}  // namespace
