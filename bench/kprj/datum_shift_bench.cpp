// kprj_DatumShift over 10^6 points:
//   - between two parametric datums, three parameters (Clarke 1866 to
//     International 1924) against PROJ's molodensky, seven parameters
//     against the cart → helmert → inverse cart pipeline, both through
//     proj_trans_generic on the same points (radians, height 0);
//   - along the surface route, from a surface datum over ntf_r93.gsb of the
//     system's data package ("TODATUM") to the parametric datum on its
//     base, against PROJ's hgridshift forward on the same points.
// Pairs <case>/ours and <case>/peer; each side passes over the points once
// before timing.
#include "NTv2GSB.h"
#include "hgridshift_peer.h"
#include "kprj_datumshift.h"
#include "kprj_init.h"
#include "kprj_lookups.h"

#include "kint.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 1000000;
constexpr double kPi = 3.141592653589793;
constexpr double kArcSecond = kPi / (180.0 * 3600.0);
constexpr double kA1 = 6378206.4, kB1 = 6356583.8, kA2 = 6378388.0, kB2 = 6356911.946127946;
constexpr double kNad27[7] = {-8, 160, 176, 0, 0, 0, 0};
constexpr double kEd50[7] = {-87, -98, -121, 0, 0, 0, 0};
constexpr double kSevenSource[7] = {582, 105, 414, 1.04 * kArcSecond, 0.35 * kArcSecond, -3.08 * kArcSecond, 8.3e-6};
constexpr char kDataFolder[] = "/usr/share/proj";
constexpr char kGrid[] = "ntf_r93.gsb";

// A spheroid record with a parametric datum.
struct Record {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  Record(double a, double b, const Ktxt_TChar *datum, const double (&seven)[7]) {
    kprj_SpheroidByAxes(a, b, s, nullptr);
    kprj_CharStrCreate(datum, &s->datum->datumname, nullptr);
    s->datum->type = KPRJ_DATUM_PARAMETRIC;
    kprj_DblArrayCreate(7, &s->datum->params, nullptr);
    for (int i = 0; i < 7; ++i) s->datum->params.data[i] = seven[i];
  }
  ~Record() { kprj_SpheroidFree(&s); }
};

const std::vector<Kprj_Point> &WorldPoints() {
  static const std::vector<Kprj_Point> points = [] {
    std::mt19937_64 rng(69);
    std::uniform_real_distribution<double> lon(-kPi, kPi), lat(-1.53, 1.53);
    std::vector<Kprj_Point> p(kPoints);
    for (Kprj_Point &q : p) q = {lon(rng), lat(rng)};
    return p;
  }();
  return points;
}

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

