// Grid shifts from many threads at once: sixteen threads transform through
// one ProjectionElevInfoPair (no lock of its own) whose source datum is a
// surface datum over an NTv2 grid, a NADCON grid or a pair of .bin grids,
// all written by the test, and through one catalogue surface datum
// directly; every thread must get, bit for bit, what one thread got from a
// pair of its own. The first calls race for the lazy loads (the NTv2
// headers and nodes, the NADCON readers, the .bin blocks, the base datum
// list). Each scenario runs in a child process with its own tables, since
// the datum catalogue is built once per process. Built to run under
// ThreadSanitizer as well.
#include "catalogue_test_support.h"
#include "kprj/DatumManager.h"
#include "kprj/ProjectionElevInfoPair.h"
#include "kprj/SurfaceDatum.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "nadcon_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using catalogue_test::InChild;
using catalogue_test::TableFolder;
using kprj_test::T;
using OstraDatum::DatumManager;
using OstraDatum::ProjectionElevInfoPair;
using OstraDatum::SurfaceDatum;
using OstraGeometry::Point3D;

// The test finds its start-up tables and units relative to the source tree
// when ctest has not set them.
const bool kPaths = [] {
  setenv("KPRJ_STARTUP_DATA", KPRJ_GRID_THREADS_STARTUP, 0);
  setenv("TLX_ETC_PATH", KPRJ_GRID_THREADS_UNITS, 0);
  setenv("OSTRA_ETC_PATH", KPRJ_GRID_THREADS_UNITS, 0);
  return true;
}();

constexpr int kThreads = 16;
constexpr int kPoints = 2000;

const char kTables[] = R"("WGS 84" { 12 6378137 6356752.31424518
  "WGS 84" 0 0 0 0 0 0 0
}
"GRS 1980" { 8 6378137 6356752.31414036
  "NAD83" 1 2 3 1e-6 2e-6 3e-6 4e-6
  "Gsb" surface basedatum = "NAD83" { raster latitude = "grid.gsb" longitude = "grid.gsb" }
  "Nadcon" surface basedatum = "NAD83" { raster latitude = "conus.dat" longitude = "conus.dat" gridbasedatum = "todatum" }
  "Bins" surface basedatum = "NAD83" { raster latitude = "lat.bin" longitude = "lon.bin" }
}
)";

// A .bin grid of 0.05-degree cells over 100..96 W, 30..33 N with values
// seeded at random within +-limit arc-seconds.
std::string Bin(unsigned seed, float limit) {
  kprj_test::BinGrid g;
  g.lowerLeftLat = 30;
  g.lowerLeftLon = -100;
  g.latCell = 0.05;
  g.lonCell = 0.05;
  g.rows = 61;
  g.columns = 81;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-limit, limit);
  for (int32_t i = 0; i < g.rows * g.columns; ++i) g.values.push_back(value(rng));
  return g.Serialize();
}

struct GridFolder {
  TableFolder folder{kTables};
  GridFolder() {
    kprj_test::NadconGrid conus = kprj_test::ConusGrid(11, 3.0f);
    folder.Write("conus.dat", kprj_test::NadconFile({conus}));
    folder.Write("grid.gsb", kprj_test::GsbFile({kprj_test::NTv2Twin(conus)}));
    folder.Write("lat.bin", Bin(5, 2.0f));
    folder.Write("lon.bin", Bin(6, 2.5f));
  }
};

struct ProjectionFree {
  void operator()(Kprj_MapProjectionEx *p) const { kprj_ProjectionFree(&p); }
};
using Projection = std::unique_ptr<Kprj_MapProjectionEx, ProjectionFree>;

// A geographic system (projection 0) on the spheroid and datum of the tables.
Projection Geographic(const char *spheroid, const char *datum) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = 0;
  Kerr_ErrorReport *err = nullptr;
  kprj_SpheroidByName(nullptr, T(spheroid).c_str(), p->proSpheroid, &err);
  if (!err) kprj_DatumByName(nullptr, T(spheroid).c_str(), T(datum).c_str(), p->proSpheroid->datum, &err);
  Projection object(err ? nullptr : kprj_ProjectionInit(nullptr, p, &err));
  kerr_DeleteErrorReportEx(&err);
  kprj_ProParametersFree(&p);
  return object;
}

// Seeded points (degrees) inside the grids, with a few outside, whose
// shifts fail.
std::vector<Point3D> Points() {
  std::mt19937_64 rng(108);
  std::uniform_real_distribution<double> lon(-99.9, -96.1), lat(30.1, 32.9);
  std::vector<Point3D> points;
  for (int i = 0; i < kPoints; ++i) {
    if (i % 97 == 0) points.emplace_back(10.0 + i * 1e-3, 50.0, 0.0);
    else points.emplace_back(lon(rng), lat(rng), 0.0);
  }
  return points;
}

struct Result {
  std::vector<Point3D> out;
  std::vector<char> ok;
  bool operator==(const Result &o) const {
    if (ok != o.ok || out.size() != o.out.size()) return false;
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i].get_X() != o.out[i].get_X() || out[i].get_Y() != o.out[i].get_Y() ||
          out[i].get_Z() != o.out[i].get_Z())
        return false;
    return true;
  }
};

