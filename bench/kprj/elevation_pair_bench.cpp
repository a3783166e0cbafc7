// The transformation between two coordinate reference systems on 10^6
// points: a UTM zone (31) on a seven-parameter datum to the same zone on
// WGS 84, through ProjectionElevInfoPair::TransformPoints (inverse UTM, the
// ellipsoid datums' shift at height 0, UTM), against PROJ's pipeline
// inverse utm +approx, cart, helmert (coordinate frame), inverse cart,
// utm +approx through proj_trans_generic on the same points.
// Pairs pair_utm_seven/ours and pair_utm_seven/peer; each side passes over
// the points once before timing.
//
// And one grid pair shared by 16 threads against the same pair on 1 thread:
// a geographic system on a surface datum over Debian's proj-data
// ntf_r93.gsb (NTF to RGF93) to geographic RGF93, through TransformPoints,
// which takes no lock. Every thread transforms its own 100,000 points
// (inside the grid) per iteration; the pair is set up and warmed (the
// grid's headers and nodes loaded) before timing.
// grid_pair_threads/real_time/threads:1 and /threads:16 in one run: the
// ratio of their items per second is the scaling.
#include "kprj/ProjectionElevInfoPair.h"
#include "kprj/kprj_init.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"

#include "kint.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 1000000;
constexpr double kArcSecond = 3.141592653589793 / (180.0 * 3600.0);
constexpr double kBesselA = 6377397.155, kBesselB = 6356078.962818189;
constexpr double kRotations[3] = {5.0420e-06, 1.6968e-06, -1.4932e-05};
constexpr double kScale = 8.3e-6;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables of the two datums, in a temporary folder removed at the end.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kprj-pair-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const std::string tables = KPRJ_TEST_TABLES;
    for (const char *file : {"mapprojections.dat", "sptable.tab"})
      std::ofstream(path + "/" + file, std::ios::binary) << ReadAll(tables + "/" + file);
    char seven[300];
    std::snprintf(seven, sizeof seven,
                  "\"Bessel 1841\" { 2 %.17g %.17g\n  \"Seven\" 582 105 414 %.17g %.17g %.17g %.17g\n}\n", kBesselA,
                  kBesselB, kRotations[0], kRotations[1], kRotations[2], kScale);
    std::ofstream(path + "/spheroid.tab", std::ios::binary)
        << seven << "\"WGS 84\" { 12 6378137 6356752.314245179\n  \"WGS 84\" 0 0 0 0 0 0 0\n}\n"
        << "\"Clarke 1880 (IGN)\" { 30 6378249.2 6356515.0\n"
           "  \"NTF (grid)\" surface basedatum = \"RGF93\" { raster latitude = \"ntf_r93.gsb\" "
           "longitude = \"ntf_r93.gsb\" gridbasedatum = \"TODATUM\" }\n}\n"
           "\"GRS 1980\" { 8 6378137 6356752.31414036\n  \"RGF93\" 0 0 0 0 0 0 0\n}\n";
    // The grid is found in Debian's proj-data.
    const std::string datums = path + ";/usr/share/proj";
    setenv("OSTRA_DATUMS_PATH", datums.c_str(), 1);
    setenv("TLX_PROJECTIONS_PATH", path.c_str(), 1);
    setenv("OSTRA_PROJECTIONS_PATH", path.c_str(), 1);
    setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 1);
    setenv("OSTRA_ETC_PATH", KPRJ_UNITS_ETC, 1);
    Kerr_ErrorReport *err = nullptr;
    kprj_Init(kint_GetInit(), &err);
    kerr_DeleteErrorReportEx(&err);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Kprj_MapProjectionEx *Utm31(double a, double b, const Ktxt_TChar *spheroid, const Ktxt_TChar *datum) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = 1;
  p->proZone = 31;
  kprj_DblArrayCreate(4, &p->proParams, nullptr);
  p->proParams.data[3] = 1.0;
  kprj_SpheroidByAxes(a, b, p->proSpheroid, nullptr);
  kprj_CharStrCreate(spheroid, &p->proSpheroid->sphereName, nullptr);
  kprj_CharStrCreate(datum, &p->proSpheroid->datum->datumname, nullptr);
  p->proSpheroid->datum->type = KPRJ_DATUM_PARAMETRIC;
  Kprj_MapProjectionEx *object = kprj_ProjectionInit(nullptr, p, nullptr);
  kprj_ProParametersFree(&p);
  return object;
}

// Zone 31 from 40 to 60 degrees north, across the whole zone.
const std::vector<OstraGeometry::Point3D> &ZonePoints() {
  static const std::vector<OstraGeometry::Point3D> points = [] {
    std::mt19937_64 rng(88);
    std::uniform_real_distribution<double> x(250000, 750000), y(4400000, 6600000);
    std::vector<OstraGeometry::Point3D> p;
    p.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const double east = x(rng);
      p.emplace_back(east, y(rng), 0.0);
    }
    return p;
  }();
  return points;
}

// The one folder of both benchmarks' tables.
void UseTheFolder() { static const Folder folder; }

