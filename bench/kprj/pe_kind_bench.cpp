// The engine kind: 10^6 points through a "PE" object against PROJ's
// proj_trans_generic on the same transformation; an engine-string cache
// hit against a fresh parse; reading 1,000 PRJ files into native
// parameters against PROJ's proj_create_from_wkt of the same texts
// (<case>/ours, <case>/peer; bench/run-all prints the ratio).
#include "kprj/kprj_pcsconcordance.h"
#include "kprj/kprj_peprj.h"
#include "kprj/kprj_pestrings.h"

#include "kawp.h"
#include "kmsc.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using TString = std::basic_string<Ktxt_TChar>;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr size_t kPoints = 1000000;

// Each character is cut to one byte, which keeps ASCII text whole; a character beyond that range
// would be altered.
std::string Narrow(const Ktxt_TChar *s) {
  std::string t;
  for (; *s; ++s) t += static_cast<char>(*s);
  return t;
}

TString Text(Kawp_Word system) {
  // The engine call gets no buffer length, so the buffer must be large enough for the longest
  // text. The zero fill means that a call which writes nothing gives an empty string, which
  // PrjFiles skips.
  std::vector<Ktxt_TChar> text(3072, 0);
  kawp_PE_pe_coordsys_to_string(system, text.data());
  return TString(text.data());
}

// The text is made once, on first use, but returned by value, so the timed loops of CacheHit and
// FreshParse both include one copy of it per turn.
TString Utm32() {
  static const TString text = [] {
    const Kawp_Word s = kawp_PE_pe_factory_projcs(32632);
    TString t = Text(s);
    kawp_PE_pe_coordsys_del(s);
    return t;
  }();
  return text;
}

// Points about zone 32's meridian, in radians (ours) and degrees (PROJ).
const std::vector<Kprj_Point> &Radians() {
  // Built once and shared, so both sides project the same points. Each side first asks for them
  // before its timed loop, which keeps the building out of the figures.
  static const std::vector<Kprj_Point> p = [] {
    std::vector<Kprj_Point> v(kPoints);
    // A grid of 1000 by 1000: the remainder picks the longitude and the whole quotient the
    // latitude. For i = 1500 these are 500 and 1, giving 9 degrees east and 40.02 degrees north.
    for (size_t i = 0; i < kPoints; ++i)
      v[i] = {(6.0 + 6.0 * static_cast<double>(i % 1000) / 1000.0) * kDeg,
              (40.0 + 20.0 * static_cast<double>(i / 1000) / 1000.0) * kDeg};
    return v;
  }();
  return p;
}

void PointsOurs(benchmark::State &state) {
  Kprj_MapProjectionEx *object = nullptr;
  Kerr_ErrorReport *err = nullptr;
  kprj_MapProjectionFromPEString(Utm32().c_str(), &object, nullptr, &err);
  if (!object) {
    state.SkipWithError("no engine object");
    return;
  }
  std::vector<Kprj_Point> out(kPoints);
  // One pass before timing takes any first-call work out of the measurement. The output has its
  // own array, so the input stays intact and needs no refill between passes.
  object->apply(Radians().data(), object->kindObject, out.data(), static_cast<int32_t>(kPoints), &err);
  for (auto _ : state) {
    object->apply(Radians().data(), object->kindObject, out.data(), static_cast<int32_t>(kPoints), &err);
    benchmark::DoNotOptimize(out.data());
  }
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionFree(&object);
  // The projected x of the first point, 6 degrees east and 40 north. PointsPeer reports the same
  // counter, so the two results can be compared.
  state.counters["x0"] = out[0].x;
}

