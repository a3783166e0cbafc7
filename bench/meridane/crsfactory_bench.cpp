// The CRS factory against PROJ.
//
// CreateCRS/N: N distinct Transverse Mercator CRSs (central meridians apart)
// built from records through the process-wide CRS factory, each getting its
// transient code, against PROJ's proj_create of the same N definitions as
// PROJ strings. Our transient table is emptied before each iteration
// (untimed), so every iteration issues N new codes into a table that grows
// from empty, as a process does; PROJ keeps nothing between creations of
// strings. Both sides' inputs are made before timing.
//
// ResolveCodes/<pattern>: 10,000 resolutions of the codes of a 1,000-item
// projection library (each code ten times) through
// createCoordinateReferenceSystem, against proj_create_from_database of as
// many EPSG projected CRS codes (the first 1,000 of the database, each ten
// times), in the same order of code numbers on both sides: pattern 0 runs
// through all codes ten times over, 1 asks each code ten times in a row,
// 2 in a shuffled order (fixed seed). Both sides have read their sources
// before timing (our catalogue populated, PROJ's database opened and each
// code resolved once).
#include <meridane/CRSFactory.h>
#include <meridane/CoordinateReferenceSystem.h>

#include <benchmark/benchmark.h>
#include <proj.h>

#include <kprj/kprj_projection.h>
#include <kprj/kprj_records.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ProjectionHolder = kprj::ICRSFactory::ProjectionHolder;
using ElevationHolder = kprj::ICRSFactory::ElevationHolder;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr int kItems = 1000;
constexpr int kResolutions = 10000;

