// The NTv2 and NADCON grid surfaces: both shifts against PROJ's hgridshift
// (the grids of the system's data package, and a NADCON test grid through
// its NTv2 twin), the sign of each kind and of the flag, the one-value
// forms, extents in radians, lazy loading of copies, and missing files.
#include "kprj/BinGridSurface.h"
#include "kprj/GsbGridSurface.h"
#include "kprj/NadconGridSurface.h"
#include "nadcon_test_support.h"
#include "proj_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

using namespace kprj_test;
using basalt_test::EnvGuard;
using basalt_test::LogRecorder;
using basalt_test::TempFolder;
using OstraDatum::GsbGridSurface;
using OstraDatum::NadconGridSurface;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// Degrees per radian: dividing degrees by it gives radians, so -98 / kDeg is about -1.7104, and
// multiplying radians by it gives degrees for messages.
constexpr double kDeg = 57.29577951308232;
// Serves both as the datum search path and as the folder PROJ reads, so the two sides work on the
// same grid files.
constexpr char kProjData[] = "/usr/share/proj";

// Random points (radians) over the box, in degrees.
std::vector<Point2D> RandomPoints(double west, double south, double east, double north, int n, unsigned seed) {
  // The points come back in the unit of the bounds, with no conversion; the callers here pass
  // radians. A fixed seed repeats the same sequence, so a failing point can be found again.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lon(west, east), lat(south, north);
  std::vector<Point2D> points;
  for (int i = 0; i < n; ++i) {
    // Drawn in its own statement so that the longitude takes its random numbers before the
    // latitude. As two arguments of one call their order would be unspecified.
    const double x = lon(rng);
    points.emplace_back(x, lat(rng));
  }
  return points;
}

// The many-point three-component lookup of a surface.
struct Lookup {
  std::vector<Point3D> shifts;
  // A plain array because the lookup fills a bool pointer, which the packed std::vector<bool>
  // cannot provide. Its entries start uninitialized, so the tests rely on the surface writing one
  // for each point.
  std::unique_ptr<bool[]> valid;
  // The lookup's return value, which the tests expect to be the number of points that got a shift,
  // not the number asked for.
  int32_t done = 0;
};
// Taking the points by value gives the call an array of its own to work on and lets a test pass a
// braced list.
Lookup ManyEx(OstraDatum::ShiftSurface &s, std::vector<Point2D> points) {
  Lookup l;
  l.shifts.resize(points.size());
  l.valid.reset(new bool[points.size()]);
  l.done = s.GetShiftValuesEx(static_cast<int32_t>(points.size()), points.data(), l.shifts.data(), l.valid.get());
  return l;
}

class DataPackageSurface : public ::testing::TestWithParam<const char *> {};

