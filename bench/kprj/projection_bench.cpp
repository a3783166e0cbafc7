// The anchored local frame against PROJ's cart then topocentric pipeline on
// the same 10^6 points within 200 km of the anchor: the 3D forward of the
// object (operation 17) against proj_trans_generic, and kprj_ProjectWithUnits
// from degrees through a Geographic object to the frame against the same
// pipeline with degree input. Pairs <case>/ours and <case>/peer.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 1000000;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
// The anchor is kept in degrees: Object multiplies by kDeg for the native parameters, while
// Pipeline prints the values as they are, because PROJ reads lon_0 and lat_0 in degrees.
constexpr double kAnchorLon = 11.5, kAnchorLat = 48.1, kAnchorHeight = 520.0, kTheta = 0.4;
// WGS 84's semi-axes in metres, so the native objects sit on the same figure as the +ellps=WGS84
// in Pipeline.
constexpr double kA = 6378137.0, kB = 6356752.314245179;

// Parallel arrays: one index is the same point in all three, so they must be filled together.
struct Points {
  std::vector<Kprj_Point> radians, degrees;
  std::vector<double> heights;
};

// Built once, on the first call, which each benchmark makes before its timed loop. The fixed seed
// gives both sides of a pair the same points in every run.
const Points &ThePoints() {
  static const Points points = [] {
    Points p;
    std::mt19937_64 rng(74);
    // Offsets in degrees from the anchor, so longitudes run from 9.7 to 13.3 and latitudes from
    // 46.6 to 49.6. At the anchor's latitude 1.8 degrees of longitude is about 134 km.
    std::uniform_real_distribution<double> lon(-1.8, 1.8), lat(-1.5, 1.5), h(-500.0, 3000.0);
    for (int i = 0; i < kPoints; ++i) {
      const double x = kAnchorLon + lon(rng), y = kAnchorLat + lat(rng);
      p.degrees.push_back({x, y});
      p.radians.push_back({x * kDeg, y * kDeg});
      p.heights.push_back(h(rng));
    }
    return p;
  }();
  return points;
}

// Builds a native object on WGS 84's axes. Only number 53 gets parameters, with angles in radians
// at indexes 4 and 5; number 0 goes to the init without them. The caller tests the result for null
// and releases it with kprj_ProjectionFree.
Kprj_MapProjectionEx *Object(int32_t number) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = number;
  if (number == 53) {
    kprj_DblArrayCreate(8, &p->proParams, nullptr);
    p->proParams.data[4] = kAnchorLon * kDeg;
    p->proParams.data[5] = kAnchorLat * kDeg;
    p->proParams.data[6] = kAnchorHeight;
    p->proParams.data[7] = kTheta;
  }
  kprj_SpheroidByAxes(kA, kB, p->proSpheroid, nullptr);
  Kprj_MapProjectionEx *object = kprj_ProjectionInit(nullptr, p, nullptr);
  kprj_ProParametersFree(&p);
  return object;
}

std::string Pipeline(bool degrees) {
  char text[400];
  std::snprintf(text, sizeof text,
                "+proj=pipeline %s+step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 "
                "+lon_0=%.17g +lat_0=%.17g +h_0=%.17g",
                degrees ? "+step +proj=unitconvert +xy_in=deg +xy_out=rad " : "", kAnchorLon, kAnchorLat,
                kAnchorHeight);
  return text;
}

// Owns a context and the transformation made in it, so a copy would free both twice. pj is null
// when PROJ rejects the definition, which callers test before use. The destructor releases pj
// before its context.
struct Peer {
  explicit Peer(bool degrees) {
    context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    pj = proj_create(context, Pipeline(degrees).c_str());
  }
  ~Peer() {
    if (pj) proj_destroy(pj);
    proj_context_destroy(context);
  }
  PJ_CONTEXT *context;
  PJ *pj;
};

