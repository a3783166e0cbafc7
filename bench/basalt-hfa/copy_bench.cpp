// Container file copy: a file of 100,000 objects of 250 doubles each
// (about 200 MB) is copied by khfa_FileCopy, which decodes and encodes
// every object again, and by cp, the floor of a raw copy of the same
// bytes. Closing the copy syncs it to storage, so the peer syncs its copy
// too (cp, then fsync of the new file, both timed). The two sides are the
// pair "FileCopy/ours" and "FileCopy/peer", each timed by hand from the
// start of its copy to the end of its sync (the spawn of cp included, as
// that is the peer's way to copy). Files live in TMPDIR (or /tmp) and are
// removed at the end.
#include "khfa.h"
#include "khfa_copy.h"
#include "kmsc.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_files.h"

extern char **environ;

namespace {

constexpr int kObjects = 100000;
constexpr int kDoubles = 250;

struct Row {
  double v[kDoubles];
};

const hfa_bench::ScratchFiles gSource("bench_basalt_hfa_copy_src");
const hfa_bench::ScratchFiles gTarget("bench_basalt_hfa_copy_dst");

void *Init() {
  static intptr_t words[7] = {};
  return words;
}

using TString = std::basic_string<Ktxt_TChar>;

// Makes the source file once.
bool MakeSource() {
  static const bool made = [] {
    KMIF_DESIGN *design = kmif_DesignCreate(nullptr, KTXT_T("Row"), nullptr, KMIF_DOUBLE | KMIF_FIXED_ARRAY,
                                            KTXT_T("v"), int32_t{kDoubles}, 0);
    Kerr_ErrorReport *err = nullptr;
    const TString name = ktxt::twiden(gSource.Ours());
    Khfa_File *f = khfa_FileCreate(name.c_str(), Init(), &err);
    if (!f || !kmif_AddDesignToDictionary(f->dictionary, design, &err)) return false;
    KMIF_DESIGN *stored = kmif_DictionarySearchByName(f->dictionary, KTXT_T("Row"), nullptr);
    khfa_EntryWrite(f, KHFA_WRITE_LAST_CHILD, KTXT_T("rows"), KTXT_T("Group"), &err);
    Row row{};
    for (int i = 0; i < kObjects && !err; ++i) {
      for (int k = 0; k < kDoubles; ++k) row.v[k] = i * 0.5 + k;
      const TString n = ktxt::twiden("r" + std::to_string(i));
      // Each new object after the one before (the first under the group).
      khfa_ObjectWrite(f, nullptr, n.c_str(), KTXT_T("Row"), i ? KHFA_WRITE_AFTER : KHFA_WRITE_LAST_CHILD, &row, stored,
                       &err);
    }
    const bool ok = !err;
    kerr_DeleteErrorReportEx(&err);
    khfa_FileClose(f, nullptr);
    kmif_DesignDestroy(design);
    return ok;
  }();
  return made;
}

double RunCp(const std::string &from, const std::string &to) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  std::vector<char *> argv{const_cast<char *>("cp"), const_cast<char *>(from.c_str()), const_cast<char *>(to.c_str()),
                           nullptr};
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const int fd = ::open(to.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Ready(benchmark::State &state) {
  if (MakeSource()) return true;
  state.SkipWithError("cannot make the source file");
  return false;
}

void CopyOurs(benchmark::State &state) {
  if (!Ready(state)) return;
  const TString from = ktxt::twiden(gSource.Ours()), to = ktxt::twiden(gTarget.Ours());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Kerr_ErrorReport *err = nullptr;
    khfa_FileCopy(from.c_str(), to.c_str(), Init(), &err, 0);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (err) {
      kerr_DeleteErrorReportEx(&err);
      state.SkipWithError("khfa_FileCopy failed");
      return;
    }
    state.SetIterationTime(t);
  }
}

void CopyPeer(benchmark::State &state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    const double c = RunCp(gSource.Ours(), gTarget.Peer());
    if (c <= 0) {
      state.SkipWithError("cp failed");
      return;
    }
    state.SetIterationTime(c);
  }
}
BENCHMARK(CopyOurs)->Name("FileCopy/ours")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CopyPeer)->Name("FileCopy/peer")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
