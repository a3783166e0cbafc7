// Ellipsoids (against PROJ's ellipsoids), ellipsoidal coordinate systems,
// the geocentric CRS and the derived local CRS.
#include "meridane_test_support.h"

#include <meridane/DerivedLocalCRS.h>
#include <meridane/Ellipsoid.h>
#include <meridane/GeocentricCRS.h>
#include <meridane/Unit.h>

#include <datumline/Creators.h>
#include <datumline/DerivedCRSImpl.h>
#include <datumline/Matrix.h>

#include <datumline_test_support.h>

#include <proj.h>

#include <cmath>

using datumline_test::ErrorOf;
using datumline_test::ExpectNotImplemented;
using kprj::Ellipsoid;
using kprj::EllipsoidalCS;
using meridane_test::AnchoredFrame;
using meridane_test::ElevationHolder;
using meridane_test::FakeFactoryScope;
using meridane_test::HasReport;
using meridane_test::Heights;
using meridane_test::ProjectionHolder;
using meridane_test::ThrownChain;

namespace {

using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
using MatrixPtr = boost::shared_ptr<iso::referencing::operation::Matrix>;

// Elements are given row by row: in {0, -1, 1, 0} for a 2 by 2 matrix, row 0 and column 1 hold -1.
// Each call makes a new object, so two matrices with equal elements never share an address.
MatrixPtr M(int rows, int columns, std::vector<double> elements) {
  return MatrixPtr(new datumline::Matrix(rows, columns, std::move(elements)));
}

// The CRS carries no elevation record. Each call makes a separate object, so two calls with the
// same arguments give CRSs that are equal by records but differ by address, which the code tests
// below depend on.
CRSPtr PlainCRS(double lon, const char16_t *units) {
  ProjectionHolder projection = AnchoredFrame(lon, 45);
  return CRSPtr(new kprj::CoordinateReferenceSystem(projection.GetData(), units, nullptr));
}

// The bound scales with the reference: about 6.4e-6 for an axis of 6378137, about 3e-10 for an
// inverse flattening near 298. A reference of 0 would leave no room at all and demand an exact
// match.
void ExpectRelative(double ours, double reference, const char *what) {
  EXPECT_LE(std::fabs(ours - reference), 1e-12 * std::fabs(reference))
      << what << ": ours " << ours << ", PROJ " << reference;
}

}  // namespace

// ---- Ellipsoid ----

TEST(Ellipsoid, SpheroidsOfTheTableAgreeWithProj) {
  // The name is looked up in the plug-in's table and the number in PROJ's database. Both must
  // denote the same spheroid, since a wrong pair shows up only as a difference in the axes.
  struct Case {
    const char16_t *name;
    const char *epsg;
  } cases[] = {{u"WGS 84", "7030"}, {u"GRS 1980", "7019"}, {u"Clarke 1866", "7008"}, {u"International 1924", "7022"}};
  PJ_CONTEXT *ctx = proj_context_create();
  // With the network off, the reference values can come from the installed database only.
  proj_context_set_enable_network(ctx, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(meridane_test::Narrow16(c.name));
    PJ *reference = proj_create_from_database(ctx, "EPSG", c.epsg, PJ_CATEGORY_ELLIPSOID, 0, nullptr);
    ASSERT_NE(reference, nullptr);
    double a = 0, b = 0, inverseFlattening = 0;
    int computed = 0;
    // PROJ also reports whether it computed the semi-minor axis or read it. That flag is not
    // looked at, because the plug-in's axis has to agree in either case.
    ASSERT_TRUE(proj_ellipsoid_get_parameters(ctx, reference, &a, &b, &computed, &inverseFlattening));
    // The numbers are already copied into the locals, so the reference object can go before the
    // comparisons.
    proj_destroy(reference);

    const Ellipsoid ellipsoid(c.name);
    ExpectRelative(ellipsoid.getSemiMajorAxis(), a, "semi-major axis");
    ExpectRelative(ellipsoid.getSemiMinorAxis(), b, "semi-minor axis");
    // For Clarke 1866 this is 6378206.4 / (6378206.4 - 6356583.8), about 294.9787, so an error in
    // either axis is strongly magnified here.
    ExpectRelative(ellipsoid.getInverseFlattening(), inverseFlattening, "inverse flattening");
    EXPECT_TRUE(ellipsoid.isFlattened());
    EXPECT_FALSE(ellipsoid.isSphere());
    EXPECT_EQ(ellipsoid.getName()->code, c.name);  // a plain name is its own code
  }
  proj_context_destroy(ctx);
}

