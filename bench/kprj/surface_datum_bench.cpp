// A surface datum over ntf_r93.gsb of the system's data package (grid base
// word "TODATUM"), taken from the datum catalogue:
//   - surface_datum_to_base/ours: TransformGeogPointsToDatum of 10^6 points
//     to its base datum; surface_datum_to_base/peer: PROJ's hgridshift
//     forward on the same points through proj_trans_generic. Both pass over
//     every point once before timing.
//   - catalogue/first_build: the first catalogue build of the process (the
//     projection data are loaded before), timed once.
// The spheroid tables are those of the library's start-up tests with the
// two datums added, written to a temporary folder that the datum search
// path names before the data package.
#include "kprj/DatumManager.h"
#include "kprj/GsbGridSurface.h"
#include "kprj/kprj_init.h"
#include "ntf_grid_bench.h"

#include "kint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using kprj_bench::GridInstalled;

constexpr int kPoints = 1000000;

const kprj_bench::TableFolder &TheFolder() {
  static const kprj_bench::TableFolder folder(
      "kprj-surface-bench-",
      kprj_bench::ReadAll(std::string(KPRJ_TEST_TABLES) + "/spheroid.tab") +
          "\"Clarke 1880 (IGN)\" { 30 6378249.2 6356515.0\n"
          "  \"NTF (grid)\" surface basedatum = \"RGF93\" { raster latitude = \"ntf_r93.gsb\" longitude = "
          "\"ntf_r93.gsb\" gridbasedatum = \"TODATUM\" }\n}\n"
          "\"GRS 1980 (RGF93)\" { 8 6378137 6356752.31414036\n  \"RGF93\" 0 0 0 0 0 0 0\n}\n");
  return folder;
}

// 10^6 random points (radians) within the grid.
const std::vector<OstraGeometry::Point2D> &ThePoints() {
  static const std::vector<OstraGeometry::Point2D> points = kprj_bench::GridPoints(kPoints, 0.0);
  return points;
}

void FirstBuild(benchmark::State &state) {
  TheFolder();
  Kerr_ErrorReport *err = nullptr;
  kprj_Init(kint_GetInit(), &err);
  kerr_DeleteErrorReportEx(&err);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const DatumType type = OstraDatum::DatumManager::GetInstance().GetDatumType(KTXT_T("NTF (grid)"));
    const auto end = std::chrono::steady_clock::now();
    if (type != DATUM_SURFACE) state.SkipWithError("the catalogue does not hold the datum");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void Ours(benchmark::State &state) {
  TheFolder();
  if (!GridInstalled()) {
    state.SkipWithError("grid not installed");
    return;
  }
  OstraDatum::DatumManager &m = OstraDatum::DatumManager::GetInstance();
  std::unique_ptr<OstraDatum::Datum> ntf(m.GetDatum(KTXT_T("NTF (grid)")));
  std::unique_ptr<OstraDatum::Datum> rgf(m.GetDatum(KTXT_T("RGF93")));
  if (!ntf || !rgf) {
    state.SkipWithError("the catalogue does not hold the datums");
    return;
  }
  std::vector<OstraGeometry::Point3D> in, out(ThePoints().size());
  for (const auto &p : ThePoints()) in.emplace_back(p.get_X(), p.get_Y(), 0.0);
  std::unique_ptr<bool[]> flags(new bool[in.size()]);
  const int32_t n = static_cast<int32_t>(in.size());
  ntf->TransformGeogPointsToDatum(*rgf, n, in.data(), out.data(), flags.get());  // warm
  for (auto _ : state) {
    benchmark::DoNotOptimize(ntf->TransformGeogPointsToDatum(*rgf, n, in.data(), out.data(), flags.get()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void Peer(benchmark::State &state) { kprj_bench::GridPeer(state, ThePoints()); }

}  // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("catalogue/first_build", FirstBuild)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("surface_datum_to_base/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("surface_datum_to_base/peer", Peer)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
