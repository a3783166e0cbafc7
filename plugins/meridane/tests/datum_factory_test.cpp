// The datum factory: its three lists of a spheroid table, the objects it
// builds from values and from catalogue codes, and its plug-in answers.
// The process-wide spheroid table is tests/data/catalogue/datums.
#include "meridane_test_support.h"

#include <meridane/DatumFactory.h>
#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/Unit.h>

#include <kmsc.h>
#include <kprj/kprj_records.h>
#include <kprj/kprj_tables.h>
#include <kstr.h>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using meridane_test::FakeFactoryScope;

// Turns whatever f throws into text. A KerrException gives its whole chain with a newline after
// each line, another standard exception gives the bare what(). A test can therefore compare a
// plain exception with ==, but has to search the text of a chain.
std::string What(const std::function<void()> &f) {
  try {
    f();
  } catch (KerrException &e) {
    std::string lines;
    for (const auto &line : meridane_test::ChainOf(e)) lines += line + "\n";
    return lines;
  } catch (const std::exception &e) {
    return e.what();
  }
  return "<nothing thrown>";
}

using Names = std::vector<std::u16string>;

// Members stand in the order in which ListTable takes its output lists and in which the cases
// below spell their expectations.
struct Lists {
  Names horizontal, vertical, ellipsoids;
};

// Widens char by char without decoding, so it is right for ASCII names only.
std::u16string U16(const char *s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// A spheroid table chain built in memory (never merged into the
// process-wide table); freed with the builder.
class TableBuilder {
 public:
  // In the empty-table case m_head is still null here.
  ~TableBuilder() { kprj_SpheroidTableEntryFree(&m_head); }
  // Appends a spheroid at the end of the chain, so the table order is the order of the calls. The
  // conditional picks the link to fill: the head for the first entry, the previous entry's next
  // after that.
  TableBuilder &Spheroid(const char *name) {
    Kprj_SpheroidTableEntry *entry = kprj_SpheroidTableEntryCreate(nullptr);
    entry->name = kstr_Duplicate(U16(name).c_str());
    (m_tail ? m_tail->next : m_head) = entry;
    m_tail = entry;
    // The next datum must start this spheroid's own list. Without the reset it would be linked
    // behind the last datum of the previous spheroid.
    m_lastDatum = nullptr;
    return *this;
  }
  // Appends a datum to the spheroid added last. Call Spheroid first: with no datum yet the link is
  // taken from m_tail, which is null in a new builder. Without a grid argument gridname stays
  // null.
  TableBuilder &Datum(const char *name, int32_t type, const char *grid = nullptr) {
    // The memory comes raw from the library's allocator, so the entry is cleared before use. The
    // null next pointer is what ends the datum list.
    auto *datum = static_cast<Kprj_DatumTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_DatumTableEntry)));
    *datum = Kprj_DatumTableEntry{};
    datum->name = kstr_Duplicate(U16(name).c_str());
    datum->type = type;
    if (grid) datum->gridname = kstr_Duplicate(U16(grid).c_str());
    (m_lastDatum ? m_lastDatum->next : m_tail->datums) = datum;
    m_lastDatum = datum;
    return *this;
  }
  // A surface datum of a constant shift.
  TableBuilder &Constant(const char *name, double lat, double lon, double height) {
    // Datum has to run first, because it makes the new entry m_lastDatum, to which the surface is
    // attached below.
    Datum(name, KPRJ_DATUM_SURFACE);
    auto *surface = static_cast<Kprj_ShiftSurface *>(kmsc_HeapMalloc(sizeof(Kprj_ShiftSurface)));
    *surface = Kprj_ShiftSurface{};
    // The kind tells which member of the union u is in use, so it has to agree with the constant
    // shifts written next.
    surface->kind = KPRJ_SURFACE_CONSTANT;
    surface->u.constant.latShift = lat;
    surface->u.constant.lonShift = lon;
    surface->u.constant.heightShift = height;
    m_lastDatum->surface = surface;
    return *this;
  }
  // Lists this builder's own chain; ListTable is given the head and does not need a factory
  // object.
  Lists List() const {
    Lists lists;
    kprj::DatumFactory::ListTable(m_head, lists.horizontal, lists.vertical, lists.ellipsoids);
    return lists;
  }

 private:
  Kprj_SpheroidTableEntry *m_head = nullptr;
  Kprj_SpheroidTableEntry *m_tail = nullptr;
  // End of the current spheroid's datum list; null while that spheroid has no datum.
  Kprj_DatumTableEntry *m_lastDatum = nullptr;
};

