// The main road as a new user runs it, in one process: a temporary
// TLX_HOME holding a copy of the built module in
// usr/lib/<archm>/DatumlineSystems beside the project libraries, the unit
// file, spheroid and projection tables and an NTv2 grid under etc/, two
// small projection libraries and an EPSG library under etc/projections/.
// Everything after set-up goes through Datumline's public interfaces: the
// finder loads the plug-in through Modhub, and codes resolve into CRSs
// whose operations move points, compared with PROJ.
#include "kprj_test_support.h"
#include "lumisca_test.h"

#include <AxisDirections.h>

#include <datumline/CRS.h>
#include <datumline/CoordinateSystems.h>
#include <datumline/Datums.h>
#include <datumline/Operations.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <kerr.h>
#include <kint.h>

#include <proj.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Finder = datumline::ReferencingFactoryFinder;
using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;

const char kArchm[] = "linux64Release";
const std::u16string kCRSRoot = u"VISTERA/Predefined/Coordinate Reference Systems/2D/";
const std::u16string kGeographic = kCRSRoot + u"Geographic Coordinate Systems/";
const std::u16string kProjected = kCRSRoot + u"Projected Coordinate Systems/";

std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string &s) { return std::string(s.begin(), s.end()); }

void WriteFile(const fs::path &path, const std::string &bytes) {
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << temporary;
  }
  fs::rename(temporary, path);
}

// The grid: 0..6 E, 47..52 N at half a degree, a smooth shift of a few
// arc-seconds.
double LatShiftSeconds(double lon, double lat) { return 1.5 + 0.2 * lon + 0.1 * (lat - 47); }
double LonShiftSeconds(double lon, double lat) { return -3.0 + 0.25 * lon - 0.1 * (lat - 47); }

std::string GridBytes() {
  kprj_test::GsbSubGrid g;
  g.name = "ROAD";
  g.sLat = 47 * 3600.0;
  g.nLat = 52 * 3600.0;
  g.eLong = -6 * 3600.0;  // positive west
  g.wLong = 0;
  g.latInc = g.longInc = 1800;
  g.Fill([&](int r, int j) {
    const double lat = 47 + 0.5 * r, lon = 6 - 0.5 * j;
    return std::vector<float>{static_cast<float>(LatShiftSeconds(lon, lat)),
                              static_cast<float>(LonShiftSeconds(lon, lat)), 0.0f, 0.0f};
  });
  return kprj_test::GsbFile({g});
}

const char kSpheroidTable[] = R"TXT("WGS 84" alias "WGS84" {
    12 6378137 6356752.314245179
    "WGS 84" 0 0 0 0 0 0 0
}
"Bessel 1841" {
    2 6377397.155 6356078.962818189
    "Seven" 582 105 414 5.0420e-06 1.6968e-06 -1.4932e-05 8.3e-6
    "Greek" parametric 0 0 0 0 0 0 0 description = "No transformation to WGS 84 is known"
}
"GRS 1980" {
    8 6378137 6356752.314140356
    "Grid base" 0 0 0 0 0 0 0
}
"Clarke 1880 (IGN)" {
    30 6378249.2 6356515.0
    "Grid test" surface basedatum = "Grid base" { raster latitude = "road.gsb" longitude = "road.gsb" gridbasedatum = "TODATUM" }
}
)TXT";

const char kRoadLibrary[] = R"TXT(NAME "Road"
"Geographic WGS 84" {
 INTERNAL 0 "WGS 84" "WGS 84" 0 "degrees"
}
"UTM 31 WGS 84" {
 INTERNAL 1 "WGS 84" "WGS 84" 31
  3: 1.0000000000000000E+00 "meters"
}
"UTM 31 Seven" {
 INTERNAL 1 "Bessel 1841" "Seven" 31
  3: 1.0000000000000000E+00 "meters"
}
"Geographic Greek" {
 INTERNAL 0 "Bessel 1841" "Greek" 0 "degrees"
}
"UTM 34 Greek" {
 INTERNAL 1 "Bessel 1841" "Greek" 34
  3: 1.0000000000000000E+00 "meters"
}
)TXT";

