// What the surface-datum benchmarks share: the ntf_r93.gsb grid of the
// system's data package, random points within it, the peer (PROJ's
// hgridshift on the same points) and a temporary table folder holding the
// library's start-up test tables with the benchmark's own spheroid table,
// which the datum and projection search paths name.
#pragma once

#include "hgridshift_peer.h"
#include "kprj/NTv2GSB.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kprj_bench {

inline constexpr char kDataFolder[] = "/usr/share/proj";
inline constexpr char kGrid[] = "ntf_r93.gsb";

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool GridInstalled() { return std::filesystem::exists(std::string(kDataFolder) + "/" + kGrid); }

// `count` random points (radians) within the grid, `margin` radians inside
// its extent.
inline std::vector<OstraGeometry::Point2D> GridPoints(int count, double margin) {
  OstraDatum::NTv2GSB grid(ktxt::twiden(std::string(kDataFolder) + "/" + kGrid).c_str());
  double w = 0, s = 0, e = 0, n = 0;
  grid.GetExtent(w, s, e, n, nullptr);
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lon(w + margin, e - margin), lat(s + margin, n - margin);
  std::vector<OstraGeometry::Point2D> p;
  for (int i = 0; i < count; ++i) {
    const double x = lon(rng);
    p.emplace_back(x, lat(rng));
  }
  return p;
}

// PROJ's hgridshift over the points; skipped without the grid.
inline void GridPeer(benchmark::State &state, const std::vector<OstraGeometry::Point2D> &points) {
  if (!GridInstalled()) {
    state.SkipWithError("grid not installed");
    return;
  }
  RunPeer(state, ProjGrid({kDataFolder}, kGrid), points);
}

// The table folder (named from `prefix` in the temporary folder) with the
// start-up tests' map projections and spheroid name table and `spheroids`
// as its spheroid table; the search paths name it (datums before the data
// package). Removed at the end.
struct TableFolder {
  std::string path;
  TableFolder(const char *prefix, const std::string &spheroids) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const std::string tables = KPRJ_TEST_TABLES;
    for (const char *file : {"mapprojections.dat", "sptable.tab"})
      std::ofstream(path + "/" + file, std::ios::binary) << ReadAll(tables + "/" + file);
    std::ofstream(path + "/spheroid.tab", std::ios::binary) << spheroids;
    const std::string search = path + ";" + kDataFolder;
    setenv("OSTRA_DATUMS_PATH", search.c_str(), 1);
    setenv("TLX_PROJECTIONS_PATH", path.c_str(), 1);
    setenv("OSTRA_PROJECTIONS_PATH", path.c_str(), 1);
    setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 1);
    setenv("OSTRA_ETC_PATH", KPRJ_UNITS_ETC, 1);
  }
  ~TableFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TableFolder(const TableFolder &) = delete;
  TableFolder &operator=(const TableFolder &) = delete;
};

}  // namespace kprj_bench