// The points through the pair, in calls of chunk points (one point a call
// through TransformPoint when chunk is 1), forward then back again.
Result Through(ProjectionElevInfoPair &pair, const std::vector<Point3D> &in, size_t chunk) {
  Result r;
  r.out.resize(2 * in.size());
  r.ok.resize(2 * in.size());
  std::unique_ptr<bool[]> flags(new bool[in.size()]);
  for (size_t at = 0; at < in.size(); at += chunk) {
    const size_t n = std::min(chunk, in.size() - at);
    if (n == 1) {
      flags[0] = pair.TransformPoint(in[at], r.out[at], true);
    } else {
      pair.TransformPoints(static_cast<long>(n), &in[at], &r.out[at], flags.get(), true);
    }
    for (size_t i = 0; i < n; ++i) r.ok[at + i] = static_cast<char>(flags[i]);
  }
  // Back from what came out, so the inverse direction is shared too.
  for (size_t at = 0; at < in.size(); at += chunk) {
    const size_t n = std::min(chunk, in.size() - at);
    Point3D *back = &r.out[in.size() + at];
    if (n == 1) {
      flags[0] = pair.TransformPoint(r.out[at], back[0], false);
    } else {
      pair.TransformPoints(static_cast<long>(n), &r.out[at], back, flags.get(), false);
    }
    for (size_t i = 0; i < n; ++i) r.ok[in.size() + at + i] = static_cast<char>(flags[i]);
  }
  return r;
}

// Every case: the surface datum of the source side, and how many points a
// call carries.
struct Case {
  const char *datum;
  size_t chunk;
};
constexpr Case kCases[] = {
    {"Gsb", 250}, {"Gsb", 1}, {"Nadcon", 250}, {"Nadcon", 1}, {"Bins", 250}, {"Bins", 1},
};

TEST(GridShiftThreads, SixteenThreadsThroughOnePairGiveTheSingleThreadResults) {
  const GridFolder grids;
  InChild(grids.folder, [] {
    const std::vector<Point3D> in = Points();
    const Projection target = Geographic("WGS 84", "WGS 84");
    ASSERT_TRUE(target);
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(c.datum) + ", " + std::to_string(c.chunk) + " points a call");
      const Projection source = Geographic("GRS 1980", c.datum);
      ASSERT_TRUE(source);
      Result alone;
      {
        ProjectionElevInfoPair pair(source.get(), KTXT_T("degrees"), nullptr, target.get(), KTXT_T("degrees"), nullptr);
        alone = Through(pair, in, c.chunk);
      }
      // The shift moved the points that lie in the grids and failed the others.
      size_t moved = 0, failed = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        if (!alone.ok[i]) ++failed;
        else if (alone.out[i].get_X() != in[i].get_X()) ++moved;
      }
      EXPECT_EQ(failed, (in.size() + 96) / 97);
      EXPECT_EQ(moved, in.size() - failed);

      // A fresh pair, so the threads' first calls race for the loads.
      ProjectionElevInfoPair shared(source.get(), KTXT_T("degrees"), nullptr, target.get(), KTXT_T("degrees"), nullptr);
      std::vector<Result> results(kThreads);
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      threads.reserve(kThreads);
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          ready.fetch_add(1);
          while (ready.load() < kThreads) std::this_thread::yield();
          results[t] = Through(shared, in, c.chunk);
        });
      for (std::thread &t : threads) t.join();
      for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[t] == alone) << "thread " << t;
    }
  });
}

TEST(GridShiftThreads, SixteenThreadsThroughOneSurfaceDatum) {
  const GridFolder grids;
  InChild(grids.folder, [] {
    std::vector<Point3D> in;
    for (const Point3D &p : Points())
      in.emplace_back(p.get_X() * catalogue_test::kDeg, p.get_Y() * catalogue_test::kDeg, 0.0);
    for (const char *name : {"Gsb", "Nadcon", "Bins"}) {
      SCOPED_TRACE(name);
      auto lookup = [&] {
        std::unique_ptr<OstraDatum::Datum> d(DatumManager::GetInstance().GetDatum(T(name).c_str()));
        return std::unique_ptr<SurfaceDatum>(dynamic_cast<SurfaceDatum *>(d.release()));
      };
      std::unique_ptr<OstraDatum::Datum> wgs84(DatumManager::GetInstance().GetDatum(KTXT_T("WGS 84")));
      ASSERT_TRUE(wgs84);
      auto run = [&](const SurfaceDatum &datum) {
        Result r;
        r.out.resize(in.size());
        r.ok.resize(in.size());
        std::unique_ptr<bool[]> flags(new bool[in.size()]);
        datum.TransformGeogPointsToDatum(*wgs84, static_cast<int32_t>(in.size()), in.data(), r.out.data(), flags.get());
        for (size_t i = 0; i < in.size(); ++i) r.ok[i] = static_cast<char>(flags[i]);
        return r;
      };
      const std::unique_ptr<SurfaceDatum> single = lookup();
      ASSERT_TRUE(single);
      const Result alone = run(*single);
      const std::unique_ptr<SurfaceDatum> shared = lookup();
      std::vector<Result> results(kThreads);
      std::vector<std::thread> threads;
      threads.reserve(kThreads);
      for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = run(*shared); });
      for (std::thread &t : threads) t.join();
      for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[t] == alone) << "thread " << t;
      // Every value the horizontal surface gave was counted once, whatever
      // the thread (a two-dimensional one answers from the longitude slot).
      auto horizontal = [](const SurfaceDatum &d) {
        const OstraDatum::ShiftSurface *lon = d.getLonShiftSurface();
        return lon && lon->GetSurfaceDimension() == 2 ? lon : d.getLatShiftSurface();
      };
      const OstraDatum::ShiftSurface *surface = horizontal(*shared);
      const OstraDatum::ShiftSurface *one = horizontal(*single);
      ASSERT_NE(surface, nullptr);
      ASSERT_NE(one, nullptr);
      EXPECT_GT(one->getValidPointCount(), 0);
      EXPECT_EQ(surface->getValidPointCount(), kThreads * one->getValidPointCount());
      EXPECT_EQ(surface->getInvalidPointCount(), kThreads * one->getInvalidPointCount());
    }
  });
}

}  // namespace
