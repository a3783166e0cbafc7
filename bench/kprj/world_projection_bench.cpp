// The world-map projections against PROJ on the same 10^6 points of each
// projection's area, forward and inverse: the object's conversion
// (operations 1 and 0 of the native kind) against proj_trans_generic with
// the matching definition on the same sphere (the authalic sphere of WGS
// 84). Pairs <case>/ours and <case>/peer; the inverse starts from the
// forward's projected points.
#include "kprj_lookups.h"
#include "kprj_projection.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 1000000;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kA = 6378137.0, kB = 6356752.314245179;

struct Case {
  const char *name;
  int32_t number;
  int32_t zone;
  std::vector<double> parameters;  // angles in degrees at the indexes listed in `angles`
  std::vector<int> angles;
  const char *definition;
  double lonMin, lonMax, latMin, latMax;
};

const std::vector<Case> &Cases() {
  // PROJ on the authalic sphere of WGS 84, the radius our projections use.
  static const std::vector<Case> cases = {
      {"mollweide", 28, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=moll +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
      {"sinusoidal", 16, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=sinu +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
      {"hammer", 30, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=hammer +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
      {"goode", 27, 0, {}, {}, "+proj=igh +R=6371007.1809184756", -180, 180, -85, 85},
      // PROJ has no interrupted Mollweide: its moll on the same points.
      {"interrupted_mollweide_vs_moll", 29, 0, {}, {}, "+proj=moll +R=6371007.1809184756", -180, 180, -85, 85},
      {"oblated_equal_area", 33, 0, {0, 0, 1, 2, 10, 30, 0, 0, 30}, {4, 5, 8},
       "+proj=oea +m=1 +n=2 +theta=30 +lon_0=10 +lat_0=30 +R=6371007.1809184756", -30, 50, -10, 70},
      {"robinson", 24, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=robin +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
      {"van_der_grinten", 19, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=vandg +lon_0=10 +R=6371007.1809184756", -170,
       190, -85, 85},
      {"wagner_iv", 31, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=wag4 +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
      // PROJ's wag7 has no inverse: only the forward is paired.
      {"wagner_vii", 32, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=wag7 +lon_0=10 +R=6371007.1809184756", -170, 190,
       -85, 85},
  };
  return cases;
}

Kprj_MapProjectionEx *Object(const Case &c) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = c.number;
  p->proZone = c.zone;
  kprj_DblArrayCreate(static_cast<int32_t>(c.parameters.size()), &p->proParams, nullptr);
  for (size_t i = 0; i < c.parameters.size(); ++i) p->proParams.data[i] = c.parameters[i];
  for (int i : c.angles) p->proParams.data[i] *= kDeg;
  kprj_SpheroidByAxes(kA, kB, p->proSpheroid, nullptr);
  Kprj_MapProjectionEx *object = kprj_ProjectionInit(nullptr, p, nullptr);
  kprj_ProParametersFree(&p);
  return object;
}

// The case's geographic points (radians) and their projected points.
struct Points {
  std::vector<Kprj_Point> geographic, projected;
};

Points MakePoints(const Case &c, Kprj_MapProjectionEx *object) {
  Points p;
  std::mt19937_64 rng(c.number);
  std::uniform_real_distribution<double> lon(c.lonMin, c.lonMax), lat(c.latMin, c.latMax);
  for (int i = 0; i < kPoints; ++i) p.geographic.push_back({lon(rng) * kDeg, lat(rng) * kDeg});
  p.projected.resize(kPoints);
  Kerr_ErrorReport *err = nullptr;
  object->apply(p.geographic.data(), object->kindObject, p.projected.data(), kPoints, &err);
  kerr_DeleteErrorReportEx(&err);
  return p;
}

void Ours(benchmark::State &state, const Case &c, bool forward) {
  Kprj_MapProjectionEx *object = Object(c);
  if (!object) {
    state.SkipWithError("cannot build the projection");
    return;
  }
  const Points points = MakePoints(c, object);
  const std::vector<Kprj_Point> &in = forward ? points.geographic : points.projected;
  std::vector<Kprj_Point> out(kPoints);
  Kerr_ErrorReport *err = nullptr;
  for (auto _ : state) {
    (forward ? object->apply : object->applyInverse)(in.data(), object->kindObject, out.data(), kPoints, &err);
    benchmark::DoNotOptimize(out.data());
  }
  if (err) state.SkipWithError("conversion failed");
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionFree(&object);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void Peer(benchmark::State &state, const Case &c, bool forward) {
  Kprj_MapProjectionEx *object = Object(c);
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, c.definition);
  if (!object || !pj) {
    state.SkipWithError("cannot build the projections");
  } else {
    const Points points = MakePoints(c, object);
    const std::vector<Kprj_Point> &in = forward ? points.geographic : points.projected;
    std::vector<Kprj_Point> xy(kPoints);
    for (auto _ : state) {
      state.PauseTiming();
      xy = in;
      state.ResumeTiming();
      proj_trans_generic(pj, forward ? PJ_FWD : PJ_INV, &xy[0].x, sizeof(Kprj_Point), kPoints, &xy[0].y,
                         sizeof(Kprj_Point), kPoints, nullptr, 0, 0, nullptr, 0, 0);
      benchmark::DoNotOptimize(xy.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
  }
  if (pj) proj_destroy(pj);
  proj_context_destroy(context);
  kprj_ProjectionFree(&object);
}

}  // namespace

int main(int argc, char **argv) {
  // Unit names come from the toolkit's shipped units.dat.
  setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 0);
  for (const Case &c : Cases())
    for (const bool forward : {true, false}) {
      const std::string name = std::string(c.name) + (forward ? "_forward" : "_inverse");
      benchmark::RegisterBenchmark((name + "/ours").c_str(), [&c, forward](benchmark::State &s) { Ours(s, c, forward); })
          ->Unit(benchmark::kMillisecond);
      if (!forward && c.number == 32) continue;
      benchmark::RegisterBenchmark((name + "/peer").c_str(), [&c, forward](benchmark::State &s) { Peer(s, c, forward); })
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
