// NTv2 lookups on one open grid: 10^6 points at random and sorted by row
// (as a raster is transformed), on the grids of the system's data package.
#include "NTv2GSB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRadiansPerArcSecond = 3.14159265358979323846 / 180.0 / 3600.0;

struct Points {
  std::vector<OstraGeometry::Point2D> random, sorted;
};

// 10^6 points inside the grid's extent; sorted by latitude, then longitude.
Points MakePoints(OstraDatum::NTv2GSB &grid) {
  double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
  grid.GetExtent(minLon, minLat, maxLon, maxLat, nullptr);
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lon(minLon, maxLon), lat(minLat, maxLat);
  Points p;
  for (int i = 0; i < 1000000; ++i) p.random.emplace_back(lon(rng), lat(rng));
  p.sorted = p.random;
  const double rowHeight = 30 * kRadiansPerArcSecond;
  std::sort(p.sorted.begin(), p.sorted.end(), [&](const auto &a, const auto &b) {
    const double ra = std::floor(a.get_Y() / rowHeight), rb = std::floor(b.get_Y() / rowHeight);
    return ra != rb ? ra < rb : a.get_X() < b.get_X();
  });
  return p;
}

void Lookups(benchmark::State &state, const char *file, bool sorted) {
  const std::string path = std::string("/usr/share/proj/") + file;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("grid not installed");
    return;
  }
  OstraDatum::NTv2GSB grid(ktxt::twiden(path).c_str());
  const Points points = MakePoints(grid);
  const auto &list = sorted ? points.sorted : points.random;
  SubGridNodeValues values{};
  for (auto _ : state) {
    int found = 0;
    for (const auto &p : list) found += grid.GetShiftNodeValues(p, values, nullptr);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void OnePoint(benchmark::State &state, const char *file) {
  const std::string path = std::string("/usr/share/proj/") + file;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("grid not installed");
    return;
  }
  OstraDatum::NTv2GSB grid(ktxt::twiden(path).c_str());
  const Points points = MakePoints(grid);
  SubGridNodeValues values{};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid.GetShiftNodeValues(points.random[i], values, nullptr));
    if (++i == points.random.size()) i = 0;
  }
}

BENCHMARK_CAPTURE(Lookups, ntf_r93_random, "ntf_r93.gsb", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lookups, ntf_r93_rows, "ntf_r93.gsb", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lookups, CHENYX06_random, "CHENYX06.gsb", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lookups, CHENYX06_rows, "CHENYX06.gsb", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnePoint, ntf_r93, "ntf_r93.gsb");
BENCHMARK_CAPTURE(OnePoint, CHENYX06, "CHENYX06.gsb");

}  // namespace

BENCHMARK_MAIN();
