// External projections against the native projection of the same
// formulas (equirectangular, number 17): points per second through the
// fixture projection program (two pipes, one command per call) and through
// the fixture projection library (wide, used directly), at 1, 100 and
// 10,000 points per call. Pairs <case>/this (external) and <case>/base
// (native), forward conversion, the same points each iteration: a ratio
// of ours against ours (the cost of going outside), not against a peer.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_xprojection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kA = 6378137.0, kB = 6356752.314245179;

Kprj_ProParameters *Parameters(const char *program) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = program ? KPRJ_EXTERNAL : KPRJ_INTERNAL;
  p->proNumber = 17;
  kprj_DblArrayCreate(8, &p->proParams, nullptr);
  const double values[8] = {0, 0, 0, 0, 0.2, 0.5, 1000, -2000};
  for (int i = 0; i < 8; ++i) p->proParams.data[i] = values[i];
  kprj_SpheroidByAxes(kA, kB, p->proSpheroid, nullptr);
  if (program) {
    const std::basic_string<Ktxt_TChar> name(program, program + std::char_traits<char>::length(program));
    kprj_CharStrCreate(name.c_str(), &p->proExeName, nullptr);
  }
  return p;
}

// One record per kind for the whole run, so that start-up is not timed.
Kprj_MapProjection *Record(const char *program) {
  static const bool environment = [] {
    setenv("TLX_EXTERNAL_PROJECTIONS_PATH", KPRJ_XPROJ_FIXTURES, 1);
    setenv("TLX_PROJECTIONS_PATH", KPRJ_TEST_TABLES, 1);
    setenv("OSTRA_DATUMS_PATH", KPRJ_TEST_TABLES, 1);
    return true;
  }();
  (void)environment;
  Kprj_ProParameters *p = Parameters(program);
  Kerr_ErrorReport *err = nullptr;
  Kprj_MapProjection *record = kprj_ProjectionPre842Init(nullptr, p, &err);
  kerr_DeleteErrorReportEx(&err);
  kprj_ProParametersFree(&p);
  return record;
}

Kprj_MapProjection *Program() {
  static Kprj_MapProjection *r = Record("xfixture");
  return r;
}
Kprj_MapProjection *Library() {
  static Kprj_MapProjection *r = Record("xlibWide");
  return r;
}
Kprj_MapProjection *Native() {
  static Kprj_MapProjection *r = Record(nullptr);
  return r;
}

void Run(benchmark::State &state, Kprj_MapProjection *record) {
  if (!record) {
    state.SkipWithError("the projection could not be started");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  std::vector<Kprj_Point> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = {0.1 + 1e-6 * i, 0.3 - 1e-6 * i};
  record->fromLL(in.data(), record->parameters, out.data(), n, nullptr);  // warm
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    record->fromLL(in.data(), record->parameters, out.data(), n, &err);
    if (err) {
      kerr_DeleteErrorReportEx(&err);
      state.SkipWithError("conversion failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Program(benchmark::State &state) { Run(state, Program()); }
void BM_Library(benchmark::State &state) { Run(state, Library()); }
void BM_Native(benchmark::State &state) { Run(state, Native()); }

#define KPRJ_XPROJ_CASE(fn, label, n) BENCHMARK(fn)->Name(label)->Arg(n)->UseRealTime()
KPRJ_XPROJ_CASE(BM_Program, "program_1_point/this", 1);
KPRJ_XPROJ_CASE(BM_Native, "program_1_point/base", 1);
KPRJ_XPROJ_CASE(BM_Program, "program_100_points/this", 100);
KPRJ_XPROJ_CASE(BM_Native, "program_100_points/base", 100);
KPRJ_XPROJ_CASE(BM_Program, "program_10000_points/this", 10000);
KPRJ_XPROJ_CASE(BM_Native, "program_10000_points/base", 10000);
KPRJ_XPROJ_CASE(BM_Library, "library_1_point/this", 1);
KPRJ_XPROJ_CASE(BM_Native, "library_1_point/base", 1);
KPRJ_XPROJ_CASE(BM_Library, "library_100_points/this", 100);
KPRJ_XPROJ_CASE(BM_Native, "library_100_points/base", 100);
KPRJ_XPROJ_CASE(BM_Library, "library_10000_points/this", 10000);
KPRJ_XPROJ_CASE(BM_Native, "library_10000_points/base", 10000);

}  // namespace

BENCHMARK_MAIN();
