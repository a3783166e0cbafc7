// Listing every code of a projection library recursively through a fresh
// authority-code catalogue, against PROJ listing the EPSG projected CRS
// codes of its database; the library holds as many items as PROJ lists
// codes, so that both sides list the same number. Both sides have their sources
// loaded before timing (our library read once, as the CRS factory keeps
// its libraries; PROJ's context opened and its database read once); each
// iteration then lists every code afresh. Items are codes listed.
#include <meridane/AuthorityCodeFactory.h>
#include <meridane/ProjectionLibrary.h>

#include "bench_services.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

const std::u16string kLibraryCategory =
    u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems/Bench";

// The CRS factory's listings over one projected library titled "Bench";
// like the factory's library catalogue, it reads the item names once.
class OneLibrary : public meridane_bench::UnusedServices {
 public:
  explicit OneLibrary(boost::shared_ptr<kprj::ProjectionLibrary> library) : m_library(std::move(library)) {
    for (int i = 0; i < m_library->getItemCount(); ++i) m_names.push_back(m_library->getItemName(i));
  }
  std::vector<std::u16string> getProjectedCategories() override { return {u"Bench"}; }
  std::vector<std::u16string> getProjectedItemNames(const std::u16string &title) override {
    if (title != u"Bench") return {};
    return m_names;
  }
  boost::shared_ptr<kprj::IProjectionLibrary> getCategoryLibrary(const std::u16string &title) override {
    if (title == u"Bench") return m_library;
    return {};
  }

 private:
  boost::shared_ptr<kprj::ProjectionLibrary> m_library;
  std::vector<std::u16string> m_names;
};

// The number of EPSG projected CRS codes PROJ lists.
size_t PeerCodeCount() {
  PJ_CONTEXT *context = proj_context_create();
  PROJ_STRING_LIST codes = proj_get_codes_from_database(context, "EPSG", PJ_TYPE_PROJECTED_CRS, 0);
  size_t count = 0;
  for (auto p = codes; p && *p; ++p) ++count;
  proj_string_list_destroy(codes);
  proj_context_destroy(context);
  return count;
}

struct Setup {
  Setup() : items(PeerCodeCount()) {
    folder = std::filesystem::temp_directory_path() / ("meridane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "etc");
    std::ofstream(folder / "etc" / "units.dat") << "distance { meters 1; feet 0.3048; }\nangle { radians 1; }\n";
    ::setenv("TLX_HOME", folder.c_str(), 1);
    std::ofstream plb(folder / "bench.plb");
    plb << "NAME \"Bench\"\n";
    for (size_t i = 0; i < items; ++i)
      plb << "\"TM " << i << "\" {\n INTERNAL 1 \"WGS 84\" \"WGS 84\" " << (i % 60 + 1)
          << "\n  3: 1.0000000000000000E+00\n}\n";
    plb.close();
    const std::string path = (folder / "bench.plb").string();
    library.reset(new kprj::ProjectionLibrary(std::u16string(path.begin(), path.end())));
    kprj::detail::InstallCRSFactoryServices(
        boost::shared_ptr<kprj::detail::CRSFactoryServices>(new OneLibrary(library)));
  }
  ~Setup() {
    kprj::detail::InstallCRSFactoryServices({});
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  size_t items;
  std::filesystem::path folder;
  boost::shared_ptr<kprj::ProjectionLibrary> library;
};

Setup &TheSetup() {
  static Setup setup;
  return setup;
}

size_t ListOurs() {
  kprj::AuthorityCodeFactory catalogue(u"VISTERA/Predefined");
  const auto cursor = catalogue.getAuthorityCodes(kLibraryCategory, true);
  size_t count = 0;
  for (auto code = cursor->next(); !code.empty(); code = cursor->next()) {
    benchmark::DoNotOptimize(code.data());
    ++count;
  }
  return count;
}

void BM_ListLibraryCodes_ours(benchmark::State &state) {
  const Setup &setup = TheSetup();
  if (setup.items == 0 || ListOurs() != setup.items) state.SkipWithError("the library did not list every code");
  size_t codes = 0;
  for (auto _ : state) codes += ListOurs();
  state.SetItemsProcessed(static_cast<int64_t>(codes));
}

void BM_ListLibraryCodes_peer(benchmark::State &state) {
  PJ_CONTEXT *context = proj_context_create();
  auto list = [&] {
    PROJ_STRING_LIST codes = proj_get_codes_from_database(context, "EPSG", PJ_TYPE_PROJECTED_CRS, 0);
    size_t count = 0;
    for (auto p = codes; p && *p; ++p) {
      benchmark::DoNotOptimize(*p);
      ++count;
    }
    proj_string_list_destroy(codes);
    return count;
  };
  if (list() == 0) state.SkipWithError("PROJ listed no EPSG projected CRS");
  size_t codes = 0;
  for (auto _ : state) codes += list();
  state.SetItemsProcessed(static_cast<int64_t>(codes));
  proj_context_destroy(context);
}

BENCHMARK(BM_ListLibraryCodes_ours)->Name("ListLibraryCodes/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListLibraryCodes_peer)->Name("ListLibraryCodes/peer")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
