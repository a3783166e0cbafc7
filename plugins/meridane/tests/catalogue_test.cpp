// The authority-code catalogue over fixture sources: the units file and
// spheroid table of tests/data/catalogue (the catalogue's shared sources
// of this process) and projection libraries written per test and served
// by the CRS factory double.
#include "meridane_test_support.h"

#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CatalogueEntries.h>
#include <meridane/DatumFactory.h>
#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/GeographicCRS.h>
#include <meridane/ProjectedCRS.h>
#include <meridane/ProjectionLibrary.h>
#include <meridane/Unit.h>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace {

using datumline::AuthorityCode;
using meridane_test::FakeFactoryScope;
using meridane_test::Narrow16;

// Widens byte by byte without decoding, so it is right for ASCII text only; a multi-byte UTF-8
// character would come out as several unrelated code units.
std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

const std::u16string kRoot = u"VISTERA/Predefined";
// Built from kRoot while the program starts, so it has to stay below kRoot in this file: within
// one source file such constants are initialised in the order they are written.
const std::u16string kGeo = kRoot + u"/Coordinate Reference Systems/2D/Geographic Coordinate Systems";
const std::u16string kProj = kRoot + u"/Coordinate Reference Systems/2D/Projected Coordinate Systems";

// Reads the cursor until it gives an empty code, which is the end mark, and leaves it spent. Each
// cursor can therefore be compared once; a second Drain of the same cursor gives an empty list.
std::vector<std::u16string> Drain(const boost::shared_ptr<kprj::EnumAuthorityCode> &cursor) {
  std::vector<std::u16string> out;
  // An EXPECT and not an ASSERT, because ASSERT macros return without a value and this function
  // returns one. The check after it keeps a null cursor from being dereferenced.
  EXPECT_TRUE(cursor);
  if (!cursor) return out;
  for (AuthorityCode code = cursor->next(); !code.empty(); code = cursor->next()) out.push_back(code);
  return out;
}

// Joins through fullChild and not by plain concatenation, since a name may itself hold a slash:
// A/B below a library has to become the segment A\/B. The order of the names is kept, so callers
// that expect a sorted listing write them sorted.
std::vector<std::u16string> Below(const std::u16string &parent, std::vector<std::u16string> names) {
  for (auto &name : names) name = AuthorityCode(parent).fullChild(name);
  return names;
}

// Turns an exception into its message, so that one EXPECT_EQ checks both that something was thrown
// and what it says. Exceptions not derived from std::exception pass through to the test.
std::string What(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  // A text that matches no expected message, so a call that fails to throw shows up as a readable
  // mismatch.
  return "<nothing thrown>";
}

// What the fixture files hold, as the test knows them.
const std::vector<std::u16string> kLinear = {u"meters", u"feet", u"cubits"};
// Kept in file order, like the other lists here. Listings come back sorted by code, so these three
// are expected as degrees, grads, radians.
const std::vector<std::u16string> kAngular = {u"radians", u"degrees", u"grads"};
// Shared stands here twice on purpose: these eight names make seven codes, because equal names
// give equal codes.
const std::vector<std::u16string> kHorizontal = {u"WGS 84",      u"Shared", u"NAD83",         u"Grid datum",
                                                 u"Plane shift", u"Shared", u"European 1950", u"NAD27"};
// Seven names, six codes, with Shared doubled again. Height only is missing from the horizontal
// list, while Grid datum and Plane shift are missing here, so a mix-up of the two groups changes
// the result.
const std::vector<std::u16string> kVertical = {u"WGS 84", u"Shared",        u"NAD83", u"Height only",
                                               u"Shared", u"European 1950", u"NAD27"};
const std::vector<std::u16string> kEllipsoids = {u"WGS 84", u"GRS 1980", u"International 1924", u"Sphere",
                                                 u"Clarke 1866"};

const std::string kGeoWGS = "\"Geo WGS\" {\n INTERNAL 0 \"WGS 84\" \"WGS 84\" 0\n}\n";
const std::string kGeoNAD = "\"Geo NAD\" {\n INTERNAL 0 \"GRS 1980\" \"NAD83\" 0\n}\n";
// The ellipsoid, datum and unit named in this item also stand in the fixture lists above.
const std::string kTM =
    "\"TM\" {\n INTERNAL 9 \"International 1924\" \"European 1950\" 0\n"
    "  2: 9.9960000000000004E-01  4: 1.5000000000000000E+01\n"
    "  5: 0.0000000000000000E+00  6: 5.0000000000000000E+05\n"
    "  7: 0.0000000000000000E+00 \"feet\"\n}\n";
const std::string kUTM = "\"UTM 32\" {\n INTERNAL 1 \"WGS 84\" \"WGS 84\" 32\n  3: 1.0000000000000000E+00\n}\n";

// Gives the smallest item text of either sort. The name goes between the quotes unescaped, so it
// may hold a slash but not a double quote.
std::string Item(const std::string &name, bool geographic) {
  if (geographic) return "\"" + name + "\" {\n INTERNAL 0 \"WGS 84\" \"WGS 84\" 0\n}\n";
  return "\"" + name + "\" {\n INTERNAL 1 \"WGS 84\" \"WGS 84\" 31\n  3: 1.0000000000000000E+00\n}\n";
}

