// The datum catalogue over spheroid tables written by the tests (each
// scenario in a child process of its own, since the catalogue is built
// once per process): datum types, lists and extents, the surfaces made by
// kind, the datums built with an error message and what each request of
// them raises, lookups, name lists and base ellipsoid names, the failed
// builds (a vector surface datum, no tables), a reload of the tables, one
// build when several threads ask at once; and surface datums over chains
// of base datums taken from the catalogue.
#include "catalogue_test_support.h"
#include "kprj/DatumManager.h"
#include "kprj/EllipsoidDatum.h"
#include "kprj/SurfaceDatum.h"
#include "nadcon_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>

namespace {

using namespace catalogue_test;
using kprj_tables_test::PrintedReports;
using kprj_test::T;
using OstraDatum::Datum;
using OstraDatum::DatumManager;
using OstraDatum::EllipsoidDatum;
using OstraDatum::RasterSurface;
using OstraDatum::ShiftSurface;
using OstraDatum::SurfaceDatum;

std::string PluginFolder() {
  const char *folder = std::getenv("KPRJ_SURFACE_PLUGINS");
  return folder ? folder : "";
}

const char kGrs80[] = "\"GRS 1980\" { 8 6378137 6356752.31414036\n";

// Every kind of datum the tables hold, on GRS 1980 (after WGS 84).
const std::string kTables = std::string("\"WGS 84\" { 12 6378137 6356752.31424518\n \"WGS 84\" 0 0 0 0 0 0 0 }\n") +
                            kGrs80 +
                            R"(  "NAD83" 1 2 3 1e-6 2e-6 3e-6 4e-6
  "Grid datum" grid "conus"
  "Constant" surface basedatum = "NAD83" { constant 30 -100 33 -96 0.5 0.25 2 }
  "Height only" surface basedatum = "NAD83" { constant -90 -180 90 180 0 0 5 }
  "Loose" surface { constant -90 -180 90 180 1 1 0 }
  "Regression" surface basedatum = "NAD83" { regression 30 -100 33 -96 1 0 1 0 latitude = { 0 0 0.5 } height = { 1 0 2 } }
  "Bins" surface basedatum = "NAD83" { raster nodata = -99 latitude = "lat.bin" longitude = "lon.BIN" height = "h.bin" }
  "Apart" surface basedatum = "NAD83" { raster latitude = "lat.bin" longitude = "far.bin" }
  "Gsb from" surface basedatum = "NAD83" { raster latitude = "grid.gsb" }
  "Gsb to" surface basedatum = "NAD83" { raster longitude = "grid.gsb" gridbasedatum = "todatum" }
  "Nadcon" surface basedatum = "NAD83" { raster latitude = "conus.dat" longitude = "conus.dat" }
  "Text grid" surface basedatum = "NAD83" { raster latitude = "shifts.txt" }
  "Missing gsb" surface basedatum = "NAD83" { raster latitude = "missing.gsb" }
  "Missing height" surface basedatum = "NAD83" { raster height = "missing.bin" }
  "Plug-in" surface basedatum = "NAD83" { external "dim2" latitude = "KprjTestWide.dll" longitude = "KprjTestNarrow.dll" height = "KprjTestWide.so" }
  "Missing plug-in" surface basedatum = "NAD83" { external "dim1" longitude = "NoSuchPlugin.dll" }
  "Other library" surface basedatum = "NAD83" { external "dim1" latitude = "plugin.txt" }
}
)";

// A .bin grid of rows x columns one-degree cells from (lon, lat), node
// value base + 10 * row + column.
std::string Bin(double lon, double lat, int32_t rows, int32_t columns, float base) {
  kprj_test::BinGrid g;
  g.lowerLeftLat = lat;
  g.lowerLeftLon = lon;
  g.rows = rows;
  g.columns = columns;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      g.values.push_back(base + 10.0f * static_cast<float>(r) + static_cast<float>(c));
  return g.Serialize();
}

// The table folder of kTables with its grid files.
struct KindsFolder {
  TableFolder folder{kTables};
  KindsFolder() {
    folder.Write("lat.bin", Bin(-100, 30, 4, 5, 0));   // box -100..-95, 30..34
    folder.Write("lon.BIN", Bin(-98, 31, 5, 4, 100));  // box -98..-94, 31..36
    folder.Write("h.bin", Bin(-99, 30, 3, 3, 1000));   // box -99..-96, 30..33
    folder.Write("far.bin", Bin(10, 50, 2, 2, 0));     // no overlap
    const kprj_test::NadconGrid conus = kprj_test::ConusGrid();
    folder.Write("conus.dat", kprj_test::NadconFile({conus}));
    folder.Write("grid.gsb", kprj_test::GsbFile({kprj_test::NTv2Twin(conus)}));
    folder.Write("shifts.txt", "not a grid");
  }
  std::string SearchPath() const { return folder.path() + ";" + PluginFolder(); }
};

