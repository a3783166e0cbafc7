// Scanning one directory of 100,000 files: kfio_DirectoryScanRecursive
// ("ours", full names in a toolkit string list) against
// std::filesystem::directory_iterator collecting the full paths ("peer").
// KFIO_BENCH_FILES overrides the count; the folder lives in TMPDIR (or
// /tmp) and is removed at the end.
#include "kfio_fs.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int FileCount() {
  const char *env = std::getenv("KFIO_BENCH_FILES");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 100000;
}

// The folder with its files, made on first use and removed at exit. The
// path is never destroyed: the exit handler, registered while the path is
// being made, runs after the destructors of statics made later than it.
const std::string &Folder() {
  static const std::string &folder = *new std::string([] {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/bench_basalt_scan_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    const int n = FileCount();
    for (int i = 0; i < n; ++i) {
      const std::string name = path + "/file_" + std::to_string(i) + ".dat";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) ::close(fd);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return path;
  }());
  return folder;
}

void ScanOurs(benchmark::State &state) {
  const std::basic_string<Ktxt_TChar> folder = ktxt::twiden(Folder());
  for (auto _ : state) {
    _kstr_StringList *list = kfio_DirectoryScanRecursive(nullptr, folder.c_str(), nullptr, KFIO_SCAN_ALL, 0, nullptr);
    if (kstr_StringListCount(list) != FileCount()) state.SkipWithError("wrong count");
    kstr_StringListDelete(list, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * FileCount());
}

void ScanPeer(benchmark::State &state) {
  const std::string &folder = Folder();
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
    if (static_cast<int>(names.size()) != FileCount()) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * FileCount());
}

}  // namespace

BENCHMARK(ScanPeer)->Name("scan_100k_files/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ScanOurs)->Name("scan_100k_files/ours")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