// GoogleTest makes a new fixture object for each test, so the folder, the factory double and the
// library list start afresh and no test sees the libraries of another.
class CatalogueTest : public ::testing::Test {
 protected:
  // Writes the text to a file, loads it and appends the library to the list the factory double
  // serves. This may also be done after a catalogue exists, which is how a library that turns up
  // late is tested.
  boost::shared_ptr<kprj::ProjectionLibrary> Add(const std::string &file, const std::string &text) {
    // The path of the written file passes through U, so the temporary folder needs an ASCII path.
    auto library = boost::make_shared<kprj::ProjectionLibrary>(U(m_folder.Write(file, text)));
    m_fake->libraries.push_back(library);
    return library;
  }
  // World: geographic only. Grids: projected only. Mixed: both, an item
  // bearing the library's title, one bearing World's title and one whose
  // name holds a slash.
  void AddStandardLibraries() {
    // The pointers are kept as well as listed, so that tests can check by identity which library a
    // part belongs to. Below the geographic folder this set shows Mixed and World, below the
    // projected one Grids and Mixed.
    world = Add("world.plb", "NAME \"World\"\n" + kGeoWGS + kGeoNAD);
    grids = Add("grids.plb", "NAME \"Grids\"\n" + kTM + kUTM);
    mixed = Add("mixed.plb", "NAME \"Mixed\"\n" + Item("Mixed Geo", true) + Item("Mixed TM", false) +
                                 Item("Mixed", true) + Item("World", true) + Item("A/B", true));
  }

  // Declared first and so destroyed last: the files stay on disk until the libraries read from
  // them have been released.
  basalt_test::TempFolder m_folder{"meridane-catalogue"};
  // Its libraries member is what the catalogue gets to see. Its listingCalls counter is set to 0
  // by a test just before a step that should, or should not, ask the factory again.
  FakeFactoryScope m_fake;
  // Null until AddStandardLibraries has run.
  boost::shared_ptr<kprj::ProjectionLibrary> world, grids, mixed;
};

// ---- Lookups ----

enum class Kind { None, Category, Unit, Ellipsoid, Datum, Unknown, CRS };
// Yes means a repeated lookup asks the CRS factory nothing, No means it asks again. Unseen is for
// codes where the counter is not used as evidence, and neither check is made.
enum class Stored { Yes, No, Unseen };

// The casts are tried in turn and the first match decides, so a class derived from another one
// named here has to be asked before its base. A null entry and an entry of some other class both
// give None.
Kind KindOf(const boost::shared_ptr<kprj::MapEntryCreationFormula> &entry) {
  if (!entry) return Kind::None;
  if (dynamic_cast<kprj::AbsCategoryContainer *>(entry.get())) return Kind::Category;
  if (dynamic_cast<kprj::UnitsAbsPart *>(entry.get())) return Kind::Unit;
  if (dynamic_cast<kprj::EllipsoidsAbsPart *>(entry.get())) return Kind::Ellipsoid;
  if (dynamic_cast<kprj::DatumsAbsPart *>(entry.get())) return Kind::Datum;
  if (dynamic_cast<kprj::UnknownCRSAbsPart *>(entry.get())) return Kind::Unknown;
  if (dynamic_cast<kprj::CRSAbsPart *>(entry.get())) return Kind::CRS;
  return Kind::None;
}

TEST_F(CatalogueTest, LookupsGiveCategoriesPartsOrNothing) {
  AddStandardLibraries();
  struct Case {
    std::u16string code;
    Kind kind;
    Stored stored;  // for codes that name nothing: whether that is remembered
  };
  // A failed code is remembered when its parent names nothing, but not when its parent is a
  // category. Datums/Sideways hangs below the category Datums and is asked anew, while
  // Datums/Sideways/NAD83 hangs below a code that names nothing and is stored. The pair Projected
  // Coordinate Systems/World and World/Geo WGS follows the same rule.
  const std::vector<Case> cases = {
      {u"", Kind::Category, Stored::Yes},
      {u"VISTERA", Kind::Category, Stored::Yes},
      {u"Elsewhere", Kind::None, Stored::Unseen},
      {u"Elsewhere/Below", Kind::None, Stored::Unseen},
      {u"VISTERA/Elsewhere", Kind::None, Stored::Unseen},
      {kRoot, Kind::Category, Stored::Yes},
      {kRoot + u"/Linear Units", Kind::Category, Stored::Yes},
      {kRoot + u"/Linear Units/meters", Kind::Unit, Stored::Yes},
      {kRoot + u"/Linear Units/parsecs", Kind::Unit, Stored::Yes},  // shape only
      {kRoot + u"/Angular Units/degrees", Kind::Unit, Stored::Yes},
      {kRoot + u"/Datums", Kind::Category, Stored::Yes},
      {kRoot + u"/Datums/Horizontal/NAD83", Kind::Datum, Stored::Yes},
      {kRoot + u"/Datums/Vertical/Height only", Kind::Datum, Stored::Yes},
      {kRoot + u"/Datums/Sideways", Kind::None, Stored::No},
      {kRoot + u"/Datums/Sideways/NAD83", Kind::None, Stored::Yes},
      {kRoot + u"/Ellipsoids/WGS 84", Kind::Ellipsoid, Stored::Yes},
      {kRoot + u"/Coordinate Reference Systems/2D/Unknown", Kind::Unknown, Stored::Yes},
      {kRoot + u"/Coordinate Reference Systems/2D/Unknown and more", Kind::Unknown, Stored::Yes},
      {kRoot + u"/Coordinate Reference Systems/3D/Geographic Coordinate Systems", Kind::Category, Stored::Yes},
      {kRoot + u"/Coordinate Reference Systems/3D/Unknown", Kind::None, Stored::No},
      {kGeo + u"/World", Kind::Category, Stored::Yes},
      {kGeo + u"/World/Geo WGS", Kind::CRS, Stored::Yes},
      {kGeo + u"/World/Absent item", Kind::CRS, Stored::Yes},  // shape only
      {kProj + u"/World", Kind::None, Stored::No},             // World holds no projected item
      {kProj + u"/World/Geo WGS", Kind::None, Stored::Yes},
      {kProj + u"/Grids/TM", Kind::CRS, Stored::Yes},
      {kGeo + u"/Grids", Kind::None, Stored::No},
      {kGeo + u"/Mixed/Mixed", Kind::CRS, Stored::Yes},       // bears its library's title
      {kGeo + u"/Mixed/World", Kind::Category, Stored::Yes},  // bears another library's title
      {kGeo + u"/Mixed/World/Geo NAD", Kind::CRS, Stored::Yes},
      {kProj + u"/Mixed/Mixed Geo", Kind::CRS, Stored::Yes},  // a geographic item below the projected folder
      {kGeo + u"/Mixed/A\\/B", Kind::CRS, Stored::Yes},
  };
  // One catalogue serves all the cases, so entries stored for an earlier code are still there for
  // the later ones.
  kprj::AuthorityCodeFactory catalogue(kRoot);
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow16(c.code));
    const auto entry = catalogue.getCreationFormula(c.code);
    EXPECT_EQ(KindOf(entry), c.kind);
    EXPECT_EQ(catalogue.isAuthorityCode(c.code), c.kind != Kind::None);
    // Together with the next check this says that a code which names something is either a
    // category or a part, and a code which names nothing is neither.
    EXPECT_EQ(catalogue.isCategory(c.code), c.kind == Kind::Category);
    EXPECT_EQ(catalogue.isPart(c.code), c.kind != Kind::None && c.kind != Kind::Category);
    if (entry) {
      EXPECT_EQ(entry->code(), c.code);
    }
    // A second lookup of a remembered code asks the CRS factory nothing.
    m_fake->listingCalls = 0;
    // Compares pointers, so a remembered entry has to be the very same object and not an equal
    // one. For a code that names nothing both sides are null.
    EXPECT_EQ(catalogue.getCreationFormula(c.code), entry);
    if (c.stored == Stored::Yes) {
      EXPECT_EQ(m_fake->listingCalls, 0);
    }
    if (c.stored == Stored::No) {
      EXPECT_GT(m_fake->listingCalls, 0);
    }
  }
}