TEST_P(DataPackageSurface, TheForwardShiftWithTheFlagFalseAndItsNegationWithTheFlagTrue) {
  const std::string path = std::string(kProjData) + "/" + GetParam();
  // The grids belong to a system package that may be absent, so a missing file skips this case
  // instead of failing it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  EnvGuard datums("OSTRA_DATUMS_PATH", kProjData);
  // The reverse surface keeps the flag it was constructed with, which the test expects to act as
  // true; the forward one is set to false below.
  GsbGridSurface forward(T(GetParam()).c_str()), reverse(T(GetParam()).c_str());
  EXPECT_EQ(Narrow(forward.GetGsbFileName()), path);
  EXPECT_FALSE(forward.IsLoaded());
  forward.setGridBasedOnFromDatum(false);
  // Extents are radians as the NTv2 reader gives them.
  OstraDatum::NTv2GSB grid(T(path).c_str());
  double west = 0, south = 0, east = 0, north = 0;
  grid.GetExtent(west, south, east, north, nullptr);
  Point3D probe;
  // One lookup in the middle of the extent makes the surface load its grid. The extent checks that
  // follow need this, as construction alone leaves it unloaded.
  forward.GetShiftValueEx(Point2D((west + east) / 2, (south + north) / 2), probe);
  ASSERT_TRUE(forward.IsLoaded());
  EXPECT_EQ(forward.getExtent().getXMin(), west);
  EXPECT_EQ(forward.getExtent().getXMax(), east);
  EXPECT_EQ(forward.getExtent().getYMin(), south);
  EXPECT_EQ(forward.getExtent().getYMax(), north);
  EXPECT_EQ(forward.getLowerLeftPoint().get_X(), west);
  EXPECT_EQ(forward.getLowerLeftPoint().get_Y(), south);
  // A longitude in radians is at most pi, about 3.1416, so this would catch an extent left in
  // degrees.
  EXPECT_LT(std::fabs(east), 3.2);

  proj_harness::GridShift proj(kProjData, GetParam());
  ASSERT_TRUE(proj.ok());
  const auto points = RandomPoints(west, south, east, north, 2000, 17);
  const Lookup f = ManyEx(forward, points), r = ManyEx(reverse, points);
  int bad = 0, found = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    double lon = 0, lat = 0;
    const bool theirs = proj.Shift(points[i].get_X(), points[i].get_Y(), lon, lat);
    found += theirs;
    // The two sides must agree on which points are covered. The shifts are compared just where
    // PROJ has one, each component within 1e-6.
    const bool mismatch =
        f.valid[i] != theirs ||
        (theirs && (std::fabs(f.shifts[i].get_X() - lon) > 1e-6 || std::fabs(f.shifts[i].get_Y() - lat) > 1e-6));
    // Each mismatch is counted, but the message stops after five: the sixth raises bad to 6 and
    // prints nothing.
    if (mismatch && ++bad <= 5)
      ADD_FAILURE() << "at " << points[i].get_X() * kDeg << ", " << points[i].get_Y() * kDeg << ": ("
                    << f.shifts[i].get_X() << ", " << f.shifts[i].get_Y() << ") against PROJ's (" << lon << ", " << lat
                    << ")";
    // The flag true gives exactly the negation.
    EXPECT_EQ(r.valid[i], f.valid[i]);
    // This holds at points without a value too, since a zero shift and its negation compare equal.
    EXPECT_EQ(r.shifts[i].get_X(), -f.shifts[i].get_X());
    EXPECT_EQ(r.shifts[i].get_Y(), -f.shifts[i].get_Y());
    EXPECT_EQ(f.shifts[i].get_Z(), 0);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(f.done, found);
  EXPECT_GT(found, 0);
  // The probe above went into the same statistics, so this also requires that it found a value; a
  // miss there would make the count one higher.
  EXPECT_EQ(forward.getInvalidPointCount(), static_cast<int32_t>(points.size()) - found);
  // Points without a value in a many-point lookup count as invalid but not as errors, so this
  // stays 0 even when some of the 2000 points miss.
  EXPECT_EQ(forward.getErrorCount(), 0);

  // The one-value forms give the longitude shift only.
  std::vector<Point2D> some(points.begin(), points.begin() + 50);
  // Prefilled with 7 so that a 0 at an uncovered point proves the surface wrote it.
  std::vector<double> values(some.size(), 7);
  std::unique_ptr<bool[]> valid(new bool[some.size()]);
  forward.GetShiftValues(static_cast<int32_t>(some.size()), some.data(), values.data(), valid.get());
  for (size_t i = 0; i < some.size(); ++i) {
    EXPECT_EQ(valid[i], f.valid[i]);
    EXPECT_EQ(values[i], f.valid[i] ? f.shifts[i].get_X() : 0);
    double one = 7;
    EXPECT_EQ(forward.GetShiftValue(some[i], one), f.valid[i]);
    EXPECT_EQ(one, f.valid[i] ? f.shifts[i].get_X() : 0);
    Point3D single;
    EXPECT_EQ(forward.GetShiftValueEx(some[i], single), f.valid[i]);
    EXPECT_EQ(single.get_X(), f.shifts[i].get_X());
    EXPECT_EQ(single.get_Y(), f.shifts[i].get_Y());
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, DataPackageSurface,
                         ::testing::Values("ntf_r93.gsb", "nzgd2kgrid0005.gsb", "BETA2007.gsb", "CHENYX06.gsb"),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so ntf_r93.gsb becomes ntf_r93_gsb.
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

class GridSurfaceTest : public ::testing::Test {
 protected:
  // Writes the same nodes in two formats: a NADCON file, and an NTv2 twin that lets PROJ serve as
  // reference for both kinds. The grid stays in m_grid so that tests can write it again under
  // other names.
  GridSurfaceTest() : m_folder("kprj-surfaces"), m_datums("OSTRA_DATUMS_PATH", m_folder.path()) {
    m_grid = ConusGrid(5, 3.0f);
    m_folder.Write("conus.las", NadconFile({m_grid}));
    m_folder.Write("conus.gsb", GsbFile({NTv2Twin(m_grid)}));
  }
  // The box is the whole extent of the test grid, 100 to 96 degrees west and 30 to 33 north, so a
  // value is expected at each point.
  std::vector<Point2D> Inside(int n, unsigned seed) const {
    return RandomPoints(-100 / kDeg, 30 / kDeg, -96 / kDeg, 33 / kDeg, n, seed);
  }

  // Must stay declared before m_datums, which is initialized from its path; members are
  // constructed in declaration order.
  TempFolder m_folder;
  EnvGuard m_datums;
  NadconGrid m_grid;
};

TEST_F(GridSurfaceTest, NadconShiftsAreTheGridFunctionsAndProjsForwardShift) {
  NadconGridSurface surface(T("conus.las").c_str()), negated(T("conus.las").c_str());
  // The flag works the other way round from the NTv2 surface: here the constructed state gives
  // PROJ's forward shift and false gives its negation.
  negated.setGridBasedOnFromDatum(false);
  EXPECT_FALSE(surface.IsLoaded());
  // PROJ reads the NTv2 twin, while the surfaces read the NADCON file with the same nodes.
  proj_harness::GridShift proj(m_folder.path(), "conus.gsb");
  ASSERT_TRUE(proj.ok());
  const auto points = Inside(500, 3);
  const Lookup l = ManyEx(surface, points), n = ManyEx(negated, points);
  ASSERT_TRUE(surface.IsLoaded());
  EXPECT_EQ(l.done, 500);
  for (size_t i = 0; i < points.size(); ++i) {
    double lon = 0, lat = 0;
    ASSERT_TRUE(proj.Shift(points[i].get_X(), points[i].get_Y(), lon, lat));
    EXPECT_TRUE(l.valid[i]);
    EXPECT_NEAR(l.shifts[i].get_X(), lon, 1e-6);
    EXPECT_NEAR(l.shifts[i].get_Y(), lat, 1e-6);
    EXPECT_EQ(n.shifts[i].get_X(), -l.shifts[i].get_X());
    EXPECT_EQ(n.shifts[i].get_Y(), -l.shifts[i].get_Y());
  }
  // The extent in radians; a .bin surface's is in degrees.
  EXPECT_DOUBLE_EQ(surface.getExtent().getXMin(), -100 / kDeg);
  EXPECT_DOUBLE_EQ(surface.getExtent().getXMax(), -96 / kDeg);
  EXPECT_DOUBLE_EQ(surface.getExtent().getYMin(), 30 / kDeg);
  EXPECT_DOUBLE_EQ(surface.getExtent().getYMax(), 33 / kDeg);
  EXPECT_DOUBLE_EQ(surface.getLowerLeftPoint().get_X(), -100 / kDeg);
  // The one-value forms: the longitude shift only; the many-value form
  // enters both shifts into the statistics.
  std::vector<Point2D> some(points.begin(), points.begin() + 20);
  std::vector<double> values(some.size());
  std::unique_ptr<bool[]> valid(new bool[some.size()]);
  // A new surface starts its statistics at zero; the first one already holds the 500 points looked
  // up above.
  NadconGridSurface fresh(T("conus.las").c_str());
  EXPECT_EQ(fresh.GetShiftValues(20, some.data(), values.data(), valid.get()), 20);
  // The return value counts points and the statistics count shifts: 20 points with two shifts each
  // make 40.
  EXPECT_EQ(fresh.getValidPointCount(), 40);
  for (size_t i = 0; i < some.size(); ++i) {
    EXPECT_EQ(values[i], l.shifts[i].get_X());
    double one = 0;
    EXPECT_TRUE(surface.GetShiftValue(some[i], one));
    EXPECT_EQ(one, l.shifts[i].get_X());
  }
}

TEST_F(GridSurfaceTest, TheTwoKindsDeliverOppositeSignsOfTheSameNodes) {
  // The same nodes through the NTv2 reader and through the grid functions,
  // both with the flag true: the NTv2 surface gives the shifts positive west
  // and south, the NADCON surface positive east and north.
  NadconGridSurface nadcon(T("conus.las").c_str());
  GsbGridSurface gsb(T("conus.gsb").c_str());
  const auto points = Inside(200, 8);
  const Lookup a = ManyEx(nadcon, points), b = ManyEx(gsb, points);
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(a.valid[i]);
    ASSERT_TRUE(b.valid[i]);
    // The values reach the two surfaces through different readers, so they are compared with a
    // tolerance and not bit for bit.
    EXPECT_NEAR(b.shifts[i].get_X(), -a.shifts[i].get_X(), 1e-6);
    EXPECT_NEAR(b.shifts[i].get_Y(), -a.shifts[i].get_Y(), 1e-6);
  }
}

TEST_F(GridSurfaceTest, PointsOutsideEveryGridHaveNoValue) {
  NadconGridSurface surface(T("conus.las").c_str());
  // The outside point lies one degree beyond the grid's western edge at 100 degrees west.
  const Point2D outside(-101 / kDeg, 31 / kDeg), inside(-98 / kDeg, 31 / kDeg);
  double value = 9;
  EXPECT_FALSE(surface.GetShiftValue(outside, value));
  EXPECT_EQ(value, 0);
  // A miss in a one-point lookup raises both counters.
  EXPECT_EQ(surface.getErrorCount(), 1);
  EXPECT_EQ(surface.getInvalidPointCount(), 1);
  const Lookup l = ManyEx(surface, {inside, outside, inside});
  EXPECT_EQ(l.done, 2);
  EXPECT_FALSE(l.valid[1]);
  EXPECT_EQ(l.shifts[1].get_X(), 0);
  // The many-point lookup adds its miss to the invalid points alone, so the errors stay at 1 while
  // the invalid count goes from 1 to 2.
  EXPECT_EQ(surface.getErrorCount(), 1);
  EXPECT_EQ(surface.getInvalidPointCount(), 2);
}

TEST_F(GridSurfaceTest, ACopyMadeBeforeTheFirstLookupLoadsOnItsOwn) {
  for (const char *kind : {"gsb", "nadcon"}) {
    SCOPED_TRACE(kind);
    const bool gsb = std::string(kind) == "gsb";
    std::unique_ptr<OstraDatum::RasterSurface> original;
    if (gsb) original.reset(new GsbGridSurface(T("conus.gsb").c_str()));
    else original.reset(new NadconGridSurface(T("conus.las").c_str()));
    std::unique_ptr<OstraDatum::ShiftSurface> copy(original->Clone());
    // The cast goes down to the concrete class that has IsLoaded. It is valid because gsb also
    // decided which class was constructed in this round.
    auto loaded = [gsb](const OstraDatum::ShiftSurface &s) {
      return gsb ? static_cast<const GsbGridSurface &>(s).IsLoaded()
                 : static_cast<const NadconGridSurface &>(s).IsLoaded();
    };
    const Point2D p(-98.3 / kDeg, 31.7 / kDeg);
    Point3D a, b;
    ASSERT_TRUE(copy->GetShiftValueEx(p, a));
    EXPECT_TRUE(loaded(*copy));
    // Loading through the copy must leave the original untouched: neither shares its loaded state
    // with the other.
    EXPECT_FALSE(loaded(*original));
    ASSERT_TRUE(original->GetShiftValueEx(p, b));
    original.reset();  // the copy keeps working on its own
    Point3D c;
    ASSERT_TRUE(copy->GetShiftValueEx(p, c));
    EXPECT_EQ(a.get_X(), b.get_X());
    EXPECT_EQ(c.get_Y(), b.get_Y());
    EXPECT_TRUE(*copy == *copy);
  }
}

TEST_F(GridSurfaceTest, EqualityByNameIgnoringCaseWithinAKind) {
  // On a file system that tells case apart this is a second file, needed so that the upper-case
  // name resolves to a path as well.
  m_folder.Write("CONUS.GSB", GsbFile({NTv2Twin(m_grid)}));
  // No CONUS.LAS or other.las is written: these surfaces are compared by name without loading
  // anything.
  NadconGridSurface a(T("conus.las").c_str()), b(T("CONUS.LAS").c_str()), c(T("other.las").c_str());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a != c);
  GsbGridSurface g(T("conus.gsb").c_str()), h(T("CONUS.GSB").c_str());
  EXPECT_TRUE(g == h);  // resolved paths differ only in case
  const OstraDatum::RasterSurface &asRaster = b;
  EXPECT_TRUE(a == asRaster);
  EXPECT_FALSE(g == asRaster);  // another kind
  EXPECT_EQ(a.GetSurfaceDimension(), 2);
  EXPECT_EQ(g.GetSurfaceDimension(), 2);
  EXPECT_EQ(a.GetDatumGridType(), DATUM_GRID_NADCON);
  EXPECT_EQ(g.GetDatumGridType(), DATUM_GRID_GSB);
  // Equality follows the current name, so after the change a equals c, from which it differed
  // above.
  a.SetNadconFileName(T("other.las").c_str());
  EXPECT_TRUE(a == c);
  EXPECT_EQ(Narrow(a.GetNadconFileName()), "other.las");
}