void InKindsChild(const std::function<void()> &body) {
  const KindsFolder kinds;
  InChild(kinds.folder.path(), kinds.SearchPath(), body);
}

std::unique_ptr<Datum> Get(const char *name) {
  return std::unique_ptr<Datum>(DatumManager::GetInstance().GetDatum(T(name).c_str()));
}

std::unique_ptr<SurfaceDatum> GetSurface(const char *name) {
  std::unique_ptr<Datum> d = Get(name);
  if (!dynamic_cast<SurfaceDatum *>(d.get())) return nullptr;
  return std::unique_ptr<SurfaceDatum>(static_cast<SurfaceDatum *>(d.release()));
}

void ExpectBox(const OstraGeometry::BoundingBox &box, double xMin, double yMin, double xMax, double yMax) {
  EXPECT_EQ(box.getXMin(), xMin);
  EXPECT_EQ(box.getYMin(), yMin);
  EXPECT_EQ(box.getXMax(), xMax);
  EXPECT_EQ(box.getYMax(), yMax);
}

// ---- Types, lists, extents and surfaces by kind ----

TEST(DatumCatalogue, DatumTypesAndListsInTableOrder) {
  InKindsChild([] {
    DatumManager &m = DatumManager::GetInstance();
    const struct {
      const char *name;
      DatumType type;
    } cases[] = {{"WGS 84", DATUM_ELLIPSOID}, {"NAD83", DATUM_ELLIPSOID},    {"Constant", DATUM_SURFACE},
                 {"Plug-in", DATUM_SURFACE},  {"Grid datum", DATUM_UNKNOWN}, {"constant", DATUM_UNKNOWN},
                 {"Nowhere", DATUM_UNKNOWN}};
    for (const auto &c : cases) EXPECT_EQ(m.GetDatumType(T(c.name).c_str()), c.type) << c.name;
    const OstraDatum::DatumPtrList *ellipsoids = m.GetDatumList(DATUM_ELLIPSOID);
    const OstraDatum::DatumPtrList *surfaces = m.GetDatumList(DATUM_SURFACE);
    ASSERT_NE(ellipsoids, nullptr);
    ASSERT_NE(surfaces, nullptr);
    EXPECT_EQ(m.GetDatumList(DATUM_UNKNOWN), nullptr);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(ellipsoids->get_Count()));
    for (int i = 0; i < ellipsoids->get_Count(); ++i) names.push_back(S(ellipsoids->Item(i)->getSrInfo().getName()));
    EXPECT_EQ(names, (std::vector<std::string>{"WGS 84", "NAD83"}));
    names.clear();
    for (int i = 0; i < surfaces->get_Count(); ++i) names.push_back(S(surfaces->Item(i)->getSrInfo().getName()));
    EXPECT_EQ(names, (std::vector<std::string>{"Constant", "Height only", "Loose", "Regression", "Bins", "Apart",
                                               "Gsb from", "Gsb to", "Nadcon", "Text grid", "Missing gsb",
                                               "Missing height", "Plug-in", "Missing plug-in", "Other library"}));
    // The lists stay the catalogue's and do not change.
    EXPECT_EQ(m.GetDatumList(DATUM_SURFACE), surfaces);
    // An ellipsoid datum: the seven parameters in table order, the spheroid
    // of its entry, the whole world as extent.
    auto nad83 = Get("NAD83");
    const auto *e = dynamic_cast<const EllipsoidDatum *>(nad83.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTransX(), 1.0);
    EXPECT_EQ(e->getTransZ(), 3.0);
    EXPECT_EQ(e->getRotationX(), 1e-6);
    EXPECT_EQ(e->getRotationZ(), 3e-6);
    EXPECT_EQ(e->getScaleChange(), 4e-6);
    EXPECT_EQ(S(e->getBaseSpheroid().getSrInfo().getName()), "GRS 1980");
    EXPECT_EQ(e->getBaseSpheroid().getSemiMinorAxis(), 6356752.31414036);
    ExpectBox(e->getExtent(), -180, -90, 180, 90);
  });
}

