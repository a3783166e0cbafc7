// The shared body of the projection benchmarks: a table of cases, each a
// native projection and the PROJ definition that does the same work, run
// forward and inverse on the same 10^6 points of the case's area. The
// object's conversion (operations 1 and 0 of the native kind) against
// proj_trans_generic; the inverse starts from the forward's projected points.
// Pairs <case>_forward/ours, <case>_forward/peer (and _inverse).
#pragma once

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kprj_bench {

inline constexpr int kProjectionPoints = 1000000;
inline constexpr double kProjectionDeg = 3.14159265358979323846 / 180.0;

struct ProjectionCase {
  const char *name;
  int32_t number;
  int32_t zone;
  std::vector<double> parameters;  // angles in degrees at the indexes listed in `angles`
  std::vector<int> angles;
  const char *definition;
  double lonMin, lonMax, latMin, latMax;
};

// The case's native projection on WGS 84's axes.
inline Kprj_MapProjectionEx *ProjectionObject(const ProjectionCase &c) {
  constexpr double kA = 6378137.0, kB = 6356752.314245179;
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = c.number;
  p->proZone = c.zone;
  kprj_DblArrayCreate(static_cast<int32_t>(c.parameters.size()), &p->proParams, nullptr);
  for (size_t i = 0; i < c.parameters.size(); ++i) p->proParams.data[i] = c.parameters[i];
  for (int i : c.angles) p->proParams.data[i] *= kProjectionDeg;
  kprj_SpheroidByAxes(kA, kB, p->proSpheroid, nullptr);
  Kprj_MapProjectionEx *object = kprj_ProjectionInit(nullptr, p, nullptr);
  kprj_ProParametersFree(&p);
  return object;
}

// The case's geographic points (radians) and their projected points.
struct ProjectionPoints {
  std::vector<Kprj_Point> geographic, projected;
};

inline ProjectionPoints MakeProjectionPoints(const ProjectionCase &c, Kprj_MapProjectionEx *object) {
  ProjectionPoints p;
  std::mt19937_64 rng(c.number);
  std::uniform_real_distribution<double> lon(c.lonMin, c.lonMax), lat(c.latMin, c.latMax);
  for (int i = 0; i < kProjectionPoints; ++i)
    p.geographic.push_back({lon(rng) * kProjectionDeg, lat(rng) * kProjectionDeg});
  p.projected.resize(kProjectionPoints);
  Kerr_ErrorReport *err = nullptr;
  object->apply(p.geographic.data(), object->kindObject, p.projected.data(), kProjectionPoints, &err);
  kerr_DeleteErrorReportEx(&err);
  return p;
}

inline void ProjectionOurs(benchmark::State &state, const ProjectionCase &c, bool forward) {
  Kprj_MapProjectionEx *object = ProjectionObject(c);
  if (!object) {
    state.SkipWithError("cannot build the projection");
    return;
  }
  const ProjectionPoints points = MakeProjectionPoints(c, object);
  const std::vector<Kprj_Point> &in = forward ? points.geographic : points.projected;
  std::vector<Kprj_Point> out(kProjectionPoints);
  Kerr_ErrorReport *err = nullptr;
  for (auto _ : state) {
    (forward ? object->apply : object->applyInverse)(in.data(), object->kindObject, out.data(), kProjectionPoints,
                                                     &err);
    benchmark::DoNotOptimize(out.data());
  }
  if (err) state.SkipWithError("conversion failed");
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionFree(&object);
  state.SetItemsProcessed(state.iterations() * kProjectionPoints);
}

inline void ProjectionPeer(benchmark::State &state, const ProjectionCase &c, bool forward) {
  Kprj_MapProjectionEx *object = ProjectionObject(c);
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, c.definition);
  if (!object || !pj) {
    state.SkipWithError("cannot build the projections");
  } else {
    const ProjectionPoints points = MakeProjectionPoints(c, object);
    const std::vector<Kprj_Point> &in = forward ? points.geographic : points.projected;
    std::vector<Kprj_Point> xy(kProjectionPoints);
    for (auto _ : state) {
      state.PauseTiming();
      xy = in;
      state.ResumeTiming();
      proj_trans_generic(pj, forward ? PJ_FWD : PJ_INV, &xy[0].x, sizeof(Kprj_Point), kProjectionPoints, &xy[0].y,
                         sizeof(Kprj_Point), kProjectionPoints, nullptr, 0, 0, nullptr, 0, 0);
      benchmark::DoNotOptimize(xy.data());
    }
    state.SetItemsProcessed(state.iterations() * kProjectionPoints);
  }
  if (pj) proj_destroy(pj);
  proj_context_destroy(context);
  kprj_ProjectionFree(&object);
}

// Registers every case's pairs and runs them. `hasPeer` says whether PROJ
// has the case's direction (a projection it only has forward is left
// unpaired in the inverse).
inline int RunProjectionBenchmarks(int argc, char **argv, const std::vector<ProjectionCase> &cases,
                                   const std::function<bool(const ProjectionCase &, bool forward)> &hasPeer) {
  // Unit names come from the toolkit's shipped units.dat.
  setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 0);
  for (const ProjectionCase &c : cases)
    for (const bool forward : {true, false}) {
      const std::string name = std::string(c.name) + (forward ? "_forward" : "_inverse");
      benchmark::RegisterBenchmark((name + "/ours").c_str(), [&c, forward](benchmark::State &s) {
        ProjectionOurs(s, c, forward);
      })->Unit(benchmark::kMillisecond);
      if (!hasPeer(c, forward)) continue;
      benchmark::RegisterBenchmark((name + "/peer").c_str(), [&c, forward](benchmark::State &s) {
        ProjectionPeer(s, c, forward);
      })->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kprj_bench
