// A surface datum over the system's ntf_r93.gsb (grid base word
// "TODATUM"), transformed to its base datum through the catalogue, against
// PROJ's hgridshift on the same grid: forward within 1e-6 arc-seconds; the
// other direction is the point minus the shift at the input (one step, not
// PROJ's iterated inverse).
#include "catalogue_test_support.h"
#include "kprj/DatumManager.h"
#include "kprj/EllipsoidDatum.h"
#include "kprj/SurfaceDatum.h"
#include "proj_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using namespace catalogue_test;
using kprj_test::T;
using OstraDatum::DatumManager;

// The semicolon list handed to the child joins this folder to the one with the test's tables,
// because the table names the grid file without a path.
constexpr char kDataFolder[] = "/usr/share/proj";
constexpr char kGrid[] = "ntf_r93.gsb";

// The surface datum takes both horizontal shifts from one grid file. Its base name must stay
// identical to the name of the datum under GRS 1980, since the test fetches that datum by the same
// text.
const char kTables[] = R"tab("Clarke 1880 (IGN)" { 30 6378249.2 6356515.0
  "NTF (grid)" surface basedatum = "RGF93" { raster latitude = "ntf_r93.gsb" longitude = "ntf_r93.gsb" gridbasedatum = "TODATUM" }
}
"GRS 1980" { 8 6378137 6356752.31414036
  "RGF93" 0 0 0 0 0 0 0
}
)tab";

TEST(SurfaceDatumProj, NtfToRgf93MatchesHgridshiftForward) {
  // This comes before any set-up, so a machine without the PROJ data reports a skip and not a
  // failure.
  if (!std::filesystem::exists(std::string(kDataFolder) + "/" + kGrid)) GTEST_SKIP() << "no " << kGrid;
  const TableFolder folder(kTables);
  InChild(folder.path(), folder.path() + ";" + kDataFolder, [] {
    const proj_harness::GridShift proj(kDataFolder, kGrid);
    ASSERT_TRUE(proj.ok());
    std::unique_ptr<OstraDatum::Datum> ntf(DatumManager::GetInstance().GetDatum(T("NTF (grid)").c_str()));
    std::unique_ptr<OstraDatum::Datum> rgf(DatumManager::GetInstance().GetDatum(T("RGF93").c_str()));
    ASSERT_NE(ntf, nullptr);
    ASSERT_NE(rgf, nullptr);
    EXPECT_EQ(ntf->GetDatumType(), DATUM_SURFACE);
    // Points over the grid (France, about -5.5..10 E, 41..51.5 N) and a few
    // beyond it.
    std::mt19937 rng(11);
    // The ranges stay 0.1 degrees inside the grid's edges, and the fixed seed gives the same
    // points on each run.
    std::uniform_real_distribution<double> lon(-5.4, 9.9), lat(41.1, 51.4);
    std::vector<Point3D> points;
    points.reserve(4000);
    for (int i = 0; i < 4000; ++i) points.emplace_back(lon(rng) * kDeg, lat(rng) * kDeg, 100.0);
    // One point west of the grid and one north of it, so that the flags also have to come out
    // false.
    points.emplace_back(-20 * kDeg, 45 * kDeg, 0.0);
    points.emplace_back(5 * kDeg, 60 * kDeg, 0.0);
    const int32_t n = static_cast<int32_t>(points.size());
    std::vector<double> plon, plat;
    for (const Point3D &p : points) {
      plon.push_back(p.get_X());
      plat.push_back(p.get_Y());
    }
    // Run overwrites the two arrays with PROJ's results, so the inputs are read from points from
    // here on.
    proj.Run(plon, plat, true);
    std::vector<Point3D> to(points.size()), from(points.size());
    std::unique_ptr<bool[]> toFlags(new bool[points.size()]), fromFlags(new bool[points.size()]);
    const int32_t done = ntf->TransformGeogPointsToDatum(*rgf, n, points.data(), to.data(), toFlags.get());
    EXPECT_EQ(ntf->TransformGeogPointsFromDatum(*rgf, n, points.data(), from.data(), fromFlags.get()), done);
    int32_t compared = 0;
    double worst = 0, worstBack = 0;
    for (int32_t i = 0; i < n; ++i) {
      // PROJ marks a point it cannot shift with HUGE_VAL; the finite check also turns away a NaN.
      // The datum's flag has to agree point by point.
      const bool theirs = plon[i] != HUGE_VAL && std::isfinite(plon[i]);
      ASSERT_EQ(toFlags[i], theirs) << "point " << i;
      if (!theirs) continue;
      ++compared;
      // This is PROJ's forward shift at the input. If PROJ moves a longitude from 2° to 2° + s,
      // the other direction is expected at 2° - s.
      const double dLon = (plon[i] - points[i].get_X()), dLat = (plat[i] - points[i].get_Y());
      worst = std::max(
          {worst, std::fabs(to[i].get_X() - plon[i]) / kArcSecond, std::fabs(to[i].get_Y() - plat[i]) / kArcSecond});
      worstBack = std::max({worstBack, std::fabs(from[i].get_X() - (points[i].get_X() - dLon)) / kArcSecond,
                            std::fabs(from[i].get_Y() - (points[i].get_Y() - dLat)) / kArcSecond});
      EXPECT_EQ(to[i].get_Z(), points[i].get_Z());
      // The single-point forms agree with the array forms.
      if (i % 500 == 0) {
        Point3D one;
        ASSERT_TRUE(ntf->TransformGeogPointToDatum(*rgf, points[i], one));
        EXPECT_EQ(one.get_X(), to[i].get_X());
        // The same direction as the from array, but started at the RGF93 end, so the ellipsoid
        // datum's route to a surface datum has to give the identical latitude.
        ASSERT_TRUE(rgf->TransformGeogPointToDatum(*ntf, points[i], one));
        EXPECT_EQ(one.get_Y(), from[i].get_Y());
      }
    }
    // The returned count is the number of points flagged valid, not the number passed in.
    EXPECT_EQ(compared, done);
    // Keeps the test from passing on a handful of points: of the 4000 drawn inside the ranges,
    // fewer than 100 may lack a value.
    EXPECT_GT(compared, 3900);
    // One arc-second of latitude is about 31 m, so this limit is about 0.03 mm on the ground.
    EXPECT_LT(worst, 1e-6) << "arc-seconds";
    EXPECT_LT(worstBack, 1e-6) << "arc-seconds";
  });
}

}  // namespace