TEST(DatumCatalogue, ConstantAndRegressionSurfaces) {
  InKindsChild([] {
    auto constant = GetSurface("Constant");
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(S(constant->getBaseDatumName()), "NAD83");
    EXPECT_EQ(S(constant->getBaseSpheroid().getSrInfo().getName()), "GRS 1980");
    ExpectBox(constant->getExtent(), -100, 30, -96, 33);
    // The three parts are always made, a zero constant too.
    auto height = GetSurface("Height only");
    for (const SurfaceDatum *d : {constant.get(), height.get()}) {
      ASSERT_NE(d->getLatShiftSurface(), nullptr);
      ASSERT_NE(d->getLonShiftSurface(), nullptr);
      ASSERT_NE(d->getHeightShiftSurface(), nullptr);
      EXPECT_EQ(d->getLatShiftSurface()->GetSurfaceType(), SHIFT_SURFACE_CONSTANT);
    }
    const Point2D inside(-98 * kDeg, 31.5 * kDeg), outside(-90 * kDeg, 31.5 * kDeg);
    Point3D s;
    ASSERT_TRUE(constant->GetTotalShift2BaseEllipsoid(inside, s));
    EXPECT_DOUBLE_EQ(s.get_Y(), 0.5 * kArcSecond);
    EXPECT_DOUBLE_EQ(s.get_X(), 0.25 * kArcSecond);
    EXPECT_EQ(s.get_Z(), 2.0);
    EXPECT_FALSE(constant->GetTotalShift2BaseEllipsoid(outside, s));
    ASSERT_TRUE(height->GetTotalShift2BaseEllipsoid(outside, s));
    EXPECT_EQ(s.get_X(), 0.0);
    EXPECT_EQ(s.get_Z(), 5.0);

    // Regression: U = longitude, V = latitude; latitude 0.5, no longitude
    // part, height 2 U.
    auto regression = GetSurface("Regression");
    ASSERT_NE(regression, nullptr);
    ExpectBox(regression->getExtent(), -100, 30, -96, 33);
    ASSERT_NE(regression->getLatShiftSurface(), nullptr);
    EXPECT_EQ(regression->getLatShiftSurface()->GetSurfaceType(), SHIFT_SURFACE_MULTIREGRESSION);
    EXPECT_EQ(regression->getLonShiftSurface(), nullptr);
    ASSERT_NE(regression->getHeightShiftSurface(), nullptr);
    ASSERT_TRUE(regression->GetTotalShift2BaseEllipsoid(inside, s));
    EXPECT_DOUBLE_EQ(s.get_Y(), 0.5 * kArcSecond);
    EXPECT_EQ(s.get_X(), 0.0);
    EXPECT_NEAR(s.get_Z(), -196.0, 1e-9);
    EXPECT_EQ(regression->GetErrorMessage(), nullptr);
  });
}

TEST(DatumCatalogue, GridSurfacesByExtensionAndTheirBoxes) {
  InKindsChild([] {
    // Three .bin grids: the extent is the intersection of their boxes; the
    // no-data value is set on each; node values read through the datum.
    auto bins = GetSurface("Bins");
    ASSERT_NE(bins, nullptr);
    ExpectBox(bins->getExtent(), -98, 31, -96, 33);
    for (const ShiftSurface *s :
         {bins->getLatShiftSurface(), bins->getLonShiftSurface(), bins->getHeightShiftSurface()}) {
      const auto *raster = dynamic_cast<const RasterSurface *>(s);
      ASSERT_NE(raster, nullptr);
      EXPECT_EQ(raster->GetDatumGridType(), DATUM_GRID_BIN);
      ASSERT_NE(raster->getNoDataValue(), nullptr);
      EXPECT_EQ(*raster->getNoDataValue(), -99.0);
    }
    Point3D s;
    ASSERT_TRUE(bins->GetTotalShift2BaseEllipsoid(Point2D(-97 * kDeg, 32 * kDeg), s));
    EXPECT_NEAR(s.get_Y(), 23.0 * kArcSecond, 1e-12);   // lat.bin row 2, column 3
    EXPECT_NEAR(s.get_X(), 111.0 * kArcSecond, 1e-12);  // lon.BIN row 1, column 1
    EXPECT_NEAR(s.get_Z(), 1022.0, 1e-9);               // h.bin row 2, column 2
    // Boxes that do not overlap keep the first grid's box.
    auto apart = GetSurface("Apart");
    ExpectBox(apart->getExtent(), -100, 30, -95, 34);

    // NTv2 grids: two-dimensional, from-datum unless the base word is
    // "TODATUM" in any case; the slot named in the table.
    auto from = GetSurface("Gsb from");
    auto to = GetSurface("Gsb to");
    const auto *fromGrid = dynamic_cast<const RasterSurface *>(from->getLatShiftSurface());
    const auto *toGrid = dynamic_cast<const RasterSurface *>(to->getLonShiftSurface());
    ASSERT_NE(fromGrid, nullptr);
    ASSERT_NE(toGrid, nullptr);
    EXPECT_EQ(from->getLonShiftSurface(), nullptr);
    EXPECT_EQ(to->getLatShiftSurface(), nullptr);
    EXPECT_EQ(fromGrid->GetDatumGridType(), DATUM_GRID_GSB);
    EXPECT_TRUE(fromGrid->getGridBasedOnFromDatum());
    EXPECT_FALSE(toGrid->getGridBasedOnFromDatum());
    EXPECT_EQ(fromGrid->getNoDataValue(), nullptr);
    // A grid in either slot gives both shifts, the flag turning their sign.
    Point3D sFrom, sTo;
    const Point2D at(-98.3 * kDeg, 31.7 * kDeg);
    ASSERT_TRUE(from->GetTotalShift2BaseEllipsoid(at, sFrom));
    ASSERT_TRUE(to->GetTotalShift2BaseEllipsoid(at, sTo));
    EXPECT_NE(sFrom.get_X(), 0.0);
    EXPECT_NE(sFrom.get_Y(), 0.0);
    EXPECT_DOUBLE_EQ(sTo.get_X(), -sFrom.get_X());
    EXPECT_DOUBLE_EQ(sTo.get_Y(), -sFrom.get_Y());
    // The grid datums' extent is not made from NTv2 or NADCON grids.
    ExpectBox(from->getExtent(), OstraGeometry::BoundingBox().getXMin(), OstraGeometry::BoundingBox().getYMin(),
              OstraGeometry::BoundingBox().getXMax(), OstraGeometry::BoundingBox().getYMax());

    auto nadcon = GetSurface("Nadcon");
    const auto *nadconGrid = dynamic_cast<const RasterSurface *>(nadcon->getLatShiftSurface());
    ASSERT_NE(nadconGrid, nullptr);
    EXPECT_EQ(nadconGrid->GetDatumGridType(), DATUM_GRID_NADCON);
    EXPECT_TRUE(nadconGrid->getGridBasedOnFromDatum());
    EXPECT_EQ(nadcon->getLonShiftSurface()->GetSurfaceDimension(), 2);
    EXPECT_TRUE(nadcon->GetTotalShift2BaseEllipsoid(at, s));
    EXPECT_EQ(nadcon->GetErrorMessage(), nullptr);
  });
}

