// TransformGeogPointsToDatum between two ellipsoid datums on 10^6 points,
// translation-only (Molodensky away from the poles) against PROJ's
// molodensky, and seven-parameter against the cart → helmert → inverse
// cart pipeline, both through proj_trans_generic on the same points in
// radians. Pairs <case>/ours and <case>/peer; the single-point form
// (a parameter block, a frame and temporaries per call) is reported on its
// own as single_point/this against the array form per point,
// single_point/base.
#include "kprj/EllipsoidDatum.h"
#include "parametric_pair_bench.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OstraDatum::EllipsoidDatum;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;
using OstraGeometry::Point3D;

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

struct Xyz {
  double x, y, z;
};

// Latitudes within ±88° (Molodensky throughout), any longitude, heights
// within ±2 km.
const std::vector<Xyz> &ThePoints() {
  static const std::vector<Xyz> points = [] {
    std::mt19937_64 rng(69);
    std::uniform_real_distribution<double> lon(-kPi, kPi), lat(-1.53, 1.53), h(-2000.0, 2000.0);
    std::vector<Xyz> p(kPoints);
    for (Xyz &q : p) q = {lon(rng), lat(rng), h(rng)};
    return p;
  }();
  return points;
}

EllipsoidDatum Make(double a, double b, const Ktxt_TChar *name, const double (&seven)[7]) {
  EllipsoidDatum d(Spheroid(SpatialReferenceInfo(), a, b));
  SpatialReferenceInfo info;
  info.setName(name);
  d.setSrInfo(info);
  d.setTransX(seven[0]);
  d.setTransY(seven[1]);
  d.setTransZ(seven[2]);
  d.setRotationX(seven[3]);
  d.setRotationY(seven[4]);
  d.setRotationZ(seven[5]);
  d.setScaleChange(seven[6]);
  return d;
}

void Ours(benchmark::State &state, bool seven) {
  const EllipsoidDatum source = Make(kA1, kB1, KTXT_T("Source"), seven ? kSevenSource : kNad27);
  const EllipsoidDatum target = Make(kA2, kB2, KTXT_T("Target"), kEd50);
  std::vector<Point3D> in;
  in.reserve(kPoints);
  for (const Xyz &p : ThePoints()) in.emplace_back(p.x, p.y, p.z);
  std::vector<Point3D> out(kPoints);
  std::unique_ptr<bool[]> flags(new bool[kPoints]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.TransformGeogPointsToDatum(target, kPoints, in.data(), out.data(), flags.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void Peer(benchmark::State &state, bool seven) {
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, PeerDefinition(seven).c_str());
  if (!pj) {
    state.SkipWithError("PROJ refused the definition");
    proj_context_destroy(context);
    return;
  }
  const std::vector<Xyz> &points = ThePoints();
  std::vector<Xyz> work(points.size());
  for (auto _ : state) {
    // The copy stands for writing the output array, as ours does.
    work = points;
    proj_trans_generic(pj, PJ_FWD, &work[0].x, sizeof(Xyz), work.size(), &work[0].y, sizeof(Xyz), work.size(),
                       &work[0].z, sizeof(Xyz), work.size(), nullptr, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(pj);
  proj_context_destroy(context);
}

// 10^5 points one call each, against one array call over the same points.
void SinglePoint(benchmark::State &state, bool single) {
  const EllipsoidDatum source = Make(kA1, kB1, KTXT_T("Source"), kNad27);
  const EllipsoidDatum target = Make(kA2, kB2, KTXT_T("Target"), kEd50);
  constexpr int kCount = 100000;
  std::vector<Point3D> in;
  for (int i = 0; i < kCount; ++i) in.emplace_back(ThePoints()[i].x, ThePoints()[i].y, ThePoints()[i].z);
  std::vector<Point3D> out(kCount);
  std::unique_ptr<bool[]> flags(new bool[kCount]);
  for (auto _ : state) {
    if (single)
      for (int i = 0; i < kCount; ++i)
        benchmark::DoNotOptimize(source.TransformGeogPointToDatum(target, in[i], out[i]));
    else
      benchmark::DoNotOptimize(source.TransformGeogPointsToDatum(target, kCount, in.data(), out.data(), flags.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK_CAPTURE(Ours, "translation/ours", false)->Name("translation/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, "translation/peer", false)->Name("translation/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, "seven/ours", true)->Name("seven_parameters/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, "seven/peer", true)->Name("seven_parameters/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SinglePoint, "this", true)->Name("single_point/this")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SinglePoint, "base", false)->Name("single_point/base")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