const char kGridLibrary[] = R"TXT(NAME "Grid"
"Geographic Grid test" {
 INTERNAL 0 "Clarke 1880 (IGN)" "Grid test" 0 "degrees"
}
"Geographic Grid base" {
 INTERNAL 0 "GRS 1980" "Grid base" 0 "degrees"
}
)TXT";

// EPSG items as the generated library writes them, with the parameters of
// PROJ's database for these codes.
const char kEpsgLibrary[] = R"TXT(NAME "EPSG"
"WGS 84 (4326)" {
 INTERNAL 0 "WGS 84" "WGS 84" 0 "degrees"
}
"WGS 84 / UTM zone 31N (32631)" {
 INTERNAL 1 "WGS 84" "WGS 84" 31
  3: 1.0000000000000000E+00 "meters"
}
)TXT";

// The set-up home; removed at exit of the environment.
class Home : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = std::make_unique<lumisca_test::TempFolder>("meridane-road");
    root = folder->path();
    const fs::path lib = root / "usr" / "lib" / kArchm;
    const fs::path etc = root / "etc";
    fs::create_directories(lib / "DatumlineSystems");
    fs::create_directories(root / "bin" / kArchm);
    fs::create_directories(etc / "projections");
    // The module is a copy; the project libraries it links lie beside the
    // plug-in folder, as in an installed home.
    fs::copy_file(MERIDANE_MODULE, lib / "DatumlineSystems" / "Meridane.so");
    for (const auto &entry : fs::directory_iterator(PROJECT_LIBRARY_DIR)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
        fs::create_symlink(entry.path(), lib / name);
    }
    fs::copy_file(fs::path(PROJECT_LIBRARY_DIR) / "libkPrj.so", root / "bin" / kArchm / "libkPrj.so");
    fs::copy_file(fs::path(UNITS_ETC) / "units.dat", etc / "units.dat");
    fs::copy_file(fs::path(TABLES_DIR) / "mapprojections.dat", etc / "mapprojections.dat");
    fs::copy_file(fs::path(TABLES_DIR) / "sptable.tab", etc / "sptable.tab");
    // A home's preference definitions (the toolkit refuses an empty
    // preference database).
    fs::create_directories(root / "defaults");
    WriteFile(root / "defaults" / "road.pdf", "title \"Road\";\nzone : 31 \"UTM zone\" min 1 max 60;\n");
    WriteFile(etc / "spheroid.tab", kSpheroidTable);
    WriteFile(etc / "road.gsb", GridBytes());
    WriteFile(etc / "projections" / "road.plb", kRoadLibrary);
    WriteFile(etc / "projections" / "grid.plb", kGridLibrary);
    WriteFile(etc / "projections" / "epsg.plb", kEpsgLibrary);

    setenv("TLX_HOME", root.c_str(), 1);
    setenv("TLX_ARCH", "linux64", 1);
    setenv("TLX_ARCH_MODE", "Release", 1);
    setenv("TLX_ARCHM", kArchm, 1);
    // The toolkit context of this home: the search paths follow from it.
    const std::u16string home = U(root.string());
    DefaultToolkitContext context(home.c_str(), u"linux64", u"Release", true, false);
    ASSERT_NE(kint_GetInit(), nullptr);
  }
  void TearDown() override { folder.reset(); }
  std::unique_ptr<lumisca_test::TempFolder> folder;
  fs::path root;
};

Home *const g_home = static_cast<Home *>(::testing::AddGlobalTestEnvironment(new Home));

template <class F>
std::string Thrown(F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "<nothing thrown>";
}

CRSPtr Resolve(const std::u16string &code) {
  return Finder::getCRSAuthorityFactory(u"KPRJ", {})->createCoordinateReferenceSystem(code);
}