// What is remembered belongs to one catalogue object. An item asked for before its library exists
// stays unknown to that catalogue, so libraries have to be in place before their items are first
// looked up.
TEST_F(CatalogueTest, FailuresAreRememberedForTheLifeOfTheCatalogue) {
  AddStandardLibraries();
  kprj::AuthorityCodeFactory catalogue(kRoot);
  const std::u16string item = kGeo + u"/Later/Later Geo";
  EXPECT_FALSE(catalogue.isAuthorityCode(item));  // stored: its parent names nothing
  Add("later.plb", "NAME \"Later\"\n" + Item("Later Geo", true));
  EXPECT_TRUE(catalogue.isCategory(kGeo + u"/Later"));  // the parent was not remembered
  // The parent is a category by now, yet the stored failure of the item is found first and its
  // parent is not consulted again.
  EXPECT_FALSE(catalogue.isAuthorityCode(item));
  kprj::AuthorityCodeFactory fresh(kRoot);
  // A new catalogue has no stored failure, and so finds the item through the same factory double.
  EXPECT_TRUE(fresh.isPart(item));
}

// The geographic folder's own name ends in the word Systems. A library with just that title gets
// no category: lookups answer quietly that the code names nothing, while a listing that meets the
// title throws.
TEST_F(CatalogueTest, ALibraryTitledAsTheTailOfItsCategoryBreaksTheListing) {
  AddStandardLibraries();
  Add("systems.plb", "NAME \"Systems\"\n" + Item("Sys Geo", true));
  kprj::AuthorityCodeFactory catalogue(kRoot);
  EXPECT_FALSE(catalogue.isAuthorityCode(kGeo + u"/Systems"));
  EXPECT_FALSE(catalogue.isAuthorityCode(kGeo + u"/Systems/Sys Geo"));
  EXPECT_EQ(What([&] { catalogue.getAuthorityCodes(kGeo, false); }), "Unexpected mapEntry failure");
  // A second catalogue, so that this listing owes nothing to the one that threw. It starts higher
  // up, at 2D, and meets the same title on its way down.
  kprj::AuthorityCodeFactory other(kRoot);
  EXPECT_EQ(What([&] { other.getCoordinateReferenceSystemCodes(); }), "Unexpected mapEntry failure");
  // The projected side does not list it.
  kprj::AuthorityCodeFactory projected(kRoot);
  // The projected folder's name ends in Systems too. The listing works because the library holds
  // no projected item, so its title does not come up here.
  EXPECT_EQ(Drain(projected.getCategories(kProj, false)), Below(kProj, {u"Grids", u"Mixed"}));
}

// ---- Enumerations, one level ----

