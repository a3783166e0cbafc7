// Projection libraries.
//   read_5000_systems/ours: reading a library of 5,000 projected systems
//     (written by this program: Transverse Mercator in metres
//     and feet, UTM, polar stereographic and stereographic items on the
//     test spheroids), against
//   read_5000_systems/peer: creating 5,000 projected systems from PROJ's
//     database (proj_create_from_database, distinct EPSG codes) in a fresh
//     context each time, as each read starts from the file.
//   read_5000_systems_again/ours: reading the same file again, which
//     copies the first read's library.
//   lookup_1000_by_parameters/this and /base: 1,000 lookups by parameters
//     and units in a 5,000-item KprjProjectionLibrary through its lookup by
//     projection number (this) and by the walk over all items (base).
// The tables come from KPRJ_TEST_TABLES (the library's test tables).
#include "kprj/kprj_projectionlibrary.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kItems = 5000;
constexpr int kLookups = 1000;
constexpr double kPi = 3.14159265358979323846;

void Tables() {
  static const bool done = [] {
    for (const char *name : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
      setenv(name, KPRJ_TEST_TABLES, 1);
    setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 1);
    setenv("OSTRA_ETC_PATH", KPRJ_UNITS_ETC, 1);
    return true;
  }();
  (void)done;
}

// One item body of the benchmark library; i picks kind, figure and values.
std::string ItemBody(int i) {
  static const char *const figures[][2] = {{"WGS 84", "WGS 84"}, {"Clarke 1866", "NAD27"}, {"GRS 1980", "NAD83"}};
  const char *const *f = figures[i % 3];
  char text[400];
  const double meridian = (i % 360 - 180) * kPi / 180.0, latitude = (i % 7 + 1) * kPi / 180.0;
  switch (i % 5) {
    case 0:
      std::snprintf(text, sizeof text,
                    "{ INTERNAL 9 \"%s\" \"%s\" 0 2: 0.9996 4: %.17g 5: %.17g 6: 500000 7: %d \"meters\" }", f[0], f[1],
                    meridian, latitude, i);
      break;
    case 1:
      std::snprintf(text, sizeof text, "{ INTERNAL 1 \"%s\" \"%s\" %d 3: %d \"meters\" }", f[0], f[1], 1 + i % 60,
                    i % 2 ? 1 : -1);
      break;
    case 2:
      std::snprintf(text, sizeof text, "{ INTERNAL 6 \"%s\" \"%s\" 0 4: %.17g 5: %.17g 6: %d 7: 0 \"meters\" }", f[0],
                    f[1], meridian, 70 * kPi / 180.0, i);
      break;
    case 3:
      std::snprintf(text, sizeof text, "{ INTERNAL 9 \"%s\" \"%s\" 0 2: 1 4: %.17g 5: %.17g 6: %d 7: 0 \"feet\" }",
                    f[0], f[1], meridian, latitude, i);
      break;
    default:
      std::snprintf(text, sizeof text, "{ INTERNAL 10 \"%s\" \"%s\" 0 4: %.17g 5: %.17g 6: %d 7: 0 9: 1 \"meters\" }",
                    f[0], f[1], meridian, latitude, i);
      break;
  }
  return text;
}

// The scratch folder, in TMPDIR (or /tmp), removed with its files at exit
// (the path is never destroyed, so the exit handler can still read it).
const std::string &ScratchFolder() {
  static const std::string &folder = *new std::string([] {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kprj-plb-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return pattern;
  }());
  return folder;
}