std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// TLX_HOME with the unit file, the plug-in tests' tables (projection query
// table, spheroid table) and a projection path holding one library of
// kItems projected items; set before the CRS factory's instance is made.
struct Setup {
  Setup() {
    folder = std::filesystem::temp_directory_path() / ("meridane-crsfactory-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "etc");
    std::filesystem::create_directories(folder / "projections");
    std::filesystem::copy_file(MERIDANE_UNITS_FILE, folder / "etc" / "units.dat",
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("TLX_HOME", folder.c_str(), 1);
    for (const char *name : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
      ::setenv(name, MERIDANE_TABLES, 1);
    const std::string path = (folder / "projections").string();
    ::setenv("OSTRA_PROJECTION_PATH", path.c_str(), 1);
    std::ofstream plb(folder / "projections" / "bench.plb");
    plb << "NAME \"Bench\"\n";
    for (int i = 0; i < kItems; ++i) {
      char values[200];
      std::snprintf(values, sizeof values,
                    "  2: 9.9960000000000004E-01  4: %.16E\n  5: 0.0000000000000000E+00  6: 5.0000000000000000E+05\n"
                    "  7: 0.0000000000000000E+00 \"meters\"\n",
                    (-80.0 + 0.1 * i));
      plb << "\"TM " << i << "\" {\n INTERNAL 9 \"WGS 84\" \"WGS 84\" 0\n" << values << "}\n";
    }
    plb.close();
    kprj::CRSFactory::Instance().getCategoryTitles();  // reads the catalogue
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

Setup &TheSetup() {
  static Setup setup;
  return setup;
}

// Central meridian of definition i, degrees: 0.0001 degree apart.
double Meridian(int i) { return -60.0 + 1e-4 * i; }

ProjectionHolder Record(int i) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = 9;
  kprj_DblArrayCreate(8, &p->proParams, nullptr);
  const double values[8] = {0, 0, 0.9996, 0, Meridian(i) * kDeg, 0, 500000.0, 0};
  for (int k = 0; k < 8; ++k) p->proParams.data[k] = values[k];
  kprj_SpheroidByAxes(6378137.0, 6356752.314245179, p->proSpheroid, nullptr);
  ProjectionHolder object(kprj_ProjectionInit(nullptr, p, nullptr));
  kprj_ProParametersFree(&p);
  return ProjectionHolder(object.Release());
}

void BM_CreateCRS_ours(benchmark::State &state) {
  TheSetup();
  const int n = static_cast<int>(state.range(0));
  kprj::CRSFactory &factory = kprj::CRSFactory::Instance();
  std::vector<std::unique_ptr<ProjectionHolder>> records;
  for (int i = 0; i < n; ++i) records.emplace_back(new ProjectionHolder(Record(i).Release()));
  KtxtTextU units(u"meters");
  ElevationHolder none;
  for (auto _ : state) {
    state.PauseTiming();
    factory.getTransientCode(nullptr, u"", nullptr, u"flush");
    state.ResumeTiming();
    for (auto &record : records) benchmark::DoNotOptimize(factory.createCRS(*record, units, none));
  }
  // Every record got a code of its own.
  const std::u16string first = factory.getTransientCode(records.front()->GetData(), u"meters", nullptr, u"KPRJ");
  const std::u16string last = factory.getTransientCode(records.back()->GetData(), u"meters", nullptr, u"KPRJ");
  if (n > 1 && first == last) state.SkipWithError("distinct records shared a code");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_CreateCRS_peer(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  PJ_CONTEXT *context = proj_context_create();
  std::vector<std::string> definitions;
  for (int i = 0; i < n; ++i) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "+proj=tmerc +lat_0=0 +lon_0=%.10f +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84 "
                  "+units=m +no_defs +type=crs",
                  Meridian(i));
    definitions.push_back(text);
  }
  for (auto _ : state)
    for (const auto &definition : definitions) {
      PJ *crs = proj_create(context, definition.c_str());
      if (!crs) state.SkipWithError("PROJ refused a definition");
      benchmark::DoNotOptimize(crs);
      proj_destroy(crs);
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  proj_context_destroy(context);
}

// The code numbers of the resolutions, in the order of a pattern.
std::vector<int> ResolutionOrder(int pattern, int items) {
  std::vector<int> order(kResolutions);
  for (int i = 0; i < kResolutions; ++i) order[i] = pattern == 1 ? i / (kResolutions / items) : i % items;
  if (pattern == 2) std::shuffle(order.begin(), order.end(), std::mt19937(111));
  return order;
}

void BM_ResolveCodes_ours(benchmark::State &state) {
  TheSetup();
  const iso::referencing::crs::CRSAuthorityFactory &factory = kprj::CRSFactory::Instance();
  std::vector<std::u16string> codes;
  for (int i = 0; i < kItems; ++i)
    codes.push_back(U("VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems/Bench/TM " +
                      std::to_string(i)));
  for (const auto &code : codes)
    if (!factory.createCoordinateReferenceSystem(code)) state.SkipWithError("a library code did not resolve");
  const std::vector<int> order = ResolutionOrder(static_cast<int>(state.range(0)), kItems);
  for (auto _ : state)
    for (int k : order) benchmark::DoNotOptimize(factory.createCoordinateReferenceSystem(codes[k]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kResolutions);
}

void BM_ResolveCodes_peer(benchmark::State &state) {
  PJ_CONTEXT *context = proj_context_create();
  std::vector<std::string> codes;
  PROJ_STRING_LIST list = proj_get_codes_from_database(context, "EPSG", PJ_TYPE_PROJECTED_CRS, 0);
  for (auto p = list; p && *p && codes.size() < kItems; ++p) codes.push_back(*p);
  proj_string_list_destroy(list);
  for (const auto &code : codes)
    proj_destroy(proj_create_from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (codes.size() < kItems) state.SkipWithError("PROJ listed too few EPSG projected CRSs");
  const std::vector<int> order = ResolutionOrder(static_cast<int>(state.range(0)), static_cast<int>(codes.size()));
  for (auto _ : state)
    for (int k : order) {
      PJ *crs = proj_create_from_database(context, "EPSG", codes[k].c_str(), PJ_CATEGORY_CRS, 0, nullptr);
      benchmark::DoNotOptimize(crs);
      proj_destroy(crs);
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kResolutions);
  proj_context_destroy(context);
}

BENCHMARK(BM_CreateCRS_ours)->Name("CreateCRS/ours")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateCRS_peer)->Name("CreateCRS/peer")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCodes_ours)->Name("ResolveCodes/ours")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCodes_peer)->Name("ResolveCodes/peer")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