TEST(DatumCatalogue, PluginSurfacesByLibraryName) {
  InKindsChild([] {
    auto plugin = GetSurface("Plug-in");
    ASSERT_NE(plugin, nullptr);
    // ".dll" names resolve to the build's shared objects; ".so" is taken too.
    for (const ShiftSurface *s :
         {plugin->getLatShiftSurface(), plugin->getLonShiftSurface(), plugin->getHeightShiftSurface()}) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->GetSurfaceType(), SHIFT_SURFACE_EXTERNAL);
    }
    EXPECT_EQ(plugin->GetErrorMessage(), nullptr);
    ExpectBox(plugin->getExtent(), OstraGeometry::BoundingBox().getXMin(), OstraGeometry::BoundingBox().getYMin(),
              OstraGeometry::BoundingBox().getXMax(), OstraGeometry::BoundingBox().getYMax());
    // The two-dimensional surface of the longitude slot gives x and y; the
    // height comes from the first component of its own surface.
    const Point2D at(0.25, 0.5);
    Point3D s;
    ASSERT_TRUE(plugin->GetTotalShift2BaseEllipsoid(at, s));
    EXPECT_NEAR(s.get_X(), (100 + 10 * 0.25 + 0.5) * kArcSecond, 1e-15);
    EXPECT_NEAR(s.get_Y(), (200 + 10 * 0.25 + 0.5) * kArcSecond, 1e-15);
    EXPECT_NEAR(s.get_Z(), 100 + 10 * 0.25 + 0.5, 1e-12);
    // Another extension leaves the part empty without a message.
    auto other = GetSurface("Other library");
    EXPECT_EQ(other->getLatShiftSurface(), nullptr);
    EXPECT_EQ(other->GetErrorMessage(), nullptr);
  });
}

// ---- Datums built with an error message ----

TEST(DatumCatalogue, ASurfaceThatCannotBeMadeLeavesItsPartEmptyAndAMessageForEveryRequest) {
  InKindsChild([] {
    const struct {
      const char *datum;
      const char *message;  // contained in the datum's error message
      bool exact;
    } cases[] = {
        {"Text grid", "shifts.txt", true},
        {"Missing gsb", "missing.gsb", false},
        {"Missing height", "missing.bin", true},
        {"Missing plug-in", "NoSuchPlugin.dll", true},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.datum);
      ErrorCodes codes;
      PrintedReports printed;
      auto first = GetSurface(c.datum);
      auto second = GetSurface(c.datum);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(first->getLatShiftSurface(), nullptr);
      EXPECT_EQ(first->getLonShiftSurface(), nullptr);
      EXPECT_EQ(first->getHeightShiftSurface(), nullptr);
      const std::string message = S(first->GetErrorMessage());
      if (c.exact) EXPECT_EQ(message, c.message);
      else EXPECT_TRUE(Has(message, c.message)) << message;
      // Error code 2001 and the log line at each request.
      EXPECT_EQ(codes.codes(), (std::vector<int32_t>{2001, 2001}));
      int lines = 0;
      for (const std::string &line : printed.Lines()) lines += line == "2 Datum file " + message + " is missing";
      EXPECT_EQ(lines, 2) << printed.Joined();
    }
    // A datum without a message raises nothing.
    ErrorCodes codes;
    EXPECT_NE(Get("Bins").get(), nullptr);
    EXPECT_NE(Get("NAD83").get(), nullptr);
    EXPECT_TRUE(codes.codes().empty());
  });
}