// Each case builds a small table and compares all three lists in full, so order and repeats count
// as much as the names themselves.
TEST(DatumFactory, ListsFollowTheTableWithRepeats) {
  struct Case {
    std::string what;
    // Fills a builder that the loop below creates, so a case never sees entries of another one.
    std::function<void(TableBuilder &)> table;
    Names horizontal, vertical, ellipsoids;
  };
  const std::vector<Case> cases = {
      {"parametric datums are in both lists; a name under two spheroids twice",
       [](TableBuilder &t) {
         // Walking the chain gives Seven and Twice under B, then Twice again under A. Hence three
         // datum names for two different ones, and the ellipsoids come as B, A: table order, not
         // alphabetical.
         t.Spheroid("B").Datum("Seven", KPRJ_DATUM_PARAMETRIC).Datum("Twice", KPRJ_DATUM_PARAMETRIC);
         t.Spheroid("A").Datum("Twice", KPRJ_DATUM_PARAMETRIC);
       },
       {u"Seven", u"Twice", u"Twice"},
       {u"Seven", u"Twice", u"Twice"},
       {u"B", u"A"}},
      {"grid and surface datums where their shifts say",
       [](TableBuilder &t) {
         // The shifts are latitude, longitude, height. Height (0, 0, 5) is vertical only, Plane
         // (0.5, 0.25, 0) horizontal only, and Both is in the two lists. A latitude shift of 0.5
         // with longitude 0 is not enough for the horizontal list. Still and the datum without a
         // surface are in neither, and the grid datum is horizontal only.
         t.Spheroid("S")
             .Datum("Grid", KPRJ_DATUM_GRID, "conus")
             .Constant("Height", 0, 0, 5)
             .Constant("Plane", 0.5, 0.25, 0)
             .Constant("Both", 0.5, 0.25, 5)
             .Constant("Latitude only", 0.5, 0, 0)
             .Constant("Still", 0, 0, 0)
             .Datum("No surface", KPRJ_DATUM_SURFACE);
       },
       {u"Grid", u"Plane", u"Both"},
       {u"Height", u"Both"},
       {u"S"}},
      {"spheroids without datums",
       [](TableBuilder &t) { t.Spheroid("One").Spheroid("Two"); },
       {},
       {},
       {u"One", u"Two"}},
      {"an empty table", [](TableBuilder &) {}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableBuilder table;
    c.table(table);
    const Lists lists = table.List();
    EXPECT_EQ(lists.horizontal, c.horizontal);
    EXPECT_EQ(lists.vertical, c.vertical);
    EXPECT_EQ(lists.ellipsoids, c.ellipsoids);
  }
}

// The path given to the constructor comes back from spheroidFile but does not change the lists:
// both factories must show the same process-wide table.
TEST(DatumFactory, ConstructorsListTheProcessWideTable) {
  const kprj::DatumFactory byDefault;
  const kprj::DatumFactory withPath(u"/nowhere/spheroid.tab");
  // The default path is reported as written, with the variable not expanded.
  EXPECT_EQ(byDefault.spheroidFile(), u"$TLX_HOME/etc/spheroid.tab");
  EXPECT_EQ(withPath.spheroidFile(), u"/nowhere/spheroid.tab");
  // Expected names in table order. Shared occurs twice in both datum lists. Grid datum and Plane
  // shift are horizontal only, Height only is vertical only, and Sphere shows that an ellipsoid is
  // listed whether or not a datum bears its name.
  const Names ellipsoids = {u"WGS 84", u"GRS 1980", u"International 1924", u"Sphere", u"Clarke 1866"};
  const Names horizontal = {u"WGS 84",      u"Shared", u"NAD83",         u"Grid datum",
                            u"Plane shift", u"Shared", u"European 1950", u"NAD27"};
  const Names vertical = {u"WGS 84", u"Shared", u"NAD83", u"Height only", u"Shared", u"European 1950", u"NAD27"};
  for (const kprj::DatumFactory *factory : {&byDefault, &withPath}) {
    EXPECT_EQ(factory->getEllipsoids(), ellipsoids);
    EXPECT_EQ(factory->getHorizontalDatums(), horizontal);
    EXPECT_EQ(factory->getVerticalDatums(), vertical);
  }
  // The lists are copies.
  auto copy = byDefault.getEllipsoids();
  copy.clear();
  EXPECT_EQ(byDefault.getEllipsoids(), ellipsoids);
}

TEST(DatumFactory, PluginAnswersAndVendor) {
  const kprj::DatumFactory factory;
  // The answers are read through the interface, as a plug-in host would see them.
  const ostra::plugin::IPlugin &plugin = factory;
  EXPECT_EQ(plugin.GetName(), u"KPRJ");
  EXPECT_EQ(plugin.GetDescription(), u"Datum Factory for KPRJ");
  EXPECT_EQ(plugin.GetProvider(), u"Ostra, Inc");
  EXPECT_EQ(plugin.GetVersion(), u"9.4");
  EXPECT_TRUE(plugin.GetTypeInfo().empty());
  EXPECT_FALSE(plugin.GetPluginDLL());
  const auto vendor = factory.getVendor();
  ASSERT_TRUE(vendor && vendor->getTitle());
  EXPECT_EQ(vendor->getTitle()->toString(), u"KPRJ");
  // Every call builds a new vendor object. The first is still held here, so the second cannot turn
  // up at the same address by chance.
  EXPECT_NE(factory.getVendor(), vendor);
  // The interfaces' assignment copies nothing.
  kprj::DatumFactory other(u"other.tab");
  other = factory;
  EXPECT_EQ(other.spheroidFile(), u"other.tab");
  // Deleting through the plug-in interface deletes the whole object.
  std::unique_ptr<ostra::plugin::IPlugin> owned(new kprj::DatumFactory);
  owned.reset();
}

TEST(DatumFactory, CreatesFromValues) {
  const kprj::DatumFactory factory;
  // The factory implements two interfaces with create calls of the same names, one taking values
  // and one taking codes. A reference to the interface picks the set that is meant.
  const iso::referencing::datum::DatumFactory &values = factory;
  // A null unit and feet give the same result: the axis numbers come back unchanged and the unit
  // reads meter. The unit passed in is thus ignored, and nothing is converted from feet.
  for (const auto &unit :
       {boost::shared_ptr<javax::units::Unit>(), boost::shared_ptr<javax::units::Unit>(new kprj::Unit(u"feet"))}) {
    const auto ellipsoid = values.createEllipsoid({}, 6378137.0, 6356752.314245, unit);
    ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::Ellipsoid>(ellipsoid));
    EXPECT_EQ(ellipsoid->getSemiMajorAxis(), 6378137.0);
    EXPECT_EQ(ellipsoid->getSemiMinorAxis(), 6356752.314245);
    EXPECT_EQ(ellipsoid->getAxisUnit()->getSymbol(), u"meter");
  }
  // Equal axes are accepted. The datum built on this ellipsoid is a GeodeticDatum, but one without
  // an entry of the datum catalogue behind it.
  const auto ellipsoid = values.createEllipsoid({}, 1.0, 1.0, {});
  const auto datum = boost::dynamic_pointer_cast<kprj::GeodeticDatum>(values.createGeodeticDatum({}, ellipsoid, {}));
  ASSERT_TRUE(datum);
  EXPECT_EQ(datum->name(), u"");
  EXPECT_FALSE(datum->catalogueDatum());

  const auto degrees = boost::shared_ptr<javax::units::Unit>(new kprj::Unit(u"degrees"));
  // Unlike the ellipsoid, the meridian keeps its unit: 2.337 stays in degrees and the very same
  // unit object is returned.
  const auto meridian = values.createPrimeMeridian({}, 2.337, degrees);
  ASSERT_TRUE(meridian);
  EXPECT_EQ(meridian->getGreenwichLongitude(), 2.337);
  EXPECT_EQ(meridian->getAngularUnit(), degrees);
  EXPECT_FALSE(meridian->getName());

  // Compared with the whole text, not searched: a chain from What would end in a newline and fail
  // the comparison.
  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"engineering", [&] { values.createEngineeringDatum({}); }},
      {"flattened", [&] { values.createFlattenedSphere({}, 1.0, 298.0, degrees); }},
      {"image", [&] { values.createImageDatum({}, {}); }},
      {"temporal", [&] { values.createTemporalDatum({}, {}); }},
      {"vertical", [&] { values.createVerticalDatum({}, {}); }},
  };
  for (const auto &[what, call] : refused) EXPECT_EQ(What(call), "Not Implemented") << what;
}

