// The peer of the grid-shift benchmarks: PROJ's hgridshift on one grid file,
// found in the given folders and never on the network, run forward over a
// whole point list through proj_trans_generic (the list is restored outside
// the timing before each pass; one pass before timing reads what PROJ keeps
// of the grid).
#pragma once

#include <shapekit/Points.h>

#include <benchmark/benchmark.h>
#include <proj.h>

#include <string>
#include <vector>

namespace kprj_bench {

class ProjGrid {
 public:
  ProjGrid(const std::vector<std::string> &folders, const std::string &file) : m_ctx(proj_context_create()) {
    proj_context_set_enable_network(m_ctx, 0);
    std::vector<const char *> paths;
    for (const std::string &f : folders) paths.push_back(f.c_str());
    proj_context_set_search_paths(m_ctx, static_cast<int>(paths.size()), paths.data());
    m_op = proj_create(m_ctx, ("+proj=hgridshift +grids=" + file).c_str());
  }
  ~ProjGrid() {
    if (m_op) proj_destroy(m_op);
    proj_context_destroy(m_ctx);
  }
  ProjGrid(const ProjGrid &) = delete;
  ProjGrid &operator=(const ProjGrid &) = delete;
  PJ *op() const { return m_op; }

 private:
  PJ_CONTEXT *m_ctx;
  PJ *m_op = nullptr;
};

inline void RunPeer(benchmark::State &state, const ProjGrid &proj, const std::vector<OstraGeometry::Point2D> &list) {
  if (!proj.op()) {
    state.SkipWithError("PROJ cannot open the grid");
    return;
  }
  std::vector<double> x0, y0;
  for (const auto &p : list) {
    x0.push_back(p.get_X());
    y0.push_back(p.get_Y());
  }
  std::vector<double> x = x0, y = y0;
  auto run = [&] {
    return proj_trans_generic(proj.op(), PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                              nullptr, 0, 0, nullptr, 0, 0);
  };
  run();  // warm
  for (auto _ : state) {
    state.PauseTiming();
    x = x0;
    y = y0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(run());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

}  // namespace kprj_bench
