// The geodetic and geographic CRSs: datum and axes read from the
// projection's spheroid and datum, the geodetic form built from a datum,
// and the geographic CRS of a projection library item.
#include "meridane_test_support.h"

#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/GeographicCRS.h>
#include <meridane/ProjectionLibrary.h>
#include <meridane/Unit.h>

#include <datumline/Creators.h>
#include <datumline_test_support.h>
#include <kprj/kprj_lookups.h>

using datumline_test::ExpectNotImplemented;
using kprj::GeographicCRS;
using meridane_test::ElevationHolder;
using meridane_test::FakeFactoryScope;
using meridane_test::HasReport;
using meridane_test::Heights;
using meridane_test::Narrow;
using meridane_test::Narrow16;
using meridane_test::Parts;
using meridane_test::PrintedReports;
using meridane_test::ProjectionHolder;
using meridane_test::ThrownChain;

namespace {

// Frees the parameter block when the builder returns, also when something throws on the way.
struct ParametersOwner {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  ~ParametersOwner() { kprj_ProParametersFree(&p); }
};

// A geographic projection on the spheroid of the tables of that name (on
// bare WGS 84 axes without a name for nullptr) whose datum record is
// named datum (no name for nullptr).
ProjectionHolder GeographicOn(const char16_t *spheroid, const char16_t *datum) {
  ParametersOwner params;
  params.p->proType = KPRJ_INTERNAL;
  params.p->proNumber = 0;
  basalt_test::ReportHolder err;
  if (spheroid) kprj_SpheroidByName(nullptr, spheroid, params.p->proSpheroid, &err);
  else kprj_SpheroidByAxes(6378137.0, 6356752.314245179, params.p->proSpheroid, &err);
  EXPECT_FALSE(err) << err.Joined();
  // The datum record belongs to the spheroid and goes with the parameter block, so it is edited in
  // place and not freed here. The check after it does not stop the function, hence the guard.
  Kprj_Datum *record = params.p->proSpheroid->datum;
  EXPECT_NE(record, nullptr);
  if (record) {
    // The name that came with the spheroid is released before another is set. With a null datum
    // nothing replaces it, which gives the cases of a record without a datum name.
    kprj_CharStrFree(&record->datumname);
    if (datum) kprj_CharStrCreate(datum, &record->datumname, &err);
  }
  // Has to follow the renaming, since the projection is built from the parameters as they stand at
  // this point.
  ProjectionHolder object(kprj_ProjectionInit(nullptr, params.p, &err));
  EXPECT_TRUE(object) << err.Joined();
  return ProjectionHolder(object.Release());
}

// Matches part of a line, so a test can name the reporting function and its numbers and leave the
// rest of the report open.
bool Printed(const std::vector<std::string> &lines, const std::string &text) {
  for (const auto &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string DatumNameOf(const GeographicCRS &crs) {
  const auto datum = boost::dynamic_pointer_cast<kprj::GeodeticDatum>(crs.getDatum());
  return datum ? Narrow16(datum->name()) : std::string("<none>");
}

// The axes' directions and unit symbols, "E:degrees N:degrees D:feet".
std::string AxesOf(const GeographicCRS &crs) {
  const auto cs = boost::dynamic_pointer_cast<kprj::EllipsoidalCS>(crs.getCoordinateSystem());
  if (!cs) return "<none>";
  std::string text;
  for (int i = 0; i < cs->getDimension(); ++i) {
    const auto axis = cs->getAxis(i);
    const auto direction = axis->getDirection();
    const char *letter = direction == datumline::createEastAxisDirection()    ? "E"
                         : direction == datumline::createNorthAxisDirection() ? "N"
                         : direction == datumline::createDownAxisDirection()  ? "D"
                                                                              : "?";
    const auto unit = boost::dynamic_pointer_cast<kprj::Unit>(axis->getUnit());
    text += std::string(i ? " " : "") + letter + ":" + (unit ? Narrow16(unit->getSymbol()) : "?");
  }
  return text;
}

}  // namespace

// Covers three outcomes: a datum is found, there is none and that is no error, or the datum's
// constructor refuses the name. In the last case the CRS is still constructed and keeps its
// records and code, but has neither datum nor axes, and the failure is seen in the printed reports
// alone.
TEST(GeographicCRS, DatumAndAxesFromTheRecords) {
  // Installed before the first CRS is built, so that the transient codes come from the fake.
  FakeFactoryScope factory;
  struct Case {
    const char *what;
    const char16_t *spheroid;
    const char16_t *datum;
    const char16_t *heights;  // the elevation unit, nullptr for none
    const char *datumName;
    const char *axes;
    const char *logged;  // part of a printed report, nullptr for none
  } cases[] = {
      {"datum of the record", u"WGS 84", u"WGS 84", nullptr, "WGS 84", "E:degrees N:degrees", nullptr},
      {"with heights", u"GRS 1980", u"NAD83", u"feet", "NAD83", "E:degrees N:degrees D:feet", nullptr},
      {"datum Undefined", u"WGS 84", u"Undefined", nullptr, "<none>", "E:degrees N:degrees", nullptr},
      {"no datum name: the spheroid's", u"WGS 84", nullptr, u"meters", "WGS 84", "E:degrees N:degrees D:meters",
       nullptr},
      {"no name at all", nullptr, nullptr, nullptr, "<none>", "E:degrees N:degrees", nullptr},
      {"spheroid name no datum", u"GRS 1980", nullptr, nullptr, "<none>", "<none>",
       "GeodeticDatum::GeodeticDatum 52 1 Invalid datum name"},
      {"datum shifting heights", u"GRS 1980", u"Shift height", nullptr, "<none>", "<none>",
       "GeodeticDatum::GeodeticDatum 69 1 Not a valid Geodetic Datum name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectionHolder projection = GeographicOn(c.spheroid, c.datum);
    const ElevationHolder elevation = c.heights ? Heights(c.heights) : ElevationHolder();
    // Starts just before the constructor and is read just after it, so the lines are those printed
    // while the CRS was built.
    PrintedReports printed;
    const GeographicCRS crs(projection, KtxtTextU(static_cast<const char16_t *>(u"degrees")), elevation);
    const auto lines = printed.Lines();
    EXPECT_EQ(DatumNameOf(crs), c.datumName);
    EXPECT_EQ(AxesOf(crs), c.axes);
    if (c.logged) {
      EXPECT_TRUE(Printed(lines, c.logged)) << ::testing::PrintToString(lines);
      // A refused datum leaves two reports: the one from GeodeticDatum given in the row, and this
      // one from the initialization that needed the datum.
      EXPECT_TRUE(Printed(lines, "GeographicCRS::Initialize 84 1")) << ::testing::PrintToString(lines);
    } else {
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    }
    // The CRS part holds copies of the records under a transient code.
    EXPECT_EQ(kprj_MapProjectionEqual(crs.projection(), projection, nullptr), 1);
    // The cast turns the holder into a plain pointer, so this compares addresses. Together with
    // the equality above it shows a copy and not the caller's record.
    EXPECT_NE(crs.projection(), static_cast<const Kprj_MapProjectionEx *>(projection));
    EXPECT_EQ(Narrow16(crs.units()), "degrees");
    EXPECT_EQ(static_cast<bool>(crs.elevation()), static_cast<bool>(c.heights));
    EXPECT_FALSE(crs.code().empty());
  }
}

// The heights are given in degrees on purpose: all three axes then have a unit of the same name,
// and the differing pointers show that unit objects are not shared by name.
TEST(GeographicCRS, HorizontalAxesHaveTwoUnitObjects) {
  FakeFactoryScope factory;
  const GeographicCRS crs(GeographicOn(u"WGS 84", u"WGS 84"), KtxtTextU(static_cast<const char16_t *>(u"degrees")),
                          Heights(u"degrees"));
  const auto cs = boost::dynamic_pointer_cast<kprj::EllipsoidalCS>(crs.getCoordinateSystem());
  ASSERT_TRUE(cs);
  // Stops the test here if an axis is missing, because the lines below read axes 0 to 2.
  ASSERT_EQ(cs->getDimension(), 3);
  EXPECT_NE(cs->getAxis(0)->getUnit(), cs->getAxis(1)->getUnit());
  EXPECT_NE(cs->getAxis(1)->getUnit(), cs->getAxis(2)->getUnit());
  EXPECT_EQ(crs.getCoordinateSystem(), crs.getCoordinateSystem());  // shared, not rebuilt
  EXPECT_EQ(crs.getDatum(), crs.getDatum());
}

// No fake factory is needed, as this form is expected to carry an empty code. The datum is given
// by name alone, so the GRS 1980 spheroid checked below has to come from looking up NAD83.
TEST(GeographicCRS, FromADatumAndACoordinateSystem) {
  const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum(new kprj::GeodeticDatum(u"NAD83"));
  const boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> cs(new kprj::EllipsoidalCS());
  const GeographicCRS crs(cs, datum);
  // Compares pointers: the CRS must hand back the very objects it was given.
  EXPECT_EQ(crs.getDatum(), datum);
  EXPECT_EQ(crs.getCoordinateSystem(), cs);
  // The geodetic form: geographic on the datum's spheroid, in radians.
  EXPECT_EQ(Narrow16(crs.units()), "radians");
  EXPECT_EQ(crs.code(), u"");
  // Reads the native parameters inside the CRS's projection; they stay its property and are not
  // freed here.
  const auto *parameters =
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(crs.projection(), kprj_KindNameNative));
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->proType, KPRJ_INTERNAL);
  EXPECT_EQ(parameters->proNumber, 0);
  ASSERT_NE(parameters->proSpheroid, nullptr);
  // The name matters here because WGS 84 has the same semi-major axis of 6378137 metres, so the
  // length below could not tell the two spheroids apart.
  EXPECT_EQ(Narrow(parameters->proSpheroid->sphereName.data), "GRS 1980");
  EXPECT_EQ(parameters->proSpheroid->a, 6378137.0);
  ASSERT_NE(parameters->proSpheroid->datum, nullptr);
  EXPECT_EQ(Narrow(parameters->proSpheroid->datum->datumname.data), "NAD83");
  const Parts parts(crs);
  EXPECT_EQ(parts.count, 0);
}

// A datum without a name and a null datum must both end in report 90 of the GeodeticCRS
// constructor. The CRS is built inside the lambda so that ThrownChain can catch what it throws.
TEST(GeographicCRS, GeodeticFormRefusesADatumWithoutName) {
  const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> unnamed(
      new kprj::GeodeticDatum(iso::referencing::Properties(), {}, {}));
  const boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> cs;
  const auto chain = ThrownChain([&] { GeographicCRS crs(cs, unnamed); });
  EXPECT_TRUE(HasReport(chain, "GeodeticCRS::GeodeticCRS 90")) << ::testing::PrintToString(chain);
  const auto none =
      ThrownChain([&] { GeographicCRS crs(cs, boost::shared_ptr<iso::referencing::datum::GeodeticDatum>()); });
  EXPECT_TRUE(HasReport(none, "GeodeticCRS::GeodeticCRS 90")) << ::testing::PrintToString(none);
}

// The first item lists no unit and comes out in degrees, while the second names radians and keeps
// them. Neither lists heights, so the axes are two.
TEST(GeographicCRS, FromALibraryItem) {
  basalt_test::TempFolder folder("meridane-geo");
  const std::string path = folder.Write("geo.plb",
                                        "NAME \"World\"\n"
                                        "\"Lat/Lon\" { internal 0 \"International 1924\" \"European 1950\" 0 }\n"
                                        "\"Sphere\" { internal 0 \"Sphere\" \"Undefined\" 0 \"radians\" }\n");
  // Widens the path one char at a time, which is right for ASCII paths.
  const kprj::ProjectionLibrary library(std::u16string(path.begin(), path.end()));
  // The last part, World, is the title set by the NAME line of the file above.
  const datumline::AuthorityCode base(
      u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems/World");
  const GeographicCRS crs(base.fullChild(u"Lat/Lon"), library);
  // The code is the item's own catalogue path, not a numbered transient code.
  EXPECT_EQ(crs.code(), base.fullChild(u"Lat/Lon"));
  EXPECT_EQ(DatumNameOf(crs), "European 1950");
  EXPECT_EQ(AxesOf(crs), "E:degrees N:degrees");
  EXPECT_FALSE(crs.elevation());

  // The sphere lists no datum, so the item's datum stays Undefined: no
  // datum, axes in the item's units.
  PrintedReports printed;
  // Built after the report capture began, so the empty list checked below speaks for the sphere
  // and not for the first item.
  const GeographicCRS sphere(base.fullChild(u"Sphere"), library);
  EXPECT_EQ(DatumNameOf(sphere), "<none>");
  EXPECT_EQ(AxesOf(sphere), "E:radians N:radians");
  EXPECT_TRUE(printed.Lines().empty()) << ::testing::PrintToString(printed.Lines());
  EXPECT_EQ(Narrow16(sphere.units()), "radians");
  EXPECT_THROW(GeographicCRS(base.fullChild(u"Missing"), library), std::runtime_error);
}

// The two CRSs come from records built separately but equal in value, so the second request finds
// the first one's entry in the fake and both get one code. The rest goes through the interface
// types, to show that name and datum are the same when reached that way.
TEST(GeographicCRS, NameAndComparisonsAreTheCommonCRSs) {
  FakeFactoryScope factory;
  const boost::shared_ptr<GeographicCRS> a(new GeographicCRS(
      GeographicOn(u"WGS 84", u"WGS 84"), KtxtTextU(static_cast<const char16_t *>(u"degrees")), ElevationHolder()));
  const boost::shared_ptr<GeographicCRS> b(new GeographicCRS(
      GeographicOn(u"WGS 84", u"WGS 84"), KtxtTextU(static_cast<const char16_t *>(u"degrees")), ElevationHolder()));
  EXPECT_EQ(a->getName()->code, a->code());
  EXPECT_EQ(a->code(), b->code());
  EXPECT_TRUE(a->equal(b)->booleanValue());
  const boost::shared_ptr<iso::referencing::crs::GeographicCRS> asInterface = a;
  const boost::shared_ptr<iso::referencing::IdentifiedObject> asObject = a;
  EXPECT_EQ(asObject->getName()->code, a->code());
  EXPECT_EQ(asInterface->getDatum(), a->getDatum());
  // These operations are part of the interface but must be refused, each with a report that
  // carries its own name.
  ExpectNotImplemented([&] { asInterface->getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { asInterface->getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { asInterface->getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { asInterface->getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { asInterface->toWKT(); }, "toWKT");
}