// ---- Lookups, names and base ellipsoid names ----

TEST(DatumCatalogue, LookupsGiveNewCopiesByExactName) {
  InKindsChild([] {
    DatumManager &m = DatumManager::GetInstance();
    auto a = Get("Constant"), b = Get("Constant");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(Get("constant").get(), nullptr);
    EXPECT_EQ(Get("Grid datum").get(), nullptr);
    EXPECT_EQ(m.GetDatum(nullptr), nullptr);
    // DatumExists reads the tables, ignores case and knows grid datums.
    const struct {
      const char *name;
      bool exists;
    } cases[] = {{"Grid datum", true}, {"grid DATUM", true}, {"constant", true}, {"WGS 84", true}, {"Nowhere", false}};
    for (const auto &c : cases) EXPECT_EQ(m.DatumExists(T(c.name).c_str()), c.exists) << c.name;
    EXPECT_FALSE(m.DatumExists(nullptr));
  });
}

TEST(DatumCatalogue, BaseEllipsoidDatumNames) {
  InKindsChild([] {
    DatumManager &m = DatumManager::GetInstance();
    const struct {
      const char *name;
      const char *base;
    } cases[] = {
        {"NAD83", "NAD83"},          // an ellipsoid datum names itself
        {"Constant", "NAD83"},       // a surface datum its base ellipsoid datum
        {"Loose", "GRS 1980"},       // without base datum: its spheroid
        {"Grid datum", "GRS 1980"},  // not catalogued: the spheroid listing it
        {"Nowhere", "<null>"},
    };
    for (const auto &c : cases) EXPECT_EQ(Take(m.GetBaseEllipsoidDatumName(T(c.name).c_str())), c.base) << c.name;
  });
}

TEST(DatumCatalogue, NameListsPerSpheroid) {
  InKindsChild([] {
    DatumManager &m = DatumManager::GetInstance();
    EXPECT_EQ(Names(m.GetSpheroidNameList()), (std::vector<std::string>{"WGS 84", "GRS 1980"}));
    // Spheroid names ignore case; a spheroid that is not there has none.
    EXPECT_EQ(Names(m.GetHorizontalDatumNameList(T("grs 1980").c_str())),
              (std::vector<std::string>{"NAD83", "Grid datum", "Constant", "Loose", "Regression", "Bins", "Apart",
                                        "Gsb from", "Gsb to", "Nadcon", "Text grid", "Missing gsb", "Plug-in",
                                        "Missing plug-in", "Other library"}));
    EXPECT_EQ(Names(m.GetVerticalDatumNameList(T("GRS 1980").c_str())),
              (std::vector<std::string>{"NAD83", "Grid datum", "Constant", "Height only", "Regression", "Bins",
                                        "Missing height", "Plug-in"}));
    EXPECT_EQ(m.GetHorizontalDatumNameList(T("Bessel").c_str()), nullptr);
    EXPECT_EQ(m.GetVerticalDatumNameList(nullptr), nullptr);
  });
}

TEST(DatumCatalogue, ASpheroidWhoseOnlyDatumShiftsHeightsHasNoHorizontalDatum) {
  const TableFolder folder(std::string(kGrs80) + "  \"Up\" surface { constant -90 -180 90 180 0 0 5 }\n}\n");
  InChild(folder, [] {
    DatumManager &m = DatumManager::GetInstance();
    EXPECT_EQ(m.GetHorizontalDatumNameList(T("GRS 1980").c_str()), nullptr);
    EXPECT_EQ(Names(m.GetVerticalDatumNameList(T("GRS 1980").c_str())), std::vector<std::string>{"Up"});
  });
}

// ---- Failed builds, reloads and threads ----