void ParametricOurs(benchmark::State &state, bool seven) {
  const Record source(kA1, kB1, KTXT_T("Source"), seven ? kSevenSource : kNad27);
  const Record target(kA2, kB2, KTXT_T("Target"), kEd50);
  const std::vector<Kprj_Point> &in = WorldPoints();
  std::vector<Kprj_Point> out(in.size());
  kprj_DatumShift(in.data(), source.s, out.data(), target.s, kPoints, nullptr);  // warm
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShift(in.data(), source.s, out.data(), target.s, kPoints, &err);
    if (err) state.SkipWithError("the shift failed");
    kerr_DeleteErrorReportEx(&err);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void ParametricPeer(benchmark::State &state, bool seven) {
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, PeerDefinition(seven).c_str());
  if (!pj) {
    state.SkipWithError("PROJ refused the definition");
    proj_context_destroy(context);
    return;
  }
  const std::vector<Kprj_Point> &points = WorldPoints();
  std::vector<Kprj_Point> work = points;
  auto run = [&] {
    proj_trans_generic(pj, PJ_FWD, &work[0].x, sizeof(Kprj_Point), work.size(), &work[0].y, sizeof(Kprj_Point),
                       work.size(), nullptr, 0, 0, nullptr, 0, 0);
  };
  run();  // warm
  for (auto _ : state) {
    // The copy stands for writing the output array, as ours does.
    work = points;
    run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(pj);
  proj_context_destroy(context);
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables of the surface route, in a temporary folder removed at the end.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kprj-datum-shift-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const std::string tables = KPRJ_TEST_TABLES;
    for (const char *file : {"mapprojections.dat", "sptable.tab"})
      std::ofstream(path + "/" + file, std::ios::binary) << ReadAll(tables + "/" + file);
    std::ofstream(path + "/spheroid.tab", std::ios::binary)
        << "\"Clarke 1880 (IGN)\" { 30 6378249.2 6356515.0\n"
           "  \"NTF (grid)\" surface basedatum = \"RGF93\" { raster latitude = \"ntf_r93.gsb\" gridbasedatum = "
           "\"TODATUM\" }\n}\n"
           "\"GRS 1980\" { 8 6378137 6356752.31414036\n  \"RGF93\" 0 0 0 0 0 0 0\n}\n";
    const std::string search = path + ";" + kDataFolder;
    setenv("OSTRA_DATUMS_PATH", search.c_str(), 1);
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

const std::vector<OstraGeometry::Point2D> &GridPoints() {
  static const std::vector<OstraGeometry::Point2D> points = [] {
    OstraDatum::NTv2GSB grid(ktxt::twiden(std::string(kDataFolder) + "/" + kGrid).c_str());
    double w = 0, s = 0, e = 0, n = 0;
    grid.GetExtent(w, s, e, n, nullptr);
    // Half a degree inside, so that every point has a shift.
    const double in = 0.5 * kPi / 180;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> lon(w + in, e - in), lat(s + in, n - in);
    std::vector<OstraGeometry::Point2D> p;
    for (int i = 0; i < kPoints; ++i) {
      const double x = lon(rng);
      p.emplace_back(x, lat(rng));
    }
    return p;
  }();
  return points;
}

bool GridInstalled() { return std::filesystem::exists(std::string(kDataFolder) + "/" + kGrid); }

void SurfaceOurs(benchmark::State &state) {
  if (!GridInstalled()) {
    state.SkipWithError("grid not installed");
    return;
  }
  static const Folder folder;
  Kprj_Spheroid *ntf = kprj_SpheroidCreate(nullptr), *rgf = kprj_SpheroidCreate(nullptr);
  kprj_SpheroidByName(nullptr, KTXT_T("Clarke 1880 (IGN)"), ntf, nullptr);
  kprj_DatumByName(nullptr, KTXT_T("Clarke 1880 (IGN)"), KTXT_T("NTF (grid)"), ntf->datum, nullptr);
  kprj_SpheroidByName(nullptr, KTXT_T("GRS 1980"), rgf, nullptr);
  kprj_DatumByName(nullptr, KTXT_T("GRS 1980"), KTXT_T("RGF93"), rgf->datum, nullptr);
  std::vector<Kprj_Point> in, out(GridPoints().size());
  for (const auto &p : GridPoints()) in.push_back({p.get_X(), p.get_Y()});
  Kerr_ErrorReport *err = nullptr;
  kprj_DatumShift(in.data(), ntf, out.data(), rgf, kPoints, &err);  // warm
  if (err) {
    state.SkipWithError("the shift failed");
    kerr_DeleteErrorReportEx(&err);
  } else {
    for (auto _ : state) {
      kprj_DatumShift(in.data(), ntf, out.data(), rgf, kPoints, &err);
      kerr_DeleteErrorReportEx(&err);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
  }
  kprj_SpheroidFree(&ntf);
  kprj_SpheroidFree(&rgf);
}

void SurfacePeer(benchmark::State &state) {
  if (!GridInstalled()) {
    state.SkipWithError("grid not installed");
    return;
  }
  kprj_bench::RunPeer(state, kprj_bench::ProjGrid({kDataFolder}, kGrid), GridPoints());
}

}  // namespace

int main(int argc, char **argv) {
  for (const bool seven : {false, true}) {
    const std::string name = seven ? "parametric_seven" : "parametric_three";
    benchmark::RegisterBenchmark((name + "/ours").c_str(), ParametricOurs, seven)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/peer").c_str(), ParametricPeer, seven)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("surface_route/ours", SurfaceOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("surface_route/peer", SurfacePeer)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
