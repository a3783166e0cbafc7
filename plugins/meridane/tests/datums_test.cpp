// The datum objects over the datum catalogue of tests/data/tables: which
// names make geodetic and vertical datums, their names, ellipsoids and
// prime meridians.
#include "meridane_test_support.h"

#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/Unit.h>

#include <datumline_test_support.h>

#include <kprj/ConstantSurface.h>
#include <kprj/SurfaceDatum.h>

using datumline_test::ExpectNotImplemented;
using kprj::GeodeticDatum;
using kprj::PrimeMeridian;
using kprj::VerticalDatum;
using meridane_test::HasReport;
using meridane_test::Narrow16;
using meridane_test::ThrownChain;

namespace {

// Narrows the code for comparison; id must not be null.
std::string CodeOf(const boost::shared_ptr<iso::metadata::referencing::Identifier> &id) { return Narrow16(id->code); }

}  // namespace

// Three outcomes are told apart. Report 52 means the name is unknown, report 69 that the datum
// exists but shifts heights, which a geodetic datum must not do. A name known only in another
// letter case is accepted, but then there is no catalogue datum.
TEST(GeodeticDatum, CatalogueNamesAndTheirHeightSurfaces) {
  struct Case {
    const char16_t *name;
    const char *thrown;  // "function number" of the report, or nullptr
    bool hasDatum;
  } cases[] = {
      {u"WGS 84", nullptr, true},
      {u"NAD83", nullptr, true},
      {u"Plane shift", nullptr, true},        // surface datum without a height surface
      {u"Shift zero height", nullptr, true},  // constant height surface of 0.0
      {u"wgs 84", nullptr, false},            // known only in another case
      {u"Shift height", "GeodeticDatum::GeodeticDatum 69", false},
      {u"Height terms", "GeodeticDatum::GeodeticDatum 69", false},
      {u"No such datum", "GeodeticDatum::GeodeticDatum 52", false},
      {u"", "GeodeticDatum::GeodeticDatum 52", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow16(c.name));
    if (c.thrown) {
      // The constructor itself throws, so the object is made inside the callable.
      const auto chain = ThrownChain([&] { GeodeticDatum datum(c.name); });
      EXPECT_TRUE(HasReport(chain, c.thrown)) << ::testing::PrintToString(chain);
      continue;
    }
    const GeodeticDatum datum(c.name);
    // The name is the caller's spelling, also for "wgs 84", which the catalogue writes
    // differently.
    EXPECT_EQ(datum.name(), c.name);
    EXPECT_EQ(static_cast<bool>(datum.catalogueDatum()), c.hasDatum);
    if (c.hasDatum) {
      EXPECT_EQ(meridane_test::Narrow(datum.catalogueDatum()->getSrInfo().getName()), Narrow16(c.name));
    }
  }
}

// Guards the two surface cases above against a change of the fixture: one datum must have no
// height surface at all, the other must have one whose shift is zero. If both had none, the zero
// case would no longer be tested.
TEST(GeodeticDatum, FixtureSurfacesAreWhatTheCasesSay) {
  // The cases above rely on the catalogue's reading of the fixture table.
  const GeodeticDatum plane(u"Plane shift");
  const GeodeticDatum zero(u"Shift zero height");
  const auto *planeSurface = dynamic_cast<const OstraDatum::SurfaceDatum *>(plane.catalogueDatum().get());
  const auto *zeroSurface = dynamic_cast<const OstraDatum::SurfaceDatum *>(zero.catalogueDatum().get());
  // The pointers are used right after, so a failed cast has to end the test here.
  ASSERT_NE(planeSurface, nullptr);
  ASSERT_NE(zeroSurface, nullptr);
  EXPECT_EQ(planeSurface->getHeightShiftSurface(), nullptr);
  const auto *constant = dynamic_cast<const OstraDatum::ConstantSurface *>(zeroSurface->getHeightShiftSurface());
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->getShiftConstant(), 0.0);
}