TEST_F(GridSurfaceTest, AMissingNtv2FileWarnsOnceAndEveryLookupCounts) {
  const std::string warning = "Datum file resolution error detected";
  // Recording starts before the surface is made, so that the empty log below covers its
  // construction too.
  LogRecorder log;
  GsbGridSurface surface(T("absent.gsb").c_str());
  // A name that cannot be resolved is kept as given, whereas a resolved one is replaced by the
  // full path. The error is stored at construction and printed by the first lookup.
  EXPECT_EQ(Narrow(surface.GetGsbFileName()), "absent.gsb");
  ASSERT_NE(surface.getDatumFileResolutionError(), nullptr);
  // Made but not asked: nothing printed.
  EXPECT_EQ(log.Joined(), "");
  const Point2D p(-98 / kDeg, 31 / kDeg);
  {
    double value = 5;
    EXPECT_FALSE(surface.GetShiftValue(p, value));
    EXPECT_NE(log.Joined().find(warning), std::string::npos) << log.Joined();
    EXPECT_NE(log.Joined().find("Cannot resolve the NTv2 grid file name absent.gsb"), std::string::npos)
        << log.Joined();
    // Cleared after the one expected warning, so that the empty log checked further down proves
    // the later lookups print nothing.
    log.Clear();
    EXPECT_EQ(surface.getErrorCount(), 1);
  }
  // Each round makes two lookups on top of the first one, so after the third round the counters
  // stand at 1 + 2 * 3 = 7.
  for (int i = 1; i <= 3; ++i) {
    double value = 5;
    EXPECT_FALSE(surface.GetShiftValue(p, value));
    EXPECT_EQ(value, 0);
    // Nonzero start values show that a failed lookup overwrites the shift with zeros.
    Point3D shift(1, 2, 3);
    EXPECT_FALSE(surface.GetShiftValueEx(p, shift));
    EXPECT_EQ(shift.get_X(), 0);
    EXPECT_EQ(shift.get_Z(), 0);
    EXPECT_EQ(surface.getErrorCount(), 1 + 2 * i);
    EXPECT_EQ(surface.getInvalidPointCount(), 1 + 2 * i);
  }
  const Lookup l = ManyEx(surface, {p, p});
  EXPECT_EQ(l.done, 0);
  EXPECT_FALSE(l.valid[0]);
  // A many-point lookup without a grid counts as one error however many points it has: 7 + 1 = 8,
  // although two points were asked.
  EXPECT_EQ(surface.getErrorCount(), 8);
  EXPECT_EQ(log.Joined(), "");
  // A file that is found but cannot be read: the load failure is the warning.
  m_folder.Write("broken.gsb", "not an NTv2 file");
  GsbGridSurface broken(T("broken.gsb").c_str());
  // The file exists, so its name resolves and no resolution error is stored; the failure arises
  // when the first lookup tries to load it.
  EXPECT_EQ(broken.getDatumFileResolutionError(), nullptr);
  double value = 5;
  EXPECT_FALSE(broken.GetShiftValue(p, value));
  EXPECT_NE(log.Joined().find("Cannot load the NTv2 grid file"), std::string::npos) << log.Joined();
  log.Clear();
  // The second lookup fails silently but is still counted, which brings the errors to 2.
  EXPECT_FALSE(broken.GetShiftValue(p, value));
  EXPECT_EQ(log.Joined(), "");
  EXPECT_EQ(broken.getErrorCount(), 2);
}