void Ours(benchmark::State &state) {
  UseTheFolder();
  Kprj_MapProjectionEx *source = Utm31(kBesselA, kBesselB, KTXT_T("Bessel 1841"), KTXT_T("Seven"));
  Kprj_MapProjectionEx *target = Utm31(6378137, 6356752.314245179, KTXT_T("WGS 84"), KTXT_T("WGS 84"));
  {
    OstraDatum::ProjectionElevInfoPair pair(source, KTXT_T("meters"), nullptr, target, KTXT_T("meters"), nullptr);
    const std::vector<OstraGeometry::Point3D> &in = ZonePoints();
    std::vector<OstraGeometry::Point3D> out(in.size());
    std::unique_ptr<bool[]> flags(new bool[in.size()]);
    const long warm = pair.TransformPoints(kPoints, in.data(), out.data(), flags.get(), true);
    if (warm != kPoints) {
      state.SkipWithError("the pair did not transform every point");
    } else {
      for (auto _ : state) {
        benchmark::DoNotOptimize(pair.TransformPoints(kPoints, in.data(), out.data(), flags.get(), true));
        benchmark::ClobberMemory();
      }
      state.SetItemsProcessed(state.iterations() * kPoints);
    }
  }
  kprj_ProjectionFree(&source);
  kprj_ProjectionFree(&target);
}

void Peer(benchmark::State &state) {
  char definition[800];
  std::snprintf(definition, sizeof definition,
                "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +a=%.17g +b=%.17g +step +proj=cart +a=%.17g "
                "+b=%.17g +step +proj=helmert +x=582 +y=105 +z=414 +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g "
                "+convention=coordinate_frame +step +inv +proj=cart +ellps=WGS84 +step +proj=utm +approx +zone=31 "
                "+ellps=WGS84",
                kBesselA, kBesselB, kBesselA, kBesselB, kRotations[0] / kArcSecond, kRotations[1] / kArcSecond,
                kRotations[2] / kArcSecond, kScale * 1e6);
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, definition);
  if (!pj) {
    state.SkipWithError("PROJ refused the pipeline");
    proj_context_destroy(context);
    return;
  }
  std::vector<double> x0, y0;
  for (const auto &p : ZonePoints()) {
    x0.push_back(p.get_X());
    y0.push_back(p.get_Y());
  }
  std::vector<double> x = x0, y = y0, z(x0.size(), 0.0);
  auto run = [&] {
    return proj_trans_generic(pj, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                              z.data(), sizeof(double), z.size(), nullptr, 0, 0);
  };
  run();  // warm
  for (auto _ : state) {
    state.PauseTiming();
    x = x0;
    y = y0;
    std::fill(z.begin(), z.end(), 0.0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(run());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(pj);
  proj_context_destroy(context);
}

Kprj_MapProjectionEx *Geographic(const Ktxt_TChar *spheroid, const Ktxt_TChar *datum) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = 0;
  Kerr_ErrorReport *err = nullptr;
  kprj_SpheroidByName(nullptr, spheroid, p->proSpheroid, &err);
  if (!err) kprj_DatumByName(nullptr, spheroid, datum, p->proSpheroid->datum, &err);
  Kprj_MapProjectionEx *object = err ? nullptr : kprj_ProjectionInit(nullptr, p, &err);
  kerr_DeleteErrorReportEx(&err);
  kprj_ProParametersFree(&p);
  return object;
}

constexpr int kThreadPoints = 100000;

// The grid pair the threads share, made and warmed once.
struct GridPair {
  Kprj_MapProjectionEx *source = Geographic(KTXT_T("Clarke 1880 (IGN)"), KTXT_T("NTF (grid)"));
  Kprj_MapProjectionEx *target = Geographic(KTXT_T("GRS 1980"), KTXT_T("RGF93"));
  std::unique_ptr<OstraDatum::ProjectionElevInfoPair> pair;
  std::vector<OstraGeometry::Point3D> points;
  bool ready = false;
  GridPair() {
    if (!source || !target) return;
    pair = std::make_unique<OstraDatum::ProjectionElevInfoPair>(source, KTXT_T("degrees"), nullptr, target,
                                                                KTXT_T("degrees"), nullptr);
    std::mt19937_64 rng(108);
    std::uniform_real_distribution<double> lon(-4.0, 8.0), lat(42.5, 51.0);
    for (int i = 0; i < kThreadPoints; ++i) points.emplace_back(lon(rng), lat(rng), 0.0);
    std::vector<OstraGeometry::Point3D> out(points.size());
    std::unique_ptr<bool[]> flags(new bool[points.size()]);
    ready = pair->TransformPoints(kThreadPoints, points.data(), out.data(), flags.get(), true) > kThreadPoints / 2;
  }
  ~GridPair() {
    pair.reset();
    kprj_ProjectionFree(&source);
    kprj_ProjectionFree(&target);
  }
};

GridPair &TheGridPair() {
  UseTheFolder();
  static GridPair shared;
  return shared;
}

void GridPairThreads(benchmark::State &state) {
  GridPair &shared = TheGridPair();
  if (!shared.ready) {
    state.SkipWithError("the grid pair cannot be built (is proj-data's ntf_r93.gsb installed?)");
    return;
  }
  std::vector<OstraGeometry::Point3D> out(shared.points.size());
  std::unique_ptr<bool[]> flags(new bool[shared.points.size()]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        shared.pair->TransformPoints(kThreadPoints, shared.points.data(), out.data(), flags.get(), true));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kThreadPoints);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("pair_utm_seven/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pair_utm_seven/peer", Peer)->Unit(benchmark::kMillisecond);
  // Built before the threads start, so no thread times the set-up.
  TheGridPair();
  benchmark::RegisterBenchmark("grid_pair_threads", GridPairThreads)
      ->Threads(1)
      ->Threads(16)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
