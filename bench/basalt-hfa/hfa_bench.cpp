// Container objects. "Write/ours" creates a file, makes the node ":node"
// and writes 100,000 objects of six doubles below it, each one after the
// one before (khfa_ObjectWrite placement 1), then closes the file.
// "Read/ours" opens the file and reads every object back by its absolute
// node path (khfa_ObjectRead, method 8). "Write/peer" and "Read/peer" are
// the floor of the same I/O: one pwrite per 48-byte record at an offset
// kept in a std::unordered_map from path to offset, and one pread per
// record back by looking the path up. The difference is the entry links,
// the path table, the free-space bookkeeping and the record conversion.
// Files live in TMPDIR (or /tmp) and are removed at the end.
#include "khfa.h"
#include "kmsc.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_files.h"

namespace {

constexpr int kObjects = 100000;

struct Six {
  double v[6];
};

const hfa_bench::ScratchFiles gFiles("bench_basalt_hfa");
const std::string &OursPath() { return gFiles.Ours(); }
const std::string &PeerPath() { return gFiles.Peer(); }

void *Init() {
  static intptr_t words[7] = {};
  return words;
}

KMIF_DESIGN *SixDesign() {
  static KMIF_DESIGN *design =
      kmif_DesignCreate(nullptr, KTXT_T("Six"), nullptr, KMIF_DOUBLE | KMIF_FIXED_ARRAY, KTXT_T("v"), int32_t{6}, 0);
  return design;
}

using TString = std::basic_string<Ktxt_TChar>;

const std::vector<TString> &Names() {
  static const std::vector<TString> names = [] {
    std::vector<TString> n;
    n.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) n.push_back(ktxt::twiden("o" + std::to_string(i)));
    return n;
  }();
  return names;
}
const std::vector<TString> &Paths() {
  static const std::vector<TString> paths = [] {
    std::vector<TString> p;
    p.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) p.push_back(ktxt::twiden(":node:o" + std::to_string(i)));
    return p;
  }();
  return paths;
}
const std::vector<std::string> &NarrowPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    p.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) p.push_back(":node:o" + std::to_string(i));
    return p;
  }();
  return paths;
}

bool WriteOurs() {
  const TString name = ktxt::twiden(OursPath());
  Kerr_ErrorReport *err = nullptr;
  Khfa_File *f = khfa_FileCreate(name.c_str(), Init(), &err);
  if (!f) return false;
  bool ok = khfa_EntryWrite(f, 4, KTXT_T("node"), KTXT_T("Node"), &err) != nullptr;
  kmif_AddDesignToDictionary(f->dictionary, SixDesign(), nullptr);
  Six s{{1, 2, 3, 4, 5, 6}};
  for (int i = 0; ok && i < kObjects; ++i) {
    s.v[0] = i;
    khfa_ObjectWrite(f, nullptr, Names()[i].c_str(), KTXT_T("Six"), i == 0 ? 3 : 1, &s, SixDesign(), &err);
    ok = err == nullptr;
  }
  kerr_DeleteErrorReportEx(&err);
  return khfa_FileClose(f, nullptr) == 0 && ok;
}

void WriteOursCase(benchmark::State &state) {
  for (auto _ : state)
    if (!WriteOurs()) state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void ReadOursCase(benchmark::State &state) {
  if (!WriteOurs()) {
    state.SkipWithError("write failed");
    return;
  }
  const TString name = ktxt::twiden(OursPath());
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    Khfa_File *f = khfa_FileOpen(name.c_str(), KTXT_T("r"), Init(), &err);
    if (!f) {
      state.SkipWithError("open failed");
      break;
    }
    Six s{};
    double sum = 0;
    for (int i = 0; i < kObjects; ++i) {
      khfa_ObjectRead(f, nullptr, Paths()[i].c_str(), 8, &s, SixDesign(), &err);
      if (err) {
        state.SkipWithError("read failed");
        break;
      }
      sum += s.v[0];
    }
    benchmark::DoNotOptimize(sum);
    khfa_FileClose(f, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The floor: a record is 48 bytes (six little-endian doubles).
std::unordered_map<std::string, off_t> gOffsets;

bool WritePeer() {
  const int fd = ::open(PeerPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  gOffsets.clear();
  Six s{{1, 2, 3, 4, 5, 6}};
  bool ok = true;
  for (int i = 0; ok && i < kObjects; ++i) {
    s.v[0] = i;
    const off_t at = static_cast<off_t>(i) * static_cast<off_t>(sizeof(Six));
    gOffsets[NarrowPaths()[i]] = at;
    ok = ::pwrite(fd, &s, sizeof s, at) == static_cast<ssize_t>(sizeof s);
  }
  // Closing the container syncs its file to storage; so does the floor.
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

void WritePeerCase(benchmark::State &state) {
  for (auto _ : state)
    if (!WritePeer()) state.SkipWithError("write failed");
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void ReadPeerCase(benchmark::State &state) {
  if (!WritePeer()) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    const int fd = ::open(PeerPath().c_str(), O_RDONLY | O_CLOEXEC);
    Six s{};
    double sum = 0;
    for (int i = 0; i < kObjects; ++i) {
      if (::pread(fd, &s, sizeof s, gOffsets.at(NarrowPaths()[i])) != static_cast<ssize_t>(sizeof s)) {
        state.SkipWithError("read failed");
        break;
      }
      sum += s.v[0];
    }
    benchmark::DoNotOptimize(sum);
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(WriteOursCase)->Name("Write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeerCase)->Name("Write/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOursCase)->Name("Read/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeerCase)->Name("Read/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