TEST(Ellipsoid, FromACatalogueCodeOrAnAlias) {
  const std::u16string code = u"VISTERA/Predefined/Ellipsoids/Clarke 1866";
  const Ellipsoid fromCode(code);
  // The comparison is exact on purpose: a semi-minor axis worked out again from a rounded
  // flattening would miss 6356583.8 by a little and fail.
  EXPECT_EQ(fromCode.getSemiMajorAxis(), 6378206.4);
  EXPECT_EQ(fromCode.getSemiMinorAxis(), 6356583.8);
  const auto name = fromCode.getName();
  // The name keeps the whole catalogue path, while the spheroid record below holds just its last
  // element.
  EXPECT_EQ(name->code, code);
  EXPECT_EQ(name->authority->getTitle()->toString(), u"KPRJ");
  EXPECT_EQ(meridane_test::Narrow(fromCode.spheroid().sphereName.data), "Clarke 1866");
  // An alias gives the table's own spheroid.
  const Ellipsoid alias(u"WGS84");
  EXPECT_EQ(alias.getSemiMajorAxis(), 6378137.0);
  EXPECT_EQ(meridane_test::Narrow(alias.spheroid().sphereName.data), "WGS 84");
}

TEST(Ellipsoid, SphereAndAxesInOtherUnits) {
  // With equal axes, a / (a - b) would divide by zero. The ellipsoid reports an inverse flattening
  // of 0 instead, so callers must ask isSphere() before they divide by it. The empty unit pointer
  // is accepted.
  const Ellipsoid sphere(iso::referencing::Properties(), 6370997.0, 6370997.0, {});
  EXPECT_EQ(sphere.getInverseFlattening(), 0.0);
  EXPECT_TRUE(sphere.isSphere());
  EXPECT_FALSE(sphere.isFlattened());
  // Properties without a name give a name object with an empty code, not an empty pointer, so the
  // result can be dereferenced.
  EXPECT_EQ(sphere.getName()->code, u"");
  const Ellipsoid tableSphere(u"Sphere");
  EXPECT_TRUE(tableSphere.isSphere());
  EXPECT_EQ(tableSphere.spheroid().radius, 6370997.0);

  // Axes are taken as given; the unit is always "meter".
  const Ellipsoid feet(iso::referencing::Properties(), 20925646.3, 20855486.6,
                       boost::shared_ptr<javax::units::Unit>(new kprj::Unit(u"feet")));
  EXPECT_EQ(feet.getSemiMajorAxis(), 20925646.3);
  // A ratio of two lengths does not depend on their unit: 20925646.3 / 70159.7 is about 298.257,
  // although the axes are numbers of feet.
  EXPECT_NEAR(feet.getInverseFlattening(), 20925646.3 / (20925646.3 - 20855486.6), 1e-9);
  // The three ellipsoids cover an empty unit, a unit of feet and a table name; all of them answer
  // with the same symbol.
  for (const Ellipsoid *e : {&sphere, &feet, &tableSphere}) {
    const auto unit = e->getAxisUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->getSymbol(), u"meter");
    // The first unit is still held while the second is made, so different addresses prove that
    // each call builds a new object.
    EXPECT_NE(unit.get(), e->getAxisUnit().get());
  }
  // The squared eccentricity is (a² - b²) / a², about 0.0067 here. It shows that the spheroid
  // record is filled from the axes passed in and not from a table entry.
  EXPECT_NEAR(feet.spheroid().eSquared, (20925646.3 * 20925646.3 - 20855486.6 * 20855486.6) / (20925646.3 * 20925646.3),
              1e-15);
}

