// One grid pair shared by 16 threads against the same pair on 1 thread: a
// geographic system on a surface datum over an NTv2 grid (Debian's
// proj-data ntf_r93.gsb, NTF to RGF93) to geographic RGF93, through
// ProjectionElevInfoPair::TransformPoints, which takes no lock. Every
// thread transforms its own 100,000 points (inside the grid) per
// iteration; the pair is set up and warmed (the grid's headers and nodes
// loaded) before timing. grid_pair_threads/1 and grid_pair_threads/16 in
// one run: the ratio of their items per second is the scaling (the goal is
// at least 10).
#include "ProjectionElevInfoPair.h"
#include "kprj_init.h"
#include "kprj_lookups.h"
#include "kprj_projection.h"

#include "kint.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 100000;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables of the two datums, in a temporary folder removed at the end;
// the grid is found on the datum search path in /usr/share/proj.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kprj-grid-threads-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const std::string tables = KPRJ_TEST_TABLES;
    for (const char *file : {"mapprojections.dat", "sptable.tab"})
      std::ofstream(path + "/" + file, std::ios::binary) << ReadAll(tables + "/" + file);
    std::ofstream(path + "/spheroid.tab", std::ios::binary)
        << "\"Clarke 1880 (IGN)\" { 30 6378249.2 6356515.0\n"
           "  \"NTF (grid)\" surface basedatum = \"RGF93\" { raster latitude = \"ntf_r93.gsb\" "
           "longitude = \"ntf_r93.gsb\" gridbasedatum = \"TODATUM\" }\n}\n"
           "\"GRS 1980\" { 8 6378137 6356752.31414036\n  \"RGF93\" 0 0 0 0 0 0 0\n}\n";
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

// The shared pair, made once, warmed on its first use.
struct Shared {
  Folder folder;
  Kprj_MapProjectionEx *source = Geographic(KTXT_T("Clarke 1880 (IGN)"), KTXT_T("NTF (grid)"));
  Kprj_MapProjectionEx *target = Geographic(KTXT_T("GRS 1980"), KTXT_T("RGF93"));
  std::unique_ptr<OstraDatum::ProjectionElevInfoPair> pair;
  std::vector<OstraGeometry::Point3D> points;
  bool ready = false;
  Shared() {
    if (!source || !target) return;
    pair = std::make_unique<OstraDatum::ProjectionElevInfoPair>(source, KTXT_T("degrees"), nullptr, target,
                                                                KTXT_T("degrees"), nullptr);
    std::mt19937_64 rng(108);
    std::uniform_real_distribution<double> lon(-4.0, 8.0), lat(42.5, 51.0);
    for (int i = 0; i < kPoints; ++i) points.emplace_back(lon(rng), lat(rng), 0.0);
    std::vector<OstraGeometry::Point3D> out(points.size());
    std::unique_ptr<bool[]> flags(new bool[points.size()]);
    ready = pair->TransformPoints(kPoints, points.data(), out.data(), flags.get(), true) > kPoints / 2;
  }
  ~Shared() {
    pair.reset();
    kprj_ProjectionFree(&source);
    kprj_ProjectionFree(&target);
  }
};

Shared &TheShared() {
  static Shared shared;
  return shared;
}

void GridPairThreads(benchmark::State &state) {
  Shared &shared = TheShared();
  if (!shared.ready) {
    state.SkipWithError("the grid pair cannot be built (is proj-data's ntf_r93.gsb installed?)");
    return;
  }
  std::vector<OstraGeometry::Point3D> out(shared.points.size());
  std::unique_ptr<bool[]> flags(new bool[shared.points.size()]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        shared.pair->TransformPoints(kPoints, shared.points.data(), out.data(), flags.get(), true));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

int main(int argc, char **argv) {
  TheShared();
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