TEST_F(CatalogueTest, OneLevelListingsAreInCodeOrder) {
  // Each case holds a call and not a ready cursor, so that it can run on a catalogue of its own.
  AddStandardLibraries();
  struct Case {
    std::string what;
    std::function<boost::shared_ptr<kprj::EnumAuthorityCode>(kprj::AuthorityCodeFactory &)> call;
    std::vector<std::u16string> expected;
  };
  // The lambdas below capture this by reference, so it has to outlive the table.
  const std::u16string twoD = kRoot + u"/Coordinate Reference Systems/2D";
  // A text that does not hold the root gets it put in front as it stands, with no slash added.
  // "/Angular Units" becomes VISTERA/Predefined/Angular Units and lists three units; "Linear
  // Units" becomes VISTERA/PredefinedLinear Units, which names nothing and lists nothing.
  const std::vector<Case> cases = {
      {"units not in file order", [&](auto &c) { return c.getAuthorityCodes(kRoot + u"/Linear Units", false); },
       Below(kRoot + u"/Linear Units", {u"cubits", u"feet", u"meters"})},
      {"root prefixed to a text without it", [&](auto &c) { return c.getParts(u"/Angular Units", false); },
       Below(kRoot + u"/Angular Units", {u"degrees", u"grads", u"radians"})},
      {"root glued on without a slash", [&](auto &c) { return c.getParts(u"Linear Units", false); }, {}},
      {"categories of the root", [&](auto &c) { return c.getCategories(kRoot, false); },
       Below(kRoot, {u"Angular Units", u"Coordinate Reference Systems", u"Datums", u"Ellipsoids", u"Linear Units"})},
      {"parts of the root", [&](auto &c) { return c.getParts(kRoot, false); }, {}},
      {"categories of 2D", [&](auto &c) { return c.getCategories(twoD, false); },
       Below(twoD, {u"Geographic Coordinate Systems", u"Projected Coordinate Systems"})},
      {"parts of 2D", [&](auto &c) { return c.getParts(twoD, false); }, Below(twoD, {u"Unknown"})},
      {"codes of 2D", [&](auto &c) { return c.getAuthorityCodes(twoD, false); },
       Below(twoD, {u"Geographic Coordinate Systems", u"Projected Coordinate Systems", u"Unknown"})},
      {"3D geographic is empty",
       [&](auto &c) {
         // This code is a category, as the lookup test shows, but no library titles appear below
         // it: the libraries are listed under 2D only.
         return c.getCategories(kRoot + u"/Coordinate Reference Systems/3D/Geographic Coordinate Systems", false);
       },
       {}},
      {"titles holding geographic items", [&](auto &c) { return c.getCategories(kGeo, false); },
       Below(kGeo, {u"Mixed", u"World"})},
      {"a library's items", [&](auto &c) { return c.getAuthorityCodes(kGeo + u"/Mixed", false); },
       Below(kGeo + u"/Mixed", {u"A/B", u"Mixed", u"Mixed Geo", u"World"})},
      {"a library category among the items", [&](auto &c) { return c.getCategories(kGeo + u"/Mixed", false); },
       Below(kGeo + u"/Mixed", {u"World"})},
      {"ellipsoids", [&](auto &c) { return c.getAuthorityCodes(kRoot + u"/Ellipsoids", false); },
       Below(kRoot + u"/Ellipsoids", {u"Clarke 1866", u"GRS 1980", u"International 1924", u"Sphere", u"WGS 84"})},
      {"a datum listed twice is one code", [&](auto &c) { return c.getParts(kRoot + u"/Datums/Vertical", false); },
       Below(kRoot + u"/Datums/Vertical",
             {u"European 1950", u"Height only", u"NAD27", u"NAD83", u"Shared", u"WGS 84"})},
      {"a part lists nothing", [&](auto &c) { return c.getAuthorityCodes(twoD + u"/Unknown", false); }, {}},
      {"a code naming nothing lists nothing",
       [&](auto &c) { return c.getAuthorityCodes(kRoot + u"/Nowhere", true); },
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh catalogue for each case, so that no result depends on entries stored by the case
    // before.
    kprj::AuthorityCodeFactory catalogue(kRoot);
    EXPECT_EQ(Drain(c.call(catalogue)), c.expected);
  }
}

TEST_F(CatalogueTest, CursorsStayExhausted) {
  AddStandardLibraries();
  kprj::AuthorityCodeFactory catalogue(kRoot);
  // The parts of 2D are the single code Unknown, so the second call of next already meets the end.
  auto cursor = catalogue.getParts(kRoot + u"/Coordinate Reference Systems/2D", false);
  EXPECT_EQ(cursor->next(), kRoot + u"/Coordinate Reference Systems/2D/Unknown");
  // Reading past the end may be repeated: the cursor neither starts over nor fails.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cursor->next(), u"");
  kprj::EnumAuthorityCode copy;
  // Assignment takes over the position along with the codes, so a copy of a spent cursor is spent
  // as well.
  copy = *cursor;
  EXPECT_EQ(copy.next(), u"");
  // A code that names nothing gives an empty cursor and not a null one, so callers can loop
  // without a null check.
  auto empty = catalogue.getCategories(kRoot + u"/Nowhere", false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->next(), u"");
}

TEST_F(CatalogueTest, CodeGettersAreRecursivePartListings) {
  AddStandardLibraries();
  struct Case {
    std::string what;
    std::function<boost::shared_ptr<kprj::EnumAuthorityCode>(kprj::AuthorityCodeFactory &)> getter;
    std::u16string path;
  };
  const std::vector<Case> cases = {
      {"linear", [](auto &c) { return c.getLinearUnitCodes(); }, kRoot + u"/Linear Units"},
      {"angular", [](auto &c) { return c.getAngularUnitCodes(); }, kRoot + u"/Angular Units"},
      {"spheroids", [](auto &c) { return c.getSpheroidCodes(); }, kRoot + u"/Ellipsoids"},
      {"datums", [](auto &c) { return c.getDatumCodes(); }, kRoot + u"/Datums"},
      {"CRSs", [](auto &c) { return c.getCoordinateReferenceSystemCodes(); },
       kRoot + u"/Coordinate Reference Systems/2D"},
      {"geographic", [](auto &c) { return c.getGeographicCoordinateReferenceSystemCodes(); }, kGeo},
      {"projected", [](auto &c) { return c.getProjectedCoordinateReferenceSystemCodes(); }, kProj},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two catalogues, so that the second listing cannot be answered from entries the first one
    // stored.
    kprj::AuthorityCodeFactory a(kRoot), b(kRoot);
    const auto got = Drain(c.getter(a));
    // Without this, two empty listings would count as equal and the comparison below would pass
    // for nothing.
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, Drain(b.getParts(c.path, true)));
  }
  kprj::AuthorityCodeFactory catalogue(kRoot);
  const std::u16string horizontal = kRoot + u"/Datums/Horizontal", vertical = kRoot + u"/Datums/Vertical";
  // Shared is expected once although the source names it twice. With the six vertical codes
  // appended, the getter has to give thirteen, the Horizontal subtree ahead of the Vertical one.
  std::vector<std::u16string> datums =
      Below(horizontal, {u"European 1950", u"Grid datum", u"NAD27", u"NAD83", u"Plane shift", u"Shared", u"WGS 84"});
  const auto verticals = Below(vertical, {u"European 1950", u"Height only", u"NAD27", u"NAD83", u"Shared", u"WGS 84"});
  datums.insert(datums.end(), verticals.begin(), verticals.end());
  EXPECT_EQ(Drain(catalogue.getDatumCodes()), datums);
  const auto crs = Drain(catalogue.getCoordinateReferenceSystemCodes());
  ASSERT_FALSE(crs.empty());
  // Unknown sorts after Geographic Coordinate Systems, yet it is the first part: the direct
  // children of 2D are listed before the walk goes down into either folder.
  EXPECT_EQ(crs.front(), kRoot + u"/Coordinate Reference Systems/2D/Unknown");
  EXPECT_EQ(Drain(catalogue.getProjectedCoordinateReferenceSystemCodes()),
            (std::vector<std::u16string>{kProj + u"/Grids/TM", kProj + u"/Grids/UTM 32", kProj + u"/Mixed/Mixed TM"}));
}

