// A fresh process from start to its first transformed point: ours (toolkit
// context of a home, the finder loading the plug-in, EPSG 4326 and 32631
// translated to KPRJ codes and resolved, the operation, one point) against
// PROJ (proj_context_create, proj_create_crs_to_crs of the same EPSG pair,
// proj_trans). Each side is a program of its own in children/, linked
// with only what that side needs, so neither child loads the other side's
// libraries. Each iteration spawns one child and waits for it; both children
// are run once untimed before timing, and each timed child follows an
// untimed one of the other side. The home is laid out once: the built
// module, the project libraries, the shipped tables and the generated
// epsg.plb. Our side keeps its reading of epsg.plb in the benchmark's own
// cache folder (XDG_CACHE_HOME): warm, the cache file the untimed run made
// is there; cold, it is removed before each timed child, as on a machine's
// first run. Each child's peak resident set is counted too.
#include "host_home.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char **environ;

namespace {

namespace fs = std::filesystem;
const char kArchm[] = "linux64Release";
const char kOurs[] = "bench_meridane_mainroad_ours";
const char kPeer[] = "bench_meridane_mainroad_peer";

std::string g_children;  // the folder of the two children
std::string g_home;
std::string g_cache;  // XDG_CACHE_HOME of the children

void LayOutHome() {
  char pattern[] = "/tmp/meridane-road-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_home = pattern;
  g_cache = g_home + "-cache";
  fs::create_directories(g_cache);
  setenv("XDG_CACHE_HOME", g_cache.c_str(), 1);
  meridane_host::LayOutHome(g_home, MERIDANE_MODULE, PROJECT_LIBRARY_DIR, UNITS_ETC, KPRJ_DATA, kArchm);
}

// The child's output goes to /dev/null: neither side may mix text into the
// benchmark's own output.
bool RunChild(const char *child, long *maxRssKb = nullptr) {
  std::string program = g_children + "/" + child, home = g_home;
  char *argv[] = {program.data(), home.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (maxRssKb) *maxRssKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ClearCache() {
  std::error_code ignored;
  fs::remove_all(g_cache + "/lumisca", ignored);
}

// Each timed child follows an untimed child of the other side, so that both
// sides run under the same conditions of a shared machine.
// cold: our cache is removed before each timed child.
void FreshProcess(benchmark::State &state, const char *child, const char *other, bool cold = false) {
  if (!RunChild(child) || !RunChild(other)) {  // warm, untimed
    state.SkipWithError("the child failed");
    return;
  }
  double rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool warmed = RunChild(other);
    if (cold) ClearCache();
    state.ResumeTiming();
    long maxRss = 0;
    if (!warmed || !RunChild(child, &maxRss)) {
      state.SkipWithError("the child failed");
      break;
    }
    rss += static_cast<double>(maxRss);
  }
  state.counters["rss_MB"] = benchmark::Counter(rss / 1024.0, benchmark::Counter::kAvgIterations);
}

void BM_FirstPoint_Ours(benchmark::State &state) { FreshProcess(state, kOurs, kPeer); }
void BM_FirstPoint_OursCold(benchmark::State &state) { FreshProcess(state, kOurs, kPeer, true); }
void BM_FirstPoint_Proj(benchmark::State &state) { FreshProcess(state, kPeer, kOurs); }
BENCHMARK(BM_FirstPoint_Ours)->Name("first_point/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FirstPoint_OursCold)
    ->Name("first_point/ours_cold_cache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(BM_FirstPoint_Proj)->Name("first_point/peer")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
  g_children = (fs::canonical("/proc/self/exe").parent_path() / "children").string();
  LayOutHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_home, ignored);
  fs::remove_all(g_cache, ignored);
  return 0;
}