TEST(DatumCatalogue, AVectorSurfaceDatumMakesEveryBuildFail) {
  const TableFolder folder(std::string(kGrs80) + R"(  "NAD83" 0 0 0 0 0 0 0
  "Vector" surface basedatum = "NAD83" { vector latitude = "v.lat" longitude = "v.lon" }
}
)");
  InChild(folder, [] {
    DatumManager &m = DatumManager::GetInstance();
    const char kMessage[] = "Vector shift surface is not yet implemented";
    // Every lookup tries the build again and fails the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      EXPECT_TRUE(Has(Thrown([&] { m.GetDatum(T("NAD83").c_str()); }), kMessage));
      EXPECT_TRUE(Has(Thrown([&] { m.GetDatumType(T("NAD83").c_str()); }), kMessage));
      EXPECT_TRUE(Has(Thrown([&] { m.GetDatumList(DATUM_ELLIPSOID); }), kMessage));
    }
    const std::string named = Thrown([] { SurfaceDatum d(T("Vector").c_str()); });
    EXPECT_TRUE(Has(named, kMessage)) << named;
    EXPECT_TRUE(Has(named, "81 ")) << named;
    // The tables themselves are still read.
    EXPECT_TRUE(m.DatumExists(T("vector").c_str()));
    EXPECT_EQ(Names(m.GetHorizontalDatumNameList(T("GRS 1980").c_str())),
              (std::vector<std::string>{"NAD83", "Vector"}));
    EXPECT_EQ(Names(m.GetVerticalDatumNameList(T("GRS 1980").c_str())), std::vector<std::string>{"NAD83"});
  });
}

TEST(DatumCatalogue, WithoutSpheroidTablesTheCatalogueCannotBeInitialised) {
  const TableFolder folder("");
  InChild(folder, [] {
    DatumManager &m = DatumManager::GetInstance();
    PrintedReports printed;
    const std::string chain = Thrown([&] { m.GetDatum(T("NAD83").c_str()); });
    EXPECT_TRUE(Has(chain, "The DatumManager can not be initialized")) << chain;
    EXPECT_TRUE(Has(Thrown([&] { m.GetDatumType(T("NAD83").c_str()); }), "The DatumManager can not be initialized"));
    EXPECT_FALSE(m.DatumExists(T("NAD83").c_str()));
    EXPECT_EQ(m.GetSpheroidNameList(), nullptr);
  });
}

TEST(DatumCatalogue, DatumExistsAndTheNameListsReadTheTablesOfTheCurrentStartup) {
  TableFolder folder(std::string(kGrs80) + "  \"First\" 0 0 0 0 0 0 0\n}\n");
  const std::string path = folder.path();
  InChild(folder, [&] {
    DatumManager &m = DatumManager::GetInstance();
    EXPECT_TRUE(m.DatumExists(T("First").c_str()));
    EXPECT_EQ(Names(m.GetHorizontalDatumNameList(T("GRS 1980").c_str())), std::vector<std::string>{"First"});
    // A new start-up frees the tables read before.
    std::ofstream(path + "/spheroid.tab")
        << "\"Bessel 1841\" { 2 6377397.155 6356078.963\n \"Second\" 0 0 0 0 0 0 0\n}\n";
    Kerr_ErrorReport *err = nullptr;
    kprj_Init(kint_GetInit(), &err);
    ASSERT_EQ(err, nullptr) << kprj_test::ChainText(err);
    EXPECT_FALSE(m.DatumExists(T("First").c_str()));
    EXPECT_TRUE(m.DatumExists(T("second").c_str()));
    EXPECT_EQ(Names(m.GetSpheroidNameList()), std::vector<std::string>{"Bessel 1841"});
    EXPECT_EQ(Names(m.GetVerticalDatumNameList(T("Bessel 1841").c_str())), std::vector<std::string>{"Second"});
    // The first build takes the current tables too.
    EXPECT_EQ(m.GetDatumType(T("Second").c_str()), DATUM_ELLIPSOID);
    EXPECT_EQ(m.GetDatumType(T("First").c_str()), DATUM_UNKNOWN);
  });
}