// Points through an operation of the finder's operation factory.
std::vector<double> Transform(const CRSPtr &source, const CRSPtr &target, std::vector<double> points) {
  const auto operation = Finder::getCoordinateOperationFactory({})->createOperation(source, target);
  const auto transform = operation->getMathTransform();
  EXPECT_TRUE(transform->transform(points.data(), 0, points.data(), 0, static_cast<int>(points.size() / 2)));
  return points;
}

// PROJ over the home's etc folder only.
class Proj {
 public:
  explicit Proj(const std::string &definition) {
    m_context = proj_context_create();
    const std::string etc = (g_home->root / "etc").string();
    // The home's grid, and PROJ's own data for its database.
    const std::string own = proj_info().searchpath ? proj_info().searchpath : "";
    std::vector<const char *> paths = {etc.c_str()};
    std::vector<std::string> parts;
    for (size_t start = 0; start <= own.size();) {
      const size_t end = std::min(own.find(':', start), own.size());
      if (end > start) parts.push_back(own.substr(start, end - start));
      start = end + 1;
    }
    for (const std::string &part : parts) paths.push_back(part.c_str());
    proj_context_set_search_paths(m_context, static_cast<int>(paths.size()), paths.data());
    m_pj = proj_create(m_context, definition.c_str());
  }
  ~Proj() {
    proj_destroy(m_pj);
    proj_context_destroy(m_context);
  }
  // Degrees in and out for geographic ends.
  std::vector<double> Run(std::vector<double> points, bool degreesIn, bool degreesOut) const {
    for (size_t i = 0; i < points.size(); i += 2) {
      PJ_COORD c = proj_coord(points[i], points[i + 1], 0, 0);
      if (degreesIn) c.xy = {proj_torad(c.xy.x), proj_torad(c.xy.y)};
      c = proj_trans(m_pj, PJ_FWD, c);
      if (degreesOut) c.xy = {proj_todeg(c.xy.x), proj_todeg(c.xy.y)};
      points[i] = c.xy.x;
      points[i + 1] = c.xy.y;
    }
    return points;
  }
  bool ok() const { return m_pj != nullptr; }

 private:
  PJ_CONTEXT *m_context;
  PJ *m_pj;
};

std::vector<double> Area(double lonMin, double lonMax, double latMin, double latMax) {
  std::vector<double> points;
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; j <= 6; ++j) {
      points.push_back(lonMin + (lonMax - lonMin) * i / 6);
      points.push_back(latMin + (latMax - latMin) * j / 6);
    }
  return points;
}

double WorstDifference(const std::vector<double> &a, const std::vector<double> &b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// The project libraries this process maps, counted by soname-like file name.
std::map<std::string, int> MappedProjectLibraries() {
  std::map<std::string, std::vector<std::string>> paths;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const std::string name = fs::path(path).filename().string();
        if (!name.empty())
          (*static_cast<std::map<std::string, std::vector<std::string>> *>(data))[name].push_back(path);
        return 0;
      },
      &paths);
  std::map<std::string, int> counts;
  for (const auto &entry : fs::directory_iterator(PROJECT_LIBRARY_DIR)) {
    const std::string name = entry.path().filename().string();
    if (paths.count(name)) counts[name] = static_cast<int>(paths[name].size());
  }
  if (paths.count("Meridane.so")) counts["Meridane.so"] = static_cast<int>(paths["Meridane.so"].size());
  return counts;
}