// These getters throw instead of giving an empty cursor, so an unsupported kind of code cannot be
// taken for one that merely has no entries.
TEST_F(CatalogueTest, UnsupportedCodeGettersAreNotImplemented) {
  kprj::AuthorityCodeFactory catalogue(kRoot);
  EXPECT_EQ(What([&] { catalogue.getCompoundCoordinateSystemCodes(); }), "Not Implemented");
  EXPECT_EQ(What([&] { catalogue.getLocalCoordinateSystemCodes(); }), "Not Implemented");
  EXPECT_EQ(What([&] { catalogue.getPrimeMeridianCodes(); }), "Not Implemented");
  EXPECT_EQ(What([&] { catalogue.getVerticalCoordinateSystemCodes(); }), "Not Implemented");
}

// ---- The whole tree ----

// The tree as the test reads it from the fixture sources: the children of
// a code with whether each is a category.
class ExpectedTree {
 public:
  // Keeps a reference to the vector and not a copy. The vector has to outlive the tree, and
  // libraries added later show up in later walks.
  explicit ExpectedTree(const std::vector<boost::shared_ptr<kprj::ProjectionLibrary>> &libraries)
      : m_libraries(libraries) {}

  // Depth first: a category's children in code order, then each child
  // category's subtree in turn.
  void Walk(const std::u16string &code, std::vector<std::u16string> &out) const {
    // Two passes: first all children of this code, then the subtrees. From the empty code this
    // gives VISTERA, then VISTERA/Predefined, then its five categories, and only then the three
    // units below Angular Units. The starting code itself is not put out.
    const auto children = Children(code);
    for (const auto &[child, category] : children) out.push_back(child);
    // Ends because the fixture titles form no ring: Mixed leads to World, and World has no item
    // named Mixed. Two libraries that each held an item bearing the other's title would make this
    // recursion endless.
    for (const auto &[child, category] : children)
      if (category) Walk(child, out);
  }
  // The categories alone, each followed at once by its own subtree's.
  void WalkCategories(const std::u16string &code, std::vector<std::u16string> &out) const {
    // Unlike Walk, this goes down before it moves on to the next sibling: Coordinate Reference
    // Systems is followed by its 2D and 3D subtrees, and Datums comes only after them.
    for (const auto &[child, category] : Children(code))
      if (category) {
        out.push_back(child);
        WalkCategories(child, out);
      }
  }

 private:
  // Gives the item names of one sort in index order. The result is empty both when no library has
  // the title and when the library has no item of that sort, and the callers treat the two alike.
  std::vector<std::u16string> Items(const std::u16string &title, bool geographic) const {
    std::vector<std::u16string> names;
    for (const auto &library : m_libraries) {
      if (library->getTitle() != title) continue;
      for (int i = 0; i < library->getItemCount(); ++i)
        if (library->isGeographicItem(library->getItemName(i)) == geographic) names.push_back(library->getItemName(i));
      // The first library with the title decides; a later one with the same title adds nothing.
      break;
    }
    return names;
  }

  // The full code is the key, which both sorts the children and folds doubled names into one, so
  // the eight horizontal names leave seven entries. The value tells whether the child is a
  // category. A code that matches no branch, such as a part, gets an empty map.
  std::map<std::u16string, bool> Children(const std::u16string &code) const {
    std::map<std::u16string, bool> out;  // ordered by code text
    auto add = [&](const std::u16string &name, bool category) { out[AuthorityCode(code).fullChild(name)] = category; };
    auto addAll = [&](const std::vector<std::u16string> &names, bool category) {
      for (const auto &name : names) add(name, category);
    };
    const std::u16string crs = kRoot + u"/Coordinate Reference Systems";
    if (code.empty()) add(u"VISTERA", true);
    else if (code == u"VISTERA") add(u"Predefined", true);
    else if (code == kRoot)
      addAll({u"Coordinate Reference Systems", u"Linear Units", u"Angular Units", u"Datums", u"Ellipsoids"}, true);
    else if (code == crs) addAll({u"2D", u"3D"}, true);
    else if (code == crs + u"/2D") {
      // The one level where categories and a part stand side by side. 3D has no Unknown.
      addAll({u"Geographic Coordinate Systems", u"Projected Coordinate Systems"}, true);
      add(u"Unknown", false);
    } else if (code == crs + u"/3D") add(u"Geographic Coordinate Systems", true);
    else if (code == kRoot + u"/Linear Units") addAll(kLinear, false);
    else if (code == kRoot + u"/Angular Units") addAll(kAngular, false);
    else if (code == kRoot + u"/Datums") addAll({u"Horizontal", u"Vertical"}, true);
    else if (code == kRoot + u"/Datums/Horizontal") addAll(kHorizontal, false);
    else if (code == kRoot + u"/Datums/Vertical") addAll(kVertical, false);
    else if (code == kRoot + u"/Ellipsoids") addAll(kEllipsoids, false);
    else if (code == kGeo || code == kProj) {
      // A title appears only where its library holds an item of the matching sort: World is left
      // out below the projected folder and Grids below the geographic one.
      for (const auto &library : m_libraries)
        if (!Items(library->getTitle(), code == kGeo).empty()) add(library->getTitle(), true);
    } else if (code.compare(0, kGeo.size() + 1, kGeo + u"/") == 0 ||
               code.compare(0, kProj.size() + 1, kProj + u"/") == 0) {
      // A library category: its items; one bearing the title of a library
      // with items of the same kind is that library's category, unless it
      // bears its own library's title.
      const bool geographic = code.compare(0, kGeo.size(), kGeo) == 0;
      // The last segment alone picks the library, so Mixed/World lists the items of World although
      // it hangs below Mixed.
      const std::u16string title = AuthorityCode(code).baseSelf();
      // In the geographic Mixed folder, the item Mixed equals the title and stays a part, World
      // names a library with geographic items and becomes a category, and A/B names no library and
      // stays a part.
      for (const auto &name : Items(title, geographic)) add(name, name != title && !Items(name, geographic).empty());
    }
    return out;
  }

