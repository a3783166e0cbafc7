// The plug-in's math transforms against PROJ on the same CRS pairs and the
// same points: one datum (geographic WGS 84 to UTM zone 31), a
// seven-parameter datum (UTM zone 31 on it to UTM zone 31 on WGS 84) and an
// NTv2 grid datum (PROJ's ntf_r93.gsb, read by both), at 1, 100, 100,000
// and 1,000,000 points; geocentric coordinates against cart at 100,000;
// and one generic transform shared by 16 threads against one thread.
//
// Both sides are set up and warmed before timing (our transform has built
// its pair, PROJ has its pipeline and has read the grid); each iteration
// copies the input into the work array and transforms it in place, one
// point through proj_trans and our one-point path, arrays through
// proj_trans_generic and our array path. Items are points.
#include <meridane/MathTransforms.h>

#include "bench_services.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;
using ProjectionHolder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;

// Transient codes, a new one for every CRS (equality then compares the
// records).
class Codes : public meridane_bench::UnusedServices {
 public:
  using UnusedServices::getTransientCode;
  std::u16string getTransientCode(const Kprj_MapProjectionEx *, const std::u16string &, const Kprj_ElevationInfo *,
                                  const std::u16string &) override {
    const int n = m_next++;
    return u"VISTERA/Transient/" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) +
           std::u16string(1, static_cast<char16_t>(u'A' + n / 26));
  }

 private:
  int m_next = 0;
};

const char kTables[] = R"tab("WGS 84" { 12 6378137 6356752.314245179
  "WGS 84" 0 0 0 0 0 0 0
}
"Bessel 1841" { 2 6377397.155 6356078.962818189
  "Seven" 582 105 414 5.0420e-06 1.6968e-06 -1.4932e-05 8.3e-6
}
"Clarke 1880 (IGN)" { 30 6378249.2 6356515.0
  "NTF (grid)" surface basedatum = "RGF93" { raster latitude = "ntf_r93.gsb" longitude = "ntf_r93.gsb" gridbasedatum = "TODATUM" }
}
"GRS 1980" { 8 6378137 6356752.31414036
  "RGF93" 0 0 0 0 0 0 0
}
"Clarke 1866" { 5 6378206.4 6356583.8
  "NAD27" -8 160 176 0 0 0 0
}
)tab";

constexpr double kArcSecond = 3.14159265358979323846 / (180.0 * 3600.0);

ProjectionHolder Native(int number, const char16_t *spheroid, const char16_t *datum, int zone = 0) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = number;
  if (number == 1) {
    kprj_DblArrayCreate(4, &p->proParams, nullptr);
    p->proParams.data[3] = 1.0;
    p->proZone = zone;
  }
  Kerr_ErrorReport *err = nullptr;
  kprj_SpheroidByName(nullptr, spheroid, p->proSpheroid, &err);
  if (!err) kprj_DatumByName(nullptr, spheroid, datum, p->proSpheroid->datum, &err);
  ProjectionHolder object(err ? nullptr : kprj_ProjectionInit(nullptr, p, &err));
  kprj_ProParametersFree(&p);
  if (err || !object) {
    kerr_PrintErrorReport(err, KERR_REPORT_ALL, nullptr);
    kerr_DeleteErrorReportEx(&err);
    throw std::runtime_error("The bench's projection cannot be built");
  }
  return ProjectionHolder(object.Release());
}

ElevationHolder Metres(const char16_t *spheroid, const char16_t *datum) {
  return ElevationHolder(kprj_ElevationInfoCreateByName(spheroid, datum, u"meters", u"height", nullptr));
}

CRSPtr Make(const ProjectionHolder &p, const char16_t *units, const ElevationHolder &e = ElevationHolder()) {
  return CRSPtr(new kprj::CoordinateReferenceSystem(p, units, e));
}

struct Pair {
  const char *name;
  CRSPtr source, target;
  std::string proj;
  bool projectedInput;  // else geographic degrees
  bool gridArea;
};

