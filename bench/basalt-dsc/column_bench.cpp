// Table format values. "Write/ours" writes 1,000,000 doubles into a real
// column of a container file with kdsc_HFAColumnDataWrite, "Read/ours"
// reads them back with kdsc_HFAColumnDataRead. "Write/peer" and
// "Read/peer" are the floor of the same I/O: one pwrite and one pread of
// the 8,000,000 little-endian bytes on a plain file. The difference is the
// column node look-up and range check, the conversion between file and
// host form and the buffered file layer. Files live in TMPDIR (or /tmp)
// and are removed at the end.
#include "kdsc_hfa.h"
#include "khfa.h"
#include "kmsc.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
using TString = std::basic_string<Ktxt_TChar>;

class Scratch {
 public:
  Scratch() {
    const char *dir = std::getenv("TMPDIR");
    const std::string base =
        std::string(dir && *dir ? dir : "/tmp") + "/bench_basalt_dsc_" + std::to_string(::getpid());
    ours_ = base + ".img";
    peer_ = base + ".raw";
  }
  ~Scratch() {
    ::unlink(ours_.c_str());
    ::unlink(peer_.c_str());
  }
  std::string ours_, peer_;
};
const Scratch gFiles;

std::vector<double> &Values() {
  static std::vector<double> v = [] {
    std::vector<double> out(kRows);
    for (int i = 0; i < kRows; ++i) out[i] = i * 0.5 - 7.25;
    return out;
  }();
  return v;
}

// The open file, table and column of our side, made once.
struct Ours {
  Khfa_File *file = nullptr;
  void *table = nullptr;
  void *column = nullptr;
  Ours() {
    static intptr_t init[7] = {};
    Kerr_ErrorReport *err = nullptr;
    const TString name = ktxt::twiden(gFiles.ours_);
    file = khfa_FileCreate(name.c_str(), init, &err);
    kerr_DeleteErrorReportEx(&err);
    if (!file) return;
    if (kdsc_HFATableCreate(file, KTXT_T(":t"), kRows, &table) != 0) return;
    kdsc_HFAColumnCreate(table, KTXT_T("v"), KDSC_COLUMN_REAL, 0, &column);
  }
  ~Ours() {
    kdsc_HFAColumnClose(column);
    kdsc_HFATableClose(table);
    khfa_FileClose(file, nullptr);
  }
};
Ours &OursState() {
  static Ours ours;
  return ours;
}

int PeerFd() {
  static const int fd = ::open(gFiles.peer_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  return fd;
}

void WriteOurs(benchmark::State &state) {
  Ours &o = OursState();
  if (!o.column) return state.SkipWithError("column not made");
  for (auto _ : state)
    if (kdsc_HFAColumnDataWrite(o.column, 0, kRows, Values().data()) != 0) return state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 8);
}

void ReadOurs(benchmark::State &state) {
  Ours &o = OursState();
  if (!o.column) return state.SkipWithError("column not made");
  kdsc_HFAColumnDataWrite(o.column, 0, kRows, Values().data());
  std::vector<double> back(kRows);
  for (auto _ : state) {
    if (kdsc_HFAColumnDataRead(o.column, 0, kRows, back.data()) != 0) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.data());
  }
  if (back != Values()) state.SkipWithError("values differ");
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 8);
}

// The file form of the values (little-endian, as the host holds them).
const std::vector<unsigned char> &FileBytes() {
  static const std::vector<unsigned char> bytes(
      reinterpret_cast<const unsigned char *>(Values().data()),
      reinterpret_cast<const unsigned char *>(Values().data()) + ptrdiff_t{kRows} * 8);
  return bytes;
}

void WritePeer(benchmark::State &state) {
  const int fd = PeerFd();
  if (fd < 0) return state.SkipWithError("peer file not made");
  for (auto _ : state)
    if (::pwrite(fd, FileBytes().data(), FileBytes().size(), 4096) != static_cast<ssize_t>(FileBytes().size()))
      return state.SkipWithError("pwrite failed");
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 8);
}

void ReadPeer(benchmark::State &state) {
  const int fd = PeerFd();
  if (fd < 0) return state.SkipWithError("peer file not made");
  ::pwrite(fd, FileBytes().data(), FileBytes().size(), 4096);
  std::vector<double> back(kRows);
  for (auto _ : state) {
    if (::pread(fd, back.data(), size_t{kRows} * 8, 4096) != ssize_t{kRows} * 8)
      return state.SkipWithError("pread failed");
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * 8);
}

BENCHMARK(WriteOurs)->Name("Write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->Name("Write/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOurs)->Name("Read/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Name("Read/peer")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
