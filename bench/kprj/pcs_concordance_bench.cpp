// Identifying 1,000 projected systems assembled from their parts: the
// projected-system concordance (kprj_PCSCodeFromComponents, its cache
// built beforehand) against PROJ's proj_identify on the same systems read
// from the engine's definitions; and the first concordance build, timed
// once (<case>/ours, <case>/peer; bench/run-all prints the ratio).
#include "kprj_pcsconcordance.h"
#include "kprj_pebridge.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct System {
  int32_t geographic = 0, projection = 0, unit = 0;
  std::array<Kawp_Word, KPRJ_PE_SLOTS> parameters{};
  Kawp_Word engine = 0;  // owns the parameters
  PJ *proj = nullptr;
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
      System s;
      s.engine = Rebuild(rows[i].projected);
      if (!s.engine) continue;
      s.geographic = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_geogcs(s.engine)));
      s.projection = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_projection(s.engine)));
      s.unit = static_cast<int32_t>(kawp_PE_pe_factory_code(kawp_PE_pe_projcs_unit(s.engine)));
      kawp_PE_pe_projcs_parameters(s.engine, s.parameters.data());
      std::vector<Ktxt_TChar> text(3072, 0);
      kawp_PE_pe_projcs_to_string(s.engine, text.data());
      s.proj = proj_create_from_wkt(nullptr, Narrow(text.data()).c_str(), nullptr, nullptr, nullptr);
      if (!s.proj) continue;
      out.push_back(s);
    }
    return out;
  }();
  return systems;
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
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const System &s : systems)
      found += kprj_PCSCodeFromComponents(s.geographic, s.projection, s.unit, s.parameters.data()) != 0;
  }
  state.counters["systems"] = static_cast<double>(systems.size());
  state.counters["identified"] = static_cast<double>(found);
}

int64_t Identify(const std::vector<System> &systems) {
  int64_t found = 0;
  for (const System &s : systems) {
    int *confidence = nullptr;
    PJ_OBJ_LIST *list = proj_identify(nullptr, s.proj, nullptr, nullptr, &confidence);
    if (list && proj_list_get_count(list) > 0 && confidence && confidence[0] >= 70) ++found;
    proj_int_list_destroy(confidence);
    proj_list_destroy(list);
  }
  return found;
}

void Peer(benchmark::State &state) {
  const auto &systems = Systems();
  Identify(systems);  // warm PROJ's database caches as the cache above is
  int64_t found = 0;
  for (auto _ : state) found = Identify(systems);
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