TEST(DatumFactory, CreatesFromCodesWithTheirErrors) {
  FakeFactoryScope fake;
  const kprj::DatumFactory factory;
  // The other interface of the factory, whose create calls take an authority code instead of
  // values.
  const iso::referencing::datum::DatumAuthorityFactory &codes = factory;
  const std::u16string root = u"VISTERA/Predefined";

  // The folder of the code decides the class: Horizontal makes a GeodeticDatum, Vertical a
  // VerticalDatum.
  const auto horizontal = codes.createDatum(root + u"/Datums/Horizontal/NAD83");
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::GeodeticDatum>(horizontal));
  const auto vertical = codes.createDatum(root + u"/Datums/Vertical/Height only");
  const auto verticalDatum = boost::dynamic_pointer_cast<kprj::VerticalDatum>(vertical);
  ASSERT_TRUE(verticalDatum);
  EXPECT_EQ(verticalDatum->name(), u"Height only");
  // createObject answers as createDatum does, here for a horizontal code and, in the cases below,
  // with the same error for a unit code.
  const auto object = codes.createObject(root + u"/Datums/Horizontal/European 1950");
  const auto objectDatum = boost::dynamic_pointer_cast<kprj::GeodeticDatum>(object);
  ASSERT_TRUE(objectDatum);
  EXPECT_EQ(objectDatum->name(), u"European 1950");

  const auto ellipsoid = codes.createEllipsoid(root + u"/Ellipsoids/International 1924");
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::Ellipsoid>(ellipsoid));
  EXPECT_EQ(ellipsoid->getSemiMajorAxis(), 6378388.0);

  // Any catalogue code names a geodetic datum after its last component,
  // which the datum catalogue then checks.
  const auto named =
      boost::dynamic_pointer_cast<kprj::GeodeticDatum>(codes.createGeodeticDatum(root + u"/Datums/Vertical/NAD83"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name(), u"NAD83");
  const auto afterEllipsoid =
      boost::dynamic_pointer_cast<kprj::GeodeticDatum>(codes.createGeodeticDatum(root + u"/Ellipsoids/WGS 84"));
  ASSERT_TRUE(afterEllipsoid);
  EXPECT_EQ(afterEllipsoid->name(), u"WGS 84");

  struct Case {
    std::string what;
    std::function<void()> call;
    std::string error;
  };
  // Raised when the full code is not in the catalogue. A known last component does not help:
  // Elsewhere/NAD83 and plain NAD83 both fail. A code that is found but is of the wrong kind gives
  // a "not for a" error instead.
  const std::string notInCatalogue = "Failed to recognize Authority Code";
  // Sphere is the counterpart of WGS 84 above: its ellipsoid code is found, but no datum has that
  // name, so the datum catalogue refuses it. createVerticalDatum is not implemented even for a
  // vertical datum code; such datums come from createDatum.
  const std::vector<Case> cases = {
      {"datum of an ellipsoid code", [&] { codes.createDatum(root + u"/Ellipsoids/WGS 84"); },
       "Authority Code is not for a Datum"},
      {"object of a unit code", [&] { codes.createObject(root + u"/Linear Units/meters"); },
       "Authority Code is not for a Datum"},
      {"datum of a category", [&] { codes.createDatum(root + u"/Datums"); }, "Authority Code is not for a Datum"},
      {"ellipsoid of a datum code", [&] { codes.createEllipsoid(root + u"/Datums/Horizontal/NAD83"); },
       "Authority Code is not for a Ellipsoid"},
      {"datum not in the catalogue", [&] { codes.createDatum(u"Elsewhere/NAD83"); }, notInCatalogue},
      {"object not in the catalogue", [&] { codes.createObject(root + u"/Datums/Sideways"); }, notInCatalogue},
      {"ellipsoid not in the catalogue", [&] { codes.createEllipsoid(u"Ellipsoids/WGS 84"); }, notInCatalogue},
      {"geodetic datum not in the catalogue", [&] { codes.createGeodeticDatum(u"NAD83"); }, notInCatalogue},
      {"geodetic datum of a name the datum catalogue lacks",
       [&] { codes.createGeodeticDatum(root + u"/Ellipsoids/Sphere"); }, "Invalid datum name"},
      {"engineering", [&] { codes.createEngineeringDatum(root); }, "Not Implemented"},
      {"image", [&] { codes.createImageDatum(root); }, "Not Implemented"},
      {"meridian", [&] { codes.createPrimeMeridian(root); }, "Not Implemented"},
      {"temporal", [&] { codes.createTemporalDatum(root); }, "Not Implemented"},
      {"vertical", [&] { codes.createVerticalDatum(root + u"/Datums/Vertical/NAD83"); }, "Not Implemented"},
      {"authority", [&] { codes.getAuthority(); }, "Not Implemented"},
      {"codes", [&] { codes.getAuthorityCodes(u"Datum"); }, "Not Implemented"},
      {"description", [&] { codes.getDescriptionText(root); }, "Not Implemented"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = What(c.call);
    // The expected text may stand in any line of the chain, so it is searched for, and the full
    // chain is printed on failure.
    EXPECT_NE(what.find(c.error), std::string::npos) << what;
  }
}

}  // namespace