void AnchoredForward3DOurs(benchmark::State &state) {
  const Points &p = ThePoints();
  Kprj_MapProjectionEx *lsr = Object(53);
  if (!lsr) {
    state.SkipWithError("cannot build the anchored frame");
    return;
  }
  std::vector<Kprj_Point> out(kPoints);
  std::vector<double> up(kPoints);
  Kerr_ErrorReport *err = nullptr;
  for (auto _ : state) {
    // Results go to separate arrays, so the input survives each pass and needs no restoring,
    // unlike in the peer.
    kprj_MapProjectionApply3D(p.radians.data(), p.heights.data(), lsr, out.data(), up.data(), kPoints, &err);
    benchmark::DoNotOptimize(out.data());
  }
  if (err) state.SkipWithError("conversion failed");
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionFree(&lsr);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void AnchoredForward3DPeer(benchmark::State &state) {
  const Points &p = ThePoints();
  Peer peer(false);
  if (!peer.pj) {
    state.SkipWithError("PROJ refused the pipeline");
    return;
  }
  std::vector<Kprj_Point> xy(kPoints);
  std::vector<double> z(kPoints);
  for (auto _ : state) {
    state.PauseTiming();
    // proj_trans_generic overwrites its arguments, so without this untimed copy the second pass
    // would take the first one's metres as radians.
    xy = p.radians;
    z = p.heights;
    state.ResumeTiming();
    // x and y are interleaved in Kprj_Point, hence the struct-sized strides from the first x and
    // first y; heights are packed doubles. The null last array means no times are given.
    proj_trans_generic(peer.pj, PJ_FWD, &xy[0].x, sizeof(Kprj_Point), kPoints, &xy[0].y, sizeof(Kprj_Point), kPoints,
                       z.data(), sizeof(double), kPoints, nullptr, 0, 0);
    benchmark::DoNotOptimize(xy.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void DegreesToAnchoredOurs(benchmark::State &state) {
  const Points &p = ThePoints();
  Kprj_MapProjectionEx *geo = Object(0), *lsr = Object(53);
  if (!geo || !lsr) {
    state.SkipWithError("cannot build the objects");
    return;
  }
  std::vector<Kprj_Point> out(kPoints);
  Kerr_ErrorReport *err = nullptr;
  for (auto _ : state) {
    // Takes degrees directly, with the unit named in the call, and yields only x and y; the
    // matching peer also passes no heights.
    kprj_ProjectWithUnits(p.degrees.data(), KTXT_T("degrees"), geo, out.data(), nullptr, lsr, kPoints, &err);
    benchmark::DoNotOptimize(out.data());
  }
  if (err) state.SkipWithError("projection failed");
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionFree(&geo);
  kprj_ProjectionFree(&lsr);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void DegreesToAnchoredPeer(benchmark::State &state) {
  const Points &p = ThePoints();
  Peer peer(true);
  if (!peer.pj) {
    state.SkipWithError("PROJ refused the pipeline");
    return;
  }
  std::vector<Kprj_Point> xy(kPoints);
  for (auto _ : state) {
    state.PauseTiming();
    xy = p.degrees;
    state.ResumeTiming();
    // With no z array PROJ takes every height as 0 and its computed up values are dropped.
    proj_trans_generic(peer.pj, PJ_FWD, &xy[0].x, sizeof(Kprj_Point), kPoints, &xy[0].y, sizeof(Kprj_Point), kPoints,
                       nullptr, 0, 0, nullptr, 0, 0);
    benchmark::DoNotOptimize(xy.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(AnchoredForward3DOurs)->Name("anchored_forward_3d/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(AnchoredForward3DPeer)->Name("anchored_forward_3d/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(DegreesToAnchoredOurs)->Name("degrees_to_anchored/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(DegreesToAnchoredPeer)->Name("degrees_to_anchored/peer")->Unit(benchmark::kMillisecond);

// Written out instead of BENCHMARK_MAIN so that the path is set before any benchmark looks up
// "degrees". The final 0 keeps a value already in the environment.
int main(int argc, char **argv) {
  // Unit names come from the toolkit's shipped units.dat.
  setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