void RunMainRoad() {
  // The finder files the plug-in's factories under "KPRJ".
  const auto names = Finder::getAuthorityNames();
  std::vector<std::u16string> authorities;
  for (auto it = names->iterator(); it->hasNext();) authorities.push_back(it->next());
  EXPECT_EQ(authorities, (std::vector<std::u16string>{u"KPRJ"}));
  EXPECT_EQ(N(Finder::getCRSFactory({})->getVendor()->getTitle()->toString()), "KPRJ");

  // Library codes resolve to geographic and projected CRSs.
  const CRSPtr geographic = Resolve(kGeographic + u"Road/Geographic WGS 84");
  const CRSPtr utm = Resolve(kProjected + u"Road/UTM 31 WGS 84");
  const CRSPtr seven = Resolve(kProjected + u"Road/UTM 31 Seven");
  const CRSPtr gridTest = Resolve(kGeographic + u"Grid/Geographic Grid test");
  const CRSPtr gridBase = Resolve(kGeographic + u"Grid/Geographic Grid base");
  EXPECT_TRUE(Finder::isGeographicCRS(geographic));
  EXPECT_NE(boost::dynamic_pointer_cast<iso::referencing::crs::GeographicCRS>(geographic), nullptr);
  EXPECT_NE(boost::dynamic_pointer_cast<iso::referencing::crs::ProjectedCRS>(utm), nullptr);
  EXPECT_FALSE(Finder::isGeographicCRS(utm));
  EXPECT_EQ(Thrown([] { Resolve(kGeographic + u"Road/Nowhere"); }), "Item does not exist in PLB");

  // A host's north direction is the very object in a plug-in geographic CRS.
  const auto north = datumline::AxisDirectionAt(datumline::AxisDirectionNorth);
  const auto cs = geographic->getCoordinateSystem();
  ASSERT_TRUE(cs);
  bool sawNorth = false;
  for (int i = 0; i < 2; ++i)
    if (cs->getAxis(i) && cs->getAxis(i)->getDirection().get() == north.get()) sawNorth = true;
  EXPECT_TRUE(sawNorth);

  // EPSG codes translate to KPRJ and back, and resolve.
  const auto translator = Finder::getAuthorityTranslationFactory({});
  std::u16string code;
  translator->translate(u"EPSG", u"4326", u"KPRJ", code);
  EXPECT_EQ(N(code), N(kGeographic + u"EPSG/WGS 84 (4326)"));
  EXPECT_TRUE(Finder::isGeographicCRS(Resolve(code)));
  std::u16string back;
  translator->translate(u"KPRJ", code, u"EPSG", back);
  EXPECT_EQ(N(back), "4326");
  translator->translate(u"EPSG", u"32631", u"KPRJ", code);
  EXPECT_EQ(N(code), N(kProjected + u"EPSG/WGS 84 \\/ UTM zone 31N (32631)"));
  const CRSPtr epsgUtm = Resolve(code);
  EXPECT_NE(boost::dynamic_pointer_cast<iso::referencing::crs::ProjectedCRS>(epsgUtm), nullptr);
  translator->translate(u"KPRJ", code, u"EPSG", back);
  EXPECT_EQ(N(back), "32631");
  // The library's own UTM item has the same records, so the same code.
  translator->translate(u"KPRJ", kProjected + u"Road/UTM 31 WGS 84", u"EPSG", back);
  EXPECT_EQ(N(back), "32631");

  // EPSG 4326 to EPSG 32631 against PROJ's own database definitions.
  {
    PJ_CONTEXT *context = proj_context_create();
    PJ *pj = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:32631", nullptr);
    ASSERT_NE(pj, nullptr);
    PJ *normalized = proj_normalize_for_visualization(context, pj);
    std::vector<double> points = Area(0.5, 5.5, 40, 60);
    std::vector<double> expected(points);
    for (size_t i = 0; i < expected.size(); i += 2) {
      const PJ_COORD c = proj_trans(normalized, PJ_FWD, proj_coord(expected[i], expected[i + 1], 0, 0));
      expected[i] = c.xy.x;
      expected[i + 1] = c.xy.y;
    }
    proj_destroy(normalized);
    proj_destroy(pj);
    proj_context_destroy(context);
    std::u16string wgs;
    translator->translate(u"EPSG", u"4326", u"KPRJ", wgs);
    EXPECT_LT(WorstDifference(Transform(Resolve(wgs), epsgUtm, points), expected), 1e-3);
  }

  // The seven-parameter datum against PROJ's coordinate-frame pipeline.
  {
    const double arcSecond = M_PI / (180 * 3600);
    char definition[1024];
    std::snprintf(definition, sizeof definition,
                  "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +ellps=bessel +step +proj=cart "
                  "+ellps=bessel +step +proj=helmert +x=582 +y=105 +z=414 +rx=%.17g +ry=%.17g +rz=%.17g "
                  "+s=%.17g +convention=coordinate_frame +step +inv +proj=cart +ellps=WGS84 +step "
                  "+proj=utm +approx +zone=31 +ellps=WGS84",
                  5.0420e-06 / arcSecond, 1.6968e-06 / arcSecond, -1.4932e-05 / arcSecond, 8.3);
    const Proj there(definition);
    const Proj project("+proj=pipeline +step +proj=utm +approx +zone=31 +ellps=bessel");
    ASSERT_TRUE(there.ok() && project.ok());
    const std::vector<double> points = project.Run(Area(0.5, 5.5, 40, 60), true, false);
    const std::vector<double> ours = Transform(seven, utm, points);
    const std::vector<double> theirs = there.Run(points, false, false);
    EXPECT_LT(WorstDifference(ours, theirs), 1e-3);
    EXPECT_GT(WorstDifference(ours, points), 10.0) << "the shift is there";
  }

  // The grid datum against hgridshift on the same file.
  {
    const Proj peer("+proj=hgridshift +grids=road.gsb");
    ASSERT_TRUE(peer.ok());
    const std::vector<double> points = Area(0.2, 5.8, 47.2, 51.8);
    const std::vector<double> ours = Transform(gridTest, gridBase, points);
    EXPECT_LT(WorstDifference(ours, peer.Run(points, true, true)), 1e-8);
    EXPECT_NEAR((ours[1] - points[1]) * 3600, LatShiftSeconds(points[0], points[1]), 1e-3);
  }

  // Units, datums and ellipsoids by code.
  const auto meters = Finder::getCSAuthorityFactory(u"KPRJ", {})->createUnit(u"VISTERA/Predefined/Linear Units/meters");
  ASSERT_TRUE(meters);
  const auto datums = Finder::getDatumAuthorityFactory(u"KPRJ", {});
  const auto ellipsoid = datums->createEllipsoid(u"VISTERA/Predefined/Ellipsoids/Bessel 1841");
  ASSERT_TRUE(ellipsoid);
  EXPECT_DOUBLE_EQ(ellipsoid->getSemiMajorAxis(), 6377397.155);
  const auto datum = datums->createDatum(u"VISTERA/Predefined/Datums/Horizontal/Seven");
  ASSERT_TRUE(datum);

  // Every project library is mapped once, the module among them.
  for (const auto &[name, count] : MappedProjectLibraries()) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(MappedProjectLibraries().count("Meridane.so"), 1u);
}