struct World {
  std::filesystem::path folder;
  std::vector<Pair> pairs;
  CRSPtr geocentricSource;
  World() {
    folder = std::filesystem::temp_directory_path() / ("meridane-transform-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "spheroid.tab") << kTables;
    for (const char *table : {"mapprojections.dat", "sptable.tab"})
      std::filesystem::copy_file(std::filesystem::path(MERIDANE_TRANSFORM_DATA) / table, folder / table,
                                 std::filesystem::copy_options::overwrite_existing);
    const std::string datums = folder.string() + ";/usr/share/proj";
    for (const char *v : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH"}) ::setenv(v, folder.c_str(), 1);
    ::setenv("OSTRA_DATUMS_PATH", datums.c_str(), 1);
    for (const char *v : {"TLX_ETC_PATH", "OSTRA_ETC_PATH"}) ::setenv(v, MERIDANE_UNITS_ETC, 1);
    kprj::detail::InstallCRSFactoryServices(boost::shared_ptr<kprj::detail::CRSFactoryServices>(new Codes));

    char helmert[1000];
    std::snprintf(helmert, sizeof helmert,
                  "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +ellps=bessel +step +proj=cart "
                  "+ellps=bessel +step +proj=helmert +x=582 +y=105 +z=414 +rx=%.17g +ry=%.17g +rz=%.17g +s=8.3 "
                  "+convention=coordinate_frame +step +inv +proj=cart +ellps=WGS84 +step +proj=utm +approx "
                  "+zone=31 +ellps=WGS84",
                  5.0420e-06 / kArcSecond, 1.6968e-06 / kArcSecond, -1.4932e-05 / kArcSecond);
    pairs.push_back({"same datum", Make(Native(0, u"WGS 84", u"WGS 84"), u"degrees"),
                     Make(Native(1, u"WGS 84", u"WGS 84", 31), u"meters"),
                     "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=utm +approx "
                     "+zone=31 +ellps=WGS84",
                     false, false});
    pairs.push_back({"seven parameters", Make(Native(1, u"Bessel 1841", u"Seven", 31), u"meters"),
                     Make(Native(1, u"WGS 84", u"WGS 84", 31), u"meters"), helmert, true, false});
    pairs.push_back({"grid", Make(Native(0, u"Clarke 1880 (IGN)", u"NTF (grid)"), u"degrees"),
                     Make(Native(0, u"GRS 1980", u"RGF93"), u"degrees"),
                     "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=hgridshift "
                     "+grids=ntf_r93.gsb +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                     false, true});
    geocentricSource = Make(Native(0, u"WGS 84", u"WGS 84"), u"degrees", Metres(u"WGS 84", u"WGS 84"));
  }
  ~World() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

World &TheWorld() {
  static World world;
  return world;
}

// count seeded points of a pair's source (x, y; x, y, h with three).
std::vector<double> Points(const Pair &pair, size_t count, int dimension = 2) {
  std::mt19937_64 engine(94);
  std::uniform_real_distribution<double> lon(pair.gridArea ? -4.0 : 0.5, pair.gridArea ? 8.0 : 5.5);
  std::uniform_real_distribution<double> lat(pair.gridArea ? 42.5 : 40.0, pair.gridArea ? 51.0 : 60.0);
  std::uniform_real_distribution<double> x(350000, 650000), y(4500000, 6600000), h(0, 2000);
  std::vector<double> values;
  values.reserve(count * dimension);
  for (size_t i = 0; i < count; ++i) {
    values.push_back(pair.projectedInput ? x(engine) : lon(engine));
    values.push_back(pair.projectedInput ? y(engine) : lat(engine));
    if (dimension == 3) values.push_back(h(engine));
  }
  return values;
}

class Peer {
 public:
  explicit Peer(const std::string &definition) : m_context(proj_context_create()) {
    proj_context_set_enable_network(m_context, 0);
    const char *paths[] = {"/usr/share/proj"};
    proj_context_set_search_paths(m_context, 1, paths);
    m_pj = proj_create(m_context, definition.c_str());
    if (!m_pj) throw std::runtime_error("PROJ refused " + definition);
  }
  ~Peer() {
    proj_destroy(m_pj);
    proj_context_destroy(m_context);
  }
  void Run(std::vector<double> &values, int dimension) const {
    const size_t stride = sizeof(double) * dimension, n = values.size() / dimension;
    if (n == 1) {
      PJ_COORD c = proj_coord(values[0], values[1], dimension == 3 ? values[2] : 0, 0);
      c = proj_trans(m_pj, PJ_FWD, c);
      values[0] = c.v[0];
      values[1] = c.v[1];
      if (dimension == 3) values[2] = c.v[2];
      return;
    }
    proj_trans_generic(m_pj, PJ_FWD, &values[0], stride, n, &values[1], stride, n,
                       dimension == 3 ? &values[2] : nullptr, dimension == 3 ? stride : 0, dimension == 3 ? n : 0,
                       nullptr, 0, 0);
  }

 private:
  PJ_CONTEXT *m_context;
  PJ *m_pj;
};

// Times run (which works in place on the array it is given) over a copy of
// input restored before every iteration; warm runs it once before timing.
// Items are the n points.
template <class Run>
void TimeInPlace(benchmark::State &state, const std::vector<double> &input, size_t n, bool warm, const Run &run) {
  std::vector<double> work(input);
  if (warm) run(work);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), input.size() * sizeof(double));
    run(work);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void Ours(benchmark::State &state, int which) {
  const Pair &pair = TheWorld().pairs[which];
  const size_t n = static_cast<size_t>(state.range(0));
  const kprj::MathTransform transform(pair.source, pair.target, false);
  TimeInPlace(state, Points(pair, n), n, true, [&](std::vector<double> &work) {
    transform.transform(work.data(), 0, work.data(), 0, static_cast<int>(n));
  });
}

void Proj(benchmark::State &state, int which) {
  const Pair &pair = TheWorld().pairs[which];
  const size_t n = static_cast<size_t>(state.range(0));
  const Peer peer(pair.proj);
  TimeInPlace(state, Points(pair, n), n, true, [&](std::vector<double> &work) { peer.Run(work, 2); });
}

void OursGeocentric(benchmark::State &state) {
  const Pair pair{"", TheWorld().geocentricSource, {}, "", false, false};
  const size_t n = static_cast<size_t>(state.range(0));
  const kprj::GeocentricMathTransform transform(pair.source, false);
  TimeInPlace(state, Points(pair, n, 3), n, true, [&](std::vector<double> &work) {
    transform.transform(work.data(), 0, work.data(), 0, static_cast<int>(n));
  });
}

void ProjCart(benchmark::State &state) {
  const Pair pair{"", TheWorld().geocentricSource, {}, "", false, false};
  const size_t n = static_cast<size_t>(state.range(0));
  const Peer peer("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84");
  TimeInPlace(state, Points(pair, n, 3), n, true, [&](std::vector<double> &work) { peer.Run(work, 3); });
}

// One transform shared by every benchmark thread, each transforming its own
// 100,000 points; the pair is built by the threads' first calls.
void OursShared(benchmark::State &state) {
  static std::unique_ptr<kprj::MathTransform> shared;
  const Pair &pair = TheWorld().pairs[1];
  if (state.thread_index() == 0) shared.reset(new kprj::MathTransform(pair.source, pair.target, false));
  const size_t n = 100000;
  TimeInPlace(state, Points(pair, n), n, false, [&](std::vector<double> &work) {
    shared->transform(work.data(), 0, work.data(), 0, static_cast<int>(n));
  });
}

}  // namespace

// Paired as "<case>/ours" and "<case>/peer" for bench/run-all.
BENCHMARK_CAPTURE(Ours, SameDatum, 0)->Name("SameDatum/ours")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK_CAPTURE(Proj, SameDatum, 0)->Name("SameDatum/peer")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK_CAPTURE(Ours, SevenParameters, 1)->Name("SevenParameters/ours")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK_CAPTURE(Proj, SevenParameters, 1)->Name("SevenParameters/peer")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK_CAPTURE(Ours, Grid, 2)->Name("Grid/ours")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK_CAPTURE(Proj, Grid, 2)->Name("Grid/peer")->Arg(1)->Arg(100)->Arg(100000)->Arg(1000000);
BENCHMARK(OursGeocentric)->Name("Geocentric/ours")->Arg(100000);
BENCHMARK(ProjCart)->Name("Geocentric/peer")->Arg(100000);
// Not a pair: the shared transform's scaling from one thread to 16.
BENCHMARK(OursShared)->Threads(1)->Threads(16)->UseRealTime();

BENCHMARK_MAIN();
