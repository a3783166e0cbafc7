// The projected CRS (Cartesian axes, geographic base on copies of the
// projection's spheroid and datum), the CRSs a projection library hands
// out for its items, and the image CRS of a pixel grid.
#include "meridane_test_support.h"

#include <meridane/Datums.h>
#include <meridane/GeographicCRS.h>
#include <meridane/ImageCRS.h>
#include <meridane/ProjectedCRS.h>
#include <meridane/ProjectionLibrary.h>
#include <meridane/Unit.h>

#include <datumline/Creators.h>
#include <datumline_test_support.h>

using datumline_test::ExpectNotImplemented;
using kprj::CoordinateReferenceSystem;
using kprj::GeographicCRS;
using kprj::ProjectedCRS;
using kprj::ProjectionLibrary;
using meridane_test::ElevationHolder;
using meridane_test::FakeFactoryScope;
using meridane_test::Heights;
using meridane_test::Narrow;
using meridane_test::Narrow16;
using meridane_test::Parts;
using meridane_test::ProjectionHolder;

namespace {

// Builds projected CRSs from native records, from a library item's code and through the library's
// getItem, and checks the axes, units and geographic base they give. The fixture writes a small
// library file and loads it; helpers turn a coordinate system into a short text and compare the
// base with the projection it was copied from. The tests of projected CRSs open a factory scope
// before they build anything and keep it to their end. The image CRS tests need no library file
// and cover pixel axes, equality by name and the messages of unsupported calls. Text is widened
// one char at a time, which is right for ASCII only.
std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The getItem test compares whole codes with ones built on these two prefixes, so they must match
// the plug-in's own prefixes character for character.
const char16_t kProjected[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems";
const char16_t kGeographic[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems";

// A library of a Transverse Mercator item, the same with an Undefined
// datum on a spheroid that lists none, and a geographic item.
class ProjectedCRSTest : public ::testing::Test {
 protected:
  // Members are set up in the order they are declared: the folder, then the file in it, then the
  // library loaded from that file. Changing the order would load from a path not yet set.
  basalt_test::TempFolder folder{"meridane-prj"};
  std::string path = folder.Write("prj.plb",
                                  "NAME \"Test/Lib\"\n"
                                  "\"TM\" { internal 9 \"International 1924\" \"European 1950\" 0 2: 0.9996 "
                                  "4: 15 5: 0 6: 500000 7: 0 \"meters\" }\n"
                                  "\"TM sphere\" { internal 9 \"Sphere\" \"Undefined\" 0 2: 1 4: 0 5: 0 6: 0 7: 0 }\n"
                                  "\"Geo/Lat\" { internal 0 \"WGS 84\" \"WGS 84\" 0 }\n");
  ProjectionLibrary library{U(path)};
  // fullChild escapes a slash inside a component, so "Test/Lib" stays one level of the code and
  // becomes "Test\/Lib".
  datumline::AuthorityCode Code(const char16_t *base, const char16_t *item) const {
    return datumline::AuthorityCode(base).fullChild(u"Test/Lib").fullChild(item);
  }
};

// Gives each axis as a direction letter and a unit symbol, for instance "E:meters N:meters
// D:feet". R and V are the display's right and down. A direction outside the five, or a unit that
// is not a kprj::Unit, shows as "?", so it fails the comparison with the expected text instead of
// crashing the test.
std::string AxesOf(const boost::shared_ptr<iso::referencing::cs::CoordinateSystem> &cs) {
  if (!cs) return "<none>";
  std::string text;
  for (int i = 0; i < cs->getDimension(); ++i) {
    const auto axis = cs->getAxis(i);
    const auto d = axis->getDirection();
    const char *letter = d == datumline::createEastAxisDirection()           ? "E"
                         : d == datumline::createNorthAxisDirection()        ? "N"
                         : d == datumline::createDownAxisDirection()         ? "D"
                         : d == datumline::createDisplayRightAxisDirection() ? "R"
                         : d == datumline::createDisplayDownAxisDirection()  ? "V"
                                                                             : "?";
    const auto unit = boost::dynamic_pointer_cast<kprj::Unit>(axis->getUnit());
    text += std::string(i ? " " : "") + letter + ":" + (unit ? Narrow16(unit->getSymbol()) : "?");
  }
  return text;
}

// Asks the projection for its native form and reads that as parameters. The cast is unchecked and
// the callers do not free the result, so they test it for null and use it only while the
// projection lives.
const Kprj_ProParameters *Native(const Kprj_MapProjectionEx *projection) {
  return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
}

// The base CRS's spheroid and datum are equal copies of the projection's.
void ExpectBaseOnTheProjectionsSpheroid(const ProjectedCRS &crs) {
  const auto base = boost::dynamic_pointer_cast<GeographicCRS>(crs.getBaseCRS());
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  ASSERT_TRUE(base);
  EXPECT_EQ(Narrow16(base->units()), "radians");
  EXPECT_FALSE(base->elevation());
  const Kprj_ProParameters *own = Native(crs.projection());
  const Kprj_ProParameters *geographic = Native(base->projection());
  ASSERT_TRUE(own && geographic);
  // The base must be plain geographic, internal projection number 0, whatever the projected CRS
  // uses.
  EXPECT_EQ(geographic->proType, KPRJ_INTERNAL);
  EXPECT_EQ(geographic->proNumber, 0);
  EXPECT_EQ(Narrow(geographic->proSpheroid->sphereName.data), Narrow(own->proSpheroid->sphereName.data));
  EXPECT_EQ(geographic->proSpheroid->a, own->proSpheroid->a);
  EXPECT_EQ(geographic->proSpheroid->b, own->proSpheroid->b);
  // Equal values at different addresses: the base has its own spheroid, and below its own datum,
  // and does not point into the projection's record.
  EXPECT_NE(geographic->proSpheroid, own->proSpheroid);
  ASSERT_TRUE(geographic->proSpheroid->datum && own->proSpheroid->datum);
  EXPECT_NE(geographic->proSpheroid->datum, own->proSpheroid->datum);
  EXPECT_EQ(kprj_SpheroidsEqual2(geographic->proSpheroid, own->proSpheroid, 0, nullptr), 1);
  EXPECT_EQ(
      kprj_CharStrsEqual(&geographic->proSpheroid->datum->datumname, &own->proSpheroid->datum->datumname, nullptr), 1);
  EXPECT_EQ(kprj_DblArraysEqual(&geographic->proSpheroid->datum->params, &own->proSpheroid->datum->params, nullptr), 1);
  // For a spheroid with an Undefined datum both sides are null, which passes as well.
  EXPECT_EQ(crs.getDatum(), base->getDatum());
  EXPECT_FALSE(crs.getConversionFromBase());
}

}  // namespace

TEST_F(ProjectedCRSTest, ProjectedCRSFromRecordsWithAndWithoutHeights) {
  FakeFactoryScope factory;
  // The CRS is a temporary that is gone after this statement, while its parts are used through the
  // loop, so the holders must not depend on it.
  const Parts tm(CoordinateReferenceSystem(Code(kProjected, u"TM"), library));
  struct Case {
    const char16_t *heights;
    const char *axes;
  } cases[] = {{nullptr, "E:meters N:meters"}, {u"feet", "E:meters N:meters D:feet"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.axes);
    // An empty holder means no heights and gives two axes. Heights in feet add a third axis, down,
    // with its own unit, and leave the two horizontal axes in meters.
    const ElevationHolder elevation = c.heights ? Heights(c.heights) : ElevationHolder();
    const ProjectedCRS crs(tm.projection, elevation, tm.units);
    EXPECT_EQ(AxesOf(crs.getCoordinateSystem()), c.axes);
    EXPECT_TRUE(boost::dynamic_pointer_cast<iso::referencing::cs::CartesianCS>(crs.getCoordinateSystem()));
    EXPECT_EQ(kprj_MapProjectionEqual(crs.projection(), tm.projection, nullptr), 1);
    // No code was passed in with the records, so the test asks only that there is one, not what it
    // reads.
    EXPECT_FALSE(crs.code().empty());
    ExpectBaseOnTheProjectionsSpheroid(crs);
    const auto datum = boost::dynamic_pointer_cast<kprj::GeodeticDatum>(crs.getDatum());
    ASSERT_TRUE(datum);
    // The datum name comes from the library item through the projection's spheroid, not from an
    // argument.
    EXPECT_EQ(Narrow16(datum->name()), "European 1950");
  }
}

TEST_F(ProjectedCRSTest, ProjectedCRSFromALibraryItem) {
  FakeFactoryScope factory;  // the geographic base asks for its code
  const ProjectedCRS crs(Code(kProjected, u"TM"), library);
  // A code passed in is kept as given.
  EXPECT_EQ(crs.code(), Code(kProjected, u"TM"));
  EXPECT_EQ(AxesOf(crs.getCoordinateSystem()), "E:meters N:meters");
  ExpectBaseOnTheProjectionsSpheroid(crs);

  // An Undefined datum gives a base without datum.
  const ProjectedCRS sphere(Code(kProjected, u"TM sphere"), library);
  EXPECT_FALSE(sphere.getDatum());
  // This item names no units in the file, so the meters come from the default of its parameters.
  EXPECT_EQ(AxesOf(sphere.getCoordinateSystem()), "E:meters N:meters");
  // The spheroid still carries a datum record here, which the helper requires, although getDatum()
  // answers null for it.
  ExpectBaseOnTheProjectionsSpheroid(sphere);

  // A copy held through the interface pointer, so the calls below are dispatched as they are for a
  // caller who knows only the interface.
  const boost::shared_ptr<iso::referencing::crs::ProjectedCRS> asInterface(new ProjectedCRS(crs));
  ExpectNotImplemented([&] { asInterface->getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { asInterface->getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { asInterface->toWKT(); }, "toWKT");
}

TEST_F(ProjectedCRSTest, GetItemGivesTheItemsCRSUnderItsEscapedCode) {
  FakeFactoryScope factory;
  const auto geo = library.getItem(u"Geo/Lat");
  ASSERT_TRUE(boost::dynamic_pointer_cast<GeographicCRS>(geo));
  // The slashes in the title and in the item name are both escaped, so the code still splits into
  // the right levels. baseSelf() undoes this for the last level and gives "Geo/Lat" again.
  EXPECT_EQ(Narrow16(geo->code()),
            "VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems/Test\\/Lib/Geo\\/Lat");
  EXPECT_EQ(datumline::AuthorityCode(geo->code()).baseSelf(), u"Geo/Lat");
  EXPECT_EQ(geo->code(), Code(kGeographic, u"Geo/Lat"));

  const auto tm = library.getItem(u"TM");
  ASSERT_TRUE(boost::dynamic_pointer_cast<ProjectedCRS>(tm));
  EXPECT_EQ(tm->code(), Code(kProjected, u"TM"));
  EXPECT_EQ(Narrow16(tm->units()), "meters");

  try {
    // Item names are compared with case, so "tm" does not find "TM" and must throw instead of
    // answering a null CRS.
    library.getItem(u"tm");
    ADD_FAILURE() << "answered";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Item does not exist in PLB");
  }
}

TEST(ImageCRS, PixelAxesAndNameEquality) {
  const auto scan = kprj::CreateImageCRS(u"Scan 1");
  ASSERT_TRUE(scan);
  // Image axes run to the right and down as on a display, not east and north.
  EXPECT_EQ(AxesOf(scan->getCoordinateSystem()), "R:pixels V:pixels");
  const auto cs = scan->getCoordinateSystem();
  EXPECT_TRUE(boost::dynamic_pointer_cast<iso::referencing::cs::CartesianCS>(cs));
  // The units are compared by address: both read "pixels", yet each axis has a unit object of its
  // own.
  EXPECT_NE(cs->getAxis(0)->getUnit(), cs->getAxis(1)->getUnit());
  const auto datum = boost::dynamic_pointer_cast<kprj::ImageDatum>(scan->getDatum());
  ASSERT_TRUE(datum);
  EXPECT_EQ(datum->name(), u"Scan 1");
  const boost::shared_ptr<iso::referencing::IdentifiedObject> asObject = scan;
  EXPECT_EQ(asObject->getName()->code, u"Scan 1");
  EXPECT_EQ(Narrow16(asObject->getName()->authority->getTitle()->toString()), "KPRJ");
  // An empty name is accepted and kept as an empty code.
  EXPECT_EQ(boost::shared_ptr<iso::referencing::IdentifiedObject>(kprj::CreateImageCRS(u""))->getName()->code, u"");

  // Must come before the table, because the geographic row is built from records and so asks the
  // factory for its code.
  FakeFactoryScope factory;
  struct Case {
    const char *what;
    boost::shared_ptr<iso::referencing::IdentifiedObject> other;
    bool equal;
  } cases[] = {
      {"same name", kprj::CreateImageCRS(u"Scan 1"), true},
      {"itself", scan, true},
      {"other case", kprj::CreateImageCRS(u"scan 1"), false},
      {"other name", kprj::CreateImageCRS(u"Scan 2"), false},
      {"empty image CRS", boost::shared_ptr<iso::referencing::IdentifiedObject>(new kprj::ImageCRS()), false},
      {"geographic CRS",
       boost::shared_ptr<iso::referencing::IdentifiedObject>(new GeographicCRS(
           meridane_test::Geographic(), KtxtTextU(static_cast<const char16_t *>(u"degrees")), ElevationHolder())),
       false},
      {"nothing", {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // equal and equivalent must agree in each row. Names are compared with case, and another kind
    // of CRS, an image CRS without a name or a null argument answers false without throwing.
    EXPECT_EQ(asObject->equal(c.other)->booleanValue(), c.equal);
    EXPECT_EQ(asObject->equivalent(c.other)->booleanValue(), c.equal);
  }
}

TEST(ImageCRS, UnsupportedOperationsNameThemselves) {
  const auto scan = kprj::CreateImageCRS(u"Scan");
  // The cast to a reference throws if the object is of another class, so no null check is needed.
  // The lambdas below hold this reference, which stays valid as long as scan does.
  const kprj::ImageCRS &crs = dynamic_cast<const kprj::ImageCRS &>(*scan);
  struct Case {
    const char *text;
    std::function<void()> call;
  } cases[] = {
      {"ImageCRS::getDomainOfValidity not Implemented", [&] { crs.getDomainOfValidity(); }},
      {"ImageCRS::getAlias not Implemented", [&] { crs.getAlias(); }},
      {"ImageCRS::getIdentifiers not Implemented", [&] { crs.getIdentifiers(); }},
      {"ImageCRS::getRemarks not Implemented", [&] { crs.getRemarks(); }},
      {"ImageCRS::toWKT not Implemented", [&] { crs.toWKT(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.call();
      ADD_FAILURE() << "answered";
    } catch (const std::runtime_error &e) {
      // The whole text is compared, so each message must name its own class and method.
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // A default-constructed image CRS answers null for its parts and does not throw.
  const kprj::ImageCRS empty;
  EXPECT_FALSE(empty.getCoordinateSystem());
  EXPECT_FALSE(empty.getDatum());

  // The datum bears the same name as the CRS it is compared with, so a match on names alone would
  // show here.
  const kprj::ImageDatum datum(u"Scan");
  EXPECT_FALSE(datum.equal(scan));
  EXPECT_FALSE(datum.equivalent(scan));
  ExpectNotImplemented([&] { datum.getName(); }, "getName");
  ExpectNotImplemented([&] { datum.getPixelInCell(); }, "getPixelInCell");
  ExpectNotImplemented([&] { datum.getScope(); }, "getScope");
  ExpectNotImplemented([&] { datum.toWKT(); }, "toWKT");
}
