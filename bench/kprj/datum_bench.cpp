// TransformGeogPointsToDatum between two ellipsoid datums on 10^6 points,
// translation-only (Molodensky away from the poles) against PROJ's
// molodensky, and seven-parameter against the cart → helmert → inverse
// cart pipeline, both through proj_trans_generic on the same points in
// radians. Pairs <case>/ours and <case>/peer; the single-point form
// (a parameter block, a frame and temporaries per call) is reported on its
// own as single_point/this against the array form per point,
// single_point/base.
#include "EllipsoidDatum.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OstraDatum::EllipsoidDatum;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;
using OstraGeometry::Point3D;

constexpr int kPoints = 1000000;
constexpr double kPi = 3.141592653589793;
constexpr double kArcSecond = kPi / (180.0 * 3600.0);
// Clarke 1866 to International 1924.
constexpr double kA1 = 6378206.4, kB1 = 6356583.8, kA2 = 6378388.0, kB2 = 6356911.946127946;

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

constexpr double kNad27[7] = {-8, 160, 176, 0, 0, 0, 0};
constexpr double kEd50[7] = {-87, -98, -121, 0, 0, 0, 0};
constexpr double kSevenSource[7] = {582, 105, 414, 1.04 * kArcSecond, 0.35 * kArcSecond, -3.08 * kArcSecond, 8.3e-6};

std::string PeerDefinition(bool seven) {
  char text[600];
  const double *s = seven ? kSevenSource : kNad27;
  const double *t = kEd50;
  if (!seven) {
    const double f1 = (kA1 - kB1) / kA1, f2 = (kA2 - kB2) / kA2;
    std::snprintf(text, sizeof text,
                  "+proj=molodensky +a=%.17g +b=%.17g +dx=%.17g +dy=%.17g +dz=%.17g +da=%.17g +df=%.17g", kA1, kB1,
                  s[0] - t[0], s[1] - t[1], s[2] - t[2], kA2 - kA1, f2 - f1);
  } else {
    std::snprintf(text, sizeof text,
                  "+proj=pipeline +step +proj=cart +a=%.17g +b=%.17g +step +proj=helmert +x=%.17g +y=%.17g "
                  "+z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv "
                  "+proj=cart +a=%.17g +b=%.17g",
                  kA1, kB1, s[0] - t[0], s[1] - t[1], s[2] - t[2], s[3] / kArcSecond, s[4] / kArcSecond,
                  s[5] / kArcSecond, s[6] * 1e6, kA2, kB2);
  }
  return text;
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
      for (int i = 0; i < kCount; ++i) benchmark::DoNotOptimize(source.TransformGeogPointToDatum(target, in[i], out[i]));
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