  const std::vector<boost::shared_ptr<kprj::ProjectionLibrary>> &m_libraries;
};

TEST_F(CatalogueTest, RecursiveListingIsTheDepthFirstWalkOfTheSources) {
  AddStandardLibraries();
  const ExpectedTree tree(m_fake->libraries);
  std::vector<std::u16string> expected;
  tree.Walk(u"", expected);
  // Guards against an expectation that has shrunk to almost nothing. The standard libraries and
  // the fixture lists give 54 codes.
  ASSERT_GT(expected.size(), 40u);

  // With an empty root, the empty code is the root of the whole tree.
  kprj::AuthorityCodeFactory whole(u"");
  EXPECT_EQ(Drain(whole.getAuthorityCodes(u"", true)), expected);

  // Parts come in the order of the same walk; categories each just before
  // its own subtree's.
  kprj::AuthorityCodeFactory other(u"");
  // Both listings run on one catalogue, so the parts are gathered when the entries for the
  // categories already exist.
  const auto categories = Drain(other.getCategories(u"", true));
  const auto parts = Drain(other.getParts(u"", true));
  std::vector<std::u16string> expectedCategories, expectedParts;
  tree.WalkCategories(u"", expectedCategories);
  // Taking the parts out of the full walk keeps its order, which is the order being checked.
  for (const auto &code : expected)
    if (!other.isCategory(code)) expectedParts.push_back(code);
  EXPECT_EQ(categories, expectedCategories);
  EXPECT_EQ(parts, expectedParts);
  // 19 categories and 35 parts make up the 54 codes, so no code is left out or given on both
  // sides.
  EXPECT_EQ(categories.size() + parts.size(), expected.size());

  // With the factories' root, a text without it is put after the root:
  // the empty text lists the predefined subtree.
  std::vector<std::u16string> predefined;
  // The walk leaves out its starting code, so the predefined subtree is the whole tree without its
  // first two codes.
  tree.Walk(kRoot, predefined);
  kprj::AuthorityCodeFactory catalogue(kRoot);
  EXPECT_EQ(Drain(catalogue.getAuthorityCodes(u"", true)), predefined);
  // VISTERA does not hold the longer root, so the root goes in front of it. The outcome,
  // VISTERA/PredefinedVISTERA, names nothing.
  EXPECT_EQ(Drain(catalogue.getAuthorityCodes(u"VISTERA", true)), std::vector<std::u16string>{});

  std::vector<std::u16string> geographic;
  tree.Walk(kGeo, geographic);
  // Lists a subtree on a catalogue that has stored nothing yet, so the folder has to be reached
  // without an earlier listing of the levels above it.
  kprj::AuthorityCodeFactory third(kRoot);
  EXPECT_EQ(Drain(third.getAuthorityCodes(kGeo, true)), geographic);
}

TEST_F(CatalogueTest, ASecondListingThroughOneCatalogueBuildsNothing) {
  AddStandardLibraries();
  kprj::AuthorityCodeFactory catalogue(u"");
  const auto first = Drain(catalogue.getAuthorityCodes(u"", true));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), u"VISTERA");
  std::vector<boost::shared_ptr<kprj::MapEntryCreationFormula>> entries;
  entries.reserve(first.size());
  // Keeps the entry behind each code, so that the end of the test can tell whether later listings
  // replaced any of them.
  for (const auto &code : first) entries.push_back(catalogue.getCreationFormula(code));
  m_fake->listingCalls = 0;
  EXPECT_EQ(Drain(catalogue.getAuthorityCodes(u"", true)), first);
  EXPECT_EQ(Drain(catalogue.getAuthorityCodes(kGeo + u"/Mixed", false)),
            Below(kGeo + u"/Mixed", {u"A/B", u"Mixed", u"Mixed Geo", u"World"}));
  // Covers both listings above, the recursive one and the one-level one of a library category.
  EXPECT_EQ(m_fake->listingCalls, 0);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(catalogue.getCreationFormula(first[i]), entries[i]);
}

// ---- Creation ----

