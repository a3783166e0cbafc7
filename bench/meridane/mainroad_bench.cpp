// A fresh process from start to its first transformed point: ours (toolkit
// context of a home, the finder loading the plug-in, EPSG 4326 and 32631
// translated to KPRJ codes and resolved, the operation, one point) against
// PROJ (proj_context_create, proj_create_crs_to_crs of the same EPSG pair,
// proj_trans). Each iteration spawns this program as the child that does
// one of the two and waits for it; both children are run once untimed
// before timing, and each timed child follows an untimed one of the other
// side. The home is laid out once: the built module, the project
// libraries, the shipped tables and the generated epsg.plb.
#include <datumline/CRS.h>
#include <datumline/Operations.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <kint.h>

#include <proj.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char **environ;

namespace {

namespace fs = std::filesystem;
const char kArchm[] = "linux64Release";

std::string g_self;
std::string g_home;

std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void LayOutHome() {
  char pattern[] = "/tmp/meridane-road-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_home = pattern;
  const fs::path root = g_home;
  const fs::path lib = root / "usr" / "lib" / kArchm;
  fs::create_directories(lib / "DatumlineSystems");
  fs::create_directories(root / "etc" / "projections");
  fs::create_directories(root / "defaults");
  fs::copy_file(MERIDANE_MODULE, lib / "DatumlineSystems" / "Meridane.so");
  for (const auto &entry : fs::directory_iterator(PROJECT_LIBRARY_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
      fs::create_symlink(entry.path(), lib / name);
  }
  fs::copy_file(fs::path(UNITS_ETC) / "units.dat", root / "etc" / "units.dat");
  for (const char *table : {"mapprojections.dat", "sptable.tab", "spheroid.tab"})
    fs::copy_file(fs::path(KPRJ_DATA) / table, root / "etc" / table);
  fs::copy_file(fs::path(KPRJ_DATA) / "epsg.plb", root / "etc" / "projections" / "epsg.plb");
  FILE *pdf = std::fopen((root / "defaults" / "road.pdf").c_str(), "w");
  std::fputs("title \"Road\";\nzone : 31 \"UTM zone\" min 1 max 60;\n", pdf);
  std::fclose(pdf);
}

int ChildOurs(const std::string &home) {
  setenv("TLX_HOME", home.c_str(), 1);
  setenv("TLX_ARCHM", kArchm, 1);
  const std::u16string wideHome = U(home);
  DefaultToolkitContext context(wideHome.c_str(), u"linux64", u"Release", true, false);
  using Finder = datumline::ReferencingFactoryFinder;
  const auto translator = Finder::getAuthorityTranslationFactory({});
  std::u16string geographic, utm;
  translator->translate(u"EPSG", u"4326", u"KPRJ", geographic);
  translator->translate(u"EPSG", u"32631", u"KPRJ", utm);
  const auto codes = Finder::getCRSAuthorityFactory(u"KPRJ", {});
  const auto operation = Finder::getCoordinateOperationFactory({})->createOperation(
      codes->createCoordinateReferenceSystem(geographic), codes->createCoordinateReferenceSystem(utm));
  double point[2] = {3.0, 50.0};
  if (!operation->getMathTransform()->transform(point, 0, point, 0, 1)) return 2;
  return std::fabs(point[0] - 500000.0) < 1.0 && point[1] > 5.5e6 ? 0 : 3;
}

int ChildProj() {
  PJ_CONTEXT *context = proj_context_create();
  PJ *pj = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:32631", nullptr);
  if (!pj) return 2;
  const PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(50.0, 3.0, 0, 0));  // EPSG:4326 is latitude first
  const int result = std::fabs(c.xy.x - 500000.0) < 1.0 && c.xy.y > 5.5e6 ? 0 : 3;
  proj_destroy(pj);
  proj_context_destroy(context);
  return result;
}

// The child's output goes to /dev/null: our side prints the reports of the
// grid files the home lacks (the printing is still done and timed), and
// neither side may mix text into the benchmark's own output.
bool RunChild(const char *mode) {
  std::string self = g_self, modeText = mode, home = g_home;
  char *argv[] = {self.data(), modeText.data(), home.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each timed child follows an untimed child of the other side, so that both
// sides run under the same conditions of a shared machine.
void FreshProcess(benchmark::State &state, const char *mode, const char *other) {
  if (!RunChild(mode) || !RunChild(other)) {  // warm, untimed
    state.SkipWithError("the child failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const bool warmed = RunChild(other);
    state.ResumeTiming();
    if (!warmed || !RunChild(mode)) {
      state.SkipWithError("the child failed");
      break;
    }
  }
}

void BM_FirstPoint_Ours(benchmark::State &state) { FreshProcess(state, "--child-ours", "--child-proj"); }
void BM_FirstPoint_Proj(benchmark::State &state) { FreshProcess(state, "--child-proj", "--child-ours"); }
BENCHMARK(BM_FirstPoint_Ours)->Name("first_point/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_FirstPoint_Proj)->Name("first_point/peer")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child-ours") == 0) return ChildOurs(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--child-proj") == 0) return ChildProj();
  g_self = fs::canonical("/proc/self/exe").string();
  LayOutHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_home, ignored);
  return 0;
}