// For each name, checks the identifier, the ellipsoid found through the catalogue, and the default
// prime meridian.
TEST(GeodeticDatum, NameEllipsoidAndPrimeMeridian) {
  struct Case {
    const char16_t *name;
    // A slash inside a name is escaped in the code, or it would read as a folder separator: A/B
    // datum becomes A\/B datum, the doubled backslash being C++ spelling.
    const char *code;
    const char *spheroid;
  } cases[] = {
      {u"WGS 84", "VISTERA/Predefined/Datums/Horizontal/WGS 84", "WGS 84"},
      {u"NAD83", "VISTERA/Predefined/Datums/Horizontal/NAD83", "GRS 1980"},
      {u"European 1950", "VISTERA/Predefined/Datums/Horizontal/European 1950", "International 1924"},
      {u"A/B datum", "VISTERA/Predefined/Datums/Horizontal/A\\/B datum", "GRS 1980"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    const GeodeticDatum datum(c.name);
    const auto id = datum.getName();
    EXPECT_EQ(CodeOf(id), c.code);
    // The way back: the last component of the code, unescaped, is the datum's name again.
    EXPECT_EQ(Narrow16(datumline::AuthorityCode(id->code).baseSelf()), Narrow16(c.name));
    EXPECT_EQ(Narrow16(id->authority->getTitle()->toString()), "KPRJ");
    const auto ellipsoid = boost::dynamic_pointer_cast<kprj::Ellipsoid>(datum.getEllipsoid());
    ASSERT_TRUE(ellipsoid);
    EXPECT_EQ(meridane_test::Narrow(ellipsoid->spheroid().sphereName.data), c.spheroid);
    const auto meridian = datum.getPrimeMeridian();
    ASSERT_TRUE(meridian);
    // The meridian is Greenwich for all of these datums, given in radians.
    EXPECT_EQ(meridian->getGreenwichLongitude(), 0.0);
    const auto unit = boost::dynamic_pointer_cast<kprj::Unit>(meridian->getAngularUnit());
    ASSERT_TRUE(unit);
    EXPECT_EQ(Narrow16(unit->getSymbol()), "radian");
    EXPECT_NE(datum.getPrimeMeridian(), meridian);  // built anew
  }
}

// A datum made from properties is a valid object, but without a name its code stops after the
// Horizontal folder and no ellipsoid can be found, so getEllipsoid throws. The prime meridian does
// not depend on the name and still works.
TEST(GeodeticDatum, FromPropertiesHasNoName) {
  const GeodeticDatum datum(iso::referencing::Properties(), {}, {});
  EXPECT_EQ(datum.name(), u"");
  EXPECT_FALSE(datum.catalogueDatum());
  EXPECT_EQ(CodeOf(datum.getName()), "VISTERA/Predefined/Datums/Horizontal/");
  const auto chain = ThrownChain([&] { datum.getEllipsoid(); });
  EXPECT_TRUE(HasReport(chain, "GeodeticDatum::getEllipsoid 100")) << ::testing::PrintToString(chain);
  EXPECT_EQ(datum.getPrimeMeridian()->getGreenwichLongitude(), 0.0);
}

TEST(GeodeticDatum, UnsupportedOperationsAreNotImplemented) {
  const GeodeticDatum datum(u"WGS 84");
  // A datum of the same name, so equal and equivalent are shown to refuse even where a comparison
  // would be expected to succeed.
  const boost::shared_ptr<iso::referencing::IdentifiedObject> other(new GeodeticDatum(u"WGS 84"));
  ExpectNotImplemented([&] { datum.getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { datum.getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { datum.getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { datum.toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { datum.equal(other); }, "equal");
  ExpectNotImplemented([&] { datum.equivalent(other); }, "equivalent");
  ExpectNotImplemented([&] { datum.getAnchorPoint(); }, "getAnchorPoint");
  ExpectNotImplemented([&] { datum.getRealizationEpoch(); }, "getRealizationEpoch");
  ExpectNotImplemented([&] { datum.getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { datum.getScope(); }, "getScope");
}

// Only an unknown name is refused, with report 54. Shift height and Height terms, which
// GeodeticDatum rejects with report 69, are accepted here.
TEST(VerticalDatum, AnyCatalogueDatumIsAccepted) {
  struct Case {
    const char16_t *name;
    bool accepted;
    // False for a name that matches only in another letter case; such a datum is still made.
    bool hasDatum;
  } cases[] = {
      {u"WGS 84", true, true},        // an ellipsoid datum
      {u"Shift height", true, true},  // shifts heights: not geodetic, but vertical
      {u"Height terms", true, true},
      {u"shift HEIGHT", true, false},  // another case: the caller's form, no catalogue datum
      {u"No such datum", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow16(c.name));
    if (!c.accepted) {
      const auto chain = ThrownChain([&] { VerticalDatum datum(c.name); });
      EXPECT_TRUE(HasReport(chain, "VerticalDatum::VerticalDatum 54")) << ::testing::PrintToString(chain);
      continue;
    }
    const VerticalDatum datum(c.name);
    EXPECT_EQ(datum.name(), c.name);
    EXPECT_EQ(static_cast<bool>(datum.catalogueDatum()), c.hasDatum);
    // The code is built from the caller's spelling, so "shift HEIGHT" gives a code ending in
    // Vertical/shift HEIGHT and not the catalogue's form.
    EXPECT_EQ(CodeOf(datum.getName()), "VISTERA/Predefined/Datums/Vertical/" + Narrow16(c.name));
    EXPECT_EQ(Narrow16(datum.getName()->authority->getTitle()->toString()), "KPRJ");
  }
  // The escaped slash survives the round trip through a vertical code too. The same object then
  // serves the calls that are not implemented.
  const VerticalDatum slash(u"A/B datum");
  EXPECT_EQ(datumline::AuthorityCode(slash.getName()->code).baseSelf(), u"A/B datum");
  const boost::shared_ptr<iso::referencing::IdentifiedObject> other(new VerticalDatum(u"WGS 84"));
  ExpectNotImplemented([&] { slash.getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { slash.toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { slash.equal(other); }, "equal");
  ExpectNotImplemented([&] { slash.equivalent(other); }, "equivalent");
  ExpectNotImplemented([&] { slash.getScope(); }, "getScope");
}

// The longitude is returned exactly as given, in the unit it came with; nothing is converted to
// radians.
TEST(PrimeMeridian, KeepsLongitudeAndOnlyThePluginsUnits) {
  const boost::shared_ptr<javax::units::Unit> degrees(new kprj::Unit(u"degrees"));
  const PrimeMeridian paris(u"Paris", 2.33722917, degrees);
  EXPECT_EQ(paris.getGreenwichLongitude(), 2.33722917);
  EXPECT_EQ(paris.getAngularUnit(), degrees);
  // The name passed to the constructor is not handed out: getName is null although "Paris" was
  // given.
  EXPECT_FALSE(paris.getName());
  EXPECT_FALSE(paris.getAlias());
  EXPECT_FALSE(paris.getIdentifiers());
  EXPECT_FALSE(paris.getRemarks());
  EXPECT_EQ(paris.toWKT(), u"");
  // Even a null argument ends in the not-implemented error, not in a comparison.
  ExpectNotImplemented([&] { paris.equal({}); }, "equal");
  ExpectNotImplemented([&] { paris.equivalent({}); }, "equivalent");

  // A null unit is accepted and comes back as null, with no default put in its place. A negative
  // longitude keeps its sign.
  const PrimeMeridian none(u"None", -1.5, {});
  EXPECT_EQ(none.getGreenwichLongitude(), -1.5);
  EXPECT_FALSE(none.getAngularUnit());
}