// A datum for which no transformation to WGS 84 is known (the entry as the
// generated tables write it for EPSG's Greek datum): a transformation to
// another datum fails and reports the datum by name, both ways, never
// handing back the points unshifted as a success; on the datum itself the
// CRSs are made, compared and projected as any other.
TEST(MainRoad, ADatumWithoutTransformationRefusesTheShiftByName) {
  {
    std::ifstream generated(fs::path(TABLES_DIR) / "spheroid.tab");
    std::stringstream text;
    text << generated.rdbuf();
    EXPECT_NE(text.str().find("\"Greek\" parametric 0 0 0 0 0 0 0 description = \"No transformation to WGS 84 is "
                              "known\"\n"),
              std::string::npos);
  }
  std::vector<std::string> reports;
  const auto connection =
      KerrDispatcher::Connect(KerrDispatcher::ReportSlot([&](const KerrErrorReport &report, Kerr_ErrorReportingMode) {
        std::string text;
        for (const Kerr_ErrorReport *r = report.get(); r; r = r->cause)
          text += kprj_test::Narrow(r->function) + " " + std::to_string(r->number) + " " +
                  kprj_test::Narrow(r->message) + "\n";
        reports.push_back(text);
      }));
  const CRSPtr greek = Resolve(kGeographic + u"Road/Geographic Greek");
  const CRSPtr greekUtm = Resolve(kProjected + u"Road/UTM 34 Greek");
  const CRSPtr wgs = Resolve(kGeographic + u"Road/Geographic WGS 84");
  const CRSPtr seven = Resolve(kProjected + u"Road/UTM 31 Seven");
  std::u16string epsg4326;
  Finder::getAuthorityTranslationFactory({})->translate(u"EPSG", u"4326", u"KPRJ", epsg4326);
  const CRSPtr epsgWgs = Resolve(epsg4326);
  ASSERT_TRUE(greek && greekUtm && wgs && seven && epsgWgs);
  const auto same = greek->equal(
      boost::static_pointer_cast<iso::referencing::IdentifiedObject>(Resolve(kGeographic + u"Road/Geographic Greek")));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->booleanValue());
  ASSERT_TRUE(
      Finder::getDatumAuthorityFactory(u"KPRJ", {})->createDatum(u"VISTERA/Predefined/Datums/Horizontal/Greek"));

  const auto operations = Finder::getCoordinateOperationFactory({});
  const struct {
    const char *label;
    CRSPtr from, to;
    std::vector<double> points;
  } refused[] = {{"Greek to WGS 84", greek, wgs, {23.7, 38.0, 21.0, 39.5}},
                 {"WGS 84 to Greek", wgs, greek, {23.7, 38.0, 21.0, 39.5}},
                 {"Greek UTM to EPSG:4326", greekUtm, epsgWgs, {500000, 4200000}},
                 {"Greek UTM to the seven-parameter datum", greekUtm, seven, {500000, 4200000}}};
  for (const auto &c : refused) {
    SCOPED_TRACE(c.label);
    reports.clear();
    const auto transform = operations->createOperation(c.from, c.to)->getMathTransform();
    ASSERT_TRUE(transform);
    for (const int count : {1, static_cast<int>(c.points.size() / 2)}) {
      std::vector<double> points = c.points;
      EXPECT_FALSE(transform->transform(points.data(), 0, points.data(), 0, count)) << count << " point(s)";
    }
    ASSERT_FALSE(reports.empty());
    for (const std::string &report : reports)
      EXPECT_NE(report.find("No transformation to WGS 84 is known for datum Greek"), std::string::npos) << report;
  }

  // Map projection only on the datum, against PROJ's UTM on Bessel 1841.
  reports.clear();
  const Proj utm34("+proj=utm +approx +zone=34 +ellps=bessel");
  ASSERT_TRUE(utm34.ok());
  const std::vector<double> points = Area(18.5, 23.5, 35, 41.5);
  const std::vector<double> projected = Transform(greek, greekUtm, points);
  EXPECT_LT(WorstDifference(projected, utm34.Run(points, true, false)), 1e-3);
  // Back to geographic to a millimetre (1e-8 degrees).
  EXPECT_LT(WorstDifference(Transform(greekUtm, greek, projected), points), 1e-8);
  EXPECT_EQ(reports, std::vector<std::string>{});
}

// A toolkit report fails the test with its chain.
TEST(MainRoad, FromTheFinderToTransformedPoints) {
  try {
    RunMainRoad();
  } catch (KerrException &e) {
    Kerr_ErrorReport *chain = e.Release();
    std::string text;
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
      text +=
          kprj_test::Narrow(r->function) + " " + std::to_string(r->number) + " " + kprj_test::Narrow(r->message) + "\n";
    kerr_DeleteErrorReportEx(&chain);
    FAIL() << text;
  }
}

}  // namespace