TEST_F(CatalogueTest, EachPartCreatesItsClass) {
  AddStandardLibraries();
  kprj::AuthorityCodeFactory catalogue(kRoot);
  // The casts below are made to references, so an entry of the wrong class throws std::bad_cast
  // and fails the test at that point.
  auto part = [&](const std::u16string &code) { return catalogue.getCreationFormula(code); };

  const auto unit = dynamic_cast<kprj::UnitsAbsPart &>(*part(kRoot + u"/Linear Units/feet")).create();
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::Unit>(unit));
  EXPECT_EQ(unit->getSymbol(), u"feet");

  const auto ellipsoid = dynamic_cast<kprj::EllipsoidsAbsPart &>(*part(kRoot + u"/Ellipsoids/GRS 1980")).create();
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::Ellipsoid>(ellipsoid));
  // The semi-minor axis of GRS 1980 in metres. The comparison allows for rounding in the last few
  // binary digits only.
  EXPECT_DOUBLE_EQ(ellipsoid->getSemiMinorAxis(), 6356752.314140356);

  const auto horizontal = dynamic_cast<kprj::DatumsAbsPart &>(*part(kRoot + u"/Datums/Horizontal/NAD83")).create();
  const auto geodetic = boost::dynamic_pointer_cast<kprj::GeodeticDatum>(horizontal);
  ASSERT_TRUE(geodetic);
  EXPECT_EQ(geodetic->name(), u"NAD83");
  // Only the group Horizontal makes a geodetic datum; any other name, even the made-up Other,
  // makes a vertical one. The parts are built by hand because the catalogue itself has no group
  // called Other.
  for (const char16_t *group : {u"Vertical", u"Other"}) {
    const kprj::DatumsAbsPart datum(AuthorityCode(kRoot + u"/Datums").fullChild(group).fullChild(u"NAD83"));
    const auto vertical = boost::dynamic_pointer_cast<kprj::VerticalDatum>(datum.create());
    ASSERT_TRUE(vertical) << Narrow16(group);
    EXPECT_EQ(vertical->name(), u"NAD83");
  }

  const std::u16string unknownCode = kRoot + u"/Coordinate Reference Systems/2D/Unknown";
  const auto unknown = dynamic_cast<kprj::UnknownCRSAbsPart &>(*part(unknownCode)).create();
  // A plain pointer into the object that unknown owns, so it is good only as long as unknown is.
  const auto *plain = dynamic_cast<kprj::CoordinateReferenceSystem *>(unknown.get());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(dynamic_cast<kprj::GeographicCRS *>(unknown.get()));
  EXPECT_EQ(plain->code(), unknownCode);
  // A longer code is still the Unknown part; its CRS needs the library item.
  EXPECT_EQ(What([&] { dynamic_cast<kprj::UnknownCRSAbsPart &>(*part(unknownCode + u" and more")).create(); }),
            "Item does not exist in projection library");

  struct CRSCase {
    std::u16string code;
    bool geographic;
  };
  // The class of the new CRS follows the item and not the folder: Mixed Geo comes out geographic
  // although its code runs through the projected folder.
  for (const CRSCase &c : std::vector<CRSCase>{{kGeo + u"/World/Geo WGS", true},
                                               {kProj + u"/Grids/TM", false},
                                               {kProj + u"/Mixed/Mixed Geo", true},  // the item decides
                                               {kGeo + u"/Mixed/World/Geo NAD", true},
                                               {kGeo + u"/Mixed/A\\/B", true}}) {
    SCOPED_TRACE(Narrow16(c.code));
    const auto crs = dynamic_cast<kprj::CRSAbsPart &>(*part(c.code)).create();
    ASSERT_TRUE(crs);
    EXPECT_EQ(static_cast<bool>(dynamic_cast<kprj::GeographicCRS *>(crs.get())), c.geographic);
    EXPECT_EQ(static_cast<bool>(dynamic_cast<kprj::ProjectedCRS *>(crs.get())), !c.geographic);
    // The CRS keeps the whole code it was made from, with the slash in A\/B still escaped.
    EXPECT_EQ(dynamic_cast<kprj::CoordinateReferenceSystem &>(*crs).code(), c.code);
  }
  // The lookup accepts this code by its shape alone, so the missing item is noticed only when
  // create is called.
  EXPECT_EQ(What([&] { dynamic_cast<kprj::CRSAbsPart &>(*part(kGeo + u"/World/Absent item")).create(); }),
            "Item does not exist in PLB");
  // An item named Unknown is the Unknown CRS of the part's library.
  const kprj::CRSAbsPart named(AuthorityCode(kGeo + u"/World/Unknown"), world);
  // World holds no item of this name, and yet create gives a CRS and not the error for an absent
  // item: the name Unknown is treated apart.
  const auto unknownItem = named.create();
  EXPECT_FALSE(dynamic_cast<kprj::GeographicCRS *>(unknownItem.get()));
  EXPECT_EQ(dynamic_cast<kprj::CoordinateReferenceSystem &>(*unknownItem).code(), kGeo + u"/World/Unknown");
}

TEST_F(CatalogueTest, LibraryCategoriesKeepTheirOwnLibrary) {
  AddStandardLibraries();
  kprj::AuthorityCodeFactory catalogue(kRoot);
  // The listings are drained only for the entries they leave in the catalogue; the checks below
  // then look at parts that were stored by listing their category.
  Drain(catalogue.getAuthorityCodes(kGeo + u"/World", false));
  Drain(catalogue.getAuthorityCodes(kGeo + u"/Mixed", false));
  Drain(catalogue.getAuthorityCodes(kProj + u"/Grids", false));
  struct Case {
    std::u16string code;
    boost::shared_ptr<kprj::ProjectionLibrary> library;
  };
  for (const Case &c : std::vector<Case>{{kGeo + u"/World/Geo WGS", world},
                                         {kGeo + u"/Mixed/Mixed Geo", mixed},
                                         {kGeo + u"/Mixed/World/Geo NAD", world},
                                         {kProj + u"/Grids/UTM 32", grids}}) {
    SCOPED_TRACE(Narrow16(c.code));
    // The shared pointer returned here is gone after this line. The plain pointer stays good
    // because the catalogue keeps the entry.
    const auto *part = dynamic_cast<kprj::CRSAbsPart *>(catalogue.getCreationFormula(c.code).get());
    ASSERT_TRUE(part);
    // Compares identity. Mixed/World/Geo NAD has to belong to World, the library that holds the
    // item, and not to Mixed, through which its code runs.
    EXPECT_EQ(part->library(), c.library);
  }
  // Still a category, listing the same items again.
  EXPECT_TRUE(catalogue.isCategory(kGeo + u"/World"));
  EXPECT_EQ(Drain(catalogue.getParts(kGeo + u"/World", false)), Below(kGeo + u"/World", {u"Geo NAD", u"Geo WGS"}));
}

// ---- Entries on their own ----

