// The EPSG translator over the generated epsg.plb.
//   code_to_projection_1000/ours: exportToKPRJ of 1,000 codes (the first
//     1,000 projected codes of the library with a native item), through one
//     loaded translator, each giving a new map projection object and units;
//   code_to_projection_1000/peer: proj_create_from_database of the same
//     1,000 codes as projected systems, in one PROJ context opened once.
//     Both sides are warmed by the first iterations (our code table and
//     lookup built, PROJ's database open and its object cache filled).
//   load_epsg_plb: the whole load of epsg.plb (read, parse, every item's
//     spheroid and datum resolved), reported alone.
#include "EPSGTranslator.h"
#include "KerrException.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kCodes = 1000;

void Environment() {
  static const bool done = [] {
    setenv("TLX_PROJECTIONS_PATH", CODEMILL_TABLES, 1);
    setenv("OSTRA_DATUMS_PATH", CODEMILL_TABLES, 1);
    setenv("TLX_ETC_PATH", CODEMILL_UNITS_ETC, 1);
    setenv("OSTRA_ETC_PATH", CODEMILL_UNITS_ETC, 1);
    return true;
  }();
  (void)done;
}

std::u16string Path() {
  const std::string narrow = EPSG_PLB;
  return std::u16string(narrow.begin(), narrow.end());
}

EPSGTranslator &Translator() {
  static EPSGTranslator *translator = [] {
    Environment();
    return new EPSGTranslator(Path().c_str());
  }();
  return *translator;
}

PJ_CONTEXT *Context() {
  static PJ_CONTEXT *context = [] {
    PJ_CONTEXT *c = proj_context_create();
    proj_context_set_enable_network(c, 0);
    return c;
  }();
  return context;
}

// The first 1,000 codes whose item is a native projection that can be
// built and which PROJ knows as projected systems.
const std::vector<std::string> &Codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    EPSGTranslator &t = Translator();
    const std::vector<int32_t> all = t.getAllCodes();
    for (size_t i = 0; i < all.size() && out.size() < kCodes; ++i) {
      if (all[i] <= 0 || t.getIndex(all[i]) != static_cast<int32_t>(i)) continue;
      LegacyHelperTemplate<Kprj_MapProjectionEx> holder;
      KtxtTextU units;
      LegacyHelperTemplate<Kprj_ElevationInfo> elevation;
      try {
        t.exportToKPRJ(all[i], -1, holder, units, elevation);
      } catch (KerrException &e) {
        e.Clear();  // a system whose datum cannot be built (its grid file absent)
        continue;
      }
      const auto *p =
          static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(holder.GetData(), kprj_KindNameNative));
      if (!p || p->proType != KPRJ_INTERNAL || p->proNumber == 0) continue;
      const std::string code = std::to_string(all[i]);
      PJ *crs = proj_create_from_database(Context(), "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
      const bool projected = crs && proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS;
      proj_destroy(crs);
      if (projected) out.push_back(code);
    }
    return out;
  }();
  return codes;
}

void CodeToProjectionOurs(benchmark::State &state) {
  EPSGTranslator &t = Translator();
  std::vector<int32_t> codes;
  for (const std::string &c : Codes()) codes.push_back(std::atoi(c.c_str()));
  if (codes.size() < kCodes) state.SkipWithError("fewer than 1,000 projected codes");
  LegacyHelperTemplate<Kprj_ElevationInfo> elevation;
  for (auto _ : state) {
    for (int32_t code : codes) {
      LegacyHelperTemplate<Kprj_MapProjectionEx> holder;
      KtxtTextU units;
      t.exportToKPRJ(code, -1, holder, units, elevation);
      benchmark::DoNotOptimize(holder.GetData());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(CodeToProjectionOurs)->Name("code_to_projection_1000/ours")->Unit(benchmark::kMillisecond);

void CodeToProjectionPeer(benchmark::State &state) {
  const std::vector<std::string> &codes = Codes();
  if (codes.size() < kCodes) state.SkipWithError("fewer than 1,000 projected codes");
  PJ_CONTEXT *context = Context();
  for (auto _ : state) {
    for (const std::string &code : codes) {
      PJ *crs = proj_create_from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
      benchmark::DoNotOptimize(crs);
      proj_destroy(crs);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(CodeToProjectionPeer)->Name("code_to_projection_1000/peer")->Unit(benchmark::kMillisecond);

void LoadEpsgPlb(benchmark::State &state) {
  Environment();
  Translator();  // the tables read once, as in any process before its first load
  const std::u16string path = Path();
  for (auto _ : state) {
    EPSGTranslator t(path.c_str());
    benchmark::DoNotOptimize(t.GetData());
  }
}
BENCHMARK(LoadEpsgPlb)->Name("load_epsg_plb")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