int CreatedPluginSurfaces() {
  void *handle = dlopen((PluginFolder() + "/KprjTestWide.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1;
  auto created = reinterpret_cast<int (*)()>(dlsym(handle, "FixtureCreatedSurfaces"));
  const int n = created ? created() : -1;
  dlclose(handle);
  return n;
}

TEST(DatumCatalogue, ThreadsAskingAtOnceGetOneBuild) {
  InKindsChild([] {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<DatumType> types(kThreads, DATUM_UNKNOWN);
    std::vector<const OstraDatum::DatumPtrList *> lists(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        try {
          types[t] = DatumManager::GetInstance().GetDatumType(T("Plug-in").c_str());
          lists[t] = DatumManager::GetInstance().GetDatumList(DATUM_SURFACE);
        } catch (...) {
        }
      });
    for (auto &t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(types[t], DATUM_SURFACE);
      EXPECT_EQ(lists[t], lists[0]);
    }
    ASSERT_NE(lists[0], nullptr);
    EXPECT_EQ(lists[0]->get_Count(), 15);
    // One build made the two surfaces of the wide fixture (latitude and
    // height parts of "Plug-in") once.
    EXPECT_EQ(CreatedPluginSurfaces(), 2);
  });
}

// ---- Surface datums over chains of base datums ----

const std::string kChains = std::string(kGrs80) + R"(  "C" 100 -50 20 0 0 0 0
  "B" surface basedatum = "C" { constant -90 -180 90 180 0.5 0.25 2 }
  "A" surface basedatum = "B" { constant -90 -180 90 180 1 2 3 }
  "E" surface basedatum = "D" { constant -90 -180 90 180 0.125 -0.5 1 }
  "X" surface basedatum = "Y" { constant -90 -180 90 180 1 1 1 }
  "Y" surface basedatum = "X" { constant -90 -180 90 180 1 1 1 }
  "Self" surface basedatum = "Self" { constant -90 -180 90 180 1 1 1 }
  "Orphan" surface basedatum = "Nowhere" { constant -90 -180 90 180 1 1 1 }
  "North" surface basedatum = "B" { constant 0 -180 90 180 1 1 1 }
  "South of B" surface basedatum = "Holed" { constant -90 -180 90 180 1 1 1 }
  "Holed" surface basedatum = "C" { constant 0 -180 90 180 1 1 1 }
}
"Clarke 1866" { 0 6378206.4 6356583.8
  "D" surface { constant -90 -180 90 180 -0.25 0.75 -4 }
}
)";

TEST(SurfaceDatumChains, TotalShiftsAndBaseEllipsoidDatumsByChain) {
  const TableFolder folder(kChains);
  InChild(folder, [] {
    const struct {
      const char *datum;
      std::vector<std::string> bases;
      double lat, lon, height;  // total shift, arc-seconds and metres
      const char *baseEllipsoid;
    } cases[] = {
        {"B", {"C"}, 0.5, 0.25, 2, "C"},             // own shift only
        {"A", {"B", "C"}, 1.5, 2.25, 5, "C"},        // A -> B -> C
        {"E", {"D"}, -0.125, 0.25, -3, "GRS 1980"},  // ends at a surface datum: E's own spheroid
        {"South of B", {"Holed", "C"}, 2, 2, 2, "C"},
    };
    const Point3D north(0.3, 0.6, 10);
    for (const auto &c : cases) {
      SCOPED_TRACE(c.datum);
      auto d = GetSurface(c.datum);
      ASSERT_NE(d, nullptr);
      std::vector<std::string> bases;
      const OstraDatum::DatumList &list = d->GetBaseDatums();
      bases.reserve(static_cast<size_t>(list.get_Count()));
      for (int i = 0; i < list.get_Count(); ++i) bases.push_back(S(list.Item(i)->getSrInfo().getName()));
      EXPECT_EQ(bases, c.bases);
      Point3D s;
      ASSERT_TRUE(d->GetTotalShift2BaseEllipsoid(Point2D(north.get_X(), north.get_Y()), s));
      EXPECT_NEAR(s.get_Y(), c.lat * kArcSecond, 1e-18);
      EXPECT_NEAR(s.get_X(), c.lon * kArcSecond, 1e-18);
      EXPECT_NEAR(s.get_Z(), c.height, 1e-12);
      EXPECT_EQ(Take(DatumManager::GetInstance().GetBaseEllipsoidDatumName(T(c.datum).c_str())), c.baseEllipsoid);
      // Geographic to geocentric: through the base ellipsoid datum with the
      // total shift added.
      std::unique_ptr<EllipsoidDatum> base;
      if (std::string(c.baseEllipsoid) == "C") {
        auto e = Get("C");
        base.reset(static_cast<EllipsoidDatum *>(e.release()));
      } else {
        base = std::make_unique<EllipsoidDatum>(d->getBaseSpheroid());
      }
      Point3D mine, theirs;
      ASSERT_TRUE(d->ConvertPointFromGeogToGeoc(north, mine));
      ASSERT_TRUE(base->ConvertPointFromGeogToGeoc(
          Point3D(north.get_X() + s.get_X(), north.get_Y() + s.get_Y(), north.get_Z() + s.get_Z()), theirs));
      EXPECT_NEAR(mine.get_X(), theirs.get_X(), 1e-8);
      EXPECT_NEAR(mine.get_Z(), theirs.get_Z(), 1e-8);
    }
    // A datum of the chain without a value at the point fails the total.
    auto south = GetSurface("South of B");
    // The total shifts work on the list as it stands: a new copy has none.
    Point3D s(1, 1, 1), shifts[2];
    EXPECT_TRUE(south->GetTotalShift2BaseEllipsoid(Point2D(0.3, -0.6), s));
    EXPECT_EQ(south->GetBaseDatums().get_Count(), 2);
    EXPECT_FALSE(south->GetTotalShift2BaseEllipsoid(Point2D(0.3, -0.6), s));
    EXPECT_EQ(s.get_Z(), 0.0);
    const Point3D both[] = {{0.3, 0.6, 0}, {0.3, -0.6, 0}};
    bool flags[2] = {false, true};
    EXPECT_EQ(south->GetTotalShifts2BaseEllipsoid(2, both, shifts, flags), 1);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
  });
}