TEST_F(GridSurfaceTest, ALoadedNtv2SurfaceKeepsItsNodesWhenTheFileIsReplacedOrRemoved) {
  // The first many-point lookup loads the grid and reads its nodes; later
  // lookups answer from them whatever happens to the file, while a new
  // surface reads the file as it now is.
  GsbGridSurface surface(T("conus.gsb").c_str());
  const auto points = Inside(50, 11);
  const Lookup first = ManyEx(surface, points);
  ASSERT_EQ(first.done, 50);
  ASSERT_TRUE(surface.IsLoaded());
  // Compares a later lookup with the first one bit for bit. An ASSERT that fails in here leaves
  // just this lambda, and the test goes on.
  auto same = [&](const Lookup &l) {
    EXPECT_EQ(l.done, 50);
    for (size_t i = 0; i < points.size(); ++i) {
      ASSERT_TRUE(l.valid[i]);
      EXPECT_EQ(l.shifts[i].get_X(), first.shifts[i].get_X());
      EXPECT_EQ(l.shifts[i].get_Y(), first.shifts[i].get_Y());
    }
  };
  // Another grid under the same name, with different shifts over the same area. The surface has
  // already loaded its nodes and must not notice.
  m_folder.Write("conus.gsb", GsbFile({NTv2Twin(ConusGrid(9, 1.0f))}));
  same(ManyEx(surface, points));
  GsbGridSurface fresh(T("conus.gsb").c_str());
  const Lookup replaced = ManyEx(fresh, points);
  ASSERT_EQ(replaced.done, 50);
  // One differing longitude shift is enough. Without this check, a replacement with equal shifts
  // would let the comparison with the first lookup pass while proving nothing.
  bool differs = false;
  for (size_t i = 0; i < points.size(); ++i) differs |= replaced.shifts[i].get_X() != first.shifts[i].get_X();
  EXPECT_TRUE(differs);
  std::filesystem::remove(m_folder.path() + "/conus.gsb");
  // With the file gone, the answers can come from nothing but the nodes held in memory.
  same(ManyEx(surface, points));
  Point3D one;
  ASSERT_TRUE(surface.GetShiftValueEx(points[0], one));
  EXPECT_EQ(one.get_X(), first.shifts[0].get_X());
  EXPECT_EQ(surface.getErrorCount(), 0);
}

