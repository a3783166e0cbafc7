// The EPSG projection library (libs/kprj/data/epsg.plb, about 1 MB) read
// by kprj_ProjectionLibraryRead over the generated tables; every read must
// give the items the first one gave.
//   read_epsg_plb_fresh: every read parses the file: an open callback is
//     set on the thread (it does nothing), and a read with scanner settings
//     in effect never reuses an earlier reading.
//   read_epsg_plb_reused: the plain read, which after the first one copies
//     the earlier reading of the same bytes.
#include "klex.h"
#include "kprj/kprj_projectionlibrary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Tables() {
  static const bool done = [] {
    for (const char *name : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
      setenv(name, KPRJ_CRSDATA_FILES, 1);
    setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 1);
    setenv("OSTRA_ETC_PATH", KPRJ_UNITS_ETC, 1);
    return true;
  }();
  (void)done;
}

void NoOp(const Ktxt_TChar *, void *) {}

void Read(benchmark::State &state, bool fresh) {
  Tables();
  const std::basic_string<Ktxt_TChar> path = ktxt::twiden(KPRJ_CRSDATA_FILES "/epsg.plb");
  klex_AddOpenCallback(fresh ? NoOp : nullptr, nullptr);
  int64_t items = 0;  // what the first read gave
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(path.c_str(), &err);
    const int64_t n = library ? kprj_ProjectionLibraryItemCount(library) : 0;
    if (n <= 0 || (items && n != items)) state.SkipWithError("the library did not read");
    items = n;
    kerr_DeleteErrorReportEx(&err);
    kprj_ProjectionLibraryFree(library);
  }
  klex_AddOpenCallback(nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_Fresh(benchmark::State &state) { Read(state, true); }
void BM_Reused(benchmark::State &state) { Read(state, false); }

BENCHMARK(BM_Fresh)->Name("read_epsg_plb_fresh")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reused)->Name("read_epsg_plb_reused")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