void PointsPeer(benchmark::State &state) {
  PJ *op = proj_create_crs_to_crs(nullptr, "EPSG:4326", "EPSG:32632", nullptr);
  // EPSG:4326 puts latitude first; the normalized operation takes longitude, then latitude, as the
  // arrays below hold them. It is a separate object, so both are destroyed at the end.
  PJ *norm = proj_normalize_for_visualization(nullptr, op);
  std::vector<double> x(kPoints), y(kPoints);
  // proj_trans_generic overwrites its input, so the degrees must be restored before each pass;
  // otherwise projected metres would go in as degrees.
  auto fill = [&] {
    for (size_t i = 0; i < kPoints; ++i) x[i] = Radians()[i].x / kDeg, y[i] = Radians()[i].y / kDeg;
  };
  fill();
  proj_trans_generic(norm, PJ_FWD, x.data(), sizeof(double), kPoints, y.data(), sizeof(double), kPoints, nullptr, 0, 0,
                     nullptr, 0, 0);
  for (auto _ : state) {
    // The refill is work that PointsOurs doesn't have, so the clock is stopped for it.
    state.PauseTiming();
    fill();
    state.ResumeTiming();
    proj_trans_generic(norm, PJ_FWD, x.data(), sizeof(double), kPoints, y.data(), sizeof(double), kPoints, nullptr, 0,
                       0, nullptr, 0, 0);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["x0"] = x[0];
  proj_destroy(norm);
  proj_destroy(op);
}

void CacheHit(benchmark::State &state) {
  LegacyHelperTemplate<Kprj_MapProjectionEx> holder;
  KprjText units;
  // This first call reads the string before timing; the loop then repeats the same text and kind.
  ostra::kprj::MapProjectionFromPEString(Utm32().c_str(), holder, units, kprj_KindNamePE);
  for (auto _ : state) ostra::kprj::MapProjectionFromPEString(Utm32().c_str(), holder, units, kprj_KindNamePE);
}

void FreshParse(benchmark::State &state) {
  // Each turn makes a new object and unit text and frees them, so the time covers their release as
  // well as the parse.
  for (auto _ : state) {
    Kprj_MapProjectionEx *object = nullptr;
    Ktxt_TChar *units = nullptr;
    Kerr_ErrorReport *err = nullptr;
    kprj_MapProjectionFromPEString(Utm32().c_str(), &object, &units, &err);
    kprj_ProjectionFree(&object);
    kmsc_HeapFree(units);
  }
}

// 1,000 PRJ files of predefined projected systems spread over the
// concordance, in a folder removed at the end.
struct Files {
  std::string folder;
  std::vector<TString> paths;
  std::vector<std::string> texts;
  ~Files() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const Files &PrjFiles() {
  static const Files files = [] {
    Files out;
    std::string pattern = (std::filesystem::temp_directory_path() / "kprj-prj-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) out.folder = pattern;
    int32_t count = 0;
    const Kprj_PCSConcordanceRow *rows = kprj_PCSConcordance(&count);
    // Every fifth row is tried until 1,000 texts are held. With no row skipped, the last comes
    // from row index 4995; a shorter table gives fewer files, and the counters show the real
    // number.
    for (int32_t i = 0; i < count && out.texts.size() < 1000; i += 5) {
      const Kawp_Word system = kawp_PE_pe_factory_projcs(rows[i].projected);
      if (!system) continue;
      const std::string text = Narrow(Text(system).c_str());
      kawp_PE_pe_coordsys_del(system);
      if (text.empty()) continue;
      // Numbered by the texts kept so far, so skipped rows leave no gaps and file n holds text n.
      const std::string path = out.folder + "/" + std::to_string(out.texts.size()) + ".prj";
      // The temporary stream closes at the end of the statement, so the file is complete before it
      // is read.
      std::ofstream(path, std::ios::binary) << text;
      out.paths.emplace_back(path.begin(), path.end());
      out.texts.push_back(text);
    }
    return out;
  }();
  return files;
}

// The time includes opening and reading each file, whereas ReadPeer parses texts already in
// memory.
int64_t ReadOurs(const Files &files) {
  int64_t made = 0;
  for (const TString &path : files.paths) {
    Kerr_ErrorReport *err = nullptr;
    Kprj_MapInfo *info = kprj_MapInfoCreate(&err);
    Kprj_ProParameters *p = kprj_PEPrjRead(path.c_str(), info, &err);
    made += p != nullptr;
    kprj_ProParametersFree(&p);
    kprj_MapInfoFree(&info);
    kerr_DeleteErrorReportEx(&err);
  }
  return made;
}

int64_t ReadPeer(const Files &files) {
  int64_t made = 0;
  for (const std::string &t : files.texts) {
    PJ *crs = proj_create_from_wkt(nullptr, t.c_str(), nullptr, nullptr, nullptr);
    made += crs != nullptr;
    proj_destroy(crs);
  }
  return made;
}

void PrjOurs(benchmark::State &state) {
  const Files &files = PrjFiles();
  // The files are written by the call above and read once here, both before the clock starts.
  int64_t made = ReadOurs(files);
  for (auto _ : state) made = ReadOurs(files);
  state.counters["files"] = static_cast<double>(files.paths.size());
  state.counters["native"] = static_cast<double>(made);
}

void PrjPeer(benchmark::State &state) {
  const Files &files = PrjFiles();
  int64_t made = ReadPeer(files);
  for (auto _ : state) made = ReadPeer(files);
  state.counters["files"] = static_cast<double>(files.texts.size());
  state.counters["made"] = static_cast<double>(made);
}

}  // namespace

int main(int argc, char **argv) {
  // The final 0 keeps a value already set in the environment, so another engine or table folder
  // can be chosen from outside. This must come before the benchmarks first use the engine.
  for (const char *v : {"TLX_PE_LIB", "PE_LIB"}) setenv(v, KPRJ_PE_LIB, 0);
  for (const char *v : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
    setenv(v, KPRJ_TEST_TABLES, 0);
  for (const char *v : {"TLX_ETC_PATH", "OSTRA_ETC_PATH"}) setenv(v, KPRJ_UNITS_ETC, 0);
  benchmark::RegisterBenchmark("pe_points_1e6/ours", PointsOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pe_points_1e6/peer", PointsPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pe_string_cache/hit", CacheHit)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("pe_string_cache/parse", FreshParse)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("prj_read_1000/ours", PrjOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("prj_read_1000/peer", PrjPeer)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