TEST_F(GridSurfaceTest, AMissingNadconFilePrintsAtEveryLookupUntilItLoads) {
  LogRecorder log;
  NadconGridSurface surface(T("later.las").c_str());
  EXPECT_EQ(log.Joined(), "");  // nothing is read at construction
  const Point2D p(-98 / kDeg, 31 / kDeg);
  // Unlike the NTv2 surface, this kind tries the file again at each lookup, so the message must
  // appear in both rounds. The log is cleared in between to show that each round printed its own.
  for (int i = 1; i <= 2; ++i) {
    double value = 5;
    EXPECT_FALSE(surface.GetShiftValue(p, value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(surface.getErrorCount(), i);
    EXPECT_EQ(surface.getInvalidPointCount(), i);
    const std::string text = log.Joined();
    EXPECT_NE(text.find("Cannot load the NADCON grid file later.las"), std::string::npos) << text;
    EXPECT_NE(text.find("later.las:  File not found"), std::string::npos) << text;
    log.Clear();
  }
  const Lookup l = ManyEx(surface, {p, p, p});
  EXPECT_EQ(l.done, 0);
  EXPECT_EQ(surface.getErrorCount(), 3);
  // A many-point lookup that cannot load adds one error for the whole call and no invalid points:
  // the errors go from 2 to 3, while the invalid count stays at 2 despite three points.
  EXPECT_EQ(surface.getInvalidPointCount(), 2);
  EXPECT_NE(log.Joined().find("Cannot load the NADCON grid file"), std::string::npos);
  // Once the file is there, the next lookup loads it.
  m_folder.Write("later.las", NadconFile({m_grid}));
  double value = 0;
  // This is the same surface that failed before, so earlier failures do not keep it from loading.
  EXPECT_TRUE(surface.GetShiftValue(p, value));
  EXPECT_TRUE(surface.IsLoaded());
  // A directory that does not fit its file is a load failure.
  std::string cut = NadconFile({m_grid});
  // Dropping the last 8 bytes leaves the directory describing more data than the file holds.
  cut.resize(cut.size() - 8);
  m_folder.Write("cut.las", cut);
  log.Clear();
  NadconGridSurface broken(T("cut.las").c_str());
  EXPECT_FALSE(broken.GetShiftValue(p, value));
  EXPECT_NE(log.Joined().find("Cannot find the data"), std::string::npos) << log.Joined();
}

}  // namespace
