// kprj_DatumShift over 10^6 points:
//   - between two parametric datums, three parameters (Clarke 1866 to
//     International 1924) against PROJ's molodensky, seven parameters
//     against the cart → helmert → inverse cart pipeline, both through
//     proj_trans_generic on the same points (radians, height 0);
//   - along the surface route, from a surface datum over ntf_r93.gsb of the
//     system's data package ("TODATUM") to the parametric datum on its
//     base, against PROJ's hgridshift forward on the same points.
// Pairs <case>/ours and <case>/peer; each side passes over the points once
// before timing.
#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_init.h"
#include "kprj/kprj_lookups.h"
#include "ntf_grid_bench.h"
#include "parametric_pair_bench.h"

#include "kint.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kprj_bench::GridInstalled;
using kprj_bench::kA1;
using kprj_bench::kA2;
using kprj_bench::kB1;
using kprj_bench::kB2;
using kprj_bench::kEd50;
using kprj_bench::kNad27;
using kprj_bench::kSevenSource;
using kprj_bench::PeerDefinition;

constexpr int kPoints = 1000000;
constexpr double kPi = 3.141592653589793;

// A spheroid record with a parametric datum.
struct Record {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  Record(double a, double b, const Ktxt_TChar *datum, const double (&seven)[7]) {
    kprj_SpheroidByAxes(a, b, s, nullptr);
    kprj_CharStrCreate(datum, &s->datum->datumname, nullptr);
    s->datum->type = KPRJ_DATUM_PARAMETRIC;
    kprj_DblArrayCreate(7, &s->datum->params, nullptr);
    for (int i = 0; i < 7; ++i) s->datum->params.data[i] = seven[i];
  }
  ~Record() { kprj_SpheroidFree(&s); }
};

const std::vector<Kprj_Point> &WorldPoints() {
  static const std::vector<Kprj_Point> points = [] {
    std::mt19937_64 rng(69);
    std::uniform_real_distribution<double> lon(-kPi, kPi), lat(-1.53, 1.53);
    std::vector<Kprj_Point> p(kPoints);
    for (Kprj_Point &q : p) q = {lon(rng), lat(rng)};
    return p;
  }();
  return points;
}

void ParametricOurs(benchmark::State &state, bool seven) {
  const Record source(kA1, kB1, KTXT_T("Source"), seven ? kSevenSource : kNad27);
  const Record target(kA2, kB2, KTXT_T("Target"), kEd50);
  const std::vector<Kprj_Point> &in = WorldPoints();
  std::vector<Kprj_Point> out(in.size());
  kprj_DatumShift(in.data(), source.s, out.data(), target.s, kPoints, nullptr);  // warm
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShift(in.data(), source.s, out.data(), target.s, kPoints, &err);
    if (err) state.SkipWithError("the shift failed");
    kerr_DeleteErrorReportEx(&err);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void ParametricPeer(benchmark::State &state, bool seven) {
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, PeerDefinition(seven).c_str());
  if (!pj) {
    state.SkipWithError("PROJ refused the definition");
    proj_context_destroy(context);
    return;
  }
  const std::vector<Kprj_Point> &points = WorldPoints();
  std::vector<Kprj_Point> work = points;
  auto run = [&] {
    proj_trans_generic(pj, PJ_FWD, &work[0].x, sizeof(Kprj_Point), work.size(), &work[0].y, sizeof(Kprj_Point),
                       work.size(), nullptr, 0, 0, nullptr, 0, 0);
  };
  run();  // warm
  for (auto _ : state) {
    // The copy stands for writing the output array, as ours does.
    work = points;
    run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(pj);
  proj_context_destroy(context);
}

// The tables of the surface route, in a temporary folder removed at the end.
struct Folder : kprj_bench::TableFolder {
  Folder()
      : TableFolder(
            "kprj-datum-shift-bench-",
            "\"Clarke 1880 (IGN)\" { 30 6378249.2 6356515.0\n"
            "  \"NTF (grid)\" surface basedatum = \"RGF93\" { raster latitude = \"ntf_r93.gsb\" gridbasedatum = "
            "\"TODATUM\" }\n}\n"
            "\"GRS 1980\" { 8 6378137 6356752.31414036\n  \"RGF93\" 0 0 0 0 0 0 0\n}\n") {
    Kerr_ErrorReport *err = nullptr;
    kprj_Init(kint_GetInit(), &err);
    kerr_DeleteErrorReportEx(&err);
  }
};

// Half a degree inside the grid, so that every point has a shift.
const std::vector<OstraGeometry::Point2D> &GridPoints() {
  static const std::vector<OstraGeometry::Point2D> points = kprj_bench::GridPoints(kPoints, 0.5 * kPi / 180);
  return points;
}

void SurfaceOurs(benchmark::State &state) {
  if (!GridInstalled()) {
    state.SkipWithError("grid not installed");
    return;
  }
  static const Folder folder;
  Kprj_Spheroid *ntf = kprj_SpheroidCreate(nullptr), *rgf = kprj_SpheroidCreate(nullptr);
  kprj_SpheroidByName(nullptr, KTXT_T("Clarke 1880 (IGN)"), ntf, nullptr);
  kprj_DatumByName(nullptr, KTXT_T("Clarke 1880 (IGN)"), KTXT_T("NTF (grid)"), ntf->datum, nullptr);
  kprj_SpheroidByName(nullptr, KTXT_T("GRS 1980"), rgf, nullptr);
  kprj_DatumByName(nullptr, KTXT_T("GRS 1980"), KTXT_T("RGF93"), rgf->datum, nullptr);
  std::vector<Kprj_Point> in, out(GridPoints().size());
  for (const auto &p : GridPoints()) in.push_back({p.get_X(), p.get_Y()});
  Kerr_ErrorReport *err = nullptr;
  kprj_DatumShift(in.data(), ntf, out.data(), rgf, kPoints, &err);  // warm
  if (err) {
    state.SkipWithError("the shift failed");
    kerr_DeleteErrorReportEx(&err);
  } else {
    for (auto _ : state) {
      kprj_DatumShift(in.data(), ntf, out.data(), rgf, kPoints, &err);
      kerr_DeleteErrorReportEx(&err);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
  }
  kprj_SpheroidFree(&ntf);
  kprj_SpheroidFree(&rgf);
}

void SurfacePeer(benchmark::State &state) { kprj_bench::GridPeer(state, GridPoints()); }

}  // namespace

int main(int argc, char **argv) {
  for (const bool seven : {false, true}) {
    const std::string name = seven ? "parametric_seven" : "parametric_three";
    benchmark::RegisterBenchmark((name + "/ours").c_str(), ParametricOurs, seven)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), ParametricPeer, seven)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("surface_route/ours", SurfaceOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("surface_route/peer", SurfacePeer)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