TEST(SurfaceDatumChains, TransformationsThroughTheCatalogue) {
  const TableFolder folder(kChains);
  InChild(folder, [] {
    auto a = GetSurface("A");
    auto e = GetSurface("E");
    auto c = Get("C");
    const EllipsoidDatum grs80(e->getBaseSpheroid());
    const Point3D p(-0.5, 0.7, 100);
    const double lat = 1.5 * kArcSecond, lon = 2.25 * kArcSecond;
    // To its base ellipsoid datum: the same datum at the ellipsoid step, so
    // the point plus the total shift.
    Point3D out;
    ASSERT_TRUE(a->TransformGeogPointToDatum(*c, p, out));
    EXPECT_NEAR(out.get_X(), p.get_X() + lon, 1e-16);
    EXPECT_NEAR(out.get_Y(), p.get_Y() + lat, 1e-16);
    EXPECT_NEAR(out.get_Z(), p.get_Z() + 5, 1e-9);
    ASSERT_TRUE(a->TransformGeogPointFromDatum(*c, p, out));
    EXPECT_NEAR(out.get_Y(), p.get_Y() - lat, 1e-16);
    // The ellipsoid datum at the other end hands the work over.
    Point3D handed;
    ASSERT_TRUE(c->TransformGeogPointToDatum(*a, p, handed));
    EXPECT_EQ(handed.get_Y(), out.get_Y());
    // Between two surface datums: C to E's base, A's shift at the input,
    // E's (E + D) at the output.
    Point3D viaBases;
    ASSERT_TRUE(c->TransformGeogPointToDatum(grs80, p, viaBases));
    ASSERT_TRUE(a->TransformGeogPointToDatum(*e, p, out));
    EXPECT_NEAR(out.get_X(), viaBases.get_X() + lon - 0.25 * kArcSecond, 1e-15);
    EXPECT_NEAR(out.get_Y(), viaBases.get_Y() + lat + 0.125 * kArcSecond, 1e-15);
    EXPECT_NEAR(out.get_Z(), viaBases.get_Z() + 5 + 3, 1e-8);
    Point3D many[1];
    bool flags[1];
    EXPECT_EQ(a->TransformGeogPointsToDatum(*e, 1, &p, many, flags), 1);
    EXPECT_EQ(many[0].get_Y(), out.get_Y());
  });
}

TEST(SurfaceDatumChains, ChainsThatNeverReachAnEllipsoidDatumAreRefused) {
  const TableFolder folder(kChains);
  InChild(folder, [] {
    for (const char *name : {"X", "Self", "Orphan"}) {
      SCOPED_TRACE(name);
      auto d = GetSurface(name);
      ASSERT_NE(d, nullptr);
      Point3D out;
      const std::string chain = Thrown([&] { d->ConvertPointFromGeogToGeoc(Point3D(0.1, 0.2, 0), out); });
      EXPECT_TRUE(Has(chain, "1448 invalid base datum name")) << chain;
      EXPECT_TRUE(Has(chain, "1465 ")) << chain;
      EXPECT_TRUE(Has(chain, "453 ")) << chain;
      // Nothing is kept: the next need tries again.
      EXPECT_TRUE(Has(Thrown([&] { d->GetBaseDatums(); }), "1448 invalid base datum name"));
    }
  });
}

TEST(SurfaceDatumChains, ConstructionFromANameOrARecord) {
  const TableFolder folder(kChains);
  InChild(folder, [] {
    const SurfaceDatum a(T("A").c_str());
    EXPECT_TRUE(a == *Get("A"));
    EXPECT_EQ(S(a.getBaseDatumName()), "B");
    const struct {
      const char *name;
      const char *report;
    } failures[] = {{"C", "75 The specified datum is not a surface datum"}, {"Nowhere", "72 invalid datum name"}};
    for (const auto &f : failures) {
      const std::string chain = Thrown([&] { SurfaceDatum d(T(f.name).c_str()); });
      EXPECT_TRUE(Has(chain, f.report)) << chain;
      EXPECT_TRUE(Has(chain, "81 ")) << chain;
    }
    Kprj_Datum record{};
    record.type = KPRJ_DATUM_SURFACE;
    const KprjString name = T("E");
    record.datumname.data = const_cast<Ktxt_TChar *>(name.c_str());
    record.datumname.count = static_cast<int32_t>(name.size() + 1);
    const SurfaceDatum e(record);
    EXPECT_TRUE(e == *Get("E"));
    record.datumname.data = nullptr;  // the record's text was lent
  });
}

}  // namespace