TEST(Ellipsoid, EmptyAnswersAndRefusals) {
  const Ellipsoid e(u"GRS 1980");
  // These getters answer with an empty pointer, and toWKT() with an empty text, while the two
  // comparisons below throw. A caller has to be ready for both kinds of answer.
  EXPECT_FALSE(e.getAlias());
  EXPECT_FALSE(e.getIdentifiers());
  EXPECT_FALSE(e.getRemarks());
  EXPECT_EQ(e.toWKT(), u"");
  ExpectNotImplemented([&] { e.equal({}); }, "equal");
  ExpectNotImplemented([&] { e.equivalent({}); }, "equivalent");

  // The report is the library function and its error number: 2 for a name that is not in the
  // table, 1 for an empty one. A code ending in a slash leaves an empty last element, so it fails
  // as the empty name does.
  struct Case {
    const char *name;
    std::u16string code;
    std::string report;
  } cases[] = {
      {"unknown name", u"No Such Spheroid", "kprj_SpheroidByName 2"},
      {"unknown name in a code", u"VISTERA/Predefined/Ellipsoids/Nope", "kprj_SpheroidByName 2"},
      {"empty name", u"", "kprj_SpheroidByName 1"},
      {"code with a trailing slash", u"VISTERA/Predefined/Ellipsoids/", "kprj_SpheroidByName 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto chain = ThrownChain([&] { Ellipsoid ellipsoid(c.code); });
    // The chain must hold the constructor's own report as well as the library's, so neither may
    // replace the other.
    EXPECT_TRUE(HasReport(chain, "Ellipsoid::Ellipsoid")) << testing::PrintToString(chain);
    EXPECT_TRUE(HasReport(chain, c.report)) << testing::PrintToString(chain);
  }
  const auto chain = ThrownChain([] { Ellipsoid ellipsoid(u""); });
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was thrown.
  ASSERT_FALSE(chain.empty());
  EXPECT_NE(chain.back().find("Invalid spheroid name"), std::string::npos);
}

// ---- EllipsoidalCS ----

TEST(EllipsoidalCS, AxesByIndex) {
  const auto unit = boost::shared_ptr<javax::units::Unit>(new kprj::Unit(u"degrees"));
  const auto east = datumline::createCoordinateSystemAxis(datumline::createEastAxisDirection(), unit, -180, 180);
  const auto north = datumline::createCoordinateSystemAxis(datumline::createNorthAxisDirection(), unit, -90, 90);
  const auto up = datumline::createCoordinateSystemAxis(datumline::createUpAxisDirection(), unit, 0, 0);

  // The expected axes stand in the order of the constructor arguments, and their number is the
  // expected dimension: 0, 2 or 3.
  struct Case {
    const char *name;
    EllipsoidalCS cs;
    std::vector<EllipsoidalCS::AxisPtr> axes;
  };
  const Case cases[] = {
      {"default", EllipsoidalCS(), {}},
      {"four unused arguments", EllipsoidalCS(1.0, 2.0, 3.0, 4), {}},
      {"east, north", EllipsoidalCS(east, north), {east, north}},
      {"east, north, up", EllipsoidalCS(east, north, up), {east, north, up}},
      {"north first", EllipsoidalCS(north, east), {north, east}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cs.getDimension(), static_cast<int>(c.axes.size()));
    // Pointers are compared, so the system must hand out the very axis objects it was given, in
    // the given order. North stays first when it was passed first.
    for (size_t i = 0; i < c.axes.size(); ++i) EXPECT_EQ(c.cs.getAxis(static_cast<int>(i)), c.axes[i]);
    // An index past the end gives an empty pointer, but a negative one throws when there are axes.
    // For the pair east and north, index 2 is empty and -1 throws std::out_of_range.
    EXPECT_FALSE(c.cs.getAxis(static_cast<int>(c.axes.size())));
    EXPECT_FALSE(c.cs.getAxis(1000));
    // The else below belongs to this if: the googletest macros are written so that they do not
    // capture a following else.
    if (c.axes.empty()) EXPECT_FALSE(c.cs.getAxis(-1));  // no axes at all: empty, no bounds check
    else EXPECT_THROW(c.cs.getAxis(-1), std::out_of_range);
    ExpectNotImplemented([&] { c.cs.getName(); }, "getName");
    ExpectNotImplemented([&] { c.cs.getAlias(); }, "getAlias");
    ExpectNotImplemented([&] { c.cs.getIdentifiers(); }, "getIdentifiers");
    ExpectNotImplemented([&] { c.cs.getRemarks(); }, "getRemarks");
    ExpectNotImplemented([&] { c.cs.toWKT(); }, "toWKT");
    ExpectNotImplemented([&] { c.cs.equal({}); }, "equal");
    ExpectNotImplemented([&] { c.cs.equivalent({}); }, "equivalent");
  }
}

// ---- GeocentricCRS ----

TEST(GeocentricCRS, AnswersItsMembersAndAnEmptyCRSPart) {
  FakeFactoryScope factory;
  const boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs(new EllipsoidalCS());
  const boost::shared_ptr<kprj::GeocentricCRS> geocentric(
      new kprj::GeocentricCRS(boost::shared_ptr<iso::referencing::datum::GeodeticDatum>(), cs));
  // The coordinate system comes back as the same object, not as a copy.
  EXPECT_EQ(geocentric->getCoordinateSystem(), cs);
  EXPECT_FALSE(geocentric->getDatum());
  EXPECT_TRUE(factory->calls.empty());  // nothing is computed
  // The check of the factory's calls stands before this line, so it covers construction and the
  // two getters above, not the name.
  EXPECT_EQ(geocentric->getName()->code, u"");
  EXPECT_EQ(geocentric->code(), u"");
  // Its kinds, as a host tests them.
  const CRSPtr asCRS = geocentric;
  // The casts start from the general CRS pointer, as they would in a host that was handed one, and
  // must find both interfaces and the plug-in's own base class in the same object.
  EXPECT_TRUE(boost::dynamic_pointer_cast<iso::referencing::crs::GeocentricCRS>(asCRS));
  EXPECT_TRUE(boost::dynamic_pointer_cast<iso::referencing::crs::GeodeticCRS>(asCRS));
  EXPECT_TRUE(boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(asCRS));
  ExpectNotImplemented([&] { geocentric->getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { geocentric->toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { geocentric->getRemarks(); }, "getRemarks");

  // Comparing takes the other object's parts: one without units fails.
  const auto other = boost::shared_ptr<kprj::GeocentricCRS>(new kprj::GeocentricCRS({}, cs));
  // Round 0 calls equal and round 1 equivalent; both must fail in the same way.
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const auto chain = ThrownChain([&] { which ? geocentric->equivalent(other) : geocentric->equal(other); });
    ASSERT_FALSE(chain.empty());
    EXPECT_NE(chain[0].find("kstr_Duplicate failed"), std::string::npos) << testing::PrintToString(chain);
  }
  // Against a CRS with units the empty part compares by records.
  const CRSPtr plain = PlainCRS(10, u"meters");
  // The empty side is now the object itself, and that is no error: the result is a false Boolean
  // object. Only an argument without units makes the comparison throw.
  EXPECT_FALSE(geocentric->equal(plain)->booleanValue());
  EXPECT_FALSE(geocentric->equivalent(plain)->booleanValue());
}

// ---- DerivedLocalCRS ----

TEST(DerivedLocalCRS, RebuildsTheBaseAndClonesTheMatrices) {
  FakeFactoryScope factory;
  const CRSPtr base = PlainCRS(10, u"meters");
  // The matrix is a quarter turn and not symmetric: a clone with rows and columns swapped would
  // give 1 instead of -1 at row 0, column 1.
  const MatrixPtr rotation = M(2, 2, {0, -1, 1, 0});
  const MatrixPtr offset = M(2, 1, {100, 200});
  const kprj::DerivedLocalCRS derived(base, rotation, offset);

  EXPECT_NE(derived.getRotation().get(), rotation.get());
  EXPECT_NE(derived.getOffset().get(), offset.get());
  EXPECT_EQ(derived.getRotation()->getElement(0, 1), -1.0);
  EXPECT_EQ(derived.getOffset()->getElement(1, 0), 200.0);

  const CRSPtr rebuilt = derived.getBaseCRS();
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt.get(), base.get());
  EXPECT_TRUE(rebuilt->equal(base)->booleanValue());
  // A plain CRS, whatever the base was.
  EXPECT_EQ(typeid(*rebuilt), typeid(kprj::CoordinateReferenceSystem));
  EXPECT_EQ(derived.code(), u"");  // its own CRS part is never filled
}

TEST(DerivedLocalCRS, EqualMatricesGiveEqualCodes) {
  FakeFactoryScope factory;
  const CRSPtr base = PlainCRS(10, u"meters");
  const CRSPtr sameParts = PlainCRS(10, u"meters");
  const CRSPtr otherBase = PlainCRS(20, u"meters");
  const MatrixPtr rotation = M(2, 2, {1, 0, 0, 1});
  const MatrixPtr offset = M(2, 1, {5, 6});

  // The CRS is a temporary that ends with this statement; the shared pointer keeps the name alive
  // for the comparisons below.
  const auto name = kprj::DerivedLocalCRS(base, rotation, offset).getName();
  ASSERT_TRUE(name && name->authority);
  EXPECT_EQ(name->authority->getTitle()->toString(), u"KPRJ");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(name->code.rfind(u"VISTERA/Predefined/Coordinate Reference Systems/2D/Derived/", 0), 0u);
  // The record is read before any further name is asked for, since that may add to the list of
  // calls.
  const auto &last = factory->calls.back();
  EXPECT_EQ(last.what, "derived");
  EXPECT_EQ(last.authority, u"KPRJ");
  EXPECT_EQ(last.units, u"meters");

  // The first two rows use new objects with equal contents, so the code must depend on values and
  // not on addresses. Each of the last three changes one input alone, which shows that base,
  // rotation and offset all enter the code.
  struct Case {
    const char *name;
    CRSPtr base;
    MatrixPtr rotation, offset;
    bool sameCode;
  } cases[] = {
      {"same base, same matrices", base, M(2, 2, {1, 0, 0, 1}), M(2, 1, {5, 6}), true},
      {"equal base, same matrices", sameParts, rotation, offset, true},
      {"other rotation", base, M(2, 2, {0, 1, 1, 0}), offset, false},
      {"other offset", base, rotation, M(2, 1, {5, 7}), false},
      {"other base", otherBase, rotation, offset, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const kprj::DerivedLocalCRS derived(c.base, c.rotation, c.offset);
    EXPECT_EQ(derived.getName()->code == name->code, c.sameCode);
    EXPECT_EQ(derived.getName()->code, derived.getName()->code);  // asked again: the same code
  }
  // The name is not mapped to a standard code.
  factory->standard[name->code] = u"VISTERA/Predefined/Somewhere";
  // A new object is asked, so a name kept from before the mapping was entered cannot answer for
  // it.
  EXPECT_EQ(kprj::DerivedLocalCRS(base, rotation, offset).getName()->code, name->code);
}

TEST(DerivedLocalCRS, ProjectedBaseComesBackPlain) {
  // A base of a derived kind (here a geocentric CRS standing in for a
  // projected one) is rebuilt from its records as a plain CRS.
  FakeFactoryScope factory;
  // The geocentric CRS has no units to hand out, so a base with records is
  // made by assigning a plain CRS's records to it.
  const boost::shared_ptr<kprj::GeocentricCRS> geocentric(new kprj::GeocentricCRS({}, {}));
  const auto plain = PlainCRS(5, u"feet");
  // Only the CRS part is assigned. The object stays a geocentric CRS by type but now has the
  // projection and units of the plain one.
  static_cast<kprj::CoordinateReferenceSystem &>(*geocentric) =
      *boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(plain);
  const kprj::DerivedLocalCRS derived(geocentric, M(1, 1, {1}), M(1, 1, {0}));
  const CRSPtr rebuilt = derived.getBaseCRS();
  EXPECT_EQ(typeid(*rebuilt), typeid(kprj::CoordinateReferenceSystem));
  EXPECT_FALSE(boost::dynamic_pointer_cast<iso::referencing::crs::GeocentricCRS>(rebuilt));
  EXPECT_TRUE(rebuilt->equal(plain)->booleanValue());
  // The units are turned into a string so that the text is compared and not the pointer.
  EXPECT_EQ(std::u16string(
                meridane_test::Parts(*boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(rebuilt)).units),
            u"feet");
}

TEST(DerivedLocalCRS, Refusals) {
  FakeFactoryScope factory;
  const CRSPtr base = PlainCRS(10, u"meters");
  const MatrixPtr m = M(1, 1, {1});
  // Both matrices are required, at construction.
  EXPECT_EQ(ErrorOf([&] { kprj::DerivedLocalCRS d(base, MatrixPtr(), m); }),
            "A derived local CRS needs a rotation and an offset matrix");
  EXPECT_EQ(ErrorOf([&] { kprj::DerivedLocalCRS d(base, m, MatrixPtr()); }),
            "A derived local CRS needs a rotation and an offset matrix");
  // A base the factory cannot take apart: its error passes through.
  const CRSPtr foreign(new datumline::DerivedCRSImpl(base, {}, {}));
  // This object implements the CRS interface but is not of the plug-in's class, so it has no
  // records to take. An empty base, below, ends in the same error.
  EXPECT_EQ(ErrorOf([&] { kprj::DerivedLocalCRS d(foreign, m, m); }),
            "Invalid CoordinateReferenceSystem for unwrap operation");
  EXPECT_EQ(ErrorOf([&] { kprj::DerivedLocalCRS d(CRSPtr(), m, m); }),
            "Invalid CoordinateReferenceSystem for unwrap operation");

  kprj::DerivedLocalCRS derived(base, m, m);
  // Base and rotation both differ from those of the first object, so an assignment that copied
  // anything of the rotation would show as 2 instead of 1.
  const kprj::DerivedLocalCRS other(PlainCRS(30, u"meters"), M(1, 1, {2}), m);
  derived = other;  // assignment of a derived local CRS changes nothing
  EXPECT_EQ(derived.getRotation()->getElement(0, 0), 1.0);
  ExpectNotImplemented([&] { derived.getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { derived.getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { derived.getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { derived.getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { derived.toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { derived.getCoordinateSystem(); }, "getCoordinateSystem");
  ExpectNotImplemented([&] { derived.getDatum(); }, "getDatum");
  ExpectNotImplemented([&] { derived.getConversionFromBase(); }, "getConversionFromBase");
  // Even the CRS's own base is refused, so derived CRSs have to be compared by their codes.
  ExpectNotImplemented([&] { derived.equal(base); }, "equal");
  ExpectNotImplemented([&] { derived.equivalent(base); }, "equivalent");
}