TEST_F(CatalogueTest, EntriesCloneAsTheirClass) {
  AddStandardLibraries();
  // The same code serves all the classes, even those it does not suit, because cloning only has to
  // carry it over.
  const AuthorityCode code(kRoot + u"/Linear Units/meters");
  struct Case {
    std::string what;
    boost::shared_ptr<kprj::MapEntryCreationFormula> entry;
    // Tells whether the copy has kept its class. The merged case compares typeid, since a
    // dynamic_cast would also accept a class derived from AbsCategoryContainer.
    std::function<bool(kprj::MapEntryCreationFormula *)> sameClass;
  };
  const std::vector<Case> cases = {
      {"unit", boost::make_shared<kprj::UnitsAbsPart>(code),
       [](auto *e) { return dynamic_cast<kprj::UnitsAbsPart *>(e); }},
      {"crs", boost::make_shared<kprj::CRSAbsPart>(code, world),
       [&](auto *e) {
         // Beyond the class, the copy has to share the original's library, not load another.
         auto *p = dynamic_cast<kprj::CRSAbsPart *>(e);
         return p && p->library() == world;
       }},
      {"merged", boost::make_shared<kprj::AbsCategoryContainer>(code),
       [](auto *e) { return typeid(*e) == typeid(kprj::AbsCategoryContainer); }},
      {"predefined", boost::make_shared<kprj::CategoryContainer>(code, 1),
       [](auto *e) { return dynamic_cast<kprj::CategoryContainer *>(e); }},
      {"library", boost::make_shared<kprj::CRSCategoryContainer>(code, world, std::vector<std::u16string>{u"a"}),
       [](auto *e) {
         auto *p = dynamic_cast<kprj::CRSCategoryContainer *>(e);
         return p && p->itemNames().size() == 1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto copy = c.entry->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, c.entry);
    EXPECT_EQ(copy->code(), code);
    EXPECT_TRUE(c.sameClass(copy.get()));
  }
  // With 1 as second argument the clone above is a copy; with 2 it is null and nothing is thrown,
  // so a caller has to check the result.
  EXPECT_FALSE(kprj::CategoryContainer(code, 2).clone());
  const kprj::CRSSubCategoryContainer file(code, world, u"world.plb");
  // This class does not return null but throws when cloned.
  EXPECT_EQ(What([&] { file.clone(); }), "Not Implemented");
}

TEST_F(CatalogueTest, OtherKindsAndFileSidesListWhatTheyHold) {
  AddStandardLibraries();
  kprj::EntryMap entries;
  auto codes = boost::make_shared<kprj::EnumAuthorityCode>();
  // One cursor stands in for all three outputs, so a single check shows that none of them received
  // a code.
  kprj::CategoryContainer(AuthorityCode(kRoot), 2).enumerate(entries, codes, codes, codes);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(codes->next(), u"");

  // A file side lists the file's items in index order.
  const AuthorityCode base(u"VISTERA/Files/mixed");
  kprj::CRSSubCategoryContainer file(base, mixed, u"mixed.plb");
  auto parts = boost::make_shared<kprj::EnumAuthorityCode>();
  // Only the middle cursor, the one for parts, is given. Null for the other two means their codes
  // are not wanted.
  file.enumerate(entries, kprj::CursorPtr(), parts, kprj::CursorPtr());
  // World is a plain part here, although below the geographic folder the same item becomes a
  // category. A/B comes last because index order is kept and nothing is sorted.
  const auto expected = Below(base, {u"Mixed Geo", u"Mixed TM", u"Mixed", u"World", u"A/B"});
  EXPECT_EQ(Drain(parts), expected);
  for (const auto &code : expected) {
    // Indexing a map adds an empty entry when the code is missing, so a part that was not stored
    // shows up as a null pointer and stops at the check below.
    const auto *part = dynamic_cast<kprj::CRSAbsPart *>(entries[code].get());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->library(), mixed);
  }

  // A predefined category rebuilds its children on every listing.
  kprj::CategoryContainer datums(AuthorityCode(kRoot + u"/Datums"), 1);
  kprj::EntryMap local;
  datums.enumerate(local, kprj::CursorPtr(), kprj::CursorPtr(), kprj::CursorPtr());
  // Holding the old entry keeps its memory in use, so the rebuilt one cannot land at the same
  // address and look unchanged.
  const auto first = local.at(AuthorityCode(kRoot + u"/Datums/Vertical"));
  datums.enumerate(local, kprj::CursorPtr(), kprj::CursorPtr(), kprj::CursorPtr());
  EXPECT_NE(local.at(AuthorityCode(kRoot + u"/Datums/Vertical")), first);
  // Stays false even after two listings, in line with the children being built anew each time.
  EXPECT_FALSE(datums.enumerated());
}

TEST(CatalogueSources, AreCreatedOnceWhenCategoriesAreMadeOnSeveralThreads) {
  // Sized before the threads start, so each thread writes to a slot of its own and neither vector
  // is reallocated; no lock is needed.
  std::vector<boost::shared_ptr<kprj::Units>> units(8);
  std::vector<boost::shared_ptr<kprj::DatumFactory>> datums(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < units.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread has its own catalogue, so what they share is only the sources behind the
      // categories.
      kprj::AuthorityCodeFactory catalogue(kRoot);
      catalogue.isCategory(u"VISTERA");
      units[i] = kprj::CategoryContainer::SharedUnits();
      datums[i] = kprj::CategoryContainer::SharedDatumFactory();
    });
  // Joining first makes the slots written by the threads visible here, so the checks below read
  // finished values.
  for (auto &t : threads) t.join();
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_TRUE(units[i]);
    // The same pointer in every slot means that no thread was given a second set of sources.
    EXPECT_EQ(units[i], units[0]);
    EXPECT_EQ(datums[i], datums[0]);
  }
  // Read straight from the source, the names come in file order, without the sorting that
  // catalogue listings apply.
  EXPECT_EQ(units[0]->getLinearUnits(), kLinear);
  EXPECT_EQ(datums[0]->getEllipsoids(), kEllipsoids);
}

}  // namespace
