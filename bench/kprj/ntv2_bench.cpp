// NTv2 shifts on one open grid: 10^6 points at random and sorted by row
// (as a raster is transformed), on grids of the system's data package,
// against PROJ's hgridshift on the same points: the whole set through
// proj_trans_generic (ours: each point's lookup applied to the point into
// an output list, checked against PROJ's results before timing), and one
// point's lookup at a time through proj_trans. Both sides pass over every
// point once before timing, so both have read what they keep of the grid.
#include "hgridshift_peer.h"
#include "kprj/NTv2GSB.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kGridFolder[] = "/usr/share/proj";
constexpr double kRadiansPerArcSecond = 3.14159265358979323846 / 180.0 / 3600.0;
constexpr int kPoints = 1000000;

std::string GridPath(const char *file) { return std::string(kGridFolder) + "/" + file; }

// 10^6 points inside the grid's extent (radians), at random and sorted by
// rows of 30 arc-seconds, then longitude.
struct Points {
  std::vector<OstraGeometry::Point2D> random, sorted;
  const std::vector<OstraGeometry::Point2D> &Get(bool rows) const { return rows ? sorted : random; }
};

const Points &PointsOf(const char *file) {
  static std::map<std::string, Points> cache;
  auto it = cache.find(file);
  if (it != cache.end()) return it->second;
  OstraDatum::NTv2GSB grid(ktxt::twiden(GridPath(file)).c_str());
  double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
  grid.GetExtent(minLon, minLat, maxLon, maxLat, nullptr);
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lon(minLon, maxLon), lat(minLat, maxLat);
  Points p;
  for (int i = 0; i < kPoints; ++i) {
    const double x = lon(rng);
    p.random.emplace_back(x, lat(rng));
  }
  p.sorted = p.random;
  const double rowHeight = 30 * kRadiansPerArcSecond;
  std::sort(p.sorted.begin(), p.sorted.end(), [&](const auto &a, const auto &b) {
    const double ra = std::floor(a.get_Y() / rowHeight), rb = std::floor(b.get_Y() / rowHeight);
    return ra != rb ? ra < rb : a.get_X() < b.get_X();
  });
  return cache.emplace(file, std::move(p)).first->second;
}

bool Missing(benchmark::State &state, const char *file) {
  if (std::filesystem::exists(GridPath(file))) return false;
  state.SkipWithError("grid not installed");
  return true;
}

// Ours end to end, as hgridshift: each point's lookup applied to the point
// (radians, longitude positive east) into the output list; a point no
// sub-grid holds is left as it was.
bool ShiftAll(OstraDatum::NTv2GSB &grid, const std::vector<OstraGeometry::Point2D> &list,
              std::vector<OstraGeometry::Point2D> &out) {
  SubGridNodeValues values{};
  bool all = true;
  for (size_t i = 0; i < list.size(); ++i) {
    const OstraGeometry::Point2D &p = list[i];
    if (grid.GetShiftNodeValues(p, values, nullptr))
      out[i] = OstraGeometry::Point2D(p.get_X() - values.longitudeShift * kRadiansPerArcSecond,
                                      p.get_Y() - values.latitudeShift * kRadiansPerArcSecond);
    else out[i] = p, all = false;
  }
  return all;
}

void Ours(benchmark::State &state, const char *file, bool rows) {
  if (Missing(state, file)) return;
  const auto &list = PointsOf(file).Get(rows);
  OstraDatum::NTv2GSB grid(ktxt::twiden(GridPath(file)).c_str());
  std::vector<OstraGeometry::Point2D> out(list.size());
  ShiftAll(grid, list, out);  // warm
  // The same work as the peer's: its shifted points, to 1e-10 rad.
  kprj_bench::ProjGrid proj({kGridFolder}, file);
  if (proj.op()) {
    for (size_t i = 0; i < list.size(); i += 997) {
      const PJ_COORD c = proj_trans(proj.op(), PJ_FWD, proj_coord(list[i].get_X(), list[i].get_Y(), 0, 0));
      if (c.xy.x == HUGE_VAL) continue;  // outside every sub-grid for PROJ too
      if (std::fabs(c.xy.x - out[i].get_X()) > 1e-10 || std::fabs(c.xy.y - out[i].get_Y()) > 1e-10) {
        state.SkipWithError("ours and PROJ's shifted points differ");
        return;
      }
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShiftAll(grid, list, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void Peer(benchmark::State &state, const char *file, bool rows) {
  if (Missing(state, file)) return;
  kprj_bench::RunPeer(state, kprj_bench::ProjGrid({kGridFolder}, file), PointsOf(file).Get(rows));
}

void OursOnePoint(benchmark::State &state, const char *file) {
  if (Missing(state, file)) return;
  const auto &list = PointsOf(file).random;
  OstraDatum::NTv2GSB grid(ktxt::twiden(GridPath(file)).c_str());
  SubGridNodeValues values{};
  for (const auto &p : list) grid.GetShiftNodeValues(p, values, nullptr);  // warm
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid.GetShiftNodeValues(list[i], values, nullptr));
    benchmark::DoNotOptimize(values);
    if (++i == list.size()) i = 0;
  }
}

void PeerOnePoint(benchmark::State &state, const char *file) {
  if (Missing(state, file)) return;
  const auto &list = PointsOf(file).random;
  kprj_bench::ProjGrid proj({kGridFolder}, file);
  if (!proj.op()) {
    state.SkipWithError("PROJ cannot open the grid");
    return;
  }
  for (const auto &p : list) proj_trans(proj.op(), PJ_FWD, proj_coord(p.get_X(), p.get_Y(), 0, 0));  // warm
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(proj_trans(proj.op(), PJ_FWD, proj_coord(list[i].get_X(), list[i].get_Y(), 0, 0)));
    if (++i == list.size()) i = 0;
  }
}

}  // namespace

// Each case's two sides share one name, "<case>/ours" and "<case>/peer".
int main(int argc, char **argv) {
  for (const char *file : {"ntf_r93.gsb", "CHENYX06.gsb"}) {
    const std::string grid = std::string(file).substr(0, std::string(file).find('.'));
    for (const bool rows : {false, true}) {
      const std::string name = "ntv2_" + grid + (rows ? "_rows" : "_random");
      benchmark::RegisterBenchmark((name + "/ours").c_str(), Ours, file, rows)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/peer").c_str(), Peer, file, rows)->Unit(benchmark::kMillisecond);
    }
    const std::string name = "ntv2_" + grid + "_one_point";
    benchmark::RegisterBenchmark((name + "/ours").c_str(), OursOnePoint, file);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), PeerOnePoint, file);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
