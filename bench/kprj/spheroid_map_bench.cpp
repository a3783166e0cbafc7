// Spheroid lookups by name from 16 threads: 10^6 lookups in all through the
// process-wide spheroid table map, against a std::unordered_map under a
// std::shared_mutex holding the same entries (<case>/ours, <case>/peer).
// Also the start-up of the projection data over the tables named by
// KPRJ_BENCH_TABLES (a folder holding mapprojections.dat, sptable.tab and
// spheroid tables; the library's test tables when unset).
#include "kprj/kprj_init.h"
#include "kprj/kprj_tables.h"

#include "kstr.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kLookups = 1000000;
constexpr int kSpheroids = 256;

const std::vector<KprjString> &Names() {
  static const std::vector<KprjString> names = [] {
    std::vector<KprjString> n;
    for (int i = 0; i < kSpheroids; ++i) n.push_back(ktxt::twiden("Bench Spheroid " + std::to_string(i)));
    return n;
  }();
  return names;
}

// Fills the map once; the peer holds the map's own entries.
std::unordered_map<KprjString, Kprj_SpheroidTableEntry *> &Peer() {
  static std::unordered_map<KprjString, Kprj_SpheroidTableEntry *> peer = [] {
    auto &map = kprj::KprjSpheroidTableMap::Instance();
    std::unordered_map<KprjString, Kprj_SpheroidTableEntry *> p;
    for (const KprjString &name : Names()) {
      Kprj_SpheroidTableEntry *e = kprj_SpheroidTableEntryCreate(nullptr);
      e->name = kstr_Duplicate(name.c_str());
      e->a = 6378137;
      e->b = 6356752;
      map.Add(e);
      kprj_SpheroidTableEntryFree(&e);
      p[name] = map.Find(name);
    }
    return p;
  }();
  return peer;
}

std::shared_mutex g_peerMutex;

void BM_Lookups_ours(benchmark::State &state) {
  Peer();
  auto &map = kprj::KprjSpheroidTableMap::Instance();
  const auto &names = Names();
  const int perThread = kLookups / kThreads;
  for (auto _ : state) {
    size_t found = 0;
    for (int i = 0; i < perThread; ++i)
      found += map.Find(names[(i * 7 + state.thread_index()) % kSpheroids]) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}

void BM_Lookups_peer(benchmark::State &state) {
  auto &peer = Peer();
  const auto &names = Names();
  const int perThread = kLookups / kThreads;
  for (auto _ : state) {
    size_t found = 0;
    for (int i = 0; i < perThread; ++i) {
      std::shared_lock<std::shared_mutex> lock(g_peerMutex);
      auto it = peer.find(names[(i * 7 + state.thread_index()) % kSpheroids]);
      found += it != peer.end() && it->second;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_Lookups_ours)->Name("spheroid_lookups_16_threads/ours")->Threads(kThreads)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Lookups_peer)->Name("spheroid_lookups_16_threads/peer")->Threads(kThreads)->UseRealTime()->Iterations(5);

void BM_Startup(benchmark::State &state) {
  const char *folder = std::getenv("KPRJ_BENCH_TABLES");
  const std::string tables = folder ? folder : KPRJ_TEST_TABLES;
  setenv("OSTRA_DATUMS_PATH", tables.c_str(), 1);
  setenv("TLX_PROJECTIONS_PATH", tables.c_str(), 1);
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    Kprj_InitData *data = kprj_InitProjectionData(nullptr, nullptr, nullptr, &err);
    if (err) state.SkipWithError("the tables did not load");
    kerr_DeleteErrorReportEx(&err);
    kprj_InitDataFree(&data);
  }
}
BENCHMARK(BM_Startup)->Name("startup/tables")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