// The library, written once by a write through the library itself.
const std::string &LibraryFile() {
  static const std::string path = [] {
    Tables();
    const std::string &folder = ScratchFolder();
    const std::string source = std::string(folder) + "/source.plb";
    std::string text = "NAME \"Bench\"\n";
    for (int i = 0; i < kItems; ++i) text += "\"Item " + std::to_string(i) + "\" " + ItemBody(i) + "\n";
    std::FILE *out = std::fopen(source.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    Kerr_ErrorReport *err = nullptr;
    Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(ktxt::twiden(source).c_str(), &err);
    const std::string written = std::string(folder) + "/bench.plb";
    if (!library || !kprj_ProjectionLibraryWrite(library, ktxt::twiden(written).c_str(), &err) ||
        kprj_ProjectionLibraryItemCount(library) != kItems)
      std::abort();
    kprj_ProjectionLibraryFree(library);
    std::filesystem::remove(source);
    return written;
  }();
  return path;
}

void ReadOnce(benchmark::State &state, const std::basic_string<Ktxt_TChar> &path) {
  Kerr_ErrorReport *err = nullptr;
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(path.c_str(), &err);
  if (!library || kprj_ProjectionLibraryItemCount(library) != kItems) state.SkipWithError("the library did not read");
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionLibraryFree(library);
}

// Each read is of a file not read before (a copy under a new name, made
// untimed), so each one parses.
void BM_Read_ours(benchmark::State &state) {
  const std::string source = LibraryFile();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = source + "." + std::to_string(n++) + ".plb";
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    ReadOnce(state, ktxt::twiden(copy));
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// The same file again: the reading of the first read is copied.
void BM_ReadAgain_ours(benchmark::State &state) {
  const std::basic_string<Ktxt_TChar> path = ktxt::twiden(LibraryFile());
  ReadOnce(state, path);
  for (auto _ : state) ReadOnce(state, path);
  state.SetItemsProcessed(state.iterations() * kItems);
}

// kItems distinct projected systems of PROJ's database.
const std::vector<std::string> &Codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> c;
    PJ_CONTEXT *ctx = proj_context_create();
    proj_context_set_enable_network(ctx, 0);
    PROJ_STRING_LIST list = proj_get_codes_from_database(ctx, "EPSG", PJ_TYPE_PROJECTED_CRS, 0);
    for (PROJ_STRING_LIST p = list; p && *p && c.size() < static_cast<size_t>(kItems); ++p) c.emplace_back(*p);
    proj_string_list_destroy(list);
    proj_context_destroy(ctx);
    return c;
  }();
  return codes;
}

void BM_Read_peer(benchmark::State &state) {
  const std::vector<std::string> &codes = Codes();
  if (codes.size() < static_cast<size_t>(kItems)) state.SkipWithError("PROJ's database holds too few systems");
  for (auto _ : state) {
    PJ_CONTEXT *ctx = proj_context_create();
    proj_context_set_enable_network(ctx, 0);
    size_t made = 0;
    for (const std::string &code : codes) {
      PJ *crs = proj_create_from_database(ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
      made += crs != nullptr;
      proj_destroy(crs);
    }
    if (made != codes.size()) state.SkipWithError("a system was not made");
    proj_context_destroy(ctx);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_Read_ours)->Name("read_5000_systems/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_peer)->Name("read_5000_systems/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAgain_ours)->Name("read_5000_systems_again/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The requests: copies of the parameters of every fifth item, with units.
struct Requests {
  KprjProjectionLibrary library;
  std::vector<Kprj_ProParameters *> parameters;
  std::vector<const Ktxt_TChar *> units;
  Requests() : library(ktxt::twiden(LibraryFile()).c_str()) {
    for (int i = 0; i < kLookups; ++i) {
      const int index = (i * 5 + 3) % kItems;
      parameters.push_back(kprj_ProParametersCopy(library.getItemProParams(index), nullptr, nullptr));
      units.push_back(library.getItemUnits(index));
    }
  }
  ~Requests() {
    for (Kprj_ProParameters *&p : parameters) kprj_ProParametersFree(&p);
  }
};

Requests &TheRequests() {
  static Requests requests;
  return requests;
}

void Lookups(benchmark::State &state, bool useMap) {
  Requests &r = TheRequests();
  r.library.getItemCountInTheMap();  // the map is built before timing
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kLookups; ++i)
      found += r.library.getItemName(r.parameters[i], r.units[i], 1, useMap) != nullptr;
    if (found != kLookups) state.SkipWithError("a lookup found nothing");
  }
}

void BM_Lookup_map(benchmark::State &state) { Lookups(state, true); }
void BM_Lookup_walk(benchmark::State &state) { Lookups(state, false); }

BENCHMARK(BM_Lookup_map)->Name("lookup_1000_by_parameters/this")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lookup_walk)->Name("lookup_1000_by_parameters/base")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
