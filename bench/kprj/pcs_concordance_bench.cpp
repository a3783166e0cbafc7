// Identifying 1,000 projected systems assembled from their parts, both
// sides from the same engine texts: ours reads each text through the
// engine, takes the codes of its parts and asks the projected-system
// concordance (kprj_PCSCodeFromComponents, its cache built beforehand);
// PROJ reads the same text (proj_create_from_wkt) and runs proj_identify.
// The first concordance build is timed once, and the first pass of ours
// over the systems (which asks the engine for the parameters of the rows
// it compares) is reported as a counter (<case>/ours, <case>/peer;
// bench/run-all prints the ratio).
#include "kprj/kprj_pcsconcordance.h"
#include "kprj/kprj_pebridge.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct System {
  std::basic_string<Ktxt_TChar> text;  // the engine's text of the system
  std::string narrow;                  // the same text for PROJ
};

std::basic_string<Ktxt_TChar> Text(const char *s) {
  std::basic_string<Ktxt_TChar> t;
  for (; *s; ++s) t += static_cast<Ktxt_TChar>(*s);
  return t;
}

std::string Narrow(const Ktxt_TChar *s) {
  std::string t;
  for (; *s; ++s) t += static_cast<char>(*s);
  return t;
}

// A projected system made from a predefined one's parts: its geographic
// system, projection and unit by code and new parameters of the same
// names and values.
Kawp_Word Rebuild(int32_t code) {
  const Kawp_Word original = kawp_PE_pe_factory_projcs(code);
  if (!original) return 0;
  const Kawp_Word g = kawp_PE_pe_factory_geogcs(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_geogcs(original)));
  const Kawp_Word p = kawp_PE_pe_factory_projection(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(original)));
  const Kawp_Word u = kawp_PE_pe_factory_unit(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_unit(original)));
  Kawp_Word from[KPRJ_PE_SLOTS] = {}, fresh[KPRJ_PE_SLOTS] = {};
  kawp_PE_pe_projcs_parameters(original, from);
  for (int s = 0; s < KPRJ_PE_SLOTS; ++s)
    if (from[s]) {
      Ktxt_TChar name[80] = {};
      kawp_PE_pe_parameter_name(from[s], name);
      fresh[s] = kawp_PE_pe_parameter_new(name, kawp_PE_pe_parameter_value(from[s]));
    }
  kawp_PE_pe_projcs_del(original);
  if (!g || !p || !u) return 0;  // leaked parts of a system that is skipped: set-up only
  return kawp_PE_pe_projcs_new(Text("Assembled").c_str(), g, p, fresh, u);
}

const std::vector<System> &Systems() {
  static const std::vector<System> systems = [] {
    std::vector<System> out;
    int32_t count = 0;
    const Kprj_PCSConcordanceRow *rows = kprj_PCSConcordance(&count);
    for (int32_t i = 0; i < count && out.size() < 1000; i += 5) {
      if (!rows[i].geographic || !rows[i].unit) continue;
      const Kawp_Word engine = Rebuild(rows[i].projected);
      if (!engine) continue;
      std::vector<Ktxt_TChar> text(3072, 0);
      kawp_PE_pe_projcs_to_string(engine, text.data());
      kawp_PE_pe_projcs_del(engine);
      System s;
      s.text = text.data();
      s.narrow = Narrow(text.data());
      PJ *proj = proj_create_from_wkt(nullptr, s.narrow.c_str(), nullptr, nullptr, nullptr);
      if (!proj) continue;  // both sides get only texts PROJ reads
      proj_destroy(proj);
      out.push_back(std::move(s));
    }
    return out;
  }();
  return systems;
}

// Ours from the text: the engine reads it, the concordance finds the code
// from the codes of its parts and its parameters.
int64_t IdentifyOurs(const std::vector<System> &systems) {
  int64_t found = 0;
  for (const System &s : systems) {
    const Kawp_Word system = kawp_PE_pe_coordsys_from_string(s.text.c_str());
    if (!system) continue;
    const auto g = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_geogcs(system)));
    const auto p = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(system)));
    const auto u = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_unit(system)));
    Kawp_Word parameters[KPRJ_PE_SLOTS] = {};
    kawp_PE_pe_projcs_parameters(system, parameters);
    found += g && p && u && kprj_PCSCodeFromComponents(g, p, u, parameters) != 0;
    kawp_PE_pe_projcs_del(system);
  }
  return found;
}

void FirstBuild(benchmark::State &state) {
  for (auto _ : state) {
    // The first lookup of the process builds the cache.
    benchmark::DoNotOptimize(kprj_PCSCodeFromComponents(0, 0, 0, nullptr));
  }
  state.counters["builds"] = kprj_PCSConcordanceBuilds();
}

void Ours(benchmark::State &state) {
  const auto &systems = Systems();
  kprj_PCSCodeFromComponents(0, 0, 0, nullptr);  // the cache, when the first build did not run
  const auto start = std::chrono::steady_clock::now();
  int64_t found = IdentifyOurs(systems);  // warm: the rows compared are filled
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  for (auto _ : state) found = IdentifyOurs(systems);
  state.counters["systems"] = static_cast<double>(systems.size());
  state.counters["identified"] = static_cast<double>(found);
  state.counters["first_pass_ms"] = first.count();
}

int64_t IdentifyPeer(const std::vector<System> &systems) {
  int64_t found = 0;
  for (const System &s : systems) {
    PJ *proj = proj_create_from_wkt(nullptr, s.narrow.c_str(), nullptr, nullptr, nullptr);
    if (!proj) continue;
    int *confidence = nullptr;
    PJ_OBJ_LIST *list = proj_identify(nullptr, proj, nullptr, nullptr, &confidence);
    if (list && proj_list_get_count(list) > 0 && confidence && confidence[0] >= 70) ++found;
    proj_int_list_destroy(confidence);
    proj_list_destroy(list);
    proj_destroy(proj);
  }
  return found;
}

void Peer(benchmark::State &state) {
  const auto &systems = Systems();
  IdentifyPeer(systems);  // warm PROJ's database caches as ours is warmed
  int64_t found = 0;
  for (auto _ : state) found = IdentifyPeer(systems);
  state.counters["systems"] = static_cast<double>(systems.size());
  state.counters["identified"] = static_cast<double>(found);
}

}  // namespace

int main(int argc, char **argv) {
  // The engine is the stand-in over PROJ of this build.
  for (const char *v : {"TLX_PE_LIB", "PE_LIB"}) setenv(v, KPRJ_PE_LIB, 0);
  benchmark::RegisterBenchmark("pcs_concordance_first_build", FirstBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pcs_identify_1000/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pcs_identify_1000/peer", Peer)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
