// Discovery over a folder of 50 plug-in libraries: Modhub's two-argument
// LoadPluginsOfType against a plain loop that opens every "*.so" of the
// folder in sorted order, binds its ids entry, asks it and binds one
// creation function per id.
//   discovery_cold: each measurement runs in a fresh process (no plug-in
//                   loaded yet, the toolkit started); only the discovery
//                   itself is timed.
//   discovery_warm: in one process, with the libraries already loaded
//                   (Modhub: callables of the previous call alive; peer: one
//                   handle per library kept open).
#include "Modhub.h"

#include <kstr.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

constexpr int kLibraries = 50;
typedef int (*IdsFunction)(const std::u16string &, std::vector<std::u16string> &);

std::string &Folder() {
  static std::string folder;
  return folder;
}

void MakeFolder() {
  if (!Folder().empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "modhub-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  chmod(pattern.c_str(), 0755);
  for (int i = 0; i < kLibraries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/plugin%02d.so", i);
    std::filesystem::copy_file(MODHUB_BENCH_PLUGIN, pattern + name);
  }
  Folder() = pattern;
}

std::vector<std::string> SortedLibraries(const std::string &folder) {
  std::vector<std::string> out;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      const size_t n = std::strlen(e->d_name);
      if (n > 3 && std::strcmp(e->d_name + n - 3, ".so") == 0) out.push_back(folder + "/" + e->d_name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The peer: returns the bound creation functions; handles stay open in
// `handles` for the caller to close.
size_t PlainLoop(const std::string &folder, std::vector<void *> &handles) {
  size_t bound = 0;
  for (const std::string &path : SortedLibraries(folder)) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    handles.push_back(h);
    auto ids = reinterpret_cast<IdsFunction>(dlsym(h, "GetAvailablePluginIDsOfType"));
    if (!ids) continue;
    std::vector<std::u16string> list;
    if (ids(u"All", list) != 0) continue;
    for (const std::u16string &id : list) {
      const std::string name = "Create_" + std::string(id.begin(), id.end());
      bound += dlsym(h, name.c_str()) != nullptr;
    }
  }
  return bound;
}

size_t Ours(const std::string &folder, ostra::plugin::PluginCreationList &keep) {
  ostra::plugin::Modhub hub;
  ostra::plugin::PluginCreationList list = hub.LoadPluginsOfType(u"All", std::u16string(folder.begin(), folder.end()));
  keep.swap(list);
  return keep.size();
}

// Child mode: one cold discovery, its duration in nanoseconds on stdout.
// Both sides run in a process whose toolkit is already in use (as in a host
// program that discovers plug-ins): its one-time start (text tables, case
// data) is not part of discovery.
int ColdChild(const char *which, const char *folder) {
  std::u16string warm = kstr_PathExpand(std::u16string(u"$HOME/X.SO"));
  kstr_LowerCase(warm.data());
  benchmark::DoNotOptimize(kstr_WildCompare(u"*.so", warm.c_str()));
  const auto start = std::chrono::steady_clock::now();
  size_t bound = 0;
  ostra::plugin::PluginCreationList keep;
  std::vector<void *> handles;
  if (std::strcmp(which, "ours") == 0) bound = Ours(folder, keep);
  else bound = PlainLoop(folder, handles);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  std::printf("%lld %zu\n", static_cast<long long>(ns.count()), bound);
  std::fflush(stdout);
  _exit(bound == 3u * kLibraries ? 0 : 1);  // leave without unloading anything
}

double RunColdChild(const char *which) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string mode = "--cold-child";
  std::vector<char *> argv = {self.data(), mode.data(), const_cast<char *>(which), Folder().data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[128] = {};
  ssize_t got = rc == 0 ? read(fds[0], buffer, sizeof buffer - 1) : -1;
  close(fds[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(buffer) / 1e9;
}

void Cold(benchmark::State &state, const char *which) {
  MakeFolder();
  for (auto _ : state) {
    const double seconds = RunColdChild(which);
    if (seconds < 0) {
      state.SkipWithError("cold child failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ColdOurs(benchmark::State &state) { Cold(state, "ours"); }
void BM_ColdPeer(benchmark::State &state) { Cold(state, "peer"); }

void BM_WarmOurs(benchmark::State &state) {
  MakeFolder();
  ostra::plugin::PluginCreationList keep;
  Ours(Folder(), keep);
  for (auto _ : state) {
    // The previous call's functions keep the libraries referenced (moved,
    // not copied: copying them is no part of discovery).
    ostra::plugin::PluginCreationList previous = std::move(keep);
    benchmark::DoNotOptimize(Ours(Folder(), keep));
  }
}

void BM_WarmPeer(benchmark::State &state) {
  MakeFolder();
  std::vector<void *> resident;
  PlainLoop(Folder(), resident);
  for (auto _ : state) {
    std::vector<void *> handles;
    benchmark::DoNotOptimize(PlainLoop(Folder(), handles));
    for (void *h : handles) dlclose(h);
  }
  for (void *h : resident) dlclose(h);
}

BENCHMARK(BM_ColdOurs)->Name("discovery_cold/ours")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ColdPeer)->Name("discovery_cold/peer")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WarmOurs)->Name("discovery_warm/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmPeer)->Name("discovery_warm/peer")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--cold-child") == 0) return ColdChild(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!Folder().empty()) {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  }
  return 0;
}
