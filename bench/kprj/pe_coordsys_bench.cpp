// Reading 1,000 engine texts of projected systems: the engine's reading
// (pe_coordsys_from_string) and the way to a native map projection
// object (kprj_COORDSYSToMapProjection), against PROJ's
// proj_create_from_wkt of the same texts (<case>/ours, <case>/peer;
// bench/run-all prints the ratio).
#include "kprj/kprj_pcsconcordance.h"
#include "kprj/kprj_pecoordsys.h"

#include "kmsc.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TString = std::basic_string<Ktxt_TChar>;

std::string Narrow(const Ktxt_TChar *s) {
  std::string t;
  for (; *s; ++s) t += static_cast<char>(*s);
  return t;
}

struct Texts {
  std::vector<TString> engine;
  std::vector<std::string> narrow;
};

// The texts of predefined projected systems spread over the concordance,
// as the engine writes them.
const Texts &Systems() {
  static const Texts texts = [] {
    Texts out;
    int32_t count = 0;
    const Kprj_PCSConcordanceRow *rows = kprj_PCSConcordance(&count);
    for (int32_t i = 0; i < count && out.engine.size() < 1000; i += 5) {
      const Kawp_Word system = kawp_PE_pe_factory_projcs(rows[i].projected);
      if (!system) continue;
      std::vector<Ktxt_TChar> text(3072, 0);
      kawp_PE_pe_coordsys_to_string(system, text.data());
      kawp_PE_pe_coordsys_del(system);
      if (!text[0]) continue;
      out.engine.emplace_back(text.data());
      out.narrow.push_back(Narrow(text.data()));
    }
    return out;
  }();
  return texts;
}

int64_t Ours(const Texts &texts) {
  int64_t made = 0;
  for (const TString &t : texts.engine) {
    const Kawp_Word system = kawp_PE_pe_coordsys_from_string(t.c_str());
    Kprj_MapProjectionEx *projection = nullptr;
    Ktxt_TChar *units = nullptr;
    Kerr_ErrorReport *err = nullptr;
    kprj_COORDSYSToMapProjection(system, 0, &projection, &units, &err);
    made += projection != nullptr;
    kprj_ProjectionFree(&projection);
    kmsc_HeapFree(units);
    kerr_DeleteErrorReportEx(&err);
    if (system) kawp_PE_pe_coordsys_del(system);
  }
  return made;
}

int64_t Peer(const Texts &texts) {
  int64_t made = 0;
  for (const std::string &t : texts.narrow) {
    PJ *crs = proj_create_from_wkt(nullptr, t.c_str(), nullptr, nullptr, nullptr);
    made += crs != nullptr;
    proj_destroy(crs);
  }
  return made;
}

void OursCase(benchmark::State &state) {
  const Texts &texts = Systems();
  int64_t made = Ours(texts);  // warmed as the peer is
  for (auto _ : state) made = Ours(texts);
  state.counters["texts"] = static_cast<double>(texts.engine.size());
  state.counters["native"] = static_cast<double>(made);
}

void PeerCase(benchmark::State &state) {
  const Texts &texts = Systems();
  int64_t made = Peer(texts);
  for (auto _ : state) made = Peer(texts);
  state.counters["texts"] = static_cast<double>(texts.narrow.size());
  state.counters["made"] = static_cast<double>(made);
}

}  // namespace

int main(int argc, char **argv) {
  // The engine is the stand-in over PROJ of this build; the projection
  // query table and spheroids are those of the bridge's tests.
  for (const char *v : {"TLX_PE_LIB", "PE_LIB"}) setenv(v, KPRJ_PE_LIB, 0);
  for (const char *v : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH"}) setenv(v, KPRJ_TEST_TABLES, 0);
  for (const char *v : {"TLX_ETC_PATH", "OSTRA_ETC_PATH"}) setenv(v, KPRJ_UNITS_ETC, 0);
  benchmark::RegisterBenchmark("pe_texts_to_native_1000/ours", OursCase)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pe_texts_to_native_1000/peer", PeerCase)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
